// Scoring of a finished research, called by the task window after the last
// item: the waiting text, the computation, the results window, the archive
// text, the database row, the subject reset and closing the task window.
// A training run only closes the window.
#pragma once

void ScoreResearch();
