// The database window against the size of the table: start-up to the main
// window, opening the database window, Last from the first row, Refresh and
// reopening the window with the last row current, scrolling to the middle
// and a page down from there, and the memory of the program with
// the window open, for an empty table and for one of a million researches,
// in the same run, on an SQLite file and on a throwaway PostgreSQL server
// (started as the database tests start theirs, by tests/database/pg-server).
//
// The tables are made by the program's own CreateDatabase (what
// --create-database runs) and filled with copies of one research stored by
// InsertResearch; the files and the server are removed afterwards. Every
// figure is measured in a fresh program process (the benchmark runs itself
// with --child LOCATION), three times; the median is shown beside the load
// average of the machine at that time.
//
//   bench_database_window [ROWS]     ROWS: the large table (1,000,000)
#include "app/AppWindows.h"
#include "app/Unit1.h"
#include "database/PagedTableModel.h"
#include "database/ResearchDatabase.h"
#include "bench/BenchRow.h"
#include "database/ResearchRow.h"
#include "database/TableColumns.h"
#include "database/Unit6.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlError>
#include <QScrollBar>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

qint64 Nanoseconds(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

double LoadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().split(' ').value(0).toDouble() : -1.0;
}

long ResidentKilobytes()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLong();
        }
    }
    return -1;
}

// Paints the grid now, so that the rows it shows are read.
void Paint()
{
    QCoreApplication::processEvents();
    Form6->dbgrid->viewport()->repaint();
}

// One program: start-up to the main window, then the database window.
int Child(int argc, char* argv[], const QString& location)
{
    vemra::PrepareScreenPixels();
    QApplication app(argc, argv);
    vemra::SetDatabaseLocation(location);
    vemra::AppWindows windows;
    windows.form1->show();
    QCoreApplication::processEvents();
    std::printf("started %lld\n", static_cast<long long>(Nanoseconds(Clock::now())));
    if (!Form6->tableOpen()) {
        std::fprintf(stderr, "the database window has no table: %s\n", qPrintable(Form1->con.lastError()));
        return 1;
    }

    auto t = Clock::now();
    Form6->show();
    Paint();
    std::printf("open %.3f\n", Ms(t));
    const int rows = Form6->table->rowCount();

    Form6->navFirst->click();
    Paint();
    t = Clock::now();
    Form6->navLast->click();
    Paint();
    std::printf("last %.3f\n", Ms(t));

    t = Clock::now();
    Form6->navRefresh->click();
    Paint();
    std::printf("refresh %.3f\n", Ms(t));

    Form6->hide();
    t = Clock::now();
    Form6->show();
    Paint();
    std::printf("reopen %.3f\n", Ms(t));
    const int current = Form6->dbgrid->currentIndex().row();
    if (rows > 0 && current != rows - 1) {
        std::fprintf(stderr, "the last row is not current after reopening: %d of %d\n", current, rows);
        return 1;
    }
    // Scrolling: the scroll bar dragged to the middle, then a page down.
    QScrollBar* scroll = Form6->dbgrid->verticalScrollBar();
    t = Clock::now();
    scroll->setValue(scroll->maximum() / 2);
    Paint();
    std::printf("middle %.3f\n", Ms(t));
    t = Clock::now();
    scroll->triggerAction(QAbstractSlider::SliderPageStepAdd);
    Paint();
    std::printf("page %.3f\n", Ms(t));
    std::printf("rss %ld\n", ResidentKilobytes());
    std::printf("rows %d\n", rows);
    Form6->hide();
    return 0;
}

bool Exec(QSqlDatabase db, const QString& sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql)) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(sql.left(80)), qPrintable(q.lastError().text()));
        return false;
    }
    return true;
}

vemra::ResearchRow SampleRow()
{
    vemra::ResearchRow row = BenchResearchRow(QStringLiteral("Subject"), QStringLiteral("Benchmark"));
    row.field1 = QStringLiteral("Laboratory computer 3");
    return row;
}

// Fills the table Vemra at `location` to `rows` rows: one research stored
// by the program, then copies of it.
bool Fill(const QString& location, int rows)
{
    vemra::ResearchDatabase con(QStringLiteral("fill"));
    if (!con.open(location)) {
        std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(vemra::DisplayNameOf(location)),
                     qPrintable(con.lastError()));
        return false;
    }
    QString error;
    const qint64 first = vemra::InsertResearch(con, SampleRow(), &error);
    if (first < 0) {
        std::fprintf(stderr, "insert failed: %s\n", qPrintable(error));
        return false;
    }
    QStringList columns;
    for (const QString& name : vemra::ResearchColumnNames()) {
        if (name != QLatin1String("id")) {
            columns << vemra::QuotedColumn(name);
        }
    }
    const QString list = columns.join(QStringLiteral(", "));
    const bool ok = Exec(con.database(),
                         QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                        "INSERT INTO Vemra (%2) SELECT %2 FROM Vemra, n WHERE Vemra.id = %3")
                             .arg(rows)
                             .arg(list)
                             .arg(first));
    if (ok && con.engine() == vemra::DatabaseEngine::PostgreSql) {
        // What the server's autovacuum does to a table that grew: the
        // visibility map lets a count read the primary key alone.
        return Exec(con.database(), QStringLiteral("VACUUM ANALYZE Vemra"));
    }
    return ok;
}

struct Figures {
    std::map<std::string, double> value;
    std::map<std::string, double> load;
};

// Runs the child three times on `location`; the median of each figure.
bool Measure(const QString& self, const QString& location, const QProcessEnvironment& env, Figures* figures)
{
    std::map<std::string, std::vector<std::pair<double, double>>> runs;
    for (int run = 0; run < 3; ++run) {
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const double load = LoadAverage();
        const Clock::time_point start = Clock::now();
        child.start(self, {QStringLiteral("--child"), location});
        if (!child.waitForFinished(600000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
            std::fprintf(stderr, "the measuring program failed\n");
            return false;
        }
        for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() != 2) {
                continue;
            }
            const std::string name = parts[0].toStdString();
            double v = parts[1].toDouble();
            if (name == "started") {
                v = double(parts[1].toLongLong() - Nanoseconds(start)) / 1e6;
            }
            runs[name].push_back({v, load});
        }
    }
    for (auto& [name, values] : runs) {
        std::sort(values.begin(), values.end());
        const auto& median = values[values.size() / 2];
        figures->value[name] = median.first;
        figures->load[name] = median.second;
    }
    return true;
}

void Report(const char* engine, int large, const Figures& empty, const Figures& full)
{
    std::printf("\n%s: %d rows against 0 rows (median of 3 runs; load average at the run)\n", engine, large);
    const struct {
        const char* key;
        const char* label;
    } rows[] = {{"started", "start-up to the main window"}, {"open", "opening the database window"},
                {"refresh", "Refresh with the last row current"}, {"reopen", "reopening with the last row current"},
                {"last", "Last from the first row"}, {"middle", "the scroll bar to the middle"},
                {"page", "a page down from there"}};
    std::printf("  %-38s %16s %16s\n", "", "0 rows", "large");
    for (const auto& r : rows) {
        std::printf("  %-38s %9.1f ms (%.2f) %9.1f ms (%.2f)\n", r.label, empty.value.at(r.key),
                    empty.load.at(r.key), full.value.at(r.key), full.load.at(r.key));
    }
    const double ratio = full.value.at("started") / empty.value.at("started");
    const double rss_empty = empty.value.at("rss") / 1024.0;
    const double rss_full = full.value.at("rss") / 1024.0;
    std::printf("  %-38s %13.1f MB %13.1f MB\n", "memory with the window open", rss_empty, rss_full);
    std::printf("  start-up ratio %.2f (goal at most 1.5); memory above the empty table %.1f MB (goal at most 50)\n",
                ratio, rss_full - rss_empty);
    for (const char* key : {"open", "refresh", "reopen", "last"}) {
        if (full.value.at(key) >= 100.0) {
            std::printf("  %s: %.1f ms, over the goal of 100 ms\n", key, full.value.at(key));
        }
    }
    std::fflush(stdout);
}

// Both sizes on one location: the empty table first, then the full one.
bool Run(const char* engine, const QString& self, const QString& empty_location, const QString& full_location,
         int large, const QProcessEnvironment& env)
{
    QString error;
    Figures empty;
    Figures full;
    if (!vemra::CreateDatabase(empty_location, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    if (!Measure(self, empty_location, env, &empty)) {
        return false;
    }
    if (full_location != empty_location && !vemra::CreateDatabase(full_location, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    const auto fill_start = Clock::now();
    if (!Fill(full_location, large)) {
        return false;
    }
    std::printf("%s: filled %d rows in %.1f s\n", engine, large, Ms(fill_start) / 1000.0);
    if (!Measure(self, full_location, env, &full)) {
        return false;
    }
    Report(engine, large, empty, full);
    return true;
}

QString ReadState(const QString& dir, const char* name)
{
    QFile f(dir + QLatin1Char('/') + QLatin1String(name));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc == 3 && std::string(argv[1]) == "--child") {
        return Child(argc, argv, QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication app(argc, argv);
    const int large = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 1000000;
    if (large < 2) {
        std::fprintf(stderr, "usage: bench_database_window [ROWS]\n");
        return 2;
    }
    const QString self = QCoreApplication::applicationFilePath();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    int status = 0;

    {
        QTemporaryDir dir;
        const QString empty = dir.filePath(QStringLiteral("empty.db"));
        const QString full = dir.filePath(QStringLiteral("full.db"));
        if (!Run("SQLite", self, empty, full, large, env)) {
            status = 1;
        }
        if (QFile::exists(full)) {
            std::printf("SQLite: the large file held %.0f bytes a row\n", double(QFileInfo(full).size()) / large);
            std::fflush(stdout);
        }
    }

    QTemporaryDir state;
    const QString server = QStringLiteral(VEMRA_PG_SERVER);
    if (QProcess::execute(server, {QStringLiteral("start"), state.path()}) != 0) {
        std::fprintf(stderr, "PostgreSQL: the server did not start\n");
        return 1;
    }
    const QString url = ReadState(state.path(), "url");
    qputenv("PGPASSWORD", ReadState(state.path(), "password").toUtf8());
    env.insert(QStringLiteral("PGPASSWORD"), ReadState(state.path(), "password"));
    if (!Run("PostgreSQL", self, url, url, large, env)) {
        status = 1;
    }
    QProcess::execute(server, {QStringLiteral("stop"), state.path()});
    return status;
}
