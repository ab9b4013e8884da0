// Stimulus layouts: the screen grid of the fixed forms, the check of item
// count and circle diameter before a run, Form A and its mirror Form B,
// the pseudorandom layout with the same number of stimuli per quadrant,
// and the digit sequences of the Numbers memorize task.
#pragma once

#include "run/ResearchState.h"

#include <QString>

#include <array>

namespace vemra {

struct ResearchSettings;

// Number of positions of Form A and Form B.
constexpr int form_entries = 52;

// Recomputes centre, margin, limits and steps from the task window's client
// size (CW x CH) and outer size (W x H).
void UpdateScreenGrid(ResearchState& state, int client_width, int client_height,
                      int outer_width, int outer_height);

// What the check before a run found. `information` is the text of the
// information box about a reduced diameter (empty when none is due);
// `error` the text of the error box when `ok` is false.
struct RunSettingsCheck {
    bool ok = false;
    QString information;
    QString error;
};

// Fixes circle_diameter and circle_radius (also when the check fails) and
// checks the item count for the chosen form.
RunSettingsCheck ValidateRunSettings(ResearchState& state, const ResearchSettings& settings);

// The 52 entries of Form A on the current grid, item 1 first.
std::array<Point, form_entries> FormATable(const ResearchState& state);

// Fill `stimulus` for item_count items (at most 52 for the fixed forms).
void LayoutFormA(ResearchState& state);
// Form A mirrored about the vertical centre line of a client area
// `client_width` pixels wide.
void LayoutFormB(ResearchState& state, int client_width);
// Reseeds the generator; item_count / 4 stimuli in each outer corner region
// of the client area, in random item order. Expects every stimulus at (0, 0).
void LayoutPseudorandom(ResearchState& state, int client_width, int client_height);

// The inclusive region of one quadrant of the pseudorandom layout.
struct Region {
    int x_from, x_to, y_from, y_to;
};
enum Quadrant { UpLeft = 0, UpRight = 1, DownLeft = 2, DownRight = 3 };
std::array<Region, 4> PseudorandomRegions(int client_width, int client_height, int circle_diameter);

// Stores (x, y) in a randomly drawn stimulus slot that is still (0, 0).
void PlaceInFreeSlot(ResearchState& state, int x, int y);

// Reseeds the generator; one string of `second_cnt` digits per item, no
// digit equal to the one before it.
void GenerateDigitStrings(ResearchState& state, int second_cnt);

} // namespace vemra
