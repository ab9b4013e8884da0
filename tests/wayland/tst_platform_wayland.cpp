// The platform the program runs on in a Wayland session, on a headless
// Weston whose X server is XWayland. With the X server there (DISPLAY
// set) the windows are X windows of XWayland, and the run can be locked
// to its frames; without it, or where the user has chosen Wayland, the
// windows are Wayland's own and the task window says once, before the
// first research, what that costs. Nothing is driven: XWayland on a
// headless Weston has no input devices.
//
// VEMRA_EXPECTED_PLATFORM names the platform the environment must give.
#include "support/AppFixture.h"

#include "app/AppWindows.h"
#include "app/Unit1.h"
#include "run/FramePresenter.h"
#include "run/Unit2.h"

#include <QApplication>
#include <QScreen>
#include <QWindow>
#include <QtTest>

#include <xcb/xcb.h>

#include <cstdlib>

using namespace vemra;

class TestPlatformWayland : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void windowsOnTheChosenPlatform();
};

namespace {

// Whether `window` is a mapped window of the X server at DISPLAY, asked on
// a connection of the test's own.
bool ViewableOnXServer(const QWidget* window)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    const auto id = static_cast<xcb_window_t>(window->winId());
    xcb_get_window_attributes_reply_t* reply =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr);
    const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    xcb_disconnect(c);
    return viewable;
}

qsizetype Notices(const DialogScript& script)
{
    return script.messages().count(TForm2::WaylandNotice());
}

} // namespace

void TestPlatformWayland::windowsOnTheChosenPlatform()
{
    const QString expected = qEnvironmentVariable("VEMRA_EXPECTED_PLATFORM");
    QVERIFY(!expected.isEmpty());
    QCOMPARE(QGuiApplication::platformName(), expected);

    test::AppFixture app;
    QVERIFY(app.createDatabase());
    app.start();
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));

    if (expected == QLatin1String("xcb")) {
        // XWayland names its outputs XWAYLAND0, XWAYLAND1, ...
        QVERIFY2(Form1->screen()->name().startsWith(QLatin1String("XWAYLAND")),
                 qPrintable(Form1->screen()->name()));
        QVERIFY(ViewableOnXServer(Form1));
        Form2->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form2));
        QVERIFY(ViewableOnXServer(Form2));
#if defined(VEMRA_TEST_PRESENT)
        QVERIFY(Form2->Frames->Available());
#endif
        QCOMPARE(Notices(app.script), 0);
        Form2->close();
        return;
    }

    // Wayland's own windows: no frames to lock to, and the examiner is told
    // once, when the task window first opens.
    QCOMPARE(Notices(app.script), 0);
    for (int start = 0; start < 2; ++start) {
        Form2->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form2));
        QCOMPARE(Notices(app.script), 1);
        QVERIFY(!Form2->Frames->Available());
        Form2->close();
        QTRY_VERIFY(Form2->isHidden());
    }
}

// The program's own start: the platform is chosen before the application
// exists.
int main(int argc, char* argv[])
{
    PrepareScreenPixels();
    ChooseDisplayPlatform();
    QApplication application(argc, argv);
    TestPlatformWayland test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_platform_wayland.moc"
