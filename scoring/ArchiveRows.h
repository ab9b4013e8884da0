// A research archive file as the rows the database would hold for it: the
// row of the table `Vemra` and one row of `VemraItems` per item, read by
// the same loader as the settings window's Open.
#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

namespace vemra {

struct DisplayGeometry;
struct ResearchRow;

// The columns of `Vemra` that an archive holds, in table order. The person
// is stored as one name there, so name_ and surname are not among them;
// neither are id and DateStamp, which only the database gives.
QStringList ArchiveResearchColumns();

// Whose research an archive holds and when: the person's name as the one
// text the archive keeps (name and surname together, not split), and the
// date of the research, null where the archive's date cannot be read.
// The archive holds no time of day.
struct ArchiveIdentity {
    QString name;
    QDate date;
};

// Reads and loads the archive at `path` and fills `row` (the research and
// its items) from what the archive holds, and `identity` where given; the
// columns it does not hold are left at their defaults. False for a file
// that cannot be read or that the loader refuses, with the loader's
// message (or the system's) in `error`. Given the geometry of the display
// the archive was run on, the items get their degree columns and the row
// its display; without it they are empty.
bool ReadArchiveResearch(const QString& path, ResearchRow* row, QString* error,
                         ArchiveIdentity* identity = nullptr, const DisplayGeometry* geometry = nullptr);

// The archive's date field, written in the short date format of the
// computer that saved it: that of this computer, ISO 8601, or a date of
// numbers whose order its separator tells (day first with "." or "-", year
// first with four digits; with "/" the order a number above 12 shows, or
// this computer's own). Two-digit years are of this century. A null date
// for any other text: the order of day and month is never guessed.
QDate ArchiveDate(const QString& field);

} // namespace vemra
