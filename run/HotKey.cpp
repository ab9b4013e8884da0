#include "run/HotKey.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>

#if defined(Q_OS_WIN)
#include <windows.h>
#elif defined(VEMRA_HAVE_X11)
#include <xcb/xcb.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#endif

namespace vemra {

#if defined(VEMRA_HAVE_X11) && !defined(Q_OS_WIN)
namespace {

// The grab is made for every combination of the lock modifiers, so that
// Caps Lock or Num Lock being on does not let the key through.
constexpr uint16_t lock_combinations[] = {
    0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

} // namespace
#endif

PrintScreenHotKey::PrintScreenHotKey([[maybe_unused]] QWidget* window)
{
#if defined(Q_OS_WIN)
    hwnd_ = reinterpret_cast<void*>(window->winId());
    held_ = RegisterHotKey(static_cast<HWND>(hwnd_), id, 0, VK_SNAPSHOT) != 0;
#elif defined(VEMRA_HAVE_X11)
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection() || !x11->display()) {
        return;  // not on X11: no hot key
    }
    auto* connection = x11->connection();
    Display* display = x11->display();
    const KeyCode code = XKeysymToKeycode(display, XK_Print);
    if (code == 0) {
        return;
    }
    connection_ = connection;
    keycode_ = code;
    root_ = static_cast<unsigned>(DefaultRootWindow(display));  // the screen the program runs on
    bool any = false;
    for (uint16_t modifiers : lock_combinations) {
        // owner_events false: the key's events are all reported on the root
        // window, where the filter takes them, even while one of the
        // program's own windows has the focus.
        const xcb_void_cookie_t cookie = xcb_grab_key_checked(
            connection, 0, root_, modifiers, static_cast<xcb_keycode_t>(keycode_),
            XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
            free(error);  // another program holds this combination
        } else {
            any = true;
        }
    }
    xcb_flush(connection);
    held_ = any;
#endif
    if (held_) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
}

PrintScreenHotKey::~PrintScreenHotKey()
{
    Release();
}

void PrintScreenHotKey::Release()
{
    if (!held_) {
        return;
    }
    if (QCoreApplication::instance()) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }
#if defined(Q_OS_WIN)
    UnregisterHotKey(static_cast<HWND>(hwnd_), id);
#elif defined(VEMRA_HAVE_X11)
    auto* connection = static_cast<xcb_connection_t*>(connection_);
    // The connection is gone once the application object is.
    if (connection && qGuiApp) {
        for (uint16_t modifiers : lock_combinations) {
            xcb_ungrab_key(connection, static_cast<xcb_keycode_t>(keycode_), root_, modifiers);
        }
        xcb_flush(connection);
    }
#endif
    held_ = false;
}

bool PrintScreenHotKey::nativeEventFilter([[maybe_unused]] const QByteArray& eventType,
                                          [[maybe_unused]] void* message,
                                          [[maybe_unused]] qintptr* result)
{
#if defined(Q_OS_WIN)
    if (eventType == "windows_generic_MSG") {
        const MSG* msg = static_cast<const MSG*>(message);
        if (msg->message == WM_HOTKEY && msg->wParam == static_cast<WPARAM>(id)) {
            return true;  // taken, and does nothing
        }
    }
#elif defined(VEMRA_HAVE_X11)
    if (eventType == "xcb_generic_event_t") {
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        const uint8_t type = event->response_type & ~0x80;
        if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
            const auto* key = static_cast<const xcb_key_press_event_t*>(message);
            if (key->detail == keycode_ && key->event == root_) {
                return true;  // taken, and does nothing
            }
        }
    }
#endif
    return false;
}

} // namespace vemra
