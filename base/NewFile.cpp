#include "base/NewFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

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

} // namespace vemra
