#include "database/ResearchDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryFile>
#include <QUrl>

namespace vemra {

const std::vector<ResearchColumn>& ResearchColumns()
{
    static const std::vector<ResearchColumn> columns = {
        {"id", "INTEGER PRIMARY KEY AUTOINCREMENT"},
        {"name_", "VARCHAR(50)"},
        {"surname", "VARCHAR(50)"},
        {"age", "INTEGER"},
        {"gender", "VARCHAR(1)"},
        {"field1", "VARCHAR(50)"},
        {"field2", "VARCHAR(50)"},
        {"field3", "VARCHAR(50)"},
        {"form", "INTEGER"},
        {"items", "INTEGER"},
        {"diameter", "INTEGER"},
        {"timer1", "INTEGER"},
        {"timer2", "INTEGER"},
        {"timer3", "INTEGER"},
        {"width", "INTEGER"},
        {"height", "INTEGER"},
        {"second", "INTEGER"},
        {"second_cnt", "INTEGER"},
        {"second_error", "INTEGER"},
        {"no_error", "INTEGER"},
        {"error_10", "INTEGER"},
        {"error_20", "INTEGER"},
        {"error_30", "INTEGER"},
        {"error_50", "INTEGER"},
        {"error_100", "INTEGER"},
        {"M", "REAL"},
        {"SD", "REAL"},
        {"ML", "REAL"},
        {"SDL", "REAL"},
        {"MR", "REAL"},
        {"SDR", "REAL"},
        {"MU", "REAL"},
        {"SDU", "REAL"},
        {"MD", "REAL"},
        {"SDD", "REAL"},
        {"t_p_LR", "REAL"},
        {"t_p_UD", "REAL"},
        {"ANOVA_p_LR", "REAL"},
        {"ANOVA_p_UD", "REAL"},
        // A time of day, hh:mm:ss.
        {"duration", "TIME"},
        // The local date and time the row was stored; the program never writes it.
        {"DateStamp", "DATETIME DEFAULT (datetime('now', 'localtime'))"},
    };
    return columns;
}

QStringList ResearchColumnNames()
{
    QStringList names;
    for (const auto& c : ResearchColumns()) {
        names << QString::fromLatin1(c.name);
    }
    return names;
}

namespace {

QString& LocationOverride()
{
    static QString location;
    return location;
}

QString DefaultLocation()
{
    return QDir(QCoreApplication::applicationDirPath())
        .filePath(QString::fromLatin1(default_database_file));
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

} // namespace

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
                                       : LocationOverride();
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
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
        error_ = QStringLiteral("The SQLite driver of Qt SQL is not installed.");
        return false;
    }
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db.setDatabaseName(SqliteUri(location, "rw"));
        // Other programs may open the file meanwhile: write-ahead logging
        // lets readers and one writer share it, and a writer waits for a
        // busy file instead of failing at once.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open()) {
            error_ = DriverError(db.lastError());
        } else {
            QSqlQuery q(db);
            // Reading the schema is what notices a file that is not a
            // database; the query notices a database without the table.
            if (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) ||
                !q.exec(QStringLiteral("SELECT * FROM Vemra WHERE 0"))) {
                error_ = DriverError(q.lastError());
            } else {
                ok = true;
            }
        }
    }
    if (!ok) {
        close();
    }
    return ok;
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
    QString temp_path;
    {
        QTemporaryFile temp(target.absoluteDir().filePath(QStringLiteral(".vemra-XXXXXX.db")));
        temp.setAutoRemove(false);
        if (!temp.open()) {
            return fail(QStringLiteral("Cannot create %1: %2").arg(path, temp.errorString()));
        }
        temp_path = temp.fileName();
    }

    const QString connection = QStringLiteral("vemra-create-database");
    QString sql_error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(temp_path);
        if (!db.open()) {
            sql_error = DriverError(db.lastError());
        } else {
            QStringList defs;
            for (const auto& c : ResearchColumns()) {
                defs << QStringLiteral("%1 %2").arg(QLatin1String(c.name), QLatin1String(c.sqlite_type));
            }
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("CREATE TABLE Vemra (%1)").arg(defs.join(QStringLiteral(", "))))) {
                sql_error = DriverError(q.lastError());
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);

    if (!sql_error.isEmpty()) {
        QFile::remove(temp_path);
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

} // namespace vemra
