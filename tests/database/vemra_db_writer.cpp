// One program process of the concurrency tests:
//   vemra_db_writer LOCATION COUNT TAG
// opens the database as the program does and inserts COUNT rows, one
// transaction each, whose names are TAG0, TAG1, ... Exits 0 when every row
// was stored; otherwise prints the failure and exits 1.
// For the tests of databases another account cannot write, as that account:
//   vemra_db_writer --open LOCATION
// opens the database as the program's main window does and prints whether
// it is read-only and the warning the examiner gets, or why it was refused;
//   vemra_db_writer --command ARGUMENTS...
// runs the program's command line with those arguments and exits with its
// exit code.
#include "app/CommandLine.h"
#include "database/ResearchDatabase.h"
#include "database/ResearchRow.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    QTextStream err(stderr);
    QTextStream out(stdout);
    if (args.size() == 3 && args.at(1) == QLatin1String("--open")) {
        vemra::SetDatabaseLocation(args.at(2));
        vemra::ResearchDatabase con;
        if (!con.open(args.at(2))) {
            out << "refused: " << con.lastError() << "\n";
        } else if (con.readOnly()) {
            out << "read-only: " << vemra::ReadOnlyWarningText(con) << "\n";
        } else {
            out << "writable\n";
        }
        return 0;
    }
    if (args.size() >= 2 && args.at(1) == QLatin1String("--command")) {
        const vemra::StartOptions o =
            vemra::HandleCommandLine(QStringList{QStringLiteral("vemra")} + args.mid(2), out, err);
        out.flush();
        err.flush();
        return o.exit_code;
    }
    bool count_ok = false;
    const int count = args.size() == 4 ? args.at(2).toInt(&count_ok) : 0;
    if (!count_ok || count < 0) {
        err << "usage: vemra_db_writer LOCATION COUNT TAG\n";
        return 2;
    }
    vemra::ResearchDatabase con;
    if (!con.open(args.at(1))) {
        err << "open: " << con.lastError() << "\n";
        return 1;
    }
    vemra::ResearchRow row;
    row.surname = args.at(3);
    row.gender = QStringLiteral("F");
    row.items = 24;
    row.M = 1.5;
    for (int i = 0; i < count; ++i) {
        row.name_ = args.at(3) + QString::number(i);
        row.age = i;
        QString error;
        if (vemra::InsertResearch(con, row, &error) < 0) {
            err << "row " << i << ": " << error << "\n";
            return 1;
        }
    }
    return 0;
}
