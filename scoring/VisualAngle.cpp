#include "scoring/VisualAngle.h"

#include "scoring/ResultFormat.h"

#include <cmath>
#include <cstdint>
#include <numbers>

namespace vemra {

namespace {

constexpr double kDegPerRad = 180.0 / std::numbers::pi;

bool Positive(double value)
{
    return std::isfinite(value) && value > 0.0;
}

struct Millimetres {
    double x;
    double y;
};

Millimetres OnScreen(const DisplayGeometry& g, int centre_x, int centre_y, int x, int y)
{
    return {(x - centre_x) * (g.width_mm / g.width_px), (centre_y - y) * (g.height_mm / g.height_px)};
}

double Eccentricity(Millimetres p, double distance)
{
    return std::atan2(std::hypot(p.x, p.y), distance) * kDegPerRad;
}

std::optional<double> Mean(const std::vector<double>& values)
{
    if (values.empty()) {
        return std::nullopt;
    }
    double sum = 0.0;
    for (double v : values) {
        sum += v;
    }
    return sum / static_cast<double>(values.size());
}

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
    return FormatNumber(value, NumberFormat{.decimals = 1, .drop_trailing_zeros = true});
}

} // namespace

bool DisplayGeometry::isComplete() const
{
    return width_px > 0 && height_px > 0 && Positive(width_mm) && Positive(height_mm) &&
           Positive(viewing_distance_mm);
}

double VisualAngleDeg(double x1_mm, double y1_mm, double x2_mm, double y2_mm, double distance_mm)
{
    // p = (x1, y1, D), q = (x2, y2, D).
    const double d = distance_mm;
    const double cross_x = y1_mm * d - d * y2_mm;
    const double cross_y = d * x2_mm - x1_mm * d;
    const double cross_z = x1_mm * y2_mm - y1_mm * x2_mm;
    const double cross = std::sqrt(cross_x * cross_x + cross_y * cross_y + cross_z * cross_z);
    const double dot = x1_mm * x2_mm + y1_mm * y2_mm + d * d;
    return std::atan2(cross, dot) * kDegPerRad;
}

ItemAngles MeasureItem(const DisplayGeometry& geometry, const ItemPositions& item)
{
    ItemAngles a;
    if (!geometry.isComplete()) {
        return a;
    }
    const double distance = geometry.viewing_distance_mm;
    const Millimetres s = OnScreen(geometry, item.centre_x, item.centre_y, item.stimulus_x, item.stimulus_y);
    const Millimetres r = OnScreen(geometry, item.centre_x, item.centre_y, item.response_x, item.response_y);
    const double stimulus_ecc = Eccentricity(s, distance);
    const double response_ecc = Eccentricity(r, distance);
    a.stimulus_eccentricity_deg = stimulus_ecc;
    a.response_eccentricity_deg = response_ecc;
    a.distance_deg = VisualAngleDeg(r.x, r.y, s.x, s.y, distance);

    // The circle's edge nearest to the response, in the pixels the circle
    // is drawn in, the response inside it or on it as scoring decides: the
    // sum of squares in integers, the root in floating point.
    const std::int64_t dx = item.response_x - item.stimulus_x;
    const std::int64_t dy = item.response_y - item.stimulus_y;
    const double pixels = std::sqrt(static_cast<double>(dx * dx + dy * dy));
    if (item.radius >= pixels) {
        a.error_deg = 0.0;
    } else {
        const double edge_x = item.stimulus_x + item.radius * (static_cast<double>(dx) / pixels);
        const double edge_y = item.stimulus_y + item.radius * (static_cast<double>(dy) / pixels);
        const Millimetres e{(edge_x - item.centre_x) * (geometry.width_mm / geometry.width_px),
                            (item.centre_y - edge_y) * (geometry.height_mm / geometry.height_px)};
        a.error_deg = VisualAngleDeg(r.x, r.y, e.x, e.y, distance);
    }

    a.radial_error_deg = response_ecc - stimulus_ecc;
    const bool stimulus_on_centre = s.x == 0.0 && s.y == 0.0;
    const bool response_on_centre = r.x == 0.0 && r.y == 0.0;
    if (!stimulus_on_centre) {
        a.gain = response_ecc / stimulus_ecc;
    }
    if (!stimulus_on_centre && !response_on_centre) {
        // The polar angles on the screen, y upwards: counter-clockwise as
        // the person sees it is positive. A plane square to the line of
        // sight keeps the meridians' directions.
        double angle = (std::atan2(r.y, r.x) - std::atan2(s.y, s.x)) * kDegPerRad;
        if (angle > 180.0) {
            angle -= 360.0;
        } else if (angle <= -180.0) {
            angle += 360.0;
        }
        a.angular_error_deg = angle;
    }
    a.offset_x_deg = (std::atan2(r.x, distance) - std::atan2(s.x, distance)) * kDegPerRad;
    a.offset_y_deg = (std::atan2(r.y, distance) - std::atan2(s.y, distance)) * kDegPerRad;
    return a;
}

std::optional<double> PixelsPerDegreeX(const DisplayGeometry& geometry)
{
    if (!geometry.isComplete()) {
        return std::nullopt;
    }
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
    std::vector<double> distances, angular, gains, xs, ys;
    for (const ItemAngles& item : items) {
        if (item.distance_deg) {
            distances.push_back(*item.distance_deg);
        }
        if (item.angular_error_deg) {
            angular.push_back(std::fabs(*item.angular_error_deg));
        }
        if (item.gain) {
            gains.push_back(*item.gain);
        }
        if (item.offset_x_deg && item.offset_y_deg) {
            xs.push_back(*item.offset_x_deg);
            ys.push_back(*item.offset_y_deg);
        }
    }
    r.mean_distance_deg = Mean(distances);
    r.mean_abs_angular_error_deg = Mean(angular);
    r.mean_gain = Mean(gains);
    r.systematic_x_deg = Mean(xs);
    r.systematic_y_deg = Mean(ys);
    if (r.systematic_x_deg && r.systematic_y_deg) {
        r.systematic_error_deg = std::hypot(*r.systematic_x_deg, *r.systematic_y_deg);
        double squares = 0.0;
        for (std::size_t i = 0; i < xs.size(); ++i) {
            const double ex = xs[i] - *r.systematic_x_deg;
            const double ey = ys[i] - *r.systematic_y_deg;
            squares += ex * ex + ey * ey;
        }
        r.variable_error_deg = std::sqrt(squares / static_cast<double>(xs.size()));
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
