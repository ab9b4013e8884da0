// The formats for analysis: CSV, an Excel workbook (libxlsxwriter) and an
// SPSS system file (ReadStat). Each writes the rows as they are pulled, so
// that memory stays bounded whatever the size of the table.
#include "database/ExportWriters.h"

#include "database/TableColumns.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>

#include <readstat.h>
#include <xlsxwriter.h>

#include <cmath>
#include <memory>

namespace vemra {

namespace {

// Milliseconds appear only when there are any: 14:30:00.000 ends in "14:30:00", 14:30:00.250 in
// "14:30:00.250". The quotes in the pattern keep the T a plain letter.
QString IsoDateTime(const QDateTime& value)
{
    return value.toString(value.time().msec() != 0 ? QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")
                                                   : QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
}

QString IsoTime(const QTime& value)
{
    return value.toString(value.msec() != 0 ? QStringLiteral("HH:mm:ss.zzz") : QStringLiteral("HH:mm:ss"));
}

// The shortest text that reads back as the same double, "." as separator.
QString RealText(double value)
{
    // NaN becomes the same empty field as NULL. QString::number ignores the user's locale, so a
    // decimal comma cannot clash with the comma between the fields.
    if (std::isnan(value)) {
        return QString();
    }
    if (std::isinf(value)) {
        return value > 0 ? QStringLiteral("Inf") : QStringLiteral("-Inf");
    }
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// RFC 4180: a text is always quoted (so that an empty text differs from
// NULL), a quotation mark doubled.
QString CsvField(const QVariant& value, ExportKind kind)
{
    if (!value.isValid() || value.isNull()) {
        return QString();
    }
    switch (kind) {
    case ExportKind::Real:
        // RealText rather than ExportText, whose 15 digits can drop the last bits: 0.1 + 0.2 is
        // written as 0.30000000000000004 here and would be 0.3 there.
        return RealText(value.toDouble());
    case ExportKind::Time:
        return IsoTime(value.toTime());
    case ExportKind::DateTime:
        return IsoDateTime(value.toDateTime());
    case ExportKind::Text: {
        QString quoted = value.toString();
        // The text say "hi" becomes "say ""hi""". Commas and line breaks inside a text stay as
        // they are, since the outer marks enclose them.
        quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
        return QLatin1Char('"') + quoted + QLatin1Char('"');
    }
    case ExportKind::Integer:
    case ExportKind::Boolean:
        return ExportText(value, kind);
    }
    return QString();
}

QString CsvName(const QString& name)
{
    return CsvField(name, ExportKind::Text);
}

// XML, and so a workbook, cannot carry most control characters.
QByteArray XmlSafeUtf8(const QString& text)
{
    return XmlSafeText(text).toUtf8();
}

// The value labels a legend lists at its end: "[0=Form A; 1=Form B]".
std::vector<std::pair<QString, QString>> LegendValueLabels(const QString& legend)
{
    std::vector<std::pair<QString, QString>> labels;
    // Only a bracketed list at the very end counts, with a full stop or blanks allowed after it.
    // It must contain a "=" and no inner bracket, so a remark such as "[optional]" is no list.
    static const QRegularExpression list(QStringLiteral("\\[([^\\[\\]]*=[^\\[\\]]*)\\]\\.?\\s*$"));
    const QRegularExpressionMatch m = list.match(legend);
    if (!m.hasMatch()) {
        return labels;
    }
    for (const QString& entry : m.captured(1).split(QLatin1Char(';'))) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        // One entry with nothing before its "=", or without a "=", discards the whole list, so
        // that a column gets either all its labels or none. The split is at the first "=": "2=a=b"
        // gives the value 2 and the label "a=b".
        if (eq <= 0) {
            return {};
        }
        labels.emplace_back(entry.left(eq).trimmed(), entry.mid(eq + 1).trimmed());
    }
    return labels;
}

// The header row is counted too, so at most 1,048,575 rows of data fit.
const int xlsx_max_rows = 1048576;

// A workbook given up half-way (cancelled, or an error) is closed all the
// same: only workbook_close closes the temporary files of its sheets. The
// incomplete file it writes is the export's temporary file, which the
// caller removes.
struct Workbook {
    // Owned while not null. WriteXlsx sets it to null before closing the workbook itself, so the
    // destructor acts only on a workbook that was given up.
    lxw_workbook* book = nullptr;
    ~Workbook()
    {
        if (book) {
            workbook_close(book);
        }
    }
};

// Turns the return codes of libxlsxwriter into exceptions, which end the export at the first
// failed call. A text that is too long has its own message because the cause lies in the data, not
// in the file; `path` serves the message only.
void Check(lxw_error error, const QString& path)
{
    if (error == LXW_NO_ERROR) {
        return;
    }
    if (error == LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED) {
        throw ExportError(QStringLiteral("A text is longer than the 32,767 characters a cell of an "
                                         "Excel workbook holds."));
    }
    throw ExportError(QStringLiteral("The file %1 could not be written: %2")
                          .arg(QDir::toNativeSeparators(path), QString::fromUtf8(lxw_strerror(error))));
}

// 3 characters give 7, 25 give 26 and 400 give 61, so a single long text does not stretch the
// sheet and a short column stays readable.
double Width(int characters)
{
    return std::clamp(characters, 6, 60) + 1.0;
}

// The SPSS variable names: letters, digits and "_", beginning with a
// letter, unique without regard to case, at most 64 bytes.
std::vector<QString> SpssNames(const std::vector<ExportColumn>& columns)
{
    std::vector<ExportColumn> cleaned = columns;
    // Works on single UTF-16 units: "Größe" becomes "Gr__e", "2nd" becomes "v2nd" and "_x" becomes
    // "v_x". The order of the columns is kept, since WriteSav pairs names and columns by index.
    for (std::size_t i = 0; i < cleaned.size(); ++i) {
        QString name;
        for (const QChar c : cleaned[i].name) {
            name += (c.unicode() < 0x80 && (c.isLetterOrNumber() || c == QLatin1Char('_')))
                        ? c
                        : QLatin1Char('_');
        }
        if (name.isEmpty() || !name.at(0).isLetter()) {
            name.prepend(QLatin1Char('v'));
        }
        cleaned[i].name = name;
    }
    // Shortening comes last because cleaning can make different names equal: "a b" and "a-b" both
    // give "a_b". After cleaning each character is one byte, so a limit in characters is also one
    // in bytes.
    return ShortFieldNames(cleaned, 64);
}

// Seconds since 14 October 1582, the start of SPSS's dates.
double SpssSeconds(const QDateTime& value)
{
    // 141428 is the number of days from 14 October 1582 to 1 January 1970. One second past
    // midnight on 2 January 1970 is 141429 days and 1 second, so 12,219,465,601. The date and the
    // time of day are taken as they read, without a time zone shift.
    const qint64 days = value.date().toJulianDay() - QDate(1970, 1, 1).toJulianDay() + 141428;
    return double(days) * 86400.0 + value.time().msecsSinceStartOfDay() / 1000.0;
}

// The context that ReadStat hands back to WriteSavBytes. It borrows the file, which has to stay
// open until readstat_end_writing has returned.
struct SavOutput {
    QSaveFile* file;
};

ssize_t WriteSavBytes(const void* data, size_t length, void* context)
{
    auto* out = static_cast<SavOutput*>(context);
    const qint64 written = out->file->write(static_cast<const char*>(data), qint64(length));
    // Anything but a full write is reported as -1; ReadStat then returns an error, which CheckSav
    // throws.
    return written == qint64(length) ? ssize_t(length) : -1;
}

// Frees the writer, and with it the variables and label sets defined on it, on every way out of
// WriteSav, also when CheckSav throws.
struct SavWriter {
    readstat_writer_t* writer = readstat_writer_init();
    ~SavWriter() { readstat_writer_free(writer); }
};

void CheckSav(readstat_error_t error)
{
    if (error != READSTAT_OK) {
        throw ExportError(QStringLiteral("The SPSS file could not be written: %1")
                              .arg(QString::fromUtf8(readstat_error_message(error))));
    }
}

// The longest text of each column in UTF-8 bytes, the fewest decimals
// (at most 10) that show every real, and the number of rows.
struct SavSurvey {
    std::vector<int> bytes;
    std::vector<int> decimals;
    qint64 rows = 0;
};

// The first of two passes over the rows. An SPSS file states the widths of its variables ahead of
// the data, so they must be known before the first row is written. One row at a time is held.
SavSurvey SurveyForSav(ExportSource& rows)
{
    const auto& columns = rows.columns();
    SavSurvey survey;
    // A text column in which no text occurs still gets the width 1, as a string variable needs at
    // least one byte.
    survey.bytes.assign(columns.size(), 1);
    survey.decimals.assign(columns.size(), 0);
    ExportRow row;
    while (rows.next(row)) {
        ++survey.rows;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (!row[i].isValid()) {
                continue;
            }
            if (columns[i].kind == ExportKind::Text) {
                // Bytes count here, not characters: "Größe" needs 7, because "ö" and "ß" take two
                // each.
                survey.bytes[i] = std::max(survey.bytes[i], int(row[i].toString().toUtf8().size()));
            } else if (columns[i].kind == ExportKind::Real) {
                const double v = row[i].toDouble();
                // A reference, so the value carries over from row to row and only grows. For 0.25,
                // no decimals give 0, one gives 0.3 and two give 0.25, which ends the loop; 1/3
                // runs on to 10. The tolerance grows with the size of the value, so that binary
                // rounding noise is not taken for decimals.
                int& d = survey.decimals[i];
                while (d < 10 && std::isfinite(v) &&
                       std::fabs(std::round(v * std::pow(10.0, d)) / std::pow(10.0, d) - v) >
                           1e-12 * std::max(1.0, std::fabs(v))) {
                    ++d;
                }
            }
        }
    }
    // WriteSav pulls the same rows again and needs them from the first one.
    rows.rewind();
    return survey;
}

} // namespace

// Gives an empty text for a name without a declared column, such as a computed one; the callers
// then leave the meaning out.
QString ColumnMeaning(const QString& name)
{
    if (name.compare(QLatin1String("archive"), Qt::CaseInsensitive) == 0) {
        return QStringLiteral("The archive file the research was read from.");
    }
    const ResearchColumn* column = FindColumn(name);
    if (!column) {
        return QString();
    }
    QString legend = QString::fromLatin1(column->legend);
    // Keeps what follows the first " = " of the legend. The blanks matter: a list such as "[0=Form
    // A]" has none around its "=" and is not cut there, and WriteSav still needs it for
    // LegendValueLabels.
    const qsizetype eq = legend.indexOf(QLatin1String(" = "));
    if (eq >= 0) {
        legend = legend.mid(eq + 3);
    }
    return legend.simplified();
}

// Returns the number of data rows, without the header line. If the source throws half-way, a file
// already at `path` stays as it was, because QSaveFile replaces it only on commit.
qint64 WriteCsv(const QString& path, ExportSource& rows)
{
    const auto& columns = rows.columns();
    QSaveFile file(path);
    OpenExportFile(file, path);
    QStringList header;
    for (const auto& c : columns) {
        header << CsvName(c.name);
    }
    file.write(header.join(QLatin1Char(',')).toUtf8() + "\r\n");
    ExportRow row;
    qint64 count = 0;
    QString line;
    for (; rows.next(row); ++count) {
        line.clear();
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (i > 0) {
                line += QLatin1Char(',');
            }
            line += CsvField(row[i], columns[i].kind);
        }
        line += QLatin1String("\r\n");
        // The result is not looked at here: QSaveFile remembers a failed write and refuses the
        // commit later.
        file.write(line.toUtf8());
    }
    CommitExportFile(file, path);
    return count;
}

qint64 WriteXlsx(const QString& path, const QString& sheet_name, ExportSource& rows)
{
    // This pass finds the column widths and the row count, so a table that is too long is refused
    // before a workbook is created. 1,048,576 rows are already one too many, as the header takes a
    // row.
    const ExportSurvey survey = SurveyRows(rows);
    if (survey.rows >= xlsx_max_rows) {
        throw ExportError(QStringLiteral("An Excel workbook sheet holds at most %1 rows below its "
                                         "header row; the table has %2.")
                              .arg(xlsx_max_rows - 1)
                              .arg(survey.rows));
    }
    const auto& columns = rows.columns();
    const QByteArray file_name = QFile::encodeName(path);
    const QByteArray temp_dir = QFile::encodeName(QDir::tempPath());
    lxw_workbook_options options = {};
    // In this mode libxlsxwriter keeps only the current row of a sheet in memory and moves it to a
    // temporary file in `tmpdir` once a later row begins. Cells must therefore be written row by
    // row from the top; an earlier row cannot be reached again.
    options.constant_memory = LXW_TRUE;
    options.tmpdir = const_cast<char*>(temp_dir.constData());
    // Declared after the two byte arrays, so that they still exist when its destructor closes the
    // workbook.
    Workbook wb;
    wb.book = workbook_new_opt(file_name.constData(), &options);
    if (!wb.book) {
        throw ExportError(QStringLiteral("The file %1 could not be created.").arg(QDir::toNativeSeparators(path)));
    }
    // Excel allows 31 characters for a sheet name, so the cut is made on the text before it is
    // turned into UTF-8 bytes.
    const QByteArray sheet = (sheet_name.isEmpty() ? QStringLiteral("data") : sheet_name).left(31).toUtf8();
    lxw_worksheet* ws = workbook_add_worksheet(wb.book, sheet.constData());
    lxw_worksheet* legend = workbook_add_worksheet(wb.book, "Legend");
    // libxlsxwriter returns null for a name Excel forbids and for one already taken. A table
    // called "Legend" ends here as well, since the second sheet bears that name.
    if (!ws || !legend) {
        throw ExportError(QStringLiteral("The sheet name %1 cannot be used in an Excel workbook.")
                              .arg(QString::fromUtf8(sheet)));
    }
    lxw_format* bold = workbook_add_format(wb.book);
    format_set_bold(bold);
    lxw_format* date_time = workbook_add_format(wb.book);
    format_set_num_format(date_time, "yyyy-mm-dd hh:mm:ss");
    lxw_format* time = workbook_add_format(wb.book);
    format_set_num_format(time, "hh:mm:ss");

    for (std::size_t i = 0; i < columns.size(); ++i) {
        const ColumnSurvey& s = survey.columns[i];
        int chars = 0;
        switch (columns[i].kind) {
        case ExportKind::Text: chars = s.text_length; break;
        // The 2 leaves room for a sign and the decimal point: 3 digits before it and 2 after it
        // give 7 characters, and Width makes that 8. Dates and times have the fixed length of
        // their formats, 19 and 8. A longer column name wins below.
        case ExportKind::Real: chars = s.integer_digits + s.decimals + 2; break;
        case ExportKind::Integer: chars = s.integer_digits + 1; break;
        case ExportKind::DateTime: chars = 19; break;
        case ExportKind::Time: chars = 8; break;
        case ExportKind::Boolean: chars = 1; break;
        }
        const auto col = lxw_col_t(i);
        Check(worksheet_set_column(ws, col, col, Width(std::max(chars, int(columns[i].name.size()))), nullptr),
              path);
        Check(worksheet_write_string(ws, 0, col, XmlSafeUtf8(columns[i].name).constData(), bold), path);
    }
    worksheet_freeze_panes(ws, 1, 0);

    // The legend first: a sheet left without a row keeps its temporary
    // file open when the workbook is closed half-way.
    int longest = 6;
    for (const auto& c : columns) {
        longest = std::max(longest, int(c.name.size()));
    }
    Check(worksheet_set_column(legend, 0, 0, Width(longest), nullptr), path);
    Check(worksheet_set_column(legend, 1, 1, 100, nullptr), path);
    Check(worksheet_write_string(legend, 0, 0, "Column", bold), path);
    Check(worksheet_write_string(legend, 0, 1, "Meaning", bold), path);
    worksheet_freeze_panes(legend, 1, 0);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const auto r = lxw_row_t(i + 1);
        Check(worksheet_write_string(legend, r, 0, XmlSafeUtf8(columns[i].name).constData(), nullptr), path);
        const QString meaning = ColumnMeaning(columns[i].name);
        if (!meaning.isEmpty()) {
            Check(worksheet_write_string(legend, r, 1, XmlSafeUtf8(meaning).constData(), nullptr), path);
        }
    }

    ExportRow row;
    qint64 count = 0;
    for (; rows.next(row); ++count) {
        // Checked again although the survey has passed, because the source may now yield more rows
        // than were counted. `count` + 1 is the sheet row about to be written, row 0 being the
        // header.
        if (count + 1 >= xlsx_max_rows) {
            throw ExportError(QStringLiteral("An Excel workbook sheet holds at most %1 rows below its "
                                             "header row.")
                                  .arg(xlsx_max_rows - 1));
        }
        const auto r = lxw_row_t(count + 1);
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const QVariant& v = row[i];
            if (!v.isValid() || v.isNull()) {
                continue;
            }
            const auto col = lxw_col_t(i);
            switch (columns[i].kind) {
            case ExportKind::Integer:
                // A cell holds its number as a double, which is exact for whole numbers up to
                // 9,007,199,254,740,992.
                Check(worksheet_write_number(ws, r, col, double(v.toLongLong()), nullptr), path);
                break;
            case ExportKind::Boolean:
                Check(worksheet_write_boolean(ws, r, col, v.toBool(), nullptr), path);
                break;
            case ExportKind::Real:
                // A workbook has no place for NaN or infinity: the cell stays empty.
                if (std::isfinite(v.toDouble())) {
                    Check(worksheet_write_number(ws, r, col, v.toDouble(), nullptr), path);
                }
                break;
            case ExportKind::DateTime:
                Check(worksheet_write_number(ws, r, col, SerialDate(v.toDateTime()), date_time), path);
                break;
            case ExportKind::Time:
                Check(worksheet_write_number(ws, r, col, DayFraction(v.toTime()), time), path);
                break;
            case ExportKind::Text:
                // Always a text cell: "=1+2" stays that text.
                Check(worksheet_write_string(ws, r, col, XmlSafeUtf8(v.toString()).constData(), nullptr),
                      path);
                break;
            }
        }
    }

    // Closing writes the actual file, so its result must be checked, which the destructor does not
    // do. The pointer is cleared first: if Check throws, the destructor must not close a workbook
    // that is already freed.
    lxw_workbook* book = wb.book;
    wb.book = nullptr;  // workbook_close frees it, whatever it returns
    Check(workbook_close(book), path);
    return count;
}

// The variables form the dictionary that precedes the data in the file, so all of them are defined
// before the first row. Two passes over the source are needed, and the second must bring as many
// rows as the first.
qint64 WriteSav(const QString& path, ExportSource& rows)
{
    const SavSurvey survey = SurveyForSav(rows);
    if (survey.rows > 2147483647) {
        throw ExportError(QStringLiteral("The table has more than the 2,147,483,647 rows an SPSS file holds."));
    }
    const auto& columns = rows.columns();
    const std::vector<QString> names = SpssNames(columns);

    SavWriter sav;
    readstat_writer_t* w = sav.writer;
    CheckSav(readstat_set_data_writer(w, WriteSavBytes));
    CheckSav(readstat_writer_set_compression(w, READSTAT_COMPRESS_ROWS));
    std::vector<readstat_variable_t*> variables;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const ExportColumn& c = columns[i];
        const bool text = c.kind == ExportKind::Text;
        const QString meaning = ColumnMeaning(c.name);
        const auto labels = LegendValueLabels(meaning);
        readstat_label_set_t* label_set = nullptr;
        if (!labels.empty()) {
            // The set must have the same type as its variable. The column index in its name keeps
            // the sets of different columns apart.
            label_set = readstat_add_label_set(w, text ? READSTAT_TYPE_STRING : READSTAT_TYPE_DOUBLE,
                                               QStringLiteral("labels%1").arg(i).toLatin1().constData());
            for (const auto& [value, label] : labels) {
                const QByteArray label_text = label.toUtf8();
                if (text) {
                    readstat_label_string_value(label_set, value.toUtf8().constData(), label_text.constData());
                } else {
                    readstat_label_double_value(label_set, value.toDouble(), label_text.constData());
                }
            }
        }
        // The width in bytes comes from the survey and applies to text only; numbers are stored as
        // doubles and pass 0.
        readstat_variable_t* v = readstat_add_variable(
            w, names[i].toUtf8().constData(), text ? READSTAT_TYPE_STRING : READSTAT_TYPE_DOUBLE,
            text ? std::size_t(std::max(1, survey.bytes[i])) : 0);
        if (!meaning.isEmpty()) {
            readstat_variable_set_label(v, meaning.toUtf8().left(255).constData());
        }
        if (label_set) {
            readstat_variable_set_label_set(v, label_set);
        }
        // Dates and times are stored as plain seconds; only the format makes SPSS show them as
        // such. For a real the format affects the display, not the stored value: 3 decimals give
        // F15.3.
        switch (c.kind) {
        case ExportKind::DateTime:
            readstat_variable_set_format(v, "DATETIME20");
            break;
        case ExportKind::Time:
            readstat_variable_set_format(v, "TIME8");
            break;
        case ExportKind::Real:
            readstat_variable_set_format(
                v, QStringLiteral("F%1.%2").arg(std::min(40, 12 + survey.decimals[i])).arg(survey.decimals[i])
                       .toLatin1().constData());
            break;
        case ExportKind::Integer:
        case ExportKind::Boolean:
            readstat_variable_set_format(v, "F8.0");
            break;
        case ExportKind::Text:
            break;
        }
        // A number with value labels is a code for a category, so it counts as nominal like a
        // text.
        readstat_variable_set_measure(v, text || label_set ? READSTAT_MEASURE_NOMINAL : READSTAT_MEASURE_SCALE);
        readstat_variable_set_alignment(v, text ? READSTAT_ALIGNMENT_LEFT : READSTAT_ALIGNMENT_RIGHT);
        variables.push_back(v);
    }

    QSaveFile file(path);
    OpenExportFile(file, path);
    SavOutput out{&file};
    CheckSav(readstat_begin_writing_sav(w, &out, long(survey.rows)));
    // The checks come after readstat_begin_writing_sav, which sets the rules of the format, and
    // before the first row, so that an unusable variable is reported before any data are written.
    CheckSav(readstat_validate_metadata(w));
    for (readstat_variable_t* v : variables) {
        CheckSav(readstat_validate_variable(w, v));
    }
    ExportRow row;
    qint64 count = 0;
    // The count is tested first, so no further row is pulled once the surveyed number is reached;
    // the check after the loop depends on that.
    for (; count < survey.rows && rows.next(row); ++count) {
        CheckSav(readstat_begin_row(w));
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const QVariant& value = row[i];
            readstat_variable_t* v = variables[i];
            if (!value.isValid() || value.isNull()) {
                CheckSav(readstat_insert_missing_value(w, v));
                continue;
            }
            switch (columns[i].kind) {
            case ExportKind::Text:
                CheckSav(readstat_insert_string_value(w, v, value.toString().toUtf8().constData()));
                break;
            case ExportKind::Integer:
                CheckSav(readstat_insert_double_value(w, v, double(value.toLongLong())));
                break;
            case ExportKind::Boolean:
                CheckSav(readstat_insert_double_value(w, v, value.toBool() ? 1.0 : 0.0));
                break;
            case ExportKind::Real:
                // NaN is stored as a missing value, just like NULL.
                if (std::isnan(value.toDouble())) {
                    CheckSav(readstat_insert_missing_value(w, v));
                } else {
                    CheckSav(readstat_insert_double_value(w, v, value.toDouble()));
                }
                break;
            case ExportKind::DateTime:
                CheckSav(readstat_insert_double_value(w, v, SpssSeconds(value.toDateTime())));
                break;
            case ExportKind::Time:
                CheckSav(readstat_insert_double_value(w, v, value.toTime().msecsSinceStartOfDay() / 1000.0));
                break;
            }
        }
        CheckSav(readstat_end_row(w));
    }
    // With 3 rows surveyed, a source that now has 2 fails the first test, and one that has 4 fails
    // the second, which tries to pull one more. The exception skips the commit, so no file with a
    // wrong row count takes the place of `path`.
    if (count != survey.rows || rows.next(row)) {
        throw ExportError(QStringLiteral("The table changed while it was being written."));
    }
    // Has to precede the commit: ReadStat writes what is still pending through WriteSavBytes, and
    // the file must still be open for it.
    CheckSav(readstat_end_writing(w));
    CommitExportFile(file, path);
    return count;
}

} // namespace vemra
