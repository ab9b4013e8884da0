/*
 * Derives ranges, the second-task interval, the diameter bound and the choice texts without
 * changing any setting; the member SecondTaskInterval hands its fields to the free function, so
 * both give the same result.
 */
#include "settings/ResearchSettings.h"

#include "base/Rounding.h"

#include <algorithm>

namespace vemra {

SettingRange ResearchSettings::ItemsRange(int form)
{
    if (form == FormPseudorandom) {
        return {4, 256, 4};
    }
    return {24, 52, 4};
}

SettingRange ResearchSettings::diameterRange() const
{
    // While diameter_bound is still 0 this gives 10..10 rather than a range that ends before it
    // starts.
    return {diameter_min, std::max(diameter_min, diameter_bound), diameter_step};
}

int SecondTaskInterval(int second, int timer3, int second_cnt)
{
    int divisor = 0;
    switch (second) {
    case NumbersMemorize:
        divisor = second_cnt - 1;
        break;
    case ShapeCounting:
        divisor = 2 * second_cnt - 2;
        break;
    default:
        return 0;
    }
    const double q = divisor > 0 ? static_cast<double>(timer3) / divisor : 0.0;
    // The upper limit keeps the rounded value inside an int.
    if (!(q > 0.0) || q > 1e9) {
        return 0;  // a count below 2 has no interval; the ranges never allow it
    }
    // Rounding to whole milliseconds comes first, then the cut to whole ticks: 2000 ms with 7
    // digits gives 333.3, then 333, then 330. Less than one tick becomes 0.
    int r = RoundHalfEven(q);
    r = (r / tick_ms) * tick_ms;
    return r >= tick_ms ? r : 0;
}

int ResearchSettings::SecondTaskInterval() const
{
    return vemra::SecondTaskInterval(second, timer3, second_cnt);
}

int DiameterBound(int client_width, int client_height)
{
    return RoundHalfEven(0.05 * std::max(client_width, client_height));
}

const QStringList& FormItemTexts()
{
    static const QStringList items = {QStringLiteral("Form A"), QStringLiteral("Form B"),
                                      QStringLiteral("Pseudorandom")};
    return items;
}

const QStringList& SecondTaskItemTexts()
{
    static const QStringList items = {QStringLiteral("No additional task"),
                                      QStringLiteral("Numbers memorize"),
                                      QStringLiteral("Shape counting")};
    return items;
}

} // namespace vemra
