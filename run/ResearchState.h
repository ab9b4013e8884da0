// The one research in memory: the research last run in the task window or
// last opened from an archive, with the run's timing and geometry and the
// program-wide flags that decide which warnings the examiner sees.
#pragma once

#include "run/ItemTiming.h"
#include "run/Markers.h"
#include "scoring/VisualAngle.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <array>
#include <vector>

namespace vemra {

struct ResearchSettings;

// A position in task-window client pixels, origin top left, y downwards.
struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct ResearchState {
    // Run parameters and geometry.
    int item_count = 0;
    int item_index = 0;
    int circle_diameter = 0;
    int circle_radius = 0;
    int centre_x = 0;
    int centre_y = 0;
    int margin = 0;
    int right_limit = 0;
    int bottom_limit = 0;
    int step_x = 0;
    int step_y = 0;
    int time_before = 0;
    int display_time = 0;
    int delay_time = 0;
    int second_interval = 0;
    int elapsed = 0;
    int second_counter = 0;

    // Per-item data, indexed by item number minus one.
    std::vector<Point> stimulus;
    std::vector<Point> response;
    std::vector<double> item_error;
    QStringList digit_strings;      // only with the Numbers memorize task
    std::vector<int> flash_counts;  // only with the Shape counting task
    QStringList answers;            // only with a second task; at most 255 characters each
    std::vector<ItemTiming> item_timing;  // of a run; empty for an opened archive
    std::vector<MarkerRecord> markers;    // the event markers of a run; empty without
    // The station's display geometry when the run started; incomplete for
    // a run without one and for an opened archive.
    DisplayGeometry display_geometry;
    // Its measures, as scoring computed them from the geometry; empty
    // without one and for an opened archive.
    std::vector<ItemAngles> item_angles;
    ResearchAngles research_angles;

    // Results, filled by scoring or by archive loading.
    std::vector<double> left_errors;
    std::vector<double> right_errors;
    std::vector<double> up_errors;
    std::vector<double> down_errors;
    double sum_up_left = 0.0;
    double sum_up_right = 0.0;
    double sum_down_left = 0.0;
    double sum_down_right = 0.0;
    double total_error = 0.0;
    std::array<int, 6> diagonal_bins{};
    int second_task_errors = 0;
    // Times of day as fractions of a day.
    double start_time = 0.0;
    double end_time = 0.0;
    double duration = 0.0;
    // The research's unique id, given when a run starts (ResearchUuid.h).
    QString research_uuid;
    QString subject_name;  // at most 255 characters
    QString ArchiveText;

    // Program-wide flags.
    bool running = false;
    bool training = false;
    bool may_go_back = false;
    bool close_without_asking = true;
    bool research_saved = true;
    bool separator_conflict = false;
    bool database_unavailable = false;
    // The database opened for reading only: viewed and exported, but no
    // research of this run is stored in it.
    bool database_read_only = false;

    // Colour of the fixation cross, read when the cross picture is built.
    QColor cross_color = QColor(Qt::black);
};

// The program's single research, from program start to program end.
ResearchState& Research();

// Longest second-task answer and person name kept.
constexpr int max_text_length = 255;

// The first `characters` characters of `text`: a character outside the
// basic plane (two UTF-16 units) counts as one and is never cut in half.
QString CutToCharacters(const QString& text, int characters);

// Before every run, training or real: sizes the per-item arrays for the
// setting `items`, clears the stimuli and the quadrant sums. Arrays of a
// second task that is not set are left as they are.
void AllocateResearch(ResearchState& state, const ResearchSettings& settings);

// For archive loading, after it has set item_count: sizes stimulus,
// response and item_error, nothing else.
void AllocateItemArrays(ResearchState& state);

} // namespace vemra
