// New files that take their final name only when they are complete.
#pragma once

#include <QString>

class QFile;

namespace vemra {

// Creates a new, empty file with a name of its own in the folder of
// `target`: `prefix`, random hexadecimal digits and `extension`. It gets the
// access rights any new file gets from the user's creation mask (a temporary
// file's owner-only rights would keep colleagues from opening it). Returns
// its path, or an empty text and the reason in `error`.
QString CreateFileBeside(const QString& target, const QString& prefix, const QString& extension,
                         QString* error);

// Whether the disk that holds `folder` has (next to) no room left: a
// failed write there is then said to be for that reason.
bool FolderIsFull(const QString& folder);

// Pushes what the open file holds to the disk itself.
bool SyncFile(QFile& file);
// Puts the folder's entries (a new or renamed file's name) on the disk.
void SyncFolder(const QString& folder);

} // namespace vemra
