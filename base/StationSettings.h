// What belongs to a testing station rather than to one research (the
// display's geometry, the event marker port) is kept in one configuration:
// app/main.cpp keeps it in the user's configuration file (an empty name),
// a test or a benchmark in a file of its own. Until one is chosen nothing
// is kept: the station's values are loaded as their defaults and saved
// nowhere, so that no test reads or writes the user's own file.
#pragma once

#include <QString>

#include <memory>

class QSettings;

namespace vemra {

void UseStationSettings(const QString& ini_file = QString());
void StopUsingStationSettings();
// The configuration in use, or null when none is.
std::unique_ptr<QSettings> StationSettings();

} // namespace vemra
