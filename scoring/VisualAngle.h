// Positions and errors in degrees of visual angle, for an eye at the viewing
// distance straight in front of the fixation cross (the task window's
// centre), from the pixel positions a research records and the screen's
// pixel pitch. The one home of these measures: the run, the journal, the
// archive export and the tests all compute them here.
//
// A point on the screen is taken in millimetres from the centre, x to the
// right and y upwards: x_mm = (x - centre_x) * width_mm / width_px and
// y_mm = (centre_y - y) * height_mm / height_px. The visual angle between
// two points P and Q is the angle between the lines of sight from the eye,
// the vectors p = (x_P, y_P, D) and q = (x_Q, y_Q, D):
//   angle = atan2(|p x q|, p . q)
// exactly, with no small-angle approximation. A point's eccentricity is its
// angle to the centre, atan(sqrt(x_mm^2 + y_mm^2) / D).
#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace vemra {

inline const QString size_source_display = QStringLiteral("display");
inline const QString size_source_entered = QStringLiteral("entered");

// The station's geometry: the screen's size in pixels and in millimetres,
// and the distance from the eye to the screen's centre.
struct DisplayGeometry {
    int width_px = 0;
    int height_px = 0;
    double width_mm = 0.0;
    double height_mm = 0.0;
    double viewing_distance_mm = 0.0;
    QString size_source;  // "display" or "entered"

    // Every size and the distance given, positive and finite: nothing is
    // ever computed from a missing or zero size.
    bool isComplete() const;
    friend bool operator==(const DisplayGeometry&, const DisplayGeometry&) = default;
};

// Where a research's positions lie: the centre of the fixation cross and
// the circle's radius, in pixels.
struct ItemPositions {
    int centre_x = 0;
    int centre_y = 0;
    int stimulus_x = 0;
    int stimulus_y = 0;
    int response_x = 0;
    int response_y = 0;
    int radius = 0;
};

// The measures of one item; a measure that is undefined for the item (the
// polar angle of a point on the centre, the gain of a stimulus there) or
// any measure without a complete geometry is absent.
struct ItemAngles {
    std::optional<double> stimulus_eccentricity_deg;
    std::optional<double> response_eccentricity_deg;
    std::optional<double> distance_deg;       // response to stimulus centre
    std::optional<double> error_deg;          // response to the circle's edge, 0 inside
    std::optional<double> radial_error_deg;   // response minus stimulus eccentricity
    std::optional<double> gain;               // response / stimulus eccentricity
    std::optional<double> angular_error_deg;  // polar angle, response minus stimulus, (-180, 180]

    // The response-minus-stimulus vector in degrees per axis,
    // atan(x_mm / D) and atan(y_mm / D); for the research's measures.
    std::optional<double> offset_x_deg;
    std::optional<double> offset_y_deg;
    friend bool operator==(const ItemAngles&, const ItemAngles&) = default;
};

// The research's measures over its items; each mean leaves out the items
// whose measure is absent, and is absent when no item has one.
struct ResearchAngles {
    std::optional<double> px_per_deg_x;  // pixels that one degree spans from the centre
    std::optional<double> px_per_deg_y;
    std::optional<double> mean_distance_deg;
    std::optional<double> systematic_x_deg;
    std::optional<double> systematic_y_deg;
    std::optional<double> systematic_error_deg;
    std::optional<double> variable_error_deg;
    std::optional<double> mean_abs_angular_error_deg;
    std::optional<double> mean_gain;
    friend bool operator==(const ResearchAngles&, const ResearchAngles&) = default;
};

// The visual angle in degrees between two screen points given in
// millimetres from the centre, seen from the distance `distance_mm`.
double VisualAngleDeg(double x1_mm, double y1_mm, double x2_mm, double y2_mm, double distance_mm);

ItemAngles MeasureItem(const DisplayGeometry& geometry, const ItemPositions& item);

// The pixels one degree spans from the centre along x and y:
// D * tan(1 deg) / pitch.
std::optional<double> PixelsPerDegreeX(const DisplayGeometry& geometry);
std::optional<double> PixelsPerDegreeY(const DisplayGeometry& geometry);

ResearchAngles MeasureResearch(const DisplayGeometry& geometry, const std::vector<ItemAngles>& items);

// The results window's line for a research with this geometry, or the
// short line that says there is none.
QString GeometryLine(const DisplayGeometry& geometry, const ResearchAngles& angles);

} // namespace vemra
