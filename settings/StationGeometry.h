// The station's display geometry: the visible width and height of the
// screen the task window opens on, in millimetres, and the viewing distance
// from the eye to the screen's centre. Unlike the research settings, which
// start from their defaults at every start, these belong to the station and
// are kept between starts in the user's configuration file (QSettings), per
// screen: keyed by the screen's name and its size in pixels.
#pragma once

#include "base/StationSettings.h"
#include "scoring/VisualAngle.h"

#include <QSettings>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>

class QScreen;


namespace vemra {

// The ranges an examiner may enter, in millimetres.
inline constexpr double min_viewing_distance_mm = 250.0;
inline constexpr double max_viewing_distance_mm = 3000.0;
inline constexpr double min_screen_mm = 100.0;
inline constexpr double max_screen_mm = 5000.0;

// A screen as the geometry is kept for it.
struct ScreenIdentity {
    QString name;
    int width_px = 0;
    int height_px = 0;
    // The size the display reports (on X11 the RandR output's, from the
    // monitor's EDID); empty when it reports none.
    QSizeF reported_mm;
};

ScreenIdentity IdentifyScreen(const QScreen* screen);

// The reported size when it can be trusted: both sides at least 100 mm and
// an aspect ratio within 5 % of the pixels'. Otherwise none.
std::optional<QSizeF> UsableReportedSize(const ScreenIdentity& screen);

// The station's geometry for a screen: the entered size or, without one,
// the usable reported size ("display"), and the entered viewing distance.
// Whatever is missing stays 0, so that isComplete() is false.
DisplayGeometry LoadStationGeometry(QSettings& settings, const ScreenIdentity& screen);

// Keeps the geometry for the screen. A size equal to the usable reported
// size is kept as the display's: only an entered size is stored as one.
void SaveStationGeometry(QSettings& settings, const ScreenIdentity& screen, const DisplayGeometry& geometry);

// The group of the configuration file that holds a screen's geometry.
QString StationGeometryKey(const ScreenIdentity& screen);

// The examiner's message for a value outside its range, or empty when the
// value is accepted.
QString ViewingDistanceProblem(double millimetres);
QString ScreenSizeProblem(double millimetres);

// Whether an entered size differs from the display's report by more than
// 10 % on either side; false without a usable report.
bool DisagreesWithReport(const ScreenIdentity& screen, double width_mm, double height_mm);

// The station's geometry for the screen, from the station's configuration
// (base/StationSettings.h); without one every geometry is loaded empty,
// apart from the display's reported size.
DisplayGeometry StationGeometryOf(const QScreen* screen);
void SaveStationGeometryOf(const QScreen* screen, const DisplayGeometry& geometry);

// The display that archives were run on, as the export command names it:
// the viewing distance in millimetres ("570"), the screen's visible size in
// millimetres ("531x299", "531.4x298.9") and its size in pixels
// ("1920x1080"). False, with `error`, for a value that is no such size or
// lies outside the settings' ranges. The size counts as entered.
bool ParseGeometryArguments(const QString& distance, const QString& size_mm, const QString& pixels,
                            DisplayGeometry* geometry, QString* error);

// The message with which a research that starts without a complete
// geometry says, once, that it runs in pixels only.
QString PixelsOnlyMessage();

} // namespace vemra
