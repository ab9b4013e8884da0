/*
 * Sets up the environment Qt starts in, names the application and owns its forms.
 * PrepareScreenPixels and ChooseDisplayPlatform work through environment variables that Qt reads
 * while the application object is constructed, so both must run before it. NameApplication and
 * AppWindows come after it.
 */
#include "app/AppWindows.h"

#include "app/Unit1.h"
#include "app/Unit7.h"
#include "app/Unit8.h"
#include "database/Unit6.h"
#include "results/Unit3.h"
#include "results/Unit4.h"
#include "run/Unit2.h"
#include "settings/Unit5.h"

#include <QApplication>
#include <QIcon>
#include <QtGlobal>

namespace vemra {

void PrepareScreenPixels()
{
    // An inherited QT_SCALE_FACTOR of 2 would draw a length of 100 over 200 device pixels, so the
    // user's own scaling variables are removed as well.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qunsetenv("QT_SCALE_FACTOR");
    qunsetenv("QT_SCREEN_SCALE_FACTORS");
    qunsetenv("QT_USE_PHYSICAL_DPI");
}

void ChooseDisplayPlatform()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || qEnvironmentVariableIsEmpty("DISPLAY")) {
        return;
    }
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
                         || qgetenv("XDG_SESSION_TYPE") == QByteArrayLiteral("wayland");
    if (wayland) {
        // Wayland itself only when the X server cannot be reached.
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("xcb;wayland"));
    }
#endif
}

void NameApplication()
{
    QApplication::setApplicationName(QStringLiteral("Vemra"));
    QApplication::setApplicationVersion(QStringLiteral(VEMRA_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("vemra"));
    QIcon icon;
    // Both %1 markers take the same number: 16 gives :/vemra/icons/16x16/vemra.png.
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        icon.addFile(QStringLiteral(":/vemra/icons/%1x%1/vemra.png").arg(size), QSize(size, size));
    }
    QApplication::setWindowIcon(icon);
}

AppWindows::AppWindows()
{
    // The order is 1, 2, 4, 5, 3, 6, 7, 8, as the members are declared; the destructor mirrors it,
    // so a change here must be made there and in the header too.
    form1 = std::make_unique<TForm1>();
    form2 = std::make_unique<TForm2>();
    form4 = std::make_unique<TForm4>();
    form5 = std::make_unique<TForm5>();
    form3 = std::make_unique<TForm3>();
    form6 = std::make_unique<TForm6>();
    form7 = std::make_unique<TForm7>();
    form8 = std::make_unique<TForm8>();
}

AppWindows::~AppWindows()
{
    // The reverse of the creation order: no window outlives one it relies on.
    form8.reset();
    form7.reset();
    form6.reset();
    form3.reset();
    form5.reset();
    form4.reset();
    form2.reset();
    form1.reset();
}

} // namespace vemra
