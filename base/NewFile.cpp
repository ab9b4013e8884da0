/*
 * Creates empty files under unused names and forces written data to the disk. The order is
 * CreateFileBeside, writing, SyncFile while the file is open, then SyncFolder once it has its
 * final name. Renaming is left to the caller.
 */
#include "base/NewFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStorageInfo>

#if defined(Q_OS_WIN)
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace vemra {

QString CreateFileBeside(const QString& target, const QString& prefix, const QString& extension,
                         QString* error)
{
    const QDir folder = QFileInfo(target).absoluteDir();
    QString last_error;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = folder.filePath(
            prefix +
            QStringLiteral("%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0')) +
            extension);
        QFile file(name);
        // NewOnly fails on an existing name, so testing and claiming it are one step and nothing
        // is overwritten.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            file.close();
            return name;
        }
        last_error = file.errorString();
        if (!QFileInfo::exists(name)) {
            break;  // not a name taken by chance: the folder refuses new files
        }
    }
    if (error) {
        *error = last_error;
    }
    return QString();
}

bool FolderIsFull(const QString& folder)
{
    const QStorageInfo storage(folder);
    // Less than a megabyte: room for no database, sheet or table.
    return storage.isValid() && storage.isReady() && storage.bytesAvailable() >= 0 &&
           storage.bytesAvailable() < 1024 * 1024;
}

bool SyncFile(QFile& file)
{
    // Bytes still in Qt's buffer are unknown to the system calls below.
    if (!file.flush()) {
        return false;
    }
#if defined(Q_OS_WIN)
    return _commit(file.handle()) == 0;
#elif defined(Q_OS_MACOS)
    // On macOS fsync may leave data in the drive's cache; it serves where F_FULLFSYNC is refused.
    return fcntl(file.handle(), F_FULLFSYNC) != -1 || fsync(file.handle()) == 0;
#else
    return fsync(file.handle()) == 0;
#endif
}

void SyncFolder(const QString& folder)
{
#if !defined(Q_OS_WIN)
    // A folder that cannot be opened is skipped, and the caller is not told.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY);
    if (fd >= 0) {
        fsync(fd);
        ::close(fd);
    }
#else
    Q_UNUSED(folder);
#endif
}

} // namespace vemra
