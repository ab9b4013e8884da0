// The research database: the table `Vemra`, one row per finished research,
// reached through Qt SQL. The embedded default is the SQLite file Vemra.db
// in the program's directory.
#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <vector>

namespace vemra {

// One column of the table `Vemra`, in table order.
struct ResearchColumn {
    const char* name;
    const char* sqlite_type;  // declaration used when the SQLite table is created
};

// Every column of the table, in its order.
const std::vector<ResearchColumn>& ResearchColumns();
QStringList ResearchColumnNames();

// The file name of the default database.
inline constexpr const char* default_database_file = "Vemra.db";

// Where the program's database is: Vemra.db in the program's directory,
// unless the command line named another location for this run.
QString DatabaseLocation();
void SetDatabaseLocation(const QString& location);
bool DatabaseLocationIsDefault();
// The name that messages give the database: the file name of the default,
// otherwise the location as it was named.
QString DatabaseDisplayName();

// The connection `con` of the main window.
class ResearchDatabase {
public:
    explicit ResearchDatabase(const QString& connection_name = QStringLiteral("con"));
    ~ResearchDatabase();
    ResearchDatabase(const ResearchDatabase&) = delete;
    ResearchDatabase& operator=(const ResearchDatabase&) = delete;

    // Opens an existing database; a missing file, one that is not a
    // database or one without the table `Vemra` fails with the driver's
    // own description of the error. Never creates anything.
    bool open(const QString& location);
    void close();
    bool isOpen() const;
    QString lastError() const { return error_; }
    QString connectionName() const { return name_; }
    // The Qt SQL connection, for queries of the database layer.
    QSqlDatabase database() const;

private:
    QString name_;
    QString error_;
};

// Creates an empty SQLite database at `path` holding the table `Vemra`.
// Refuses to touch an existing file. On failure nothing is left behind and
// `error` says why.
bool CreateDatabase(const QString& path, QString* error);

} // namespace vemra
