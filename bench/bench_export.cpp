// Cost of exporting the table Vemra to each file format: rows per second
// and the peak memory (resident set) of a process that does nothing but
// the export, for 10,000 rows and the whole table (1,000,000 rows unless
// told otherwise), from SQLite and from PostgreSQL. A format whose limit
// is below a size is measured at its limit instead.
//
// Then the formats for analysis side by side with their floors, in this
// same run and on the same disk: CSV with `sqlite3 -csv` writing the same
// table, the workbook with libxlsxwriter alone (constant-memory mode)
// writing the same cells read through SQLite's C interface, the SPSS file
// with ReadStat alone writing the same values (a survey pass for the
// string widths included). Each is timed twice and the faster time taken.
#include "database/export/ADOExport.h"
#include "database/ResearchDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <readstat.h>
#include <sqlite3.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// The same rows on either database: texts with quotation marks, commas
// and letters beyond ASCII, integers, reals, a quarter of the
// probabilities empty, a time of day.
bool Fill(QSqlDatabase db, int rows)
{
    QSqlQuery q(db);
    const bool postgres = db.driverName() == QLatin1String("QPSQL");
    // Both branches yield one column i running from 1 to `rows`, so the INSERT below is the same
    // text for either driver.
    const QString numbers = postgres ? QStringLiteral("SELECT generate_series(1, %1) AS i").arg(rows)
                                     : QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                                      "WHERE i < %1) SELECT i FROM n")
                                           .arg(rows);
    // Each value derives from i - 1: row 1 gets age 20, gender M, form 0, mean 12.34567 and a NULL
    // probability; row 2 gets 21, F, 1, 13.34567 and 0.04321. The blank after each modulo sign
    // matters: written as %2, it would be taken for the place marker that arg() fills with the
    // time.
    const QString statement = QStringLiteral(
        "INSERT INTO Vemra (name_, surname, age, gender, field1, form, items, \"M\", \"SD\", \"t_p_LR\", duration) "
        "SELECT 'Zo\u00eb ' || (i - 1), 'M\u00fcller; \"Bee\"', 20 + (i - 1) % 50, "
        "CASE WHEN (i - 1) % 2 = 1 THEN 'F' ELSE 'M' END, 'left, handed', (i - 1) % 3, 24, "
        "12.34567 + (i - 1), 0.5, CASE WHEN (i - 1) % 4 = 0 THEN NULL ELSE 0.04321 END, %2 FROM (%1) AS numbers")
                                  .arg(numbers, QStringLiteral("'00:12:34'"));
    if (!db.transaction() || !q.exec(statement) || !db.commit()) {
        std::printf("cannot fill the table: %s\n", qPrintable(q.lastError().text()));
        return false;
    }
    return true;
}

struct Format {
    const char* name;
    int code;
    const char* extension;
    int max_rows;
};

// A default-made value stands for a failed run, which is why an early `return {}` is enough to
// report failure.
struct Figures {
    bool ok = false;
    qint64 rows = 0;
    double seconds = 0;
    double peak_mb = 0;
};

// Set by a child's work when the part to time begins (after opening the
// database); otherwise the whole work is timed.
Clock::time_point g_started;

// Runs `work` (which returns the rows written, or -1) in a child process
// and times it there; the peak resident memory is the child's.
Figures InChild(const std::function<qint64()>& work)
{
    // The child works on a copy of the parent's memory, so nothing it stores is seen here; the row
    // count and the seconds come back through this pipe.
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) {
        return {};
    }
    // Text still buffered at the fork would be copied into the child and printed a second time by
    // the child's own flush.
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_ends[0]);
        // A default start for work that never sets the clock itself. The assignment stays in the
        // child, so one run cannot disturb the next.
        g_started = Clock::now();
        const qint64 rows = work();
        const double seconds = std::chrono::duration<double>(Clock::now() - g_started).count();
        const double result[2] = {double(rows), seconds};
        const bool sent = write(pipe_ends[1], result, sizeof result) == ssize_t(sizeof result);
        std::fflush(stdout);
        // _exit skips the exit handlers and static destructors inherited from the parent. It does
        // not flush stdio either, hence the flush just before. A work result of -1 becomes exit
        // status 1.
        _exit(rows >= 0 && sent ? 0 : 1);
    }
    // The parent must drop its write end before reading: if the child dies without writing, read()
    // then sees the end of the pipe and returns 0 instead of waiting for ever.
    close(pipe_ends[1]);
    double result[2] = {-1, 0};
    const bool received = read(pipe_ends[0], result, sizeof result) == ssize_t(sizeof result);
    close(pipe_ends[0]);
    int status = 0;
    rusage usage{};
    // wait4 reaps this child and gives the usage for it alone, whereas getrusage(RUSAGE_CHILDREN)
    // would give the largest peak among all children so far.
    wait4(child, &status, 0, &usage);
    Figures f;
    // Three things must hold: both numbers arrived, the child was not killed by a signal, and its
    // work reported success.
    f.ok = received && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    f.rows = qint64(result[0]);
    f.seconds = result[1];
    // Linux gives ru_maxrss in kilobytes, so 40960 becomes 40.0 MB.
    f.peak_mb = usage.ru_maxrss / 1024.0;
    return f;
}

QString Select(int rows)
{
    // Rows are chosen by id, not by a LIMIT, so the result has `rows` rows only while the ids run
    // from 1 without gaps. Exports and floors share this query and so read the same rows in the
    // same order.
    return QStringLiteral("select * from Vemra where id <= %1 order by id").arg(rows);
}

// The export itself, as the window and the command run it.
Figures Export(const QString& database, const QString& target, int code, int rows)
{
    // Capturing by reference is fine because InChild runs the work before it returns. The
    // connection is opened inside the child, since a database connection must not be carried
    // across a fork.
    return InChild([&]() -> qint64 {
        vemra::ResearchDatabase con(QStringLiteral("bench-export"));
        if (!con.open(database)) {
            std::printf("cannot open %s: %s\n", qPrintable(database), qPrintable(con.lastError()));
            return -1;
        }
        // Restarts the clock so that opening the database is left out of the export's time. The
        // floors do not do this; their time covers their whole work.
        g_started = Clock::now();
        try {
            return vemra::ExportQuery(con.database(), Select(rows), target, code, QStringLiteral("data"));
        } catch (const vemra::ExportError& e) {
            // The message is printed here because only a number travels back to the parent; -1
            // then marks the run as failed.
            std::printf("failed: %s\n", qPrintable(e.message()));
            return -1;
        }
    });
}

void Print(const char* name, const Figures& f, const char* note = "")
{
    // Failed figures may hold -1 rows and 0 seconds, so they must not reach the division below.
    // For a good run, 10,000 rows in 0.25 s print as 40000 rows/s.
    if (!f.ok) {
        std::printf("%-26s failed\n", name);
        return;
    }
    std::printf("%-26s %8lld rows  %10.0f rows/s  %8.3f s  peak %6.1f MB%s\n", name, static_cast<long long>(f.rows),
                double(f.rows) / f.seconds, f.seconds, f.peak_mb, note);
    std::fflush(stdout);
}

// The floors. `sqlite3 -csv` writing the table to a file beside ours.
Figures SqliteCsv(const QString& database, const QString& target, int rows)
{
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    // Without the program the floor counts as failed, and main then reports the goal as not met.
    if (shell.isEmpty()) {
        std::printf("the CSV floor needs the program sqlite3 (Debian package sqlite3)\n");
        return {};
    }
    Figures f = InChild([&]() -> qint64 {
        QProcess p;
        p.setStandardOutputFile(target);
        p.start(shell, {QStringLiteral("-csv"), QStringLiteral("-header"), database, Select(rows)});
        // The -1 removes QProcess's default limit of 30 seconds, which a large table could exceed.
        // The output is not counted: on success the requested number of rows is returned.
        return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 ? rows : -1;
    });
    return f;
}

// Owns a read-only connection and the prepared Select for one floor run. The constructor reports
// no error; if opening or preparing fails, `st` stays null, and callers must test it before
// stepping.
struct Statement {
    sqlite3* db = nullptr;
    sqlite3_stmt* st = nullptr;
    Statement(const QString& database, int rows)
    {
        sqlite3_open_v2(QFile::encodeName(database).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_prepare_v2(db, Select(rows).toUtf8().constData(), -1, &st, nullptr);
    }
    ~Statement()
    {
        // The statement has to go first, because sqlite3_close refuses to close a connection that
        // still has unfinalized statements. Finalizing a null statement does nothing.
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
};

// libxlsxwriter alone in constant-memory mode: a header row, then every
// cell as SQLite's C interface gives it (numbers as numbers, texts as
// texts, NULL left empty).
Figures XlsxFloor(const QString& database, const QString& target, int rows)
{
    return InChild([&]() -> qint64 {
        Statement q(database, rows);
        if (!q.st) {
            return -1;
        }
        // Both encoded paths are kept in named variables because the library is handed bare
        // pointers into them; a temporary would be gone at the end of its own statement.
        const QByteArray name = QFile::encodeName(target);
        const QByteArray temp = QFile::encodeName(QDir::tempPath());
        lxw_workbook_options options = {};
        // In this mode a row is flushed to a temporary file once a later row is begun, so cells
        // must be written row by row in ascending order, as the header and the loops below do.
        options.constant_memory = LXW_TRUE;
        options.tmpdir = const_cast<char*>(temp.constData());
        lxw_workbook* book = workbook_new_opt(name.constData(), &options);
        lxw_worksheet* sheet = workbook_add_worksheet(book, "data");
        const int columns = sqlite3_column_count(q.st);
        for (int c = 0; c < columns; ++c) {
            worksheet_write_string(sheet, 0, lxw_col_t(c), sqlite3_column_name(q.st, c), nullptr);
        }
        qint64 written = 0;
        while (sqlite3_step(q.st) == SQLITE_ROW) {
            // Counting before the cells are written puts the first record in sheet row 1, under
            // the header in row 0.
            ++written;
            for (int c = 0; c < columns; ++c) {
                switch (sqlite3_column_type(q.st, c)) {
                case SQLITE_INTEGER:
                case SQLITE_FLOAT:
                    worksheet_write_number(sheet, lxw_row_t(written), lxw_col_t(c), sqlite3_column_double(q.st, c),
                                           nullptr);
                    break;
                case SQLITE_TEXT:
                    worksheet_write_string(sheet, lxw_row_t(written), lxw_col_t(c),
                                           reinterpret_cast<const char*>(sqlite3_column_text(q.st, c)), nullptr);
                    break;
                default:
                    break;
                }
            }
        }
        // Closing assembles the file from the temporary parts and frees the workbook, so it
        // belongs to the timed work and its result decides whether the run succeeded.
        return workbook_close(book) == LXW_NO_ERROR ? written : -1;
    });
}

// Callback through which ReadStat emits its bytes; `context` is the FILE pointer given to
// readstat_begin_writing_sav. With an element size of 1, fwrite's result is the number of bytes
// written.
ssize_t WriteToFile(const void* data, size_t length, void* context)
{
    return ssize_t(std::fwrite(data, 1, length, static_cast<FILE*>(context)));
}

// ReadStat alone: a survey pass for the string widths (a column with any
// text is a string column), then every value with the same compression.
Figures SavFloor(const QString& database, const QString& target, int rows)
{
    return InChild([&]() -> qint64 {
        Statement q(database, rows);
        if (!q.st) {
            return -1;
        }
        const int columns = sqlite3_column_count(q.st);
        std::vector<int> widths(std::size_t(columns), 0);
        // The number of rows must be known before the first one is written, because
        // readstat_begin_writing_sav takes it; the survey pass supplies it.
        long count = 0;
        while (sqlite3_step(q.st) == SQLITE_ROW) {
            ++count;
            for (int c = 0; c < columns; ++c) {
                if (sqlite3_column_type(q.st, c) == SQLITE_TEXT) {
                    widths[std::size_t(c)] = std::max(widths[std::size_t(c)], sqlite3_column_bytes(q.st, c));
                }
            }
        }
        // Rewinds the same prepared query for the second pass, which must meet the same rows as
        // the first for the widths and the count to fit.
        sqlite3_reset(q.st);
        FILE* out = std::fopen(QFile::encodeName(target).constData(), "wb");
        readstat_writer_t* w = readstat_writer_init();
        readstat_set_data_writer(w, WriteToFile);
        readstat_writer_set_compression(w, READSTAT_COMPRESS_ROWS);
        std::vector<readstat_variable_t*> variables;
        for (int c = 0; c < columns; ++c) {
            const int width = widths[std::size_t(c)];
            variables.push_back(readstat_add_variable(w, sqlite3_column_name(q.st, c),
                                                      width > 0 ? READSTAT_TYPE_STRING : READSTAT_TYPE_DOUBLE,
                                                      std::size_t(width)));
        }
        bool ok = readstat_begin_writing_sav(w, out, count) == READSTAT_OK;
        qint64 written = 0;
        while (ok && sqlite3_step(q.st) == SQLITE_ROW) {
            ++written;
            readstat_begin_row(w);
            for (int c = 0; c < columns; ++c) {
                readstat_variable_t* v = variables[std::size_t(c)];
                const int type = sqlite3_column_type(q.st, c);
                // NULL is tested before the column's kind, so an empty cell becomes a missing
                // value in string and numeric columns alike. In a string column, SQLite converts a
                // number to text on request.
                if (type == SQLITE_NULL) {
                    readstat_insert_missing_value(w, v);
                } else if (widths[std::size_t(c)] > 0) {
                    readstat_insert_string_value(w, v, reinterpret_cast<const char*>(sqlite3_column_text(q.st, c)));
                } else {
                    readstat_insert_double_value(w, v, sqlite3_column_double(q.st, c));
                }
            }
            readstat_end_row(w);
        }
        ok = ok && readstat_end_writing(w) == READSTAT_OK;
        readstat_writer_free(w);
        // fclose stands first in the condition so that the file is closed even after an earlier
        // failure. It also writes out the last buffered bytes, so its own failure spoils the run.
        ok = std::fclose(out) == 0 && ok;
        return ok ? written : -1;
    });
}

Figures Faster(const std::function<Figures()>& run)
{
    const Figures first = run();
    const Figures second = run();
    // A successful run beats a failed one whatever the times. Two good runs of 2.0 s and 1.8 s
    // give the second; if both fail, the second failure is returned.
    return first.ok && (!second.ok || first.seconds <= second.seconds) ? first : second;
}

// A max_rows of 1 << 30 (1,073,741,824) means no limit in practice: std::min in AllFormats then
// picks the requested size.
const Format formats[] = {
    {"dBASE 5", vemra::export_dbase5, ".dbf", 1 << 30},
    {"Paradox 5.x", vemra::export_paradox5, ".db", 1 << 30},
    {"Lotus WK3", vemra::export_lotus_wk3, ".wk3", 8191},
    {"Excel 3.0", vemra::export_excel3, ".xls", 16383},
    {"Excel 8.0", vemra::export_excel8, ".xls", 65535},
    {"Text", vemra::export_text, ".txt", 1 << 30},
    {"HTML", vemra::export_html, ".htm", 1 << 30},
    {"XML", vemra::export_xml, ".xml", 1 << 30},
    {"CSV", vemra::export_csv, ".csv", 1 << 30},
    {"Excel xlsx", vemra::export_xlsx, ".xlsx", 1 << 30},
    {"SPSS sav", vemra::export_sav, ".sav", 1 << 30},
};

// Every format (or those whose name begins with `only`) at 10,000 rows
// and at `most`; returns the highest peak memory at `most`.
double AllFormats(const char* database_name, const QString& database, const QString& folder, int most,
                  const QString& only)
{
    double highest = 0;
    // By default the sizes are 10,000 and 1,000,000. With a table of 10,000 rows or fewer, both
    // passes run at the same size and both count towards the highest peak.
    for (const int rows : {std::min(10000, most), most}) {
        std::printf("== %s: export of %d rows (the table has %d)\n", database_name, rows, most);
        for (const Format& f : formats) {
            if (!only.isEmpty() && !QString::fromLatin1(f.name).startsWith(only, Qt::CaseInsensitive)) {
                continue;
            }
            // Lotus WK3 asked for 1,000,000 rows is run with 8191, and the printed line carries
            // the note about the limit.
            const int n = std::min(rows, f.max_rows);
            const QString target =
                QStringLiteral("%1/%2-%3%4").arg(folder).arg(f.code).arg(n).arg(QLatin1String(f.extension));
            const Figures figures = Export(database, target, f.code, n);
            Print(f.name, figures, n < rows ? "  (the format's limit)" : "");
            // Decided by the size asked for, not by n, so a format held to its own limit still
            // contributes its peak in the full-size pass.
            if (rows == most && figures.ok) {
                highest = std::max(highest, figures.peak_mb);
            }
            // Each file goes before the next export, so the disk never has to hold the outputs of
            // every format together.
            QFile::remove(target);
        }
    }
    return highest;
}

QString ReadState(const QString& dir, const char* name)
{
    QFile f(dir + QLatin1Char('/') + QLatin1String(name));
    // Trimming removes a line break at the end of the file. A file that cannot be opened gives an
    // empty string.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
}

} // namespace

// Fills a SQLite table and exports it in each format, compares three formats with their floors,
// then repeats the exports on a temporary PostgreSQL server. `met` gathers the goals along the
// way, and the last line prints the verdict.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Vemra.db"));
    QString error;
    // bench_export [ROWS [FORMAT]]: a smaller table, or one format only.
    const int most = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 1000000;
    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    {
        // The enclosing block ends this connection's life before AllFormats forks its children,
        // each of which opens its own.
        vemra::ResearchDatabase con(QStringLiteral("bench-fill"));
        if (!vemra::CreateDatabase(file, &error) || !con.open(file) || !Fill(con.database(), most)) {
            std::printf("cannot create the database: %s\n", qPrintable(error));
            return 1;
        }
    }
    const double sqlite_peak = AllFormats("SQLite", file, dir.path(), most, only);

    std::printf("== the formats for analysis beside their floors, %d rows from SQLite (the faster of two runs)\n",
                most);
    // `goal` is the largest allowed ratio of our time to the floor's. With 2.5 s against 2.0 s the
    // ratio is 1.25, which meets a goal of 1.3 but misses one of 1.0.
    struct Pair {
        const char* name;
        int code;
        const char* extension;
        double goal;
        const char* floor_name;
        std::function<Figures(const QString&, const QString&, int)> floor;
    };
    const Pair pairs[] = {
        {"CSV", vemra::export_csv, ".csv", 1.0, "sqlite3 -csv", SqliteCsv},
        {"Excel xlsx", vemra::export_xlsx, ".xlsx", 1.3, "libxlsxwriter alone", XlsxFloor},
        {"SPSS sav", vemra::export_sav, ".sav", 1.3, "ReadStat alone", SavFloor},
    };
    bool met = true;
    for (const Pair& p : pairs) {
        if (!only.isEmpty() && !QString::fromLatin1(p.name).startsWith(only, Qt::CaseInsensitive)) {
            continue;
        }
        const QString ours = dir.filePath(QStringLiteral("ours") + QLatin1String(p.extension));
        const QString floor = dir.filePath(QStringLiteral("floor") + QLatin1String(p.extension));
        const Figures a = Faster([&] { return Export(file, ours, p.code, most); });
        const Figures b = Faster([&] { return p.floor(file, floor, most); });
        Print(p.name, a);
        Print(p.floor_name, b);
        if (a.ok && b.ok) {
            const double ratio = a.seconds / b.seconds;
            met = met && ratio <= p.goal;
            std::printf("%-26s ratio %.2f (goal at most %.1f)%s\n", p.name, ratio, p.goal,
                        ratio <= p.goal ? "" : "  NOT MET");
        } else {
            // Without two good times there is no ratio, and the goal counts as missed. A pair
            // skipped by `only` leaves `met` as it was.
            met = false;
        }
        QFile::remove(ours);
        QFile::remove(floor);
    }

    double postgres_peak = 0;
    // Holds the server's state, including the url and password files read below, so it has to
    // outlive the stop command.
    QTemporaryDir state;
    const QString server = QStringLiteral(VEMRA_PG_SERVER);
    if (QProcess::execute(server, {QStringLiteral("start"), state.path()}) != 0) {
        std::printf("PostgreSQL: the server did not start\n");
        met = false;
    } else {
        const QString url = ReadState(state.path(), "url");
        // libpq takes the password from this variable. It must be set before the first connection,
        // and the forked children inherit it with the environment.
        qputenv("PGPASSWORD", ReadState(state.path(), "password").toUtf8());
        bool filled = false;
        {
            vemra::ResearchDatabase con(QStringLiteral("bench-fill-pg"));
            QString pg_error;
            filled = vemra::CreateDatabase(url, &pg_error) && con.open(url) && Fill(con.database(), most);
            if (!filled) {
                std::printf("PostgreSQL: cannot fill the table: %s\n", qPrintable(pg_error + con.lastError()));
            }
        }
        if (filled) {
            postgres_peak = AllFormats("PostgreSQL", url, dir.path(), most, only);
        }
        // Runs whether or not the table could be filled, so a server that started is also told to
        // stop.
        QProcess::execute(server, {QStringLiteral("stop"), state.path()});
    }
    std::printf("== highest peak memory at %d rows: SQLite %.1f MB, PostgreSQL %.1f MB (goal at most 40 MB)\n", most,
                sqlite_peak, postgres_peak);
    // postgres_peak stays 0 when the server did not start, the table was not filled or no export
    // succeeded; the test above 0 keeps that from passing as a low peak.
    met = met && sqlite_peak <= 40 && postgres_peak > 0 && postgres_peak <= 40;
    std::printf("== %s\n", met ? "every goal met" : "a goal is NOT MET");
    // A missed goal shows only in the printed text; the exit status is 1 only when the SQLite
    // table could not be made.
    return 0;
}
