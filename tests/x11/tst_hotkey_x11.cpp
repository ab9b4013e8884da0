// The Print Screen hot key on a real X server (Qt's xcb platform): while
// the task window exists the key is held on the root window, whatever the
// state of Caps Lock and Num Lock, so that no other program gets it;
// pressing it does nothing the program shows; once the window is gone
// other programs can have the key again. The other program is a second X
// connection of this test's own, which also presses the key through the
// server's XTEST extension, as the keyboard would.
#include "support/AppFixture.h"

#include "run/Unit2.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QtTest>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <X11/keysym.h>
#include <X11/Xmd.h>
#include <X11/extensions/xtestproto.h>

#include <cstdlib>

using namespace vemra;

namespace {

constexpr int bad_access = 10;  // the X protocol's BadAccess error

// Print alone and with Caps Lock, Num Lock or both on.
constexpr uint16_t lock_states[] = {
    0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

xcb_extension_t xtest_extension = {"XTEST", 0};

// Another X client on the display the application uses.
class OtherClient {
public:
    OtherClient()
    {
        int screen_number = 0;
        connection_ = xcb_connect(nullptr, &screen_number);
        if (xcb_connection_has_error(connection_)) {
            return;
        }
        xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(connection_));
        for (int i = 0; i < screen_number; ++i) {
            xcb_screen_next(&screen);
        }
        root_ = screen.data->root;
        print_ = KeycodeOf(XK_Print);
    }
    ~OtherClient() { xcb_disconnect(connection_); }
    OtherClient(const OtherClient&) = delete;
    OtherClient& operator=(const OtherClient&) = delete;

    bool ready() const { return !xcb_connection_has_error(connection_) && print_ != 0; }
    xcb_keycode_t print() const { return print_; }

    // Tries to grab Print with `modifiers` on the root window: 0 when the
    // grab is granted (and given up again at once), else the X error code.
    int grabPrint(uint16_t modifiers)
    {
        const xcb_void_cookie_t cookie = xcb_grab_key_checked(
            connection_, 0, root_, modifiers, print_, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
            const int code = error->error_code;
            free(error);
            return code;
        }
        xcb_ungrab_key(connection_, print_, root_, modifiers);
        free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
        return 0;
    }

    // Presses and releases Print as the keyboard does; false when the
    // server refuses.
    bool pressPrint() { return fakeKey(XCB_KEY_PRESS) && fakeKey(XCB_KEY_RELEASE); }

private:
    xcb_keycode_t KeycodeOf(xcb_keysym_t keysym)
    {
        const xcb_setup_t* setup = xcb_get_setup(connection_);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
            connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, count), nullptr);
        if (!mapping) {
            return 0;
        }
        const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping);
        const int per_keycode = mapping->keysyms_per_keycode;
        xcb_keycode_t found = 0;
        for (int i = 0; i < count * per_keycode && found == 0; ++i) {
            if (keysyms[i] == keysym) {
                found = static_cast<xcb_keycode_t>(setup->min_keycode + i / per_keycode);
            }
        }
        free(mapping);
        return found;
    }

    bool fakeKey(uint8_t type)
    {
        const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(connection_, &xtest_extension);
        if (!xtest || !xtest->present) {
            return false;
        }
        xXTestFakeInputReq request{};
        request.type = type;
        request.detail = print_;
        request.time = XCB_CURRENT_TIME;
        request.root = XCB_NONE;
        // xcb fills in the opcodes and the length; it needs room before the parts.
        iovec parts[4] = {};
        parts[2].iov_base = &request;
        parts[2].iov_len = sz_xXTestFakeInputReq;
        parts[3].iov_len = static_cast<size_t>(-sz_xXTestFakeInputReq & 3);
        const xcb_protocol_request_t info = {2, &xtest_extension, X_XTestFakeInput, 1};
        const xcb_void_cookie_t cookie = {
            xcb_send_request(connection_, XCB_REQUEST_CHECKED, parts + 2, &info)};
        if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
            free(error);
            return false;
        }
        return true;
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
    xcb_keycode_t print_ = 0;
};

// Counts the X key events of Print that reach the filters of the
// application's connection. A watcher made before the program's windows
// sees what the program's filters leave; one made after them sees every
// event (the filter installed last is asked first).
class PrintKeyWatcher : public QAbstractNativeEventFilter {
public:
    explicit PrintKeyWatcher(xcb_keycode_t print) : print_(print)
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~PrintKeyWatcher() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type == "xcb_generic_event_t") {
            const auto* event = static_cast<const xcb_key_press_event_t*>(message);
            const uint8_t kind = event->response_type & 0x7f;
            if ((kind == XCB_KEY_PRESS || kind == XCB_KEY_RELEASE) && event->detail == print_) {
                (kind == XCB_KEY_PRESS ? presses : releases) += 1;
            }
        }
        return false;
    }

    int presses = 0;
    int releases = 0;

private:
    xcb_keycode_t print_;
};

// Counts the key events of Print that reach any object of the program.
class QtPrintKeys : public QObject {
public:
    QtPrintKeys() { QCoreApplication::instance()->installEventFilter(this); }
    ~QtPrintKeys() override { QCoreApplication::instance()->removeEventFilter(this); }

    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Print) {
                ++count;
            }
            break;
        default:
            break;
        }
        return false;
    }

    int count = 0;
};

void SyncWithServer()
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11->connection();
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

} // namespace

class HotKeyX11Test : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // This test is about X11: another platform is a failure, not a skip.
        QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
        QVERIFY(other.ready());
    }

    void init()
    {
        // Nobody holds Print before the program starts.
        for (uint16_t modifiers : lock_states) {
            QCOMPARE(other.grabPrint(modifiers), 0);
        }
    }

    void held_while_the_task_window_exists_data()
    {
        QTest::addColumn<uint16_t>("modifiers");
        QTest::newRow("no modifier") << lock_states[0];
        QTest::newRow("Caps Lock") << lock_states[1];
        QTest::newRow("Num Lock") << lock_states[2];
        QTest::newRow("Caps Lock and Num Lock") << lock_states[3];
    }

    void held_while_the_task_window_exists()
    {
        QFETCH(uint16_t, modifiers);
        test::AppFixture app;
        app.start();
        QVERIFY(Form2);
        QVERIFY(Form2->PrintScreenHeld());
        SyncWithServer();
        QCOMPARE(other.grabPrint(modifiers), bad_access);

        // Released with the windows, as when the program ends.
        app.windows.reset();
        SyncWithServer();
        QCOMPARE(other.grabPrint(modifiers), 0);
    }

    void pressing_print_does_nothing()
    {
        test::AppFixture app;
        PrintKeyWatcher left_by_program(other.print());
        app.start();
        TForm2* form = Form2;
        form->show();
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form));
        app.script.clear();

        PrintKeyWatcher arrived(other.print());
        QtPrintKeys keys;
        QVERIFY(other.pressPrint());
        // Both events reach the program's connection...
        QTRY_COMPARE(arrived.releases, 1);
        QCOMPARE(arrived.presses, 1);
        QCoreApplication::processEvents();
        // ...where the hot key takes them: no window sees the key, nothing
        // is shown, and the task window stays as it was.
        QCOMPARE(left_by_program.presses + left_by_program.releases, 0);
        QCOMPARE(keys.count, 0);
        QVERIFY2(app.script.shown.isEmpty(), qPrintable(app.script.messages().join(" | ")));
        QVERIFY(form->isVisible());
        QTRY_VERIFY(form->isActiveWindow());
        QVERIFY(form->PrintScreenHeld());
    }

private:
    OtherClient other;
};

QTEST_MAIN(HotKeyX11Test)
#include "tst_hotkey_x11.moc"
