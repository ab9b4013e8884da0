// The database-table formats of the export: dBASE through shapelib's DBF
// interface and Paradox through pxlib. Both hold text in the Windows
// Western code page; characters outside Latin-1 become "?".
#include "database/ExportWriters.h"

#include <QDir>
#include <QFile>
#include <QLocale>

extern "C" {
#include <paradox.h>
}
#include <shapefil.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

namespace vemra {

namespace {

QString Native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// Decides whether a value can use the 32-bit integer writers. The test runs on the 64-bit value,
// so 2147483647 passes and 2147483648 fails instead of wrapping round in a cast to int. An invalid
// QVariant would read as 0 and pass, so the callers look at isValid first.
bool FitsInt32(const QVariant& v)
{
    const qlonglong n = v.toLongLong();
    return n >= std::numeric_limits<qint32>::min() && n <= std::numeric_limits<qint32>::max();
}

// The fewest decimals (at most 10) that keep every value of a real column:
// those of the shortest text that reads back as the same number.
int DecimalsNeeded(const ExportData& data, std::size_t column)
{
    int decimals = 0;
    for (const auto& row : data.rows) {
        if (!row[column].isValid()) {
            continue;
        }
        // The 'f' form has no exponent, so the characters after the point are the decimals: 2.125
        // has 5 characters with the point at index 1, which gives 5 - 1 - 1 = 3. One third gives
        // 16, which the limit at the end cuts to 10.
        const QString text = QString::number(row[column].toDouble(), 'f', QLocale::FloatingPointShortest);
        const qsizetype point = text.indexOf(QLatin1Char('.'));
        if (point >= 0) {
            decimals = std::max(decimals, int(text.size() - point - 1));
        }
    }
    return std::min(decimals, 10);
}

// Width of the longest integer in the column as printed, minus sign included: -42 counts 3. Nulls
// are skipped, and a column without values gives 1.
int IntegerDigits(const ExportData& data, std::size_t column)
{
    int width = 1;
    for (const auto& row : data.rows) {
        if (row[column].isValid()) {
            width = std::max(width, int(QString::number(row[column].toLongLong()).size()));
        }
    }
    return width;
}

// The lower bound of 1 keeps a column of length 0 from asking for a field without width. Texts
// longer than the result are cut when the rows are written.
int TextWidth(const ExportColumn& column, int max_width)
{
    return std::clamp(column.length, 1, max_width);
}

// ---- dBASE ---------------------------------------------------------------

struct DbfCloser {
    // Lets the unique_ptr in WriteDbf close the table on the paths that throw as well.
    void operator()(DBFInfo* h) const { DBFClose(h); }
};

} // namespace

// Scans the data to fix the type and width of the fields, writes the rows against that plan, then
// closes the table and renames it if needed. The scan comes first because the widths depend on the
// values and the fields are defined before the first record. The version changes nothing but the
// field limit.
void WriteDbf(const QString& path, const ExportData& data, int version)
{
    // dBASE III allows 128 fields, IV and 5 allow 255.
    const std::size_t max_fields = version == 3 ? 128 : 255;
    if (data.columns.empty() || data.columns.size() > max_fields) {
        throw ExportError(QStringLiteral("A dBASE table holds 1 to %1 fields; the data has %2.")
                              .arg(max_fields)
                              .arg(data.columns.size()));
    }
    // shapelib replaces the extension it is given by ".dbf".
    QString dbf_path = path;
    // With another extension the table is built under a longer name, out.tmp.dbf for out.tmp, and
    // renamed at the end. Appending instead of replacing keeps shapelib from writing to out.dbf,
    // which may be a different table.
    if (!dbf_path.endsWith(QLatin1String(".dbf"), Qt::CaseInsensitive)) {
        dbf_path += QLatin1String(".dbf");
    }
    QFile::remove(dbf_path);
    // Language driver 87 names the Windows Western code page, 200 the
    // Central European one.
    const int code_page = TextCodePage(data);
    std::unique_ptr<DBFInfo, DbfCloser> dbf(DBFCreateEx(QFile::encodeName(dbf_path).constData(),
                                                        code_page == 1250 ? "LDID/200" : "LDID/87"));
    if (!dbf) {
        throw ExportError(QStringLiteral("The dBASE table %1 could not be created.").arg(Native(path)));
    }
    // names, plan and data.columns run in the same order and share one index.
    const std::vector<QString> names = ShortFieldNames(data, 10);
    struct FieldPlan {
        DBFFieldType type;
        int width;
        int decimals;
    };
    std::vector<FieldPlan> plan;
    for (std::size_t i = 0; i < data.columns.size(); ++i) {
        const ExportColumn& c = data.columns[i];
        FieldPlan p{FTString, 1, 0};
        switch (c.kind) {
        case ExportKind::Integer:
            // 11 characters hold the longest 32-bit value, -2147483648. Wider 64-bit values make
            // the field grow: 1234567890123 asks for 13.
            p = {FTInteger, std::max(11, IntegerDigits(data, i)), 0};
            if (p.width > 19) {
                p.width = 19;
            }
            break;
        case ExportKind::Real: {
            // 19 characters hold the sign, the integer digits, the point
            // and as many of the decimals needed as still fit.
            int integer_digits = 1;
            for (const auto& row : data.rows) {
                if (row[i].isValid()) {
                    const double magnitude = std::fabs(row[i].toDouble());
                    // Magnitudes below 1 keep the single digit before the point, and skipping them
                    // keeps zero away from log10. For 1234.5 the logarithm is about 3.09, so 3 + 1
                    // = 4 digits.
                    if (magnitude >= 1.0) {
                        integer_digits = std::max(integer_digits, int(std::floor(std::log10(magnitude))) + 1);
                    }
                }
            }
            // The 2 is for the sign and the point. If the largest value is 1234567890 and another
            // value needs 8 decimals, room is 19 - 2 - 10 = 7 and the field gets 7 decimals. A
            // column of whole numbers still gets 1. The inner max keeps the upper bound from
            // falling below the lower one, which std::clamp requires.
            const int room = 19 - 2 - integer_digits;
            p = {FTDouble, 19, std::clamp(DecimalsNeeded(data, i), 1, std::max(room, 1))};
            break;
        }
        case ExportKind::Text:
            p = {FTString, TextWidth(c, 254), 0};
            break;
        case ExportKind::Time:
            p = {FTString, 8, 0};
            break;
        case ExportKind::DateTime:
            p = {FTString, 19, 0};
            break;
        case ExportKind::Boolean:
            p = {FTLogical, 1, 0};
            break;
        }
        plan.push_back(p);
        if (DBFAddField(dbf.get(), names[i].toLatin1().constData(), p.type, p.width, p.decimals) < 0) {
            throw ExportError(QStringLiteral("The field %1 could not be added to the dBASE table.")
                                  .arg(c.name));
        }
    }
    for (std::size_t r = 0; r < data.rows.size(); ++r) {
        // shapelib appends a record when it is given the number just past the last one, so the
        // rows have to be written in rising order without gaps.
        const int record = int(r);
        for (std::size_t i = 0; i < data.columns.size(); ++i) {
            const QVariant& v = data.rows[r][i];
            const int field = int(i);
            int ok = 0;
            if (!v.isValid()) {
                ok = DBFWriteNULLAttribute(dbf.get(), record, field);
            } else {
                switch (data.columns[i].kind) {
                case ExportKind::Integer:
                    // The integer writer takes an int. A value beyond that range goes through the
                    // double writer, because a cast would keep just its low 32 bits.
                    ok = FitsInt32(v) ? DBFWriteIntegerAttribute(dbf.get(), record, field, int(v.toLongLong()))
                                      : DBFWriteDoubleAttribute(dbf.get(), record, field, v.toDouble());
                    break;
                case ExportKind::Real:
                    ok = DBFWriteDoubleAttribute(dbf.get(), record, field, v.toDouble());
                    break;
                case ExportKind::Boolean:
                    ok = DBFWriteLogicalAttribute(dbf.get(), record, field, v.toBool() ? 'T' : 'F');
                    break;
                default: {
                    // Text, Time and DateTime arrive here. The cut follows the conversion to the
                    // code page because the field width counts stored bytes.
                    const QByteArray text =
                        CodePageText(ExportText(v, data.columns[i].kind), code_page).left(plan[i].width);
                    ok = DBFWriteStringAttribute(dbf.get(), record, field, text.constData());
                    break;
                }
                }
            }
            // shapelib also reports failure for a number that had to be cut to the field width, so
            // a shortened number ends the export. The message counts rows from 1.
            if (!ok) {
                throw ExportError(QStringLiteral("The value of %1 in row %2 does not fit the dBASE field.")
                                      .arg(data.columns[i].name)
                                      .arg(r + 1));
            }
        }
    }
    // Closing writes the header with the final record count and releases the file, so it has to
    // come before the rename.
    dbf.reset();
    if (dbf_path != path && !QFile::rename(dbf_path, path)) {
        QFile::remove(dbf_path);
        throw ExportError(QStringLiteral("The dBASE table %1 could not be written.").arg(Native(path)));
    }
}

// ---- Paradox -------------------------------------------------------------

namespace {

// Collects what pxlib reports during one WriteParadox call.
struct ParadoxErrors {
    QString first;
};

// pxlib passes back the pointer that was given to PX_new3 as the last argument here. The first
// message is kept and later ones are dropped. The type of the message is not looked at, so a
// message of whatever type makes WriteParadox throw in the end.
void ParadoxError(pxdoc_t*, int, const char* message, void* data)
{
    auto* errors = static_cast<ParadoxErrors*>(data);
    if (errors && errors->first.isEmpty() && message) {
        errors->first = QString::fromLocal8Bit(message);
    }
}

// Owns the pxlib document. The flag created says that a file is open on it: WriteParadox sets it
// after PX_create_file and clears it after its own PX_close, so the destructor neither closes a
// document without a file nor closes one twice. The struct must not be copied, as both copies
// would delete the same document.
struct ParadoxDoc {
    pxdoc_t* doc = nullptr;
    bool created = false;
    ~ParadoxDoc()
    {
        if (doc) {
            if (created) {
                PX_close(doc);
            }
            PX_delete(doc);
        }
    }
};

// Paradox counts days from 1 January of the year 1, which is day 1.
long ParadoxDay(const QDate& date)
{
    // The serial day of 1 January of the year 1 is 1721426, which gives 1; the day after gives 2.
    return PX_GregorianToSdn(date.year(), date.month(), date.day()) - 1721425L;
}

// pxlib writes the header of a Paradox 7 table. Paradox 4 and 5 headers
// differ from it only in the file version byte and in the room for the
// table name (79 bytes instead of 261), after which the field names,
// field numbers and sort order follow.
void MakeParadoxHeader(const QString& path, char version_id)
{
    QFile file(path);
    auto fail = [&path] {
        throw ExportError(QStringLiteral("The Paradox table %1 could not be written.").arg(Native(path)));
    };
    if (!file.open(QIODevice::ReadWrite)) {
        fail();
    }
    QByteArray header = file.read(0x800);
    auto u16 = [&header](int at) {
        // Reads a little-endian 16-bit number: the bytes 00 08 give 2048. Without the casts to
        // quint8 a byte such as 0xF0 could count as -16.
        return int(quint8(header.at(at))) | (int(quint8(header.at(at + 1))) << 8);
    };
    // The numbers read below end at offset 0x22, so this minimum keeps u16 inside the array.
    if (header.size() < 0x80) {
        fail();
    }
    const int header_size = u16(0x02);
    const int fields = u16(0x21);
    // The start of the table name moves by 6 bytes per field. With 3 fields it is 120 + 6 + 4 + 12
    // = 142.
    const int name_at = 0x78 + 2 * fields + 4 + 4 * fields;
    constexpr int long_name = 261;
    constexpr int short_name = 79;
    // A header that was not read whole, or that ends before the long name does, is refused before
    // the file is changed. Past this test the length of rest cannot be negative.
    if (header_size > header.size() || name_at + long_name > header_size) {
        fail();
    }
    // rest is copied out first because its old and new places can overlap. With 3 fields it moves
    // from 142 + 261 = 403 to 142 + 79 = 221. The 261 - 79 = 182 bytes left over behind it are
    // zeroed, so the header keeps its size and the data after it stays where it is.
    const QByteArray rest = header.mid(name_at + long_name, header_size - name_at - long_name);
    header.replace(name_at + short_name, rest.size(), rest);
    header.replace(name_at + short_name + rest.size(), long_name - short_name,
                   QByteArray(long_name - short_name, '\0'));
    // Ends the name inside its shorter room. WriteParadox cuts the name to 78 bytes, which leaves
    // this byte for the terminator.
    header[name_at + short_name - 1] = '\0';
    header[0x39] = version_id;
    if (!file.seek(0) || file.write(header.left(header_size)) != header_size) {
        fail();
    }
}

} // namespace

// Defines the fields, creates the table, packs the rows one at a time into a record buffer, closes
// the file and lets MakeParadoxHeader rewrite the header. That last step opens the path anew and
// so needs the finished, closed file. Versions 3 and 4 are treated alike.
void WriteParadox(const QString& path, const QString& table_name, const ExportData& data,
                  int version)
{
    if (data.columns.empty() || data.columns.size() > 255) {
        throw ExportError(QStringLiteral("A Paradox table holds 1 to 255 fields; the data has %1.")
                              .arg(data.columns.size()));
    }
    // Declared before px so that it is destroyed after it: the destructor of px may still close
    // the document, and pxlib would report errors through this address.
    ParadoxErrors errors;
    ParadoxDoc px;
    px.doc = PX_new3(ParadoxError, nullptr, nullptr, nullptr, &errors);
    if (!px.doc) {
        throw ExportError(QStringLiteral("The Paradox library could not be started."));
    }
    // Time, timestamp and logical fields came with Paradox 5.
    const bool modern = version >= 5;
    const std::vector<QString> names = ShortFieldNames(data, 25);
    const int n = int(data.columns.size());
    // Memory handed to pxlib comes from the document's own allocator, here and in PX_strdup, not
    // from new or a vector.
    auto* fields = static_cast<pxfield_t*>(
        px.doc->malloc(px.doc, sizeof(pxfield_t) * std::size_t(n), "export field definitions"));
    if (!fields) {
        throw ExportError(QStringLiteral("Out of memory."));
    }
    for (int i = 0; i < n; ++i) {
        const ExportColumn& c = data.columns[std::size_t(i)];
        pxfield_t& f = fields[i];
        f.px_fname = PX_strdup(px.doc, names[std::size_t(i)].toLatin1().constData());
        f.px_fdc = 0;
        switch (c.kind) {
        case ExportKind::Integer: {
            // The type holds for the whole column, so one value outside 32 bits is enough to make
            // it a number field: 5 and 3000000000 together give pxfNumber with 8 bytes. Nulls do
            // not count.
            bool narrow = true;
            for (const auto& row : data.rows) {
                narrow = narrow && (!row[std::size_t(i)].isValid() || FitsInt32(row[std::size_t(i)]));
            }
            // Long integers came with Paradox 5 as well.
            f.px_ftype = narrow && modern ? pxfLong : pxfNumber;
            f.px_flen = narrow && modern ? 4 : 8;
            break;
        }
        case ExportKind::Real:
            f.px_ftype = pxfNumber;
            f.px_flen = 8;
            break;
        case ExportKind::Text:
            f.px_ftype = pxfAlpha;
            f.px_flen = TextWidth(c, 255);
            break;
        case ExportKind::Time:
            // The row loop switches on the type chosen here, not on the column kind. A time in an
            // older table is pxfAlpha and therefore takes the text branch there.
            f.px_ftype = modern ? pxfTime : pxfAlpha;
            f.px_flen = modern ? 4 : 8;
            break;
        case ExportKind::DateTime:
            f.px_ftype = modern ? pxfTimestamp : pxfAlpha;
            f.px_flen = modern ? 8 : 19;
            break;
        case ExportKind::Boolean:
            f.px_ftype = modern ? pxfLogical : pxfShort;
            f.px_flen = modern ? 1 : 2;
            break;
        }
    }
    QFile::remove(path);
    if (PX_create_file(px.doc, fields, n, QFile::encodeName(path).constData(), pxfFileTypNonIndexDB) < 0) {
        throw ExportError(QStringLiteral("The Paradox table %1 could not be created. %2")
                              .arg(Native(path), errors.first)
                              .trimmed());
    }
    // From here on a file is open, and the destructor of px has to close it if a later step
    // throws.
    px.created = true;
    const int code_page = TextCodePage(data);
    PX_set_value(px.doc, "codepage", float(code_page));
    PX_set_tablename(px.doc, CodePageText(table_name, code_page).left(78).constData());

    const int record_size = PX_get_recordsize(px.doc);
    QByteArray buffer(record_size, '\0');
    for (std::size_t r = 0; r < data.rows.size(); ++r) {
        // Zero bytes are how a null is stored, and the loop below skips invalid values. Clearing
        // also keeps the previous row's bytes out of those fields.
        buffer.fill('\0');
        char* at = buffer.data();
        for (int i = 0; i < n; ++i) {
            const pxfield_t* f = PX_get_field(px.doc, i);
            const QVariant& v = data.rows[r][std::size_t(i)];
            if (v.isValid()) {
                switch (f->px_ftype) {
                case pxfLong:
                    // The cast loses nothing, as the column got this type after FitsInt32 had
                    // accepted its values.
                    PX_put_data_long(px.doc, at, f->px_flen, int(v.toLongLong()));
                    break;
                case pxfNumber:
                    PX_put_data_double(px.doc, at, f->px_flen, v.toDouble());
                    break;
                case pxfTime:
                    PX_put_data_long(px.doc, at, f->px_flen, v.toTime().msecsSinceStartOfDay());
                    break;
                case pxfTimestamp: {
                    const QDateTime dt = v.toDateTime();
                    // Whole days in milliseconds plus the time of day: midnight at the start of
                    // day 2 gives 2 * 86400000 = 172800000. The arithmetic is done in double
                    // because present-day values far exceed 32 bits.
                    const double ms = double(ParadoxDay(dt.date())) * 86400000.0 +
                                      double(dt.time().msecsSinceStartOfDay());
                    PX_put_data_double(px.doc, at, f->px_flen, ms);
                    break;
                }
                case pxfLogical:
                    PX_put_data_byte(px.doc, at, f->px_flen, v.toBool() ? 1 : 0);
                    break;
                case pxfShort:
                    PX_put_data_short(px.doc, at, f->px_flen, v.toBool() ? 1 : 0);
                    break;
                default: {
                    QByteArray text =
                        CodePageText(ExportText(v, data.columns[std::size_t(i)].kind), code_page)
                            .left(f->px_flen);
                    // An empty text is Paradox's null; pxlib needs a
                    // buffer of the field's full length.
                    QByteArray padded(f->px_flen, '\0');
                    // The cut to px_flen above keeps this copy within padded.
                    std::memcpy(padded.data(), text.constData(), std::size_t(text.size()));
                    PX_put_data_alpha(px.doc, at, f->px_flen, padded.data());
                    break;
                }
                }
            }
            // Advances for nulls too, so that the next field lands at its own offset.
            at += f->px_flen;
        }
        if (PX_put_record(px.doc, buffer.data()) < 0) {
            throw ExportError(QStringLiteral("Row %1 could not be written to the Paradox table. %2")
                                  .arg(r + 1)
                                  .arg(errors.first)
                                  .trimmed());
        }
    }
    // Closed here and not left to the destructor, so that a message reported while closing still
    // leads to the exception below.
    PX_close(px.doc);
    px.created = false;
    if (!errors.first.isEmpty()) {
        throw ExportError(QStringLiteral("The Paradox table %1 could not be written. %2")
                              .arg(Native(path), errors.first));
    }
    MakeParadoxHeader(path, modern ? char(0x0a) : char(0x09));
}

} // namespace vemra
