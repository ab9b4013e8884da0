/*
 * Reads the result of one SQL statement into memory as typed columns and rows, and converts
 * between loosely typed values, Qt dates and times, serial day numbers, text and single-byte code
 * pages. ReadExportData has DescribeColumn settle the kind of each column first and then passes
 * each value through Convert. Convert relies on ToTimeOfDay and ToDateTime and returns an invalid
 * QVariant for what does not fit, so a cell afterwards either matches the kind of its column or is
 * empty. TextCodePage looks through such finished data for the better of two code pages, whose
 * number CodePageText takes to encode a text.
 */
#include "database/ExportData.h"

#include "database/ResearchDatabase.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

#include <cmath>

namespace vemra {

namespace {

// Day 0 of the serial numbers. With it 1 March 1900 is day 61, as in Excel, and later dates agree
// as well.
const QDate& SerialEpoch()
{
    static const QDate epoch(1899, 12, 30);
    return epoch;
}

// SQLite reports a column's type only roughly (a TIME column reads as
// text); the declaration of the table's own columns says what they hold.
const ResearchColumn* DeclaredColumn(const QString& name)
{
    // Names are compared without regard to case. A column that was renamed or computed in the
    // statement finds nothing, and DescribeColumn then keeps what the driver reported.
    for (const auto& c : ResearchColumns()) {
        if (name.compare(QLatin1String(c.name), Qt::CaseInsensitive) == 0) {
            return &c;
        }
    }
    return nullptr;
}

} // namespace

ExportColumn DescribeColumn(const QSqlField& field)
{
    ExportColumn column;
    column.name = field.name();
    switch (field.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        column.kind = ExportKind::Integer;
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        column.kind = ExportKind::Real;
        break;
    case QMetaType::QTime:
        column.kind = ExportKind::Time;
        break;
    // There is no kind for a date alone; it is exported as a date and time at midnight.
    case QMetaType::QDate:
    case QMetaType::QDateTime:
        column.kind = ExportKind::DateTime;
        break;
    case QMetaType::Bool:
        column.kind = ExportKind::Boolean;
        break;
    default:
        column.kind = ExportKind::Text;
        break;
    }
    if (field.length() > 0 && column.kind == ExportKind::Text) {
        column.length = field.length();
    }
    // The declaration is consulted only where the driver reported text or a type not listed above;
    // a numeric type stands. "VARCHAR(40)" sets the length to 40 and replaces the length the
    // driver gave.
    if (column.kind == ExportKind::Text) {
        if (const ResearchColumn* declared = DeclaredColumn(column.name)) {
            const QString type = QString::fromLatin1(declared->sqlite_type).toUpper();
            static const QRegularExpression varchar(QStringLiteral("^VARCHAR\\((\\d+)\\)"));
            if (type.startsWith(QLatin1String("DATETIME"))) {
                column.kind = ExportKind::DateTime;
            } else if (type.startsWith(QLatin1String("TIME"))) {
                column.kind = ExportKind::Time;
            } else if (auto m = varchar.match(type); m.hasMatch()) {
                column.length = m.captured(1).toInt();
            }
        }
    }
    return column;
}

namespace {

// `column` is changed on the way: its length grows with the texts, because SQLite does not enforce
// a declared VARCHAR length. A column declared with 10 that holds a text of 14 ends at 14, so the
// length is final only after the last row.
QVariant Convert(const QVariant& value, ExportColumn& column)
{
    if (!value.isValid() || value.isNull()) {
        return QVariant();
    }
    switch (column.kind) {
    case ExportKind::Integer: {
        bool ok = false;
        const qlonglong v = value.toLongLong(&ok);
        return ok ? QVariant(v) : QVariant();
    }
    case ExportKind::Real: {
        bool ok = false;
        const double v = value.toDouble(&ok);
        // NaN and the infinities become empty cells, so a Real cell that is valid here is finite.
        return ok && std::isfinite(v) ? QVariant(v) : QVariant();
    }
    case ExportKind::Time: {
        const QTime t = ToTimeOfDay(value);
        return t.isValid() ? QVariant(t) : QVariant();
    }
    case ExportKind::DateTime: {
        const QDateTime d = ToDateTime(value);
        return d.isValid() ? QVariant(d) : QVariant();
    }
    case ExportKind::Boolean:
        return QVariant(value.toBool());
    case ExportKind::Text: {
        const QString text = value.toString();
        column.length = std::max(column.length, int(text.size()));
        return QVariant(text);
    }
    }
    return QVariant();
}

} // namespace

ExportData ReadExportData(const QSqlDatabase& db, const QString& select)
{
    QSqlQuery q(db);
    // Must be set before the statement runs. It spares the driver from caching rows that are
    // copied into `data` anyway.
    q.setForwardOnly(true);
    // A prepared statement is one statement: text after it is refused, not run.
    if (!q.prepare(select) || !q.exec()) {
        const QString text = q.lastError().text().trimmed();
        throw ExportError(text.isEmpty() ? QStringLiteral("The statement could not be run.") : text);
    }
    ExportData data;
    // Taken from the statement rather than from a row, so a result without rows still has its
    // columns.
    const QSqlRecord record = q.record();
    for (int i = 0; i < record.count(); ++i) {
        data.columns.push_back(DescribeColumn(record.field(i)));
    }
    while (q.next()) {
        ExportRow row(data.columns.size());
        for (int i = 0; i < int(data.columns.size()); ++i) {
            row[i] = Convert(q.value(i), data.columns[i]);
        }
        data.rows.push_back(std::move(row));
    }
    // next() returns false at the end and on an error alike; only the error text tells them apart.
    // Throwing here keeps a partial result from passing as a complete one.
    if (q.lastError().isValid()) {
        throw ExportError(q.lastError().text().trimmed());
    }
    return data;
}

QTime ToTimeOfDay(const QVariant& value)
{
    if (!value.isValid() || value.isNull()) {
        return QTime();
    }
    switch (value.metaType().id()) {
    case QMetaType::QTime:
        return value.toTime();
    case QMetaType::QDateTime:
        return value.toDateTime().time();
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: {
        const double days = value.toDouble();
        if (!std::isfinite(days) || days < 0) {
            return QTime();
        }
        // A number counts days, and its fraction is the time: 1.75 gives 18:00. A fraction just
        // below 1 can round up to 86,400,000 ms, which the remainder turns into 00:00, as a QTime
        // ends before 24:00.
        const double fraction = days - std::floor(days);
        const qint64 ms = std::llround(fraction * 86400000.0) % 86400000;
        return QTime::fromMSecsSinceStartOfDay(int(ms));
    }
    default:
        break;
    }
    const QString text = value.toString().trimmed();
    // The formats are tried from the most to the least precise; "h:mm:ss" is there for a
    // single-digit hour such as "9:05:00".
    for (const char* format : {"hh:mm:ss.zzz", "hh:mm:ss", "h:mm:ss", "hh:mm"}) {
        const QTime t = QTime::fromString(text, QLatin1String(format));
        if (t.isValid()) {
            return t;
        }
    }
    // After the plain times comes a text with a date, of which the time is kept, and last a number
    // written as text. The call with a double ends in the numeric branch above, so the recursion
    // goes one level deep.
    const QDateTime dt = ToDateTime(value);
    if (dt.isValid()) {
        return dt.time();
    }
    bool ok = false;
    const double days = text.toDouble(&ok);
    return ok ? ToTimeOfDay(QVariant(days)) : QTime();
}

QDateTime ToDateTime(const QVariant& value)
{
    if (!value.isValid() || value.isNull()) {
        return QDateTime();
    }
    switch (value.metaType().id()) {
    case QMetaType::QDateTime:
        return value.toDateTime();
    case QMetaType::QDate:
        return value.toDate().startOfDay();
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong: {
        const double days = value.toDouble();
        // Three million days are about 8,200 years to either side of day 0. The limit is tested
        // before the conversion to an integer, which would be undefined for huge values.
        if (!std::isfinite(days) || std::fabs(days) > 3.0e6) {
            return QDateTime();
        }
        // floor instead of truncation keeps the time part positive: -0.25 gives day -1 and 18:00,
        // that is 29 December 1899, 18:00. If the time rounds up to a full day, addMSecs carries
        // it into the next date.
        const qint64 whole = qint64(std::floor(days));
        const qint64 ms = std::llround((days - double(whole)) * 86400000.0);
        return QDateTime(SerialEpoch().addDays(whole), QTime(0, 0)).addMSecs(ms);
    }
    default:
        break;
    }
    QString text = value.toString().trimmed();
    // "2024-03-05 14:30:00" becomes "2024-03-05T14:30:00", so both spellings are read in the same
    // way.
    if (text.size() > 10 && text.at(10) == QLatin1Char(' ')) {
        text[10] = QLatin1Char('T');
    }
    QDateTime dt = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!dt.isValid()) {
        // A text that reads only as a date stands for the start of that day.
        const QDate d = QDate::fromString(text, Qt::ISODate);
        if (d.isValid()) {
            dt = d.startOfDay();
        }
    }
    return dt;
}

// The way back from ToDateTime: 1 January 1900, 06:00, gives 2.25. Calendar days and time of day
// are added separately, so a change to daylight saving time does not distort the number.
double SerialDate(const QDateTime& value)
{
    const double days = double(SerialEpoch().daysTo(value.date()));
    return days + DayFraction(value.time());
}

double DayFraction(const QTime& value)
{
    return value.isValid() ? value.msecsSinceStartOfDay() / 86400000.0 : 0.0;
}

// NULL and an empty text both give an empty result, so a caller that must tell them apart tests
// for NULL first, as CsvField does. Reals are rounded to 15 significant digits, and milliseconds
// are left out.
QString ExportText(const QVariant& value, ExportKind kind)
{
    if (!value.isValid() || value.isNull()) {
        return QString();
    }
    switch (kind) {
    case ExportKind::Integer:
        return QString::number(value.toLongLong());
    case ExportKind::Real:
        return QString::number(value.toDouble(), 'g', 15);
    case ExportKind::Time:
        return value.toTime().toString(QStringLiteral("hh:mm:ss"));
    case ExportKind::DateTime:
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    case ExportKind::Boolean:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case ExportKind::Text:
        return value.toString();
    }
    return QString();
}

namespace {

// The characters of the bytes 0x80 to 0xFF; 0 where the code page leaves a hole.
const char16_t* UpperHalf(int code_page)
{
    static const char16_t western[128] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
        0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
        0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,
        0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
        0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
        0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,
        0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
        0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
        0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,
        0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,
        0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
        0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,
        0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,
        0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
    };
    static const char16_t central[128] = {
        0x20AC, 0,      0x201A, 0,      0x201E, 0x2026, 0x2020, 0x2021,
        0,      0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,
        0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
        0,      0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,
        0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,
        0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
        0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
        0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,
        0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
        0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,
        0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,
        0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
        0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
        0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,
        0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
        0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
    };
    // Any number other than 1250 gets the western table.
    return code_page == 1250 ? central : western;
}

// The byte of `c` in the code page, or 0 when it has none.
char CodePageByte(char32_t c, const char16_t* upper)
{
    // The first 128 characters are the same in both code pages. Above them the index in the table
    // is the byte less 0x80, so a match at index 5 gives 0x85.
    if (c < 0x80) {
        return char(c);
    }
    for (int i = 0; i < 128; ++i) {
        if (upper[i] != 0 && upper[i] == c) {
            return char(0x80 + i);
        }
    }
    return 0;
}

} // namespace

QByteArray CodePageText(const QString& text, int code_page)
{
    const char16_t* upper = UpperHalf(code_page);
    QByteArray out;
    out.reserve(text.size());
    // Taken as whole code points, so that a character outside the 16-bit range becomes one "?" and
    // not two.
    for (const char32_t c : text.toUcs4()) {
        // U+0000 is handled apart because CodePageByte uses 0 for "no byte". The result therefore
        // holds no zero byte, and exactly one byte for each code point.
        const char byte = c == 0 ? '?' : CodePageByte(c, upper);
        out.append(byte != 0 ? byte : '?');
    }
    return out;
}

int TextCodePage(const ExportData& data)
{
    // Counts every occurrence of a character the code page lacks, not just the different ones.
    // "Łódź" loses 2 characters in 1252 and none in 1250, so 1250 is chosen; "é" exists in both,
    // and a tie goes to 1252.
    qsizetype lost_western = 0;
    qsizetype lost_central = 0;
    auto count = [&](const QString& text) {
        for (const char32_t c : text.toUcs4()) {
            if (c >= 0x80) {
                lost_western += CodePageByte(c, UpperHalf(1252)) == 0 ? 1 : 0;
                lost_central += CodePageByte(c, UpperHalf(1250)) == 0 ? 1 : 0;
            }
        }
    };
    for (const ExportColumn& column : data.columns) {
        count(column.name);
    }
    for (const ExportRow& row : data.rows) {
        for (std::size_t c = 0; c < row.size() && c < data.columns.size(); ++c) {
            // The other kinds are skipped, as their numbers and dates are written with ASCII
            // characters, which both code pages have.
            if (data.columns[c].kind == ExportKind::Text && row[c].isValid()) {
                count(row[c].toString());
            }
        }
    }
    return lost_central < lost_western ? 1250 : 1252;
}

} // namespace vemra
