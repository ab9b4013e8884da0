// The program's wall clock: the time of day at which a run starts and
// ends, and today's date. A test sets it to a fixed moment.
#pragma once

#include <QDateTime>

#include <functional>

namespace vemra {

// The current local date and time, or the test's.
QDateTime Now();
// The time of day as a fraction of a day (0 at midnight).
double TimeOfDayNow();
QDate Today();

// For tests: the clock reads this function; an empty function restores the
// system clock.
void SetClockForTesting(std::function<QDateTime()> clock);

} // namespace vemra
