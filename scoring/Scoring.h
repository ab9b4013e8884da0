// Scoring of a finished research, called by the task window after the last
// item: the waiting text, the computation, the results window, the archive
// text, the database row, the subject reset and closing the task window.
// A training run only closes the window.
#pragma once

#include <QtGlobal>

#include <functional>

class QString;

namespace vemra {
class ResearchDatabase;
struct ResearchRow;

// The insert that scoring calls; tests put another in its place (an empty
// function restores InsertResearch).
using InsertFunction = std::function<qint64(ResearchDatabase&, const ResearchRow&, QString*)>;
void SetInsertForTesting(InsertFunction insert);

// The message of a failure that the insert did not report itself.
QString UnreportedInsertFailureMessage(const QString& error);
} // namespace vemra

void ScoreResearch();
