// The rules the settings window keeps between the research settings, as
// plain functions of the values, so that they need no widget.
#pragma once

#include "settings/ResearchSettings.h"

#include <QString>

namespace vemra {

// The item count after a stimulus set is chosen: Form A and Form B move a
// count outside 24..52 to 24; the pseudorandom layout keeps any count.
int ItemsAfterFormChoice(int form, int items);

// Label9 once a stimulus set has been chosen: "Item count. Allowed range: 4..256".
QString ItemsRangeText(int form);

// Label10 for the chosen second task (none, digits or shapes).
QString SecondCountText(int second);

// Label10 after the second-task count had to be lowered at close time.
QString SecondCountCorrectedText(int second);

// Label1 for a diameter bound: "Circle diameter (2xr).Allowed range: 10..51".
QString DiameterRangeText(int bound);

// A switch's caption: the base text followed by " (ON)" or " (OFF)".
QString SwitchCaption(const QString& base, bool on);

// The correction of the second-task count made when the settings window
// closes: with a second task whose interval is below 50 ms the count is
// lowered one at a time, at most as many times as it was, never below 2,
// until the interval reaches 50 ms.
struct SecondCountCorrection {
    bool corrected = false;  // the interval was too short
    bool reached = false;    // the lowered count gives at least 50 ms
    int second_cnt = 0;      // the count after the correction
};
SecondCountCorrection CorrectSecondCount(int second, int timer3, int second_cnt);

} // namespace vemra
