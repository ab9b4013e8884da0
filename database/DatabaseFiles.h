// The files of an SQLite database besides the database file itself, and
// what a command that writes a new database file (creating one, or a
// backup) must not write over.
#pragma once

#include <QString>

namespace vemra {

// Where a new SQLite database may not be written, or an empty text: a
// file or link that is there already, a name where SQLite keeps a file of
// another database beside it (FILE-wal, -shm, -journal of an SQLite file),
// and a place beside which such files of a deleted database are left
// (the new database would take them for its own).
QString NewDatabaseFileRefusal(const QString& path);

} // namespace vemra
