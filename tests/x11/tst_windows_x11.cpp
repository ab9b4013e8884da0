// The program's windows under a window manager that frames them (openbox on
// an Xvfb of the size the test is run on): every window's outer frame lies
// inside the screen's available area on its first showing and on later
// ones, each of which puts it where it was last; the task window covers
// that area exactly, the settings window's circle bound is taken from
// the task window's real client area, and the question that cancels a
// research stands at the top of the task window.
#include "support/AppFixture.h"

#include "app/Unit1.h"
#include "app/Unit7.h"
#include "app/Unit8.h"
#include "base/Dialogs.h"
#include "base/KeepOnScreen.h"
#include "database/Unit6.h"
#include "results/Unit3.h"
#include "results/Unit4.h"
#include "run/Unit2.h"
#include "settings/ResearchSettings.h"
#include "settings/Unit5.h"

#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QPushButton>
#include <QtTest>

#include <xcb/xcb.h>

#include <cstdlib>

using namespace vemra;

namespace {

QString Describe(const QRect& r)
{
    return QStringLiteral("%1x%2 at (%3, %4)").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
}

QRect Available()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// The window's outer frame as the X server has it (not as Qt believes it):
// the window manager's frame window that holds the client, or the client
// itself while it is unframed. `framed` tells which.
QRect OuterFrame(const QWidget* w, bool* framed)
{
    static xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    *framed = false;
    if (xcb_connection_has_error(connection)) {
        return QRect();
    }
    xcb_flush(connection);
    xcb_window_t window = static_cast<xcb_window_t>(w->winId());
    xcb_window_t outer = window;
    for (;;) {
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(connection, xcb_query_tree(connection, outer), nullptr);
        if (!tree) {
            return QRect();
        }
        const xcb_window_t parent = tree->parent;
        const xcb_window_t root = tree->root;
        free(tree);
        if (parent == root || parent == XCB_WINDOW_NONE) {
            break;
        }
        outer = parent;
    }
    xcb_get_geometry_reply_t* g =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, outer), nullptr);
    if (!g) {
        return QRect();
    }
    const QRect rect(g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width);
    free(g);
    *framed = outer != window;
    return rect;
}

// The size of the window's client area as the X server has it.
QSize ClientSize(const QWidget* w)
{
    static xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(
        connection, xcb_get_geometry(connection, static_cast<xcb_window_t>(w->winId())), nullptr);
    if (!g) {
        return QSize();
    }
    const QSize size(g->width, g->height);
    free(g);
    return size;
}

// How long the window manager may take to frame and place a window on a
// machine whose every core is busy; a window that fits is seen at once.
constexpr int settle_ms = 30000;

bool Framed(const QWidget* w)
{
    bool framed = false;
    OuterFrame(w, &framed);
    return framed;
}

QRect Frame(const QWidget* w)
{
    bool framed = false;
    return OuterFrame(w, &framed);
}

// The windows that must fit a screen of this size: from 800 x 600 all of
// them, below that the settings window (the smallest screen it supports
// is 640 x 480).
QStringList WindowsFor(const QSize& screen)
{
    if (screen.width() >= 800 && screen.height() >= 600) {
        return {"main", "task", "results", "replay", "settings", "database", "help", "about"};
    }
    return {"settings"};
}

// Hides `w` and waits until the window manager has withdrawn it: a window
// mapped again before that may be left unmanaged (the X conventions ask a
// client to wait so).
void HideWithdrawn(QWidget* w)
{
    w->hide();
    QTRY_VERIFY_WITH_TIMEOUT(!Framed(w), settle_ms);
}

QWidget* WindowNamed(const QString& name)
{
    if (name == "main") return Form1;
    if (name == "task") return Form2;
    if (name == "results") return Form4;
    if (name == "replay") return Form3;
    if (name == "settings") return Form5;
    if (name == "database") return Form6;
    if (name == "help") return Form7;
    return Form8;
}

} // namespace

class WindowsX11Test : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
        QVERIFY(app.createDatabase());
        app.start();
        Form1->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        QTRY_VERIFY2_WITH_TIMEOUT(Framed(Form1), "no window manager frames the windows", settle_ms);
    }

    // The bound the settings window offers is that of the client area the
    // task window really has under its frame, also before the task window
    // has ever been shown. (Runs first: nothing but the main window has
    // been shown yet.)
    void settings_bound_from_the_task_window()
    {
        Form5->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form5));
        const int offered = Form5->settings.diameter_bound;
        HideWithdrawn(Form5);
        Form2->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form2));
        QTRY_VERIFY_WITH_TIMEOUT(Framed(Form2), settle_ms);
        QTRY_COMPARE_WITH_TIMEOUT(Frame(Form2), Available(), settle_ms);
        HideWithdrawn(Form2);
        const int bound = DiameterBound(Form2->width(), Form2->height());
        QCOMPARE(offered, bound);
        QCOMPARE(Form5->Label1->text(),
                 QString("Circle diameter (2xr).Allowed range: 10..%1").arg(bound));
    }

    void window_inside_the_screen_data()
    {
        QTest::addColumn<QString>("name");
        for (const QString& name : WindowsFor(QGuiApplication::primaryScreen()->size())) {
            QTest::newRow(qPrintable(name)) << name;
        }
    }
    void window_inside_the_screen()
    {
        QFETCH(QString, name);
        QWidget* window = WindowNamed(name);
        QVERIFY(window);
        const QRect available = Available();
        QRect last;  // the frame of the showing before
        for (int showing = 1; showing <= 4; ++showing) {
            if (window != Form1) {
                window->show();
            }
            QVERIFY(QTest::qWaitForWindowExposed(window));
            QTRY_VERIFY2_WITH_TIMEOUT(Framed(window), qPrintable(QString("showing %1").arg(showing)),
                                      settle_ms);
            // Whatever the window manager does after mapping has settled (a
            // window left overhanging stays so, and fails here).
            QTest::qWait(200);
            QTRY_VERIFY2_WITH_TIMEOUT(available.contains(Frame(window)),
                                      qPrintable(QString("showing %1: frame %2 on %3")
                                                     .arg(showing)
                                                     .arg(Describe(Frame(window)), Describe(available))),
                                      settle_ms);
            if (window == Form2) {
                QTRY_COMPARE_WITH_TIMEOUT(Frame(window), available, settle_ms);
            }
            // Shown again, the window is where it was last: it creeps
            // nowhere, even where the screen leaves it room to.
            if (showing > 1 && window != Form1) {
                QTRY_VERIFY2_WITH_TIMEOUT(Frame(window) == last,
                                          qPrintable(QString("showing %1: frame %2, before %3")
                                                         .arg(showing)
                                                         .arg(Describe(Frame(window)), Describe(last))),
                                          settle_ms);
            }
            last = Frame(window);
            if (window == Form5) {
                // Every control can be reached: shown whole where the screen
                // holds the window, scrolled to where it does not.
                auto* scroll = Form5->findChild<QScrollArea*>("scroll");
                QVERIFY(scroll);
                const bool scrolls = available.width() < 800;
                QCOMPARE(scroll->verticalScrollBar()->isVisible(), scrolls);
                for (QWidget* control : {static_cast<QWidget*>(Form5->btnOpen),
                                         static_cast<QWidget*>(Form5->btnClose),
                                         static_cast<QWidget*>(Form5->btnHelp),
                                         static_cast<QWidget*>(Form5->btn1),
                                         static_cast<QWidget*>(Form5->btn5)}) {
                    scroll->ensureWidgetVisible(control, 0, 0);
                    const QRect shown(control->mapTo(scroll->viewport(), QPoint(0, 0)),
                                      control->size());
                    QVERIFY2(scroll->viewport()->rect().contains(shown),
                             qPrintable(control->objectName()));
                }
            }
            if (window != Form1) {
                HideWithdrawn(window);
            }
        }
    }

    // A window shown while the window manager has framed none of the
    // program's windows is placed as if it had no frame; once its frame is
    // there it is placed again, and its frame covers the area. (Runs after
    // the cases that need the main window shown: it hides it.)
    void placed_again_once_framed()
    {
        HideWithdrawn(Form1);
        QWidget window;
        window.resize(300, 200);
        KeepOnScreen(&window, ScreenFit::Cover);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY_WITH_TIMEOUT(Framed(&window), settle_ms);
        QTRY_COMPARE_WITH_TIMEOUT(Frame(&window), Available(), settle_ms);
    }

    // A settings window shown while none of the program's windows is
    // framed takes its circle bound from the unframed area at first, and
    // from the task window's real client area once its own frame is known
    // (on 1030 x 768 the two differ). (Runs after the main window is hidden.)
    void settings_bound_once_framed()
    {
        QVERIFY(!Form1->isVisible() && !Form2->isVisible());
        TForm5 window(nullptr);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY_WITH_TIMEOUT(Framed(&window), settle_ms);
        const QSize frame = Frame(&window).size() - ClientSize(&window);
        const int bound = DiameterBound(Available().width() - frame.width(),
                                        Available().height() - frame.height());
        QTRY_COMPARE_WITH_TIMEOUT(window.settings.diameter_bound, bound, settle_ms);
        QCOMPARE(window.Label1->text(),
                 QString("Circle diameter (2xr).Allowed range: 10..%1").arg(bound));
    }

    // The "Cancel research?" question over the task window stands, frame
    // and all, at the top edge of the screen and in its middle, where it
    // covers no stimulus and not the centre, under the window manager too.
    void question_at_the_top_of_the_task_window()
    {
        Form2->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form2));
        QTRY_COMPARE_WITH_TIMEOUT(Frame(Form2), Available(), settle_ms);
        QMessageBox box(QMessageBox::Information, QStringLiteral("New Task"), QStringLiteral("Cancel research?"),
                        QMessageBox::NoButton, Form2);
        MessageOptions options;
        options.defaultAnswer = MessageAnswer::No;
        options.topOf = Form2->geometry();
        Dialogs::prepareMessageBox(box, MessageButtons::YesNo, options);
        box.open();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QTRY_VERIFY_WITH_TIMEOUT(Framed(&box), settle_ms);
        const QRect task = Frame(Form2);
        QTRY_COMPARE_WITH_TIMEOUT(Frame(&box).top(), task.top(), settle_ms);
        const QRect frame = Frame(&box);
        QVERIFY2(std::abs(frame.center().x() - task.center().x()) <= 8, qPrintable(Describe(frame)));
        QVERIFY2(!frame.contains(task.center()), qPrintable(Describe(frame)));
        box.reject();
        HideWithdrawn(Form2);
    }

private:
    test::AppFixture app;
};

QTEST_MAIN(WindowsX11Test)
#include "tst_windows_x11.moc"
