// A benchmark's own X server (Xvfb), started before it runs and stopped
// after: the display's frames are the server's, not a desktop's.
#pragma once

#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <string>

inline int RunOnOwnXServer(const char* bench, int (*run)(int, char**), int argc, char** argv)
{
    QTemporaryDir state;
    const std::string script = std::string(VEMRA_SOURCE_DIR) + "/tests/x11/xvfb-server";
    const std::string dir = state.path().toStdString() + "/xvfb";
    if (std::system((script + " start " + dir + " >/dev/null").c_str()) != 0) {
        std::fprintf(stderr, "%s: Xvfb did not start\n", bench);
        return 1;
    }
    QFile display(QString::fromStdString(dir + "/display"));
    display.open(QIODevice::ReadOnly);
    qputenv("DISPLAY", display.readAll().trimmed());
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    const int rc = run(argc, argv);
    std::system((script + " stop " + dir).c_str());
    return rc;
}
