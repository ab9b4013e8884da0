#include "database/ResearchUuid.h"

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
    QString text = e.text().trimmed();
    return text.isEmpty() ? QStringLiteral("Unknown database error.") : text;
}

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

bool AddUuidTable(const QSqlDatabase& db, DatabaseEngine engine, QString* error)
{
    if (UuidTableExists(db)) {
        return true;
    }
    // The same declaration serves both engines.
    Q_UNUSED(engine);
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS VemraUuid (uuid VARCHAR(36) NOT NULL PRIMARY KEY, "
                              "research_id INTEGER NOT NULL UNIQUE)"))) {
        return true;
    }
    const QString create_error = DriverError(q.lastError());
    q.finish();
    // Another computer may have added it a moment before.
    if (UuidTableExists(db)) {
        return true;
    }
    if (error) {
        *error = QStringLiteral("The table VemraUuid could not be added to the database: ") + create_error;
    }
    return false;
}

StoredUuid FindStoredResearch(const QSqlDatabase& db, const QString& uuid)
{
    StoredUuid found;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT research_id FROM VemraUuid WHERE uuid = ?"));
    q.addBindValue(uuid);
    if (!q.exec()) {
        found.error = DriverError(q.lastError());
        return found;
    }
    found.answered = true;
    if (q.next()) {
        found.id = q.value(0).toLongLong();
    }
    q.finish();
    return found;
}

} // namespace vemra
