// The Print Screen key held as a system-wide hot key that does nothing:
// on X11 a grab of the key without modifiers on the root window, through
// the X connection the application uses, whose key events are consumed;
// on Windows a registered hot key whose messages are consumed. Where the
// platform offers neither (Wayland, offscreen) nothing is held and the
// program goes on without it. Released when the object is destroyed.
#pragma once

#include <QAbstractNativeEventFilter>

class QWidget;

namespace vemra {

class PrintScreenHotKey : public QAbstractNativeEventFilter {
public:
    static constexpr int id = 101;

    // Takes the key for `window` (its native handle on Windows).
    explicit PrintScreenHotKey(QWidget* window);
    ~PrintScreenHotKey() override;
    PrintScreenHotKey(const PrintScreenHotKey&) = delete;
    PrintScreenHotKey& operator=(const PrintScreenHotKey&) = delete;

    bool held() const { return held_; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    void Release();

    bool held_ = false;
    unsigned keycode_ = 0;    // X11
    unsigned root_ = 0;       // X11 root window
    void* connection_ = nullptr;
    void* hwnd_ = nullptr;    // Windows
};

} // namespace vemra
