#include "app/ExportCommand.h"

#include "database/ADOExport.h"
#include "database/ResearchDatabase.h"
#include "database/ResearchRow.h"
#include "database/ServerWait.h"
#include "scoring/ArchiveRows.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>

#include <memory>

namespace vemra {

namespace {

struct FormatName {
    const char* name;       // for --format
    const char* extension;  // chosen by a file of this extension; empty: by --format only
    int code;
};

// The formats the command writes.
const FormatName formats[] = {
    {"csv", "csv", export_csv},       {"xlsx", "xlsx", export_xlsx},  {"sav", "sav", export_sav},
    {"wk3", "wk3", export_lotus_wk3}, {"dbf", "dbf", export_dbase5}, {"db", "db", export_paradox5},
    {"xls3", "", export_excel3},      {"xls8", "xls", export_excel8}, {"txt", "txt", export_text},
    {"html", "html", export_html},    {"htm", "htm", export_html},    {"xml", "xml", export_xml},
};

const char* const format_help =
    "csv, xlsx (Excel workbook), sav (SPSS), wk3 (Lotus WK3), dbf (dBASE 5), db (Paradox 5.x), "
    "xls3 (Excel 3.0), xls8 (Excel 8.0), txt, html, xml, or a format code from 0 to 19";

// Progress for long runs: a line at most every second.
class Progress {
public:
    explicit Progress(QTextStream& err) : err_(err) { clock_.start(); }
    void report(const QString& text)
    {
        if (clock_.elapsed() >= 1000) {
            err_ << "vemra: " << text << "\n";
            err_.flush();
            clock_.restart();
        }
    }

private:
    QTextStream& err_;
    QElapsedTimer clock_;
};

// Writing a large table takes a while: it is said before it starts.
void AnnounceLongWrite(QTextStream& err, qint64 rows, const QString& file)
{
    if (rows >= 10000) {
        err << "vemra: writing " << rows << " rows to " << file << "\n";
        err.flush();
    }
}

QString QuotedList(const QStringList& names, const QString& prefix = QString())
{
    QStringList quoted;
    for (const QString& name : names) {
        quoted << prefix + QuotedColumn(name);
    }
    return quoted.join(QStringLiteral(", "));
}

// The archives as a table of their own: a temporary database of the
// program's schema with the archive's file name beside each research, and
// the statement that reads it for the export. Archives that cannot be read
// are reported and left out.
struct ArchiveTable {
    QTemporaryDir dir;
    ResearchDatabase con{QStringLiteral("vemra-export-archives")};
    QString statement;
    int researches = 0;
    int damaged = 0;
};

bool LoadArchives(ArchiveTable& table, const QStringList& archives, bool items, QTextStream& err)
{
    const QString path = table.dir.filePath(QStringLiteral("archives.db"));
    QString error;
    if (!table.dir.isValid() || !CreateDatabase(path, &error) || !table.con.open(path)) {
        err << "vemra: Cannot prepare the table of the archives: "
            << (error.isEmpty() ? table.con.lastError() : error) << "\n";
        return false;
    }
    QSqlQuery q(table.con.database());
    // Beside the archive's file name, whose research it is as one name.
    for (const char* column : {"archive", "name"}) {
        if (!q.exec(QStringLiteral("ALTER TABLE Vemra ADD COLUMN \"%1\" VARCHAR(255)").arg(QLatin1String(column)))) {
            err << "vemra: Cannot prepare the table of the archives: " << q.lastError().text() << "\n";
            return false;
        }
    }
    Progress progress(err);
    for (qsizetype i = 0; i < archives.size(); ++i) {
        const QString& file = archives.at(i);
        ResearchRow row;
        ArchiveIdentity identity;
        QString message;
        if (!ReadArchiveResearch(file, &row, &message, &identity)) {
            // The loader's message may run over lines; one line here.
            err << "vemra: " << file << ": " << QString(message).replace(QLatin1Char('\n'), QLatin1Char(' '))
                << "\n";
            ++table.damaged;
            continue;
        }
        const qint64 id = InsertResearch(table.con, row, &message);
        if (id < 0) {
            err << "vemra: " << file << ": " << message << "\n";
            ++table.damaged;
            continue;
        }
        // DateStamp: the archive's date alone, or NULL; never the time of
        // this export.
        q.prepare(QStringLiteral("UPDATE Vemra SET \"archive\" = ?, \"name\" = ?, \"DateStamp\" = ? "
                                 "WHERE \"id\" = ?"));
        q.addBindValue(QFileInfo(file).fileName());
        q.addBindValue(identity.name.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(identity.name));
        q.addBindValue(identity.date.isValid() ? QVariant(identity.date.toString(Qt::ISODate))
                                               : QVariant(QMetaType(QMetaType::QString)));
        q.addBindValue(id);
        if (!q.exec()) {
            err << "vemra: " << file << ": " << q.lastError().text() << "\n";
            return false;
        }
        ++table.researches;
        progress.report(QStringLiteral("read %1 of %2 archives").arg(i + 1).arg(archives.size()));
    }
    if (items) {
        QStringList columns = ColumnNames(ItemColumns());
        columns.removeFirst();  // research_id: the archive names the research
        table.statement = QStringLiteral("select a.\"archive\", %1 from VemraItems i join Vemra a on "
                                         "a.\"id\" = i.\"research_id\" order by i.\"research_id\", i.\"item\"")
                              .arg(QuotedList(columns, QStringLiteral("i.")));
    } else {
        table.statement = QStringLiteral("select \"archive\", \"name\", %1, \"DateStamp\" from Vemra order by \"id\"")
                              .arg(QuotedList(ArchiveResearchColumns()));
    }
    return true;
}

void DescribeOptions(QCommandLineParser& parser)
{
    parser.setApplicationDescription(QStringLiteral(
        "Writes one table to OUT without opening a window: every research of the\n"
        "database (the table Vemra), or with --items every item (the table VemraItems).\n"
        "When archive files are named, the table is made from those archives instead:\n"
        "per research the archive's file name, the person's name as one text (name),\n"
        "the columns of Vemra that an archive holds and its date (DateStamp, a date\n"
        "without a time of day); with --items one row per item. Each archive is read\n"
        "as the program's Open reads it; one that cannot be read is reported on\n"
        "standard error with its file name, the others are still written, and the exit\n"
        "status is 1.\n\n"
        "The format follows the extension of OUT (.csv, .xlsx, .sav, .wk3, .dbf, .db,\n"
        ".xls, .txt, .html, .xml) unless --format names it. An existing OUT is\n"
        "replaced; a research database never is. A dBASE, Paradox, text or HTML table\n"
        "takes its format's extension (.dbf, .db, .txt, .htm): the file written is\n"
        "the one the command names when it is done.\n\n"
        "Examples:\n"
        "  vemra export researches.sav\n"
        "  vemra export researches.xlsx\n"
        "  vemra export items.dbf --items --database postgresql://lab@dbhost/vemra\n"
        "  vemra export merged.csv archives/*.txt"));
    parser.addOption({QStringList{QStringLiteral("h"), QStringLiteral("help")},
                      QStringLiteral("Shows this help and exits.")});
    parser.addOption({QStringLiteral("items"),
                      QStringLiteral("Writes one row per item instead of one row per research.")});
    parser.addOption({QStringLiteral("database"),
                      QStringLiteral("Reads the database at <location> instead of Vemra.db beside the "
                                     "program: an SQLite file, or postgresql://USER@HOST[:PORT]/DBNAME."),
                      QStringLiteral("location")});
    parser.addOption({QStringLiteral("format"),
                      QStringLiteral("The format of OUT: %1.").arg(QLatin1String(format_help)),
                      QStringLiteral("format")});
    parser.addPositionalArgument(QStringLiteral("OUT"), QStringLiteral("The file to write."));
    parser.addPositionalArgument(QStringLiteral("ARCHIVE"),
                                 QStringLiteral("Research archive files to read instead of the database."),
                                 QStringLiteral("[ARCHIVE ...]"));
}

} // namespace

int ExportFormatFor(const QString& file, const QString& format, QString* error)
{
    if (!format.isEmpty()) {
        for (const FormatName& f : formats) {
            if (format.compare(QLatin1String(f.name), Qt::CaseInsensitive) == 0) {
                return f.code;
            }
        }
        bool number = false;
        const int code = format.toInt(&number);
        if (number && code >= 0 && code <= export_sav) {
            return code;
        }
        if (error) {
            *error = QStringLiteral("--format is one of %1.").arg(QLatin1String(format_help));
        }
        return -1;
    }
    const QString extension = QFileInfo(file).suffix();
    for (const FormatName& f : formats) {
        if (*f.extension && extension.compare(QLatin1String(f.extension), Qt::CaseInsensitive) == 0) {
            return f.code;
        }
    }
    if (error) {
        *error = QStringLiteral("The extension of %1 names no format; give --format: %2.")
                     .arg(file, QLatin1String(format_help));
    }
    return -1;
}

int RunExportCommand(const QStringList& arguments, const QString& default_location, QTextStream& out,
                     QTextStream& err)
{
    QCommandLineParser parser;
    DescribeOptions(parser);
    auto usage_error = [&](const QString& text) {
        err << "vemra export: " << text << "\n"
            << "Try 'vemra export --help' for more information.\n";
        err.flush();
        return 2;
    };
    if (!parser.parse(QStringList{QStringLiteral("vemra export")} + arguments)) {
        return usage_error(parser.errorText());
    }
    const QStringList given = parser.optionNames();
    for (qsizetype i = 0; i < given.size(); ++i) {
        if (given.indexOf(given.at(i), i + 1) >= 0) {
            return usage_error(QStringLiteral("The option --%1 is given more than once.").arg(given.at(i)));
        }
    }
    if (parser.isSet(QStringLiteral("help"))) {
        QString help = parser.helpText();
        help.replace(QRegularExpression(QStringLiteral("^Usage: \\S+")), QStringLiteral("Usage: vemra export"));
        out << help;
        out.flush();
        return 0;
    }
    QStringList positional = parser.positionalArguments();
    if (positional.isEmpty() || positional.first().isEmpty()) {
        return usage_error(QStringLiteral("Name the file to write."));
    }
    const QString file = positional.takeFirst();
    const bool items = parser.isSet(QStringLiteral("items"));
    QString format_error;
    const int code = ExportFormatFor(file, parser.value(QStringLiteral("format")), &format_error);
    if (code < 0) {
        return usage_error(format_error);
    }
    if (!positional.isEmpty() && parser.isSet(QStringLiteral("database"))) {
        return usage_error(QStringLiteral("The table comes from the database or from archives, not both."));
    }
    QString location = default_location;
    if (parser.isSet(QStringLiteral("database"))) {
        location = parser.value(QStringLiteral("database"));
        if (location.isEmpty()) {
            return usage_error(QStringLiteral("--database needs a location."));
        }
    }

    // The file the format really writes, which the message names. The
    // export is made onto that file, so that running the command again
    // replaces it; OUT, when it is another file, is left as it is, and
    // refused when it is a research database.
    const QString written = ExportedFileName(file, code);
    // A wait on the server that makes no progress for the stated time cuts
    // the connection (ServerWait.h): the export then fails, naming the
    // server, instead of hanging.
    std::unique_ptr<ServerWait> wait;
    auto export_query = [&](const QSqlDatabase& db, const QString& statement) {
        if (written != file) {
            RefuseResearchDatabase(db, file);
        }
        return ExportQuery(db, statement, written, code, QStringLiteral("data"), [&wait](qint64) {
            if (wait) {
                wait->progress();
            }
            return true;
        });
    };
    const QString rows_word = items ? QStringLiteral("item") : QStringLiteral("research");
    auto counted = [&](int rows) {
        return QStringLiteral("%1 %2").arg(rows).arg(rows == 1 ? rows_word
                                                       : items ? QStringLiteral("items")
                                                               : QStringLiteral("researches"));
    };
    int status = 1;
    try {
        if (positional.isEmpty()) {
            // Read only: an export leaves the database byte for byte as it was.
            ResearchDatabase con(QStringLiteral("vemra-export"));
            if (!con.open(location, DatabaseAccess::ReadOnly)) {
                err << "vemra: Cannot open the database " << DisplayNameOf(location) << ": " << con.lastError()
                    << "\n";
            } else {
                QSqlDatabase db = con.database();
                wait = std::make_unique<ServerWait>(db);
                // However the export ends, the watch ends before the
                // connection it watches.
                struct EndWatch {
                    std::unique_ptr<ServerWait>& watch;
                    ~EndWatch() { watch.reset(); }
                } end_watch{wait};
                // The count and the rows come from one snapshot: the
                // announced number is the number written, whatever other
                // computers store meanwhile. The export keeps this
                // transaction and changes nothing in it.
                const bool snapshot = db.transaction();
                if (snapshot && con.engine() == DatabaseEngine::PostgreSql) {
                    QSqlQuery(db).exec(QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY"));
                }
                QSqlQuery count(db);
                if (count.exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(items ? QStringLiteral("VemraItems") : QStringLiteral("Vemra"))) &&
                    count.next()) {
                    AnnounceLongWrite(err, count.value(0).toLongLong(), file);
                }
                count.finish();
                const QString statement = items ? QStringLiteral("select * from VemraItems order by "
                                                                 "\"research_id\", \"item\"")
                                                : QStringLiteral("select * from Vemra order by id");
                int rows = 0;
                try {
                    rows = export_query(db, statement);
                } catch (const ExportError&) {
                    // The watch ends before the connection does.
                    const bool expired = wait->expired();
                    const int seconds = wait->seconds();
                    wait.reset();
                    if (expired) {
                        throw ExportError(WaitExpiredText(con.displayName(), seconds));
                    }
                    throw;
                }
                if (snapshot) {
                    db.rollback();
                }
                wait.reset();
                out << "Exported " << counted(rows) << " of " << DisplayNameOf(location) << " to " << written << "\n";
                status = 0;
            }
        } else {
            ArchiveTable table;
            if (LoadArchives(table, positional, items, err)) {
                AnnounceLongWrite(err, table.researches, file);
                const int rows = export_query(table.con.database(), table.statement);
                out << "Exported " << counted(rows) << " from " << table.researches << " of "
                    << positional.size() << (positional.size() == 1 ? " archive" : " archives") << " to "
                    << written << "\n";
                status = table.damaged > 0 ? 1 : 0;
            }
        }
    } catch (const ExportError& e) {
        err << "vemra: Failed to transfer data: " << e.message() << "\n";
        status = 1;
    }
    out.flush();
    err.flush();
    return status;
}

} // namespace vemra
