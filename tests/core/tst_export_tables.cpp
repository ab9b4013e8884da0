// The dBASE and Paradox exports, read back with shapelib's and pxlib's own
// readers: every column of the table and every row in id order.
#include "core/tst_export_fixture.h"

#include "database/export/ADOExport.h"

#include <QFile>
#include <QTest>

#include <shapefil.h>
extern "C" {
#include <paradox.h>
}

#include <cstdlib>

using namespace vemra;

namespace {

// Exports the rows of a fixture database through ExportQuery, then opens the resulting file with
// an independent reader and compares its structure first and chosen cells second. The return value
// of ExportQuery is checked as the row count before the file is touched. Records are addressed by
// position, so the ordering by id in this shared statement ties record 0 to id 1, record 1 to id 2
// and so on. Each test builds its own fixture, so rows inserted or deleted in one do not reach
// another.
const QString statement = QStringLiteral("select * from Vemra order by id");

// The short names a dBASE table gives the columns of Vemra.
QStringList DbfNames()
{
    QStringList names;
    for (const QString& n : ResearchColumnNames()) {
        // A dBASE field name holds at most 10 characters: "second_cnt" just fits, and a longer
        // name is compared by its first 10.
        names << n.left(10);
    }
    return names;
}

} // namespace

// Qt Test runs a slot once for each row its _data partner adds, so the two read-back tests repeat
// for every format version, while the last two slots run once.
class TestExportTables : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void dbaseReadsBack_data();
    void dbaseReadsBack();
    void paradoxReadsBack_data();
    void paradoxReadsBack();
    void dbaseRealsFitTheirField();
    void emptyTableGivesAnEmptyFile();
};

void TestExportTables::dbaseReadsBack_data()
{
    QTest::addColumn<int>("code");
    QTest::newRow("dBASE 5") << int(export_dbase5);
    QTest::newRow("dBASE IV") << int(export_dbase4);
    QTest::newRow("dBASE III") << int(export_dbase3);
}

void TestExportTables::dbaseReadsBack()
{
    QFETCH(int, code);
    test::ExportFixture fx;
    // The fixture starts with three rows; the tests that insert or delete rows expect a different
    // count here.
    QCOMPARE(ExportQuery(fx.con.database(), statement, fx.path(QStringLiteral("res.dbf")), code, "data"), 3);

    DBFHandle dbf = DBFOpen(QFile::encodeName(fx.path(QStringLiteral("res.dbf"))).constData(), "rb");
    QVERIFY(dbf);
    QCOMPARE(DBFGetRecordCount(dbf), 3);
    QCOMPARE(DBFGetFieldCount(dbf), int(ResearchColumns().size()));
    QStringList names;
    QList<DBFFieldType> types;
    for (int i = 0; i < DBFGetFieldCount(dbf); ++i) {
        // Room for the 11 characters shapelib may write plus the terminating zero.
        char name[12] = {};
        int width = 0;
        int decimals = 0;
        types << DBFGetFieldInfo(dbf, i, name, &width, &decimals);
        names << QString::fromLatin1(name);
    }
    QCOMPARE(names, DbfNames());
    // Zero-based positions in the column order just confirmed by name. The Paradox test uses the
    // same positions as bare numbers, so a column added in the middle shifts both.
    const int id = 0, name_ = 1, surname = 2, age = 3, field1 = 5, second_cnt = 17, M = 25,
              t_p_LR = 35, duration = 39;
    // Integers are N(11,0), which takes every 32-bit value.
    char field_name[12] = {};
    int width = 0;
    // Starts at -1 so that the 0 expected below can only come from the reader.
    int decimals = -1;
    DBFGetFieldInfo(dbf, id, field_name, &width, &decimals);
    // The longest case is -2147483648, which takes 11 characters with its sign.
    QCOMPARE(width, 11);
    QCOMPARE(decimals, 0);
    QCOMPARE(DBFGetNativeFieldType(dbf, id), 'N');
    QCOMPARE(types[name_], FTString);
    QCOMPARE(types[M], FTDouble);
    for (int r = 0; r < 3; ++r) {
        QCOMPARE(DBFReadIntegerAttribute(dbf, r, id), r + 1);
    }
    // shapelib returns a pointer into a buffer that its next read may overwrite; fromLatin1 copies
    // the text at once.
    QCOMPARE(QString::fromLatin1(DBFReadStringAttribute(dbf, 0, name_)), QStringLiteral("Anna"));
    QCOMPARE(QString::fromLatin1(DBFReadStringAttribute(dbf, 0, field1)), QStringLiteral("left, handed"));
    QCOMPARE(DBFReadIntegerAttribute(dbf, 0, second_cnt), 5);
    QCOMPARE(DBFReadDoubleAttribute(dbf, 0, M), 7.25);
    QVERIFY(DBFIsAttributeNULL(dbf, 1, name_));
    // A blank number reads as 0 through DBFReadIntegerAttribute, so only the null test tells a
    // missing value from a real zero.
    QVERIFY(DBFIsAttributeNULL(dbf, 1, second_cnt));
    QCOMPARE(DBFReadIntegerAttribute(dbf, 1, age), 55);
    QCOMPARE(QString::fromLatin1(DBFReadStringAttribute(dbf, 2, name_)), QStringLiteral("Zo\u00eb"));
    QCOMPARE(QString::fromLatin1(DBFReadStringAttribute(dbf, 2, surname)), QStringLiteral("O'Brien \"Bee\""));
    QCOMPARE(DBFReadDoubleAttribute(dbf, 2, M), 12.34567);
    QCOMPARE(DBFReadDoubleAttribute(dbf, 2, t_p_LR), 0.00012);
    QCOMPARE(QString::fromLatin1(DBFReadStringAttribute(dbf, 2, duration)), QStringLiteral("00:01:05"));
    DBFClose(dbf);
}

void TestExportTables::paradoxReadsBack_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("version");
    QTest::newRow("Paradox 5.x") << int(export_paradox5) << 5;
    QTest::newRow("Paradox 4.x") << int(export_paradox4) << 4;
    // The 3.x choice is expected to give a file marked version 4, the same as the 4.x row.
    QTest::newRow("Paradox 3.x") << int(export_paradox3) << 4;
}

void TestExportTables::paradoxReadsBack()
{
    QFETCH(int, code);
    QFETCH(int, version);
    test::ExportFixture fx;
    QCOMPARE(ExportQuery(fx.con.database(), statement, fx.path(QStringLiteral("res.db")), code, "data"), 3);

    pxdoc_t* px = PX_new();
    QVERIFY(PX_open_file(px, QFile::encodeName(fx.path(QStringLiteral("res.db"))).constData()) == 0);
    // pxlib hands numeric properties back through a float; the cast below keeps the major version
    // only.
    float file_version = 0;
    PX_get_value(px, "fileversion", &file_version);
    QCOMPARE(int(file_version), version);
    QCOMPARE(PX_get_num_records(px), 3);
    QCOMPARE(PX_get_num_fields(px), int(ResearchColumns().size()));
    QStringList names;
    for (int i = 0; i < PX_get_num_fields(px); ++i) {
        names << QString::fromLatin1(PX_get_field(px, i)->px_fname);
    }
    QCOMPARE(names, ResearchColumnNames());

    // Each value of a record, by field number, as text.
    auto values = [px](int recno) {
        QByteArray record(PX_get_recordsize(px), '\0');
        QStringList out;
        if (!PX_get_record(px, recno, record.data())) {
            // The empty list makes value(n) return an empty string later, so an unreadable record
            // fails a comparison instead of indexing out of range.
            return out;
        }
        int offset = 0;
        for (int i = 0; i < PX_get_num_fields(px); ++i) {
            pxfield_t* f = PX_get_field(px, i);
            char* at = record.data() + offset;
            // Fields lie back to back, so the offset moves on before the blank test can skip the
            // rest of the loop. With lengths 4 and 20, the first three fields start at 0, 4 and
            // 24.
            offset += f->px_flen;
            QString text = QStringLiteral("<null>");
            // Paradox leaves a blank field all zero; pxlib's long reader
            // does not tell that apart, so it is checked here.
            if (QByteArray(at, f->px_flen).count('\0') == f->px_flen) {
                out << text;
                continue;
            }
            switch (f->px_ftype) {
            case pxfAlpha: {
                char* value = nullptr;
                if (PX_get_data_alpha(px, at, f->px_flen, &value) > 0 && value) {
                    // Latin-1 maps each byte to the character of the same number, so toLatin1()
                    // later recovers the file's raw bytes for the code page check.
                    text = QString::fromLatin1(value);
                    // pxlib allocated this text with the document's own allocator, so it is
                    // released through the same document.
                    px->free(px, value);
                }
                break;
            }
            case pxfLong:
            case pxfTime: {
                long value = 0;
                if (PX_get_data_long(px, at, f->px_flen, &value) > 0) {
                    // A Paradox time counts milliseconds from midnight: 65000 becomes 00:01:05.
                    text = f->px_ftype == pxfTime
                               ? QTime::fromMSecsSinceStartOfDay(int(value)).toString(QStringLiteral("hh:mm:ss"))
                               : QString::number(value);
                }
                break;
            }
            case pxfNumber:
            case pxfTimestamp: {
                double value = 0;
                if (PX_get_data_double(px, at, f->px_flen, &value) > 0) {
                    if (f->px_ftype == pxfTimestamp) {
                        char* s = PX_timestamp2string(px, value, "Y-m-d H:i:s");
                        text = QString::fromLatin1(s);
                        px->free(px, s);
                    } else {
                        // Fifteen digits hide the binary rounding tail, and 'g' still writes
                        // 0.00012 without an exponent.
                        text = QString::number(value, 'g', 15);
                    }
                }
                break;
            }
            default:
                // An unexpected field type shows its number in the failed comparison.
                text = QStringLiteral("<type %1>").arg(int(f->px_ftype));
            }
            out << text;
        }
        return out;
    };
    const QStringList first = values(0);
    const QStringList second = values(1);
    const QStringList third = values(2);
    QCOMPARE(first.value(0), QStringLiteral("1"));
    QCOMPARE(second.value(0), QStringLiteral("2"));
    QCOMPARE(third.value(0), QStringLiteral("3"));
    QCOMPARE(first.value(1), QStringLiteral("Anna"));
    QCOMPARE(first.value(5), QStringLiteral("left, handed"));
    QCOMPARE(first.value(25), QStringLiteral("7.25"));
    QCOMPARE(second.value(1), QStringLiteral("<null>"));
    QCOMPARE(second.value(17), QStringLiteral("<null>"));
    QCOMPARE(second.value(3), QStringLiteral("55"));
    QCOMPARE(third.value(1), QStringLiteral("Zo\u00eb"));
    QCOMPARE(third.value(2), QStringLiteral("O'Brien \"Bee\""));
    // Every text fits the Central European code page, which the table names.
    QCOMPARE(third.value(6).toLatin1(), QByteArray("\x8Au\x9A" "a \x96 \x9E" "e\x9E" "elj \x80 \xE6"));
    float code_page = 0;
    PX_get_value(px, "codepage", &code_page);
    QCOMPARE(int(code_page), 1250);
    QCOMPARE(third.value(25), QStringLiteral("12.34567"));
    QCOMPARE(third.value(35), QStringLiteral("0.00012"));
    QCOMPARE(third.value(39), QStringLiteral("00:01:05"));
    // Only the version 5 row checks this column as a time stamp.
    if (version >= 5) {
        // The time stamp the database gave the row: today's date.
        QVERIFY2(third.value(40).startsWith(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))),
                 qPrintable(third.value(40)));
    }
    // Closing works through the document, so it comes before PX_delete frees it.
    PX_close(px);
    PX_delete(px);
}

void TestExportTables::dbaseRealsFitTheirField()
{
    // Large and many-decimal reals share a field of 19 characters.
    test::ExportFixture fx;
    // Id 10 sorts after the fixture's ids 1 to 3, which makes this row record 3.
    fx.insert(10, {{"M", 123456789.25}, {"SD", 0.1234567891}});
    QCOMPARE(ExportQuery(fx.con.database(), statement, fx.path(QStringLiteral("big.dbf")), 10, "data"), 4);
    DBFHandle dbf = DBFOpen(QFile::encodeName(fx.path(QStringLiteral("big.dbf"))).constData(), "rb");
    QVERIFY(dbf);
    // QCOMPARE allows doubles a relative difference of about 1e-12, so losing the .25 here would
    // fail.
    QCOMPARE(DBFReadDoubleAttribute(dbf, 3, 25), 123456789.25);
    QCOMPARE(DBFReadDoubleAttribute(dbf, 3, 26), 0.1234567891);
    // The older row shares column M with the large value. At the five decimals 12.34567 needs,
    // 123456789.25 takes 15 characters, within the 19.
    QCOMPARE(DBFReadDoubleAttribute(dbf, 2, 25), 12.34567);
    DBFClose(dbf);
}

void TestExportTables::emptyTableGivesAnEmptyFile()
{
    test::ExportFixture fx;
    // The result is not read here; rows left behind would show in the counts below.
    QSqlQuery(fx.con.database()).exec(QStringLiteral("DELETE FROM Vemra"));
    QCOMPARE(ExportQuery(fx.con.database(), statement, fx.path(QStringLiteral("e.dbf")), 10, "data"), 0);
    QCOMPARE(ExportQuery(fx.con.database(), statement, fx.path(QStringLiteral("e.db")), 13, "data"), 0);
    DBFHandle dbf = DBFOpen(QFile::encodeName(fx.path(QStringLiteral("e.dbf"))).constData(), "rb");
    QVERIFY(dbf);
    QCOMPARE(DBFGetRecordCount(dbf), 0);
    // The columns must be described even when there is no row to take them from.
    QCOMPARE(DBFGetFieldCount(dbf), int(ResearchColumns().size()));
    DBFClose(dbf);
    pxdoc_t* px = PX_new();
    QVERIFY(PX_open_file(px, QFile::encodeName(fx.path(QStringLiteral("e.db"))).constData()) == 0);
    QCOMPARE(PX_get_num_records(px), 0);
    PX_close(px);
    PX_delete(px);
}

// Runs under QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestExportTables)
#include "tst_export_tables.moc"
