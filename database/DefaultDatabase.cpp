#include "database/DefaultDatabase.h"

#include "database/ResearchDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

// The folder the build installs the program to, set by the build.
#ifndef VEMRA_INSTALL_BINDIR
#define VEMRA_INSTALL_BINDIR ""
#endif

namespace vemra {

namespace {

// The folder of the data folder that holds the program's files.
constexpr const char* data_folder_name = "Vemra";

} // namespace

DefaultDatabase DefaultDatabaseFor(const QString& program_dir, const QString& install_dir,
                                   const QString& data_folder)
{
    const QFileInfo program(program_dir);
    const QString here = program.canonicalFilePath();
    const bool installed = !install_dir.isEmpty() && !here.isEmpty() &&
                           here == QFileInfo(install_dir).canonicalFilePath();
    const QString file_name = QString::fromLatin1(default_database_file);
    if (!installed && program.isDir() && program.isWritable()) {
        return {QDir(program_dir).filePath(file_name), false};
    }
    return {QDir(data_folder).filePath(file_name), true};
}

DefaultDatabase ProgramDefaultDatabase()
{
    // The application's own data folder, AppDataLocation, for a program
    // named Vemra without an organisation; spelled out so that it does
    // not depend on the name the running executable gives the application.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return DefaultDatabaseFor(QCoreApplication::applicationDirPath(),
                              QString::fromUtf8(VEMRA_INSTALL_BINDIR),
                              QDir(data).filePath(QLatin1String(data_folder_name)));
}

bool CreateDefaultDatabase(const DefaultDatabase& database, QString* error)
{
    const QDir folder = QFileInfo(database.file).absoluteDir();
    const bool make_folder = database.in_data_folder && !folder.exists();
    if (make_folder && !QDir().mkpath(folder.absolutePath())) {
        if (error) {
            *error = QStringLiteral("Cannot create the folder %1.").arg(QDir::toNativeSeparators(folder.absolutePath()));
        }
        return false;
    }
    if (CreateDatabase(database.file, error)) {
        return true;
    }
    if (make_folder) {
        QDir().rmdir(folder.absolutePath());
    }
    return false;
}

FirstStart PrepareFirstStart(const DefaultDatabase& database, QString* error)
{
    if (!database.in_data_folder || QFileInfo(database.file).absoluteDir().exists()) {
        return FirstStart::NotFirst;
    }
    return CreateDefaultDatabase(database, error) ? FirstStart::Created : FirstStart::Failed;
}

QString FirstStartText(const QString& file)
{
    return QStringLiteral("This is the program's first start on this account: it created an empty "
                          "research database at\n%1\n"
                          "Every research saved in the database is added to it. Back it up with "
                          "vemra --backup-database FILE.")
        .arg(QDir::toNativeSeparators(file));
}

} // namespace vemra
