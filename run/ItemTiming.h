// The timing record of one item: which path presented it ("vblank" when
// every frame was queued for a frame counter and its completion reported by
// the display, "timer" when the task timer repainted the surface), the
// refresh rate, the stimulus's onset and measured duration, the frames
// missed and the response times, all in milliseconds, and where the item
// and its response phase began in the research. A value that could not be
// measured is absent.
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
    // The item's first frame from the research's first frame (item 1's
    // first frame), on the same clock: none where the item was presented
    // on another path than item 1.
    std::optional<double> item_start_ms;
    // From the item's first frame to the moment the response times count
    // from: the response phase's first frame, or the return to the item
    // after going back.
    std::optional<double> response_onset_ms;
    friend bool operator==(const ItemTiming&, const ItemTiming&) = default;
};

} // namespace vemra
