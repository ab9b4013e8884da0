#include "run/Sequencer.h"

#include "run/Random.h"
#include "settings/ResearchSettings.h"

#include <cmath>
#include <cstdint>

namespace vemra {

TickPhase PhaseAt(int e, int t1, int t2, int t3)
{
    if (e < t1) {
        return TickPhase::Fixation;
    }
    if (e == t1) {
        return TickPhase::Onset;
    }
    if (e == t1 + t2) {
        return TickPhase::Offset;
    }
    if (e >= t1 + t2 + t3) {
        return TickPhase::Response;
    }
    if (e > t1 + t2) {
        return TickPhase::Delay;
    }
    return TickPhase::Stimulus;
}

void ShowNextDigit(ResearchState& state, TaskDisplay& display)
{
    const int index = state.item_index;
    const QString digits = index >= 0 && index < state.digit_strings.size()
                               ? state.digit_strings.at(index)
                               : QString();
    if (digits.size() < state.second_counter + 1) {
        display.digits = false;
        return;
    }
    display.digit_text = digits.at(state.second_counter);
    ++state.second_counter;
}

bool FlashSquare(ResearchState& state, int second_cnt, TaskDisplay& display)
{
    if (state.second_counter >= second_cnt) {
        return false;
    }
    if (RandomUnit() < 0.25) {
        return false;
    }
    if (!display.square) {
        ++state.second_counter;
        display.square = true;
    } else {
        display.square = false;
    }
    return true;
}

TickResult TimerTick(ResearchState& state, const ResearchSettings& settings, TaskDisplay& display)
{
    TickResult result;
    if (state.item_index >= state.item_count) {
        result.score = true;
        return result;
    }
    state.elapsed += tick_ms;
    const int e = state.elapsed;
    const int t1 = state.time_before;
    const int t2 = state.display_time;
    const int t3 = state.delay_time;
    const int interval = state.second_interval;
    const int second = settings.second;
    result.phase = PhaseAt(e, t1, t2, t3);

    switch (result.phase) {
    case TickPhase::Fixation:
        if (e == tick_ms) {
            display.cross = true;
        } else if (e % 100 == 0 && t1 - e >= 1000 && t1 - e <= 2000) {
            display.cross = !display.cross;
        } else if (t1 - e < 1000) {
            display.cross = !display.cross;
        }
        break;
    case TickPhase::Onset:
        result.place_circle = true;
        display.circle = true;
        state.may_go_back = false;
        if (second == NumbersMemorize) {
            display.cross = false;
            state.second_counter = 1;
            const int index = state.item_index;
            const QString digits = index < state.digit_strings.size() ? state.digit_strings.at(index)
                                                                      : QString();
            display.digit_text = digits.left(1);
            display.digits = true;
        } else if (second == ShapeCounting) {
            display.cross = false;
            state.second_counter = 1;
            display.square = true;
        } else {
            display.cross = !display.cross;
        }
        break;
    case TickPhase::Stimulus:
        break;
    case TickPhase::Offset:
        display.circle = false;
        if (second == NumbersMemorize) {
            ShowNextDigit(state, display);
        } else if (second == ShapeCounting) {
            FlashSquare(state, settings.second_cnt, display);
        }
        break;
    case TickPhase::Delay: {
        const bool due = interval > 0 && (e - t1 - t2) % interval == 0;
        if (second == NumbersMemorize) {
            if (due) {
                ShowNextDigit(state, display);
            }
        } else if (second == ShapeCounting) {
            if (due) {
                result.repaint_square = FlashSquare(state, settings.second_cnt, display);
            }
        } else {
            display.cross = !display.cross;
        }
        break;
    }
    case TickPhase::Response:
        display.cross = false;
        display.square = false;
        display.digits = false;
        state.elapsed = 0;
        result.response_phase = true;
        break;
    }
    return result;
}

double ItemError(Point stimulus, Point response, int circle_radius)
{
    const std::int64_t dx = static_cast<std::int64_t>(stimulus.x) - response.x;
    const std::int64_t dy = static_cast<std::int64_t>(stimulus.y) - response.y;
    const double d = std::sqrt(static_cast<double>(dx * dx + dy * dy));
    return circle_radius >= d ? 0.0 : d - circle_radius;
}

QString ItemStartHint(int second, bool later_item)
{
    QString text = QStringLiteral("Look at the cross");
    if (second == NumbersMemorize) {
        text += QStringLiteral(" and try to remember the digits that will be displayed.");
    } else if (second == ShapeCounting) {
        text += QStringLiteral(" and try to count how many times the square will blink.");
    }
    text += QStringLiteral("\nAt the same time, try to remember the location where the circle "
                           "appeared, but do not look at that circle until the cross is on the screen.");
    if (later_item) {
        text += QStringLiteral("\nYou can return to the previous task until a circle appears.\n"
                               "To return press the keys: Upwards Arrow or Leftwards Arrow");
    }
    return text;
}

} // namespace vemra
