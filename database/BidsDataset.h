// A shareable dataset of the researches, in the Brain Imaging Data
// Structure's layout for behavioural data:
//
//   DIR/dataset_description.json, README, CHANGES
//   DIR/participants.tsv, participants.json
//   DIR/sub-<label>/[ses-<n>/]beh/sub-<label>[_ses-<n>]_task-odr_beh.tsv (+ .json)
//   DIR/sub-<label>/[ses-<n>/]beh/sub-<label>[_ses-<n>]_task-odr_events.tsv (+ .json)
//     where the research's items have their place in the research
//   DIR/sub-<label>/sub-<label>_sessions.tsv (+ .json) where a person has sessions
//
// One research is one recording of one person: the researches of a person
// become sessions in the order of their dates. A person is the same Field 1
// text, or, for researches without one, the same name, surname and gender
// with ages at most one year apart (a person without a name and a Field 1
// is a person of their own). The label is Field 1 where it is a label the
// structure accepts (letters and digits only, unique whatever the letter
// case), otherwise a number in order of first appearance (001, 002, ...).
//
// Names never enter the dataset, nor anything that may hold them (the
// archive's file name, the date and time of a research): they go only to
// the key file, a table outside the dataset that links each label and
// session to its research, for the laboratory to keep under its own
// protection.
#pragma once

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace vemra {

// Letters and digits of ASCII only, at least one.
bool IsBidsLabel(const QString& text);

// What tells the researches of one person apart, for one research.
struct BidsResearchKey {
    QString field1;
    QString name;
    QString surname;
    QString gender;
    int age = -1;        // -1 unknown
    QDateTime date;      // invalid: unknown (such researches come last)
    qint64 order = 0;    // the research's place in the source (id), for equal dates
};

// Where one research goes in the dataset.
struct BidsPlace {
    QString subject;  // the label, without "sub-"
    int session = 0;  // 1, 2, ... in order of date; 0 where the dataset has no sessions
};

// The place of each research (same order as `researches`). Sessions are
// used for every person as soon as one person has several researches.
std::vector<BidsPlace> AssignBidsPlaces(const std::vector<BidsResearchKey>& researches);

// One item's times as the item table holds them, in ms (none where not
// measured).
struct BidsItemTimes {
    int item = 0;
    std::optional<double> item_start_ms;
    std::optional<double> stimulus_onset_ms;
    std::optional<double> stimulus_ms;
    std::optional<double> response_onset_ms;
    std::optional<double> response_ms;
    std::optional<double> final_response_ms;
    std::optional<double> answer_ms;
};

// One row of a research's events table: seconds from the research's first
// frame, to the microsecond.
struct BidsEvent {
    double onset = 0.0;
    std::optional<double> duration;
    QString trial_type;
    int item = 0;
    friend bool operator==(const BidsEvent&, const BidsEvent&) = default;
};

// The events of a research's items in time order: "stimulus" (from its
// onset, for the time it was on the screen), "response_phase" (from the
// moment the response times count from to the Enter that accepted the
// item), "first_response" (the first click, where a later one or a drop
// set another response) and "response" (the click or drop that set the
// response), the last two with duration 0. An event whose onset is not
// known (an item without its start in the research) is left out.
std::vector<BidsEvent> BidsEvents(const std::vector<BidsItemTimes>& items);

struct BidsOptions {
    QString dir;       // the dataset's folder: new, or an empty folder
    QString key_file;  // the key table, outside `dir`; empty for none
    // What the researches came from, for the README: "a research
    // database" or "N research archives" (nothing that names a person).
    QString source;
    // Asked between researches: true stops the dataset, which then leaves
    // nothing behind.
    std::function<bool()> cancelled;
};

struct BidsSummary {
    int researches = 0;
    int participants = 0;
    int items = 0;
    // Researches left out because the database holds none of their items
    // (stored before it kept items): a recording is its items.
    int without_items = 0;
};

// Writes the dataset of the researches in `db`, whose table Vemra holds the
// researches and VemraItems their items (a column "archive" in Vemra names
// the archive file each came from; a table VemraDisplay, where there is
// one, gives a research's physical display). The folder is made whole
// beside `dir` and takes its name only at the end: on failure nothing is
// left and `error` says why.
bool WriteBidsDataset(const QSqlDatabase& db, const BidsOptions& options, BidsSummary* summary,
                      QString* error);

} // namespace vemra
