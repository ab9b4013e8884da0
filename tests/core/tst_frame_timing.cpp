// Presentation locked to frames, on a simulated frame clock: how many frames
// each phase gets at common refresh rates, the flickering cross, the digits
// and the square at the second-task interval, frames the display misses,
// and the timing record and results line derived from the completions.
#include "base/Locale.h"
#include "run/FrameTiming.h"
#include "run/Random.h"
#include "run/ResearchState.h"
#include "settings/ResearchSettings.h"

#include <QtTest>

#include <cmath>
#include <set>

using namespace vemra;

namespace {

// The display of every frame of one item, presented on a simulated display
// of `hz` whose frame counter starts at 1000 and whose UST advances by the
// exact period. Frames in `late` complete one frame counter after their
// target; frames in `skipped` are never presented (the sequencer jumps
// over them).
struct SimulatedItem {
    std::vector<TaskDisplay> frames;  // by item frame; skipped frames copy the last shown
    PhaseFrames phases;
    ItemTiming record;
    int second_counter = 0;
};

SimulatedItem RunItem(const ResearchSettings& settings, double hz, const std::set<int>& late = {},
                      const std::set<int>& skipped = {})
{
    ResearchState s;
    AllocateResearch(s, settings);
    TakeRunSettings(s, settings);
    s.stimulus.assign(std::size_t(s.item_count), Point{100, 100});
    if (settings.second == NumbersMemorize) {
        s.digit_strings = QStringList(s.item_count, QStringLiteral("1234567890").left(settings.second_cnt));
    }
    const double period = 1000.0 / hz;
    FrameSequencer sequencer(period);
    sequencer.StartItem(s);
    ItemTimingRecorder recorder;
    recorder.BeginItem(timing_source_vblank, hz, sequencer.Phases());

    SimulatedItem item;
    item.phases = sequencer.Phases();
    TaskDisplay display;
    const std::uint64_t base_msc = 1000;
    for (int f = 0; f < 100000; ++f) {
        if (skipped.count(f)) {
            item.frames.push_back(display);
            recorder.FrameSkipped();
            continue;
        }
        const FrameStep step = sequencer.Step(s, settings, display, f);
        item.frames.push_back(display);
        const std::uint64_t target = base_msc + std::uint64_t(f);
        const std::uint64_t msc = target + (late.count(f) ? 1 : 0);
        const auto ust = std::uint64_t(std::llround(double(msc) * period * 1000.0));
        recorder.FrameCompleted(FrameCompletion{f, target, msc, ust});
        if (step.response_phase) {
            break;
        }
    }
    item.record = recorder.Record();
    item.second_counter = s.second_counter;
    return item;
}

ResearchSettings Plain(int t1 = 3000, int t2 = 100, int t3 = 2000)
{
    ResearchSettings settings;
    settings.second = NoSecondTask;
    settings.timer1 = t1;
    settings.timer2 = t2;
    settings.timer3 = t3;
    return settings;
}

int CircleFrames(const SimulatedItem& item, int* first = nullptr)
{
    int count = 0;
    for (std::size_t f = 0; f < item.frames.size(); ++f) {
        if (item.frames[f].circle) {
            if (count == 0 && first) {
                *first = int(f);
            }
            ++count;
        }
    }
    return count;
}

} // namespace

class TestFrameTiming : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void phaseFrames_data();
    void phaseFrames();
    void flickeringCross_data();
    void flickeringCross();
    void digitsAndSquareAtTheInterval_data();
    void digitsAndSquareAtTheInterval();
    void missedFramesAreCountedAndMeasured();
    void responseTimes();
    void timerRecord();
    void placeInResearch();
    void timingLine();
    void periodAndServerTime();
};

void TestFrameTiming::phaseFrames_data()
{
    QTest::addColumn<double>("hz");
    QTest::addColumn<int>("t2");
    QTest::addColumn<int>("onset");
    QTest::addColumn<int>("stimulus");
    QTest::addColumn<int>("delay");
    QTest::addColumn<double>("stimulus_ms");
    // The default times 3000, 100 and 2000 ms.
    QTest::newRow("50 Hz") << 50.0 << 100 << 150 << 5 << 100 << 100.0;
    QTest::newRow("59.94 Hz") << 59.94 << 100 << 180 << 6 << 120 << 100.1;
    QTest::newRow("60 Hz") << 60.0 << 100 << 180 << 6 << 120 << 100.0;
    QTest::newRow("100 Hz") << 100.0 << 100 << 300 << 10 << 200 << 100.0;
    QTest::newRow("120 Hz") << 120.0 << 100 << 360 << 12 << 240 << 100.0;
    QTest::newRow("144 Hz: 14 frames, 97.2 ms") << 144.0 << 100 << 432 << 14 << 288 << 97.2;
    // 30 ms is 1.8 frames at 60 Hz; 10 ms half a frame at 50 Hz, which
    // still shows the stimulus for one frame rather than not at all.
    QTest::newRow("30 ms at 60 Hz") << 60.0 << 30 << 180 << 2 << 120 << 33.3;
    QTest::newRow("10 ms at 50 Hz") << 50.0 << 10 << 150 << 1 << 100 << 20.0;
}

void TestFrameTiming::phaseFrames()
{
    QFETCH(double, hz);
    QFETCH(int, t2);
    QFETCH(int, onset);
    QFETCH(int, stimulus);
    QFETCH(int, delay);
    QFETCH(double, stimulus_ms);
    const SimulatedItem item = RunItem(Plain(3000, t2, 2000), hz);
    int first = -1;
    QCOMPARE(CircleFrames(item, &first), stimulus);
    QCOMPARE(first, onset);
    QCOMPARE(item.phases.response - item.phases.offset, delay);
    // The response phase's frame is the last one and shows a bare surface.
    QCOMPARE(int(item.frames.size()), item.phases.response + 1);
    QCOMPARE(item.frames.back(), TaskDisplay{});
    QCOMPARE(item.record.stimulus_frames, std::optional<int>(stimulus));
    QVERIFY(std::abs(*item.record.stimulus_ms - stimulus_ms) < 0.05);
    QVERIFY(std::abs(*item.record.stimulus_onset_ms - onset * 1000.0 / hz) < 0.01);
    QCOMPARE(item.record.frames_missed, 0);
}

void TestFrameTiming::flickeringCross_data()
{
    QTest::addColumn<double>("hz");
    QTest::newRow("50 Hz") << 50.0;
    QTest::newRow("60 Hz") << 60.0;
    QTest::newRow("100 Hz") << 100.0;
    QTest::newRow("144 Hz") << 144.0;
}

void TestFrameTiming::flickeringCross()
{
    // Without a second task the cross flickers in the last second before the
    // stimulus (a change at every 10 ms event) and through the delay. A
    // display slower than the events shows it changed at every frame (never
    // steady, as two changes in one frame would leave it); a faster one
    // shows every event's change on a frame of its own.
    QFETCH(double, hz);
    const double period = 1000.0 / hz;
    const SimulatedItem item = RunItem(Plain(), hz);
    const auto changes = [&](int from, int to) {
        int n = 0;
        for (int f = from; f <= to; ++f) {
            n += item.frames[std::size_t(f)].cross != item.frames[std::size_t(f - 1)].cross ? 1 : 0;
        }
        return n;
    };
    // The last slow change is at 2000 ms; the flicker's first at 2010 ms.
    const int flicker_from = FramesFor(2000, period) + 1;
    const int flicker_to = item.phases.onset - 1;
    if (period >= tick_ms) {
        QCOMPARE(changes(flicker_from, flicker_to), flicker_to - flicker_from + 1);
        QCOMPARE(changes(item.phases.offset + 1, item.phases.response - 1),
                 item.phases.response - 1 - item.phases.offset);
    } else {
        // The 99 events from 2010 to 2990 ms, the 199 from 3110 to 5090 ms.
        QCOMPARE(changes(flicker_from, flicker_to), 99);
        QCOMPARE(changes(item.phases.offset, item.phases.response - 1), 199);
    }
    // The slow blinking before it: 100 ms on, 100 ms off, from 1000 ms.
    const int slow_from = FramesFor(1000, period);
    const int slow_to = FramesFor(1900, period);
    QCOMPARE(changes(slow_from, slow_to), 10);
    QVERIFY(item.frames[std::size_t(FramesFor(500, period))].cross);
}

void TestFrameTiming::digitsAndSquareAtTheInterval_data()
{
    QTest::addColumn<double>("hz");
    QTest::addColumn<int>("second");
    QTest::addColumn<int>("count");
    QTest::newRow("digits, 60 Hz, 5") << 60.0 << int(NumbersMemorize) << 5;
    QTest::newRow("digits, 144 Hz, 9") << 144.0 << int(NumbersMemorize) << 9;
    QTest::newRow("digits, 59.94 Hz, 2") << 59.94 << int(NumbersMemorize) << 2;
    QTest::newRow("square, 60 Hz, 7") << 60.0 << int(ShapeCounting) << 7;
    QTest::newRow("square, 50 Hz, 9") << 50.0 << int(ShapeCounting) << 9;
}

void TestFrameTiming::digitsAndSquareAtTheInterval()
{
    QFETCH(double, hz);
    QFETCH(int, second);
    QFETCH(int, count);
    ResearchSettings settings = Plain();
    settings.second = second;
    settings.second_cnt = count;
    const int interval = settings.SecondTaskInterval();
    const double period = 1000.0 / hz;
    FixRandomSeedForTesting(7u);
    const SimulatedItem item = RunItem(settings, hz);

    // Every change of the digit or the square lies on the stimulus onset,
    // its offset, or a frame nearest to a whole interval after the offset.
    std::set<int> allowed{item.phases.onset, item.phases.offset};
    for (int k = 1; k * interval < settings.timer3; ++k) {
        allowed.insert(item.phases.offset + FramesFor(k * interval, period));
    }
    QStringList shown;
    int appearances = 0;
    for (int f = 1; f < item.phases.response; ++f) {
        const TaskDisplay& now = item.frames[std::size_t(f)];
        const TaskDisplay& before = item.frames[std::size_t(f - 1)];
        if (now.digits && (!before.digits || now.digit_text != before.digit_text)) {
            shown << now.digit_text;
        }
        appearances += now.square && !before.square ? 1 : 0;
        if (now.digits != before.digits || now.digit_text != before.digit_text
            || now.square != before.square) {
            QVERIFY2(allowed.count(f), qPrintable(QStringLiteral("change at frame %1").arg(f)));
        }
        QVERIFY(!now.cross || f < item.phases.onset);
    }
    if (second == NumbersMemorize) {
        QCOMPARE(shown.join(QString()), QStringLiteral("1234567890").left(count));
        // The first digit is shown with the stimulus, for the stimulus's frames.
        QVERIFY(item.frames[std::size_t(item.phases.onset)].digits);
        QCOMPARE(item.frames[std::size_t(item.phases.onset)].digit_text, QStringLiteral("1"));
        QCOMPARE(item.frames[std::size_t(item.phases.offset)].digit_text, count > 1 ? QStringLiteral("2") : QStringLiteral("1"));
    } else {
        QCOMPARE(appearances, item.second_counter);
        QVERIFY(appearances >= 1 && appearances <= count);
    }
    FixRandomSeedForTesting(std::nullopt);
}

void TestFrameTiming::missedFramesAreCountedAndMeasured()
{
    // 60 Hz: onset 180, offset 186, response 306.
    struct Case {
        const char* name;
        std::set<int> late;
        std::set<int> skipped;
        int frames;
        int missed;
    };
    const Case cases[] = {
        {"none", {}, {}, 6, 0},
        {"onset late", {180}, {}, 5, 1},
        {"offset late", {186}, {}, 7, 1},
        {"late in the fixation and the delay", {3, 250}, {}, 6, 2},
        {"onset skipped", {}, {180}, 5, 1},
        {"skipped through the whole stimulus", {}, {179, 180, 181, 182, 183, 184, 185}, 0, 7},
    };
    for (const Case& c : cases) {
        const SimulatedItem item = RunItem(Plain(), 60.0, c.late, c.skipped);
        QVERIFY2(item.record.frames_missed == c.missed, c.name);
        if (c.frames == 0) {
            // The stimulus was never on the screen: nothing is measured.
            QVERIFY2(!item.record.stimulus_frames && !item.record.stimulus_ms, c.name);
            continue;
        }
        QVERIFY2(item.record.stimulus_frames == c.frames, c.name);
        QVERIFY2(std::abs(*item.record.stimulus_ms - c.frames * 1000.0 / 60.0) < 0.01, c.name);
        // The sequencer still ends the stimulus on its planned frame.
        QVERIFY2(!item.frames[186].circle && item.frames[185].circle, c.name);
    }
}

void TestFrameTiming::responseTimes()
{
    ItemTimingRecorder r;
    const PhaseFrames phases{180, 186, 306};
    r.BeginItem(timing_source_vblank, 60.0, phases);
    r.FrameCompleted({0, 10, 10, 1'000'000});
    r.FrameCompleted({306, 316, 316, 6'100'000});
    r.Click(6'912'000);
    r.Drop(7'500'500);
    r.Click(7'200'000);  // a second click (m_click on) is not the first response
    r.Accepted(8'000'000);
    ItemTiming t = r.Record();
    QCOMPARE(t.response_ms, std::optional<double>(812.0));
    QCOMPARE(t.final_response_ms, std::optional<double>(1100.0));
    QCOMPARE(t.answer_ms, std::optional<double>(1900.0));
    QCOMPARE(t.stimulus_ms, std::optional<double>());

    // Going back: a response left as it was keeps its times, its Enter
    // included, however often the item is returned to; a changed one is
    // measured from the return, its first change (a drop, with m_click off)
    // its first response, and so is its Enter.
    r.ResponseReentered(20'000'000);
    r.Accepted(20'300'000);
    t = r.Record();
    QCOMPARE(t.response_ms, std::optional<double>(812.0));
    QCOMPARE(t.final_response_ms, std::optional<double>(1100.0));
    QCOMPARE(t.answer_ms, std::optional<double>(1900.0));
    QCOMPARE(t.response_onset_ms, std::optional<double>(5100.0));  // the first response phase's
    r.ResponseReentered(30'000'000);
    r.Accepted(30'250'000);
    QCOMPARE(r.Record().response_ms, std::optional<double>(812.0));
    QCOMPARE(r.Record().final_response_ms, std::optional<double>(1100.0));
    QCOMPARE(r.Record().answer_ms, std::optional<double>(1900.0));
    QCOMPARE(r.Record().response_onset_ms, std::optional<double>(5100.0));

    r.ResponseReentered(40'000'000);
    r.Drop(40'400'000);
    r.Drop(40'600'000);
    r.Accepted(41'000'000);
    t = r.Record();
    QCOMPARE(t.response_ms, std::optional<double>(400.0));
    QCOMPARE(t.final_response_ms, std::optional<double>(600.0));
    QCOMPARE(t.answer_ms, std::optional<double>(1000.0));
    QCOMPARE(t.response_onset_ms, std::optional<double>(39000.0));  // the return's
    // ... and the changed times are the ones a later unchanged return keeps
    r.ResponseReentered(50'000'000);
    r.Accepted(50'100'000);
    t = r.Record();
    QCOMPARE(t.response_ms, std::optional<double>(400.0));
    QCOMPARE(t.final_response_ms, std::optional<double>(600.0));
    QCOMPARE(t.answer_ms, std::optional<double>(1000.0));
    QCOMPARE(t.response_onset_ms, std::optional<double>(39000.0));

    // Nothing clicked before the record is taken (the window closed).
    r.BeginItem(timing_source_vblank, 60.0, phases);
    QCOMPARE(r.Record().response_ms, std::optional<double>());
}

void TestFrameTiming::timerRecord()
{
    // The timer path: the moments the surface was repainted, on a display
    // of 60 Hz; 7 frames' worth of time between onset and offset.
    ItemTimingRecorder r;
    r.BeginItem(timing_source_timer, 60.0, ItemPhaseFrames(3000, 100, 2000, 1000.0 / 60));
    r.TimerFrame(0, 500'000);
    r.TimerFrame(180, 3'504'000);
    r.TimerFrame(186, 3'620'000);
    r.TimerFrame(306, 5'610'000);
    r.Click(6'000'000);
    const ItemTiming t = r.Record();
    QCOMPARE(t.timing_source, timing_source_timer);
    QCOMPARE(t.stimulus_onset_ms, std::optional<double>(3004.0));
    QCOMPARE(t.stimulus_ms, std::optional<double>(116.0));
    QCOMPARE(t.stimulus_frames, std::optional<int>(7));
    QCOMPARE(t.frames_missed, 0);
    QCOMPARE(t.response_ms, std::optional<double>(390.0));
}

void TestFrameTiming::placeInResearch()
{
    // Item 1 on the frame-locked path: its first frame starts the research.
    const PhaseFrames phases{180, 186, 306};
    ItemTimingRecorder first;
    first.BeginItem(timing_source_vblank, 60.0, phases);
    QVERIFY(!first.Start());  // nothing presented yet
    // Frame 0 was skipped: frame 1 is the first the display showed.
    first.FrameCompleted({1, 11, 11, 1'016'667});
    first.FrameCompleted({306, 316, 316, 6'100'000});
    const std::optional<ResearchStart> start = first.Start();
    QVERIFY(start);
    QCOMPARE(start->source, timing_source_vblank);
    QCOMPARE(start->time_us, std::uint64_t(1'016'667));
    ItemTiming t = first.Record(start);
    QCOMPARE(t.item_start_ms, std::optional<double>(0.0));
    QCOMPARE(t.response_onset_ms, std::optional<double>(5083.333));
    QCOMPARE(first.Record().item_start_ms, std::optional<double>());  // no research start given

    // A later item: its start from the research's, its response phase from
    // its own first frame; after going back and a changed response, the
    // response times count from the return, and so does the response onset.
    ItemTimingRecorder later;
    later.BeginItem(timing_source_vblank, 60.0, phases);
    later.FrameCompleted({0, 400, 400, 9'000'000});
    later.FrameCompleted({306, 706, 706, 14'100'000});
    later.Accepted(15'000'000);
    t = later.Record(start);
    QCOMPARE(t.item_start_ms, std::optional<double>(7983.333));
    QCOMPARE(t.response_onset_ms, std::optional<double>(5100.0));
    later.ResponseReentered(30'000'000);
    later.Click(30'200'000);
    later.Accepted(30'400'000);
    t = later.Record(start);
    QCOMPARE(t.item_start_ms, std::optional<double>(7983.333));
    QCOMPARE(t.response_onset_ms, std::optional<double>(21000.0));
    QCOMPARE(t.answer_ms, std::optional<double>(400.0));

    // The rest of the run on the task timer: its clock is not the display's,
    // so the item's start is unknown; its response phase is still measured.
    ItemTimingRecorder timer;
    timer.BeginItem(timing_source_timer, 60.0, phases);
    timer.TimerFrame(0, 20'000'000);
    timer.TimerFrame(306, 25'110'000);
    t = timer.Record(start);
    QCOMPARE(t.item_start_ms, std::optional<double>());
    QCOMPARE(t.response_onset_ms, std::optional<double>(5110.0));

    // An item whose response phase was never shown has no response onset.
    ItemTimingRecorder cut;
    cut.BeginItem(timing_source_vblank, 60.0, phases);
    cut.FrameCompleted({0, 10, 10, 40'000'000});
    t = cut.Record(start);
    QCOMPARE(t.item_start_ms, std::optional<double>(38983.333));
    QCOMPARE(t.response_onset_ms, std::optional<double>());
}

void TestFrameTiming::timingLine()
{
    std::vector<ItemTiming> items(24);
    for (std::size_t i = 0; i < items.size(); ++i) {
        items[i].timing_source = timing_source_vblank;
        items[i].refresh_hz = 60.0;
        items[i].stimulus_frames = 6;
        items[i].response_ms = i < 12 ? 700.0 + double(i) : 812.0 + double(i);
    }
    // The median of an even count is the mean of the two middle values.
    QCOMPARE(TimingLine(items, 100),
             QStringLiteral("Display 60.0 Hz, frame-locked: stimulus 6 frames (100.0 ms) in 24 of "
                            "24 items; 0 frames missed; median response 768 ms"));

    items[3].stimulus_frames = 7;
    items[3].frames_missed = 2;
    items[5].frames_missed = 1;
    items[7].timing_source = timing_source_timer;
    for (ItemTiming& t : items) {
        t.refresh_hz = 144.0;
        t.response_ms.reset();
    }
    items[0].stimulus_frames = 14;
    SetDecimalSeparatorForTesting(QStringLiteral(","));
    QCOMPARE(TimingLine(items, 100),
             QStringLiteral("Display 144,0 Hz, frame-locked in 23 items, timer in 1: stimulus 14 "
                            "frames (97,2 ms) in 1 of 24 items; 3 frames missed"));
    SetDecimalSeparatorForTesting(QString());
    QCOMPARE(TimingLine(std::vector<ItemTiming>(4), 100), QString());
    std::vector<ItemTiming> timer(8);
    for (ItemTiming& t : timer) {
        t.timing_source = timing_source_timer;
        t.refresh_hz = 60.0;
        t.stimulus_frames = 6;
        t.response_ms = 500.0;
    }
    timer[2].stimulus_frames = 7;
    QCOMPARE(TimingLine(timer, 100),
             QStringLiteral("Display 60.0 Hz, timer: stimulus 6 frames (100.0 ms) in 7 of 8 items; "
                            "frames missed not measured; median response 500 ms"));
}

void TestFrameTiming::periodAndServerTime()
{
    QCOMPARE(MeasuredPeriodMs({{0, 0, 100, 1'000'000}, {0, 0, 101, 1'016'200}, {0, 0, 110, 1'166'670}}),
             16.667);
    QCOMPARE(MeasuredPeriodMs({{0, 0, 100, 1'000'000}, {0, 0, 101, 1'016'700}}), 16.7);
    // A second of a 60 Hz display whose times carry up to a millisecond
    // of the server's timer, with completions reported late by a busy
    // server: at the start, at the end, and a run of them in the middle.
    // Every 2 s and 5 s stimulus keeps its frames.
    const double true_us = 1e6 / 60.0;
    for (const std::vector<std::pair<int, int>>& late : std::vector<std::vector<std::pair<int, int>>>{
             {}, {{59, 4400}}, {{0, 6000}}, {{0, 3000}, {59, 5000}}, {{20, 9000}, {21, 8000}, {22, 7000}}}) {
        std::vector<FrameCompletion> measured;
        for (int k = 0; k < 60; ++k) {
            double ust = 5'000'000.0 + k * true_us + double((k * 37) % 100) * 10.0;  // 0-990 µs
            for (const auto& [at, delay] : late) {
                ust += k == at ? delay : 0;
            }
            measured.push_back({k, std::uint64_t(300 + k), std::uint64_t(300 + k), std::uint64_t(ust)});
        }
        const double period = MeasuredPeriodMs(measured);
        QVERIFY2(std::abs(period - true_us / 1000.0) < 0.005, qPrintable(QString::number(period, 'f', 5)));
        QCOMPARE(FramesFor(2000, period), 120);
        QCOMPARE(FramesFor(5000, period), 300);
    }
    QCOMPARE(MeasuredPeriodMs({{0, 0, 100, 1'000'000}}), 0.0);
    QCOMPARE(MeasuredPeriodMs({{0, 0, 100, 1'000'000}, {0, 0, 100, 1'000'000}}), 0.0);
    QCOMPARE(ServerTimeDifference(5, 0xFFFFFFFEu), std::int64_t(7));
    QCOMPARE(ServerTimeDifference(100, 300), std::int64_t(-200));
    // An event's millisecond on the monotonic clock: its middle, never
    // after now, across the 32-bit wrap; none from another clock.
    const std::uint64_t now = (std::uint64_t(1) << 32) * 1000 + 3'000'700;  // server time 3000
    QCOMPARE(ServerTimeToMonotonicUs(2990, now), std::optional<std::uint64_t>(now - 10'200));
    QCOMPARE(ServerTimeToMonotonicUs(3000, now), std::optional<std::uint64_t>(now - 200));
    QCOMPARE(ServerTimeToMonotonicUs(3000, now - 400), std::optional<std::uint64_t>(now - 400));
    QCOMPARE(ServerTimeToMonotonicUs(0xFFFFFFF0u, 5'000'000'000ull + 20'000),
             std::optional<std::uint64_t>());
    QCOMPARE(ServerTimeToMonotonicUs(0xFFFFFFF0u, (std::uint64_t(1) << 32) * 1000 + 5'000),
             std::optional<std::uint64_t>((std::uint64_t(1) << 32) * 1000 - 16'000 + 500));
    QCOMPARE(ServerTimeToMonotonicUs(3001, now), std::optional<std::uint64_t>());
    QCOMPARE(ServerTimeToMonotonicUs(3000u - 70'000u, now), std::optional<std::uint64_t>());
}

QTEST_GUILESS_MAIN(TestFrameTiming)
#include "tst_frame_timing.moc"
