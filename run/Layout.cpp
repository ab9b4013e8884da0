/*
 * Computes where each stimulus of a run appears and which digits go with it, writing the results
 * into a shared ResearchState. UpdateScreenGrid has to come first, because ValidateRunSettings
 * compares the diameter with the margin and FormATable builds its positions from the margin,
 * limits and steps. ValidateRunSettings in turn sets the circle diameter that LayoutPseudorandom
 * passes on to keep stimuli off the edges. The fixed forms copy a table in order, while the
 * pseudorandom layout draws points per quadrant and scatters them over the free slots.
 */
#include "run/Layout.h"

#include "base/Rounding.h"
#include "run/Random.h"
#include "settings/ResearchSettings.h"

#include <algorithm>

namespace vemra {

void UpdateScreenGrid(ResearchState& state, int client_width, int client_height,
                      int outer_width, int outer_height)
{
    state.centre_x = RoundHalfEven(client_width / 2.0);
    state.centre_y = RoundHalfEven(client_height / 2.0);
    state.step_x = RoundHalfEven(client_width / 20.0);
    state.step_y = RoundHalfEven(client_height / 15.0);
    // The margin comes from the outer window size but is taken off the client size: an outer size
    // of 1000 x 800 gives 100, and a client width of 980 then puts right_limit at 880.
    state.margin = RoundHalfEven(std::max(outer_width, outer_height) / 10.0);
    state.right_limit = client_width - state.margin;
    state.bottom_limit = client_height - state.margin;
}

RunSettingsCheck ValidateRunSettings(ResearchState& state, const ResearchSettings& settings)
{
    RunSettingsCheck check;
    const bool fixed_form = settings.form == FormA || settings.form == FormB;
    // Only the fixed forms cap the diameter, and a diameter equal to the margin already counts as
    // too large. With a margin of 100, a setting of 120 becomes 100 and the radius 50.
    if (fixed_form && settings.diameter >= state.margin) {
        state.circle_diameter = state.margin;
        check.information =
            QStringLiteral("The selected circle diameter is too large for this screen "
                           "width/height.?\nThe diameter is automatically reduced to a "
                           "smaller value d= ")
            + QString::number(state.circle_diameter);
    } else {
        state.circle_diameter = settings.diameter;
    }
    // Integer division drops the half pixel of an odd diameter: 25 gives 12.
    state.circle_radius = state.circle_diameter / 2;

    if (settings.items % 4 != 0) {
        check.error = QStringLiteral("Item count must be divide by 4 (4,8,12,16,20,..)");
    } else if (fixed_form && (settings.items < 24 || settings.items > form_entries)) {
        check.error = QStringLiteral("For selected FormA or FormB item count must in range 24..52");
    } else {
        check.ok = true;
    }
    return check;
}

// Positions are counted inwards from the margins and limits, so the table scales with the window.
// With M = 100, R = 900 and SX = 50, the third entry is (850, 100). The order matters: a run of
// fewer than 52 items uses only the first entries.
std::array<Point, form_entries> FormATable(const ResearchState& s)
{
    const int M = s.margin;
    const int R = s.right_limit;
    const int B = s.bottom_limit;
    const int SX = s.step_x;
    const int SY = s.step_y;
    return {{
        {M, M},                   {R, B},                   {R - SX, M},              {M + SX, B},
        {R, M + SY},              {M + SX, M + SY},         {M, B - SY},              {R - SX, B - SY},
        {M + SX, B - 2 * SY},     {M, M + 2 * SY},          {R, B - 2 * SY},          {R - SX, M + 2 * SY},
        {R - SX, B - 3 * SY},     {M + SX, M + 3 * SY},     {R, M + 3 * SY},          {M, B - 3 * SY},
        {M + 2 * SX, M},          {M + 3 * SX, B},          {R - 2 * SX, B},          {R - 3 * SX, M},
        {M + 2 * SX, B - SY},     {R - 2 * SX, M + SY},     {M + 3 * SX, M + SY},     {R - 3 * SX, B - SY},
        {R - SX, M + 4 * SY},     {M, M + 4 * SY},          {R, B - 4 * SY},          {M + SX, B - 4 * SY},
        {R - 4 * SX, B},          {M + 5 * SX, B},          {R - 5 * SX, M},          {M + 4 * SX, M},
        {M + 3 * SX, B - 2 * SY}, {R - 3 * SX, M + 2 * SY}, {R - 2 * SX, B - 2 * SY}, {M + 2 * SX, M + 2 * SY},
        {R - 3 * SX, M + 4 * SY}, {R - 2 * SX, B - 4 * SY}, {M + 2 * SX, M + 4 * SY}, {M + 3 * SX, B - 4 * SY},
        {R - 5 * SX, B - SY},     {M + 4 * SX, B - SY},     {M + 5 * SX, M + SY},     {R - 4 * SX, M + SY},
        {M + 3 * SX, M + 3 * SY}, {R - 2 * SX, M + 3 * SY}, {R - 3 * SX, B - 3 * SY}, {M + 2 * SX, B - 3 * SY},
        {R - 6 * SX, B},          {R - 6 * SX, M + SY},     {M + 6 * SX, M},          {M + 6 * SX, B - SY},
    }};
}

namespace {

// The lower bound of 0 keeps a negative item_count from turning into a huge std::size_t; the upper
// bound keeps the loops inside both the table and `stimulus`.
std::size_t FixedFormCount(const ResearchState& state)
{
    return static_cast<std::size_t>(
        std::clamp(state.item_count, 0, std::min(form_entries, static_cast<int>(state.stimulus.size()))));
}

} // namespace

void LayoutFormA(ResearchState& state)
{
    const auto table = FormATable(state);
    const std::size_t n = FixedFormCount(state);
    for (std::size_t i = 0; i < n; ++i) {
        state.stimulus[i] = table[i];
    }
}

void LayoutFormB(ResearchState& state, int client_width)
{
    const auto table = FormATable(state);
    const std::size_t n = FixedFormCount(state);
    for (std::size_t i = 0; i < n; ++i) {
        // Mirroring swaps the two side limits, since right_limit is client_width minus the margin:
        // in a width of 1000, x = 100 becomes 900. This holds only if client_width is the width
        // the grid was computed with.
        state.stimulus[i] = Point{client_width - table[i].x, table[i].y};
    }
}

// Leaves the middle half of each axis empty. For 800 x 600 and a circle of 50, off is 30 + 50 =
// 80, so x falls in 80..200 or 600..720 and y in 80..150 or 450..520.
std::array<Region, 4> PseudorandomRegions(int cw, int ch, int circle_diameter)
{
    const int off = RoundHalfEven(0.05 * std::min(cw, ch)) + circle_diameter;
    const int left_to = cw / 4;
    const int right_from = cw / 4 + RoundHalfEven(cw / 2.0);
    const int top_to = ch / 4;
    const int bottom_from = ch / 4 + RoundHalfEven(ch / 2.0);
    // The order must match the Quadrant enum, whose values index this array.
    return {{
        {off, left_to, off, top_to},
        {right_from, cw - off, off, top_to},
        {off, left_to, bottom_from, ch - off},
        {right_from, cw - off, bottom_from, ch - off},
    }};
}

void PlaceInFreeSlot(ResearchState& state, int x, int y)
{
    const int count = std::min(state.item_count, static_cast<int>(state.stimulus.size()));
    // A slot at (0, 0) counts as free. With a count of zero or less the range is empty, so the
    // function returns before drawing an index.
    const bool any_free = std::any_of(state.stimulus.begin(), state.stimulus.begin() + std::max(0, count),
                                      [](const Point& p) { return p == Point{}; });
    if (!any_free) {
        return;  // every slot is taken: drawing would never end
    }
    for (;;) {
        const auto index = static_cast<std::size_t>(RandomBetween(0, count - 1));
        if (state.stimulus[index] == Point{}) {
            state.stimulus[index] = Point{x, y};
            return;
        }
    }
}

void LayoutPseudorandom(ResearchState& state, int client_width, int client_height)
{
    ReseedRandomFromClock();
    const auto regions = PseudorandomRegions(client_width, client_height, state.circle_diameter);
    // The division drops a remainder, so an item count that is not a multiple of 4 would leave
    // slots at (0, 0).
    const int per_quadrant = state.item_count / 4;
    for (const Region& r : regions) {
        for (int i = 0; i < per_quadrant; ++i) {
            const int x = RandomBetween(r.x_from, r.x_to);
            const int y = RandomBetween(r.y_from, r.y_to);
            // Points are made quadrant by quadrant; the random slot is what mixes the quadrants
            // across the item order.
            PlaceInFreeSlot(state, x, y);
        }
    }
}

void GenerateDigitStrings(ResearchState& state, int second_cnt)
{
    ReseedRandomFromClock();
    const int n = std::min(state.item_count, static_cast<int>(state.digit_strings.size()));
    for (int i = 0; i < n; ++i) {
        QString digits;
        // A second_cnt of zero or less stores an empty string, which also clears digits left from
        // an earlier call.
        if (second_cnt > 0) {
            int previous = RandomBetween(0, 9);
            digits.append(QChar(u'0' + previous));
            for (int k = 1; k < second_cnt; ++k) {
                int digit = RandomBetween(0, 9);
                // Redrawing until the digit differs keeps the other nine equally likely. Only
                // neighbours are compared, so 3 7 3 can occur.
                while (digit == previous) {
                    digit = RandomBetween(0, 9);
                }
                digits.append(QChar(u'0' + digit));
                previous = digit;
            }
        }
        state.digit_strings[i] = digits;
    }
}

} // namespace vemra
