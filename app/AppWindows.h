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
