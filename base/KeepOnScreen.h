// Keeps a top-level window's outer frame on the available area of its
// screen. A window manager adds its frame only once a window has been
// mapped, so the first showing is placed with the frame margins that the
// program's other framed windows have, and placed again as soon as the
// window's own frame is known.
#pragma once

#include <QMargins>
#include <QObject>

#include <functional>

class QWidget;

namespace vemra {

enum class ScreenFit {
    Inside,  // the frame moved and, where needed, shrunk onto the area
    Cover,   // the frame covers the whole area
};

// The window's frame margins: its own once the window manager has framed
// it (on X11 as the window manager publishes them), else those of a framed
// top-level window of the program (the window manager frames them alike),
// else none.
QMargins ExpectedFrameMargins(const QWidget* window);

// The area of the window's screen that windows may take.
QRect AvailableArea(const QWidget* window);

// Places `window` now, as `fit` says.
void PlaceOnScreen(QWidget* window, ScreenFit fit);

// From now on every showing of `window` is placed as `fit` says, after the
// window's own handling of the showing (which may centre it elsewhere, by
// moving its frame: where it does so before Qt knows the frame, the client
// is put inside the frame expected), and again once the window manager has
// framed it otherwise than the placing expected, however late that is
// known, or has given it the size of a placing superseded since.
// `placed`, where given, is called after every placing.
void KeepOnScreen(QWidget* window, ScreenFit fit, std::function<void()> placed = {});

} // namespace vemra
