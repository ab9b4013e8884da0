// A research archive file as the rows the database would hold for it: the
// row of the table `Vemra` and one row of `VemraItems` per item, read by
// the same loader as the settings window's Open.
#pragma once

#include <QString>
#include <QStringList>

namespace vemra {

struct DisplayGeometry;
struct ResearchRow;

// The columns of `Vemra` that an archive holds, in table order. The person
// is stored as one name there, so name_ and surname are not among them;
// neither are id and DateStamp, which only the database gives.
QStringList ArchiveResearchColumns();

// Reads and loads the archive at `path` and fills `row` (the research and
// its items) from what the archive holds; the columns it does not hold are
// left at their defaults. False for a file that cannot be read or that the
// loader refuses, with the loader's message (or the system's) in `error`.
// Given the geometry of the display the archive was run on, the items get
// their degree columns and the row its display; without it they are empty.
bool ReadArchiveResearch(const QString& path, ResearchRow* row, QString* error,
                         const DisplayGeometry* geometry = nullptr);

} // namespace vemra
