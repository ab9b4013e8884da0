/*
 * Turns the program's arguments into StartOptions: either a command is carried out here and its
 * exit code returned, or the settings for a run with windows are handed back. The argc/argv
 * overload decodes the arguments, creates a core application where a command needs one and passes
 * on to the stream overload. That one gives "export" to its own parser, checks the other
 * arguments, and then tries help, version, backup, outbox and creation in that order; the first
 * that applies ends the call. Exit codes are 0 for success, 1 for a command that failed and 2 for
 * a usage error.
 */
#include "app/CommandLine.h"

#include "app/ExportCommand.h"
#include "database/DefaultDatabase.h"
#include "database/LocationText.h"
#include "database/Outbox.h"
#include "database/ResearchDatabase.h"
#include "run/Markers.h"
#include "run/Journal.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace vemra {

namespace {

// The parser accepts just the options declared here and builds the help text from the same
// declarations. An option declared with a value name, such as "location", takes a value; one
// without is a plain flag. An option added here also needs its handling in HandleCommandLine.
void DescribeOptions(QCommandLineParser& parser)
{
    parser.setApplicationDescription(QStringLiteral(
        "Vemra: the oculomotor delayed response task, a research instrument for\n"
        "spatial memory in peripheral vision.\n\n"
        "vemra export OUT [--items|--markers] [--database LOCATION] [ARCHIVE ...] writes the database's\n"
        "table, or one made from archive files, to OUT without opening a window; see\n"
        "'vemra export --help'."));
    // Help and version are declared as ordinary options because parse() neither prints nor exits
    // by itself: HandleCommandLine answers them on the streams it was given.
    parser.addOption({QStringList{QStringLiteral("h"), QStringLiteral("help")},
                      QStringLiteral("Shows this help and exits.")});
    parser.addOption({QStringList{QStringLiteral("v"), QStringLiteral("version")},
                      QStringLiteral("Shows the version and exits.")});
    parser.addOption({QStringLiteral("database"),
                      QStringLiteral("Uses the database at <location> for this run instead of "
                                     "the default database: an SQLite file, or a PostgreSQL "
                                     "server as postgresql://USER@HOST[:PORT]/DBNAME, whose password "
                                     "comes from PGPASSWORD or ~/.pgpass. Anything that has the form "
                                     "of a URL is read as one: another scheme is refused. The choice is not "
                                     "remembered: a run without --database uses the default "
                                     "database again."),
                      QStringLiteral("location")});
    parser.addOption({QStringLiteral("markers"),
                      QStringLiteral("Writes the event markers of this run to the serial port <device>, "
                                     "at BAUD baud (8N1; 115200 unless given) instead of the port of "
                                     "the settings window, which keeps its own."),
                      QStringLiteral("device[:baud]")});
    // There is no value name here, so the path is not this option's value but arrives as a
    // positional argument. That is what lets --create-database stand alone and mean the default
    // database.
    parser.addOption({QStringLiteral("create-database"),
                      QStringLiteral("Creates an empty database with the table Vemra at [path], "
                                     "the --database location or the default database, and exits. "
                                     "An existing file or link is never touched, nor a path beside "
                                     "which -wal, -shm or -journal files are left. Given a PostgreSQL URL, "
                                     "creates the table Vemra in that database unless it is there.")});
    parser.addOption({QStringLiteral("backup-database"),
                      QStringLiteral("Writes a consistent copy of the SQLite database (the default "
                                     "one, or the --database location) to the new "
                                     "file <file>, also while the program runs on it, checks the "
                                     "copy (which gets the database's access rights) and exits. An "
                                     "existing file or link, the -wal, -shm and -journal names of an "
                                     "SQLite database and a file beside which such files are left are "
                                     "refused. A "
                                     "PostgreSQL database is backed up with pg_dump instead."),
                      QStringLiteral("file")});
    parser.addOption({QStringLiteral("send-outbox"),
                      QStringLiteral("Stores the researches kept in the outbox of your data folder "
                                     "(while the database could not be reached) in the database (the "
                                     "default one, or the --database location), each once, and exits.")});
    // Declaring a positional argument affects the help text alone. The parser enforces neither its
    // presence nor its number, so HandleCommandLine checks both for each command.
    parser.addPositionalArgument(QStringLiteral("path"),
                                 QStringLiteral("With --create-database: the file to create, or a PostgreSQL URL."),
                                 QStringLiteral("[path]"));
}

// An argument as a message quotes it: a URL only by its scheme, since a
// user name and a password may follow.
QString ShownArgument(const QString& argument)
{
    if (LooksLikeUrl(argument)) {
        return QStringLiteral("%1:... (a URL: a database is named with --database)")
            .arg(argument.trimmed().section(QLatin1Char(':'), 0, 0));
    }
    return argument;
}

} // namespace

namespace {

// vemra --send-outbox: 0 when the outbox is empty afterwards, 1 otherwise.
int SendOutboxCommand(const QString& location, QTextStream& out, QTextStream& err)
{
    // The data folder of the program run: main.cpp's AppDataLocation of
    // the application named Vemra (NameApplication), unless a test set one.
    if (ResearchDataFolder().isEmpty()) {
        // AppDataLocation is derived from the current application name, so the name is set for
        // this one lookup and then put back. Under another name the lookup would give another
        // folder, and the researches waiting in the user's outbox would not be found there.
        const QString name = QCoreApplication::applicationName();
        QCoreApplication::setApplicationName(QStringLiteral("Vemra"));
        SetResearchDataFolder(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
        QCoreApplication::setApplicationName(name);
    }
    const QString folder = OutboxFolder();
    // Every way out from here on goes through finish, so that both streams are written out before
    // the exit code is returned.
    auto finish = [&](int code) {
        out.flush();
        err.flush();
        return code;
    };
    // Tested before the database is opened: with nothing to send the command succeeds even when
    // the server cannot be reached.
    if (OutboxEntries(folder).isEmpty()) {
        out << "The outbox " << QDir::toNativeSeparators(folder) << " is empty: nothing to send.\n";
        return finish(0);
    }
    ResearchDatabase database(QStringLiteral("vemra-send-outbox"));
    if (!database.open(location)) {
        // Nothing has been sent at this point, so the message adds how many entries are still in
        // the outbox.
        err << "vemra: cannot open the database " << DisplayNameOf(location) << ": " << database.lastError()
            << "\n" << OutboxStatusText(static_cast<int>(OutboxEntries(folder).size())) << "\n";
        return finish(1);
    }
    const OutboxDelivery delivery = SendOutbox(database, folder);
    database.close();
    for (const OutboxDelivery::Stored& stored : delivery.stored) {
        out << "Stored research " << stored.uuid << " as id " << stored.id
            << (stored.was_stored ? " (it was stored already)" : "") << "\n";
    }
    for (const QString& damaged : delivery.damaged) {
        err << "vemra: damaged, moved aside: " << damaged << "\n";
    }
    for (const QString& unreadable : delivery.unreadable) {
        err << "vemra: left in the outbox: " << unreadable << "\n";
    }
    // A busy outbox is reported in place of an error text, so at most one of these two lines
    // appears.
    if (delivery.busy) {
        err << "vemra: another program is sending the outbox now.\n";
    } else if (!delivery.error.isEmpty()) {
        err << "vemra: sending stopped: " << delivery.error << "\n";
    }
    if (delivery.waiting > 0) {
        err << "vemra: " << OutboxStatusText(delivery.waiting) << "\n";
    }
    // Success needs both conditions. A damaged file that was moved aside may leave nothing
    // waiting, yet the code is then 1, so that a script notices that a research was not stored.
    return finish(delivery.waiting == 0 && delivery.damaged.isEmpty() ? 0 : 1);
}

} // namespace

StartOptions HandleCommandLine(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    StartOptions result;
    // value(1) gives an empty string when there is no argument, so a bare "vemra" passes on. The
    // word must be the first argument, since export has a parser and options of its own; mid(2)
    // drops the program name and the word, so "vemra export out.csv --items" hands over out.csv
    // and --items.
    if (arguments.value(1) == QLatin1String("export")) {
        result.exit = true;
        result.exit_code = RunExportCommand(arguments.mid(2), DatabaseLocation(), out, err);
        return result;
    }
    QCommandLineParser parser;
    DescribeOptions(parser);

    // Fills the shared result as well as printing, and returns a copy of it, so a caller writes
    // "return usage_error(...)" and does nothing more. Code 2 tells a mistyped command line from a
    // command that failed, which gives 1.
    auto usage_error = [&](const QString& text) {
        err << "vemra: " << text << "\n"
            << "Try 'vemra --help' for more information.\n";
        err.flush();
        result.exit = true;
        result.exit_code = 2;
        return result;
    };

    const QString export_first = QStringLiteral(
        "export is a command of its own and comes first, its options after it: vemra export OUT [--items] "
        "[--database LOCATION] [--format FORMAT] [ARCHIVE ...]");
    if (!parser.parse(arguments)) {
        // vemra --format csv export ...: the export's options before it.
        return usage_error(arguments.mid(1).contains(QLatin1String("export")) ? export_first : parser.errorText());
    }
    // An option given twice is refused rather than one of its values being
    // taken silently (--database A --database B would run on B alone).
    const QStringList given = parser.optionNames();
    // optionNames() lists each occurrence under the name that was typed. For database, markers,
    // database the search for the first name starts at index 1 and finds index 2, so the line is
    // refused. One-letter names are shown with one dash, longer ones with two.
    for (qsizetype i = 0; i < given.size(); ++i) {
        if (given.indexOf(given.at(i), i + 1) >= 0) {
            return usage_error(QStringLiteral("The option %1%2 is given more than once.")
                                   .arg(given.at(i).size() == 1 ? QStringLiteral("-") : QStringLiteral("--"),
                                        given.at(i)));
        }
    }
    // Help comes before the command checks, so "--help --create-database" prints the text and
    // creates nothing. An unknown or repeated option has been refused by now, even beside --help.
    if (parser.isSet(QStringLiteral("help"))) {
        const DefaultDatabase database = ProgramDefaultDatabase();
        parser.setApplicationDescription(
            parser.applicationDescription() +
            QStringLiteral("\n\nThe default database: %1\n%2")
                .arg(QDir::toNativeSeparators(database.file),
                     database.in_data_folder
                         ? QStringLiteral("(in your data folder: the program runs from the folder it was\n"
                                          "installed to, or from one it cannot write; the program creates\n"
                                          "it at its first start on this account)")
                         : QStringLiteral("(beside the program)")));
        // Without an application object Qt cannot name the program itself.
        QString help = parser.helpText();
        // Whatever name Qt puts after "Usage:", a path included, is replaced, so the help reads
        // the same however the program was started. Without the multiline option ^ matches at the
        // very start of the text alone.
        help.replace(QRegularExpression(QStringLiteral("^Usage: \\S+")), QStringLiteral("Usage: vemra"));
        out << help;
        out.flush();
        result.exit = true;
        return result;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        out << "vemra " << VEMRA_VERSION << "\n";
        out.flush();
        result.exit = true;
        return result;
    }

    const QStringList positional = parser.positionalArguments();
    // Catches lines that parse without an error but have export in a later place, such as "vemra
    // --database lab.db export out.csv", where it ends up among the positional arguments.
    if (positional.contains(QLatin1String("export"))) {
        return usage_error(export_first);
    }
    const QStringList commands{QStringLiteral("create-database"), QStringLiteral("backup-database"),
                               QStringLiteral("send-outbox")};
    // The names are collected in the order of the list above, not as typed, and with their dashes,
    // ready for the message: "--create-database and --send-outbox are separate commands; give
    // one."
    QStringList chosen;
    for (const QString& command : commands) {
        if (parser.isSet(command)) {
            chosen << QStringLiteral("--") + command;
        }
    }
    if (chosen.size() > 1) {
        return usage_error(QStringLiteral("%1 are separate commands; give one.")
                               .arg(chosen.join(QStringLiteral(" and "))));
    }
    // The location of the database a command works on: the --database
    // one, or the default (the plain run looks for it only once the
    // application is there).
    QString location;
    if (parser.isSet(QStringLiteral("database"))) {
        const QString typed = parser.value(QStringLiteral("database"));
        // "--database=" sets the option with an empty value. It is refused because an empty
        // location in StartOptions stands for the default database, and the user asked for another
        // one.
        if (typed.isEmpty()) {
            return usage_error(QStringLiteral("--database needs a location."));
        }
        QString location_error;
        if (!ReadLocationText(typed, &location, &location_error)) {
            return usage_error(location_error);
        }
    } else if (!chosen.isEmpty()) {
        location = DatabaseLocation();
    }
    // The backup's usage errors are all settled before the database is touched, so code 2 means
    // that no copy was begun.
    if (parser.isSet(QStringLiteral("backup-database"))) {
        if (!positional.isEmpty()) {
            return usage_error(QStringLiteral("Unexpected argument: %1").arg(ShownArgument(positional.first())));
        }
        const QString file = parser.value(QStringLiteral("backup-database"));
        if (file.isEmpty()) {
            return usage_error(QStringLiteral("--backup-database needs a file."));
        }
        if (LooksLikeUrl(file)) {
            return usage_error(QStringLiteral("--backup-database writes a new SQLite file; it takes a file "
                                              "name, not a URL."));
        }
        QString error;
        qint64 rows = 0;
        result.exit = true;
        // A PostgreSQL location names no file, so it skips this test and goes to BackupDatabase. A
        // missing SQLite file gives 1 and not 2, because the command line itself was well formed.
        if (!IsPostgresLocation(location) && !QFileInfo::exists(location)) {
            err << "vemra: Cannot open the database " << location << ": the file does not exist.\n";
            err.flush();
            result.exit_code = 1;
            return result;
        }
        if (BackupDatabase(location, file, &rows, &error)) {
            out << "Backed up " << rows << (rows == 1 ? " research" : " researches") << " of "
                << DisplayNameOf(location) << " to " << file << "; the copy passed the integrity check.\n";
            result.exit_code = 0;
        } else {
            err << "vemra: " << error << "\n";
            result.exit_code = 1;
        }
        out.flush();
        err.flush();
        return result;
    }
    if (parser.isSet(QStringLiteral("send-outbox"))) {
        if (!positional.isEmpty()) {
            return usage_error(QStringLiteral("Unexpected argument: %1").arg(ShownArgument(positional.first())));
        }
        // By now location holds the --database value or the default, so SendOutboxCommand gets it
        // ready to open.
        result.exit = true;
        result.exit_code = SendOutboxCommand(location, out, err);
        return result;
    }
    if (parser.isSet(QStringLiteral("create-database"))) {
        if (positional.size() > 1) {
            return usage_error(QStringLiteral("--create-database takes at most one path."));
        }
        // The database to create may also be named with --database, as for
        // a run; it is never silently replaced by the default one.
        const bool named = parser.isSet(QStringLiteral("database"));
        // Two locations are refused even if they name the same database, so there is no rule to
        // remember about which one wins.
        if (named && !positional.isEmpty()) {
            return usage_error(QStringLiteral("--create-database takes one location: a path or "
                                              "--database, not both."));
        }
        // Starts as the --database value or the default; a positional path, possible only without
        // --database, replaces it below.
        QString path = location;
        if (!named && !positional.isEmpty()) {
            // An empty argument, as a script passes for an unset variable in quotes, is an error
            // here. It does not count as "no path given", which would create the default database.
            if (positional.first().isEmpty()) {
                return usage_error(QStringLiteral("--create-database needs a path: the file to create, or "
                                                  "a PostgreSQL URL."));
            }
            QString location_error;
            if (!ReadLocationText(positional.first(), &path, &location_error)) {
                return usage_error(location_error);
            }
        }
        // CreateDefaultDatabase is used when neither --database nor a path was given and
        // DatabaseLocationIsDefault() holds. "vemra --create-database lab.db" has a positional
        // argument and so goes to CreateDatabase with that path.
        QString error;
        result.exit = true;
        // The default database in the data folder gets its folder as well.
        const bool created = !named && positional.isEmpty() && DatabaseLocationIsDefault()
                                 ? CreateDefaultDatabase(ProgramDefaultDatabase(), &error)
                                 : CreateDatabase(path, &error);
        if (created) {
            // On a server the database is there already: only the table is made.
            if (IsPostgresLocation(path)) {
                out << "Created the tables Vemra and VemraItems in the database " << DisplayNameOf(path) << "\n";
            } else {
                out << "Created the database " << DisplayNameOf(path) << "\n";
            }
            result.exit_code = 0;
        } else {
            err << "vemra: " << error << "\n";
            result.exit_code = 1;
        }
        out.flush();
        err.flush();
        return result;
    }
    // Past the commands, a run with windows takes no positional argument. Someone who types a
    // server's URL without --database ends here, and ShownArgument keeps its user name and
    // password out of the message.
    if (!positional.isEmpty()) {
        return usage_error(QStringLiteral("Unexpected argument: %1").arg(ShownArgument(positional.first())));
    }
    if (parser.isSet(QStringLiteral("markers"))) {
        QString error;
        // The device and the baud rate are written straight into result. Reading them now means
        // that a malformed value ends the program with code 2 before a window is opened.
        if (!ParseMarkersOption(parser.value(QStringLiteral("markers")), &result.marker_device,
                                &result.marker_baud, &error)) {
            return usage_error(error);
        }
    }
    // Left empty without the option, which tells the caller to use the default database. exit is
    // still false here, so the program goes on to its windows.
    if (parser.isSet(QStringLiteral("database"))) {
        result.database = location;  // read above: a PostgreSQL URL is a valid one
    }
    return result;
}

// The argument list must hold at least the program name, since the search for commands below
// starts at the second entry.
StartOptions HandleCommandLine(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        // The arguments come in the encoding of the user's locale; decoding them so keeps file
        // names with accented letters intact.
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    // Only a command that shows no window gets a core application here; the
    // program run creates its own GUI application afterwards.
    std::unique_ptr<QCoreApplication> app;
    // The help names the default database, which lies beside the program
    // or not depending on the program's folder.
    const bool needs_app = std::any_of(arguments.begin() + 1, arguments.end(), [](const QString& a) {
        // Short options can be joined behind one dash, so "-vh" asks for help as well and is found
        // by its letter h.
        const bool short_options = a.startsWith(QLatin1Char('-')) && !a.startsWith(QLatin1String("--"));
        // Comparing the beginning also finds the form with an equals sign, such as
        // --backup-database=copy.db. A new command that needs an application object must be added
        // to this list.
        return a.startsWith(QLatin1String("--create-database")) ||
               a.startsWith(QLatin1String("--backup-database")) ||
               a.startsWith(QLatin1String("--send-outbox")) ||
               a.startsWith(QLatin1String("--help")) || (short_options && a.contains(QLatin1Char('h')));
    }) || (arguments.size() > 1 && arguments.at(1) == QLatin1String("export"));
    if (needs_app) {
        // Qt allows one application object at a time. This one is destroyed when the function
        // returns, which leaves the way free for the GUI application of a run with windows.
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QTextStream out(stdout);
    QTextStream err(stderr);
    return HandleCommandLine(arguments, out, err);
}

} // namespace vemra
