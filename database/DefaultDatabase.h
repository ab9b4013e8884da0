// Where the default research database, Vemra.db, lies.
//
// A program run from its build folder, or from any other folder it can
// write, keeps the database beside itself. A program run from the folder it
// was installed to (/usr/bin for the package), or from a folder it cannot
// write, keeps it in the user's data folder, ~/.local/share/Vemra: a
// system folder holds no research data, even for root, who could write
// there. At the program's very first start on an account that folder does
// not exist yet; the program then creates it with an empty database. Once
// the folder exists a missing database is reported, never replaced by an
// empty one, so that a moved or deleted database is noticed.
#pragma once

#include <QString>

namespace vemra {

struct DefaultDatabase {
    QString file;                 // the full path of Vemra.db
    bool in_data_folder = false;  // the user's data folder rather than beside the program
};

// The rule for a program in `program_dir` that was built to be installed
// to `install_dir`, for a user whose data folder is `data_folder`.
DefaultDatabase DefaultDatabaseFor(const QString& program_dir, const QString& install_dir,
                                   const QString& data_folder);
// The rule for this program and user (needs a QCoreApplication).
DefaultDatabase ProgramDefaultDatabase();

// Creates an empty default database; in the data folder, the folder too
// when it is missing. On failure nothing is left behind (the folder
// included, when this call made it) and `error` says why.
bool CreateDefaultDatabase(const DefaultDatabase& database, QString* error);

enum class FirstStart {
    NotFirst,  // the database lies beside the program, or its folder exists: nothing was done
    Created,   // the data folder and an empty database in it were created
    Failed,    // they could not be created; `error` says why
};
// At the start of a run on the default database: when it lies in the data
// folder and that folder does not exist yet, creates both.
FirstStart PrepareFirstStart(const DefaultDatabase& database, QString* error);

// What the examiner is told once, after a first start created the database.
QString FirstStartText(const QString& file);

} // namespace vemra
