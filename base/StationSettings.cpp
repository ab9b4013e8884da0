/*
 * Holds one process-wide choice of configuration and, once it is made, opens a new QSettings on it
 * at each StationSettings call, owned by the caller.
 */
#include "base/StationSettings.h"

#include <QSettings>

namespace vemra {

namespace {

struct Store {
    bool used = false;
    QString file;
};

Store& TheStore()
{
    static Store store;
    return store;
}

} // namespace

void UseStationSettings(const QString& ini_file)
{
    TheStore() = Store{true, ini_file};
}

void StopUsingStationSettings()
{
    TheStore() = Store{};
}

std::unique_ptr<QSettings> StationSettings()
{
    const Store& store = TheStore();
    // Tested before the name, since an empty name is itself a choice: it leads to the user's
    // configuration, not to null.
    if (!store.used) {
        return nullptr;
    }
    if (store.file.isEmpty()) {
        // ~/.config/Vemra/Vemra.conf on Linux, the registry's Vemra key on Windows.
        return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Vemra"),
                                           QStringLiteral("Vemra"));
    }
    return std::make_unique<QSettings>(store.file, QSettings::IniFormat);
}

} // namespace vemra
