// The spreadsheet exports read back by small readers of the published
// structures: the records of a Lotus WK3 file, of an Excel 3.0 worksheet,
// and the compound document file of an Excel 8.0 workbook with its
// Workbook stream.
#include "core/tst_export_fixture.h"

#include "database/export/ADOExport.h"

#include <QFile>
#include <QMap>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace vemra;

namespace {

// The order matters: with ids from 1 up without gaps, the sheet row of a record equals its id, as
// row 0 holds the column names.
const QString statement = QStringLiteral("select * from Vemra order by id");

// Little-endian, so the bytes 09 02 give 0x0209. The cast to quint8 keeps a byte of 0x80 or more
// from being sign-extended where char is signed. The caller must make sure that both bytes exist.
unsigned U16(const QByteArray& b, qsizetype at)
{
    return unsigned(quint8(b.at(at))) | (unsigned(quint8(b.at(at + 1))) << 8);
}

quint32 U32(const QByteArray& b, qsizetype at)
{
    return quint32(U16(b, at)) | (quint32(U16(b, at + 2)) << 16);
}

// The bits are put together in byte order first and then copied into the double, so the result
// does not hang on the alignment of the data.
double F64(const QByteArray& b, qsizetype at)
{
    const quint64 bits = quint64(U32(b, at)) | (quint64(U32(b, at + 4)) << 32);
    double v = 0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// An 80-bit extended real: a 64-bit mantissa with its leading 1 stored, then 15 bits of exponent
// biased by 16383 and the sign on top. For 7.25 the mantissa is 0xE800000000000000 and the
// exponent 16385, which gives the mantissa times 2^(2 - 63). The conversion to double rounds to 53
// bits, which loses nothing when the value was widened from a double.
double F80(const QByteArray& b, qsizetype at)
{
    const quint64 mantissa = quint64(U32(b, at)) | (quint64(U32(b, at + 4)) << 32);
    const unsigned se = U16(b, at + 8);
    if (mantissa == 0 && (se & 0x7FFF) == 0) {
        return 0.0;
    }
    const double v = std::ldexp(double(mantissa), int(se & 0x7FFF) - 16383 - 63);
    return (se & 0x8000) ? -v : v;
}

// The body leaves out the four header bytes, so the field offsets used in the tests count from the
// body's start.
struct Rec {
    unsigned type;
    QByteArray body;
};

// Both the Lotus and the Excel files are a run of records: two bytes of type, two of length, then
// the body. A negative `to` means the end of the data. A record that would run past the end is
// dropped with all that follows, which the tests notice by the type of the last record.
QList<Rec> Records(const QByteArray& b, qsizetype from = 0, qsizetype to = -1)
{
    QList<Rec> out;
    if (to < 0) {
        to = b.size();
    }
    qsizetype at = from;
    while (at + 4 <= to) {
        const unsigned type = U16(b, at);
        const unsigned len = U16(b, at + 2);
        if (at + 4 + len > to) {
            break;
        }
        out.append({type, b.mid(at + 4, len)});
        at += 4 + len;
        // 0x000A ends an Excel substream and 0x0001 without a body ends a Lotus file. The end
        // record itself is kept in the list. Stopping here is what separates a workbook's globals
        // from the worksheet that follows them in the same stream.
        if (type == 0x000A || (type == 0x0001 && len == 0)) {
            break;  // EOF
        }
    }
    return out;
}

// A sheet as the reader sees it: cell text or number by (row, column).
using Sheet = QMap<QPair<int, int>, QVariant>;

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The stream `name` of a compound document file, following the FAT.
QByteArray CompoundStream(const QByteArray& file, const QString& name)
{
    if (file.size() < 512 || file.left(8) != QByteArray::fromHex("D0CF11E0A1B11AE1")) {
        return {};
    }
    // The header holds the sector size as a power of two: 9 stands for 512 bytes.
    const int sector = 1 << U16(file, 30);
    const quint32 fat_count = U32(file, 44);
    const quint32 directory_start = U32(file, 48);
    // Sector 0 comes right after the 512-byte header, so with 512-byte sectors sector 3 starts at
    // byte 2048.
    auto offset = [sector](quint32 s) { return qsizetype(512) + qsizetype(s) * sector; };
    QList<quint32> fat;
    // The header has room for the numbers of 109 FAT sectors, and this reader goes no further.
    // With 512-byte sectors that maps 109 x 128 sectors, about 7 MB, so a test with a larger
    // workbook needs another reader.
    for (quint32 i = 0; i < fat_count && i < 109; ++i) {
        const quint32 fs = U32(file, 76 + 4 * i);
        for (int e = 0; e < sector / 4; ++e) {
            fat << U32(file, offset(fs) + 4 * e);
        }
    }
    // Each FAT entry names the next sector of its chain. The end-of-chain mark is far larger than
    // any sector number here, so the bound on s stops the walk, and the size limit ends a chain
    // that loops. The last sector is cut to the stream's size.
    auto chain = [&](quint32 start, quint32 size) {
        QByteArray out;
        for (quint32 s = start; s < quint32(fat.size()) && out.size() < qsizetype(size); s = fat[s]) {
            out += file.mid(offset(s), sector);
        }
        return out.left(size);
    };
    // The 4096 is a limit, not the directory's known size: up to 32 entries of 128 bytes are
    // looked at, fewer when the chain ends sooner.
    const QByteArray directory = chain(directory_start, 4096);
    for (qsizetype e = 0; e + 128 <= directory.size(); e += 128) {
        const int name_bytes = int(U16(directory, e + 64));
        QString entry_name;
        // The name's length is in bytes and counts the closing zero: "Workbook" has 18, and the
        // loop takes the eight characters at 0 to 14.
        for (int i = 0; i + 2 < name_bytes; i += 2) {
            entry_name += QChar(char16_t(U16(directory, e + i)));
        }
        // Type 2 is a stream; a storage or the root entry of the same name is passed over.
        if (entry_name == name && directory.at(e + 66) == 2) {
            return chain(U32(directory, e + 116), U32(directory, e + 120));
        }
    }
    return {};
}

// The checks the formats have in common, on the fixture's three rows below the names. A failed
// check returns from this function but not from its caller: the test counts as failed, yet the
// caller's next lines still run.
void CheckTable(const Sheet& sheet)
{
    const QStringList names = ResearchColumnNames();
    for (int c = 0; c < names.size(); ++c) {
        QCOMPARE(sheet.value({0, c}).toString(), names[c]);
    }
    QVERIFY(!sheet.contains({0, int(names.size())}));
    for (int r = 1; r <= 3; ++r) {
        QCOMPARE(sheet.value({r, 0}).toDouble(), double(r));  // id order
    }
    QVERIFY(!sheet.contains({4, 0}));
    QCOMPARE(sheet.value({1, 1}).toString(), QStringLiteral("Anna"));
    QCOMPARE(sheet.value({1, 5}).toString(), QStringLiteral("left, handed"));
    QCOMPARE(sheet.value({1, 25}).toDouble(), 7.25);
    QVERIFY(!sheet.contains({2, 1}));   // an empty name leaves its cell empty
    QCOMPARE(sheet.value({2, 3}).toDouble(), 55.0);
    QCOMPARE(sheet.value({2, 25}).toDouble(), -1.5);
    QCOMPARE(sheet.value({3, 1}).toString(), QStringLiteral("Zo\u00eb"));
    QCOMPARE(sheet.value({3, 2}).toString(), QStringLiteral("O'Brien \"Bee\""));
    // Unlike 7.25 and -1.5, this value and the next have no exact binary form, so a cell stored
    // with less precision shows up here.
    QCOMPARE(sheet.value({3, 25}).toDouble(), 12.34567);
    QCOMPARE(sheet.value({3, 35}).toDouble(), 0.00012);
}

} // namespace

class TestExportSheets : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lotusWk3ReadsBack();
    void excel3ReadsBack();
    void excel8ReadsBack();
    void extendedRealsKeepTheirValue();
};

void TestExportSheets::lotusWk3ReadsBack()
{
    test::ExportFixture fx;
    const QString file = fx.path(QStringLiteral("res.wk3"));
    // The count returned is of data rows; the row of names is not in it.
    QCOMPARE(ExportQuery(fx.con.database(), statement, file, export_lotus_wk3, "data"), 3);
    const QList<Rec> records = Records(ReadAll(file));
    QVERIFY(records.size() > 10);
    QCOMPARE(records.first().type, 0x0000u);
    QCOMPARE(records.first().body.size(), 26);
    QCOMPARE(U16(records.first().body, 0), 0x1000u);
    QCOMPARE(records.last().type, 0x0001u);
    Sheet sheet;
    QString sheet_name;
    for (const Rec& r : records) {
        // A label has its row at 0, its column in the single byte at 3, an alignment mark at 4,
        // then the text and a closing zero, which chopped(1) takes off.
        if (r.type == 0x0016) {
            QCOMPARE(r.body.at(4), '\'');
            sheet.insert({int(U16(r.body, 0)), int(quint8(r.body.at(3)))},
                         QString::fromLatin1(r.body.mid(5).chopped(1)));
        } else if (r.type == 0x0017) {
            // Four bytes of cell address and the ten of an extended real.
            QCOMPARE(r.body.size(), 14);
            sheet.insert({int(U16(r.body, 0)), int(quint8(r.body.at(3)))}, F80(r.body, 4));
        } else if (r.type == 0x001B && U16(r.body, 0) == 0x36B0) {
            sheet_name = QString::fromLatin1(r.body.mid(4).chopped(1));
        }
    }
    // The sheet bears the base name of the file, not the "data" passed to ExportQuery.
    QCOMPARE(sheet_name, QStringLiteral("res"));
    // A label holds the bytes that code pages 437 and 850 give alike; the
    // reader here takes them as Latin-1, and a character outside both is "?".
    QCOMPARE(sheet.value({3, 1}).toString(), QStringLiteral("Zo\u0089"));
    QCOMPARE(sheet.value({3, 6}).toString(), QStringLiteral("?u?a ? ?e?elj ? ?"));
    // Byte 0x89 is this letter in both code pages. It is replaced after the raw byte was checked,
    // so that CheckTable can compare the same text for every format.
    sheet.insert({3, 1}, QStringLiteral("Zo\u00eb"));
    CheckTable(sheet);
    // Here the duration is a text, where the Excel formats store a fraction of a day.
    QCOMPARE(sheet.value({3, 39}).toString(), QStringLiteral("00:01:05"));
}

void TestExportSheets::excel3ReadsBack()
{
    test::ExportFixture fx;
    const QString file = fx.path(QStringLiteral("res.xls"));
    QCOMPARE(ExportQuery(fx.con.database(), statement, file, export_excel3, "data"), 3);
    const QList<Rec> records = Records(ReadAll(file));
    QCOMPARE(records.first().type, 0x0209u);
    QCOMPARE(U16(records.first().body, 2), 0x0010u);
    QCOMPARE(records.last().type, 0x000Au);
    Sheet sheet;
    QStringList formats;
    QList<int> xf_formats;
    QMap<QPair<int, int>, unsigned> cell_xf;
    for (const Rec& r : records) {
        if (r.type == 0x0204) {
            const unsigned len = U16(r.body, 6);
            sheet.insert({int(U16(r.body, 0)), int(U16(r.body, 2))}, QString::fromLatin1(r.body.mid(8, len)));
        } else if (r.type == 0x0203) {
            sheet.insert({int(U16(r.body, 0)), int(U16(r.body, 2))}, F64(r.body, 6));
            cell_xf.insert({int(U16(r.body, 0)), int(U16(r.body, 2))}, U16(r.body, 4));
        } else if (r.type == 0x001E) {
            formats << QString::fromLatin1(r.body.mid(1, quint8(r.body.at(0))));
        } else if (r.type == 0x0243) {
            QCOMPARE(r.body.size(), 12);
            // A cell gives the index of an XF record, and that record the index of a FORMAT
            // record. Both lists are filled in file order, so the position in a list is the index.
            xf_formats << quint8(r.body.at(1));
        } else if (r.type == 0x0200) {
            // The dimensions give the last row and column plus one.
            QCOMPARE(U16(r.body, 2), 4u);   // rows 0 to 3
            QCOMPARE(U16(r.body, 6), unsigned(ResearchColumns().size()));
        }
    }
    CheckTable(sheet);
    // The duration is a time of day, shown with its own number format.
    QCOMPARE(sheet.value({3, 39}).toDouble(), 65.0 / 86400.0);
    // A missing cell would give 0 here, but the comparison of its value before has then failed
    // already.
    const unsigned time_xf = cell_xf.value({3, 39});
    QVERIFY(int(time_xf) < xf_formats.size());
    QCOMPARE(formats.value(xf_formats[int(time_xf)]), QStringLiteral("hh:mm:ss"));
}

void TestExportSheets::excel8ReadsBack()
{
    test::ExportFixture fx;
    const QString file = fx.path(QStringLiteral("res.xls"));
    QCOMPARE(ExportQuery(fx.con.database(), statement, file, export_excel8, "data"), 3);
    const QByteArray workbook = CompoundStream(ReadAll(file), QStringLiteral("Workbook"));
    // A stream below 4096 bytes would lie in the mini stream, which CompoundStream does not
    // follow.
    QVERIFY(workbook.size() >= 4096);
    const QList<Rec> globals = Records(workbook);
    QCOMPARE(globals.first().type, 0x0809u);
    QCOMPARE(U16(globals.first().body, 0), 0x0600u);
    QCOMPARE(U16(globals.first().body, 2), 0x0005u);
    quint32 sheet_at = 0;
    QString sheet_name;
    for (const Rec& r : globals) {
        // The sheet's entry in the globals: its offset from the start of the Workbook stream at 0,
        // the number of characters at 6, and at 7 a flag whose value 1 means two bytes per
        // character.
        if (r.type == 0x0085) {
            sheet_at = U32(r.body, 0);
            const int count = quint8(r.body.at(6));
            QCOMPARE(int(r.body.at(7)), 1);
            for (int i = 0; i < count; ++i) {
                sheet_name += QChar(char16_t(U16(r.body, 8 + 2 * i)));
            }
        }
    }
    QCOMPARE(sheet_name, QStringLiteral("data"));
    const QList<Rec> records = Records(workbook, sheet_at);
    QCOMPARE(records.first().type, 0x0809u);
    QCOMPARE(U16(records.first().body, 2), 0x0010u);
    QCOMPARE(records.last().type, 0x000Au);
    // The order of a worksheet: column widths, dimensions, cells, window.
    QList<unsigned> types;
    for (const Rec& r : records) {
        types << r.type;
    }
    QCOMPARE(types.count(0x007Du), int(ResearchColumns().size()));
    // The count before rules out an index of -1 on the left. A record type missing on the right
    // gives -1 and fails the comparison.
    QVERIFY(types.lastIndexOf(0x007Du) < types.indexOf(0x0200u));
    QVERIFY(types.indexOf(0x0200u) < types.indexOf(0x0204u));
    QVERIFY(std::max(types.lastIndexOf(0x0204u), types.lastIndexOf(0x0203u)) < types.indexOf(0x023Eu));
    Sheet sheet;
    for (const Rec& r : records) {
        if (r.type != 0x0204 && r.type != 0x0203) {
            continue;  // not a cell: the body need not hold a row and column
        }
        const QPair<int, int> at{int(U16(r.body, 0)), int(U16(r.body, 2))};
        if (r.type == 0x0204) {
            const unsigned count = U16(r.body, 6);
            // With the flag at 8 set to 1 the text starts at 9 with two bytes a character, so
            // "Anna" takes bytes 9 to 16.
            QCOMPARE(int(r.body.at(8)), 1);
            QString text;
            for (unsigned i = 0; i < count; ++i) {
                text += QChar(char16_t(U16(r.body, 9 + 2 * i)));
            }
            sheet.insert(at, text);
        } else if (r.type == 0x0203) {
            sheet.insert(at, F64(r.body, 6));
        }
    }
    CheckTable(sheet);
    QCOMPARE(sheet.value({3, 39}).toDouble(), 65.0 / 86400.0);
}

void TestExportSheets::extendedRealsKeepTheirValue()
{
    // Many rows make the workbook span many sectors; every value survives.
    test::ExportFixture fx;
    for (int i = 4; i < 400; ++i) {
        // Thirds fill the whole mantissa, and the small negative values try the sign and exponents
        // below the bias. With the fixture's three rows this makes 399, and row i of the sheet
        // holds id i.
        fx.insert(i, {{"age", i}, {"M", i / 3.0}, {"SD", -i * 1e-6}});
    }
    const QString wk3 = fx.path(QStringLiteral("many.wk3"));
    const QString xls = fx.path(QStringLiteral("many.xls"));
    QCOMPARE(ExportQuery(fx.con.database(), statement, wk3, export_lotus_wk3, "data"), 399);
    QCOMPARE(ExportQuery(fx.con.database(), statement, xls, export_excel8, "data"), 399);
    QMap<QPair<int, int>, double> lotus;
    for (const Rec& r : Records(ReadAll(wk3))) {
        if (r.type == 0x0017) {
            lotus.insert({int(U16(r.body, 0)), int(quint8(r.body.at(3)))}, F80(r.body, 4));
        }
    }
    QMap<QPair<int, int>, double> excel;
    const QByteArray workbook = CompoundStream(ReadAll(xls), QStringLiteral("Workbook"));
    qsizetype sheet_at = 0;
    for (const Rec& r : Records(workbook)) {
        if (r.type == 0x0085) {
            // The worksheet's place is known once the globals are read, so the stream is walked a
            // second time from there.
            sheet_at = U32(r.body, 0);
        }
    }
    for (const Rec& r : Records(workbook, sheet_at)) {
        if (r.type == 0x0203) {
            excel.insert({int(U16(r.body, 0)), int(U16(r.body, 2))}, F64(r.body, 6));
        }
    }
    for (int i = 4; i < 400; ++i) {
        // QCOMPARE takes doubles as equal up to about one part in 10^12, enough to tell a double
        // from a float. A cell that was not found reads as 0 and fails, since i starts at 4.
        QCOMPARE(lotus.value({i, 25}), i / 3.0);
        QCOMPARE(lotus.value({i, 26}), -i * 1e-6);
        QCOMPARE(excel.value({i, 25}), i / 3.0);
        QCOMPARE(excel.value({i, 3}), double(i));
    }
}

QTEST_GUILESS_MAIN(TestExportSheets)
#include "tst_export_sheets.moc"
