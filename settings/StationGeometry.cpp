/*
 * Works out how large a screen is in millimetres and pixels and how far the eye is from it, and
 * keeps these values per screen. StationGeometryOf() and SaveStationGeometryOf() turn a QScreen
 * into a ScreenIdentity and pass it, with the station's configuration, to LoadStationGeometry()
 * and SaveStationGeometry(). Both work in the group named by StationGeometryKey(), so a screen has
 * to be identified the same way when saving and when loading. An entered size wins over the
 * reported one, and size_source records which was taken. The range checks serve stored values and
 * command arguments alike.
 */
#include "settings/StationGeometry.h"

#include <QScreen>
#include <QSettings>

#include <cmath>

namespace vemra {

namespace {

// These names are the stored format: after a rename, values saved earlier would read as not
// entered.
const QString kWidth = QStringLiteral("width_mm");
const QString kHeight = QStringLiteral("height_mm");
const QString kDistance = QStringLiteral("viewing_distance_mm");

// A value the settings could not have entered (spoiled by hand, or from
// elsewhere) reads as not entered: 0.
double StoredMillimetres(const QSettings& settings, const QString& key, QString (*problem)(double))
{
    // A missing key or text that is no number clears ok. A number is then tested by the given
    // rule: a stored width of 6000 fails ScreenSizeProblem() and gives 0.
    bool ok = false;
    const double value = settings.value(key).toDouble(&ok);
    return ok && problem(value).isEmpty() ? value : 0.0;
}

} // namespace

DisplayGeometry StationGeometryOf(const QScreen* screen)
{
    const ScreenIdentity identity = IdentifyScreen(screen);
    if (std::unique_ptr<QSettings> settings = StationSettings()) {
        return LoadStationGeometry(*settings, identity);
    }
    // Nothing kept: only what the display reports.
    DisplayGeometry g;
    g.width_px = identity.width_px;
    g.height_px = identity.height_px;
    // The viewing distance has no other source than the configuration, so it stays 0 here even
    // when the size is known.
    if (const std::optional<QSizeF> reported = UsableReportedSize(identity)) {
        g.width_mm = reported->width();
        g.height_mm = reported->height();
        g.size_source = size_source_display;
    }
    return g;
}

void SaveStationGeometryOf(const QScreen* screen, const DisplayGeometry& geometry)
{
    if (std::unique_ptr<QSettings> settings = StationSettings()) {
        SaveStationGeometry(*settings, IdentifyScreen(screen), geometry);
    }
}

ScreenIdentity IdentifyScreen(const QScreen* screen)
{
    ScreenIdentity identity;
    // Without a screen the pixel size stays 0x0, which UsableReportedSize() refuses, so no size is
    // derived from it.
    if (!screen) {
        return identity;
    }
    identity.name = screen->name();
    // The screen's own pixels, not the device-independent ones.
    const QSize pixels = screen->geometry().size() * screen->devicePixelRatio();
    // A geometry of 1280x720 at a ratio of 1.5 gives 1920x1080. These numbers are part of the
    // group name, so computing them differently would lose sight of the stored geometry.
    identity.width_px = pixels.width();
    identity.height_px = pixels.height();
    identity.reported_mm = screen->physicalSize();
    return identity;
}

std::optional<QSizeF> UsableReportedSize(const ScreenIdentity& screen)
{
    const QSizeF mm = screen.reported_mm;
    // The pixel test also keeps the division below from dividing by zero. The negated comparisons
    // refuse NaN, which a plain "less than" would let through.
    if (screen.width_px <= 0 || screen.height_px <= 0 || !(mm.width() >= min_screen_mm) ||
        !(mm.height() >= min_screen_mm)) {
        return std::nullopt;
    }
    const double pixels_aspect = static_cast<double>(screen.width_px) / screen.height_px;
    const double mm_aspect = mm.width() / mm.height();
    // For 1920x1080 the aspect is 1.778 and the tolerance 0.089: 531x299 mm (1.776) passes,
    // 400x300 mm (1.333) does not.
    if (std::fabs(mm_aspect - pixels_aspect) > 0.05 * pixels_aspect) {
        return std::nullopt;
    }
    return mm;
}

QString StationGeometryKey(const ScreenIdentity& screen)
{
    // A group name of its own for each screen; "/" would open a subgroup.
    QString name = screen.name;
    name.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    // The slash written here does open a subgroup, on purpose: a screen "DP/1" becomes "DP_1
    // 1920x1080" inside "StationGeometry".
    return QStringLiteral("StationGeometry/%1 %2x%3").arg(name).arg(screen.width_px).arg(screen.height_px);
}

DisplayGeometry LoadStationGeometry(QSettings& settings, const ScreenIdentity& screen)
{
    DisplayGeometry g;
    g.width_px = screen.width_px;
    g.height_px = screen.height_px;
    // The short keys are relative to this group, so the reads must stay between beginGroup() and
    // endGroup().
    settings.beginGroup(StationGeometryKey(screen));
    const double width = StoredMillimetres(settings, kWidth, ScreenSizeProblem);
    const double height = StoredMillimetres(settings, kHeight, ScreenSizeProblem);
    g.viewing_distance_mm = StoredMillimetres(settings, kDistance, ViewingDistanceProblem);
    settings.endGroup();
    // An entered size counts only as a pair. With a width of 531 and a height that reads as 0,
    // both sides come from the display, never one from each source.
    if (width > 0.0 && height > 0.0) {
        g.width_mm = width;
        g.height_mm = height;
        g.size_source = size_source_entered;
    } else if (const std::optional<QSizeF> reported = UsableReportedSize(screen)) {
        g.width_mm = reported->width();
        g.height_mm = reported->height();
        g.size_source = size_source_display;
    }
    return g;
}

void SaveStationGeometry(QSettings& settings, const ScreenIdentity& screen, const DisplayGeometry& geometry)
{
    settings.beginGroup(StationGeometryKey(screen));
    const std::optional<QSizeF> reported = UsableReportedSize(screen);
    // The comparison is exact, so a reported size that was passed through unchanged is recognised,
    // while 531.4 against a reported 531 counts as entered.
    const bool reported_size = reported && reported->width() == geometry.width_mm &&
                               reported->height() == geometry.height_mm;
    if (geometry.width_mm > 0.0 && geometry.height_mm > 0.0 && !reported_size) {
        settings.setValue(kWidth, geometry.width_mm);
        settings.setValue(kHeight, geometry.height_mm);
    } else {
        // Removing the keys, rather than leaving them, keeps an older entered size from coming
        // back at the next load.
        settings.remove(kWidth);
        settings.remove(kHeight);
    }
    if (geometry.viewing_distance_mm > 0.0) {
        settings.setValue(kDistance, geometry.viewing_distance_mm);
    } else {
        settings.remove(kDistance);
    }
    settings.endGroup();
    // Writes the changes out now instead of leaving that to a later moment chosen by QSettings.
    settings.sync();
}

// Both ends of the range are accepted. The message spells the limits out, so it must be changed
// together with the constants.
QString ViewingDistanceProblem(double millimetres)
{
    if (std::isfinite(millimetres) && millimetres >= min_viewing_distance_mm &&
        millimetres <= max_viewing_distance_mm) {
        return {};
    }
    return QStringLiteral("The viewing distance must be from 250 to 3000 mm.");
}

QString ScreenSizeProblem(double millimetres)
{
    if (std::isfinite(millimetres) && millimetres >= min_screen_mm && millimetres <= max_screen_mm) {
        return {};
    }
    return QStringLiteral("The screen's width and height must be from 100 to 5000 mm.");
}

bool DisagreesWithReport(const ScreenIdentity& screen, double width_mm, double height_mm)
{
    const std::optional<QSizeF> reported = UsableReportedSize(screen);
    if (!reported) {
        return false;
    }
    // With a reported width of 531 the tolerance is 53.1: 584 still agrees, 585 does not.
    return std::fabs(width_mm - reported->width()) > 0.1 * reported->width() ||
           std::fabs(height_mm - reported->height()) > 0.1 * reported->height();
}

namespace {

// "WxH" (an x or X between them); false for anything else.
bool ParsePair(const QString& text, double* width, double* height)
{
    // Empty parts are kept so that "531xx299" splits into three and is refused; skipping them
    // would make it a valid pair.
    const QStringList parts = text.trimmed().split(QLatin1Char('x'), Qt::KeepEmptyParts, Qt::CaseInsensitive);
    if (parts.size() != 2) {
        return false;
    }
    bool ok_w = false;
    bool ok_h = false;
    *width = parts.at(0).trimmed().toDouble(&ok_w);
    *height = parts.at(1).trimmed().toDouble(&ok_h);
    return ok_w && ok_h;
}

} // namespace

bool ParseGeometryArguments(const QString& distance, const QString& size_mm, const QString& pixels,
                            DisplayGeometry* geometry, QString* error)
{
    // Returns false so that a check can report and leave in one statement; a null error is
    // allowed.
    auto fail = [error](const QString& text) {
        if (error) {
            *error = text;
        }
        return false;
    };
    bool ok = false;
    const double d = distance.trimmed().toDouble(&ok);
    if (!ok) {
        return fail(QStringLiteral("--viewing-distance takes millimetres, for example 570."));
    }
    if (const QString problem = ViewingDistanceProblem(d); !problem.isEmpty()) {
        return fail(problem);
    }
    double w_mm = 0.0;
    double h_mm = 0.0;
    if (!ParsePair(size_mm, &w_mm, &h_mm)) {
        return fail(QStringLiteral("--screen-size takes the width and height in millimetres, for example 531x299."));
    }
    for (double side : {w_mm, h_mm}) {
        if (const QString problem = ScreenSizeProblem(side); !problem.isEmpty()) {
            return fail(problem);
        }
    }
    double w_px = 0.0;
    double h_px = 0.0;
    // The upper limit keeps the later conversion to int in range. Comparing with floor() refuses
    // "1920.5x1080" and also NaN, which passes the other comparisons.
    if (!ParsePair(pixels, &w_px, &h_px) || w_px < 1.0 || h_px < 1.0 || w_px > 100000.0 || h_px > 100000.0 ||
        w_px != std::floor(w_px) || h_px != std::floor(h_px)) {
        return fail(QStringLiteral("--screen-pixels takes the width and height in whole pixels, for example 1920x1080."));
    }
    // Written only after the last check, so a failed call leaves the caller's geometry as it was.
    if (geometry) {
        *geometry = DisplayGeometry{static_cast<int>(w_px), static_cast<int>(h_px), w_mm, h_mm, d,
                                    size_source_entered};
    }
    return true;
}

QString PixelsOnlyMessage()
{
    return QStringLiteral("The screen's size or the viewing distance is not entered in the settings "
                          "(Display geometry): this research's results are in pixels only.");
}

} // namespace vemra
