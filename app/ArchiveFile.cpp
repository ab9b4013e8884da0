/*
 * Writes text as UTF-8 through a temporary file that takes the target's place only at commit, and
 * completes file names.
 */
#include "app/ArchiveFile.h"

#include <QFileInfo>
#include <QSaveFile>

namespace vemra {

bool WriteArchiveText(const QString& path, const QString& text, QString* error)
{
    QSaveFile file(path);
    const QByteArray bytes = text.toUtf8();
    bool ok = file.open(QIODevice::WriteOnly);
    if (ok) {
        ok = file.write(bytes) == bytes.size();
        ok = ok && file.commit();
    }
    if (!ok) {
        // The error text is read before cancelWriting, while it still describes the failed step.
        if (error) {
            *error = file.errorString();
        }
        file.cancelWriting();
    }
    return ok;
}

QString WithDefaultSuffix(const QString& path, const QString& suffix)
{
    // "run1" with "txt" becomes "run1.txt"; "run1.dat" stays.
    if (path.isEmpty() || !QFileInfo(path).suffix().isEmpty()) {
        return path;
    }
    return path + QLatin1Char('.') + suffix;
}

} // namespace vemra
