// Scoring a finished research: the classification of every item's error,
// the direction lists, the statistics, the results tables and charts and
// the archive text, computed from the research state and what the task
// window and the settings show at scoring time. No widget is involved; the
// task window shows the waiting text, stores the row and closes around it.
#pragma once

#include <QDate>
#include <QString>

#include "scoring/VisualAngle.h"

#include <array>
#include <optional>
#include <vector>

namespace vemra {

struct ItemRow;
struct ResearchResults;
struct ResearchRow;
struct ResearchState;

// What scoring reads from the subject entry, the settings and the screen.
struct ScoreInput {
    QString name;      // as entered (upper case)
    QString surname;
    QString age;       // the age edit's text
    QString gender;    // "Female" or "Male"
    QString field1;
    QString field2;
    QString field3;
    int form = 2;
    int second = 0;
    int second_cnt = 3;
    int timer1 = 3000;
    int timer2 = 100;
    int timer3 = 2000;
    int client_width = 0;   // the task window's client area
    int client_height = 0;
    QDate date;             // today
    double end_time = 0.0;  // time of day, as a fraction of a day
};

// The positions of item `item` (from 0) of a research, about its centre.
ItemPositions ItemPositionsOf(const ResearchState& state, int item);
// The research's measures in degrees from its items and the geometry it
// was run with; none without a complete geometry.
ResearchAngles MeasureResearch(const ResearchState& state);

// The class of an error relative to the screen diagonal D: 0 hit (e = 0),
// then e < 0.1 D, < 0.2 D, < 0.3 D, < 0.5 D, and 5 for every larger error.
// The products are formed in extended precision.
int DiagonalBin(double error, double diagonal);

// The screen diagonal of a client area, its squares summed as integers.
double ScreenDiagonal(int width, int height);

// A run's duration from its start and end times of day, taken modulo one
// day, so that a run past midnight lasts what it lasted.
double RunDuration(double start_time, double end_time);

// Whether a second-task answer is right: the answer equals the stimulus
// text (the digits, or the flash count as a decimal integer) exactly.
QString SecondTaskStimulus(const ResearchState& state, int second, int item);

// Everything scoring computes, in its order: the clocks, the header and
// archive head, the headings, the item chart, the classification, the
// quadrant chart, the item table with the second-task results, the bin chart
// and table, the descriptive and inferential statistics, and the archive
// tail. Clears `running` and `research_saved`.
void ScoreResearchData(ResearchState& state, ResearchResults& results, const ScoreInput& input);

// The row of the table `Vemra` for a scored research: the subject entry's
// texts trimmed (the window shows them so afterwards), the settings with the
// `diameter` setting (also when the run used a smaller circle), the screen,
// the counts, and the descriptive values and probabilities read back from
// the result cells, so that the row holds the values the results show. A
// cell that shows "*" leaves its column unwritten. False, with `error`, when
// a cell holds something that is not a number.
bool MakeResearchRow(const ResearchState& state, const ResearchResults& results,
                     const ScoreInput& input, int diameter_setting, ResearchRow* row,
                     QString* error);

// The items of a scored or loaded research as rows of the table
// `VemraItems`: the positions, the error as the item's result cell shows
// it, its class by the screen diagonal, the screen halves the stimulus lay
// in as scoring counts them (an item on the centre line counts to the right
// and down), and the second task's cells of the item table when it has them.
std::vector<ItemRow> MakeItemRows(const ResearchState& state, const ResearchResults& results,
                                  int client_width, int client_height, int centre_x, int centre_y);

} // namespace vemra
