/*
 * Builds status lines from a label and a place, making a relative path absolute and using the
 * platform's own separators.
 */
#include "database/StatusTexts.h"

#include "database/ResearchDatabase.h"

#include <QDir>
#include <QFileInfo>

namespace vemra {

namespace {

QString FullPath(const QString& path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

} // namespace

QString SavedFileStatus(const QString& path)
{
    return QStringLiteral("Saved to ") + FullPath(path);
}

QString ExportedFileStatus(const QString& path)
{
    return QStringLiteral("Exported to ") + FullPath(path);
}

QString DatabaseStatus(const QString& location)
{
    // A server location is no path: FullPath would put the working directory before it.
    return QStringLiteral("Database: ") +
           (IsPostgresLocation(location) ? DisplayNameOf(location) : FullPath(location));
}

} // namespace vemra
