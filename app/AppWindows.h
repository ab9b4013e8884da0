// The program's eight windows, created once in their fixed order (later
// windows rely on the earlier ones) and alive until the program ends.
#pragma once

#include <memory>

class TForm1;
class TForm2;
class TForm3;
class TForm4;
class TForm5;
class TForm6;
class TForm7;
class TForm8;

namespace vemra {

// Screen positions and sizes of the research data are device pixels: Qt's
// high-DPI scaling is switched off before the application is created.
void PrepareScreenPixels();

// The platform of the windows, chosen before the application is created.
// On a Wayland desktop that has an X server as well (DISPLAY set, as
// XWayland gives every Wayland desktop), the program runs on the X server:
// only there are the run's frames locked to the display, the pointer
// placed in the centre, the Print Screen key held and the windows placed.
// A platform the user has chosen (QT_QPA_PLATFORM) is kept; without an X
// server Qt's own choice stands, and the task window says what is lost.
void ChooseDisplayPlatform();

// The application's name and version, and what the desktop knows it by:
// the desktop file vemra.desktop and the program's icon, which every window
// shows. Called once the application exists.
void NameApplication();

class AppWindows {
public:
    AppWindows();
    ~AppWindows();
    AppWindows(const AppWindows&) = delete;
    AppWindows& operator=(const AppWindows&) = delete;

    std::unique_ptr<TForm1> form1;
    std::unique_ptr<TForm2> form2;
    std::unique_ptr<TForm4> form4;
    std::unique_ptr<TForm5> form5;
    std::unique_ptr<TForm3> form3;
    std::unique_ptr<TForm6> form6;
    std::unique_ptr<TForm7> form7;
    std::unique_ptr<TForm8> form8;
};

} // namespace vemra
