// Cost of storing one research: InsertResearch into a fresh SQLite file
// (one durable transaction per row, write-ahead log, full synchronous
// commits), and into a PostgreSQL server when VEMRA_BENCH_PG_URL names one
// whose table Vemra exists (password from PGPASSWORD or ~/.pgpass).
#include "database/ResearchDatabase.h"
#include "bench/BenchRow.h"
#include "database/ResearchRow.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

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
    const QString url = qEnvironmentVariable("VEMRA_BENCH_PG_URL");
    if (!url.isEmpty()) {
        Measure("InsertResearch, PostgreSQL", url, 500);
    }
    return 0;
}
