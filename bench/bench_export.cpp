// Cost of exporting the table Vemra to each file format: rows per second
// and the peak memory (resident set) of a process that does nothing but
// the export, for 10,000 and 100,000 rows. A format whose limit is below
// a size is measured at its limit instead. Paradox and dBASE run side by
// side, so that their ratio is read off one run.
#include "database/ADOExport.h"
#include "database/ResearchDatabase.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Leaves id out of the insert; Measure later picks its rows with id <= n, so it counts on the ids
// running from 1 without gaps.
bool Fill(const QString& file, int rows)
{
    vemra::ResearchDatabase con(QStringLiteral("bench-fill"));
    if (!con.open(file)) {
        return false;
    }
    QSqlDatabase db = con.database();
    // One transaction holds all the inserts, because otherwise SQLite would commit each row on its
    // own. A failed insert returns before the commit.
    db.transaction();
    QSqlQuery q(db);
    q.prepare(QStringLiteral(
        "INSERT INTO Vemra (name_, surname, age, gender, field1, form, items, M, SD, t_p_LR, duration) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    for (int i = 0; i < rows; ++i) {
        // The values bind by position, so these calls must keep the order of the column list
        // above.
        q.addBindValue(QStringLiteral("Zo\u00eb %1").arg(i));
        q.addBindValue(QStringLiteral("M\u00fcller; \"Bee\""));
        q.addBindValue(20 + i % 50);
        q.addBindValue(i % 2 ? QStringLiteral("F") : QStringLiteral("M"));
        q.addBindValue(QStringLiteral("left, handed"));
        q.addBindValue(i % 3);
        q.addBindValue(24);
        q.addBindValue(12.34567 + i);
        q.addBindValue(0.5);
        // Null for i = 0, 4, 8 and so on: one row in four.
        q.addBindValue(i % 4 ? QVariant(0.04321) : QVariant());  // empty probabilities
        q.addBindValue(QStringLiteral("00:12:34"));
        if (!q.exec()) {
            return false;
        }
    }
    return db.commit();
}

struct Format {
    const char* name;
    int code;
    const char* extension;
    // Measure exports the smaller of this and the size asked for.
    int max_rows;
};

// Exports in a child process; prints rows per second and the child's peak
// resident memory.
void Measure(const QString& database, const QString& folder, const Format& f, int rows)
{
    const int n = std::min(rows, f.max_rows);
    const QString target = QStringLiteral("%1/%2-%3%4").arg(folder).arg(f.code).arg(n).arg(QLatin1String(f.extension));
    // The child inherits whatever stdout still buffers, and its own flush would print that text a
    // second time.
    std::fflush(stdout);
    // A process for each export keeps one format's peak memory out of the next one's figure. The
    // child opens its own connection after the fork, since an SQLite connection must not be
    // carried across one.
    const pid_t child = fork();
    if (child == 0) {
        vemra::ResearchDatabase con(QStringLiteral("bench-export"));
        if (!con.open(database)) {
            _exit(2);
        }
        // The clock starts once the database is open, so the time covers the query and the writing
        // of the file.
        const auto start = Clock::now();
        int written = -1;
        try {
            written = vemra::ExportQuery(con.database(),
                                         QStringLiteral("select * from Vemra where id <= %1 order by id").arg(n),
                                         target, f.code, QStringLiteral("data"));
        } catch (const vemra::ExportError& e) {
            std::printf("%-12s %7d rows  failed: %s\n", f.name, n, qPrintable(e.message()));
            std::fflush(stdout);
            _exit(1);
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // No line end here: the parent finishes the line with the peak once the child has ended.
        std::printf("%-12s %7d rows  %10.0f rows/s  %8.3f s", f.name, written, written / seconds, seconds);
        std::fflush(stdout);
        // _exit skips the exit handlers copied from the parent and does not flush stdio, hence the
        // flush before it.
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    // wait4 returns the usage of this one child, where RUSAGE_CHILDREN would give the largest of
    // all children so far.
    wait4(child, &status, 0, &usage);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        // Linux gives ru_maxrss in kilobytes.
        std::printf("  peak %6.1f MB%s\n", usage.ru_maxrss / 1024.0, n < rows ? "  (the format's limit)" : "");
    }
    // A capped format can get the same file name at both sizes, as Lotus WK3 does with 8191 rows.
    QFile::remove(target);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Vemra.db"));
    QString error;
    // bench_export [ROWS [FORMAT]]: a smaller table, or one format only.
    const int most = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 100000;
    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    if (!vemra::CreateDatabase(file, &error) || !Fill(file, most)) {
        std::printf("cannot create the database: %s\n", qPrintable(error));
        return 1;
    }
    // A limit of most means no cap. At 10,000 rows only Lotus WK3 is cut; at 100,000 both older
    // Excel formats are too.
    const Format formats[] = {
        {"dBASE 5", vemra::export_dbase5, ".dbf", most},
        {"Paradox 5.x", vemra::export_paradox5, ".db", most},
        {"Lotus WK3", vemra::export_lotus_wk3, ".wk3", 8191},
        {"Excel 3.0", vemra::export_excel3, ".xls", 16383},
        {"Excel 8.0", vemra::export_excel8, ".xls", 65535},
        {"Text", vemra::export_text, ".txt", most},
        {"HTML", vemra::export_html, ".htm", most},
        {"XML", vemra::export_xml, ".xml", most},
        {"CSV", vemra::export_csv, ".csv", most},
        {"Excel xlsx", vemra::export_xlsx, ".xlsx", most},
        {"SPSS sav", vemra::export_sav, ".sav", most},
    };
    // With ROWS at 10,000 or below, both passes have the same size.
    for (const int rows : {std::min(10000, most), most}) {
        std::printf("== export of %d rows (the table has %d)\n", rows, most);
        for (const Format& f : formats) {
            // FORMAT matches the start of a name in either case: "excel" runs three formats.
            if (only.isEmpty() || QString::fromLatin1(f.name).startsWith(only, Qt::CaseInsensitive)) {
                Measure(file, dir.path(), f, rows);
            }
        }
    }
    return 0;
}
