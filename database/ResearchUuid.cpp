/*
 * Makes and checks research ids and keeps them in `VemraUuid`. AddUuidTable probes for the table,
 * creates it if the probe fails, and probes again if creating it fails too. FindStoredResearch
 * then looks an id up, so it needs that table to exist. Failures are turned into one-line reasons
 * by DatabaseReason.
 */
#include "database/ResearchUuid.h"

#include "database/ServerWait.h"

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

namespace vemra {

namespace {

QString DriverError(const QSqlError& e)
{
    return DatabaseReason(e);
}

// The condition 1 = 0 matches no row, so the query succeeds only when the table and both columns
// can be read. A failure of another kind, such as a lost connection, also gives false.
bool UuidTableExists(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    const bool exists = q.exec(QStringLiteral("SELECT research_id, uuid FROM VemraUuid WHERE 1 = 0"));
    q.finish();
    return exists;
}

} // namespace

QString NewResearchUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

bool IsResearchUuid(const QString& text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    return pattern.match(text).hasMatch();
}

bool AddUuidTable(const QSqlDatabase& db, DatabaseEngine engine, QString* error, QSqlError* sql_error)
{
    if (UuidTableExists(db)) {
        return true;
    }
    // The same declaration serves both engines.
    Q_UNUSED(engine);
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS VemraUuid (uuid VARCHAR(36) NOT NULL PRIMARY KEY, "
                              "research_id INTEGER NOT NULL)"))) {
        return true;
    }
    // Taken before the second probe, so that the reason reported is that of the failed CREATE.
    const QSqlError failure = q.lastError();
    const QString create_error = DriverError(failure);
    q.finish();
    // Another computer may have added it a moment before.
    if (UuidTableExists(db)) {
        return true;
    }
    if (error) {
        *error = QStringLiteral("The table VemraUuid could not be added to the database: ") + create_error;
    }
    if (sql_error) {
        *sql_error = failure;
    }
    return false;
}

StoredUuid FindStoredResearch(const QSqlDatabase& db, const QString& uuid)
{
    StoredUuid found;
    QSqlQuery q(db);
    // Only a row that is there counts: an id whose research was deleted
    // from Vemra does not.
    if (!q.prepare(QStringLiteral("SELECT u.research_id FROM VemraUuid u JOIN Vemra v ON v.id = u.research_id "
                                  "WHERE u.uuid = ?"))) {
        found.error = DriverError(q.lastError());
        return found;
    }
    q.addBindValue(uuid);
    if (!q.exec()) {
        found.error = DriverError(q.lastError());
        return found;
    }
    // From here a missing `id` means that the research is not stored; with `answered` false it
    // means nothing.
    found.answered = true;
    if (q.next()) {
        found.id = q.value(0).toLongLong();
    }
    q.finish();
    return found;
}

} // namespace vemra
