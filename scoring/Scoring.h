// Scoring of a finished research, called by the task window after the
// last item. For now it only closes the task window, under its closing
// guard: a training run is complete with that, a real research is not
// scored yet.
#pragma once

void ScoreResearch();
