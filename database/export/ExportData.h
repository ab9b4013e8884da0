// The rows of a SELECT statement as the export drivers receive them: the
// columns with a portable kind, and every value already converted to that
// kind. Nothing here knows a file format.
#pragma once

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlField>
#include <QSqlQuery>
#include <QString>
#include <QTime>
#include <QVariant>

#include <functional>
#include <memory>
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

// The export was cancelled by the examiner; nothing was written.
class ExportCancelled : public ExportError {
public:
    ExportCancelled() : ExportError(QStringLiteral("The export was cancelled.")) {}
};

// Told the number of rows read so far (over all passes), at the first row,
// every 256 rows and at the end of each pass; returns false to cancel the
// export, which then throws ExportCancelled.
using ExportProgress = std::function<bool(qint64 rows_read)>;

// A value as the fast writers take it: a number or UTF-8 text straight
// from the storage where the column's kind lets it stand as it is,
// otherwise the converted value (a QVariant as ExportRow holds it; a
// date-time's date and time of day are what counts, its time zone may be
// UTC or local).
struct ExportCell {
    enum class Type { Null, Integer, Real, Utf8, Variant };
    Type type = Type::Null;
    qint64 integer = 0;
    double real = 0;
    // Valid UTF-8 (IsPlainUtf8), `bytes` long and followed by a zero byte.
    const char* utf8 = nullptr;
    int bytes = 0;
    const QVariant* variant = nullptr;
};
using ExportCells = std::vector<ExportCell>;

// The rows a writer pulls, one at a time, so that an export holds one row
// in memory whatever the size of the table. A writer that must know more
// before it writes (the longest text of a column, the code page) makes a
// first pass with SurveyRows, which rewinds the source afterwards.
class ExportSource {
public:
    virtual ~ExportSource() = default;
    // The columns; a text column's length is the declared one (at least
    // 1): SurveyedColumns gives the longest text instead.
    virtual const std::vector<ExportColumn>& columns() const = 0;
    // Reads the next row into `row` (one value per column, converted to
    // the column's kind); false after the last. Throws ExportError.
    virtual bool next(ExportRow& row) = 0;
    // Starts again before the first row.
    virtual void rewind() = 0;
    // Reads the next row as cells, valid until the next call; false after
    // the last. A source reads its rows either way, not both at once. This
    // one converts the row that next() reads.
    virtual bool nextCells(ExportCells& cells);

private:
    ExportRow cell_row_;
};

// The rows of a SELECT statement, read from the connection as they are
// pulled; rewind() runs the statement again. The statement's own text is
// the only SQL run; a failure throws ExportError with the driver's message.
class QueryRows : public ExportSource {
public:
    QueryRows(const QSqlDatabase& db, const QString& select, ExportProgress progress = {});
    ~QueryRows() override;
    const std::vector<ExportColumn>& columns() const override { return columns_; }
    bool next(ExportRow& row) override;
    void rewind() override;
    // From an SQLite connection, through SQLite's own interface: the same
    // values as next() gives, without a QVariant for each.
    bool nextCells(ExportCells& cells) override;

private:
    void run();
    bool report();
    struct Direct;
    std::unique_ptr<Direct> direct_;
    std::unique_ptr<QSqlQuery> query_;
    QString select_;
    std::vector<ExportColumn> columns_;
    ExportProgress progress_;
    qint64 read_ = 0;
};

// The rows of a data set held in memory (for small tables and tests).
class MemoryRows : public ExportSource {
public:
    explicit MemoryRows(const ExportData& data) : data_(data) {}
    const std::vector<ExportColumn>& columns() const override { return data_.columns; }
    bool next(ExportRow& row) override;
    void rewind() override { at_ = 0; }

private:
    const ExportData& data_;
    std::size_t at_ = 0;
};

// What a first pass over every row finds out, per column and for the
// table; the source is rewound afterwards.
struct ColumnSurvey {
    int text_length = 1;        // longest text (at least 1, at least the declared length)
    int decimals = 0;           // fewest decimals (at most 10) that keep every real
    int integer_digits = 1;     // digits of the largest magnitude (integers and reals)
    bool fits_int32 = true;     // every integer fits 32 bits
    bool has_null = false;
};
struct ExportSurvey {
    std::vector<ColumnSurvey> columns;
    qint64 rows = 0;
    // The code page for the texts (names and values): 1252 when every
    // text fits it, otherwise the one of the two that loses fewer
    // characters (1252 on a tie).
    int code_page = 1252;
};
ExportSurvey SurveyRows(ExportSource& source);

// Whether `bytes` bytes at `text` are valid UTF-8 (no overlong forms, no
// surrogates, nothing beyond U+10FFFF) without U+FFFE and U+FFFF: text
// that reads the same as UTF-8 and as SQLite's UTF-16 of it (which has
// U+FFFD for those two).
bool IsPlainUtf8(const char* text, qsizetype bytes);
// The number of UTF-16 units of valid UTF-8 text.
qsizetype Utf16Length(const char* text, qsizetype bytes);
// A time of day or date-time in its usual layouts, read without Qt's
// general parsing; an invalid value where the text has another layout.
QTime QuickTimeOfDay(QStringView text);
// The date-time is in local time unless `spec` says otherwise.
QDateTime QuickDateTime(QStringView text, Qt::TimeSpec spec = Qt::LocalTime);
// The source's columns with each text column's length the longest text found.
std::vector<ExportColumn> SurveyedColumns(const ExportSource& source, const ExportSurvey& survey);

// The column a field of a query's record gives: its name, its kind and,
// for text, its declared length.
ExportColumn DescribeColumn(const QSqlField& field);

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

// The shortest text that reads back as the same finite double, laid out
// as QString::number(value, 'g', QLocale::FloatingPointShortest) lays it
// out ("0.0012", "1e-04", "1e+05", "12345"), written to `out` (at least 32
// bytes); returns its length. Without an allocation: the writers call it
// for every real.
int ShortestRealText(double value, char* out);
// The fewest decimals that keep a finite double exactly (as
// QString::number(value, 'f', QLocale::FloatingPointShortest) shows it).
int ShortestDecimals(double value);

// The 8-bit formats hold texts in a Windows code page: 1252 (Western
// European) or 1250 (Central European). A character the code page has no
// place for becomes "?".
QByteArray CodePageText(const QString& text, int code_page);

} // namespace vemra
