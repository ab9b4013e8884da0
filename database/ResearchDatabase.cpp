#include "database/ResearchDatabase.h"

#include "base/NewFile.h"
#include "database/DefaultDatabase.h"
#include "database/ResearchUuid.h"
#include "database/ServerWait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimeZone>
#include <QUrl>
#include <QUrlQuery>

namespace vemra {

namespace {

QString& LocationOverride()
{
    static QString location;
    return location;
}

QString DefaultLocation()
{
    return ProgramDefaultDatabase().file;
}

// SQLite opens the file through a URI so that mode=rw can refuse a missing
// file instead of creating an empty one in its place.
QString SqliteUri(const QString& path, const char* mode)
{
    QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    url.setQuery(QStringLiteral("mode=%1").arg(QLatin1String(mode)));
    return url.toString(QUrl::FullyEncoded);
}

QString DriverError(const QSqlError& e)
{
    QString text = e.text().trimmed();
    return text.isEmpty() ? QStringLiteral("Unknown database error.") : text;
}

const QString password_refused = QStringLiteral(
    "The PostgreSQL URL must not hold a password. Give the password in the "
    "environment variable PGPASSWORD or in the file ~/.pgpass.");

// The parts of a URL as written: scheme://AUTHORITY/PATH?QUERY#FRAGMENT.
struct RawUrl {
    QString authority;
    QString query;
    bool has_fragment = false;
};

RawUrl SplitUrl(const QString& location)
{
    RawUrl raw;
    const qsizetype start = location.indexOf(QLatin1String("://"));
    QString rest = start < 0 ? QString() : location.mid(start + 3);
    const qsizetype hash = rest.indexOf(QLatin1Char('#'));
    if (hash >= 0) {
        raw.has_fragment = true;
        rest.truncate(hash);
    }
    const qsizetype question = rest.indexOf(QLatin1Char('?'));
    if (question >= 0) {
        raw.query = rest.mid(question + 1);
        rest.truncate(question);
    }
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    raw.authority = slash < 0 ? rest : rest.left(slash);
    return raw;
}

bool HoldsPassword(const RawUrl& raw)
{
    const qsizetype at = raw.authority.lastIndexOf(QLatin1Char('@'));
    if (at >= 0 && raw.authority.left(at).contains(QLatin1Char(':'))) {
        return true;
    }
    const QUrlQuery query(raw.query);
    for (const auto& item : query.queryItems(QUrl::FullyDecoded)) {
        if (item.first.compare(QLatin1String("password"), Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

// A connection to a PostgreSQL server, not yet opened.
QSqlDatabase AddPostgres(const QString& connection, const PostgresLocation& pg)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
    db.setHostName(pg.host);
    if (pg.port > 0) {
        db.setPort(pg.port);
    }
    if (!pg.user.isEmpty()) {
        db.setUserName(pg.user);
    }
    // No password is ever set: libpq then reads PGPASSWORD or ~/.pgpass.
    db.setDatabaseName(pg.database);
    QStringList options{QStringLiteral("connect_timeout=%1").arg(pg.connect_timeout),
                        QStringLiteral("application_name=vemra"),
                        // A server or a network that goes away under an
                        // open connection is noticed: keepalives while
                        // waiting for a reply, and sent data left
                        // unacknowledged for the stated wait.
                        QStringLiteral("keepalives=1"),
                        QStringLiteral("keepalives_idle=10"),
                        QStringLiteral("keepalives_interval=5"),
                        QStringLiteral("keepalives_count=3"),
                        QStringLiteral("tcp_user_timeout=%1").arg(DatabaseWaitSeconds() * 1000)};
    if (!pg.sslmode.isEmpty()) {
        options << QStringLiteral("sslmode=%1").arg(pg.sslmode);
    }
    db.setConnectOptions(options.join(QLatin1Char(';')));
    return db;
}

// The date stamps are local times: the session takes this computer's time
// zone when the server knows it.
void UseLocalTimeZone(QSqlDatabase& db)
{
    const QByteArray zone = QTimeZone::systemTimeZoneId();
    if (zone.isEmpty()) {
        return;
    }
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT set_config('TimeZone', ?, false)"));
    q.addBindValue(QString::fromUtf8(zone));
    q.exec();
}

// The server ends a transaction that this program left open (its
// connection stalled or was cut) after the stated wait, so that its locks
// do not hold other computers up.
void BoundServerWaits(QSqlDatabase& db)
{
    QSqlQuery q(db);
    q.exec(QStringLiteral("SELECT set_config('idle_in_transaction_session_timeout', '%1', false)")
               .arg(DatabaseWaitSeconds() * 1000));
}

bool CreatePostgresTable(const QString& location, QString* error)
{
    auto fail = [error](const QString& text) {
        if (error) {
            *error = text;
        }
        return false;
    };
    PostgresLocation pg;
    QString parse_error;
    if (!ParsePostgresLocation(location, &pg, &parse_error)) {
        return fail(parse_error);
    }
    const QString shown = PostgresDisplayName(pg);
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
        return fail(QStringLiteral("The PostgreSQL driver of Qt SQL is not installed."));
    }
    const QString connection = QStringLiteral("vemra-create-database");
    QString sql_error;
    bool exists = false;
    {
        QSqlDatabase db = AddPostgres(connection, pg);
        if (!db.open()) {
            sql_error = DriverError(db.lastError());
        } else {
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("SELECT to_regclass('vemra') IS NOT NULL")) || !q.next()) {
                sql_error = DriverError(q.lastError());
            } else if (q.value(0).toBool()) {
                exists = true;
            } else {
                // Every table or none.
                q.finish();
                bool created = db.transaction();
                for (const TableDefinition* table : DatabaseTables()) {
                    created = created && q.exec(CreateTableStatement(*table, DatabaseEngine::PostgreSql));
                }
                if (!created || !db.commit()) {
                    sql_error = DriverError(q.lastError().isValid() ? q.lastError() : db.lastError());
                    db.rollback();
                }
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    if (exists) {
        return fail(QStringLiteral("The table Vemra already exists in %1; it was left as it is.").arg(shown));
    }
    if (!sql_error.isEmpty()) {
        return fail(QStringLiteral("Cannot create the tables Vemra and VemraItems in %1: %2").arg(shown, sql_error));
    }
    return true;
}

} // namespace

bool IsPostgresLocation(const QString& location)
{
    return location.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
           location.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
}

bool ParsePostgresLocation(const QString& location, PostgresLocation* result, QString* error)
{
    auto fail = [error](const QString& text) {
        if (error) {
            *error = text;
        }
        return false;
    };
    if (!IsPostgresLocation(location)) {
        return fail(QStringLiteral("A PostgreSQL URL begins with postgresql://."));
    }
    // The password is looked for in the text as written, before anything
    // else could quote the URL back in a message.
    const RawUrl raw = SplitUrl(location);
    if (HoldsPassword(raw)) {
        return fail(password_refused);
    }
    const QString form = QStringLiteral(" The form is postgresql://USER@HOST[:PORT]/DBNAME.");
    if (raw.has_fragment) {
        return fail(QStringLiteral("The PostgreSQL URL must not hold a fragment (#).") + form);
    }
    const QUrl url(location, QUrl::StrictMode);
    if (!url.isValid()) {
        return fail(QStringLiteral("The PostgreSQL URL is not valid.") + form);
    }
    PostgresLocation pg;
    pg.user = url.userName(QUrl::FullyDecoded);
    pg.host = url.host(QUrl::FullyDecoded);
    pg.port = url.port(-1);
    QString path = url.path(QUrl::FullyDecoded);
    if (path.startsWith(QLatin1Char('/'))) {
        path.remove(0, 1);
    }
    pg.database = path;
    if (pg.host.isEmpty()) {
        return fail(QStringLiteral("The PostgreSQL URL names no server.") + form);
    }
    if (raw.authority.contains(QLatin1Char('@')) && pg.user.isEmpty()) {
        return fail(QStringLiteral("The PostgreSQL URL names no user before the @.") + form);
    }
    if (pg.port == 0) {
        return fail(QStringLiteral("The port of the PostgreSQL URL is not valid.") + form);
    }
    if (pg.database.isEmpty() || pg.database.contains(QLatin1Char('/'))) {
        return fail(QStringLiteral("The PostgreSQL URL names no database.") + form);
    }
    const QUrlQuery query(raw.query);
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (key == QLatin1String("sslmode")) {
            static const QStringList modes{QStringLiteral("disable"), QStringLiteral("allow"),
                                           QStringLiteral("prefer"), QStringLiteral("require"),
                                           QStringLiteral("verify-ca"), QStringLiteral("verify-full")};
            if (!modes.contains(value)) {
                return fail(QStringLiteral("sslmode in the PostgreSQL URL is one of %1.")
                                .arg(modes.join(QStringLiteral(", "))));
            }
            pg.sslmode = value;
        } else if (key == QLatin1String("connect_timeout")) {
            bool ok = false;
            const int seconds = value.toInt(&ok);
            if (!ok || seconds < 1 || seconds > 3600) {
                return fail(QStringLiteral("connect_timeout in the PostgreSQL URL is a number of "
                                           "seconds from 1 to 3600."));
            }
            pg.connect_timeout = seconds;
        } else {
            return fail(QStringLiteral("The PostgreSQL URL may set only sslmode and connect_timeout."));
        }
    }
    if (result) {
        *result = pg;
    }
    return true;
}

QString PostgresDisplayName(const PostgresLocation& pg)
{
    QString text = QStringLiteral("postgresql://");
    if (!pg.user.isEmpty()) {
        text += pg.user + QLatin1Char('@');
    }
    text += pg.host.contains(QLatin1Char(':')) ? QLatin1Char('[') + pg.host + QLatin1Char(']') : pg.host;
    if (pg.port > 0) {
        text += QLatin1Char(':') + QString::number(pg.port);
    }
    return text + QLatin1Char('/') + pg.database;
}

QString DisplayNameOf(const QString& location)
{
    if (!IsPostgresLocation(location)) {
        return location;
    }
    PostgresLocation pg;
    if (ParsePostgresLocation(location, &pg, nullptr)) {
        return PostgresDisplayName(pg);
    }
    // A URL that cannot be read is shown without its user information and
    // its query, where a password could stand.
    const RawUrl raw = SplitUrl(location);
    const qsizetype start = location.indexOf(QLatin1String("://")) + 3;
    QString host = raw.authority.mid(raw.authority.lastIndexOf(QLatin1Char('@')) + 1);
    QString rest = location.mid(start + raw.authority.size());
    const qsizetype cut = rest.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    if (cut >= 0) {
        rest.truncate(cut);
    }
    return location.left(start) + host + rest;
}

QString DatabaseLocation()
{
    return LocationOverride().isEmpty() ? DefaultLocation() : LocationOverride();
}

void SetDatabaseLocation(const QString& location)
{
    LocationOverride() = location;
}

bool DatabaseLocationIsDefault()
{
    return LocationOverride().isEmpty();
}

QString DatabaseDisplayName()
{
    return DatabaseLocationIsDefault() ? QString::fromLatin1(default_database_file)
                                       : DisplayNameOf(LocationOverride());
}

ResearchDatabase::ResearchDatabase(const QString& connection_name)
    : name_(connection_name)
{
}

ResearchDatabase::~ResearchDatabase()
{
    close();
}

bool ResearchDatabase::open(const QString& location)
{
    close();
    error_.clear();
    const bool postgres = IsPostgresLocation(location);
    engine_ = postgres ? DatabaseEngine::PostgreSql : DatabaseEngine::Sqlite;
    location_ = location;
    const bool ok = postgres ? openPostgres(location) : openSqlite(location);
    if (ok) {
        // The research ids that store a research once and only once. A
        // database that cannot take the table (a file opened only to be
        // read) still opens; the insert tries again and says why it fails.
        QString uuid_error;
        AddUuidTable(database(), engine_, &uuid_error);
    } else {
        close();
    }
    return ok;
}

bool ResearchDatabase::openSqlite(const QString& path)
{
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
        error_ = QStringLiteral("The SQLite driver of Qt SQL is not installed.");
        return false;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
    db.setDatabaseName(SqliteUri(path, "rw"));
    // Other programs may open the file meanwhile: write-ahead logging
    // lets readers and one writer share it, and a writer waits for a
    // busy file instead of failing at once.
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open()) {
        error_ = DriverError(db.lastError());
        return false;
    }
    QSqlQuery q(db);
    // Reading the schema is what notices a file that is not a
    // database; the query notices a database without the table. Both only
    // read: a file that is not a research database is left exactly as it
    // was (an empty file stays empty, another program's database keeps its
    // journal mode). Only then is the journal switched to write-ahead
    // logging, which writes to the file. A stored row is on the disk
    // before the insert reports it.
    if (!q.exec(QStringLiteral("SELECT * FROM Vemra WHERE 0"))) {
        error_ = DriverError(q.lastError());
        return false;
    }
    q.finish();
    if (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) ||
        !q.exec(QStringLiteral("PRAGMA synchronous=FULL"))) {
        error_ = DriverError(q.lastError());
        return false;
    }
    q.finish();
    return addItemTable();
}

bool ResearchDatabase::addItemTable()
{
    QSqlDatabase db = database();
    QSqlQuery q(db);
    const bool sqlite = engine_ == DatabaseEngine::Sqlite;
    const QString exists = sqlite ? QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' "
                                                   "AND name = 'VemraItems' COLLATE NOCASE")
                                  : QStringLiteral("SELECT COUNT(*) FROM pg_catalog.pg_class c JOIN "
                                                   "pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
                                                   "WHERE c.relname = 'vemraitems' AND "
                                                   "n.nspname = ANY (current_schemas(false))");
    if (!q.exec(exists) || !q.next()) {
        error_ = DriverError(q.lastError());
        return false;
    }
    if (q.value(0).toInt() > 0) {
        q.finish();
        return addItemColumns();
    }
    q.finish();
    // A database of an earlier version holds only Vemra: the item table
    // is added beside it, and nothing else is touched.
    if (!q.exec(CreateTableStatement(ItemTable(), engine_))) {
        const QString create_error = DriverError(q.lastError());
        // Another computer may have added it a moment before.
        q.finish();
        if (q.exec(exists) && q.next() && q.value(0).toInt() > 0) {
            return true;
        }
        error_ = QStringLiteral("The table VemraItems could not be added to the database: ") + create_error;
        return false;
    }
    return true;
}

bool ResearchDatabase::addItemColumns()
{
    QSqlDatabase db = database();
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT * FROM VemraItems WHERE 1 = 0"))) {
        error_ = DriverError(q.lastError());
        return false;
    }
    const QSqlRecord record = q.record();
    q.finish();
    // An item table of an earlier version lacks the columns added since, the
    // items' timing: they are added at its end, empty in the rows it holds,
    // and nothing else is touched.
    for (const ResearchColumn& column : ItemColumns()) {
        const QString name = QString::fromLatin1(column.name);
        bool present = false;
        for (int i = 0; i < record.count() && !present; ++i) {
            present = record.fieldName(i).compare(name, Qt::CaseInsensitive) == 0;
        }
        if (present) {
            continue;
        }
        const char* type = engine_ == DatabaseEngine::Sqlite ? column.sqlite_type : column.postgresql_type;
        if (!q.exec(QStringLiteral("ALTER TABLE VemraItems ADD COLUMN %1 %2")
                        .arg(QuotedColumn(name), QString::fromLatin1(type)))) {
            const QString add_error = DriverError(q.lastError());
            q.finish();
            // Another computer may have added it a moment before.
            if (q.exec(QStringLiteral("SELECT %1 FROM VemraItems WHERE 1 = 0").arg(QuotedColumn(name)))) {
                q.finish();
                continue;
            }
            error_ = QStringLiteral("The column %1 could not be added to the table VemraItems: ")
                         .arg(name) + add_error;
            return false;
        }
        q.finish();
    }
    return true;
}

bool ResearchDatabase::openPostgres(const QString& location)
{
    PostgresLocation pg;
    if (!ParsePostgresLocation(location, &pg, &error_)) {
        return false;
    }
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
        error_ = QStringLiteral("The PostgreSQL driver of Qt SQL is not installed.");
        return false;
    }
    QSqlDatabase db = AddPostgres(name_, pg);
    if (!db.open()) {
        error_ = DriverError(db.lastError());
        return false;
    }
    UseLocalTimeZone(db);
    BoundServerWaits(db);
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT * FROM Vemra WHERE 1 = 0"))) {
        error_ = DriverError(q.lastError());
        return false;
    }
    q.finish();
    return addItemTable();
}

bool ResearchDatabase::reconnect()
{
    if (engine_ != DatabaseEngine::PostgreSql || !QSqlDatabase::contains(name_)) {
        error_ = QStringLiteral("The database is not open.");
        return false;
    }
    QSqlDatabase db = QSqlDatabase::database(name_, false);
    db.close();
    if (!db.open()) {
        // One reason: libpq's, without the driver's note that repeats it.
        const QSqlError e = db.lastError();
        error_ = e.databaseText().simplified().isEmpty() ? DriverError(e) : e.databaseText().simplified();
        return false;
    }
    UseLocalTimeZone(db);
    BoundServerWaits(db);
    return true;
}

void ResearchDatabase::close()
{
    if (!QSqlDatabase::contains(name_)) {
        return;
    }
    {
        QSqlDatabase db = QSqlDatabase::database(name_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name_);
}

bool ResearchDatabase::isOpen() const
{
    return QSqlDatabase::contains(name_) && QSqlDatabase::database(name_, false).isOpen();
}

QSqlDatabase ResearchDatabase::database() const
{
    return QSqlDatabase::database(name_, false);
}

bool CreateDatabase(const QString& path, QString* error)
{
    if (IsPostgresLocation(path)) {
        return CreatePostgresTable(path, error);
    }
    auto fail = [error](const QString& text) {
        if (error) {
            *error = text;
        }
        return false;
    };
    const QFileInfo target(path);
    if (target.exists()) {
        return fail(QStringLiteral("%1 already exists; it was left as it is.").arg(path));
    }
    if (!target.absoluteDir().exists()) {
        return fail(QStringLiteral("The folder %1 does not exist.").arg(target.absolutePath()));
    }
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
        return fail(QStringLiteral("The SQLite driver of Qt SQL is not installed."));
    }

    // The table is built in a temporary file beside the target, which only
    // takes the target's name when it is complete.
    // It has the rights any new file gets, so that other accounts of the
    // testing computer can open the database as the folder allows.
    QString create_error;
    const QString temp_path = CreateFileBeside(target.absoluteFilePath(), QStringLiteral(".vemra-"),
                                               QStringLiteral(".db"), &create_error);
    if (temp_path.isEmpty()) {
        return fail(QStringLiteral("Cannot create %1: %2").arg(path, create_error));
    }

    const QString connection = QStringLiteral("vemra-create-database");
    QString sql_error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(temp_path);
        if (!db.open()) {
            sql_error = DriverError(db.lastError());
        } else {
            QSqlQuery q(db);
            // Write-ahead logging is kept in the file: programs opening it
            // at the same time then find it in that mode already.
            bool created = q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
            for (const TableDefinition* table : DatabaseTables()) {
                created = created && q.exec(CreateTableStatement(*table, DatabaseEngine::Sqlite));
            }
            if (!created) {
                sql_error = DriverError(q.lastError());
            }
            q.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);

    if (!sql_error.isEmpty()) {
        QFile::remove(temp_path);
        QFile::remove(temp_path + QStringLiteral("-wal"));
        QFile::remove(temp_path + QStringLiteral("-shm"));
        return fail(QStringLiteral("Cannot create %1: %2").arg(path, sql_error));
    }
    // rename() never replaces an existing file, so a file that appeared
    // meanwhile is not overwritten either.
    if (!QFile::rename(temp_path, target.absoluteFilePath())) {
        QFile::remove(temp_path);
        return fail(QStringLiteral("Cannot create %1: the file could not be put in place.").arg(path));
    }
    return true;
}

QString ConnectFailureText(const QString& error)
{
    QString where;
    if (DatabaseLocationIsDefault() && ProgramDefaultDatabase().in_data_folder) {
        where = QStringLiteral("The program looked for it at %1, in your data folder. It creates a database "
                               "there only at its first start, when that folder does not exist yet, and "
                               "never replaces a database that was moved or deleted: put it back, or "
                               "create an empty one with vemra --create-database.\n")
                    .arg(QDir::toNativeSeparators(DatabaseLocation()));
    } else if (DatabaseLocationIsDefault()) {
        where = QStringLiteral("This database must exist in the working directory of this program.\n"
                               "You must not change the name of the database or its location.\n");
    } else if (IsPostgresLocation(DatabaseLocation())) {
        where = QStringLiteral("The program tried the PostgreSQL server that --database named.\n");
    } else {
        where = QStringLiteral("The program looked for it at %1, where --database named it.\n")
                    .arg(QDir::toNativeSeparators(QFileInfo(DatabaseLocation()).absoluteFilePath()));
    }
    return QStringLiteral("Unable to connect to database: %1.\n").arg(DatabaseDisplayName()) + where +
           QStringLiteral("The following error occurred while trying to connect: \n\n") + error;
}

bool BackupDatabase(const QString& location, const QString& file, qint64* rows, QString* error)
{
    auto fail = [error](const QString& text) {
        if (error) {
            *error = text;
        }
        return false;
    };
    if (IsPostgresLocation(location)) {
        return fail(QStringLiteral(
            "%1 is a PostgreSQL database: back it up with the server's own tool, for example "
            "pg_dump --table=vemra --file=FILE DBNAME. Nothing was written.")
                        .arg(DisplayNameOf(location)));
    }
    const QFileInfo target(file);
    if (target.exists() || target.isSymLink()) {
        return fail(QStringLiteral("%1 already exists; it was left as it is.").arg(file));
    }
    if (!target.absoluteDir().exists()) {
        return fail(QStringLiteral("The folder %1 does not exist.").arg(target.absolutePath()));
    }
    ResearchDatabase source(QStringLiteral("vemra-backup-source"));
    if (!source.open(location)) {
        return fail(QStringLiteral("Cannot open the database %1: %2").arg(location, source.lastError()));
    }
    QString create_error;
    const QString temp_path = CreateFileBeside(target.absoluteFilePath(), QStringLiteral(".vemra-backup-"),
                                               QStringLiteral(".db"), &create_error);
    if (temp_path.isEmpty()) {
        return fail(QStringLiteral("Cannot create %1: %2").arg(file, create_error));
    }
    auto fail_removing = [&](const QString& text) {
        QFile::remove(temp_path);
        QFile::remove(temp_path + QStringLiteral("-journal"));
        return fail(text);
    };
    {
        // One read transaction: the copy is the database as one moment
        // left it, whatever is written meanwhile.
        QSqlQuery q(source.database());
        q.prepare(QStringLiteral("VACUUM INTO ?"));
        q.addBindValue(temp_path);
        if (!q.exec()) {
            const QString text = DriverError(q.lastError());
            source.close();
            return fail_removing(QStringLiteral("Cannot copy %1: %2").arg(location, text));
        }
    }
    source.close();

    const QString connection = QStringLiteral("vemra-backup-check");
    QString check_error;
    qint64 count = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(SqliteUri(temp_path, "ro"));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_OPEN_READONLY"));
        if (!db.open()) {
            check_error = DriverError(db.lastError());
        } else {
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("PRAGMA integrity_check")) || !q.next()) {
                check_error = DriverError(q.lastError());
            } else if (q.value(0).toString() != QLatin1String("ok")) {
                check_error = QStringLiteral("the integrity check found: %1").arg(q.value(0).toString());
            } else if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM Vemra")) || !q.next()) {
                check_error = DriverError(q.lastError());
            } else {
                count = q.value(0).toLongLong();
            }
            q.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    if (!check_error.isEmpty()) {
        return fail_removing(QStringLiteral("The copy of %1 is not sound, so it was removed: %2")
                                 .arg(location, check_error));
    }
    // SQLite does not sync the file VACUUM INTO writes: the copy is on the
    // disk before it takes the backup's name, and that name after.
    {
        QFile copy(temp_path);
        if (!copy.open(QIODevice::ReadWrite) || !SyncFile(copy)) {
            return fail_removing(QStringLiteral("Cannot write %1: %2").arg(file, copy.errorString()));
        }
    }
    // rename() never replaces a file, so one that appeared meanwhile stays.
    if (!QFile::rename(temp_path, target.absoluteFilePath())) {
        return fail_removing(QStringLiteral("Cannot create %1: the file could not be put in place.").arg(file));
    }
    SyncFolder(target.absolutePath());
    if (rows) {
        *rows = count;
    }
    return true;
}

} // namespace vemra
