/*
 * Keeps the one research that a run, scoring and archive loading share, and brings its arrays to
 * the right size. A run goes through AllocateResearch, which takes the item count from the
 * settings; archive loading goes through AllocateItemArrays, which relies on the count already in
 * the state. CutToCharacters is a separate helper for the length limit on stored text.
 */
#include "run/ResearchState.h"

#include "settings/ResearchSettings.h"

#include <algorithm>

namespace vemra {

ResearchState& Research()
{
    static ResearchState state;
    return state;
}

namespace {

void ResizeStrings(QStringList& list, int count)
{
    while (list.size() > count) {
        list.removeLast();
    }
    while (list.size() < count) {
        list.append(QString());
    }
}

} // namespace

void AllocateResearch(ResearchState& state, const ResearchSettings& settings)
{
    state.item_count = std::max(0, settings.items);
    const auto n = static_cast<std::size_t>(state.item_count);

    state.stimulus.assign(n, Point{});
    // resize, unlike assign, keeps the old values in the slots that remain; FinishCurrentItem
    // overwrites each error as its item ends.
    state.response.resize(n);
    state.item_error.resize(n);
    state.item_timing.assign(n, ItemTiming{});
    state.markers.clear();

    if (settings.second == NumbersMemorize) {
        ResizeStrings(state.digit_strings, state.item_count);
    } else if (settings.second == ShapeCounting) {
        state.flash_counts.resize(n);
    }
    if (settings.second != NoSecondTask) {
        ResizeStrings(state.answers, state.item_count);
    }

    // Integer division: 5 items give 2 slots in each list.
    const auto half = n / 2;
    state.left_errors.assign(half, 0.0);
    state.right_errors.assign(half, 0.0);
    state.up_errors.assign(half, 0.0);
    state.down_errors.assign(half, 0.0);

    state.sum_up_left = 0.0;
    state.sum_up_right = 0.0;
    state.sum_down_left = 0.0;
    state.sum_down_right = 0.0;
}

void AllocateItemArrays(ResearchState& state)
{
    const auto n = static_cast<std::size_t>(std::max(0, state.item_count));
    state.stimulus.resize(n);
    state.response.resize(n);
    state.item_error.resize(n);
    state.item_timing.clear();
    state.markers.clear();
    // An archive holds no display geometry.
    state.display_geometry = DisplayGeometry{};
    state.item_angles.clear();
    state.research_angles = ResearchAngles{};
}

QString CutToCharacters(const QString& text, int characters)
{
    // Counts UTF-16 units: a letter and a surrogate pair, cut to 2 characters, take 1 + 2 = 3. A
    // lone surrogate counts as one character.
    qsizetype units = 0;
    for (int taken = 0; taken < characters && units < text.size(); ++taken) {
        const bool pair = text.at(units).isHighSurrogate() && units + 1 < text.size() &&
                          text.at(units + 1).isLowSurrogate();
        units += pair ? 2 : 1;
    }
    return text.left(units);
}

} // namespace vemra
