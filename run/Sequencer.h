// What the task timer's events do to the centre display of an item: the
// fixation cross, the stimulus circle, the digits and the square, counted
// in events of tick_ms each. The window applies the result to its controls.
#pragma once

#include "run/ResearchState.h"

#include <QString>

namespace vemra {

struct ResearchSettings;

// The visible state of the run surface that the timer changes.
struct TaskDisplay {
    bool cross = false;
    bool circle = false;
    bool digits = false;
    bool square = false;
    QString digit_text;
    friend bool operator==(const TaskDisplay&, const TaskDisplay&) = default;
};

// The phase that the event at `e` milliseconds of an item (elapsed after
// the event's increment) starts or continues.
enum class TickPhase { Fixation, Onset, Stimulus, Offset, Delay, Response };
TickPhase PhaseAt(int e, int time_before, int display_time, int delay_time);

// What the window must do beyond the display itself after one event.
struct TickResult {
    TickPhase phase = TickPhase::Fixation;
    bool place_circle = false;     // circle moved onto the current stimulus and shown
    bool repaint_square = false;   // the square changed during the delay
    bool response_phase = false;   // stop the timer, centre the crosshair pointer
    bool score = false;            // the run has no item left: score it
};

// One event of the task timer: advances elapsed by tick_ms and changes the
// display, second_counter and may_go_back as the item's timeline demands.
// After the response phase has begun elapsed is 0 again.
TickResult TimerTick(ResearchState& state, const ResearchSettings& settings, TaskDisplay& display);

// One step of the digits: the next digit of the current item, or the
// label hidden after the last one.
void ShowNextDigit(ResearchState& state, TaskDisplay& display);
// One chance for the square to change; returns whether it changed.
bool FlashSquare(ResearchState& state, int second_cnt, TaskDisplay& display);

// The error of an item: the distance from the response to the edge of the
// stimulus circle, 0 on or inside it.
double ItemError(Point stimulus, Point response, int circle_radius);

// The hint of a training item's start; the later items add the two lines
// about going back.
QString ItemStartHint(int second, bool later_item);

} // namespace vemra
