/*
 * Yes-or-no rules computed from state and settings alone, which leaves asking and refusing to the
 * caller.
 */
#include "app/MainRules.h"

#include "run/ResearchState.h"
#include "settings/ResearchSettings.h"

namespace vemra {

bool StartRefusedByInterval(const ResearchSettings& settings)
{
    // Without a second task the interval is ignored; one equal to min_second_interval is accepted.
    return settings.second > NoSecondTask && settings.SecondTaskInterval() < min_second_interval;
}

bool StartAsksOverwrite(const ResearchState& state, const ResearchSettings& settings)
{
    return !state.research_saved && settings.save_w;
}

bool ExitAsksUnsaved(const ResearchState& state, const ResearchSettings& settings)
{
    return !state.research_saved && settings.save_w && !state.separator_conflict;
}

} // namespace vemra
