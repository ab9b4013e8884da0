// The command line run in the test's own process, and the small file
// helpers the tests of the commands share.
#pragma once

#include "app/CommandLine.h"
#include "database/ResearchDatabase.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QTextStream>

namespace vemra::test {

struct Run {
    StartOptions options;
    QString out;
    QString err;
};

// `vemra ARGS...`, with what it prints to stdout and stderr.
inline Run RunCommandLine(const QStringList& args)
{
    Run run;
    QTextStream out(&run.out);
    QTextStream err(&run.err);
    run.options = HandleCommandLine(QStringList{QStringLiteral("vemra")} + args, out, err);
    return run;
}

inline QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

inline bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A new research database at `path` holding `rows` researches (a name, an
// age and a mean each), made in one statement.
inline bool MakeResearchDatabase(const QString& path, int rows, QString* error)
{
    if (!CreateDatabase(path, error)) {
        return false;
    }
    ResearchDatabase con(QStringLiteral("test-fill"));
    if (!con.open(path)) {
        *error = con.lastError();
        return false;
    }
    QSqlQuery q(con.database());
    q.prepare(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                             "INSERT INTO Vemra (name_, surname, age, items, M) "
                             "SELECT 'Ana ' || i, 'Peri\u0107', 30, 24, i / 7.0 FROM n"));
    q.addBindValue(rows);
    if (!q.exec()) {
        *error = q.lastError().text();
        return false;
    }
    return true;
}

} // namespace vemra::test
