// The timing record of one item: which path presented it ("vblank" when
// every frame was queued for a frame counter and its completion reported by
// the display, "timer" when the task timer repainted the surface), the
// refresh rate, the stimulus's onset and measured duration, the frames
// missed and the response times, all in milliseconds. A value that could
// not be measured is absent.
#pragma once

#include <QString>

#include <optional>

namespace vemra {

inline const QString timing_source_vblank = QStringLiteral("vblank");
inline const QString timing_source_timer = QStringLiteral("timer");

struct ItemTiming {
    QString timing_source;
    double refresh_hz = 0.0;
    std::optional<double> stimulus_onset_ms;  // from the item's first frame
    std::optional<double> stimulus_ms;        // the circle's measured time on the screen
    std::optional<int> stimulus_frames;
    int frames_missed = 0;                    // in the whole item; "vblank" only
    std::optional<double> response_ms;        // first accepted click
    std::optional<double> final_response_ms;  // last click or drop that set the response
    std::optional<double> answer_ms;          // the Enter that accepted the item
    friend bool operator==(const ItemTiming&, const ItemTiming&) = default;
};

} // namespace vemra
