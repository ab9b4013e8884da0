// The file writers of the export engine. Each pulls the rows from `rows`
// as it writes them to a new file at `path` (a writer that must know the
// longest text of a column or the code page first makes a survey pass)
// returns the number of rows written, and throws ExportError when it cannot; a format's limit that the rows
// exceed is an error that names the limit, never a file cut short.
#pragma once

#include "database/export/ExportData.h"

#include <QString>

class QSaveFile;

namespace vemra {

// dBASE III, IV or 5 (version 3, 4 or 5) table.
qint64 WriteDbf(const QString& path, ExportSource& rows, int version);
// Paradox 3.x, 4.x or 5.x (version 3, 4 or 5) table.
qint64 WriteParadox(const QString& path, const QString& table_name, ExportSource& rows, int version);
// Lotus 1-2-3 Release 3 worksheet; column names in the first row.
qint64 WriteLotusWk3(const QString& path, const QString& sheet_name, ExportSource& rows);
// Excel 3.0 (BIFF3) worksheet, whose sheet takes the file's name.
qint64 WriteExcel3(const QString& path, ExportSource& rows);
// Excel 97 (BIFF8) workbook in a compound document file, one sheet.
qint64 WriteExcel8(const QString& path, const QString& sheet_name, ExportSource& rows);
// Comma-separated text with a header line, CR LF line ends, UTF-8.
qint64 WriteDelimitedText(const QString& path, ExportSource& rows);
// An HTML page with one table, its header row first.
qint64 WriteHtmlTable(const QString& path, const QString& title, ExportSource& rows);
// The XML persistence format of a record set: a schema with the column
// names and types, then one row element per row.
qint64 WriteRecordSetXml(const QString& path, ExportSource& rows);

// The formats for analysis. CSV: UTF-8 without a byte order mark, RFC 4180
// (CR LF, texts quoted), "." as the decimal separator, ISO 8601 dates and
// times, an empty field for NULL.
qint64 WriteCsv(const QString& path, ExportSource& rows);
// An Excel workbook: the rows on the sheet `sheet_name` (numbers as
// numbers, date-times and times as such, texts always as text, NULL as an
// empty cell) under a bold frozen header row, and a sheet "Legend" with the
// meaning of every column.
qint64 WriteXlsx(const QString& path, const QString& sheet_name, ExportSource& rows);
// An SPSS system file: variable labels from the legend, value labels
// where the legend lists them, measurement levels, NULL as system-missing.
qint64 WriteSav(const QString& path, ExportSource& rows);

// Reads a closed workbook back: every part inflated and checked against
// the size and checksum of the zip's directory, every XML part well-formed
// to its end, the workbook and `sheets` sheets present. Throws ExportError
// naming the file and what is amiss.
void CheckWorkbook(const QString& path, int sheets);

// The meaning of a column of either table (its legend without the leading
// "name = "), or empty for a column the tables do not have.
QString ColumnMeaning(const QString& name);

// Opens a writer's file, and commits it once complete; both throw
// ExportError with the file's name and the system's reason.
void OpenExportFile(QSaveFile& file, const QString& path);
void CommitExportFile(QSaveFile& file, const QString& path);

// The text with each character that XML 1.0 cannot carry, not even
// escaped (most control characters), replaced.
QString XmlSafeText(const QString& text);

// The field names a format with short names gets: each name cut to
// `max_length` characters and made unique within the table.
std::vector<QString> ShortFieldNames(const std::vector<ExportColumn>& columns, int max_length);

} // namespace vemra
