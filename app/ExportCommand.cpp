#include "app/ExportCommand.h"

#include "base/NewFile.h"

#include "database/export/ADOExport.h"
#include "database/export/ExportMeter.h"
#include "database/BidsDataset.h"
#include "database/LocationText.h"
#include "database/ResearchDatabase.h"
#include "database/ResearchRow.h"
#include "database/ServerWait.h"
#include "scoring/Archive.h"
#include "scoring/ArchiveRows.h"
#include "settings/StationGeometry.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace vemra {

namespace {

struct FormatName {
    const char* name;       // for --format
    const char* extension;  // chosen by a file of this extension; empty: by --format only
    // The value handed to ExportQuery; several names may share one, as html and htm do.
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
    "xls3 (Excel 3.0), xls8 (Excel 8.0), txt, html, xml, or one of the format codes 1, 4, 6 and 8 to 19";

// The codes the command writes: those with a writer of their own.
bool WrittenCode(int code)
{
    return code == export_excel3 || code == export_excel8 || code == export_lotus_wk3 ||
           (code >= export_dbase3 && code <= export_sav);
}

// The extension a code's file has: two codes of one extension write the
// same kind of file (Excel 3.0 and 8.0 both .xls).
QString ExtensionOfCode(int code)
{
    switch (code) {
    case export_excel3:
    case export_excel8:
        return QStringLiteral("xls");
    case export_lotus_wk3:
        return QStringLiteral("wk3");
    case export_dbase3:
    case export_dbase4:
    case export_dbase5:
        return QStringLiteral("dbf");
    case export_paradox3:
    case export_paradox4:
    case export_paradox5:
        return QStringLiteral("db");
    case export_text:
        return QStringLiteral("txt");
    case export_html:
        return QStringLiteral("htm");
    case export_xml:
        return QStringLiteral("xml");
    case export_csv:
        return QStringLiteral("csv");
    case export_xlsx:
        return QStringLiteral("xlsx");
    case export_sav:
        return QStringLiteral("sav");
    default:
        return QString();
    }
}

// A file name as one line of a message: control characters (a line break
// in a name) written as escapes.
QString Printable(const QString& text)
{
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\n') {
            shown += QLatin1String("\\n");
        } else if (u == u'\r') {
            shown += QLatin1String("\\r");
        } else if (u == u'\t') {
            shown += QLatin1String("\\t");
        } else if (u < 0x20 || u == 0x7f) {
            shown += QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
        } else {
            shown += c;
        }
    }
    return shown;
}

// The identity of a file for telling whether two names name it: its
// device and inode where it exists, else its canonical path (that of its
// folder where the file itself is not there).
QString FileKey(const QString& path)
{
#ifdef Q_OS_UNIX
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
        return QStringLiteral("%1:%2").arg(qulonglong(st.st_dev)).arg(qulonglong(st.st_ino));
    }
#endif
    const QFileInfo info(path);
    QString full = info.canonicalFilePath();
    if (full.isEmpty()) {
        const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
        full = folder.isEmpty() ? info.absoluteFilePath() : QDir(folder).filePath(info.fileName());
    }
    return QLatin1Char('/') + full;
}

// One file under two names (a link, "./a" and "a", a hard link).
bool SameFile(const QString& a, const QString& b)
{
    return FileKey(a) == FileKey(b);
}

bool RegularFileOrNothing(const QString& path);

// Whether the file is a research archive (its text begins with the
// archive's magic): research data that an export never replaces.
bool IsResearchArchive(const QString& path)
{
    QFile file(path);
    if (!RegularFileOrNothing(path) || !file.open(QIODevice::ReadOnly)) {
        return false;
    }
    QByteArray head = file.read(3 + archive_magic.size());
    if (head.startsWith("\xEF\xBB\xBF")) {
        head.remove(0, 3);
    }
    return head.startsWith(QByteArray(archive_magic.data(), archive_magic.size()));
}

// Whether the archive is a regular file (or a link to one) that can be
// read without waiting: a pipe would block the export for ever.
bool RegularFileOrNothing(const QString& path)
{
#ifdef Q_OS_UNIX
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) != 0 || S_ISREG(info.st_mode);
#else
    const QFileInfo info(path);
    return !info.exists() || info.isFile();
#endif
}

// SIGINT, SIGTERM and SIGHUP during an export: noted, so that the export
// stops at the next row or archive and removes what it made (the temporary
// table of the archives, the unfinished file beside OUT); the signal is
// then raised again, so the caller sees the program end by it.
volatile std::sig_atomic_t interrupting_signal = 0;

extern "C" void NoteInterrupt(int signal_number)
{
    interrupting_signal = signal_number;
}

class InterruptWatch {
public:
    InterruptWatch()
    {
        interrupting_signal = 0;
#ifdef Q_OS_UNIX
        struct sigaction action {};
        action.sa_handler = NoteInterrupt;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (std::size_t i = 0; i < std::size(signals_); ++i) {
            // A signal the program was started to ignore (nohup, a
            // background job of a script) stays ignored.
            sigaction(signals_[i], nullptr, &old_[i]);
            if (old_[i].sa_handler != SIG_IGN) {
                sigaction(signals_[i], &action, nullptr);
            }
        }
#else
        old_ = std::signal(SIGINT, NoteInterrupt);
#endif
    }
    ~InterruptWatch() { restore(); }
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    static bool interrupted() { return interrupting_signal != 0; }

    // Ends the program by the signal that came, if one did, once
    // everything the export made has been removed.
    void raiseAgain()
    {
        const int signal_number = interrupting_signal;
        restore();
        if (signal_number != 0) {
            std::signal(signal_number, SIG_DFL);
            std::raise(signal_number);
        }
    }

private:
    void restore()
    {
        if (restored_) {
            return;
        }
        restored_ = true;
#ifdef Q_OS_UNIX
        for (std::size_t i = 0; i < std::size(signals_); ++i) {
            sigaction(signals_[i], &old_[i], nullptr);
        }
#else
        std::signal(SIGINT, old_);
#endif
    }

    bool restored_ = false;
#ifdef Q_OS_UNIX
    const int signals_[3] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction old_[3] {};
#else
    void (*old_)(int) = nullptr;
#endif
};

// Progress for long runs: a line at most every second.
class Progress {
public:
    // The clock starts with the object, so a run that is over within the first second prints
    // nothing.
    explicit Progress(QTextStream& err) : err_(err) { clock_.start(); }
    void report(const QString& text)
    {
        // Time is looked at only when report is called: a single slow archive delays the line, and
        // calls within the same second are dropped, not queued.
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
    // 9999 rows are written without a word, 10000 are announced. The flush makes the line appear
    // before the long write and not after it.
    if (rows >= 10000) {
        err << "vemra: writing " << rows << " rows to " << file << "\n";
        err.flush();
    }
}

QString QuotedList(const QStringList& names, const QString& prefix = QString())
{
    QStringList quoted;
    for (const QString& name : names) {
        // The prefix stays outside the quoted name, so that "i." works as a table alias in front
        // of the column.
        quoted << prefix + QuotedColumn(name);
    }
    return quoted.join(QStringLiteral(", "));
}

// The archives as a table of their own: a temporary database of the
// program's schema with the archive's path (as named) beside each research,
// and the statement that reads it for the export. Archives that cannot be
// read are reported and left out; a file named twice is read once.
struct ArchiveTable {
    QTemporaryDir dir;
    ResearchDatabase con{QStringLiteral("vemra-export-archives")};
    QString statement;
    int named = 0;       // distinct files named
    int researches = 0;
    int damaged = 0;
};

bool LoadArchives(ArchiveTable& table, const QStringList& archives, bool items, QTextStream& err,
                  const DisplayGeometry* geometry = nullptr, bool display = false, bool quiet = false)
{
    const QString folder = QDir::toNativeSeparators(QDir::tempPath());
    // A full temporary folder is said so: the archives are not to blame.
    const auto failed = [&](const char* what) {
        return FolderIsFull(folder)
                   ? QStringLiteral("The temporary folder %1 is full: the table of the archives could not be %2 "
                                    "there (set TMPDIR to use another folder): ")
                         .arg(folder, QLatin1String(what))
                   : QStringLiteral("The table of the archives could not be %1 in the temporary folder %2 (set "
                                    "TMPDIR to use another folder): ")
                         .arg(QLatin1String(what), folder);
    };
    const QString path = table.dir.filePath(QStringLiteral("archives.db"));
    QString error;
    if (!table.dir.isValid() || !CreateDatabase(path, &error) || !table.con.open(path)) {
        err << "vemra: " << failed("made")
            << (!table.dir.isValid() ? table.dir.errorString() : error.isEmpty() ? table.con.lastError() : error)
            << "\n";
        return false;
    }
    QSqlQuery q(table.con.database());
    // A throwaway table: nothing of it needs to reach the disk.
    if (!q.exec(QStringLiteral("PRAGMA synchronous=OFF"))) {
        err << "vemra: " << failed("made") << q.lastError().text() << "\n";
        return false;
    }
    // Beside the archive's path, whose research it is as one name.
    for (const char* column : {"archive", "name"}) {
        if (!q.exec(QStringLiteral("ALTER TABLE Vemra ADD COLUMN \"%1\" VARCHAR(255)").arg(QLatin1String(column)))) {
            err << "vemra: " << failed("made") << q.lastError().text() << "\n";
            return false;
        }
    }
    // The table lives in the temporary folder: a failure to write it is
    // that folder's (full, or its files limited), not the archive's.
    auto table_failure = [&](const QString& message) {
        err << "vemra: " << failed("written") << message << "\n";
        err.flush();
        return false;
    };
    Progress progress(err);
    QHash<QString, QString> seen;  // file key -> the name first given
    for (qsizetype i = 0; i < archives.size(); ++i) {
        if (InterruptWatch::interrupted()) {
            return false;
        }
        const QString& file = archives.at(i);
        const QString shown = Printable(file);
        const QString key = FileKey(file);
        if (const auto first = seen.constFind(key); first != seen.constEnd()) {
            err << "vemra: " << shown << ": the same file as " << Printable(first.value())
                << ", named before; read once\n";
            err.flush();
            continue;
        }
        seen.insert(key, file);
        ++table.named;
        if (!RegularFileOrNothing(file)) {
            err << "vemra: " << shown << ": not a regular file (a folder, a pipe or a device); skipped\n";
            err.flush();
            ++table.damaged;
            continue;
        }
        ResearchRow row;
        ArchiveIdentity identity;
        QString message;
        if (!ReadArchiveResearch(file, &row, &message, &identity, geometry)) {
            // The loader's message may run over lines; one line here.
            err << "vemra: " << shown << ": " << Printable(QString(message).replace(QLatin1Char('\n'), QLatin1Char(' ')))
                << "\n";
            err.flush();
            ++table.damaged;
            continue;
        }
        const qint64 id = InsertResearch(table.con, row, &message);
        if (id < 0) {
            return table_failure(message);
        }
        // DateStamp: the archive's date alone, or NULL; never the time of
        // this export.
        q.prepare(QStringLiteral("UPDATE Vemra SET \"archive\" = ?, \"name\" = ?, \"DateStamp\" = ? "
                                 "WHERE \"id\" = ?"));
        q.addBindValue(file);
        q.addBindValue(identity.name.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(identity.name));
        q.addBindValue(identity.date.isValid() ? QVariant(identity.date.toString(Qt::ISODate))
                                               : QVariant(QMetaType(QMetaType::QString)));
        q.addBindValue(id);
        if (!q.exec()) {
            return table_failure(q.lastError().text());
        }
        ++table.researches;
        if (!quiet) {
            progress.report(QStringLiteral("read %1 of %2 archives").arg(i + 1).arg(archives.size()));
        }
    }
    if (display) {
        QStringList columns = ColumnNames(DisplayColumns());
        columns.removeFirst();  // research_id: the archive names the research
        table.statement = QStringLiteral("select a.\"archive\", %1 from VemraDisplay d join Vemra a on "
                                         "a.\"id\" = d.\"research_id\" order by d.\"research_id\"")
                              .arg(QuotedList(columns, QStringLiteral("d.")));
    } else if (items) {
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
        "database (the table Vemra), with --items every item (the table VemraItems), or\n"
        "with --markers every event marker (the table VemraMarkers).\n"
        "When archive files are named, the table is made from those archives instead:\n"
        "per research the archive's path as named, the person's name as one text\n"
        "(name), the columns of Vemra that an archive holds and its date (DateStamp, a\n"
        "date without a time of day); with --items one row per item. Each archive is\n"
        "read as the program's Open reads it; one that cannot be read is reported on\n"
        "standard error with its file name, the others are still written, and the exit\n"
        "status is 1.\n\n"
        "The format follows the extension of OUT (.csv, .xlsx, .sav, .wk3, .dbf, .db,\n"
        ".xls, .txt, .html, .xml) unless --format names it; an OUT whose extension\n"
        "names another format is refused. A dBASE, Paradox, text or HTML table takes\n"
        "its format's extension (.dbf, .db, .txt, .htm): the file written is the one\n"
        "the command names when it is done.\n\n"
        "An existing regular OUT is replaced, keeping its access rights. Refused before\n"
        "anything is written: a research database or a file SQLite keeps beside one, a\n"
        "file that cannot be read to check that, a research archive, one of the\n"
        "archives read, a folder, a device, pipe or socket. When no archive can be read\n"
        "nothing is written. An archive named twice is read once; one that is not a\n"
        "regular file is skipped. Interrupted, the command removes what it began. Name\n"
        "files that begin with \"-\" after --.\n\n"
        "Examples:\n"
        "  vemra export researches.sav\n"
        "  vemra export researches.xlsx\n"
        "  vemra export items.dbf --items --database postgresql://lab@dbhost/vemra\n"
        "  vemra export merged.csv archives/*.txt\n"
        "  vemra export --bids dataset --bids-key dataset-key.tsv"));
    parser.addOption({QStringList{QStringLiteral("h"), QStringLiteral("help")},
                      QStringLiteral("Shows this help and exits.")});
    parser.addOption({QStringLiteral("items"),
                      QStringLiteral("Writes one row per item instead of one row per research.")});
    parser.addOption({QStringLiteral("markers"),
                      QStringLiteral("Writes one row per event marker of the database's researches.")});
    // The display's geometry: the degrees of archives, and the display table.
    parser.addOption({QStringLiteral("display"),
                      QStringLiteral("Writes the table VemraDisplay: one row per research with its display's "
                                     "geometry and its errors in degrees of visual angle (from archives: one "
                                     "row per archive, with the three options below).")});
    parser.addOption({QStringLiteral("viewing-distance"),
                      QStringLiteral("With archives: the distance from the eye to the screen centre, in mm "
                                     "(250 to 3000). Goes with --screen-size and --screen-pixels; the item "
                                     "and display tables then hold degrees of visual angle."),
                      QStringLiteral("mm")});
    parser.addOption({QStringLiteral("screen-size"),
                      QStringLiteral("With archives: the screen's visible width and height in mm, as 531x299."),
                      QStringLiteral("WxH")});
    parser.addOption({QStringLiteral("screen-pixels"),
                      QStringLiteral("With archives: the screen's width and height in pixels, as 1920x1080."),
                      QStringLiteral("WxH")});
    parser.addOption({QStringLiteral("database"),
                      QStringLiteral("Reads the database at <location> instead of Vemra.db beside the "
                                     "program: an SQLite file, or postgresql://USER@HOST[:PORT]/DBNAME."),
                      QStringLiteral("location")});
    parser.addOption({QStringLiteral("format"),
                      QStringLiteral("The format of OUT: %1.").arg(QLatin1String(format_help)),
                      QStringLiteral("format")});
    parser.addOption({QStringLiteral("bids"),
                      QStringLiteral("Writes a dataset in the Brain Imaging Data Structure to the new (or "
                                     "empty) folder <dir> instead of a table: one recording per research, "
                                     "without names; no OUT is named then."),
                      QStringLiteral("dir")});
    parser.addOption({QStringLiteral("bids-key"),
                      QStringLiteral("With --bids: writes the table that links each participant and session "
                                     "to its research, name and date to the new file <file>, outside the "
                                     "dataset."),
                      QStringLiteral("file")});
    parser.addOption({QStringLiteral("quiet"),
                      QStringLiteral("Shows no progress on standard error (on a terminal one line redrawn in "
                                     "place, elsewhere a line every 5 seconds of a long export).")});
    parser.addPositionalArgument(QStringLiteral("OUT"), QStringLiteral("The file to write."));
    parser.addPositionalArgument(QStringLiteral("ARCHIVE"),
                                 QStringLiteral("Research archive files to read instead of the database."),
                                 QStringLiteral("[ARCHIVE ...]"));
}

// The database of --database (a file or a server's URL, read strictly), or
// `default_location` without the option. False with the usage error.
bool ReadDatabaseOption(const QCommandLineParser& parser, const QString& default_location, QString* location,
                        QString* error)
{
    *location = default_location;
    if (!parser.isSet(QStringLiteral("database"))) {
        return true;
    }
    const QString typed = parser.value(QStringLiteral("database"));
    if (typed.isEmpty()) {
        *error = QStringLiteral("--database needs a location.");
        return false;
    }
    return ReadLocationText(typed, location, error);
}

// Opens the database for reading only, so that an export leaves it byte
// for byte as it was; a failure is reported on `err`.
bool OpenForReading(ResearchDatabase& con, const QString& location, QTextStream& err)
{
    if (!IsPostgresLocation(location) && !QFileInfo::exists(location)) {
        err << "vemra: Cannot open the database " << Printable(location) << ": the file does not exist.\n";
        return false;
    }
    if (!con.open(location, DatabaseAccess::ReadOnly)) {
        err << "vemra: Cannot open the database " << Printable(DisplayNameOf(location)) << ": " << con.lastError()
            << "\n";
        return false;
    }
    return true;
}

// --viewing-distance, --screen-size and --screen-pixels: all three or none,
// and only for archives (a database holds its own display). False with the
// usage error in `error`.
bool ReadGeometryOptions(const QCommandLineParser& parser, bool from_archives,
                         std::optional<DisplayGeometry>* geometry, QString* error)
{
    const QStringList geometry_options{QStringLiteral("viewing-distance"), QStringLiteral("screen-size"),
                                       QStringLiteral("screen-pixels")};
    int geometry_given = 0;
    for (const QString& option : geometry_options) {
        geometry_given += parser.isSet(option) ? 1 : 0;
    }
    if (geometry_given == 0) {
        return true;
    }
    if (geometry_given < 3) {
        *error = QStringLiteral("--viewing-distance, --screen-size and --screen-pixels go together.");
        return false;
    }
    if (!from_archives) {
        *error = QStringLiteral("--viewing-distance, --screen-size and --screen-pixels describe the "
                                "display of archives; the database holds its own.");
        return false;
    }
    DisplayGeometry g;
    if (!ParseGeometryArguments(parser.value(geometry_options[0]), parser.value(geometry_options[1]),
                                parser.value(geometry_options[2]), &g, error)) {
        return false;
    }
    *geometry = g;
    return true;
}

// vemra export --bids DIR [--bids-key FILE] [--database LOCATION | ARCHIVE ...]
template <typename UsageError>
int RunBidsExport(const QCommandLineParser& parser, const QStringList& archives, const QString& default_location,
                  QTextStream& out, QTextStream& err, UsageError usage_error)
{
    const QString dir = parser.value(QStringLiteral("bids"));
    if (dir.isEmpty()) {
        return usage_error(QStringLiteral("--bids needs a folder."));
    }
    for (const char* option : {"items", "format", "display"}) {
        if (parser.isSet(QString::fromLatin1(option))) {
            return usage_error(QStringLiteral("--%1 does not go with --bids.").arg(QLatin1String(option)));
        }
    }
    std::optional<DisplayGeometry> geometry;
    {
        QString geometry_error;
        if (!ReadGeometryOptions(parser, !archives.isEmpty(), &geometry, &geometry_error)) {
            return usage_error(geometry_error);
        }
    }
    BidsOptions options;
    options.dir = dir;
    options.key_file = parser.value(QStringLiteral("bids-key"));
    if (parser.isSet(QStringLiteral("bids-key")) && options.key_file.isEmpty()) {
        return usage_error(QStringLiteral("--bids-key needs a file."));
    }
    // Files only: a URL here is a slip, and may hold a password that no
    // message is to repeat.
    for (const QString& name : archives + QStringList{dir, options.key_file}) {
        if (LooksLikeUrl(name)) {
            return usage_error(QStringLiteral("The dataset, its key and the archives are files; a URL (%1:...) "
                                              "names a database, with --database.")
                                   .arg(name.trimmed().section(QLatin1Char(':'), 0, 0)));
        }
    }
    if (!archives.isEmpty() && parser.isSet(QStringLiteral("database"))) {
        return usage_error(QStringLiteral("The dataset comes from the database or from archives, not both."));
    }
    QString location;
    {
        QString location_error;
        if (!ReadDatabaseOption(parser, default_location, &location, &location_error)) {
            return usage_error(location_error);
        }
    }
    InterruptWatch watch;
    options.cancelled = [] { return InterruptWatch::interrupted(); };
    BidsSummary summary;
    QString error;
    bool written = false;
    int status = 1;
    if (archives.isEmpty()) {
        // Read only: the dataset leaves the database byte for byte as it was.
        ResearchDatabase con(QStringLiteral("vemra-export"));
        if (OpenForReading(con, location, err)) {
            options.source = QStringLiteral("a research database");
            written = WriteBidsDataset(con.database(), options, &summary, &error);
            status = written ? 0 : 1;
        }
    } else {
        ArchiveTable table;
        if (!LoadArchives(table, archives, false, err, geometry ? &*geometry : nullptr)) {
            // reported
        } else if (table.researches == 0) {
            err << "vemra: No archive could be read: no dataset was written.\n";
        } else {
            options.source = QStringLiteral("%1 research archives").arg(table.researches);
            written = WriteBidsDataset(table.con.database(), options, &summary, &error);
            status = written && table.damaged == 0 ? 0 : 1;
        }
    }
    if (InterruptWatch::interrupted()) {
        err << "vemra: Interrupted: the dataset was stopped and what it had begun was removed.\n";
        status = 130;
    } else if (written) {
        out << "Wrote the dataset " << Printable(dir) << ": " << summary.researches
            << (summary.researches == 1 ? " research of " : " researches of ") << summary.participants
            << (summary.participants == 1 ? " participant, " : " participants, ") << summary.items
            << (summary.items == 1 ? " item" : " items");
        if (!options.key_file.isEmpty()) {
            out << "; its key (with the names) is " << Printable(options.key_file);
        }
        out << "\n";
        if (summary.without_items > 0) {
            err << "vemra: " << summary.without_items
                << (summary.without_items == 1 ? " research was" : " researches were")
                << " left out: the database holds no items of them (stored before it kept items).\n";
        }
    } else if (!error.isEmpty()) {
        err << "vemra: " << error << "\n";
    }
    out.flush();
    err.flush();
    watch.raiseAgain();
    return status;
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
        if (number && WrittenCode(code)) {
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
        // A file whose name begins with "-" reads as options (-rf.txt as
        // -r -f -. ...): the message names the argument and the way out.
        if (!parser.unknownOptionNames().isEmpty()) {
            for (const QString& argument : arguments) {
                if (argument == QLatin1String("--")) {
                    break;
                }
                // Only the name: a value after "=" may be a URL with a password.
                const QString name = argument.section(QLatin1Char('='), 0, 0);
                const bool known = QStringList{QStringLiteral("-h"), QStringLiteral("--help"), QStringLiteral("--items"),
                                               QStringLiteral("--database"), QStringLiteral("--format"), QStringLiteral("--quiet")}
                                       .contains(name);
                if (argument.startsWith(QLatin1Char('-')) && !known &&
                    (name.contains(QLatin1Char('.')) || name.contains(QLatin1Char('/')))) {
                    return usage_error(QStringLiteral("Unknown option %1. To name a file whose name begins "
                                                      "with \"-\", put -- before the files: vemra export "
                                                      "[options] -- OUT [ARCHIVE ...]")
                                           .arg(Printable(name)));
                }
            }
        }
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
    if (parser.isSet(QStringLiteral("bids"))) {
        return RunBidsExport(parser, positional, default_location, out, err, usage_error);
    }
    if (parser.isSet(QStringLiteral("bids-key"))) {
        return usage_error(QStringLiteral("--bids-key goes with --bids."));
    }
    if (positional.isEmpty() || positional.first().isEmpty()) {
        return usage_error(QStringLiteral("Name the file to write."));
    }
    // Files only: a URL here is a slip, and may hold a password that no
    // message is to repeat.
    for (const QString& name : positional) {
        if (LooksLikeUrl(name)) {
            return usage_error(QStringLiteral("OUT and the archives are files; a URL (%1:...) names a database, "
                                              "with --database.")
                                   .arg(name.trimmed().section(QLatin1Char(':'), 0, 0)));
        }
    }
    const QString file = positional.takeFirst();
    const bool items = parser.isSet(QStringLiteral("items"));
    const bool markers = parser.isSet(QStringLiteral("markers"));
    if (markers && (items || parser.isSet(QStringLiteral("display")))) {
        return usage_error(QStringLiteral("--markers and --%1 name two tables; give one.")
                               .arg(items ? QStringLiteral("items") : QStringLiteral("display")));
    }
    if (markers && !positional.isEmpty()) {
        return usage_error(QStringLiteral("--markers reads the database: archives hold no markers."));
    }
    const QString format = parser.value(QStringLiteral("format"));
    if (parser.isSet(QStringLiteral("format")) && format.isEmpty()) {
        return usage_error(QStringLiteral("--format needs a format: %1.").arg(QLatin1String(format_help)));
    }
    // The display's geometry for archives: all three options or none.
    const bool display = parser.isSet(QStringLiteral("display"));
    std::optional<DisplayGeometry> geometry;
    {
        QString geometry_error;
        if (!ReadGeometryOptions(parser, !positional.isEmpty(), &geometry, &geometry_error)) {
            return usage_error(geometry_error);
        }
    }
    if (display && items) {
        return usage_error(QStringLiteral("--display and --items each name a table: give one of them."));
    }
    if (display && !positional.isEmpty() && !geometry) {
        return usage_error(QStringLiteral("--display from archives needs --viewing-distance, --screen-size and "
                                          "--screen-pixels."));
    }
    QString format_error;
    const int code = ExportFormatFor(file, format, &format_error);
    if (code < 0) {
        return usage_error(format_error);
    }
    // A file named as one format and written as another would mislead
    // every program that opens it by its name.
    if (!format.isEmpty()) {
        const int named = ExportFormatFor(file, QString(), nullptr);
        if (named >= 0 && ExtensionOfCode(named) != ExtensionOfCode(code)) {
            return usage_error(QStringLiteral("%1 is named as a .%2 file, but --format %3 writes a .%4 file. "
                                              "Name the file .%4, or leave --format out.")
                                   .arg(Printable(file), QFileInfo(file).suffix(), format, ExtensionOfCode(code)));
        }
    }
    if (!positional.isEmpty() && parser.isSet(QStringLiteral("database"))) {
        return usage_error(QStringLiteral("The table comes from the database or from archives, not both."));
    }
    QString location;
    {
        QString location_error;
        if (!ReadDatabaseOption(parser, default_location, &location, &location_error)) {
            return usage_error(location_error);
        }
    }

    // The file the format really writes, which the message names. The
    // export is made onto that file, so that running the command again
    // replaces it; OUT, when it is another file, is left as it is, and
    // refused when it is a research database.
    const QString written = ExportedFileName(file, code);
    // Neither may be one of the archives read.
    for (const QString& archive : positional) {
        for (const QString& target : written == file ? QStringList{file} : QStringList{file, written}) {
            if (SameFile(archive, target)) {
                return usage_error(
                    QStringLiteral("The export would write %1, which is the archive %2 it is to read. "
                                   "Nothing was written; name the file to write first, then the archives.")
                        .arg(Printable(target), Printable(archive)));
            }
        }
    }

    // `vemra export *.txt` in a folder of archives would make the first
    // archive OUT: an existing archive is never replaced.
    for (const QString& target : written == file ? QStringList{file} : QStringList{file, written}) {
        if (IsResearchArchive(target)) {
            err << "vemra: " << Printable(target) << " is a research archive: an export never replaces one. "
                << "Nothing was written; name the file to write first, then the archives.\n";
            err.flush();
            return 1;
        }
    }

    InterruptWatch watch;
    const ExportProgress progress = [](qint64) { return !InterruptWatch::interrupted(); };
    // The progress on standard error, from every writer.
    const bool quiet = parser.isSet(QStringLiteral("quiet"));
    err.flush();
    std::unique_ptr<ExportMeter> meter;
    auto announce = [&](qint64 rows) {
        if (!quiet) {
            AnnounceLongWrite(err, rows, file);
        }
    };

    // A wait on the server that makes no progress for the stated time cuts
    // the connection (ServerWait.h): the export then fails, naming the
    // server, instead of hanging.
    std::unique_ptr<ServerWait> wait;
    auto export_query = [&](const QSqlDatabase& db, const QString& statement, qint64 total) {
        if (written != file) {
            RefuseResearchDatabase(db, file);
        }
        meter = std::make_unique<ExportMeter>(stderr, ExportMeter::ModeFor(stderr, quiet), total, ExportPasses(code));
        const int rows = ExportQuery(db, statement, written, code, QStringLiteral("data"),
                                     [&wait, &progress, &meter](qint64 read) {
                                         if (wait) {
                                             wait->progress();
                                         }
                                         meter->report(read);
                                         return progress(read);
                                     });
        meter->finish(true);
        return rows;
    };
    const QString rows_word = items ? QStringLiteral("item")
                              : markers ? QStringLiteral("marker")
                              : display ? QStringLiteral("display")
                                        : QStringLiteral("research");
    auto counted = [&](int rows) {
        return QStringLiteral("%1 %2").arg(rows).arg(rows == 1 ? rows_word
                                                       : items ? QStringLiteral("items")
                                                       : markers ? QStringLiteral("markers")
                                                       : display ? QStringLiteral("displays")
                                                               : QStringLiteral("researches"));
    };
    const QString table_name = items ? QStringLiteral("VemraItems")
                               : markers ? QStringLiteral("VemraMarkers")
                               : display ? QStringLiteral("VemraDisplay")
                                         : QStringLiteral("Vemra");
    int status = 1;
    try {
        if (positional.isEmpty()) {
            // Read only: an export leaves the database byte for byte as it was.
            ResearchDatabase con(QStringLiteral("vemra-export"));
            if (!OpenForReading(con, location, err)) {
                // reported
            } else if (!con.database().tables().contains(table_name, Qt::CaseInsensitive)) {
                // An earlier version's database opened for reading only has
                // not been given the tables added since.
                err << "vemra: The database " << Printable(DisplayNameOf(location)) << " has no table " << table_name
                    << " yet: an earlier version made it, and an export only reads a database. Open it once "
                       "with the program to add the table. Nothing was written.\n";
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
                qint64 total = 0;
                if (count.exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table_name)) &&
                    count.next()) {
                    total = count.value(0).toLongLong();
                    announce(total);
                }
                count.finish();
                const QString statement = items ? QStringLiteral("select * from VemraItems order by "
                                                                 "\"research_id\", \"item\"")
                                          : markers ? QStringLiteral("select * from VemraMarkers order by "
                                                                     "\"research_id\", \"marker\"")
                                          : display ? QStringLiteral("select * from VemraDisplay order by \"research_id\"")
                                                : QStringLiteral("select * from Vemra order by id");
                int rows = 0;
                try {
                    rows = export_query(db, statement, total);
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
                out << "Exported " << counted(rows) << " of " << Printable(DisplayNameOf(location)) << " to "
                    << Printable(written) << "\n";
                status = 0;
            }
        } else {
            // Before any archive is read: OUT and the file written must be
            // files an export may replace.
            RefuseResearchDatabase(QSqlDatabase(), file);
            if (written != file) {
                RefuseResearchDatabase(QSqlDatabase(), written);
            }
            ArchiveTable table;
            if (!LoadArchives(table, positional, items, err, geometry ? &*geometry : nullptr, display, quiet)) {
                // reported
            } else if (table.researches == 0) {
                err << "vemra: No archive could be read: nothing was written"
                    << (QFileInfo::exists(written) ? QStringLiteral(", and %1 was left as it is.\n").arg(Printable(written))
                                                   : QStringLiteral(".\n"));
            } else {
                announce(table.researches);
                qint64 total = 0;
                QSqlQuery count(table.con.database());
                if (count.exec(QStringLiteral("SELECT COUNT(*) FROM (%1) AS t").arg(table.statement)) && count.next()) {
                    total = count.value(0).toLongLong();
                }
                count.finish();
                const int rows = export_query(table.con.database(), table.statement, total);
                out << "Exported " << counted(rows) << " from " << table.researches << " of " << table.named
                    << (table.named == 1 ? " archive" : " archives") << " to " << Printable(written) << "\n";
                status = table.damaged > 0 ? 1 : 0;
            }
        }
    } catch (const ExportError& e) {
        if (meter) {
            meter->finish(false);
        }
        err << "vemra: Failed to transfer data: " << e.message() << "\n";
        status = 1;
    }
    if (InterruptWatch::interrupted() && meter) {
        meter->finish(false);
    }
    if (InterruptWatch::interrupted()) {
        err << "vemra: Interrupted: the export was stopped and what it had begun was removed.\n";
        status = 130;
    }
    out.flush();
    err.flush();
    watch.raiseAgain();
    return status;
}

} // namespace vemra
