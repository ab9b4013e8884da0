// Another program writing to the same database: a statement run on a
// connection of its own, as another testing computer would.
#pragma once

#include "database/ResearchDatabase.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>

namespace vemra::test {

inline bool OtherExec(const QString& location, const QString& sql)
{
    ResearchDatabase other(QStringLiteral("other"));
    if (!other.open(location)) {
        qWarning() << other.lastError();
        return false;
    }
    QSqlQuery q(other.database());
    if (!q.exec(sql)) {
        qWarning() << sql << q.lastError().text();
        return false;
    }
    return true;
}

} // namespace vemra::test
