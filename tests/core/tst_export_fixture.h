// A database with the table Vemra and three rows, for the export tests.
#pragma once

#include "database/ResearchDatabase.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

namespace vemra::test {

// Builds a fresh database file in a temporary directory and fills it with rows 3, 1 and 2, so that
// a test only has to run its export and compare. Cells a row does not name are left out of its
// INSERT; row 2 has no name_ and so serves the checks for empty cells. The members are destroyed
// in reverse order, so con goes before the directory that holds its file.
class ExportFixture {
public:
    ExportFixture() : con(QStringLiteral("export-test"))
    {
        database_path = dir.filePath(QStringLiteral("Vemra.db"));
        QString error;
        // open is tried only once CreateDatabase has succeeded; qFatal ends the program, so no
        // test runs without its table.
        if (!CreateDatabase(database_path, &error) || !con.open(database_path)) {
            qFatal("cannot create the test database: %s", qPrintable(error + con.lastError()));
        }
        // Inserted out of id order, so that "order by id" has work to do.
        insert(3, {{"name_", "Zo\u00eb"}, {"surname", "O'Brien \"Bee\""}, {"age", 41},
                   {"gender", "F"}, {"field2", "\u0160u\u0161a \u2013 \u017Ee\u017Eelj \u20AC \u0107"},
                   {"form", 2}, {"items", 24}, {"M", 12.34567},
                   {"SD", 0.5}, {"t_p_LR", 0.00012}, {"duration", "00:01:05"}});
        insert(1, {{"name_", "Anna"}, {"surname", "Berg"}, {"age", 30}, {"gender", "F"},
                   {"field1", "left, handed"}, {"form", 0}, {"items", 40}, {"diameter", 30},
                   {"second", 1}, {"second_cnt", 5}, {"second_error", 0}, {"M", 7.25},
                   {"SD", 3.125}, {"ANOVA_p_UD", 0.98765}, {"duration", "00:12:30"}});
        insert(2, {{"age", 55}, {"gender", "M"}, {"form", 1}, {"items", 8}, {"M", -1.5},
                   {"duration", "01:00:00"}});
    }

    void insert(int id, const QList<QPair<const char*, QVariant>>& values)
    {
        QStringList names{QStringLiteral("id")};
        QStringList marks{QStringLiteral("?")};
        for (const auto& v : values) {
            names << QLatin1String(v.first);
            marks << QStringLiteral("?");
        }
        QSqlQuery q(con.database());
        // Only the column names go into the SQL text; the values are bound in the same order, id
        // first. {{"age", 55}} gives INSERT INTO Vemra (id,age) VALUES (?,?).
        q.prepare(QStringLiteral("INSERT INTO Vemra (%1) VALUES (%2)")
                      .arg(names.join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
        q.addBindValue(id);
        for (const auto& v : values) {
            q.addBindValue(v.second);
        }
        if (!q.exec()) {
            qFatal("insert failed: %s", qPrintable(q.lastError().text()));
        }
    }

    int rowCount()
    {
        QSqlQuery q(con.database());
        q.exec(QStringLiteral("SELECT COUNT(*) FROM Vemra"));
        // An empty table gives 0; -1 means that the query returned no row at all.
        return q.next() ? q.value(0).toInt() : -1;
    }

    QString path(const QString& name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    QString database_path;
    ResearchDatabase con;
};

} // namespace vemra::test
