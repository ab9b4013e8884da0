// Presentation locked to the display's frames, and the timing record of
// every item.
//
// A screen changes only at its vertical blank. When the run surface is
// presented frame by frame, frame f of an item (f = 0 at the item's start)
// shows the sequencer's state at the frame's display time. The item's
// phases fall on frame boundaries: each phase lasts its time divided by the
// frame period, rounded to the nearest whole frame, and the boundaries add
// up phase after phase, so that the stimulus always gets exactly its
// planned frames. The timer's events inside a phase land on the frame
// nearest to them. A frame that several changes of the cross fall on
// (the flicker of 10 ms events on a slower display) shows it changed once:
// the flicker then alternates at every frame, as fast as the display can.
//
// The record of each item (run/ItemTiming.h) is derived from the frames'
// completions as the display reported them.
#pragma once

#include "run/ItemTiming.h"
#include "run/Sequencer.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace vemra {

struct ResearchSettings;

// The frames that `ms` takes at the frame period: the nearest whole number,
// halves to even.
int FramesFor(double ms, double period_ms);

// The first frame of each phase of an item, counted from the item's first
// frame (0): stimulus onset, stimulus offset (the delay's first frame) and
// the response phase.
struct PhaseFrames {
    int onset = 0;
    int offset = 0;
    int response = 0;
    friend bool operator==(const PhaseFrames&, const PhaseFrames&) = default;
};
PhaseFrames ItemPhaseFrames(int time_before, int display_time, int delay_time, double period_ms);

// The item frame that shows the timer event at `e` ms.
int FrameOfEvent(int e, int time_before, int display_time, int delay_time, double period_ms);

// What a frame's step asks of the window beyond the display itself.
struct FrameStep {
    bool place_circle = false;    // the circle goes onto the current stimulus
    bool response_phase = false;  // this frame shows the response phase
    bool score = false;           // the run has no item left
};

// Drives the sequencer's events frame by frame: Step(f) runs every event
// that frame f shows (and those of any frames skipped before it) and leaves
// the display as frame f shows it.
class FrameSequencer {
public:
    explicit FrameSequencer(double period_ms = 1000.0 / 60.0);
    double PeriodMs() const { return period_ms_; }
    void SetPeriod(double period_ms) { period_ms_ = period_ms; }

    // At the start of an item (elapsed 0).
    void StartItem(const ResearchState& state);
    const PhaseFrames& Phases() const { return phases_; }
    // The last frame stepped, -1 before the first.
    int LastFrame() const { return last_frame_; }

    FrameStep Step(ResearchState& state, const ResearchSettings& settings, TaskDisplay& display,
                   int frame);

private:
    double period_ms_;
    PhaseFrames phases_;
    int t1_ = 0;
    int t2_ = 0;
    int t3_ = 0;
    int next_event_ = 10;  // e of the next event not yet run
    int last_frame_ = -1;
    bool done_ = false;
};

// ---- The timing record

// One presented frame as the display reported it: the frame counter (MSC)
// it was queued for, the one it completed at and the completion time (UST,
// µs). A frame that completed later than its target is a missed frame.
struct FrameCompletion {
    int frame = 0;  // the item frame
    std::uint64_t target_msc = 0;
    std::uint64_t msc = 0;
    std::uint64_t ust = 0;
};

// The research's first frame (item 1's first frame) on the clock of the
// path that presented it: what every item's start counts from.
struct ResearchStart {
    QString source;
    std::uint64_t time_us = 0;
};

// Collects one item's frames and input times and derives its record. All
// times are microseconds on one clock: the display's UST for "vblank", the
// monotonic clock for "timer".
class ItemTimingRecorder {
public:
    // A new item, or the same item shown again from its fixation.
    void BeginItem(const QString& source, double refresh_hz, const PhaseFrames& phases);
    // Every completion of the item's frames.
    void FrameCompleted(const FrameCompletion& completion);
    // A frame that was never presented (skipped to catch up): missed.
    void FrameSkipped() { ++skipped_; }
    // The timer path: the moment the surface was repainted for a phase's
    // first frame (onset, offset, response) or for the item's first event.
    void TimerFrame(int frame, std::uint64_t time_us);
    // The response phase re-entered by going back, at `time_us`: the
    // stimulus figures are kept. A response changed after the return (a
    // click or a drop) gets new response times, counted from then, its
    // first change as its first response, and the Enter that accepts it
    // again is counted from the return too. A response left as it was
    // keeps the whole response record it had: its response times, its
    // Enter and the response onset they count from, so that every time of
    // the item counts from one moment.
    void ResponseReentered(std::uint64_t time_us);

    void Click(std::uint64_t time_us);     // an accepted click (places or moves the response)
    void Drop(std::uint64_t time_us);      // a drop that moved the response (a first change after a return)
    void Accepted(std::uint64_t time_us);  // the Enter that finished the item

    // The record; an item's start is known given the research's start on
    // the item's own path.
    ItemTiming Record(const std::optional<ResearchStart>& research_start = std::nullopt) const;
    // The item's first frame as a research's start; none before it completed.
    std::optional<ResearchStart> Start() const;
    const PhaseFrames& Phases() const { return phases_; }
    const std::vector<FrameCompletion>& Frames() const { return frames_; }
    std::optional<std::uint64_t> ResponseStart() const { return response_start_; }

private:
    std::optional<std::uint64_t> FrameTime(int frame) const;
    std::optional<std::uint64_t> FrameMsc(int frame) const;

    QString source_;
    double refresh_hz_ = 0.0;
    PhaseFrames phases_;
    std::vector<FrameCompletion> frames_;
    int skipped_ = 0;
    std::optional<std::uint64_t> response_start_;
    std::optional<std::uint64_t> first_click_;
    std::optional<std::uint64_t> last_set_;
    std::optional<std::uint64_t> accepted_;
    // The response times the item had when the person went back to it.
    bool reentered_ = false;
    std::optional<double> kept_response_ms_;
    std::optional<double> kept_final_response_ms_;
    std::optional<double> kept_answer_ms_;
    std::optional<std::uint64_t> kept_response_start_;
};

// The frame period measured from successive completions (MSC, UST): the
// median, over each completion and the one half the completions after it,
// of the UST span over the MSC span. A completion the display reported
// late (a busy server's timer) moves one or two of these spans, not the
// median, where the span of the first and the last alone took all of its
// delay: 4 ms late at the end of a second's measure made the period 0.4 %
// long, and a 2 s stimulus a frame short. 0 when fewer than two
// completions or no frame counter advanced.
double MeasuredPeriodMs(const std::vector<FrameCompletion>& completions);

// The line under the results header of a research just run, e.g.
// "Display 60.0 Hz, frame-locked: stimulus 6 frames (100.0 ms) in 24 of 24
// items; 0 frames missed; median response 812 ms". Empty without records.
QString TimingLine(const std::vector<ItemTiming>& items, int display_time);

// The median of the values given (0 when none).
double Median(std::vector<double> values);

// The difference a − b of two X server times in ms (32-bit, wrapping).
std::int64_t ServerTimeDifference(std::uint32_t a, std::uint32_t b);

// An input event's X server time (whole milliseconds of the monotonic
// clock, kept in 32 bits) on the monotonic clock in µs, given the clock's
// reading `now_us`: the middle of its millisecond, never after now. None
// when the time is not within the last minute (another clock).
std::optional<std::uint64_t> ServerTimeToMonotonicUs(std::uint32_t server_ms, std::uint64_t now_us);

} // namespace vemra
