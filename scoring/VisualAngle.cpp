/*
 * Turns the pixel positions of stimuli and responses into degrees of visual angle, given the
 * screen's size and the viewing distance. Data passes through in three stages: each item is
 * measured by itself, the item measures are averaged for the whole research, and the averages are
 * put into one line of text. Every stage first checks that the geometry is complete, and without
 * it returns empty measures or a sentence saying so. Measures are optional throughout, so one that
 * is undefined for an item stays out of the means and shows as "*" in the text. No state is kept
 * between calls.
 */
#include "scoring/VisualAngle.h"

#include "scoring/ResultFormat.h"

#include <cmath>
#include <cstdint>
#include <numbers>

namespace vemra {

namespace {

constexpr double kDegPerRad = 180.0 / std::numbers::pi;

// atan2(y, x) for the angles here, whose x is positive but in extreme
// geometries: atan of the quotient, which is quicker.
double Angle(double y, double x)
{
    // A quotient cannot tell opposite quadrants apart and fails at x = 0, so those cases need
    // atan2.
    return x > 0.0 ? std::atan(y / x) : std::atan2(y, x);
}

bool Positive(double value)
{
    return std::isfinite(value) && value > 0.0;
}

// A point on the screen relative to its centre, x to the right and y upwards.
struct Millimetres {
    double x;
    double y;
};

QString Number(std::optional<double> value, int decimals)
{
    if (!value) {
        return QString(cannot_estimate);
    }
    return FormatNumber(*value, NumberFormat{.decimals = decimals});
}

// Millimetres as entered: whole millimetres without decimals.
QString Millimetre(double value)
{
    // 600.0 gives 600 and 597.5 stays; 597.25, an exact half, goes to the even neighbour 597.2.
    return FormatNumber(value, NumberFormat{.decimals = 1, .drop_trailing_zeros = true});
}

} // namespace

bool DisplayGeometry::isComplete() const
{
    // The measures divide by the pixel counts and the distance, so this check must come before any
    // of them.
    return width_px > 0 && height_px > 0 && Positive(width_mm) && Positive(height_mm) &&
           Positive(viewing_distance_mm);
}

double VisualAngleDeg(double x1_mm, double y1_mm, double x2_mm, double y2_mm, double distance_mm)
{
    // p = (x1, y1, D), q = (x2, y2, D).
    const double d = distance_mm;
    // The angle comes from the cross product's length and the dot product. Both scale with the two
    // vectors' lengths, so nothing has to be normalised, and small angles keep their precision,
    // which an arccosine would lose. The result has no sign.
    const double cross_x = y1_mm * d - d * y2_mm;
    const double cross_y = d * x2_mm - x1_mm * d;
    const double cross_z = x1_mm * y2_mm - y1_mm * x2_mm;
    const double cross = std::sqrt(cross_x * cross_x + cross_y * cross_y + cross_z * cross_z);
    const double dot = x1_mm * x2_mm + y1_mm * y2_mm + d * d;
    return Angle(cross, dot) * kDegPerRad;
}

ItemAngles MeasureItem(const DisplayGeometry& geometry, const ItemPositions& item)
{
    ItemAngles a;
    if (!geometry.isComplete()) {
        return a;
    }
    const double distance = geometry.viewing_distance_mm;
    const double pitch_x = geometry.width_mm / geometry.width_px;
    const double pitch_y = geometry.height_mm / geometry.height_px;
    // Screen y grows downwards, hence the swapped subtraction for y. Each axis has its own pitch
    // because pixels need not be square.
    const Millimetres s{(item.stimulus_x - item.centre_x) * pitch_x, (item.centre_y - item.stimulus_y) * pitch_y};
    const Millimetres r{(item.response_x - item.centre_x) * pitch_x, (item.centre_y - item.response_y) * pitch_y};
    const double s_radius = std::sqrt(s.x * s.x + s.y * s.y);
    const double r_radius = std::sqrt(r.x * r.x + r.y * r.y);
    const double stimulus_ecc = std::atan(s_radius / distance) * kDegPerRad;
    const double response_ecc = std::atan(r_radius / distance) * kDegPerRad;
    a.stimulus_eccentricity_deg = stimulus_ecc;
    a.response_eccentricity_deg = response_ecc;
    a.distance_deg = VisualAngleDeg(r.x, r.y, s.x, s.y, distance);

    // The circle's edge nearest to the response, in the pixels the circle
    // is drawn in, the response inside it or on it as scoring decides: the
    // sum of squares in integers, the root in floating point.
    const std::int64_t dx = item.response_x - item.stimulus_x;
    const std::int64_t dy = item.response_y - item.stimulus_y;
    const double pixels = std::sqrt(static_cast<double>(dx * dx + dy * dy));
    // A response exactly on the edge counts as inside: radius 50 with a response 30 and 40 pixels
    // off gives 50 >= 50 and no error. This branch also takes a response on the stimulus itself,
    // where the division below would be by zero.
    if (item.radius >= pixels) {
        a.error_deg = 0.0;
    } else {
        // The edge point lies on the line from the stimulus to the response: with radius 50 and a
        // response 60 and 80 pixels away, it is 30 and 40 pixels from the stimulus.
        const double edge_x = item.stimulus_x + item.radius * (static_cast<double>(dx) / pixels);
        const double edge_y = item.stimulus_y + item.radius * (static_cast<double>(dy) / pixels);
        a.error_deg = VisualAngleDeg(r.x, r.y, (edge_x - item.centre_x) * pitch_x,
                                     (item.centre_y - edge_y) * pitch_y, distance);
    }

    // Positive when the response lies farther out than the stimulus.
    a.radial_error_deg = response_ecc - stimulus_ecc;
    const bool stimulus_on_centre = s.x == 0.0 && s.y == 0.0;
    const bool response_on_centre = r.x == 0.0 && r.y == 0.0;
    // At the centre the eccentricity is zero and the ratio undefined, so the gain stays empty.
    if (!stimulus_on_centre) {
        a.gain = response_ecc / stimulus_ecc;
    }
    // A point on the centre has no polar angle to turn from or to.
    if (!stimulus_on_centre && !response_on_centre) {
        // The turn from the stimulus's polar angle to the response's on the
        // screen, y upwards: counter-clockwise as the person sees it is
        // positive (a plane square to the line of sight keeps the
        // meridians' directions). atan2 gives it in [-180, 180]; -180 is
        // the same turn as 180.
        double angle = std::atan2(s.x * r.y - s.y * r.x, s.x * r.x + s.y * r.y) * kDegPerRad;
        if (angle <= -180.0) {
            angle += 360.0;
        }
        a.angular_error_deg = angle;
    }
    // atan(r / D) - atan(s / D) as one angle: atan2((r - s) D, D^2 + r s).
    const double d2 = distance * distance;
    // The second argument turns negative when the points lie far out on opposite sides: D = 100, r
    // = 200, s = -100 gives atan2(30000, -10000), about 108.4 degrees, which is 63.4 + 45.
    a.offset_x_deg = Angle((r.x - s.x) * distance, d2 + r.x * s.x) * kDegPerRad;
    a.offset_y_deg = Angle((r.y - s.y) * distance, d2 + r.y * s.y) * kDegPerRad;
    return a;
}

std::optional<double> PixelsPerDegreeX(const DisplayGeometry& geometry)
{
    if (!geometry.isComplete()) {
        return std::nullopt;
    }
    // The pixels that one degree covers from the screen's centre; farther out a degree covers
    // more. At 573 mm it spans about 10 mm, so a pitch of 0.25 mm gives about 40 pixels.
    return geometry.viewing_distance_mm * std::tan(1.0 / kDegPerRad) / (geometry.width_mm / geometry.width_px);
}

std::optional<double> PixelsPerDegreeY(const DisplayGeometry& geometry)
{
    if (!geometry.isComplete()) {
        return std::nullopt;
    }
    return geometry.viewing_distance_mm * std::tan(1.0 / kDegPerRad) / (geometry.height_mm / geometry.height_px);
}

ResearchAngles MeasureResearch(const DisplayGeometry& geometry, const std::vector<ItemAngles>& items)
{
    ResearchAngles r;
    if (!geometry.isComplete()) {
        return r;
    }
    r.px_per_deg_x = PixelsPerDegreeX(geometry);
    r.px_per_deg_y = PixelsPerDegreeY(geometry);
    // Each mean over the items that have its measure.
    struct Sum {
        double total = 0.0;
        std::size_t count = 0;
        void add(const std::optional<double>& value, bool absolute = false)
        {
            if (value) {
                total += absolute ? std::fabs(*value) : *value;
                ++count;
            }
        }
        std::optional<double> mean() const
        {
            return count > 0 ? std::optional<double>(total / static_cast<double>(count)) : std::nullopt;
        }
    };
    Sum distances, angular, gains, xs, ys;
    for (const ItemAngles& item : items) {
        distances.add(item.distance_deg);
        // Absolute values keep opposite turns from cancelling: +10 and -10 average to 10.
        angular.add(item.angular_error_deg, true);
        gains.add(item.gain);
        // Both offsets enter together or not at all, so the two counts stay equal and one divisor
        // serves both axes below.
        if (item.offset_x_deg && item.offset_y_deg) {
            xs.add(item.offset_x_deg);
            ys.add(item.offset_y_deg);
        }
    }
    r.mean_distance_deg = distances.mean();
    r.mean_abs_angular_error_deg = angular.mean();
    r.mean_gain = gains.mean();
    r.systematic_x_deg = xs.mean();
    r.systematic_y_deg = ys.mean();
    if (r.systematic_x_deg && r.systematic_y_deg) {
        r.systematic_error_deg = std::hypot(*r.systematic_x_deg, *r.systematic_y_deg);
        // The spread about the mean offset needs a second pass, once the mean is known. Offsets
        // (1, 0) and (3, 0) give a systematic error of 2 and a variable error of sqrt((1 + 1) / 2)
        // = 1; a single item gives 0.
        double squares = 0.0;
        for (const ItemAngles& item : items) {
            if (item.offset_x_deg && item.offset_y_deg) {
                const double ex = *item.offset_x_deg - *r.systematic_x_deg;
                const double ey = *item.offset_y_deg - *r.systematic_y_deg;
                squares += ex * ex + ey * ey;
            }
        }
        r.variable_error_deg = std::sqrt(squares / static_cast<double>(xs.count));
    }
    return r;
}

QString GeometryLine(const DisplayGeometry& geometry, const ResearchAngles& angles)
{
    if (!geometry.isComplete()) {
        return QStringLiteral("No viewing distance and screen size: no results in degrees.");
    }
    QString pixels = Number(angles.px_per_deg_x, 1);
    const QString pixels_y = Number(angles.px_per_deg_y, 1);
    // The rounded texts are compared, so 37.82 and 37.84 show as one 37.8.
    if (pixels_y != pixels) {
        pixels += QStringLiteral(" × ") + pixels_y;
    }
    return QStringLiteral("Viewing distance %1 mm, screen %2 × %3 mm (%4): 1° = %5 px; "
                          "target distance %6° (systematic %7°, variable %8°), angular error %9°, gain %10")
        .arg(Millimetre(geometry.viewing_distance_mm), Millimetre(geometry.width_mm),
             Millimetre(geometry.height_mm), geometry.size_source, pixels,
             Number(angles.mean_distance_deg, 2), Number(angles.systematic_error_deg, 2),
             Number(angles.variable_error_deg, 2), Number(angles.mean_abs_angular_error_deg, 1))
        .arg(Number(angles.mean_gain, 2));
}

} // namespace vemra
