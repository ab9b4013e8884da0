/*
 * Lays an item's phases out on whole display frames, runs the timer's events that each frame
 * shows, and turns frame completions and input times into the item's record. FrameSequencer takes
 * the phase times in StartItem, and Step then runs events up to the frame it is given; events
 * already run are not undone for an earlier frame. ItemTimingRecorder stores raw microsecond times
 * as they come in, and Record derives the figures from them on demand.
 */
#include "run/FrameTiming.h"

#include "base/Locale.h"
#include "base/Rounding.h"
#include "settings/ResearchSettings.h"

#include <algorithm>

namespace vemra {

int FramesFor(double ms, double period_ms)
{
    return period_ms > 0.0 ? RoundHalfEven(ms / period_ms) : 0;
}

namespace {

// A phase is never shorter than one frame: a stimulus shorter than half a
// frame is shown for one frame rather than not at all.
int PhaseLength(int ms, double period_ms)
{
    // A period of 0 also gives one frame here, so the phase boundaries still rise strictly.
    return std::max(1, FramesFor(ms, period_ms));
}

} // namespace

PhaseFrames ItemPhaseFrames(int t1, int t2, int t3, double period_ms)
{
    // Each length is rounded by itself and then added: with a 10 ms period, three phases of 14 ms
    // end at frames 1, 2 and 3, although 42 ms in one piece would round to 4.
    PhaseFrames p;
    p.onset = PhaseLength(t1, period_ms);
    p.offset = p.onset + PhaseLength(t2, period_ms);
    p.response = p.offset + PhaseLength(t3, period_ms);
    return p;
}

int FrameOfEvent(int e, int t1, int t2, int t3, double period_ms)
{
    const PhaseFrames p = ItemPhaseFrames(t1, t2, t3, period_ms);
    // An event stays in the phase its time falls in, even where rounding would carry it over the
    // boundary: at 60 Hz with t1 = 100, e = 95 rounds to frame 6, the onset, and is held at 5. The
    // result does not fall as e grows, so Step's loop can stop at the first event beyond its
    // frame.
    if (e < t1) {
        return std::clamp(FramesFor(e, period_ms), 0, p.onset - 1);
    }
    if (e < t1 + t2) {
        return std::min(p.onset + FramesFor(e - t1, period_ms), p.offset - 1);
    }
    if (e < t1 + t2 + t3) {
        return std::min(p.offset + FramesFor(e - t1 - t2, period_ms), p.response - 1);
    }
    return p.response;
}

FrameSequencer::FrameSequencer(double period_ms) : period_ms_(period_ms) {}

void FrameSequencer::StartItem(const ResearchState& state)
{
    t1_ = state.time_before;
    t2_ = state.display_time;
    t3_ = state.delay_time;
    // The boundaries are fixed here, while Step places events with the current period, so
    // SetPeriod belongs before this call and not within an item.
    phases_ = ItemPhaseFrames(t1_, t2_, t3_, period_ms_);
    next_event_ = state.elapsed + tick_ms;
    last_frame_ = -1;
    done_ = false;
}

FrameStep FrameSequencer::Step(ResearchState& state, const ResearchSettings& settings,
                               TaskDisplay& display, int frame)
{
    FrameStep step;
    if (state.item_index >= state.item_count) {
        step.score = true;
        return step;
    }
    const bool cross_before = display.cross;
    bool cross_changed = false;
    // Events of skipped frames are caught up here too. next_event_ moves past each one run, so
    // stepping a frame again runs none twice, and the response phase ends the item's events.
    while (!done_ && FrameOfEvent(next_event_, t1_, t2_, t3_, period_ms_) <= frame) {
        const bool before = display.cross;
        const TickResult r = TimerTick(state, settings, display);
        cross_changed = cross_changed || display.cross != before;
        step.place_circle = step.place_circle || r.place_circle;
        next_event_ += tick_ms;
        if (r.response_phase) {
            done_ = true;
            step.response_phase = true;
        }
    }
    // Several changes of the cross in one frame show as one.
    if (cross_changed && !step.response_phase) {
        // Two changes within the frame would cancel out and hide the flicker, so the cross is set
        // opposite to its state before the frame.
        display.cross = !cross_before;
    }
    last_frame_ = std::max(last_frame_, frame);
    return step;
}

// ---------------------------------------------------------------- record

void ItemTimingRecorder::BeginItem(const QString& source, double refresh_hz,
                                   const PhaseFrames& phases)
{
    *this = ItemTimingRecorder();
    source_ = source;
    refresh_hz_ = refresh_hz;
    phases_ = phases;
}

void ItemTimingRecorder::FrameCompleted(const FrameCompletion& completion)
{
    frames_.push_back(completion);
    // Only the first completion of the response frame sets the origin of the response times; once
    // ResponseReentered has set it, a late completion cannot move it.
    if (completion.frame == phases_.response && !response_start_) {
        response_start_ = completion.ust;
    }
}

void ItemTimingRecorder::TimerFrame(int frame, std::uint64_t time_us)
{
    FrameCompleted(FrameCompletion{frame, 0, 0, time_us});
}

void ItemTimingRecorder::ResponseReentered(std::uint64_t time_us)
{
    // What the item holds now: its last changed response (or its first
    // one), with the moment its times count from.
    const ItemTiming before = Record();
    kept_response_ms_ = before.response_ms;
    kept_final_response_ms_ = before.final_response_ms;
    kept_answer_ms_ = before.answer_ms;
    // Going back twice without a change must keep the first start: if the response phase began at
    // 2 s and returns at 5 s and 9 s change nothing, the kept start stays 2 s. This has to be read
    // before reentered_ and last_set_ are overwritten below.
    kept_response_start_ = reentered_ && !last_set_ ? kept_response_start_ : response_start_;
    reentered_ = true;
    response_start_ = time_us;
    first_click_.reset();
    last_set_.reset();
    accepted_.reset();
}

void ItemTimingRecorder::Click(std::uint64_t time_us)
{
    if (!first_click_) {
        first_click_ = time_us;
    }
    last_set_ = time_us;
}

void ItemTimingRecorder::Drop(std::uint64_t time_us)
{
    // Before a return the circle cannot be dragged before it is placed by
    // a click; after one, a drop can be the first change of the response.
    if (!first_click_) {
        first_click_ = time_us;
    }
    last_set_ = time_us;
}

void ItemTimingRecorder::Accepted(std::uint64_t time_us)
{
    accepted_ = time_us;
}

namespace {

// The first completion of a frame in [from, to).
const FrameCompletion* FirstIn(const std::vector<FrameCompletion>& frames, int from, int to)
{
    const FrameCompletion* best = nullptr;
    for (const FrameCompletion& c : frames) {
        // Picks the lowest frame number, whatever order the completions came in; of equal numbers
        // the one recorded first stays.
        if (c.frame >= from && c.frame < to && (!best || c.frame < best->frame)) {
            best = &c;
        }
    }
    return best;
}

std::optional<double> Since(const std::optional<std::uint64_t>& t,
                            const std::optional<std::uint64_t>& origin)
{
    if (!t || !origin) {
        return std::nullopt;
    }
    // Converted before subtracting, so a time before the origin comes out negative instead of
    // wrapping: 1000 µs against 3000 µs gives -2 ms.
    return (static_cast<double>(*t) - static_cast<double>(*origin)) / 1000.0;
}

} // namespace

std::optional<ResearchStart> ItemTimingRecorder::Start() const
{
    // The range takes in the onset frame, so an item whose earlier frames have no completion still
    // gets a start.
    const FrameCompletion* first = FirstIn(frames_, 0, phases_.onset + 1);
    if (!first) {
        return std::nullopt;
    }
    return ResearchStart{source_, first->ust};
}

ItemTiming ItemTimingRecorder::Record(const std::optional<ResearchStart>& research_start) const
{
    ItemTiming r;
    r.timing_source = source_;
    r.refresh_hz = refresh_hz_;
    const bool vblank = source_ == timing_source_vblank;
    const FrameCompletion* first = FirstIn(frames_, 0, phases_.onset + 1);
    const FrameCompletion* onset = FirstIn(frames_, phases_.onset, phases_.offset);
    const FrameCompletion* offset = FirstIn(frames_, phases_.offset, phases_.response + 1);
    if (first && onset) {
        r.stimulus_onset_ms = Since(onset->ust, first->ust);
    }
    if (onset && offset) {
        r.stimulus_ms = Since(offset->ust, onset->ust);
        if (vblank) {
            // Counter values rather than times: onset at 1000 and offset at 1006 make 6 frames,
            // whatever jitter the times carry.
            r.stimulus_frames = static_cast<int>(offset->msc - onset->msc);
        } else if (refresh_hz_ > 0.0) {
            r.stimulus_frames = FramesFor(*r.stimulus_ms, 1000.0 / refresh_hz_);
        }
    }
    r.frames_missed = skipped_;
    // A late frame counts once, however many blanks late it was. Timer frames carry zero counters,
    // so they are left out.
    for (const FrameCompletion& c : frames_) {
        if (vblank && c.msc > c.target_msc) {
            ++r.frames_missed;
        }
    }
    // No click or drop since the return: the earlier record stands, and an Enter given after the
    // return does not replace the kept one.
    const bool kept = reentered_ && !last_set_;
    if (kept) {
        r.response_ms = kept_response_ms_;
        r.final_response_ms = kept_final_response_ms_;
        r.answer_ms = kept_answer_ms_;
    } else {
        r.response_ms = Since(first_click_, response_start_);
        r.final_response_ms = Since(last_set_, response_start_);
        r.answer_ms = Since(accepted_, response_start_);
    }
    if (first) {
        r.response_onset_ms = Since(kept ? kept_response_start_ : response_start_, first->ust);
        // Another path's times are on another clock.
        if (research_start && research_start->source == source_) {
            r.item_start_ms = Since(first->ust, research_start->time_us);
        }
    }
    return r;
}

double MeasuredPeriodMs(const std::vector<FrameCompletion>& completions)
{
    const std::size_t n = completions.size();
    if (n < 2) {
        return 0.0;
    }
    // Each completion with the one half the measure after it; a pair whose
    // counter or time does not advance counts for nothing.
    const std::size_t half = (n + 1) / 2;
    std::vector<double> slopes;
    // With 60 completions, 0 pairs with 30 and so on up to 29 with 59, giving 30 slopes. No
    // completion is in two pairs, so one late report shifts a single slope.
    for (std::size_t i = 0; i + half < n; ++i) {
        const FrameCompletion& a = completions[i];
        const FrameCompletion& b = completions[i + half];
        // The test also keeps the unsigned subtractions from wrapping and the divisor from being
        // zero.
        if (b.msc > a.msc && b.ust > a.ust) {
            slopes.push_back((static_cast<double>(b.ust - a.ust) / 1000.0) / static_cast<double>(b.msc - a.msc));
        }
    }
    return slopes.empty() ? 0.0 : Median(std::move(slopes));
}

double Median(std::vector<double> values)
{
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

namespace {

QString Fixed1(double value)
{
    QString text = QString::number(value, 'f', 1);
    text.replace(QLatin1Char('.'), DecimalSeparator());
    return text;
}

} // namespace

QString TimingLine(const std::vector<ItemTiming>& items, int display_time)
{
    int vblank = 0;
    int recorded = 0;
    double hz = 0.0;
    for (const ItemTiming& t : items) {
        if (t.timing_source.isEmpty()) {
            continue;
        }
        ++recorded;
        vblank += t.timing_source == timing_source_vblank ? 1 : 0;
        if (hz == 0.0) {
            hz = t.refresh_hz;
        }
    }
    if (recorded == 0) {
        return QString();
    }
    const double period = hz > 0.0 ? 1000.0 / hz : 0.0;
    // Uses the same rounding and one-frame minimum as ItemPhaseFrames, so the recorded frame
    // counts can be compared with it directly.
    const int planned = period > 0.0 ? PhaseLength(display_time, period) : 0;
    int exact = 0;
    int missed = 0;
    std::vector<double> responses;
    for (const ItemTiming& t : items) {
        if (t.timing_source.isEmpty()) {
            continue;
        }
        exact += t.stimulus_frames && *t.stimulus_frames == planned ? 1 : 0;
        missed += t.frames_missed;
        if (t.response_ms) {
            responses.push_back(*t.response_ms);
        }
    }
    QString how;
    if (vblank == recorded) {
        how = QStringLiteral("frame-locked");
    } else if (vblank == 0) {
        how = QStringLiteral("timer");
    } else {
        how = QStringLiteral("frame-locked in %1 items, timer in %2").arg(vblank).arg(recorded - vblank);
    }
    QString line = QStringLiteral("Display %1 Hz, %2: stimulus %3 frames (%4 ms) in %5 of %6 items; ")
                       .arg(Fixed1(hz), how)
                       .arg(planned)
                       .arg(Fixed1(planned * period))
                       .arg(exact)
                       .arg(recorded);
    // The task timer cannot tell which frames the display missed.
    line += vblank > 0 ? QStringLiteral("%1 frames missed").arg(missed)
                       : QStringLiteral("frames missed not measured");
    if (!responses.empty()) {
        line += QStringLiteral("; median response %1 ms").arg(RoundHalfEven(Median(responses)));
    }
    return line;
}

std::int64_t ServerTimeDifference(std::uint32_t a, std::uint32_t b)
{
    // The subtraction wraps modulo 2^32 and is read as signed, so times on both sides of a wrap
    // still compare: a = 5 and b = 4294967290 give 11.
    return static_cast<std::int32_t>(a - b);
}

std::optional<std::uint64_t> ServerTimeToMonotonicUs(std::uint32_t server_ms, std::uint64_t now_us)
{
    const std::uint64_t now_ms = now_us / 1000;
    const std::int64_t ago = ServerTimeDifference(static_cast<std::uint32_t>(now_ms), server_ms);
    // A time ahead of now or over a minute old is refused; the last test keeps the subtraction
    // below from going under zero soon after the clock's start.
    if (ago < 0 || ago > 60000 || static_cast<std::uint64_t>(ago) > now_ms) {
        return std::nullopt;
    }
    const std::uint64_t middle = (now_ms - static_cast<std::uint64_t>(ago)) * 1000 + 500;
    // With now at 5000300 µs, server time 4990 gives 4990500, while 5000 would give 5000500, which
    // is after now, and is cut to 5000300.
    return std::min(middle, now_us);
}

} // namespace vemra
