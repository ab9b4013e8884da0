/*
 * Turns setting values into corrected values and label texts without touching a widget or the
 * settings; the caller stores what comes back. The item rules take their limits from ItemsRange
 * and CorrectSecondCount tests each count with SecondTaskInterval, so limits and texts follow the
 * same source.
 */
#include "settings/SettingsRules.h"

#include <algorithm>

namespace vemra {

int ItemsAfterFormChoice(int form, int items)
{
    if (form == FormPseudorandom) {
        return items;
    }
    const SettingRange range = ResearchSettings::ItemsRange(form);
    // A count outside the range goes to the lower end, not the nearer one: 100 becomes 24, not 52,
    // while 40 stays.
    return items < range.min || items > range.max ? range.min : items;
}

QString ItemsRangeText(int form)
{
    const SettingRange range = ResearchSettings::ItemsRange(form);
    return QStringLiteral("Item count. Allowed range: %1..%2").arg(range.min).arg(range.max);
}

QString SecondCountText(int second)
{
    switch (second) {
    case NumbersMemorize:
        return QStringLiteral("Number of digits in the second task");
    case ShapeCounting:
        return QStringLiteral("Maximum number of shapes in the second task");
    default:
        return QStringLiteral("Not available if there is no additional (second) task");
    }
}

QString SecondCountCorrectedText(int second)
{
    if (second == ShapeCounting) {
        return QStringLiteral(
            "Too big Maximum number of shapes in the second task. Automatic corrected to new value.");
    }
    return QStringLiteral(
        "Too big Number of digits in the second task. Automatic corrected to new value.");
}

QString DiameterRangeText(int bound)
{
    return QStringLiteral("Circle diameter (2xr).Allowed range: %1..%2")
        .arg(ResearchSettings::diameter_min)
        .arg(bound);
}

QString SwitchCaption(const QString& base, bool on)
{
    return base + (on ? QStringLiteral(" (ON)") : QStringLiteral(" (OFF)"));
}

SecondCountCorrection CorrectSecondCount(int second, int timer3, int second_cnt)
{
    SecondCountCorrection result;
    result.second_cnt = second_cnt;
    // Without a second task the interval is 0, which would look too short, so that case is let
    // through first.
    if (second == NoSecondTask
        || SecondTaskInterval(second, timer3, second_cnt) >= min_second_interval) {
        return result;
    }
    result.corrected = true;
    const int floor = ResearchSettings::second_cnt_range.min;
    // With digits, a delay of 200 ms and a count of 10, the intervals are 20, 20, 20, 30, 40 and
    // 50 ms for 10 down to 5, so the count becomes 5. The fixed number of attempts ends the loop
    // even if a count of 2 is still too short; reached then stays false.
    for (int attempt = 0; attempt < second_cnt; ++attempt) {
        result.second_cnt = std::max(floor, result.second_cnt - 1);
        if (SecondTaskInterval(second, timer3, result.second_cnt) >= min_second_interval) {
            result.reached = true;
            break;
        }
    }
    return result;
}

} // namespace vemra
