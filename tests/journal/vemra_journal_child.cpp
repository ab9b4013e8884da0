// A real research run through the run's rules, as the task window drives
// them, in a process of its own that the journal test kills:
//   vemra_journal_child DATA_FOLDER ITEMS SECOND K [G]
// runs ITEMS items with the second task SECOND (0, 1 or 2) on a 1024 x 768
// client area, with a fixed clock and random seed, and finishes items 1 to K.
// With G, item G is corrected right after it is finished: the person goes
// back from item G + 1's fixation, places another response and types
// another answer, and confirms it again. Then it prints one line per
// finished item as the run has it,
//   item stimulus_x stimulus_y response_x response_y error second_stimulus second_answer
// (the error with 17 significant digits; "-" for an empty text), a line
// "first G response_x response_y" with the response given before the
// correction, a line "WARNING text" with the warning that the journal
// stopped, if it did, and "READY", and waits on its standard input to be
// killed.
//   vemra_journal_child --recover DATA_FOLDER
// recovers the journals of DATA_FOLDER as a start does and prints the
// message of each, separated by lines of "----".
#include "base/Clock.h"
#include "run/Journal.h"
#include "run/Layout.h"
#include "run/Random.h"
#include "run/ResearchState.h"
#include "run/Sequencer.h"
#include "settings/ResearchSettings.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <iostream>
#include <string>

using namespace vemra;

namespace {

constexpr int width = 1024;
constexpr int height = 768;

// Plays the item's timeline to its response phase.
void ToResponse(ResearchState& state, const ResearchSettings& settings)
{
    TaskDisplay display;
    for (int guard = 0; guard < 100000; ++guard) {
        if (TimerTick(state, settings, display).response_phase) {
            return;
        }
    }
}

// A response some pixels away from the stimulus, different for each item
// and for a correction.
Point ResponseFor(const ResearchState& state, int index, int shift)
{
    const Point s = state.stimulus[std::size_t(index)];
    return {s.x + (index * 7 + shift) % 60 - 20, s.y + (index * 5 + shift) % 50 - 15};
}

// The digits as shown, one of them wrong on every third item; the flash
// count likewise.
QString AnswerFor(const ResearchState& state, int second, int index, int shift)
{
    QString right = second == NumbersMemorize ? state.digit_strings.at(index)
                                              : QString::number(state.second_counter);
    if ((index + shift) % 3 == 2) {
        right.back() = QChar(u'0' + (right.back().unicode() - u'0' + 1) % 10);
    }
    return right;
}

void Answer(ResearchState& state, const ResearchSettings& settings, int index, int shift)
{
    RunSurface surface;
    surface.panels_hidden = true;
    surface.answer_box = QRect(-100, -100, 1, 1);
    AcceptClick(state, settings, surface, ResponseFor(state, index, shift));
    if (settings.second != NoSecondTask) {
        RecordAnswer(state, settings, AnswerFor(state, settings.second, index, shift));
    }
}

std::string Text(const QString& text)
{
    return text.isEmpty() ? std::string("-") : text.toStdString();
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 3 && args.at(1) == QLatin1String("--recover")) {
        for (const RecoveredResearch& r : RecoverJournals(args.at(2))) {
            std::printf("%s\n----\n", RecoveryMessage(r).toUtf8().constData());
        }
        return 0;
    }
    if (args.size() < 5) {
        std::fprintf(stderr, "usage: vemra_journal_child DATA_FOLDER ITEMS SECOND K [G]\n");
        return 2;
    }
    SetResearchDataFolder(args.at(1));
    FixRandomSeedForTesting(20261224u);
    SetClockForTesting([] { return QDateTime(QDate(2026, 12, 24), QTime(10, 15, 30)); });

    ResearchSettings settings;
    settings.items = args.at(2).toInt();
    settings.second = args.at(3).toInt();
    settings.second_cnt = 4;
    settings.timer1 = 1000;
    settings.timer2 = 50;
    settings.timer3 = 200;
    const int k = args.at(4).toInt();
    const int corrected = args.size() > 5 ? args.at(5).toInt() : 0;

    ResearchState state;
    UpdateScreenGrid(state, width, height, width, height);
    ValidateRunSettings(state, settings);
    TakeRunSettings(state, settings);
    const SubjectEntry subject{QStringLiteral("ANA, \"MARIJA\""), QStringLiteral("ĐORĐEVIĆ"),
                               QStringLiteral("35"), QStringLiteral("Male"), QStringLiteral("GROUP B"),
                               QString(), QStringLiteral("=1+2")};
    const QString warning = StartRun(state, settings, true, width, height, subject);
    if (!warning.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(warning));
        return 1;
    }
    Point first;
    for (int i = 0; i < k; ++i) {
        ToResponse(state, settings);
        Answer(state, settings, i, 0);
        // Where the item lies in the research, as the task window records it.
        state.item_timing[std::size_t(i)].item_start_ms = 6250.125 * i;
        state.item_timing[std::size_t(i)].response_onset_ms = 1250.0 + i / 8.0;
        FinishCurrentItem(state);
        if (i + 1 == corrected) {
            first = state.response[std::size_t(i)];
            // Part of item i + 2's fixation, then back to item i + 1.
            TaskDisplay display;
            for (int e = 0; e < 30 && state.item_index < state.item_count; ++e) {
                TimerTick(state, settings, display);
            }
            GoBack(state);
            Answer(state, settings, i, 11);
            FinishCurrentItem(state);
        }
    }
    for (int i = 0; i < k; ++i) {
        const auto s = state.stimulus[std::size_t(i)];
        const auto r = state.response[std::size_t(i)];
        const QString stimulus = settings.second == NumbersMemorize ? state.digit_strings.at(i)
                                 : settings.second == ShapeCounting
                                     ? QString::number(state.flash_counts[std::size_t(i)])
                                     : QString();
        const QString answer = settings.second == NoSecondTask ? QString() : state.answers.at(i);
        std::printf("%d %d %d %d %d %.17g %s %s\n", i + 1, s.x, s.y, r.x, r.y,
                    state.item_error[std::size_t(i)], Text(stimulus).c_str(), Text(answer).c_str());
    }
    if (corrected > 0) {
        std::printf("first %d %d %d\n", corrected, first.x, first.y);
    }
    const QString journal_warning = TakeJournalWarning();
    if (!journal_warning.isEmpty()) {
        std::printf("WARNING %s\n", journal_warning.toUtf8().constData());
    }
    std::printf("READY\n");
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);  // killed while waiting here
    return 0;
}
