// The timeline of one item as the task timer's events drive it, the
// second-task displays, the item error rule, and the rules of a run around
// it: starting, responses, answers, going back and finishing an item.
#include "base/Clock.h"
#include "run/Layout.h"
#include "run/Random.h"
#include "run/ResearchState.h"
#include "run/Sequencer.h"
#include "settings/ResearchSettings.h"

#include <QtTest>

#include <map>
#include <set>

using namespace vemra;

// Checks the run logic by calling the functions that a running task would call, with no timer,
// window or event loop involved. The timeline tests build a ResearchState by hand, feed it
// TimerTick until the response phase, and compare the recorded display of each event with the
// expected times. The later tests start a run through the settings check and StartRun, then
// describe the window with a RunSurface and look at what a click, drop, key or answer does to the
// state. The state is passed from call to call, so the order of calls within a test is part of
// what is tested. Random draws are seeded before each test, which makes the checks on random
// behaviour repeatable.
Q_DECLARE_METATYPE(vemra::Point)
Q_DECLARE_METATYPE(vemra::KeyAction)

namespace {

// The display after every event of one item, keyed by the event's e.
struct Timeline {
    // The key order matters: loops over the map replay the events in time, and rbegin() is the
    // event that began the response phase.
    std::map<int, TaskDisplay> after;
    std::map<int, TickResult> results;
    int events = 0;
    // Read from the state after the response phase has begun, so it also shows that this phase
    // leaves the count standing for RecordAnswer to store.
    int final_counter = 0;
    std::vector<int> cross_changes;  // e of every event that changed the cross
};

// Fills by hand what TimerTick needs, without the settings check or StartRun. The times are copied
// here, so a test must finish changing its settings before it calls this.
ResearchState RunState(const ResearchSettings& settings, int items = 2)
{
    ResearchState s;
    AllocateResearch(s, settings);
    s.time_before = settings.timer1;
    s.display_time = settings.timer2;
    s.delay_time = settings.timer3;
    s.second_interval = settings.SecondTaskInterval();
    // The items share one position because the timeline tests look at when the circle is shown,
    // not where.
    s.stimulus.assign(std::size_t(items), Point{100, 100});
    // Starts out true so that a test can see the stimulus onset clear it.
    s.may_go_back = true;
    return s;
}

// Plays the current item from its first event to its response phase. The display is carried from
// one event to the next, since TimerTick changes what is already shown rather than building it
// anew.
Timeline RunItem(ResearchState& s, const ResearchSettings& settings)
{
    Timeline t;
    TaskDisplay display;
    // The bound turns an item that never reaches its response phase into a failed comparison
    // instead of a hanging test. The longest cross timeline here takes 510 events.
    for (int guard = 0; guard < 100000; ++guard) {
        // Taken before the tick, because TimerTick changes the display in place and the old value
        // would be lost.
        const bool before = display.cross;
        const TickResult r = TimerTick(s, settings, display);
        ++t.events;
        // The first event has e = one tick, not 0, so with 10 ms ticks event 300 is e = 3000.
        const int e = t.events * tick_ms;
        t.after[e] = display;
        t.results[e] = r;
        if (display.cross != before) {
            t.cross_changes.push_back(e);
        }
        // Tested after the event has been recorded, so the response phase event is the last entry
        // of both maps.
        if (r.response_phase) {
            break;
        }
    }
    t.final_counter = s.second_counter;
    return t;
}

// Both ends are included: Range(1000, 2000, 100) gives 11 values. The step must be positive, or
// the loop would not move towards its end.
std::vector<int> Range(int from, int to, int step)
{
    std::vector<int> v;
    for (int e = from; e <= to; e += step) {
        v.push_back(e);
    }
    return v;
}

// Joins the parts in the order given, without sorting, so they must be listed by time to match the
// recorded changes. A part written {10} is a vector holding the one value 10, not ten elements.
std::vector<int> Concat(std::initializer_list<std::vector<int>> parts)
{
    std::vector<int> v;
    for (const auto& p : parts) {
        v.insert(v.end(), p.begin(), p.end());
    }
    return v;
}

// A run of `items` items on a 1280 x 1024 client area, checked as Next
// checks it, in its first item's response phase.
ResearchState RespondingState(const ResearchSettings& settings)
{
    // No tick is run here. What makes it a response phase is the RunSurface passed alongside, as
    // ResponsePhase builds it; the state supplies the running flag, the item index and the stored
    // results.
    ResearchState s;
    UpdateScreenGrid(s, 1280, 1024, 1280, 1024);
    ValidateRunSettings(s, settings);
    StartRun(s, settings, true, 1280, 1024);
    return s;
}

// The run surface of a response phase: timer stopped, pointer shown, no
// panel, nothing placed yet, the answer box at (600, 500) 80 x 40.
RunSurface ResponsePhase()
{
    // The fields not set here keep their defaults. Tests that need another situation, such as a
    // circle already placed, change the returned copy.
    RunSurface surface;
    surface.panels_hidden = true;
    surface.answer_box = QRect(600, 500, 80, 40);
    return surface;
}

} // namespace

class SequencerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before each test function and again before each data row, so a row draws
    // the same random numbers whichever rows ran before it.
    void init() { SeedRandom(1u); }

    void cross_timeline_data()
    {
        // Qt Test pairs this function with cross_timeline by the _data suffix. The values of a row
        // must follow the column order and have the exact column types.
        QTest::addColumn<int>("t1");
        QTest::addColumn<std::vector<int>>("changes");
        // default times: shown at 10, blinks at 1000..2000, flickers 2010..2990,
        // toggled at the onset 3000, flickers through the delay 3110..5090,
        // hidden by the response phase at 5100 (the flicker leaves it shown)
        QTest::newRow("T1 3000") << 3000
                                 << Concat({{10}, Range(1000, 2000, 100), Range(2010, 2990, 10), {3000},
                                            Range(3110, 5090, 10), {5100}});
        QTest::newRow("T1 1500") << 1500
                                 << Concat({{10}, Range(100, 500, 100), Range(510, 1490, 10), {1500},
                                            Range(1610, 3590, 10), {3600}});
        // With T1 at 1000 the flicker fills the whole fixation, so there is no slow blinking.
        // Toggles at 10 to 990 are 99, an odd number, which leaves the cross shown; the one at
        // 1000 hides it, and 199 more through the delay leave it shown for 3100 to hide.
        QTest::newRow("T1 1000") << 1000
                                 << Concat({Range(10, 990, 10), {1000}, Range(1110, 3090, 10), {3100}});
    }
    void cross_timeline()
    {
        QFETCH(int, t1);
        QFETCH(std::vector<int>, changes);
        ResearchSettings settings;
        // Without a second task the cross goes on through the delay. With digits it stays hidden
        // from the onset, which the digits test checks.
        settings.second = NoSecondTask;
        settings.timer1 = t1;
        ResearchState s = RunState(settings);
        const Timeline t = RunItem(s, settings);
        // The item lasts T1 + T2 + T3 with the default 100 and 2000 for the last two: for T1 =
        // 3000 that is 5100 / 10 = 510 events, the last of them starting the response phase.
        QCOMPARE(t.events, (t1 + 100 + 2000) / tick_ms);
        QCOMPARE(t.cross_changes, changes);
        // The list of changes tells when the cross switched but not which way. Knowing that it is
        // shown at 10 fixes the state after each later change.
        QVERIFY(t.after.at(10).cross);
        // the circle is visible from T1 to T1 + T2 only, placed once
        for (const auto& [e, d] : t.after) {
            // The end is exclusive: for T1 = 3000 the circle is on at 3000 to 3090, ten events,
            // and off at 3100.
            QCOMPARE(d.circle, e >= t1 && e < t1 + 100);
            QCOMPARE(t.results.at(e).place_circle, e == t1);
            QVERIFY(!d.digits && !d.square);
        }
        const TaskDisplay& last = t.after.rbegin()->second;
        QVERIFY(!last.cross);
        QVERIFY(t.results.rbegin()->second.response_phase);
        // The response phase resets the item's clock, so the next item's fixation counts from
        // zero. The permission to go back, lost at the onset, is not given back here.
        QCOMPARE(s.elapsed, 0);
        QVERIFY(!s.may_go_back);
    }

    // Watches the flag on each side of the onset. The loop ends one tick before T1, so the single
    // TimerTick after it is the onset itself.
    void going_back_allowed_until_onset()
    {
        ResearchSettings settings;
        settings.second = NoSecondTask;
        ResearchState s = RunState(settings);
        TaskDisplay display;
        // The condition looks one tick ahead: with T1 = 3000 the last pass brings elapsed to 2990,
        // where going back is still allowed.
        while (s.elapsed + tick_ms < settings.timer1) {
            TimerTick(s, settings, display);
            QVERIFY(s.may_go_back);
        }
        TimerTick(s, settings, display);
        QCOMPARE(s.elapsed, settings.timer1);
        QVERIFY(!s.may_go_back);
    }

    // The rows fit an interval of T3 / (count - 1), cut down to whole ticks: 2000 / 2 = 1000, 2000
    // / 1 = 2000, and 2000 / 3 = 666, cut to 660. The cut explains the last row, where the steps
    // end at 100 + 3 * 660 = 2080, two ticks before the response phase at 2100.
    void digits_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("t3");
        // e of each digit change, relative to T1 (a -1 marks the label hidden)
        QTest::addColumn<std::vector<int>>("shown_at");
        QTest::addColumn<int>("hidden_at");
        // I = 1000: digits at T1, T1+T2, T1+T2+1000; the response phase hides the label
        QTest::newRow("3 digits") << 3 << 2000 << std::vector<int>{0, 100, 1100} << 2100;
        // I = T3: the second digit stays until the response phase
        QTest::newRow("2 digits") << 2 << 2000 << std::vector<int>{0, 100} << 2100;
        // I = 660: the step after the last digit hides the label before the response
        QTest::newRow("4 digits") << 4 << 2000 << std::vector<int>{0, 100, 760, 1420} << 2080;
    }
    void digits()
    {
        QFETCH(int, count);
        QFETCH(int, t3);
        QFETCH(std::vector<int>, shown_at);
        QFETCH(int, hidden_at);
        ResearchSettings settings;
        settings.second = NumbersMemorize;
        settings.second_cnt = count;
        settings.timer3 = t3;
        ResearchState s = RunState(settings);
        // The ten digits are all different. Two equal neighbours would leave the label's text
        // unchanged, and the loop below would miss the second one.
        const QString digits = QString("1357924680").left(count);
        // One string for each of the two items RunState makes. The run plays the first item, so
        // the second string must not appear.
        s.digit_strings = QStringList{digits, QString()};
        const Timeline t = RunItem(s, settings);
        const int t1 = settings.timer1;

        std::vector<int> changes;
        int hidden = -1;
        TaskDisplay previous;
        for (const auto& [e, d] : t.after) {
            // A digit counts as new when the label appears or when its text changes while it stays
            // visible, because the label is not hidden between two digits.
            if (d.digits && (!previous.digits || d.digit_text != previous.digit_text)) {
                changes.push_back(e - t1);
                // The number of changes so far picks the expected digit, which checks the order of
                // the digits as well as their times.
                QCOMPARE(d.digit_text, QString(digits[int(changes.size()) - 1]));
            }
            // Keeps the first hiding and ignores later ones. If the label stays visible to the
            // end, -1 remains and the comparison with hidden_at fails.
            if (previous.digits && !d.digits && hidden < 0) {
                hidden = e - t1;
            }
            // the cross is hidden from the onset on and never comes back
            if (e >= t1) {
                QVERIFY(!d.cross);
            }
            previous = d;
        }
        QCOMPARE(changes, shown_at);
        QCOMPARE(hidden, hidden_at);
        QCOMPARE(t.events, (t1 + 100 + t3) / tick_ms);
    }

    void square_counts()
    {
        // The stored count is the number of appearances: from 1 to second_cnt.
        ResearchSettings settings;
        settings.second = ShapeCounting;
        settings.second_cnt = 3;
        std::set<int> counts;
        // Each seed gets a fresh state and plays a whole item, so the 300 counts are separate
        // samples of the random appearances.
        for (std::uint32_t seed = 1; seed <= 300; ++seed) {
            SeedRandom(seed);
            ResearchState s = RunState(settings);
            const Timeline t = RunItem(s, settings);
            int appearances = 0;
            bool previous = false;
            for (const auto& [e, d] : t.after) {
                // Counts changes from hidden to shown, not events with the square visible, since
                // one appearance can last several events.
                if (d.square && !previous) {
                    ++appearances;
                    QVERIFY2(e == settings.timer1 || e >= settings.timer1 + settings.timer2,
                             "the square changes only at the onset and the chances after it");
                }
                // Past the onset display, a change of the square must ask for its repaint. The
                // event that starts the response phase is left out, as it hides the square as part
                // of ending the item.
                if (d.square != previous && e > settings.timer1 + settings.timer2 && !t.after.at(e).digits
                    && !t.results.at(e).response_phase) {
                    QVERIFY(t.results.at(e).repaint_square);
                }
                previous = d.square;
            }
            // The counter must match what was seen on the display, because RecordAnswer later
            // stores it as the true number of flashes to hold against the answer.
            QCOMPARE(t.final_counter, appearances);
            QVERIFY(appearances >= 1 && appearances <= settings.second_cnt);
            QVERIFY(!t.after.rbegin()->second.square);
            counts.insert(appearances);
        }
        // The limit itself must come up for some seed, which shows that it can be reached. At
        // least two different counts show that the number really varies.
        QVERIFY(counts.count(settings.second_cnt) == 1);
        QVERIFY(counts.size() >= 2);
    }

    // Calls FlashSquare without a timeline, first at the limit and then below it.
    void flash_square_rules()
    {
        ResearchState s;
        TaskDisplay display;
        s.second_counter = 3;
        display.square = true;
        // Repeated because below the limit the outcome is drawn at random: a single refusal could
        // be luck, fifty in a row cannot reasonably be.
        for (int i = 0; i < 50; ++i) {
            QVERIFY(!FlashSquare(s, 3, display));  // the limit reached: unchanged, still visible
        }
        QVERIFY(display.square);
        s.second_counter = 1;
        int changes = 0;
        // The counter and the square are put back in each round. Otherwise the first two
        // appearances would bring the counter to the limit of 3 and the remaining rounds would be
        // refused.
        for (int i = 0; i < 400; ++i) {
            s.second_counter = 1;
            display.square = false;
            if (FlashSquare(s, 3, display)) {
                ++changes;
                QVERIFY(display.square);
                QCOMPARE(s.second_counter, 2);
            } else {
                QCOMPARE(s.second_counter, 1);
            }
        }
        // Three in four of 400 is 300. The standard deviation is about 8.7, so a margin of 50 is
        // more than five of them, wide enough for another random sequence but not for a different
        // chance.
        QVERIFY2(changes > 250 && changes < 350, "about three chances in four are taken");
    }

    // An index equal to the item count means that no item is left, the state FinishCurrentItem
    // leaves behind after the last one. The tick must then ask for scoring and not advance the
    // clock.
    void run_without_items_asks_for_scoring()
    {
        ResearchSettings settings;
        ResearchState s = RunState(settings);
        s.item_index = s.item_count;
        TaskDisplay display;
        const TickResult r = TimerTick(s, settings, display);
        QVERIFY(r.score);
        QCOMPARE(s.elapsed, 0);
    }

    // The error is the distance from the circle's centre less the radius, and 0 inside the circle.
    // For "3-4-5" that is 50 - 13 = 37. In "far" the two squares add up to 3,200,000,000, more
    // than a signed 32-bit integer holds, so the sum has to be formed in a wider type.
    void item_error_data()
    {
        QTest::addColumn<Point>("stimulus");
        QTest::addColumn<Point>("response");
        QTest::addColumn<int>("radius");
        QTest::addColumn<double>("error");
        QTest::newRow("centre") << Point{100, 100} << Point{100, 100} << 13 << 0.0;
        QTest::newRow("on the edge") << Point{100, 100} << Point{113, 100} << 13 << 0.0;
        QTest::newRow("one further") << Point{100, 100} << Point{100, 86} << 13 << 1.0;
        QTest::newRow("3-4-5") << Point{0, 0} << Point{30, 40} << 13 << 37.0;
        QTest::newRow("diagonal") << Point{10, 10} << Point{11, 11} << 0 << std::sqrt(2.0);
        // squares beyond 32 bits
        QTest::newRow("far") << Point{0, 0} << Point{40000, 40000} << 0 << 40000 * std::sqrt(2.0);
    }
    void item_error()
    {
        QFETCH(Point, stimulus);
        QFETCH(Point, response);
        QFETCH(int, radius);
        QFETCH(double, error);
        // QCOMPARE allows doubles a tiny relative difference, which suits the square roots.
        // Against 0.0 that tolerance vanishes, so the rows inside the circle need an exact zero.
        QCOMPARE(ItemError(stimulus, response, radius), error);
    }

    // The enum values are cast because the columns are declared as int, and Qt Test refuses a
    // value of another type. Rows differ in save_w to show that a real run asks before closing
    // when it is set, and that training ignores it.
    void start_run_data()
    {
        QTest::addColumn<bool>("real");
        QTest::addColumn<int>("form");
        QTest::addColumn<int>("second");
        QTest::addColumn<bool>("save_w");
        QTest::addColumn<int>("layout");  // the form whose positions the run gets
        QTest::addColumn<bool>("asks_before_closing");
        QTest::newRow("real, Form A") << true << int(FormA) << int(NoSecondTask) << true << int(FormA) << true;
        QTest::newRow("real, Form B") << true << int(FormB) << int(NumbersMemorize) << false << int(FormB)
                                      << false;
        QTest::newRow("real, pseudorandom") << true << int(FormPseudorandom) << int(ShapeCounting) << true
                                            << int(FormPseudorandom) << true;
        // training never asks and is always pseudorandom
        QTest::newRow("training, Form A") << false << int(FormA) << int(NumbersMemorize) << true
                                          << int(FormPseudorandom) << false;
        QTest::newRow("training, Form B") << false << int(FormB) << int(NoSecondTask) << true
                                          << int(FormPseudorandom) << false;
    }
    void start_run()
    {
        QFETCH(bool, real);
        QFETCH(int, form);
        QFETCH(int, second);
        QFETCH(bool, save_w);
        QFETCH(int, layout);
        QFETCH(bool, asks_before_closing);
        ResearchSettings settings;
        settings.items = 24;
        settings.form = form;
        settings.second = second;
        settings.second_cnt = 4;
        settings.save_w = save_w;
        const int cw = 1280;
        const int ch = 1024;
        ResearchState s;
        // The order is the one a run needs: screen grid, settings check, start. Each step works on
        // the state the previous one left.
        UpdateScreenGrid(s, cw, ch, cw, ch);
        QVERIFY(ValidateRunSettings(s, settings).ok);
        // left over from an earlier run
        s.item_index = 7;
        s.elapsed = 450;
        s.may_go_back = true;
        // The opposite of what StartRun must set, so the comparison below fails if the flag is
        // left alone. The 30 old positions do the same for the list size, as 24 are expected.
        s.training = real;
        s.stimulus.assign(30, Point{5, 5});
        SetClockForTesting([] { return QDateTime(QDate(2024, 5, 6), QTime(18, 0)); });
        StartRun(s, settings, real, cw, ch);
        // The real clock is restored before the first comparison. A failed QCOMPARE returns from
        // the function at once and would otherwise leave the fixed time in place for the tests
        // that follow.
        SetClockForTesting({});

        QCOMPARE(s.item_count, 24);
        QCOMPARE(s.stimulus.size(), std::size_t(24));
        QCOMPARE(s.response.size(), std::size_t(24));
        QCOMPARE(s.training, !real);
        QVERIFY(s.running);
        QCOMPARE(s.close_without_asking, !asks_before_closing);
        // Times are kept as a fraction of a day: 18:00 is 18 / 24 = 0.75.
        QCOMPARE(s.start_time, 0.75);
        QCOMPARE(s.item_index, 0);
        QCOMPARE(s.elapsed, 0);
        QVERIFY(!s.may_go_back);

        const auto table = FormATable(s);
        // Random positions cannot be compared one by one, so the check is on their spread: 24
        // items over four regions make 6 in each. A point outside all the regions would leave a
        // count short.
        if (layout == FormPseudorandom) {
            const auto regions = PseudorandomRegions(cw, ch, s.circle_diameter);
            std::array<int, 4> per_region{};
            for (const Point& p : s.stimulus) {
                for (int q = 0; q < 4; ++q) {
                    const Region& r = regions[std::size_t(q)];
                    if (p.x >= r.x_from && p.x <= r.x_to && p.y >= r.y_from && p.y <= r.y_to) {
                        ++per_region[std::size_t(q)];
                    }
                }
            }
            // The extra parentheses keep the commas inside the braces from being read as separate
            // macro arguments.
            QCOMPARE(per_region, (std::array<int, 4>{6, 6, 6, 6}));
        } else {
            // Form B is Form A mirrored from left to right: on a width of 1280 a table x of 300
            // becomes 980, while y stays the same.
            for (std::size_t i = 0; i < s.stimulus.size(); ++i) {
                const Point expected = layout == FormA ? table[i] : Point{cw - table[i].x, table[i].y};
                QCOMPARE(s.stimulus[i], expected);
            }
        }

        // the digits are drawn for Numbers memorize only, one string per item
        QCOMPARE(s.digit_strings.size(), second == NumbersMemorize ? 24 : 0);
        // Each string has as many digits as second_cnt, set to 4 above. For the other second tasks
        // the list is empty and the loop does nothing.
        for (const QString& digits : s.digit_strings) {
            QCOMPARE(digits.size(), 4);
        }
        QCOMPARE(s.answers.size(), second == NoSecondTask ? 0 : 24);
    }

    // The three times are taken over whatever the second task is, but the interval only when there
    // is one. The value 123 is a marker that shows whether it was written.
    void take_run_settings()
    {
        ResearchSettings settings;
        settings.timer1 = 2500;
        settings.timer2 = 50;
        settings.timer3 = 3000;
        settings.second_cnt = 4;
        ResearchState s;
        s.second_interval = 123;
        settings.second = NoSecondTask;
        TakeRunSettings(s, settings);
        QCOMPARE((std::array<int, 3>{s.time_before, s.display_time, s.delay_time}),
                 (std::array<int, 3>{2500, 50, 3000}));
        QCOMPARE(s.second_interval, 123);  // no second task: the last interval stays
        settings.second = NumbersMemorize;
        TakeRunSettings(s, settings);
        QCOMPARE(s.second_interval, settings.SecondTaskInterval());
        // Guards the test itself: if the computed interval happened to be 123, the comparison
        // before would prove nothing.
        QVERIFY(s.second_interval != 123);
    }

    // For digits the length limit is the digit count but at least 1, and the box is sized for one
    // zero more than the count: 5 digits give a limit of 5 and six zeros, 0 digits a limit of 1
    // and one zero. The square's count is typed as a number, so its limit is 2 even with a count
    // of 9.
    void answer_box_data()
    {
        QTest::addColumn<int>("second");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("max_length");
        QTest::addColumn<QString>("width_text");
        QTest::newRow("no second task") << int(NoSecondTask) << 5 << 0 << QString();
        QTest::newRow("5 digits") << int(NumbersMemorize) << 5 << 5 << QString("000000");
        QTest::newRow("no digits") << int(NumbersMemorize) << 0 << 1 << QString("0");
        QTest::newRow("square") << int(ShapeCounting) << 9 << 2 << QString("000");
    }
    void answer_box()
    {
        QFETCH(int, second);
        QFETCH(int, count);
        QFETCH(int, max_length);
        QFETCH(QString, width_text);
        ResearchSettings settings;
        settings.second = second;
        settings.second_cnt = count;
        QCOMPARE(AnswerMaxLength(settings), max_length);
        QCOMPARE(AnswerWidthText(settings), width_text);
    }

    void answer_characters()
    {
        QString accepted;
        // Goes far beyond ASCII so that digits of other scripts, such as the Arabic-Indic ones
        // from U+0660, are shown to be refused. The accepted characters are collected in code
        // order, which is why the expected string starts with backspace, return and escape.
        for (char16_t u = 0; u < 0x3000; ++u) {
            if (AnswerAccepts(QChar(u))) {
                accepted.append(QChar(u));
            }
        }
        QCOMPARE(accepted, QString("\b\r\x1b%'.0123456789"));
    }

    // Each refused click changes one condition of the accepted "click" row, so a failure points to
    // the condition that was missed. The box at (600, 500), 80 x 40, covers x 600 to 679 as a
    // QRect, yet clicks at 680 are refused as well and 681 is the first free column.
    void response_data()
    {
        QTest::addColumn<bool>("drop");
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("panels_hidden");
        QTest::addColumn<bool>("timer_running");
        QTest::addColumn<bool>("pointer_hidden");
        QTest::addColumn<bool>("circle_shown");
        QTest::addColumn<bool>("m_click");
        QTest::addColumn<Point>("point");
        QTest::addColumn<bool>("placed");
        const Point free{100, 900};
        // a click: only in a response phase and off the answer box
        QTest::newRow("click") << false << true << true << false << false << false << false << free << true;
        QTest::newRow("click, not running") << false << false << true << false << false << false << false
                                            << free << false;
        QTest::newRow("click, timer running") << false << true << true << true << false << false << false
                                              << free << false;
        QTest::newRow("click, pointer hidden") << false << true << true << false << true << false << false
                                               << free << false;
        QTest::newRow("second click") << false << true << true << false << false << true << false << free
                                      << false;
        QTest::newRow("second click, m_click") << false << true << true << false << false << true << true
                                               << free << true;
        QTest::newRow("click on the box") << false << true << true << false << false << false << false
                                          << Point{640, 520} << false;
        // the box's area takes in the pixel after its right and bottom edges
        QTest::newRow("click past the box's corner") << false << true << true << false << false << false
                                                     << false << Point{680, 540} << false;
        QTest::newRow("click right of the box") << false << true << true << false << false << false
                                                << false << Point{681, 520} << true;
        QTest::newRow("click above the box") << false << true << true << false << false << false << false
                                             << Point{640, 499} << true;
        // a drop: whenever the run surface is bare, on the box as well
        QTest::newRow("drop") << true << true << true << true << true << true << false << Point{640, 520}
                              << true;
        QTest::newRow("drop, not running") << true << false << true << false << false << true << false
                                           << free << false;
        QTest::newRow("drop on a panel") << true << true << false << false << false << true << false << free
                                         << false;
    }
    void response()
    {
        QFETCH(bool, drop);
        QFETCH(bool, running);
        QFETCH(bool, panels_hidden);
        QFETCH(bool, timer_running);
        QFETCH(bool, pointer_hidden);
        QFETCH(bool, circle_shown);
        QFETCH(bool, m_click);
        QFETCH(Point, point);
        QFETCH(bool, placed);
        ResearchSettings settings;
        settings.items = 4;
        settings.m_click = m_click;
        ResearchState s = RespondingState(settings);
        // A middle item, so that a write to either neighbour would show up in the comparison of
        // the whole list.
        s.item_index = 2;
        s.running = running;
        const Point before{7, 7};
        // Filled with a position that no row uses, so an untouched entry can be told from one that
        // was written.
        s.response.assign(4, before);
        RunSurface surface = ResponsePhase();
        surface.panels_hidden = panels_hidden;
        surface.timer_running = timer_running;
        surface.pointer_hidden = pointer_hidden;
        surface.circle_shown = circle_shown;
        const bool result = drop ? AcceptDrop(s, surface, point) : AcceptClick(s, settings, surface, point);
        QCOMPARE(result, placed);
        QCOMPARE(s.response, (std::vector<Point>{before, before, placed ? point : before, before}));
        // DropOffered must give the same answer as AcceptDrop, or the user would be offered a drop
        // that is then refused. It takes no point, which fits the rule that a drop may land on the
        // answer box too.
        if (drop) {
            QCOMPARE(DropOffered(s, surface), placed);
        }
    }

    void response_outside_the_items()
    {
        ResearchSettings settings;
        settings.items = 4;
        ResearchState s = RespondingState(settings);
        // One past the last of the four items. Click and drop must check this before they write,
        // as the list has no entry 4.
        s.item_index = 4;
        QVERIFY(!AcceptClick(s, settings, ResponsePhase(), Point{1, 1}));
        QVERIFY(!AcceptDrop(s, ResponsePhase(), Point{1, 1}));
        QVERIFY(FinishCurrentItem(s));  // nothing to store: the research is scored
        QCOMPARE(s.item_index, 4);
    }

    // Enter needs a stopped timer and a visible circle: with the timer running that circle is the
    // stimulus, and with none shown there is no response yet. The arrows depend on may_go_back and
    // on an earlier item existing, so they work while the timer runs.
    void key_up_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("panels_hidden");
        QTest::addColumn<bool>("timer_running");
        QTest::addColumn<bool>("circle_shown");
        QTest::addColumn<bool>("may_go_back");
        QTest::addColumn<int>("item_index");
        QTest::addColumn<KeyAction>("action");
        const int enter = Qt::Key_Return;
        const int up = Qt::Key_Up;
        QTest::newRow("Enter on the response") << enter << true << false << true << false << 1
                                               << KeyAction::FinishItem;
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << true << false << true << false << 0
                                      << KeyAction::FinishItem;
        QTest::newRow("Enter before a response") << enter << true << false << false << false << 1
                                                 << KeyAction::None;
        QTest::newRow("Enter on the stimulus") << enter << true << true << true << false << 1
                                               << KeyAction::None;
        QTest::newRow("Enter on a panel") << enter << false << false << true << false << 1
                                          << KeyAction::None;
        QTest::newRow("Up") << up << true << true << false << true << 1 << KeyAction::GoBack;
        QTest::newRow("Left") << int(Qt::Key_Left) << true << true << false << true << 3
                              << KeyAction::GoBack;
        QTest::newRow("Up on the first item") << up << true << true << false << true << 0
                                              << KeyAction::None;
        QTest::newRow("Up after the onset") << up << true << true << false << false << 1
                                            << KeyAction::None;
        QTest::newRow("Up on a panel") << up << false << true << false << true << 1 << KeyAction::None;
        QTest::newRow("Down") << int(Qt::Key_Down) << true << true << false << true << 1
                              << KeyAction::None;
        QTest::newRow("Right") << int(Qt::Key_Right) << true << true << false << true << 1
                               << KeyAction::None;
    }
    void key_up()
    {
        QFETCH(int, key);
        QFETCH(bool, panels_hidden);
        QFETCH(bool, timer_running);
        QFETCH(bool, circle_shown);
        QFETCH(bool, may_go_back);
        QFETCH(int, item_index);
        QFETCH(KeyAction, action);
        // A bare state is enough, because the decision rests on the run flag, the item index,
        // may_go_back and the surface. KeyUpAction names the action and leaves it to the caller to
        // carry it out.
        ResearchState s;
        s.running = true;
        s.item_count = 4;
        s.item_index = item_index;
        s.may_go_back = may_go_back;
        RunSurface surface = ResponsePhase();
        surface.panels_hidden = panels_hidden;
        surface.timer_running = timer_running;
        surface.circle_shown = circle_shown;
        QCOMPARE(KeyUpAction(s, surface, key), action);
        s.running = false;  // a closed run takes no key
        QCOMPARE(KeyUpAction(s, surface, key), KeyAction::None);
    }

    // A refused empty answer leaves both the stored text and the flash count as they were. A long
    // answer is cut rather than refused: 300 characters become 255. The flash_count of the digits
    // rows is not compared.
    void record_answer_data()
    {
        QTest::addColumn<int>("second");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("flash_count");
        QTest::newRow("digits") << int(NumbersMemorize) << QString("3571") << true << QString("3571") << 0;
        QTest::newRow("flashes") << int(ShapeCounting) << QString("3") << true << QString("3") << 2;
        QTest::newRow("empty digits") << int(NumbersMemorize) << QString() << false << QString("old") << 0;
        QTest::newRow("empty flashes") << int(ShapeCounting) << QString() << false << QString("old") << 9;
        QTest::newRow("too long") << int(NumbersMemorize) << QString(300, '7') << true << QString(255, '7')
                                  << 0;
    }
    void record_answer()
    {
        QFETCH(int, second);
        QFETCH(QString, answer);
        QFETCH(bool, accepted);
        QFETCH(QString, stored);
        QFETCH(int, flash_count);
        ResearchSettings settings;
        settings.items = 4;
        settings.second = second;
        ResearchState s = RespondingState(settings);
        s.item_index = 1;
        s.answers = QStringList{"a", "old", "c", "d"};
        // Keeps the list's size and changes just the values: four entries of 9 for the square,
        // none for the digits, where the list must stay empty.
        s.flash_counts.assign(s.flash_counts.size(), 9);
        // The number of appearances the item had. An accepted answer to the square task copies it
        // into the item's flash count, whatever number the user typed.
        s.second_counter = 2;
        QCOMPARE(RecordAnswer(s, settings, answer), accepted);
        QCOMPARE(s.answers, (QStringList{"a", stored, "c", "d"}));
        if (second == ShapeCounting) {
            QCOMPARE(s.flash_counts, (std::vector<int>{9, flash_count, 9, 9}));
        } else {
            QVERIFY(s.flash_counts.empty());
        }
    }

    void correcting_the_previous_item()
    {
        // Item 1 answered, item 2 at its fixation: going back, a new
        // response and answer replace item 1's, and item 2 starts again.
        ResearchSettings settings;
        settings.items = 4;
        settings.second = ShapeCounting;
        ResearchState s = RespondingState(settings);
        // Set after the run has started, replacing the radius the run came with, so that the
        // errors below are round numbers.
        s.circle_radius = 10;
        s.stimulus[0] = Point{100, 100};
        s.second_counter = 3;
        QVERIFY(AcceptClick(s, settings, ResponsePhase(), Point{100, 150}));
        QVERIFY(RecordAnswer(s, settings, "3"));
        QVERIFY(!FinishCurrentItem(s));
        // The click is 50 pixels below the stimulus, and 50 - 10 = 40.
        QCOMPARE(s.item_error[0], 40.0);
        QCOMPARE(s.item_index, 1);
        QVERIFY(s.may_go_back);
        // Puts item 2 part way through its fixation, so that GoBack has a clock to reset.
        s.elapsed = 1200;

        // The stored answer is returned so that it can be shown again for correction.
        QCOMPARE(GoBack(s), QString("3"));
        QCOMPARE(s.item_index, 0);
        QCOMPARE(s.elapsed, 0);
        QCOMPARE(s.response[0], (Point{100, 150}));  // where the circle is shown again
        RunSurface surface = ResponsePhase();
        surface.circle_shown = true;
        // A drop, since the old response is already on the screen and a second click would need
        // m_click. The new point is 5 pixels from the centre, inside the radius of 10, so the
        // error falls to 0.
        QVERIFY(AcceptDrop(s, surface, Point{100, 105}));
        QVERIFY(RecordAnswer(s, settings, "4"));
        QVERIFY(!FinishCurrentItem(s));
        QCOMPARE(s.item_error[0], 0.0);
        QCOMPARE(s.answers.at(0), QString("4"));
        QCOMPARE(s.flash_counts[0], 3);  // no stimulus since: still item 1's count
        // Finishing the corrected item moves on by one again, so item 2 is played next and no item
        // is skipped.
        QCOMPARE(s.item_index, 1);

        // the last item ends the run
        s.item_index = 3;
        // True tells the caller that the run is over and can be scored. The index still moves on,
        // to 4, one past the last item.
        QVERIFY(FinishCurrentItem(s));
        QCOMPARE(s.item_index, 4);
    }

    // The text has up to three parts: an opening that depends on the second task, the reminder
    // about the circle, and the note on going back when the second argument is true. The texts are
    // compared in full, so a change of wording has to be made here too.
    void hints()
    {
        const QString tail = "\nAt the same time, try to remember the location where the circle appeared, "
                             "but do not look at that circle until the cross is on the screen.";
        const QString back = "\nYou can return to the previous task until a circle appears.\n"
                             "To return press the keys: Upwards Arrow or Leftwards Arrow";
        QCOMPARE(ItemStartHint(NoSecondTask, false), "Look at the cross" + tail);
        QCOMPARE(ItemStartHint(NumbersMemorize, true),
                 "Look at the cross and try to remember the digits that will be displayed." + tail + back);
        QCOMPARE(ItemStartHint(ShapeCounting, false),
                 "Look at the cross and try to count how many times the square will blink." + tail);
    }
};

// Runs the tests without creating an application object, which works because nothing here needs an
// event loop or a window. The moc output is included below because the class with Q_OBJECT is
// defined in a source file.
QTEST_APPLESS_MAIN(SequencerTest)
#include "tst_sequencer.moc"
