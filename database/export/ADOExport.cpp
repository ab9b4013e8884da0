#include "database/export/ADOExport.h"

#include "database/export/ExportWriters.h"
#include "base/NewFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlDriver>
#include <QUrl>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vemra {

namespace {

const QString& IncompleteParameters()
{
    static const QString text = QStringLiteral("Incomplete parameters.");
    return text;
}

bool IsBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') ||
           c == QLatin1Char('\n');
}

QString TrimBlanks(const QString& text, bool leading, bool trailing)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (leading && begin < end && IsBlank(text.at(begin))) {
        ++begin;
    }
    while (trailing && end > begin && IsBlank(text.at(end - 1))) {
        --end;
    }
    return text.mid(begin, end - begin);
}

enum class Place { None, File, Folder };

struct FormatEntry {
    const char* driver;  // without the quotation marks
    bool base_name;      // INTO takes the file's base name (else the destination name)
    Place in;
};

// Codes 0 to 15; code 7 has no target.
const FormatEntry& Format(int code)
{
    static const FormatEntry formats[] = {
        {"", false, Place::File},              // 0 another database
        {"Excel 3.0;", true, Place::File},     // 1
        {"Excel 4.0;", true, Place::File},     // 2
        {"Excel 5.0;", false, Place::File},    // 3
        {"Excel 8.0;", false, Place::File},    // 4
        {"Lotus WK1;", true, Place::Folder},   // 5
        {"Lotus WK3;", true, Place::File},     // 6
        {"Lotus WK4;", true, Place::None},     // 7
        {"dBASE III;", true, Place::Folder},   // 8
        {"dBASE IV;", true, Place::Folder},    // 9
        {"dBASE 5.0;", true, Place::Folder},   // 10
        {"Paradox 3.x;", true, Place::Folder}, // 11
        {"Paradox 4.x;", true, Place::Folder}, // 12
        {"Paradox 5.x;", true, Place::Folder}, // 13
        {"Text;", true, Place::Folder},        // 14
        {"HTML Export;", true, Place::Folder}, // 15
    };
    return formats[code];
}

// Opens the connection for the time of one export and closes it again if
// it was closed before.
class ConnectionUse {
public:
    explicit ConnectionUse(QSqlDatabase db) : db_(std::move(db)), was_open_(db_.isOpen())
    {
        if (!was_open_ && !db_.open()) {
            const QString text = db_.lastError().text().trimmed();
            throw ExportError(text.isEmpty() ? QStringLiteral("The database could not be opened.")
                                             : text);
        }
    }
    ~ConnectionUse()
    {
        if (!was_open_) {
            db_.close();
        }
    }
    ConnectionUse(const ConnectionUse&) = delete;
    ConnectionUse& operator=(const ConnectionUse&) = delete;

private:
    QSqlDatabase db_;
    bool was_open_;
};

QString FolderRefusal(const QString& file_name)
{
    return QStringLiteral("%1 is a folder: an export writes a file. Choose a file name.")
        .arg(QDir::toNativeSeparators(file_name));
}

void DeleteExisting(const QString& file_name)
{
    QFileInfo info(file_name);
    if (!info.exists() && !info.isSymLink()) {
        return;
    }
    if (info.isDir()) {
        throw ExportError(FolderRefusal(file_name));
    }
    if (!QFile::remove(file_name)) {
        throw ExportError(QStringLiteral("The existing file %1 could not be deleted.")
                              .arg(QDir::toNativeSeparators(file_name)));
    }
}

// An export writes over nothing but a regular file (or a link to one): a
// device, a pipe or a socket would be replaced by a file of the export, and
// a folder cannot be.
void RefuseOtherThanRegularFile(const QString& path)
{
    const QString shown = QDir::toNativeSeparators(path);
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(path);
    struct stat link_info {};
    if (::lstat(name.constData(), &link_info) != 0) {
        return;  // nothing there
    }
    struct stat info {};
    if (::stat(name.constData(), &info) != 0) {
        return;  // a link to nothing, which the export replaces
    }
    if (S_ISDIR(info.st_mode)) {
        throw ExportError(FolderRefusal(path));
    }
    if (!S_ISREG(info.st_mode)) {
        throw ExportError(QStringLiteral("%1 is not a regular file (it is a device, a pipe or a socket): an "
                                         "export replaces only a regular file. Choose another file name.")
                              .arg(shown));
    }
#else
    const QFileInfo info(path);
    if (info.isDir()) {
        throw ExportError(FolderRefusal(path));
    }
    if (info.exists() && !info.isFile()) {
        throw ExportError(QStringLiteral("%1 is not a regular file: an export replaces only a regular "
                                         "file. Choose another file name.")
                              .arg(shown));
    }
#endif
}

// The replaced file's access rights (and, where the system lets us, its
// owner) pass to the file that replaces it: a research file kept private
// stays private.
void KeepAccessOf(const QString& replaced, const QString& replacement)
{
#ifdef Q_OS_UNIX
    struct stat info {};
    if (::stat(QFile::encodeName(replaced).constData(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return;
    }
    const QByteArray name = QFile::encodeName(replacement);
    ::chmod(name.constData(), info.st_mode & 0777);
    struct stat now {};
    if (::stat(name.constData(), &now) == 0 && (now.st_uid != info.st_uid || now.st_gid != info.st_gid)) {
        // Only the superuser may give a file away; a failure keeps our own.
        if (::chown(name.constData(), info.st_uid, info.st_gid) == 0) {
            ::chmod(name.constData(), info.st_mode & 0777);
        }
    }
#else
    QFile::setPermissions(replacement, QFileInfo(replaced).permissions());
#endif
}

// The path of a file with every symbolic link and "..", resolved, also for
// a file that does not exist yet (its folder resolved).
QString CanonicalPath(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty()) {
        return canonical;
    }
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? info.absoluteFilePath() : QDir(folder).filePath(info.fileName());
}

// The file of an SQLite connection; empty for other engines.
QString SqliteFileOf(const QSqlDatabase& connection)
{
    if (connection.driverName() != QLatin1String("QSQLITE")) {
        return QString();
    }
    const QString name = connection.databaseName();
    if (name.startsWith(QLatin1String("file:"))) {
        return QUrl(name).toLocalFile();
    }
    return name == QLatin1String(":memory:") ? QString() : name;
}

// The files SQLite keeps beside a database while it is in use.
const char* const database_companions[] = {"-wal", "-shm", "-journal"};

// Whether the file is an SQLite database holding the table Vemra. It is
// only read: opened read-only, and as immutable when no write-ahead log
// lies beside it, so that not even a shared-memory file is created. A file
// that exists and cannot be read, or an SQLite file that cannot be
// queried, may be one: it gives Unknown and the reason.
enum class Holds { No, Yes, Unknown };

Holds ResearchTableIn(const QString& path, QString* reason)
{
    if (!QFileInfo(path).isFile()) {
        return Holds::No;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *reason = file.errorString();
        return Holds::Unknown;
    }
    if (file.read(16) != QByteArray("SQLite format 3", 16)) {
        return Holds::No;
    }
    file.close();
    QUrl uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    uri.setQuery(QFile::exists(path + QStringLiteral("-wal")) ? QStringLiteral("mode=ro")
                                                              : QStringLiteral("mode=ro&immutable=1"));
    const QString connection = QStringLiteral("vemra-export-target-check");
    Holds holds = Holds::Unknown;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(uri.toString(QUrl::FullyEncoded));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_OPEN_READONLY"));
        if (!db.open()) {
            *reason = db.lastError().text().trimmed();
        } else {
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' "
                                       "AND lower(name) = 'vemra'"))) {
                *reason = q.lastError().text().trimmed();
            } else {
                holds = q.next() ? Holds::Yes : Holds::No;
            }
            q.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return holds;
}

// Throws unless `database` is known to hold no research table; `own` is
// what to say when it holds one.
void RefuseIfResearchTable(const QString& database, const QString& own)
{
    const QString never = QStringLiteral(" An export never replaces it. Choose another file name.");
    QString reason;
    switch (ResearchTableIn(database, &reason)) {
    case Holds::No:
        return;
    case Holds::Yes:
        throw ExportError(own + never);
    case Holds::Unknown:
        throw ExportError(QStringLiteral("Cannot check whether %1 is a research database: %2. It was "
                                         "left as it is.")
                              .arg(QDir::toNativeSeparators(database),
                                   reason.isEmpty() ? QStringLiteral("it cannot be read") : reason));
    }
}

enum class Driver { None, Excel3, Excel8, LotusWk3, Dbase, Paradox, Text, Html };

struct DriverChoice {
    Driver driver = Driver::None;
    int version = 0;
    const char* extension = "";  // of the table file a folder format creates
};

DriverChoice DriverFor(const QString& driver_text)
{
    QString name = driver_text.trimmed();
    if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"'))) {
        name = name.mid(1, name.size() - 2);
    }
    name = name.trimmed();
    if (name.endsWith(QLatin1Char(';'))) {
        name.chop(1);
    }
    name = name.trimmed().toLower();
    if (name == QLatin1String("excel 3.0")) return {Driver::Excel3, 3, ""};
    if (name == QLatin1String("excel 8.0")) return {Driver::Excel8, 8, ""};
    if (name == QLatin1String("lotus wk3")) return {Driver::LotusWk3, 3, ""};
    if (name == QLatin1String("dbase iii")) return {Driver::Dbase, 3, ".dbf"};
    if (name == QLatin1String("dbase iv")) return {Driver::Dbase, 4, ".dbf"};
    if (name == QLatin1String("dbase 5.0")) return {Driver::Dbase, 5, ".dbf"};
    if (name == QLatin1String("paradox 3.x")) return {Driver::Paradox, 3, ".db"};
    if (name == QLatin1String("paradox 4.x")) return {Driver::Paradox, 4, ".db"};
    if (name == QLatin1String("paradox 5.x")) return {Driver::Paradox, 5, ".db"};
    if (name == QLatin1String("text")) return {Driver::Text, 0, ".txt"};
    if (name == QLatin1String("html export")) return {Driver::Html, 0, ".htm"};
    return {};
}

bool FolderFormat(Driver driver)
{
    return driver == Driver::Dbase || driver == Driver::Paradox || driver == Driver::Text ||
           driver == Driver::Html;
}

// A new file beside the target, which takes the target's name only when it
// is complete: a failed export leaves no half-written file behind. It is
// created as any new file is, with the access rights the user's file
// creation mask gives (a temporary file's own rights would let only its
// owner read the export).
QString TemporaryBeside(const QString& target, const char* extension)
{
    QString error;
    const QString name =
        CreateFileBeside(target, QStringLiteral(".vemra-export-"), QLatin1String(extension), &error);
    if (name.isEmpty()) {
        throw ExportError(QStringLiteral("Cannot create a file in the folder %1: %2")
                              .arg(QDir::toNativeSeparators(QFileInfo(target).absolutePath()), error));
    }
    return name;
}

// Both passes of a writer that surveys the rows first read the same rows:
// the export reads inside one transaction of its own, with a snapshot that
// lasts for the whole of it, and ends it without changing anything. A
// connection already inside a transaction keeps it.
class ReadSnapshot {
public:
    explicit ReadSnapshot(QSqlDatabase db) : db_(std::move(db))
    {
        if (!db_.driver()->hasFeature(QSqlDriver::Transactions) || !db_.transaction()) {
            return;
        }
        active_ = true;
        if (db_.driverName() == QLatin1String("QPSQL")) {
            QSqlQuery(db_).exec(QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY"));
        }
    }
    ~ReadSnapshot()
    {
        if (active_) {
            db_.rollback();
        }
    }
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;

private:
    QSqlDatabase db_;
    bool active_ = false;
};

// A file that is to be replaced must be one that can be: no folder.
void CheckReplaceable(const QString& file_name)
{
    const QFileInfo info(file_name);
    if (info.isDir()) {
        throw ExportError(FolderRefusal(file_name));
    }
}

// A writer's message names the file it wrote, the unfinished one beside
// the target: the examiner is told of the target itself.
QString NamingTarget(const QString& message, const QString& temp, const QString& target)
{
    QString text = message;
    text.replace(QDir::toNativeSeparators(temp), QDir::toNativeSeparators(target));
    return text;
}

// Runs a writer on the temporary file: a failure removes that file, and
// its message names the target.
template <typename Write>
qint64 WriteBeside(const QString& temp, const QString& target, Write write)
{
    try {
        return write();
    } catch (const ExportCancelled&) {
        QFile::remove(temp);
        throw;
    } catch (const ExportError& e) {
        QFile::remove(temp);
        throw ExportError(NamingTarget(e.message(), temp, target));
    } catch (...) {
        QFile::remove(temp);
        throw;
    }
}

bool AnalysisFormat(int code)
{
    return code >= export_csv && code <= export_sav;
}

// Saves the rows of a SELECT statement to the file through `write`, which
// writes them to the path it is given.
int SaveRows(const QSqlDatabase& connection, const QString& statement, const QString& file_name,
             const char* extension, const ExportProgress& progress,
             const std::function<qint64(const QString&, ExportSource&)>& write)
{
    if (statement.isEmpty() || file_name.isEmpty() || !connection.isValid()) {
        throw ExportError(IncompleteParameters());
    }
    // The data set only reads: a statement that is no query is not run.
    const QString text = TrimBlanks(statement, true, false);
    if (!text.startsWith(QLatin1String("select"), Qt::CaseInsensitive) ||
        (text.size() > 6 && !IsBlank(text.at(6)) && text.at(6) != QLatin1Char('*'))) {
        throw ExportError(QStringLiteral("The statement must have the form SELECT fields FROM source."));
    }
    RefuseResearchDatabase(connection, file_name);
    const bool replace = QFileInfo(file_name).exists() && !QFileInfo(file_name).isSymLink();
    if (replace) {
        CheckReplaceable(file_name);
    } else {
        DeleteExisting(file_name);
    }
    ConnectionUse use(connection);
    ReadSnapshot snapshot(connection);
    QueryRows rows(connection, statement, progress);
    const QString temp = TemporaryBeside(file_name, extension);
    if (replace) {
        KeepAccessOf(file_name, temp);  // from the start: the rows are never more open than before
    }
    const qint64 count = WriteBeside(temp, file_name, [&] { return write(temp, rows); });
    MoveExportIntoPlace(temp, file_name, replace);
    return int(count);
}

} // namespace

// With `replace` an existing target is replaced (in one step where the
// system can), so that it stays as it was until the new file is complete;
// without it, rename() never replaces a file, so one that appeared
// meanwhile stays.
void MoveExportIntoPlace(const QString& temp, const QString& target, bool replace)
{
    // Not every writer syncs its file: the new file is on the disk before
    // it takes the target's name, so that a power cut never leaves that
    // name on an incomplete file (or the replaced file lost). The file must
    // still be there: one that another program removed meanwhile is not
    // made again, empty, to take the target's name.
    {
        QFile written(temp);
        if (!written.open(QIODevice::ReadWrite | QIODevice::ExistingOnly) || !SyncFile(written)) {
            const QString reason = QFileInfo::exists(temp)
                                       ? written.errorString()
                                       : QStringLiteral("the finished file %1 was removed before it could "
                                                        "take that name")
                                             .arg(QDir::toNativeSeparators(temp));
            QFile::remove(temp);
            throw ExportError(QStringLiteral("The file %1 could not be written: %2")
                                  .arg(QDir::toNativeSeparators(target), reason));
        }
    }
    bool moved = false;
    if (replace) {
        KeepAccessOf(target, temp);
#ifdef _WIN32
        QFile::remove(target);
#endif
        moved = std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) == 0;
    } else {
        moved = QFile::rename(temp, target);
    }
    if (!moved) {
        QFile::remove(temp);
        throw ExportError(QStringLiteral("The file %1 could not be written.")
                              .arg(QDir::toNativeSeparators(target)));
    }
    SyncFolder(QFileInfo(target).absolutePath());
}

void RefuseResearchDatabase(const QSqlDatabase& connection, const QString& path)
{
    RefuseOtherThanRegularFile(path);
    const QString target = CanonicalPath(path);
    const QString shown = QDir::toNativeSeparators(path);
    const QString never = QStringLiteral(" An export never replaces it. Choose another file name.");
    const QString open_file = SqliteFileOf(connection);
    if (!open_file.isEmpty()) {
        const QString open_path = CanonicalPath(open_file);
        if (target == open_path) {
            throw ExportError(QStringLiteral("%1 is the research database.").arg(shown) + never);
        }
        for (const char* suffix : database_companions) {
            if (target == open_path + QLatin1String(suffix)) {
                throw ExportError(QStringLiteral("%1 belongs to the research database %2.")
                                      .arg(shown, QDir::toNativeSeparators(open_file)) +
                                  never);
            }
        }
    }
    RefuseIfResearchTable(target, QStringLiteral("%1 is a research database: it holds the table Vemra.").arg(shown));
    for (const char* suffix : database_companions) {
        if (target.endsWith(QLatin1String(suffix))) {
            const QString database = target.chopped(qsizetype(qstrlen(suffix)));
            RefuseIfResearchTable(database, QStringLiteral("%1 belongs to the research database %2.")
                                                .arg(shown, QDir::toNativeSeparators(database)));
        }
    }
}

QString ExportDriverText(int code)
{
    if (code < 1 || code > 15) {
        return QString();
    }
    return QLatin1Char('"') + QLatin1String(Format(code).driver) + QLatin1Char('"');
}

QString ExportStatement::text() const
{
    return QStringLiteral("SELECT %1 INTO [%2] IN \"%3\" %4 FROM %5")
        .arg(fields, into, in, driver, source);
}

QString ExportStatement::select() const
{
    return QStringLiteral("SELECT %1 FROM %2").arg(fields, source);
}

ExportStatement BuildExportStatement(const QString& source, const QString& fields,
                                     const QString& file_name, int code,
                                     const QString& destination_name)
{
    if (code < 0 || code > 15 || code == export_lotus_wk4) {
        throw ExportError(QStringLiteral("ExportTable: Fileformat not supported."));
    }
    const FormatEntry& format = Format(code);
    const QFileInfo info(file_name);
    ExportStatement st;
    st.fields = fields.isEmpty() ? QStringLiteral("*") : fields;
    st.into = format.base_name ? info.completeBaseName() : destination_name;
    st.in = format.in == Place::Folder ? QDir::toNativeSeparators(info.absolutePath()) : file_name;
    st.driver = ExportDriverText(code);
    st.source = source;
    return st;
}

QString ExportedFileName(const QString& file_name, int code)
{
    if (code < 1 || code > 15 || code == export_lotus_wk4) {
        return file_name;
    }
    const DriverChoice choice = DriverFor(ExportDriverText(code));
    if (!FolderFormat(choice.driver)) {
        return file_name;
    }
    const QFileInfo info(file_name);
    const QString name = info.completeBaseName() + QLatin1String(choice.extension);
    return info.path() == QLatin1String(".") && !file_name.startsWith(QLatin1String("./"))
               ? name
               : QDir(info.path()).filePath(name);
}

SelectParts SplitSelect(const QString& statement)
{
    const QString text = TrimBlanks(statement, true, false);
    if (!text.startsWith(QLatin1String("select"), Qt::CaseInsensitive) ||
        (text.size() > 6 && !IsBlank(text.at(6)) && text.at(6) != QLatin1Char('*'))) {
        throw ExportError(QStringLiteral("The statement must have the form SELECT fields FROM source."));
    }
    for (qsizetype i = 7; i + 4 < text.size(); ++i) {
        if (IsBlank(text.at(i - 1)) && IsBlank(text.at(i + 4)) &&
            text.mid(i, 4).compare(QLatin1String("from"), Qt::CaseInsensitive) == 0) {
            SelectParts parts;
            parts.fields = TrimBlanks(text.mid(6, i - 6), true, true);
            parts.source = TrimBlanks(text.mid(i + 5), true, false);
            return parts;
        }
    }
    throw ExportError(QStringLiteral("The statement must have the form SELECT fields FROM source."));
}

int ExportQuery(const QSqlDatabase& connection, const QString& statement,
                const QString& file_name, int code, const QString& destination_name,
                const ExportProgress& progress)
{
    if (statement.isEmpty() || file_name.isEmpty() || !connection.isValid()) {
        throw ExportError(IncompleteParameters());
    }
    if (code == export_xml) {
        return SaveQueryAsXml(connection, statement, file_name, progress);
    }
    if (AnalysisFormat(code)) {
        return SaveQueryForAnalysis(connection, statement, file_name, code, destination_name, progress);
    }
    const SelectParts parts = SplitSelect(statement);
    return ExportTable(connection, parts.source, parts.fields, file_name, code, destination_name,
                       progress);
}

int ExportTable(const QSqlDatabase& connection, const QString& source, const QString& fields,
                const QString& file_name, int code, const QString& destination_name,
                const ExportProgress& progress)
{
    if (source.isEmpty() || file_name.isEmpty() || !connection.isValid()) {
        throw ExportError(IncompleteParameters());
    }
    const QString field_list = fields.isEmpty() ? QStringLiteral("*") : fields;
    if (code == export_xml) {
        return SaveQueryAsXml(connection,
                              QStringLiteral("SELECT %1 FROM %2").arg(field_list, source),
                              file_name, progress);
    }
    if (AnalysisFormat(code)) {
        return SaveQueryForAnalysis(connection, QStringLiteral("SELECT %1 FROM %2").arg(field_list, source),
                                    file_name, code, destination_name, progress);
    }
    if (code < 0 || code > export_sav || code == export_lotus_wk4) {
        throw ExportError(QStringLiteral("ExportTable: Fileformat not supported."));
    }
    RefuseResearchDatabase(connection, file_name);
    // A format without a driver fails before anything is deleted, so that
    // the file the examiner chose to replace is not lost for nothing.
    if (DriverFor(ExportDriverText(code)).driver == Driver::None) {
        throw ExportError(QStringLiteral("No installable driver for this format."));
    }
    const ExportStatement statement =
        BuildExportStatement(source, field_list, file_name, code, destination_name);
    // The chosen file is replaced by the export's own file only once that
    // is complete: a failed or cancelled export leaves it as it was. A
    // chosen file that is not the file the driver writes (a folder format's
    // table takes the format's extension) is deleted first.
    bool replace = false;
    if (code != export_jet) {
        const DriverChoice choice = DriverFor(statement.driver);
        const QString written =
            FolderFormat(choice.driver)
                ? QDir(QDir::fromNativeSeparators(statement.in)).filePath(statement.into + QLatin1String(choice.extension))
                : QDir::fromNativeSeparators(statement.in);
        if (CanonicalPath(written) == CanonicalPath(file_name) && !QFileInfo(file_name).isSymLink()) {
            CheckReplaceable(file_name);
            replace = true;
        } else {
            DeleteExisting(file_name);
        }
    }
    ConnectionUse use(connection);
    return RunExportStatement(connection, statement, progress, replace);
}

int SaveQueryAsXml(const QSqlDatabase& connection, const QString& statement,
                   const QString& file_name, const ExportProgress& progress)
{
    return SaveRows(connection, statement, file_name, ".xml", progress, WriteRecordSetXml);
}

int SaveQueryForAnalysis(const QSqlDatabase& connection, const QString& statement,
                         const QString& file_name, int code, const QString& sheet_name,
                         const ExportProgress& progress)
{
    switch (code) {
    case export_csv:
        return SaveRows(connection, statement, file_name, ".csv", progress, WriteCsv);
    case export_xlsx:
        return SaveRows(connection, statement, file_name, ".xlsx", progress,
                        [&](const QString& path, ExportSource& rows) { return WriteXlsx(path, sheet_name, rows); });
    case export_sav:
        return SaveRows(connection, statement, file_name, ".sav", progress, WriteSav);
    default:
        throw ExportError(QStringLiteral("ExportTable: Fileformat not supported."));
    }
}

int RunExportStatement(const QSqlDatabase& connection, const ExportStatement& statement,
                       const ExportProgress& progress, bool replace_target)
{
    const DriverChoice choice = DriverFor(statement.driver);
    if (choice.driver == Driver::None) {
        throw ExportError(QStringLiteral("No installable driver for this format."));
    }
    const QString in = QDir::fromNativeSeparators(statement.in);
    QString target = in;
    if (FolderFormat(choice.driver)) {
        if (statement.into.isEmpty()) {
            throw ExportError(QStringLiteral("The target table has no name."));
        }
        if (!QFileInfo(in).isDir()) {
            throw ExportError(QStringLiteral("The folder %1 does not exist.")
                                  .arg(QDir::toNativeSeparators(in)));
        }
        target = QDir(in).filePath(statement.into + QLatin1String(choice.extension));
    } else if (statement.into.isEmpty()) {
        throw ExportError(QStringLiteral("The target sheet has no name."));
    }
    RefuseResearchDatabase(connection, target);
    const QFileInfo target_info(target);
    if (replace_target) {
        CheckReplaceable(target);
    } else if (target_info.exists() || target_info.isSymLink()) {
        throw ExportError(QStringLiteral("The file %1 already exists.")
                              .arg(QDir::toNativeSeparators(target)));
    }
    if (!target_info.absoluteDir().exists()) {
        throw ExportError(QStringLiteral("The folder %1 does not exist.")
                              .arg(QDir::toNativeSeparators(target_info.absolutePath())));
    }

    ReadSnapshot snapshot(connection);
    QueryRows rows(connection, statement.select(), progress);

    const char* temp_extension = choice.driver == Driver::Dbase     ? ".dbf"
                                 : choice.driver == Driver::Paradox ? ".db"
                                                                    : ".tmp";
    const QString temp = TemporaryBeside(target, temp_extension);
    if (replace_target) {
        KeepAccessOf(target, temp);  // from the start: the rows are never more open than before
    }
    const qint64 count = WriteBeside(temp, target, [&]() -> qint64 {
        switch (choice.driver) {
        case Driver::Excel3:
            return WriteExcel3(temp, rows);
        case Driver::Excel8:
            return WriteExcel8(temp, statement.into, rows);
        case Driver::LotusWk3:
            return WriteLotusWk3(temp, statement.into, rows);
        case Driver::Dbase:
            return WriteDbf(temp, rows, choice.version);
        case Driver::Paradox:
            return WriteParadox(temp, statement.into, rows, choice.version);
        case Driver::Text:
            return WriteDelimitedText(temp, rows);
        case Driver::Html:
            return WriteHtmlTable(temp, statement.into, rows);
        case Driver::None:
            break;
        }
        return 0;
    });
    MoveExportIntoPlace(temp, target, replace_target);
    return int(count);
}

} // namespace vemra
