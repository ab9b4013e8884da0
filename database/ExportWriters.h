// The file writers of the export engine. Each writes `data` to a new file
// at `path` and throws ExportError when it cannot.
#pragma once

#include "database/ExportData.h"

#include <QString>

namespace vemra {

// dBASE III, IV or 5 (version 3, 4 or 5) table.
void WriteDbf(const QString& path, const ExportData& data, int version);
// Paradox 3.x, 4.x or 5.x (version 3, 4 or 5) table.
void WriteParadox(const QString& path, const QString& table_name, const ExportData& data,
                  int version);
// Lotus 1-2-3 Release 3 worksheet; column names in the first row.
void WriteLotusWk3(const QString& path, const QString& sheet_name, const ExportData& data);
// Excel 3.0 (BIFF3) worksheet, whose sheet takes the file's name.
void WriteExcel3(const QString& path, const ExportData& data);
// Excel 97 (BIFF8) workbook in a compound document file, one sheet.
void WriteExcel8(const QString& path, const QString& sheet_name, const ExportData& data);
// Comma-separated text with a header line, CR LF line ends, UTF-8.
void WriteDelimitedText(const QString& path, const ExportData& data);
// An HTML page with one table.
void WriteHtmlTable(const QString& path, const QString& title, const ExportData& data);
// The XML persistence format of a record set: a schema with the column
// names and types, then one row element per row.
void WriteRecordSetXml(const QString& path, const ExportData& data);

// The field names a format with short names gets: each name cut to
// `max_length` characters and made unique within the table.
std::vector<QString> ShortFieldNames(const ExportData& data, int max_length);

} // namespace vemra
