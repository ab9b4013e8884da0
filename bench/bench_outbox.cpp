// Cost of the outbox: keeping one research (its entry written, synced and
// named), and sending kept researches to an SQLite file (each in the
// transaction of its insert, the entry removed after), against storing the
// same research at once (bench_database).
#include "bench/BenchRow.h"
#include "database/Outbox.h"
#include "database/ResearchDatabase.h"
#include "database/ResearchRow.h"
#include "database/ResearchUuid.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;

// Elapsed time in milliseconds with its fraction kept, so 1500 µs gives 1.5; the steady clock
// keeps changes to the system time out of the figure.
double Since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // Declared before the connection below, so it is destroyed after it: the database is let go
    // before its folder is deleted.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Vemra.db"));
    const QString folder = dir.filePath(QStringLiteral("outbox"));
    QString error;
    if (!vemra::CreateDatabase(file, &error)) {
        std::printf("cannot create the database: %s\n", qPrintable(error));
        return 1;
    }
    constexpr int researches = 200;
    // The span timed from here covers building each row and its 24 items as well as keeping it.
    auto start = Clock::now();
    for (int i = 0; i < researches; ++i) {
        vemra::ResearchRow row = BenchResearchRow(QStringLiteral("Subject %1").arg(i), QStringLiteral("Bench"));
        row.uuid = vemra::NewResearchUuid();
        for (int item = 1; item <= 24; ++item) {
            vemra::ItemRow r;
            r.item = item;
            // The errors differ by item, from 11.5 for item 1 to 34.5 for item 24.
            r.error = 10.5 + item;
            r.side_lr = QStringLiteral("L");
            r.side_ud = QStringLiteral("U");
            row.item_rows.push_back(r);
        }
        if (!vemra::KeepInOutbox(folder, row, nullptr, &error)) {
            std::printf("keeping failed: %s\n", qPrintable(error));
            return 1;
        }
    }
    std::printf("%-36s %5d researches  %8.3f ms per research\n", "KeepInOutbox (24 items, synced)", researches,
                Since(start) / researches);
    vemra::ResearchDatabase con(QStringLiteral("bench"));
    if (!con.open(file)) {
        std::printf("cannot open: %s\n", qPrintable(con.lastError()));
        return 1;
    }
    // Restarted only once the connection is open, so creating and opening the database are not
    // counted as sending.
    start = Clock::now();
    const vemra::OutboxDelivery delivery = vemra::SendOutbox(con, folder);
    // Read before the checks and the printing, so that neither adds to the sending time.
    const double sent_ms = Since(start);
    // The mean below divides by all 200 researches, so it holds only if every one was stored; a
    // smaller count ends the run even without an error text.
    if (!delivery.error.isEmpty() || delivery.stored.size() != std::size_t(researches)) {
        std::printf("sending failed: %s\n", qPrintable(delivery.error));
        return 1;
    }
    std::printf("%-36s %5d researches  %8.3f ms per research\n", "SendOutbox to SQLite", researches,
                sent_ms / researches);
    return 0;
}
