// What the journal adds to each item of a real research: finishing an item
// (its error, the record written and synced to the disk) with and without
// a journal, for a research of 256 items, beside the item's own time. The
// write happens after the person's Enter and before the next item's timer
// starts, so it delays the next item's start by this much and changes
// nothing within the item's timeline. The journal lies in a folder beside
// this program (a real disk, not a memory file system) or in the folder
// VEMRA_BENCH_JOURNAL_DIR names.
#include "run/Journal.h"
#include "run/Layout.h"
#include "run/Random.h"
#include "run/ResearchState.h"
#include "run/Sequencer.h"
#include "settings/ResearchSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace vemra;

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
    double median = 0;
    double mean = 0;
    double p95 = 0;
    double max = 0;
};

Figures Summarise(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    Figures f;
    double sum = 0;
    for (double x : ms) {
        sum += x;
    }
    f.mean = sum / double(ms.size());
    f.median = ms[ms.size() / 2];
    f.p95 = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
    f.max = ms.back();
    return f;
}

// Finishes every item of a research of `settings`, timing each finish.
std::vector<double> FinishTimes(const ResearchSettings& settings, bool journal)
{
    SetResearchDataFolder(journal ? QDir::currentPath() : QString());
    ResearchState state;
    UpdateScreenGrid(state, 1920, 1080, 1920, 1080);
    ValidateRunSettings(state, settings);
    TakeRunSettings(state, settings);
    const SubjectEntry subject{QStringLiteral("ANA"), QStringLiteral("PÉREZ"), QStringLiteral("30"),
                               QStringLiteral("Female"), QString(), QString(), QString()};
    StartRun(state, settings, true, 1920, 1080, subject);
    std::vector<double> ms;
    for (int i = 0; i < state.item_count; ++i) {
        state.response[std::size_t(i)] = {state.stimulus[std::size_t(i)].x + 17, state.stimulus[std::size_t(i)].y - 9};
        if (settings.second == NumbersMemorize) {
            state.answers[i] = state.digit_strings.at(i);
        }
        const auto start = Clock::now();
        FinishCurrentItem(state);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    EndRunAsPlanned();
    return ms;
}

void Print(const char* label, const Figures& f)
{
    std::printf("%-34s median %7.3f ms  mean %7.3f ms  p95 %7.3f ms  max %7.3f ms\n", label, f.median,
                f.mean, f.p95, f.max);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QString base = qEnvironmentVariable("VEMRA_BENCH_JOURNAL_DIR", QCoreApplication::applicationDirPath());
    QTemporaryDir dir(QDir(base).filePath(QStringLiteral("bench-journal-XXXXXX")));
    if (!dir.isValid()) {
        std::printf("cannot make a folder in %s\n", qPrintable(base));
        return 1;
    }
    QDir::setCurrent(dir.path());
    FixRandomSeedForTesting(1u);

    ResearchSettings settings;
    settings.items = 256;
    settings.second = NumbersMemorize;
    settings.second_cnt = 5;
    const double item_ms = settings.timer1 + settings.timer2 + settings.timer3;

    std::printf("journal folder: %s\n", qPrintable(dir.path()));
    std::printf("research of %d items, digits to remember; an item's own timeline %.0f ms "
                "(time before %d, display %d, delay %d) before the person answers\n",
                settings.items, item_ms, settings.timer1, settings.timer2, settings.timer3);
    const Figures without = Summarise(FinishTimes(settings, false));
    const Figures with = Summarise(FinishTimes(settings, true));
    Print("finishing an item, no journal", without);
    Print("finishing an item, journal synced", with);
    std::printf("the journal adds %.3f ms per item (median), %.4f %% of the item's %.0f ms; "
                "at most %.3f ms\n",
                with.median - without.median, 100.0 * (with.median - without.median) / item_ms, item_ms,
                with.max - without.median);
    return 0;
}
