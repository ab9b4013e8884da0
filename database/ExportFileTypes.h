// The file types the database window offers for the export, and the
// choice of the format code from the selected entry.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace vemra {

// The dialog's list as one filter text: "description|pattern|" per entry,
// the two Excel entries only when Excel is available, then CSV, Excel
// workbook and SPSS.
QString ExportFilter(bool excel_available);
// The entry selected after preparation, counted from 1: dBase 5 (2)
// without Excel, Excel 8.0 (5) with it.
int ExportFilterIndex(bool excel_available);
// "xls" with Excel, otherwise none.
QString ExportDefaultExtension(bool excel_available);

// The descriptions of a filter text, in order ("Lotus WK3 (*.wk3)", ...).
QStringList FilterDescriptions(const QString& filter);
// The description of the entry `index` (from 1) up to and including its
// closing "|": "dBase 5 (*.dbf)|"; empty when there is no such entry.
QString FilterEntryDescription(const QString& filter, int index);

// What the Export button does with a selected entry's description.
struct ExportChoice {
    enum class Outcome { Export, Unsupported, NoExcel };
    Outcome outcome = Outcome::Unsupported;
    int code = -1;
};
ExportChoice ChooseExportFormat(const QString& description, bool excel_available);

inline const char* const unsupported_format_text =
    "An unsupported data transfer file format is selected.\nSelect a different file type.";
inline const char* const no_excel_text =
    "You cannot save data to an Excel file because you do not have an Excel program "
    "installed.\nSelect a different file type.";

// Whether a program that opens Excel workbooks can be started: on Windows
// the "Excel.Application" automation object, elsewhere a desktop
// application registered for Excel workbooks.
bool ExcelAvailable();
// For tests: the answer ExcelAvailable() gives; std::nullopt asks the system.
void SetExcelAvailableForTesting(std::optional<bool> answer);

} // namespace vemra
