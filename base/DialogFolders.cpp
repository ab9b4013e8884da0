/*
 * Keeps two folder paths in one function-local array, for the run only; storing and reading both
 * check that the folder exists.
 */
#include "base/DialogFolders.h"

#include <QFileInfo>

#include <array>

namespace vemra {

namespace {

std::array<QString, 2>& Folders()
{
    static std::array<QString, 2> folders;
    return folders;
}

QString& Folder(DialogFolder which)
{
    return Folders()[which == DialogFolder::Archive ? 0 : 1];
}

} // namespace

QString LastFolder(DialogFolder which)
{
    const QString& folder = Folder(which);
    // A vanished folder yields an empty string, yet stays stored and is offered again once it
    // exists.
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

void RememberFolder(DialogFolder which, const QString& file)
{
    const QString folder = QFileInfo(file).absolutePath();
    if (!file.isEmpty() && QFileInfo(folder).isDir()) {
        Folder(which) = folder;
    }
}

void ForgetFoldersForTesting()
{
    Folders() = {};
}

} // namespace vemra
