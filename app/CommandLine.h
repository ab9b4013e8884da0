// The program's command line:
//   vemra                              runs the program on the default database (DefaultDatabase.h)
//   vemra --database LOCATION          runs it on another database for this run
//   vemra --create-database [PATH]     creates an empty database (by default Vemra.db where a run looks for it;
//                                      --database LOCATION may name it instead of PATH)
//   vemra --backup-database FILE       copies the SQLite database (the default or the
//                                      --database location) to the new file FILE
//   vemra export OUT [--items] [--database LOCATION] [--format FORMAT] [ARCHIVE ...]
//                                      writes the table Vemra or VemraItems, or a table
//                                      made from archive files, to OUT (app/ExportCommand.h)
//   vemra --help | --version
#pragma once

#include <QString>
#include <QStringList>

class QTextStream;

namespace vemra {

struct StartOptions {
    bool exit = false;  // the command is done: leave with exit_code, show no window
    int exit_code = 0;
    QString database;   // empty: the default database
    QString marker_device;  // --markers: the marker port of this run; empty: the station's
    int marker_baud = 0;
};

// Runs the commands that show no window (help, version, creating, backing
// up or exporting a database) and reports what the program run should use
// otherwise. `arguments` includes the program name. The database commands
// need a QCoreApplication.
StartOptions HandleCommandLine(const QStringList& arguments, QTextStream& out, QTextStream& err);

// The same for main(): creates the core application that the commands need
// only when a command is run, prints to stdout and stderr.
StartOptions HandleCommandLine(int argc, char* argv[]);

} // namespace vemra
