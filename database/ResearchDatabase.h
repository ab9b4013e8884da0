// The research database: the table `Vemra`, one row per finished research,
// and the table `VemraItems`, one row per item of each, reached through Qt
// SQL. The embedded default is the SQLite file Vemra.db
// in the program's directory; a lab with several testing computers uses a
// PostgreSQL server instead, named by a URL
//   postgresql://USER@HOST[:PORT]/DBNAME
// whose password libpq takes from PGPASSWORD or ~/.pgpass.
//
// Both engines hold the columns under the same names, mixed case included:
// SQL of the database layer quotes every column name (QuotedColumn). The
// table name is written unquoted, Vemra, which PostgreSQL folds to the
// lower-case name its table is created with.
#pragma once

#include "database/TableColumns.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

namespace vemra {

// A PostgreSQL server named by a URL postgresql://USER@HOST[:PORT]/DBNAME
// (postgres:// as well). The query may set sslmode and connect_timeout;
// a password is refused wherever the URL holds one.
struct PostgresLocation {
    QString user;      // empty: libpq's default user
    QString host;
    int port = -1;     // -1: libpq's default port
    QString database;
    QString sslmode;   // empty: libpq's default
    int connect_timeout = 10;  // seconds
};

// Whether `location` names a PostgreSQL server rather than a file.
bool IsPostgresLocation(const QString& location);
// Reads a PostgreSQL URL; on failure `error` says why (never quoting the URL).
bool ParsePostgresLocation(const QString& location, PostgresLocation* result, QString* error);
// The URL without anything secret: USER@HOST[:PORT]/DBNAME.
QString PostgresDisplayName(const PostgresLocation& location);

// The file name of the default database.
inline constexpr const char* default_database_file = "Vemra.db";

// Where the program's database is: Vemra.db in the program's directory,
// unless the command line named another location for this run.
QString DatabaseLocation();
void SetDatabaseLocation(const QString& location);
bool DatabaseLocationIsDefault();
// The name that messages give the database: the file name of the default,
// otherwise the location as it was named; a PostgreSQL URL without a
// password or options.
QString DatabaseDisplayName();
// The same for any location.
QString DisplayNameOf(const QString& location);

// Whether a database is opened to store researches, or only to read them
// (an export, a backup, a database on a read-only medium).
enum class DatabaseAccess { ReadWrite, ReadOnly };

// How long an opening waits for a database that another program keeps
// busy, each time it tries (5000 ms), and how often it tries (3).
void SetDatabaseBusyWait(int milliseconds, int attempts);

// The connection `con` of the main window.
class ResearchDatabase {
public:
    explicit ResearchDatabase(const QString& connection_name = QStringLiteral("con"));
    ~ResearchDatabase();
    ResearchDatabase(const ResearchDatabase&) = delete;
    ResearchDatabase& operator=(const ResearchDatabase&) = delete;

    // Opens an existing database, an SQLite file or a PostgreSQL URL; a
    // missing file, one that is not a database or a server that refuses the
    // connection fails with the driver's own description of the error.
    //
    // The real tables and columns (PRAGMA table_info, information_schema)
    // are read first, and nothing is written before the database is known
    // to be usable: one without the table `Vemra`, or whose tables cannot
    // be brought to this version's columns (a view or an index in a table's
    // place, a missing key column, a column the program does not fill that
    // must not be empty), is refused, and lastError() says what is wrong.
    // An earlier version's database is given what UpgradeSteps() adds, in
    // one transaction whose result is read back before it is committed.
    //
    // With ReadOnly access nothing is ever written (SQLite's mode=ro, and
    // immutable on a read-only medium; read-only transactions on
    // PostgreSQL), and a database that still needs its upgrade is read as
    // it is. With ReadWrite access, a database that cannot be written, or
    // whose upgrade could not be written because it is read-only or stayed
    // busy, opens for reading only: readOnly() and readOnlyReason() say so.
    bool open(const QString& location, DatabaseAccess access = DatabaseAccess::ReadWrite);
    void close();
    bool isOpen() const;
    QString lastError() const { return error_; }
    // Whether the last failed opening found the database busy.
    bool lastFailureBusy() const { return busy_; }
    // The open database cannot store researches.
    bool readOnly() const { return read_only_; }
    // Why a database opened to be written is open for reading only; empty
    // when it was opened to be written and is writable, or asked read-only.
    QString readOnlyReason() const { return read_only_reason_; }
    // What of this version's tables the open database lacks (its upgrade
    // could not be written): "the table VemraItems", "the columns ... of
    // the table VemraItems"; empty when it has every table and column.
    QStringList missingParts() const { return missing_; }
    QString connectionName() const { return name_; }
    // The database as messages name it (DisplayNameOf its location).
    QString displayName() const { return DisplayNameOf(location_); }
    // The location it was opened on.
    QString location() const { return location_; }
    // The Qt SQL connection, for queries of the database layer.
    QSqlDatabase database() const;
    // The engine of the open database.
    DatabaseEngine engine() const { return engine_; }
    // Connects a PostgreSQL connection again, under the same name, after
    // the server dropped it (a restart, a network failure). Queries on the
    // old connection end; a view of the table runs its query again.
    bool reconnect();

    // Called after each row that InsertResearch stored, with its id, so
    // that a view of the table can take the row in at once.
    void setRowInsertedHandler(std::function<void(qint64 id)> handler) { inserted_ = std::move(handler); }
    void notifyRowInserted(qint64 id) const
    {
        if (inserted_) {
            inserted_(id);
        }
    }

private:
    bool openSqlite(const QString& path, DatabaseAccess access);
    bool openPostgres(const QString& location, DatabaseAccess access);
    // Reads the schema and, for ReadWrite access, upgrades it; the rest of
    // open() for either engine.
    bool prepareSchema(DatabaseAccess access);
    bool upgrade();
    void checkWritable();

    QString name_;
    QString location_;
    QString error_;
    DatabaseAccess access_ = DatabaseAccess::ReadWrite;
    bool busy_ = false;
    bool read_only_ = false;
    QString read_only_reason_;
    QStringList missing_;
    DatabaseEngine engine_ = DatabaseEngine::Sqlite;
    std::function<void(qint64)> inserted_;
};

// Creates an empty SQLite database at `path` holding the tables `Vemra`
// and `VemraItems`. Refuses to touch an existing file. On failure nothing
// is left behind and `error` says why. Given a PostgreSQL URL, creates the
// tables in that database and refuses when `Vemra` is there already.
bool CreateDatabase(const QString& path, QString* error);

// The message of a failed connection at start-up, ending with the driver's
// `error`: where the program looked for the database.
QString ConnectFailureText(const QString& error);
// The message at start-up for a database that could not be opened: busy,
// or ConnectFailureText.
QString OpenFailureText(const ResearchDatabase& database);
// The warning at start-up for a database opened for reading only although
// the program meant to store researches in it.
QString ReadOnlyWarningText(const ResearchDatabase& database);

// Writes a consistent copy of the SQLite research database at `location`
// to the new file `file`, also while other programs write to the database
// (the copy is one snapshot of it, write-ahead log included). Refuses an
// existing `file` and a PostgreSQL database (pg_dump is the server's tool
// for that). The copy passes SQLite's integrity check and is read back
// before it takes its name; `rows` receives its number of researches. On
// failure nothing is left behind and `error` says why.
bool BackupDatabase(const QString& location, const QString& file, qint64* rows, QString* error);

} // namespace vemra
