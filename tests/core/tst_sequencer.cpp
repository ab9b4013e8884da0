// The timeline of one item as the task timer's events drive it, the
// second-task displays, and the item error rule.
#include "run/Random.h"
#include "run/ResearchState.h"
#include "run/Sequencer.h"
#include "settings/ResearchSettings.h"

#include <QtTest>

#include <map>
#include <set>

using namespace vemra;

Q_DECLARE_METATYPE(vemra::Point)

namespace {

// The display after every event of one item, keyed by the event's e.
struct Timeline {
    std::map<int, TaskDisplay> after;
    std::map<int, TickResult> results;
    int events = 0;
    int final_counter = 0;
    std::vector<int> cross_changes;  // e of every event that changed the cross
};

ResearchState RunState(const ResearchSettings& settings, int items = 2)
{
    ResearchState s;
    AllocateResearch(s, settings);
    s.time_before = settings.timer1;
    s.display_time = settings.timer2;
    s.delay_time = settings.timer3;
    s.second_interval = settings.SecondTaskInterval();
    s.stimulus.assign(std::size_t(items), Point{100, 100});
    s.may_go_back = true;
    return s;
}

Timeline RunItem(ResearchState& s, const ResearchSettings& settings)
{
    Timeline t;
    TaskDisplay display;
    for (int guard = 0; guard < 100000; ++guard) {
        const bool before = display.cross;
        const TickResult r = TimerTick(s, settings, display);
        ++t.events;
        const int e = t.events * tick_ms;
        t.after[e] = display;
        t.results[e] = r;
        if (display.cross != before) {
            t.cross_changes.push_back(e);
        }
        if (r.response_phase) {
            break;
        }
    }
    t.final_counter = s.second_counter;
    return t;
}

std::vector<int> Range(int from, int to, int step)
{
    std::vector<int> v;
    for (int e = from; e <= to; e += step) {
        v.push_back(e);
    }
    return v;
}

std::vector<int> Concat(std::initializer_list<std::vector<int>> parts)
{
    std::vector<int> v;
    for (const auto& p : parts) {
        v.insert(v.end(), p.begin(), p.end());
    }
    return v;
}

} // namespace

class SequencerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { SeedRandom(1u); }

    void cross_timeline_data()
    {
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
        QTest::newRow("T1 1000") << 1000
                                 << Concat({Range(10, 990, 10), {1000}, Range(1110, 3090, 10), {3100}});
    }
    void cross_timeline()
    {
        QFETCH(int, t1);
        QFETCH(std::vector<int>, changes);
        ResearchSettings settings;
        settings.second = NoSecondTask;
        settings.timer1 = t1;
        ResearchState s = RunState(settings);
        const Timeline t = RunItem(s, settings);
        QCOMPARE(t.events, (t1 + 100 + 2000) / tick_ms);
        QCOMPARE(t.cross_changes, changes);
        QVERIFY(t.after.at(10).cross);
        // the circle is visible from T1 to T1 + T2 only, placed once
        for (const auto& [e, d] : t.after) {
            QCOMPARE(d.circle, e >= t1 && e < t1 + 100);
            QCOMPARE(t.results.at(e).place_circle, e == t1);
            QVERIFY(!d.digits && !d.square);
        }
        const TaskDisplay& last = t.after.rbegin()->second;
        QVERIFY(!last.cross);
        QVERIFY(t.results.rbegin()->second.response_phase);
        QCOMPARE(s.elapsed, 0);
        QVERIFY(!s.may_go_back);
    }

    void going_back_allowed_until_onset()
    {
        ResearchSettings settings;
        settings.second = NoSecondTask;
        ResearchState s = RunState(settings);
        TaskDisplay display;
        while (s.elapsed + tick_ms < settings.timer1) {
            TimerTick(s, settings, display);
            QVERIFY(s.may_go_back);
        }
        TimerTick(s, settings, display);
        QCOMPARE(s.elapsed, settings.timer1);
        QVERIFY(!s.may_go_back);
    }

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
        const QString digits = QString("1357924680").left(count);
        s.digit_strings = QStringList{digits, QString()};
        const Timeline t = RunItem(s, settings);
        const int t1 = settings.timer1;

        std::vector<int> changes;
        int hidden = -1;
        TaskDisplay previous;
        for (const auto& [e, d] : t.after) {
            if (d.digits && (!previous.digits || d.digit_text != previous.digit_text)) {
                changes.push_back(e - t1);
                QCOMPARE(d.digit_text, QString(digits[int(changes.size()) - 1]));
            }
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
        for (std::uint32_t seed = 1; seed <= 300; ++seed) {
            SeedRandom(seed);
            ResearchState s = RunState(settings);
            const Timeline t = RunItem(s, settings);
            int appearances = 0;
            bool previous = false;
            for (const auto& [e, d] : t.after) {
                if (d.square && !previous) {
                    ++appearances;
                    QVERIFY2(e == settings.timer1 || e >= settings.timer1 + settings.timer2,
                             "the square changes only at the onset and the chances after it");
                }
                if (d.square != previous && e > settings.timer1 + settings.timer2 && !t.after.at(e).digits
                    && !t.results.at(e).response_phase) {
                    QVERIFY(t.results.at(e).repaint_square);
                }
                previous = d.square;
            }
            QCOMPARE(t.final_counter, appearances);
            QVERIFY(appearances >= 1 && appearances <= settings.second_cnt);
            QVERIFY(!t.after.rbegin()->second.square);
            counts.insert(appearances);
        }
        QVERIFY(counts.count(settings.second_cnt) == 1);
        QVERIFY(counts.size() >= 2);
    }

    void flash_square_rules()
    {
        ResearchState s;
        TaskDisplay display;
        s.second_counter = 3;
        display.square = true;
        for (int i = 0; i < 50; ++i) {
            QVERIFY(!FlashSquare(s, 3, display));  // the limit reached: unchanged, still visible
        }
        QVERIFY(display.square);
        s.second_counter = 1;
        int changes = 0;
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
        QVERIFY2(changes > 250 && changes < 350, "about three chances in four are taken");
    }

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
        QCOMPARE(ItemError(stimulus, response, radius), error);
    }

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

QTEST_APPLESS_MAIN(SequencerTest)
#include "tst_sequencer.moc"
