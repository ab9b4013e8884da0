// A fresh program for a window test: an empty research state, a database
// in a temporary folder, a DialogScript that answers every dialog, and the
// eight windows created in their order by start().
#pragma once

#include "app/AppWindows.h"
#include "base/DialogFolders.h"
#include "base/Dialogs.h"
#include "base/Locale.h"
#include "database/ResearchDatabase.h"
#include "run/ResearchState.h"

#include <QTemporaryDir>

#include <memory>

namespace vemra::test {

class AppFixture {
public:
    AppFixture()
    {
        Research() = ResearchState{};
        ForgetFoldersForTesting();
        database_path = dir.filePath(QStringLiteral("Vemra.db"));
        SetDatabaseLocation(database_path);
    }

    ~AppFixture()
    {
        windows.reset();
        SetDatabaseLocation(QString());
        SetDecimalSeparatorForTesting(QString());
        Research() = ResearchState{};
    }

    AppFixture(const AppFixture&) = delete;
    AppFixture& operator=(const AppFixture&) = delete;

    // An empty database with the table Vemra at database_path.
    bool createDatabase()
    {
        QString error;
        return CreateDatabase(database_path, &error);
    }

    // Creates the windows, as the program does at start-up. Messages shown
    // while they are created are in script.shown.
    void start() { windows = std::make_unique<AppWindows>(); }

    QTemporaryDir dir;
    QString database_path;
    DialogScript script;
    std::unique_ptr<AppWindows> windows;
};

} // namespace vemra::test
