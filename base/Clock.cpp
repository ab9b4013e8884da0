/*
 * Reads the time through one replaceable function, so the three getters all follow a clock set by
 * SetClockForTesting.
 */
#include "base/Clock.h"

namespace vemra {

namespace {
std::function<QDateTime()>& TestClock()
{
    static std::function<QDateTime()> clock;
    return clock;
}
} // namespace

QDateTime Now()
{
    return TestClock() ? TestClock()() : QDateTime::currentDateTime();
}

double TimeOfDayNow()
{
    // Noon is 43,200,000 of 86,400,000 milliseconds, giving 0.5.
    return Now().time().msecsSinceStartOfDay() / 86400000.0;
}

QDate Today()
{
    return Now().date();
}

void SetClockForTesting(std::function<QDateTime()> clock)
{
    TestClock() = std::move(clock);
}

} // namespace vemra
