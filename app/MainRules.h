// The main window's decisions before a research and at exit.
#pragma once

namespace vemra {

struct ResearchSettings;
struct ResearchState;

// Start is refused when a second task is set and its stimuli would follow
// each other faster than the smallest interval a run accepts.
bool StartRefusedByInterval(const ResearchSettings& settings);

// Start asks before an unsaved research is overwritten, with warnings on.
bool StartAsksOverwrite(const ResearchState& state, const ResearchSettings& settings);

// Closing the main window asks about an unsaved research, unless warnings
// are off or saving is impossible on this system.
bool ExitAsksUnsaved(const ResearchState& state, const ResearchSettings& settings);

} // namespace vemra
