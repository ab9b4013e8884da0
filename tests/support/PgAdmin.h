// A statement on the tests' PostgreSQL server on a connection of the test's
// own, outside the program's connections: to `database`, or where empty to
// the database that `url` names.
#pragma once

#include "database/ResearchDatabase.h"

#include <QDebug>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

namespace vemra::test {

// Whether `sql` ran; `values` receives the first column of the rows it gave.
inline bool PgAdminExec(const QString& url, const QString& sql, const QString& database = QString(),
                        QStringList* values = nullptr)
{
    bool ok = false;
    {
        QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("admin"));
        PostgresLocation pg;
        if (ParsePostgresLocation(url, &pg, nullptr)) {
            admin.setHostName(pg.host);
            admin.setPort(pg.port);
            admin.setUserName(pg.user);
            admin.setDatabaseName(database.isEmpty() ? pg.database : database);
            if (admin.open()) {
                QSqlQuery q(admin);
                ok = q.exec(sql);
                if (!ok) {
                    qWarning() << sql << q.lastError().text();
                }
                while (ok && q.isSelect() && q.next()) {
                    if (values) {
                        *values << q.value(0).toString();
                    }
                }
                q.finish();
                admin.close();
            } else {
                qWarning() << admin.lastError().text();
            }
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("admin"));
    return ok;
}

// The number a counting statement gives, or -1.
inline int PgAdminCount(const QString& url, const QString& sql, const QString& database = QString())
{
    QStringList values;
    bool number = false;
    const int count = PgAdminExec(url, sql, database, &values) && !values.isEmpty() ? values.first().toInt(&number) : -1;
    return number ? count : -1;
}

} // namespace vemra::test
