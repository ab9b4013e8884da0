// Vemra: the oculomotor delayed response task.
#include "app/AppWindows.h"
#include "app/CommandLine.h"
#include "app/Unit1.h"
#include "database/ResearchDatabase.h"
#include "run/Markers.h"
#include "run/Journal.h"
#include "settings/StationGeometry.h"

#include <QApplication>
#include <QStandardPaths>

int main(int argc, char* argv[])
{
    const vemra::StartOptions options = vemra::HandleCommandLine(argc, argv);
    if (options.exit) {
        return options.exit_code;
    }
    vemra::PrepareScreenPixels();
    vemra::ChooseDisplayPlatform();
    QApplication app(argc, argv);
    vemra::NameApplication();
    // The station's display geometry, in the user's configuration file.
    vemra::UseStationSettings();
    vemra::SetDatabaseLocation(options.database);
    // The station's marker port, or the command line's for this run.
    vemra::LoadRunMarkerStation(options.marker_device, options.marker_baud);
    // Journals of researches in progress, and what is recovered from them.
    vemra::SetResearchDataFolder(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));

    vemra::AppWindows windows;
    windows.form1->show();
    return app.exec();
}
