// The status lines that tell the examiner what was written and which
// database is open: a file by its full path, a PostgreSQL server by its
// URL without anything secret.
#pragma once

#include <QString>

namespace vemra {

// "Saved to /home/ana/Researches/ANA.txt"
QString SavedFileStatus(const QString& path);
// "Exported to /home/ana/researches.csv"
QString ExportedFileStatus(const QString& path);
// "Database: /home/ana/.local/share/Vemra/Vemra.db", or
// "Database: postgresql://lab@dbhost:5432/vemra" for a server.
QString DatabaseStatus(const QString& location);

} // namespace vemra
