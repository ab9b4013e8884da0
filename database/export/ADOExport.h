// Export of the result of a SELECT statement to a file of another program's
// format. ExportTable turns the statement's fields and source, the target
// file and the format code into one "SELECT ... INTO ... IN ..." statement,
// and the export engine below runs it: the SELECT on the connection, and
// the target written by the driver that the statement's driver text names.
// Errors are thrown as ExportError with the message the examiner is shown.
#pragma once

#include "database/export/ExportData.h"

#include <QSqlDatabase>
#include <QString>

namespace vemra {

// The format codes, 0 to 19. Like 16, the formats for analysis (17 to 19)
// save the rows of the statement to the file itself.
enum ExportFormatCode : int {
    export_jet = 0,
    export_excel3 = 1,
    export_excel4 = 2,
    export_excel5 = 3,
    export_excel8 = 4,
    export_lotus_wk1 = 5,
    export_lotus_wk3 = 6,
    export_lotus_wk4 = 7,
    export_dbase3 = 8,
    export_dbase4 = 9,
    export_dbase5 = 10,
    export_paradox3 = 11,
    export_paradox4 = 12,
    export_paradox5 = 13,
    export_text = 14,
    export_html = 15,
    export_xml = 16,
    export_csv = 17,
    export_xlsx = 18,
    export_sav = 19,
};

// The driver text of a code, quotation marks included ("\"dBASE 5.0;\"");
// empty for 0, 16 to 19 and codes outside the table.
QString ExportDriverText(int code);

// "SELECT fields INTO [into] IN \"in\" driver FROM source", with its parts
// kept apart so that the engine takes the target as values.
struct ExportStatement {
    QString fields;
    QString into;
    QString in;
    QString driver;
    QString source;

    // The statement text.
    QString text() const;
    // The SELECT that reads the rows: "SELECT fields FROM source".
    QString select() const;
};

// The statement ExportTable runs for a code from 0 to 15 except 7, with
// the name after INTO and the path after IN chosen by the code.
ExportStatement BuildExportStatement(const QString& source, const QString& fields,
                                     const QString& file_name, int code,
                                     const QString& destination_name);

// The file an export of `code` to `file_name` writes: a dBASE, Paradox,
// text or HTML table is named after the file's base name with its format's
// extension (res.html gives res.htm); every other format writes the file.
QString ExportedFileName(const QString& file_name, int code);

// An export deletes and writes only files that hold no research: throws
// ExportError when `path` is the database open on `connection`, a file
// SQLite keeps beside it, or any other research database or such a file
// of one.
void RefuseResearchDatabase(const QSqlDatabase& connection, const QString& path);

// The last step of every export: the finished file `temp` takes the name
// `target`. With `replace` an existing target is replaced in one step and
// its access rights pass to the new file; without it an existing target is
// never replaced. Throws ExportError, and removes `temp`, when that fails
// or when `temp` is no longer there.
void MoveExportIntoPlace(const QString& temp, const QString& target, bool replace);

// The fields and source of "SELECT fields FROM source": FROM is the first
// that stands as a word between blanks, in any letter case.
struct SelectParts {
    QString fields;
    QString source;
};
SelectParts SplitSelect(const QString& statement);

// The rows stream from the connection to the file; `progress`, when given,
// is told the rows read and may cancel. A failed or cancelled export
// leaves no file behind and the file it was to replace as it was.
int ExportQuery(const QSqlDatabase& connection, const QString& statement,
                const QString& file_name, int code, const QString& destination_name,
                const ExportProgress& progress = {});
int ExportTable(const QSqlDatabase& connection, const QString& source, const QString& fields,
                const QString& file_name, int code, const QString& destination_name,
                const ExportProgress& progress = {});
int SaveQueryAsXml(const QSqlDatabase& connection, const QString& statement,
                   const QString& file_name, const ExportProgress& progress = {});
// Code 17, 18 or 19: the rows of the statement saved as CSV, an Excel
// workbook (its sheet named `sheet_name`, "data" when empty) or an SPSS file.
int SaveQueryForAnalysis(const QSqlDatabase& connection, const QString& statement,
                         const QString& file_name, int code, const QString& sheet_name,
                         const ExportProgress& progress = {});

// The export engine: runs the statement's SELECT on the connection and
// writes the target through the driver its driver text names. Returns the
// number of rows written. A target that already exists is never replaced,
// unless `replace_target` says that it is the file the export replaces;
// it is then replaced only by the complete new file.
int RunExportStatement(const QSqlDatabase& connection, const ExportStatement& statement,
                       const ExportProgress& progress = {}, bool replace_target = false);

} // namespace vemra
