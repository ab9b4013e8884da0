#include "base/ArchiveFile.h"

#include <QFileInfo>
#include <QSaveFile>

namespace vemra {

bool WriteArchiveText(const QString& path, const QString& text, QString* error)
{
    QSaveFile file(path);
    const QByteArray bytes = text.toUtf8();
    // Unbuffered, and the rest written again after a short write: the write
    // that fails then carries the system's reason (a full disk, a file size
    // limit), which a short count alone does not.
    bool ok = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    for (qsizetype done = 0; ok && done < bytes.size();) {
        const qint64 written = file.write(bytes.constData() + done, bytes.size() - done);
        ok = written > 0;
        done += ok ? written : 0;
    }
    ok = ok && file.commit();
    if (!ok) {
        if (error) {
            *error = file.errorString();
        }
        file.cancelWriting();
    }
    return ok;
}

QString WithDefaultSuffix(const QString& path, const QString& suffix)
{
    if (path.isEmpty() || !QFileInfo(path).suffix().isEmpty()) {
        return path;
    }
    return path + QLatin1Char('.') + suffix;
}

} // namespace vemra
