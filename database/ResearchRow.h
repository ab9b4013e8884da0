// One row of the table `Vemra` as plain values, and its insert.
#pragma once

#include "base/Text.h"
#include "run/ItemTiming.h"
#include "run/Markers.h"
#include "scoring/VisualAngle.h"

#include <QString>
#include <QTime>
#include <QVariant>

#include <array>
#include <optional>
#include <vector>

namespace vemra {

class ResearchDatabase;

// One item of a research, a row of the table `VemraItems`. A null text is
// stored as NULL.
struct ItemRow {
    int item = 0;  // from 1
    int stimulus_x = 0;
    int stimulus_y = 0;
    int response_x = 0;
    int response_y = 0;
    std::optional<double> error;  // as the item's result cell shows it
    int error_class = 0;          // 0 to 5
    QString side_lr;              // "L" or "R"
    QString side_ud;              // "U" or "D"
    // Null without a second task.
    QString second_stimulus;
    QString second_answer;
    QString second_result;        // "OK" or "Error"
    // Its timing record; all NULL without a timing source.
    ItemTiming timing;
    // In degrees of visual angle; all NULL without the station's geometry.
    ItemAngles angles;
    friend bool operator==(const ItemRow&, const ItemRow&) = default;
};

// What one finished research stores. A text left empty and a value without
// a number (a result cell showing "*") are not written: their columns keep
// the table's default.
struct ResearchRow {
    // The research's unique id (ResearchUuid.h), given when it started;
    // empty: the insert gives it one.
    QString uuid;

    // The subject entry.
    QString name_;
    QString surname;
    int age = 0;
    QString gender;  // "F" or "M"
    QString field1;
    QString field2;
    QString field3;

    // The settings and the screen of the run.
    int form = 0;
    int items = 0;
    int diameter = 0;
    int timer1 = 0;
    int timer2 = 0;
    int timer3 = 0;
    int width = 0;
    int height = 0;
    int second = 0;
    // Written only when second > 0.
    int second_cnt = 0;
    int second_error = 0;

    // no_error, error_10, error_20, error_30, error_50, error_100.
    std::array<int, 6> bins{};

    // The descriptive values as the results show them.
    std::optional<double> M, SD, ML, SDL, MR, SDR, MU, SDU, MD, SDD;
    // The probabilities of the t and F tests.
    std::optional<double> t_p_LR, t_p_UD, ANOVA_p_LR, ANOVA_p_UD;

    // The elapsed time of the research, whole seconds.
    QTime duration{0, 0, 0};

    // Its items, stored in the same transaction as the row.
    std::vector<ItemRow> item_rows;
    // Its event markers (table VemraMarkers), likewise; empty without markers.
    std::vector<MarkerRecord> marker_rows;

    // Its row of `VemraDisplay`, stored in the same transaction: the
    // station's geometry (a missing size is NULL) and the measures.
    std::optional<DisplayGeometry> display;
    ResearchAngles display_angles;
};

// Trims the five texts of the subject entry in `row` in place of blanks
// and control characters (TrimmedCharacters::unicode_blanks_and_controls),
// so that the subject entry can show them as they are stored.
void TrimSubjectTexts(ResearchRow& row);

// The first `research_text_length` characters of a trimmed text; a
// character outside the Basic Multilingual Plane counts as one.
QString CutToColumn(const QString& text);

// A result cell back as a number, read with the system's decimal
// separator. "*" has no number. A text that is neither gives no number
// and sets *ok to false.
std::optional<double> ResultCellValue(const QString& text, bool* ok = nullptr);

// A research's duration, a fraction of a day, as a time of day: a run that
// passes midnight gives a negative difference, taken modulo one day. The
// milliseconds are dropped.
QTime DurationTimeOfDay(double days);

// Writes `row` as a new row of the table `Vemra`, its items as rows of
// `VemraItems`, its display as a row of `VemraDisplay` and its markers as
// rows of `VemraMarkers`, in one transaction and returns the id that the database
// assigned to the research. On failure nothing of the research stays in the
// database, the result is -1 and `error` holds the driver's description.
qint64 InsertResearch(ResearchDatabase& database, const ResearchRow& row, QString* error);

// The values of a row of `VemraDisplay`, in the order of DisplayColumns();
// a missing size or measure is a null value.
std::vector<QVariant> DisplayValues(qint64 research_id, const DisplayGeometry& geometry,
                                    const ResearchAngles& angles);
// The degree columns of `VemraItems` for an item, in table order.
std::vector<QVariant> ItemAngleValues(const ItemAngles& angles);

// What storing a research came to.
struct InsertResult {
    qint64 id = -1;            // the research's row; -1: not stored
    bool was_stored = false;   // its id was in the database already: nothing was added
    // Not stored because the database could not be reached (a server away
    // or refusing the login, a wait that expired, an SQLite file locked or
    // unreadable): the research may be kept and stored later. False for a
    // row that the database refused.
    bool unreachable = false;
    QString error;             // one reason, when not stored
};
// InsertResearch with the whole outcome. A research whose uuid is stored
// already gives that row's id and adds nothing; after a lost reply to
// COMMIT the id is looked up on a new connection before anything is
// reported.
InsertResult StoreResearch(ResearchDatabase& database, const ResearchRow& row);

// The examiner's message for a failed insert.
QString InsertFailureMessage(const QString& error);

} // namespace vemra
