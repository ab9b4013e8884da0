// Event markers for recording systems (EEG, MEG, eye trackers,
// physiological recorders): one byte written to a serial port at every
// event of a run, which the recorder stores beside its own data.
//
// What a station has (its port, its speed, whether markers are on, the
// codes) is kept in the user's configuration file; a run's command line may
// name another port for that run alone. Nothing is ever written to a port
// other than the one chosen there.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

class QSettings;

namespace vemra {

// The events that are marked, in the order of their default codes.
enum class MarkerEvent {
    ResearchStart,
    ResearchEnd,
    TrainingStart,
    TrainingEnd,
    ItemStart,       // the first frame of the fixation cross
    StimulusOnset,   // the first frame with the circle
    StimulusOffset,  // the first frame without it
    ResponsePhase,   // the first frame without the cross
    Click,           // a click that placed or moved the response
    Drop,            // a drop that moved the response
    Answer,          // the Enter that confirmed the item
    GoBack,          // going back to the previous item
};
inline constexpr int marker_event_count = 12;

// The event's name as the table VemraMarkers stores it, e.g. "stimulus_onset".
QString MarkerEventName(MarkerEvent event);
// The caption of its code in the settings window, e.g. "Stimulus onset".
QString MarkerEventCaption(MarkerEvent event);
MarkerEvent MarkerEventAt(int index);
// The event of that name, or none.
std::optional<MarkerEvent> MarkerEventNamed(const QString& name);

// One code per event, 1 to 255.
using MarkerCodes = std::array<int, marker_event_count>;
MarkerCodes DefaultMarkerCodes();

inline constexpr int marker_baud_min = 9600;
inline constexpr int marker_baud_max = 921600;
// The speeds offered, from 9600 to 921600 baud.
const std::vector<int>& MarkerBaudRates();

// The marker settings of this station.
struct MarkerStation {
    bool enabled = false;
    QString device;   // e.g. /dev/ttyUSB0; empty: none chosen
    int baud = 115200;
    bool pulse = false;  // a 0 after each code once pulse_ms have passed
    int pulse_ms = 10;
    MarkerCodes codes = DefaultMarkerCodes();
    friend bool operator==(const MarkerStation&, const MarkerStation&) = default;
};
inline constexpr int marker_pulse_min_ms = 1;
inline constexpr int marker_pulse_max_ms = 500;

// Reads and writes the group "markers" of the configuration; a value out of
// its range is read as its default.
MarkerStation LoadMarkerStation(QSettings& settings);
void SaveMarkerStation(QSettings& settings, const MarkerStation& station);

// The station of this run: as loaded from the configuration at start-up,
// or with the port of the command line.
MarkerStation& RunMarkerStation();
// The command line's --markers DEVICE[:BAUD]: markers on for this run on that
// port (the configuration keeps its own). On an error, `error` says why.
bool ParseMarkersOption(const QString& value, QString* device, int* baud, QString* error);
// Set by --markers: the station's settings window shows the port but does
// not store it.
bool& MarkerPortFromCommandLine();
// At start-up: RunMarkerStation() from the station's configuration
// (base/StationSettings.h; the defaults without one), and with a `device`
// (the command line's) markers on that port for this run.
void LoadRunMarkerStation(const QString& device = QString(), int baud = 0);
// Stores RunMarkerStation() where it was loaded from (the port of the
// command line excepted, which the file does not take). Without a load
// from a configuration, nothing is stored.
void SaveRunMarkerStation();
// A test's station configuration (INI), for the markers and the display
// alike, with the markers of the run as if nothing were loaded yet; an
// empty path: no configuration.
void UseStationSettingsForTesting(const QString& path);

// One marker of a run: its place in the run's order (from 1), the item it
// belongs to (from 1; 0 for research and training start and end), its event
// and code, when it was written and the completion of the frame it marks,
// both in ms from the run's start on the timing record's clock. A marker
// that was not sent has no written time and says why in `failure`.
struct MarkerRecord {
    int marker = 0;
    int item = 0;
    MarkerEvent event = MarkerEvent::ResearchStart;
    int code = 0;
    std::optional<double> written_ms;
    std::optional<double> frame_ms;
    QString failure;
    friend bool operator==(const MarkerRecord&, const MarkerRecord&) = default;
};

// How many markers were not sent.
int MarkersNotSent(const std::vector<MarkerRecord>& markers);
// The examiner's message at the end of a research some of whose markers were
// not sent; empty when all were.
QString MarkersNotSentMessage(const std::vector<MarkerRecord>& markers, const QString& device);
// The message of a port that cannot be opened at Start.
QString MarkerPortOpenFailureMessage(const QString& device, const QString& reason);

} // namespace vemra
