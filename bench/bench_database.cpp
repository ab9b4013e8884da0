// Cost of storing one research: InsertResearch into a fresh SQLite file
// (one durable transaction per row, write-ahead log, full synchronous
// commits), and into a PostgreSQL server when VEMRA_BENCH_PG_URL names one
// whose table Vemra exists (password from PGPASSWORD or ~/.pgpass); and the
// cost of opening an SQLite database at start-up: one of this version (its
// columns read, its writability checked) and one of the version before the
// item table (upgraded in one checked transaction).
#include "database/ResearchDatabase.h"
#include "bench/BenchRow.h"
#include "database/ResearchRow.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

vemra::ResearchRow SampleRow(int i)
{
    return BenchResearchRow(QStringLiteral("  Subject %1 ").arg(i), QStringLiteral("Bench"));
}

void Measure(const char* label, const QString& location, int rows)
{
    vemra::ResearchDatabase con(QStringLiteral("bench"));
    if (!con.open(location)) {
        std::printf("%s: cannot open: %s\n", label, qPrintable(con.lastError()));
        return;
    }
    const auto start = Clock::now();
    for (int i = 0; i < rows; ++i) {
        QString error;
        if (vemra::InsertResearch(con, SampleRow(i), &error) < 0) {
            std::printf("%s: insert failed: %s\n", label, qPrintable(error));
            return;
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%-28s %5d rows  %8.3f ms per row\n", label, rows, 1000.0 * seconds / rows);
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

double OpenMs(const QString& location)
{
    vemra::ResearchDatabase con(QStringLiteral("bench-open"));
    const auto start = Clock::now();
    const bool ok = con.open(location);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!ok) {
        std::printf("cannot open %s: %s\n", qPrintable(location), qPrintable(con.lastError()));
    }
    return ms;
}

// A database as the version before the item table made it, with `rows`
// researches.
bool MakeEarlierVersion(const QString& path, int rows)
{
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-old"));
        db.setDatabaseName(path);
        ok = db.open();
        QSqlQuery q(db);
        ok = ok && q.exec(vemra::CreateTableStatement(vemra::ResearchTable(), vemra::DatabaseEngine::Sqlite)) &&
             q.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                   "INSERT INTO Vemra (name_, age) SELECT 'P' || i, i FROM n")
                        .arg(rows));
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-old"));
    return ok;
}

void MeasureOpening(const QTemporaryDir& dir, const QString& current)
{
    std::vector<double> times;
    for (int i = 0; i < 50; ++i) {
        times.push_back(OpenMs(current));
    }
    std::printf("%-28s %5d opens %8.3f ms median\n", "open, this version", 50, Median(times));
    times.clear();
    for (int i = 0; i < 20; ++i) {
        const QString old = dir.filePath(QStringLiteral("old%1.db").arg(i));
        if (!MakeEarlierVersion(old, 2000)) {
            std::printf("cannot make an earlier version's database\n");
            return;
        }
        times.push_back(OpenMs(old));
    }
    std::printf("%-28s %5d opens %8.3f ms median\n", "open + upgrade, 2000 rows", 20, Median(times));
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Vemra.db"));
    QString error;
    if (!vemra::CreateDatabase(file, &error)) {
        std::printf("cannot create the database: %s\n", qPrintable(error));
        return 1;
    }
    Measure("InsertResearch, SQLite", file, 500);
    MeasureOpening(dir, file);
    const QString url = qEnvironmentVariable("VEMRA_BENCH_PG_URL");
    if (!url.isEmpty()) {
        Measure("InsertResearch, PostgreSQL", url, 500);
    }
    return 0;
}
