/*
 * Turns the result of a select, or rows held in memory, into typed rows for an export, and holds
 * the conversions of dates, real numbers and code pages that go with them. A column's kind is
 * settled once, from the driver's type and the table's declaration, and Convert() then brings a
 * query's values to that kind, with null for what cannot be read. Rows leave as QVariants through
 * next() or as cells through nextCells(), which for SQLite can step a statement of its own and
 * lends pointers that last until the following call. SurveyRows() reads a source once with next()
 * and rewinds it, so a second pass can use widths and a code page that fit the data. A query's
 * failure or cancelling leaves as an exception; false means the end of the rows.
 */
#include "database/export/ExportData.h"

#include "database/ResearchDatabase.h"
#include "base/TextDecoding.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

#include <QLocale>
#include <QSqlDriver>

#ifdef VEMRA_SQLITE_DIRECT
#include <sqlite3.h>
#endif

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace vemra {

namespace {

// Day 0 of the serial day numbers that ToDateTime() reads and SerialDate() writes. Both must count
// from the same day, or a date would shift on its way through a number. Day 2.5 is noon on 1
// January 1900.
const QDate& SerialEpoch()
{
    static const QDate epoch(1899, 12, 30);
    return epoch;
}

// SQLite reports a column's type only roughly (a TIME column reads as
// text); the declaration of the table's own columns says what they hold.
const ResearchColumn* DeclaredColumn(const QString& name)
{
    return FindColumn(name);
}

} // namespace

// The driver's type decides first; the table's declaration is asked only where that type ended as
// text. The kind chosen here steers Convert() and the choice of cell type for the whole column.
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
    case QMetaType::QDate:
    case QMetaType::QDateTime:
        column.kind = ExportKind::DateTime;
        break;
    case QMetaType::Bool:
        column.kind = ExportKind::Boolean;
        break;
    // A type not named above, binary data included, is exported as text.
    default:
        column.kind = ExportKind::Text;
        break;
    }
    if (field.length() > 0 && column.kind == ExportKind::Text) {
        column.length = field.length();
    }
    if (column.kind == ExportKind::Text) {
        // The look-up goes by the name in the result, so a computed column or an alias that no
        // declared column shares stays text.
        if (const ResearchColumn* declared = DeclaredColumn(column.name)) {
            // Upper case lets the prefixes and the pattern below match a declaration written in
            // small letters.
            const QString type = QString::fromLatin1(declared->sqlite_type).toUpper();
            static const QRegularExpression varchar(QStringLiteral("^VARCHAR\\((\\d+)\\)"));
            if (type.startsWith(QLatin1String("DATETIME"))) {
                column.kind = ExportKind::DateTime;
            } else if (type.startsWith(QLatin1String("TIME"))) {
                column.kind = ExportKind::Time;
            } else if (auto m = varchar.match(type); m.hasMatch()) {
                // "VARCHAR(50)" gives 50, which replaces a length the driver may have given above.
                column.length = m.captured(1).toInt();
            }
        }
    }
    return column;
}

namespace {

// Gives either a value of the one type that belongs to the kind or an invalid QVariant. The
// callers can therefore test for null alone and read the value without checking its type again.
QVariant Convert(const QVariant& value, ExportKind kind)
{
    if (!value.isValid() || value.isNull()) {
        return QVariant();
    }
    switch (kind) {
    case ExportKind::Integer: {
        bool ok = false;
        const qlonglong v = value.toLongLong(&ok);
        // Without the test of ok, text such as "abc" in an integer column would be exported as 0;
        // it becomes null instead.
        return ok ? QVariant(v) : QVariant();
    }
    case ExportKind::Real: {
        bool ok = false;
        const double v = value.toDouble(&ok);
        // Infinity and NaN count as null too, so a query's real values reach the survey finite.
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
    case ExportKind::Text:
        return QVariant(value.toString());
    }
    return QVariant();
}

QString QueryError(const QSqlQuery& q)
{
    const QString text = q.lastError().text().trimmed();
    return text.isEmpty() ? QStringLiteral("The statement could not be run.") : text;
}

// Counts the characters above ASCII that each of the two code pages lacks.
struct CodePageCount {
    // Lost to code page 1252; the next field is the same for 1250. Each occurrence counts, so a
    // character found ten times weighs ten.
    qsizetype lost_western = 0;
    qsizetype lost_central = 0;
    void add(const QString& text);
    // 1250 must lose strictly fewer characters to be chosen. A tie, plain ASCII text included,
    // gives 1252. A single "ő" counts 1 against 1252 and 0 against 1250, so the choice is 1250.
    int choice() const { return lost_central < lost_western ? 1250 : 1252; }
};

} // namespace

// The statement run again on the SQLite connection's own handle. Qt's
// driver has prepared it first: it is one statement.
struct QueryRows::Direct {
#ifdef VEMRA_SQLITE_DIRECT
    // Borrowed from Qt's driver and not closed here. The connection must stay open for as long as
    // this object lives.
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    // Set by the first nextCells(). From then on rewind() resets this statement and no longer runs
    // Qt's query.
    bool started = false;
    // A value that needs its conversion, per column.
    std::vector<QVariant> converted;
    // sqlite3_finalize() accepts null, so this also serves when preparing failed.
    ~Direct() { sqlite3_finalize(statement); }
#endif
};

// Runs the select through Qt first, which reports a bad statement as an ExportError and yields the
// columns. Only then is the SQLite statement prepared, as an optional faster way to the same rows.
QueryRows::QueryRows(const QSqlDatabase& db, const QString& select, ExportProgress progress)
    : query_(std::make_unique<QSqlQuery>(db)), select_(select), progress_(std::move(progress))
{
    run();
    const QSqlRecord record = query_->record();
    for (int i = 0; i < record.count(); ++i) {
        columns_.push_back(DescribeColumn(record.field(i)));
    }
#ifdef VEMRA_SQLITE_DIRECT
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    // The type name is compared because the handle's data is read as a sqlite3* just below, which
    // would be invalid for a handle of another type.
    if (db.driverName() == QLatin1String("QSQLITE") && handle.isValid() &&
        qstrcmp(handle.typeName(), "sqlite3*") == 0) {
        auto direct = std::make_unique<Direct>();
        direct->db = *static_cast<sqlite3* const*>(handle.constData());
        const QByteArray text = select_.toUtf8();
        const char* tail = nullptr;
        // If one of these tests fails, direct_ stays empty, nextCells() takes the general way, and
        // the destructor of Direct frees what was prepared. The column counts must agree because
        // columns_ is indexed by the statement's column numbers. tail points into text, so text
        // has to live until the last test.
        if (direct->db &&
            sqlite3_prepare_v2(direct->db, text.constData(), int(text.size()), &direct->statement, &tail) ==
                SQLITE_OK &&
            direct->statement && sqlite3_column_count(direct->statement) == int(columns_.size()) &&
            QByteArray(tail).trimmed().isEmpty()) {
            // Sized once, here: cells are given pointers to these elements, and a later change of
            // size could move them.
            direct->converted.resize(columns_.size());
            direct_ = std::move(direct);
        }
    }
#endif
}

// Defined here, where Direct is a complete type, as deleting it through its unique_ptr requires.
QueryRows::~QueryRows() = default;

// Counts the row read; tells the progress at the first row and every 256
// rows. False: the export is cancelled.
bool QueryRows::report()
{
    ++read_;
    // The callback is reached only at rows 1, 256, 512 and so on; for the others the answer is
    // true without a call. rewind() leaves read_ alone, so a second pass counts on from the first.
    return !progress_ || !(read_ == 1 || read_ % 256 == 0) || progress_(read_);
}

// The general way to cells, built on next(). Variant cells point into cell_row_, which the
// following call overwrites, so a caller must use or copy them before asking for another row.
bool ExportSource::nextCells(ExportCells& cells)
{
    if (!next(cell_row_)) {
        return false;
    }
    const auto& kinds = columns();
    cells.resize(kinds.size());
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        ExportCell& cell = cells[i];
        const QVariant& v = cell_row_[i];
        if (!v.isValid() || v.isNull()) {
            cell.type = ExportCell::Type::Null;
        } else if (kinds[i].kind == ExportKind::Integer) {
            cell.type = ExportCell::Type::Integer;
            cell.integer = v.toLongLong();
        } else if (kinds[i].kind == ExportKind::Real) {
            cell.type = ExportCell::Type::Real;
            cell.real = v.toDouble();
        } else {
            cell.type = ExportCell::Type::Variant;
            cell.variant = &v;
        }
    }
    return true;
}

// Reads the row straight from SQLite where it can. SQLite types each value, not the column, so
// every value is checked against the column's kind: a matching pair takes a short path and ends in
// continue, and the rest falls through to the conversion at the end of the loop.
bool QueryRows::nextCells(ExportCells& cells)
{
#ifdef VEMRA_SQLITE_DIRECT
    if (!direct_) {
        return ExportSource::nextCells(cells);
    }
    Direct& d = *direct_;
    // The direct statement starts at the first row, whatever next() has read before, and from here
    // on next() has no rows to give. A pass must therefore keep to one of the two methods, and a
    // survey has to come before the first call here.
    if (!d.started) {
        // Qt's query has given the columns; the rows come from here.
        query_->finish();
        d.started = true;
    }
    const int status = sqlite3_step(d.statement);
    if (status == SQLITE_DONE) {
        // A last report with the final count, which seldom falls on a multiple of 256. The export
        // can still be cancelled at this point.
        if (progress_ && !progress_(read_)) {
            throw ExportCancelled();
        }
        return false;
    }
    if (status != SQLITE_ROW) {
        const QString text = QString::fromUtf8(sqlite3_errmsg(d.db)).trimmed();
        throw ExportError(text.isEmpty() ? QStringLiteral("The statement could not be run.") : text);
    }
    cells.resize(columns_.size());
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        ExportCell& cell = cells[i];
        const int c = int(i);
        const int type = sqlite3_column_type(d.statement, c);
        const ExportKind kind = columns_[i].kind;
        if (type == SQLITE_NULL) {
            cell.type = ExportCell::Type::Null;
            continue;
        }
        if (type == SQLITE_INTEGER && kind == ExportKind::Integer) {
            cell.type = ExportCell::Type::Integer;
            cell.integer = sqlite3_column_int64(d.statement, c);
            continue;
        }
        if (type == SQLITE_FLOAT && kind == ExportKind::Real) {
            const double x = sqlite3_column_double(d.statement, c);
            cell.type = std::isfinite(x) ? ExportCell::Type::Real : ExportCell::Type::Null;
            cell.real = x;
            continue;
        }
        // Text in a Boolean column is left to Convert(), whose toBool() reads words such as
        // "false".
        if (type == SQLITE_TEXT && kind != ExportKind::Boolean) {
            const char* text = reinterpret_cast<const char*>(sqlite3_column_text(d.statement, c));
            // Asked after sqlite3_column_text(), so that the length is that of the UTF-8 form.
            const int bytes = sqlite3_column_bytes(d.statement, c);
            if (kind == ExportKind::Text && text && IsPlainUtf8(text, bytes)) {
                cell.type = ExportCell::Type::Utf8;
                // Points into SQLite's own memory, without a copy. It holds until the statement is
                // stepped, reset or finalized.
                cell.utf8 = text;
                cell.bytes = bytes;
                continue;
            }
            // 23 is the length of "yyyy-MM-dd hh:mm:ss.zzz", the longest layout the quick readers
            // know, and so the size of the buffer. Longer text goes to the general conversion.
            if ((kind == ExportKind::Time || kind == ExportKind::DateTime) && text && bytes <= 23) {
                // Only ASCII can have a usual layout; no text is made for it.
                char16_t units[23];
                for (int k = 0; k < bytes; ++k) {
                    // The cast keeps a byte above 0x7F positive. It becomes a unit that is neither
                    // digit nor separator, so the quick readers refuse it.
                    units[k] = static_cast<unsigned char>(text[k]);
                }
                const QStringView view(units, bytes);
                if (kind == ExportKind::Time) {
                    if (const QTime t = QuickTimeOfDay(view); t.isValid()) {
                        d.converted[i] = t;
                        cell.type = ExportCell::Type::Variant;
                        cell.variant = &d.converted[i];
                        continue;
                    }
                } else if (const QDateTime dt = QuickDateTime(view, Qt::UTC); dt.isValid()) {
                    // The writers of cells take the date and the time of
                    // day as stored: without the local time zone, which
                    // costs a look-up of the zone per value.
                    d.converted[i] = dt;
                    cell.type = ExportCell::Type::Variant;
                    cell.variant = &d.converted[i];
                    continue;
                }
            }
        }
        // Anything else as Qt's driver gives it, converted as next() converts it.
        QVariant value;
        switch (type) {
        case SQLITE_INTEGER:
            value = QVariant(qint64(sqlite3_column_int64(d.statement, c)));
            break;
        case SQLITE_FLOAT:
            value = QVariant(sqlite3_column_double(d.statement, c));
            break;
        case SQLITE_BLOB:
            value = QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(d.statement, c)),
                                        sqlite3_column_bytes(d.statement, c)));
            break;
        default:
            // Reached by text the short paths refused, such as malformed UTF-8 or an unusual date
            // layout. The size comes in bytes and QString wants units, hence the division: 6 bytes
            // are 3 units.
            value = QVariant(QString(reinterpret_cast<const QChar*>(sqlite3_column_text16(d.statement, c)),
                                     sqlite3_column_bytes16(d.statement, c) / qsizetype(sizeof(QChar))));
            break;
        }
        // Stored per column rather than in a local variable, because the cell keeps a pointer to
        // it after the loop has moved on.
        d.converted[i] = Convert(value, kind);
        if (d.converted[i].isNull()) {
            cell.type = ExportCell::Type::Null;
        } else if (kind == ExportKind::Integer) {
            cell.type = ExportCell::Type::Integer;
            cell.integer = d.converted[i].toLongLong();
        } else if (kind == ExportKind::Real) {
            cell.type = ExportCell::Type::Real;
            cell.real = d.converted[i].toDouble();
        } else {
            cell.type = ExportCell::Type::Variant;
            cell.variant = &d.converted[i];
        }
    }
    if (!report()) {
        throw ExportCancelled();
    }
    return true;
#else
    return ExportSource::nextCells(cells);
#endif
}

// Starts the select from the beginning, for the constructor and for rewind(). Forward-only has to
// be set before the query is prepared; it spares the driver from keeping rows already read.
void QueryRows::run()
{
    query_->finish();
    query_->setForwardOnly(true);
    // A prepared statement is one statement: text after it is refused, not run.
    if (!query_->prepare(select_) || !query_->exec()) {
        throw ExportError(QueryError(*query_));
    }
}

bool QueryRows::next(ExportRow& row)
{
    if (!query_->next()) {
        // QSqlQuery::next() returns false both at the end and on failure. Only the error tells
        // them apart; without this test a broken read would pass for a complete, shorter export.
        if (query_->lastError().isValid()) {
            throw ExportError(QueryError(*query_));
        }
        if (progress_ && !progress_(read_)) {
            throw ExportCancelled();
        }
        return false;
    }
    row.resize(columns_.size());
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        row[i] = Convert(query_->value(int(i)), columns_[i].kind);
    }
    if (!report()) {
        throw ExportCancelled();
    }
    return true;
}

// Either way the select is evaluated anew, so the second pass may see other rows than the first if
// the data has changed in between.
void QueryRows::rewind()
{
#ifdef VEMRA_SQLITE_DIRECT
    if (direct_ && direct_->started) {
        sqlite3_reset(direct_->statement);
        return;
    }
#endif
    run();
}

// Accepts strictly formed UTF-8 without U+FFFE and U+FFFF; a null byte and other control
// characters pass. The lead byte gives the number of following bytes and the least code that may
// need so many. For E2 82 AC, code goes from 0x2 to 0x82 to 0x20AC, which is above 0x800 and so
// accepted.
bool IsPlainUtf8(const char* text, qsizetype bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const auto* end = p + bytes;
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int more = 0;
        char32_t code = 0;
        char32_t least = 0;
        // C0 and C1 are left out because they could only begin an overlong form of an ASCII
        // character.
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
            code = c & 0x1F;
            least = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            code = c & 0x0F;
            least = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            code = c & 0x07;
            least = 0x10000;
        } else {
            return false;
        }
        // The lead byte and its followers must all lie before end. With two bytes left and more
        // equal to 2, the sequence is cut short and p[2] must not be read.
        if (end - p <= more) {
            return false;
        }
        for (int k = 1; k <= more; ++k) {
            if ((p[k] & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (p[k] & 0x3F);
        }
        // Refuses overlong forms, surrogates and codes past the end of Unicode. E0 82 80 decodes
        // to 0x80, which is below 0x800 and needs only two bytes.
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE ||
            code == 0xFFFF) {
            return false;
        }
        p += more + 1;
    }
    return true;
}

// The length the text would have as a QString, found without converting it. It counts lead bytes
// and so expects text that IsPlainUtf8() accepts: the three bytes of "€" give 1, a four-byte
// character gives 2.
qsizetype Utf16Length(const char* text, qsizetype bytes)
{
    qsizetype units = 0;
    for (qsizetype i = 0; i < bytes; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        units += (c & 0xC0) != 0x80 ? 1 : 0;  // a character begins
        units += c >= 0xF0 ? 1 : 0;            // beyond U+FFFF: a surrogate pair
    }
    return units;
}

bool MemoryRows::next(ExportRow& row)
{
    if (at_ >= data_.rows.size()) {
        return false;
    }
    row = data_.rows[at_++];
    // A row shorter than the columns is filled up with invalid values, which read as null; a
    // longer one is cut. Callers can index a row by column number.
    row.resize(data_.columns.size());
    return true;
}

namespace {

// The characters of an integer in decimal, its sign included.
int DecimalLength(qlonglong n)
{
    char text[24];
    return int(std::to_chars(text, text + sizeof text, n).ptr - text);
}

} // namespace

// Reads the source to its end and rewinds it, so it should be called before any row is taken for
// writing. Widths only grow and fits_int32 only turns from true to false, so the order of the rows
// has no influence.
ExportSurvey SurveyRows(ExportSource& source)
{
    const auto& columns = source.columns();
    ExportSurvey survey;
    survey.columns.resize(columns.size());
    CodePageCount count;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        // The names are written in the same code page as the data, so their characters count as
        // well.
        count.add(columns[c].name);
        // Starts from the declared length, at least 1, so an empty column still has a width. A
        // VARCHAR(50) column with short texts stays at 50, and a longer text widens it.
        survey.columns[c].text_length = std::max(1, columns[c].length);
    }
    ExportRow row;
    while (source.next(row)) {
        ++survey.rows;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            ColumnSurvey& s = survey.columns[c];
            const QVariant& v = row[c];
            if (!v.isValid()) {
                s.has_null = true;
                continue;
            }
            switch (columns[c].kind) {
            case ExportKind::Text: {
                const QString text = v.toString();
                // Measured in UTF-16 units, so a character beyond U+FFFF counts as 2.
                s.text_length = std::max(s.text_length, int(text.size()));
                count.add(text);
                break;
            }
            case ExportKind::Integer: {
                const qlonglong n = v.toLongLong();
                s.fits_int32 = s.fits_int32 && n >= std::numeric_limits<qint32>::min() &&
                               n <= std::numeric_limits<qint32>::max();
                s.integer_digits = std::max(s.integer_digits, DecimalLength(n));
                break;
            }
            case ExportKind::Real: {
                const double x = v.toDouble();
                const double magnitude = std::fabs(x);
                if (magnitude >= 1.0) {
                    // Digits before the decimal point, without the sign: 1234.5 has a logarithm of
                    // about 3.09, floored to 3, plus 1 is 4. Below 1 the logarithm would be
                    // negative, so such values leave the count as it is.
                    s.integer_digits =
                        std::max(s.integer_digits, int(std::floor(std::log10(magnitude))) + 1);
                }
                // Capped at 10, so that a value like 0.1 + 0.2, with 17 decimals, does not set the
                // scale for the column.
                s.decimals = std::min(10, std::max(s.decimals, ShortestDecimals(x)));
                break;
            }
            default:
                break;
            }
        }
    }
    survey.code_page = count.choice();
    source.rewind();
    return survey;
}

// Only text columns change; other kinds keep the length they had.
std::vector<ExportColumn> SurveyedColumns(const ExportSource& source, const ExportSurvey& survey)
{
    std::vector<ExportColumn> columns = source.columns();
    for (std::size_t c = 0; c < columns.size() && c < survey.columns.size(); ++c) {
        if (columns[c].kind == ExportKind::Text) {
            columns[c].length = survey.columns[c].text_length;
        }
    }
    return columns;
}

namespace {

} // namespace

// The common layouts of a time of day read without QTime::fromString,
// which costs more than the rest of a row: exactly "hh:mm:ss.zzz",
// "hh:mm:ss", "h:mm:ss" or "hh:mm" with every field in range. Anything
// else gives an invalid time, and the general reading decides.
QTime QuickTimeOfDay(QStringView text)
{
    const qsizetype n = text.size();
    if (n != 5 && n != 7 && n != 8 && n != 12) {
        return QTime();
    }
    // The positions of the separators, "0" for a digit.
    const char* pattern = n == 5 ? "00:00" : n == 7 ? "0:00:00" : n == 8 ? "00:00:00" : "00:00:00.000";
    int fields[4] = {0, 0, 0, 0};
    int field = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (pattern[i] == '0') {
            if (c < u'0' || c > u'9') {
                return QTime();
            }
            fields[field] = fields[field] * 10 + int(c - u'0');
        } else if (c != char16_t(pattern[i])) {
            return QTime();
        } else {
            ++field;
        }
    }
    // Milliseconds need no test: the pattern allows exactly three digits, at most 999.
    if (fields[0] > 23 || fields[1] > 59 || fields[2] > 59) {
        return QTime();
    }
    return QTime(fields[0], fields[1], fields[2], fields[3]);
}

// The form the databases give a date-time in, read without the general
// ISO reading: exactly "yyyy-MM-dd hh:mm:ss" (or with "T"), optionally
// with ".zzz", every field in range, in local time as that reading gives
// it. Anything else gives an invalid date-time.
QDateTime QuickDateTime(QStringView text, Qt::TimeSpec spec)
{
    const qsizetype n = text.size();
    // The length is tested first, which makes reading text[10] valid.
    if ((n != 19 && n != 23) || (text[10] != QLatin1Char(' ') && text[10] != QLatin1Char('T'))) {
        return QDateTime();
    }
    // Serves both lengths: with 19 characters the loop stops before the point and the milliseconds
    // stay 0. The underscore marks the separator already checked above.
    const char* pattern = "0000-00-00_00:00:00.000";
    int fields[7] = {0, 0, 0, 0, 0, 0, 0};
    int field = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (pattern[i] == '0') {
            if (c < u'0' || c > u'9') {
                return QDateTime();
            }
            fields[field] = fields[field] * 10 + int(c - u'0');
        } else if (pattern[i] != '_' && c != char16_t(pattern[i])) {
            return QDateTime();
        } else {
            ++field;
        }
    }
    const QDate date(fields[0], fields[1], fields[2]);
    // QDate refuses days that do not exist, such as 30 February.
    if (!date.isValid() || fields[3] > 23 || fields[4] > 59 || fields[5] > 59) {
        return QDateTime();
    }
    return QDateTime(date, QTime(fields[3], fields[4], fields[5], fields[6]), spec);
}

// Accepts a time, a date-time, a serial day number or text. Text is tried as a time, then as a
// date-time whose time is kept, and last as a number: "0.75" becomes 18:00.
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
        const double fraction = days - std::floor(days);
        // A fraction just below 1 can round up to 86400000, which is no valid time of day; the
        // remainder turns it into midnight.
        const qint64 ms = std::llround(fraction * 86400000.0) % 86400000;
        return QTime::fromMSecsSinceStartOfDay(int(ms));
    }
    default:
        break;
    }
    const QString text = value.toString().trimmed();
    if (const QTime quick = QuickTimeOfDay(text); quick.isValid()) {
        return quick;
    }
    for (const char* format : {"hh:mm:ss.zzz", "hh:mm:ss", "h:mm:ss", "hh:mm"}) {
        const QTime t = QTime::fromString(text, QLatin1String(format));
        if (t.isValid()) {
            return t;
        }
    }
    const QDateTime dt = ToDateTime(value);
    if (dt.isValid()) {
        return dt.time();
    }
    bool ok = false;
    const double days = text.toDouble(&ok);
    // Calls itself once at most, since a double is settled by the numeric case above.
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
        // About 8,200 years either side of day 0. The bound keeps the cast to qint64 and the date
        // arithmetic within range.
        if (!std::isfinite(days) || std::fabs(days) > 3.0e6) {
            return QDateTime();
        }
        // floor() rather than a cast, so that the fraction counts forward before day 0 too: -0.25
        // is day -1 plus 0.75, which is 18:00 on 29 December 1899.
        const qint64 whole = qint64(std::floor(days));
        const qint64 ms = std::llround((days - double(whole)) * 86400000.0);
        return QDateTime(SerialEpoch().addDays(whole), QTime(0, 0)).addMSecs(ms);
    }
    default:
        break;
    }
    QString text = value.toString().trimmed();
    if (const QDateTime quick = QuickDateTime(text); quick.isValid()) {
        return quick;
    }
    if (text.size() > 10 && text.at(10) == QLatin1Char(' ')) {
        text[10] = QLatin1Char('T');
    }
    QDateTime dt = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!dt.isValid()) {
        const QDate d = QDate::fromString(text, Qt::ISODate);
        if (d.isValid()) {
            // startOfDay() gives the first moment that exists, as a time zone can skip midnight
            // when its clocks change.
            dt = d.startOfDay();
        }
    }
    return dt;
}

// Takes the date and time as the value shows them, without converting between zones, so a UTC
// value and a local one with the same reading give the same number.
double SerialDate(const QDateTime& value)
{
    const double days = double(SerialEpoch().daysTo(value.date()));
    return days + DayFraction(value.time());
}

double DayFraction(const QTime& value)
{
    // 18:00 is 64800000 ms and gives 0.75. An invalid time counts as midnight, which leaves a
    // serial date whole.
    return value.isValid() ? value.msecsSinceStartOfDay() / 86400000.0 : 0.0;
}

// Null and empty text both give an empty string, so a caller that must tell them apart has to look
// at the value. Times are written to the second; milliseconds are dropped.
QString ExportText(const QVariant& value, ExportKind kind)
{
    if (!value.isValid() || value.isNull()) {
        return QString();
    }
    switch (kind) {
    case ExportKind::Integer:
        return QString::number(value.toLongLong());
    case ExportKind::Real:
        // 15 significant digits hide the noise of binary fractions: 0.1 + 0.2 reads "0.3". Such
        // text need not read back as the same double, unlike that of ShortestRealText().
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

// The significant digits of a finite, non-zero double and the position of
// its decimal point (the exponent of the first digit plus one).
struct RealDigits {
    char digits[24];
    int count = 0;
    int point = 0;
    bool negative = false;
};

// Takes apart the shortest scientific text that reads back as the same double. 123.45 is
// "1.2345e+02", which gives the digits 12345, count 5 and point 3; 0.001 gives the digit 1 and
// point -2.
RealDigits Digits(double value)
{
    RealDigits d;
    char text[40];
    const auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
    const char* p = text;
    if (*p == '-') {
        d.negative = true;
        ++p;
    }
    for (; p < r.ptr && *p != 'e'; ++p) {
        if (*p != '.') {
            d.digits[d.count++] = *p;
        }
    }
    int exponent = 0;
    // from_chars() does not accept a plus sign, so it is stepped over; a minus sign is left for it
    // to read.
    std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), r.ptr, exponent);
    d.point = exponent + 1;
    return d;
}

} // namespace

// Writes the shorter of the decimal and the scientific form and returns its length. No terminating
// null is added. out needs room for 24 characters: a sign, 17 digits, the point and an exponent
// such as "e-308".
int ShortestRealText(double value, char* out)
{
    if (value == 0.0 || !std::isfinite(value)) {
        // Like QString::number: zero without its sign; the callers give
        // no NaN or infinity.
        out[0] = '0';
        return 1;
    }
    const RealDigits d = Digits(value);
    char* p = out;
    if (d.negative) {
        *p++ = '-';
    }
    const int n = d.count;
    // The 4 stands for "e", the sign and two exponent digits. The minus sign of the value is left
    // out of both lengths, as it adds the same to each.
    const int scientific_length = n + (n > 1 ? 1 : 0) + 4;
    const int decimal_length = d.point <= 0 ? 2 - d.point + n : std::max(n + (d.point < n ? 1 : 0), d.point);
    // A tie goes to the decimal form: 0.001 takes 5 characters either way and stays decimal, while
    // 0.0001 would take 6 against 5 and becomes "1e-04".
    if (decimal_length <= scientific_length) {
        if (d.point <= 0) {
            *p++ = '0';
            *p++ = '.';
            std::memset(p, '0', std::size_t(-d.point));
            p += -d.point;
            std::memcpy(p, d.digits, std::size_t(n));
            p += n;
        } else if (d.point >= n) {
            // A whole number: the zeros that the digits lack are added, so 1500 is "15" and two
            // zeros.
            std::memcpy(p, d.digits, std::size_t(n));
            p += n;
            std::memset(p, '0', std::size_t(d.point - n));
            p += d.point - n;
        } else {
            std::memcpy(p, d.digits, std::size_t(d.point));
            p += d.point;
            *p++ = '.';
            std::memcpy(p, d.digits + d.point, std::size_t(n - d.point));
            p += n - d.point;
        }
    } else {
        *p++ = d.digits[0];
        if (n > 1) {
            *p++ = '.';
            std::memcpy(p, d.digits + 1, std::size_t(n - 1));
            p += n - 1;
        }
        const int exponent = d.point - 1;
        *p++ = 'e';
        *p++ = exponent < 0 ? '-' : '+';
        const int magnitude = std::abs(exponent);
        // The exponent has at least two digits, and to_chars() writes no leading zero.
        if (magnitude < 10) {
            *p++ = '0';
        }
        p = std::to_chars(p, p + 4, magnitude).ptr;
    }
    return int(p - out);
}

int ShortestDecimals(double value)
{
    if (value == 0.0 || !std::isfinite(value)) {
        return 0;
    }
    const RealDigits d = Digits(value);
    // 123.45 has 5 digits and its point at 3, so 2 decimals. For 1500 the difference is negative
    // and the result 0.
    return std::max(0, d.count - d.point);
}

namespace {

// The byte of `c` in the code page, or 0 when it has none.
char CodePageByte(char32_t c, const char16_t* upper)
{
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
    const char16_t* upper = CodePageUpperHalf(code_page);
    QByteArray out;
    out.reserve(text.size());
    // Goes by whole characters, not UTF-16 units, so one beyond U+FFFF becomes a single "?"
    // instead of two.
    for (const char32_t c : text.toUcs4()) {
        const char byte = c == 0 ? '?' : CodePageByte(c, upper);
        out.append(byte != 0 ? byte : '?');
    }
    return out;
}

void CodePageCount::add(const QString& text)
{
    // Skips the conversion and the table searches for plain ASCII, which both code pages can hold.
    if (std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; })) {
        return;
    }
    for (const char32_t c : text.toUcs4()) {
        if (c >= 0x80) {
            lost_western += CodePageByte(c, CodePageUpperHalf(1252)) == 0 ? 1 : 0;
            lost_central += CodePageByte(c, CodePageUpperHalf(1250)) == 0 ? 1 : 0;
        }
    }
}

} // namespace vemra
