/*
 * Builds the export dialog's filter text, picks entries out of it by position and turns a selected
 * entry's description into a format code. The functions are tied together by the entry texts and
 * their order, since the choice is made by searching a description for its file pattern. Whether
 * Excel is there is asked of the system or taken from a test override held in one process-wide
 * variable. The other functions receive that answer as a parameter and touch no shared state.
 */
#include "database/ExportFileTypes.h"

#include "database/export/ADOExport.h"

#include <QProcess>
#include <QStandardPaths>

#ifdef Q_OS_WIN
#include <objbase.h>
#include <oleauto.h>
#include <windows.h>
#endif

namespace vemra {

namespace {

// Handing out a reference lets the setter and ExcelAvailable() share the one static, which starts
// empty, meaning no override.
std::optional<bool>& ExcelOverride()
{
    static std::optional<bool> answer;
    return answer;
}

#ifdef Q_OS_WIN
// Starts Excel through its automation object and tells it to quit at once.
bool StartAndQuitExcel()
{
    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    bool ok = false;
    CLSID clsid;
    if (SUCCEEDED(CLSIDFromProgID(L"Excel.Application", &clsid))) {
        IDispatch* excel = nullptr;
        if (SUCCEEDED(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                                       reinterpret_cast<void**>(&excel))) &&
            excel) {
            // Creating the object already settles the answer; a failing Quit below does not change
            // it.
            ok = true;
            wchar_t quit_name[] = L"Quit";
            LPOLESTR names[] = {quit_name};
            DISPID quit = 0;
            if (SUCCEEDED(excel->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &quit))) {
                DISPPARAMS none = {nullptr, nullptr, 0, 0};
                excel->Invoke(quit, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, nullptr,
                              nullptr, nullptr);
            }
            // The reference has to go before CoUninitialize() ends COM on this thread.
            excel->Release();
        }
    }
    // Only a successful CoInitializeEx is balanced. It fails, for instance, when the thread
    // already runs in another apartment mode, and that initialization belongs to someone else.
    if (SUCCEEDED(init)) {
        CoUninitialize();
    }
    return ok;
}
#else
// A desktop application registered for Excel workbooks, as xdg-mime knows it.
bool WorkbookApplicationRegistered()
{
    const QString xdg_mime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (xdg_mime.isEmpty()) {
        return false;
    }
    for (const char* type : {"application/vnd.ms-excel",
                             "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"}) {
        QProcess query;
        query.start(xdg_mime, {QStringLiteral("query"), QStringLiteral("default"), QLatin1String(type)});
        if (!query.waitForFinished(5000)) {
            // A query that hangs is ended before its QProcess is destroyed, and the next type
            // still gets its turn.
            query.kill();
            query.waitForFinished(1000);
            continue;
        }
        // Exit code 0 alone is not enough: an empty output means that no default application was
        // named.
        if (query.exitStatus() == QProcess::NormalExit && query.exitCode() == 0 &&
            !query.readAllStandardOutput().trimmed().isEmpty()) {
            return true;
        }
    }
    return false;
}
#endif

} // namespace

QString ExportFilter(bool excel_available)
{
    QString filter = QStringLiteral(
        "Lotus WK3 (*.wk3)|*.wk3|dBase 5 (*.dbf)|*.dbf|Paradox 5.x (*.db)|*.db|");
    if (excel_available) {
        filter += QStringLiteral("Excel 3.0 (*.xls)|*.xls|Excel 8.0 (*.xls)|*.xls|");
    }
    // The formats for analysis need no spreadsheet program.
    filter += QStringLiteral("CSV (*.csv)|*.csv|Excel workbook (*.xlsx)|*.xlsx|SPSS (*.sav)|*.sav|");
    return filter;
}

int ExportFilterIndex(bool excel_available)
{
    // Positions in ExportFilter()'s list: the two Excel entries follow the first three, so Excel
    // 8.0 is fifth. Reordering that list means changing these numbers.
    return excel_available ? 5 : 2;
}

QString ExportDefaultExtension(bool excel_available)
{
    return excel_available ? QStringLiteral("xls") : QString();
}

QStringList FilterDescriptions(const QString& filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList descriptions;
    // The closing "|" leaves an empty last part, which the bound skips: "a|b|" splits into three
    // parts and gives only "a".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        descriptions << parts.at(i);
    }
    return descriptions;
}

QString FilterEntryDescription(const QString& filter, int index)
{
    const QStringList descriptions = FilterDescriptions(filter);
    if (index < 1 || index > descriptions.size()) {
        return QString();
    }
    return descriptions.at(index - 1) + QLatin1Char('|');
}

ExportChoice ChooseExportFormat(const QString& description, bool excel_available)
{
    using Outcome = ExportChoice::Outcome;
    if (description.contains(QLatin1String("*.wk3"))) {
        return {Outcome::Export, export_lotus_wk3};
    }
    // Has to precede the Paradox test, because "*.dbf" also contains "*.db".
    if (description.contains(QLatin1String("*.dbf"))) {
        return {Outcome::Export, export_dbase5};
    }
    if (description.contains(QLatin1String("*.db"))) {
        return {Outcome::Export, export_paradox5};
    }
    if (description.contains(QLatin1String("*.csv"))) {
        return {Outcome::Export, export_csv};
    }
    // Before the Excel entries: "*.xlsx" contains "*.xls".
    if (description.contains(QLatin1String("*.xlsx"))) {
        return {Outcome::Export, export_xlsx};
    }
    if (description.contains(QLatin1String("*.sav"))) {
        return {Outcome::Export, export_sav};
    }
    // An unknown pattern is Unsupported even without Excel; NoExcel is kept for the "*.xls"
    // entries.
    if (!description.contains(QLatin1String("*.xls"))) {
        return {Outcome::Unsupported, -1};
    }
    if (!excel_available) {
        return {Outcome::NoExcel, -1};
    }
    // Both remaining entries share the pattern "*.xls", so the version in the description tells
    // them apart.
    if (description.contains(QLatin1String("3.0"))) {
        return {Outcome::Export, export_excel3};
    }
    return {Outcome::Export, export_excel8};
}

// The answer is not cached: without an override, each call starts Excel or runs xdg-mime again and
// blocks until that is done.
bool ExcelAvailable()
{
    if (ExcelOverride()) {
        return *ExcelOverride();
    }
#ifdef Q_OS_WIN
    return StartAndQuitExcel();
#else
    return WorkbookApplicationRegistered();
#endif
}

void SetExcelAvailableForTesting(std::optional<bool> answer)
{
    ExcelOverride() = answer;
}

} // namespace vemra
