/*
 * Holds the table of marker events and the marker settings of the station, and words the messages
 * about markers. LoadRunMarkerStation() reads the configuration, keeps a copy of what was stored,
 * and lays the command line's port over the run's station. SaveRunMarkerStation() uses that copy
 * to keep the command line's port out of the file. The run's station, the command-line flag and
 * the stored copy are function-local statics without a lock. Names from the event table serve as
 * settings keys as well as event names.
 */
#include "run/Markers.h"

#include "base/StationSettings.h"

#include <QFileInfo>
#include <QSettings>

#include <algorithm>
#include <memory>

namespace vemra {

namespace {

// One row per event: `name` is also the settings key of its code, so changing it would leave codes
// already stored under the old key unread.
struct EventInfo {
    const char* name;
    const char* caption;
    int code;
};

// In the order of MarkerEvent.
constexpr EventInfo events[marker_event_count] = {
    {"research_start", "Research start", 250},
    {"research_end", "Research end", 251},
    {"training_start", "Training start", 240},
    {"training_end", "Training end", 241},
    {"item_start", "Item start", 10},
    {"stimulus_onset", "Stimulus onset", 20},
    {"stimulus_offset", "Stimulus offset", 30},
    {"response_phase", "Response phase", 40},
    {"click", "Click", 50},
    {"drop", "Drop", 51},
    {"answer", "Answer (Enter)", 60},
    {"go_back", "Going back", 70},
};

// The enum value is the row number, so the table must keep the enum's order; the index is not
// checked.
const EventInfo& Info(MarkerEvent event)
{
    return events[static_cast<int>(event)];
}

// 0 is refused because it is the byte that ends a pulse, and a code must fit one byte. A missing
// value, "abc" or 300 gives the fallback.
int ValidCode(const QVariant& value, int fallback)
{
    bool ok = false;
    const int code = value.toInt(&ok);
    return ok && code >= 1 && code <= 255 ? code : fallback;
}

} // namespace

QString MarkerEventName(MarkerEvent event)
{
    return QString::fromLatin1(Info(event).name);
}

QString MarkerEventCaption(MarkerEvent event)
{
    return QString::fromLatin1(Info(event).caption);
}

MarkerEvent MarkerEventAt(int index)
{
    // An index outside the table goes to the nearest end: -1 gives the first event, 15 gives the
    // last.
    return static_cast<MarkerEvent>(std::clamp(index, 0, marker_event_count - 1));
}

// The comparison is exact, including case; the caller must handle an unknown name.
std::optional<MarkerEvent> MarkerEventNamed(const QString& name)
{
    for (int i = 0; i < marker_event_count; ++i) {
        if (name == QLatin1String(events[i].name)) {
            return static_cast<MarkerEvent>(i);
        }
    }
    return std::nullopt;
}

// Also the initial value of MarkerStation::codes, so a fresh station has usable codes before any
// configuration is read.
MarkerCodes DefaultMarkerCodes()
{
    MarkerCodes codes{};
    for (int i = 0; i < marker_event_count; ++i) {
        codes[std::size_t(i)] = events[i].code;
    }
    return codes;
}

// The one list of accepted speeds: the configuration and the command line are both checked against
// it.
const std::vector<int>& MarkerBaudRates()
{
    static const std::vector<int> rates = {9600,   19200,  38400,  57600,  115200,
                                           230400, 460800, 500000, 576000, 921600};
    return rates;
}

// Starts from a default station and replaces a number only when the stored one is valid, so one
// bad entry does not spoil the others.
MarkerStation LoadMarkerStation(QSettings& settings)
{
    MarkerStation station;
    settings.beginGroup(QStringLiteral("markers"));
    station.enabled = settings.value(QStringLiteral("enabled"), false).toBool();
    station.device = settings.value(QStringLiteral("device")).toString();
    bool ok = false;
    const int baud = settings.value(QStringLiteral("baud"), station.baud).toInt(&ok);
    const auto& rates = MarkerBaudRates();
    if (ok && std::find(rates.begin(), rates.end(), baud) != rates.end()) {
        station.baud = baud;
    }
    station.pulse = settings.value(QStringLiteral("pulse"), false).toBool();
    const int pulse_ms = settings.value(QStringLiteral("pulse_ms"), station.pulse_ms).toInt(&ok);
    // Both limits are allowed: 500 is kept, while 0 or 501 leaves the default of 10 ms.
    if (ok && pulse_ms >= marker_pulse_min_ms && pulse_ms <= marker_pulse_max_ms) {
        station.pulse_ms = pulse_ms;
    }
    // Nested in the first group, so a key reads markers/codes/item_start. Both groups must be
    // ended, or the caller's later keys would land inside them.
    settings.beginGroup(QStringLiteral("codes"));
    for (int i = 0; i < marker_event_count; ++i) {
        auto& code = station.codes[std::size_t(i)];
        // `code` still holds the event's default here, which makes it the fallback.
        code = ValidCode(settings.value(QString::fromLatin1(events[i].name)), code);
    }
    settings.endGroup();
    settings.endGroup();
    return station;
}

// Uses the same groups and keys as LoadMarkerStation() and must change together with it. Values
// are written unchecked; the ranges are applied on reading.
void SaveMarkerStation(QSettings& settings, const MarkerStation& station)
{
    settings.beginGroup(QStringLiteral("markers"));
    settings.setValue(QStringLiteral("enabled"), station.enabled);
    settings.setValue(QStringLiteral("device"), station.device);
    settings.setValue(QStringLiteral("baud"), station.baud);
    settings.setValue(QStringLiteral("pulse"), station.pulse);
    settings.setValue(QStringLiteral("pulse_ms"), station.pulse_ms);
    settings.beginGroup(QStringLiteral("codes"));
    for (int i = 0; i < marker_event_count; ++i) {
        settings.setValue(QString::fromLatin1(events[i].name), station.codes[std::size_t(i)]);
    }
    settings.endGroup();
    settings.endGroup();
}

MarkerStation& RunMarkerStation()
{
    static MarkerStation station;
    return station;
}

bool& MarkerPortFromCommandLine()
{
    static bool given = false;
    return given;
}

namespace {

// What the configuration held at the last load or save, apart from the station in use, which the
// command line may have changed. `loaded` decides whether saving is allowed.
struct StationSource {
    bool loaded = false;
    MarkerStation stored;  // as the station's configuration has it
};

StationSource& Source()
{
    static StationSource source;
    return source;
}

} // namespace

void UseStationSettingsForTesting(const QString& path)
{
    if (path.isEmpty()) {
        StopUsingStationSettings();
    } else {
        UseStationSettings(path);
    }
    // All three states are reset together, so that a port or flag from an earlier test does not
    // carry over into the next.
    Source() = StationSource{};
    RunMarkerStation() = MarkerStation{};
    MarkerPortFromCommandLine() = false;
}

void LoadRunMarkerStation(const QString& device, int baud)
{
    StationSource& source = Source();
    if (const std::unique_ptr<QSettings> settings = StationSettings()) {
        source.stored = LoadMarkerStation(*settings);
        source.loaded = true;
    } else {
        // Without a configuration the stored copy goes back to defaults and `loaded` to false,
        // which turns a later save into a no-op.
        source = StationSource{};
    }
    // The command line is applied to the run's station after this copy, so `source.stored` keeps
    // the configuration's own port.
    RunMarkerStation() = source.stored;
    MarkerPortFromCommandLine() = !device.isEmpty();
    if (!device.isEmpty()) {
        RunMarkerStation().enabled = true;
        RunMarkerStation().device = device;
        // A speed of 0 or less means none was given and becomes the default, 115200.
        RunMarkerStation().baud = baud > 0 ? baud : MarkerStation{}.baud;
    }
}

void SaveRunMarkerStation()
{
    StationSource& source = Source();
    if (!source.loaded) {
        return;
    }
    MarkerStation station = RunMarkerStation();
    // Only these three fields come from the command line; the pulse and the codes are saved as
    // they now stand. With /dev/ttyS0 at 9600 stored and /dev/ttyUSB0 given, the file keeps
    // /dev/ttyS0 at 9600.
    if (MarkerPortFromCommandLine()) {
        station.enabled = source.stored.enabled;
        station.device = source.stored.device;
        station.baud = source.stored.baud;
    }
    const std::unique_ptr<QSettings> settings = StationSettings();
    if (!settings) {
        return;
    }
    SaveMarkerStation(*settings, station);
    settings->sync();
    // Keeps the copy equal to what was just handed to the settings, so the next save starts from
    // it.
    source.stored = station;
}

// `device` and `baud` must not be null and are written only on success; `error` may be null.
bool ParseMarkersOption(const QString& value, QString* device, int* baud, QString* error)
{
    auto fail = [error](const QString& text) {
        if (error) {
            *error = text;
        }
        return false;
    };
    QString name = value;
    int speed = MarkerStation{}.baud;
    // A device whose own name has colons (the links under
    // /dev/serial/by-path do) is the device, with the usual speed.
    const qsizetype colon = QFileInfo::exists(value) ? -1 : value.lastIndexOf(QLatin1Char(':'));
    // The last colon separates the speed: "/dev/ttyUSB0:57600" splits at index 12 into the device
    // and 57600. Without a colon the whole value is the device, at the default speed.
    if (colon >= 0) {
        bool ok = false;
        speed = value.mid(colon + 1).toInt(&ok);
        const auto& rates = MarkerBaudRates();
        // A speed that is no number, is empty as in "COM3:", or is not offered is an error here,
        // not replaced by the default.
        if (!ok || std::find(rates.begin(), rates.end(), speed) == rates.end()) {
            QStringList offered;
            for (int r : rates) {
                offered << QString::number(r);
            }
            return fail(QStringLiteral("--markers: the speed \"%1\" is not one of %2 baud.")
                            .arg(value.mid(colon + 1), offered.join(QStringLiteral(", "))));
        }
        name = value.left(colon);
    }
    // Reached by an empty value or by one such as ":9600", whose speed is valid but which names no
    // device.
    if (name.isEmpty()) {
        return fail(QStringLiteral("--markers needs a device, e.g. /dev/ttyUSB0 or /dev/ttyUSB0:115200."));
    }
    *device = name;
    *baud = speed;
    return true;
}

int MarkersNotSent(const std::vector<MarkerRecord>& markers)
{
    // The written time alone decides, not `failure`, which may also tell of a 0 that did not
    // follow its code.
    return int(std::count_if(markers.begin(), markers.end(),
                             [](const MarkerRecord& m) { return !m.written_ms; }));
}

QString MarkersNotSentMessage(const std::vector<MarkerRecord>& markers, const QString& device)
{
    const int missing = MarkersNotSent(markers);
    if (missing == 0) {
        return QString();
    }
    QString reason;
    // Only the first reason is shown, in the order of the records; later markers may have failed
    // for other reasons.
    for (const MarkerRecord& m : markers) {
        if (!m.written_ms) {
            reason = m.failure;
            break;
        }
    }
    // TestMarkerCodes() takes the second line out of this text, so the reason must stay there.
    return QStringLiteral("%1 of %2 event markers were not sent to %3.\nFirst reason: %4\n"
                          "The markers table of the research says which.")
        .arg(missing)
        .arg(markers.size())
        .arg(device, reason);
}

QString MarkerPortOpenFailureMessage(const QString& device, const QString& reason)
{
    // Both texts go in with a single arg() call, so a "%2" within the device's name is not taken
    // for a place to fill.
    return QStringLiteral("The marker port %1 cannot be opened: %2\n\n"
                          "Run the research without event markers?")
        .arg(device, reason);
}

} // namespace vemra
