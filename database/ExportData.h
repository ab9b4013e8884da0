// The rows of a SELECT statement as the export drivers receive them: the
// columns with a portable kind, and every value already converted to that
// kind. Nothing here knows a file format.
#pragma once

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlField>
#include <QString>
#include <QTime>
#include <QVariant>

#include <stdexcept>
#include <vector>

namespace vemra {

// An error of the export, with the message the examiner is shown.
class ExportError : public std::runtime_error {
public:
    explicit ExportError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message)
    {
    }
    QString message() const { return message_; }

private:
    QString message_;
};

enum class ExportKind { Integer, Real, Text, Time, DateTime, Boolean };

struct ExportColumn {
    QString name;
    ExportKind kind = ExportKind::Text;
    // For text: the longest text the column holds (at least 1), or the
    // declared length when the table declares one.
    int length = 1;
};

// A value is null (an invalid QVariant) or, by its column's kind, a
// qlonglong, double, QString, QTime, QDateTime or bool.
using ExportRow = std::vector<QVariant>;

struct ExportData {
    std::vector<ExportColumn> columns;
    std::vector<ExportRow> rows;
};

// The column a field of a query's record gives: its name, its kind and,
// for text, its declared length.
ExportColumn DescribeColumn(const QSqlField& field);

// Runs `select` on `db` and reads every row. The statement's own text is
// the only SQL run; a failure throws ExportError with the driver's message.
ExportData ReadExportData(const QSqlDatabase& db, const QString& select);

// The conversions the data set and the window share. A time of day may
// arrive as a QTime, a text "hh:mm:ss[.zzz]", a date-time, or a number of
// days whose fraction is the time; a date-time as a QDateTime, an ISO text
// or a number of days since 30 December 1899. Anything else gives an
// invalid value.
QTime ToTimeOfDay(const QVariant& value);
QDateTime ToDateTime(const QVariant& value);

// A date-time as a number of days since 30 December 1899 (the serial date
// that spreadsheets use) and a time of day as a fraction of a day.
double SerialDate(const QDateTime& value);
double DayFraction(const QTime& value);

// The value as text: integers in decimal, reals with up to 15 significant
// digits and "." as the separator, times "hh:mm:ss", date-times
// "yyyy-MM-dd hh:mm:ss", booleans "1"/"0", null as an empty text.
QString ExportText(const QVariant& value, ExportKind kind);

// The 8-bit formats hold texts in a Windows code page: 1252 (Western
// European) or 1250 (Central European). A character the code page has no
// place for becomes "?".
QByteArray CodePageText(const QString& text, int code_page);
// The code page for the texts of `data`: 1252 when every text fits it,
// otherwise the one of the two that loses fewer characters (1252 on a tie).
int TextCodePage(const ExportData& data);

} // namespace vemra
