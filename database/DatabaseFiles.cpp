/*
 * Checks a path for a new database without writing anything, and returns the first objection
 * found: the path is taken, it is a companion name of an existing database, or a companion of its
 * own lies beside it.
 */
#include "database/DatabaseFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vemra {

namespace {

const char* const companions[] = {"-wal", "-shm", "-journal"};

bool IsSqliteFile(const QString& path)
{
    QFile file(path);
    // The literal has 15 characters, so the 16 bytes compared include its closing zero; a shorter
    // or empty file does not match.
    return QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly) &&
           file.read(16) == QByteArray("SQLite format 3", 16);
}

} // namespace

QString NewDatabaseFileRefusal(const QString& path)
{
    const QFileInfo target(path);
    const QString shown = QDir::toNativeSeparators(path);
    // exists() follows a link, so a link whose target is gone is caught only by isSymLink().
    if (target.exists() || target.isSymLink()) {
        return QStringLiteral("%1 already exists; it was left as it is.").arg(shown);
    }
    for (const char* suffix : companions) {
        const QString name = target.absoluteFilePath();
        if (name.endsWith(QLatin1String(suffix))) {
            // "a.db-wal" gives "a.db" here; the ending alone is no objection without such a
            // database.
            const QString database = name.chopped(qsizetype(qstrlen(suffix)));
            // The database's own file is also refused while it cannot be read.
            if (IsSqliteFile(database) || (QFileInfo::exists(database) && !QFileInfo(database).isReadable())) {
                return QStringLiteral("%1 is where SQLite keeps a file of the database %2, which would delete "
                                      "or misread it at the next opening. Nothing was written; choose "
                                      "another file name.")
                    .arg(shown, QDir::toNativeSeparators(database));
            }
        }
    }
    // The reverse case: for a new "a.db", look for "a.db-wal" and the others.
    for (const char* suffix : companions) {
        const QString left = path + QLatin1String(suffix);
        if (QFileInfo::exists(left) || QFileInfo(left).isSymLink()) {
            return QStringLiteral("%1 lies beside %2, left by an earlier database of that name: a new "
                                  "database there would take it for its own. Nothing was written; remove "
                                  "%1 or choose another file name.")
                .arg(QDir::toNativeSeparators(left), shown);
        }
    }
    return QString();
}

} // namespace vemra
