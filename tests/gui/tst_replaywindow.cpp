// The item replay window: captions, drawing, the completion message and
// closing, for a research filled in by hand.
#include "results/Unit3.h"
#include "support/AppFixture.h"

#include <QImage>
#include <QLabel>
#include <QWindow>
#include <QTest>

#include <memory>

using namespace vemra;
using vemra::test::AppFixture;

namespace {

// Each test steps a TForm3 through the shared ResearchState by synthetic clicks or keys, then
// checks its counters, title, label or the pixels of a grabbed image. FillResearch writes that
// state before the window is built, and some tests overwrite parts of it before showing the form.
// The form starts with no item, moves on by one per step, and the step after the last item brings
// a message, which the AppFixture's script records, and closes the window.
constexpr int kItems = 24;

// 24 items: item i has its stimulus at (100 + 20 i, 150), its response 5
// pixels to the right and below, and the error i + 0.25; item 3 has 17.886.
void FillResearch(ResearchState& r)
{
    // The count comes before the allocation, which takes the array sizes from it; the loop below
    // then writes indices 0 to 23.
    r.item_count = kItems;
    r.circle_diameter = 41;
    AllocateItemArrays(r);
    for (int i = 0; i < kItems; ++i) {
        r.stimulus[i] = {100 + 20 * i, 150};
        // This response lies about 7 pixels from the stimulus, inside the circle's radius of 20,
        // while the stored error is not zero. The captions therefore have to show item_error as
        // stored, not a value worked out from the points.
        r.response[i] = {105 + 20 * i, 155};
        r.item_error[i] = i + 0.25;
    }
    // The third decimal tells rounding from cutting off: the caption must read 17.89, not 17.88.
    r.item_error[2] = 17.886;
    // Deliberately not the sum of the item errors, which is 297.636, so the completion message can
    // only match by using the stored total.
    r.total_error = 1234.567;
}

// Compares exactly, so a grey pixel from a smoothed edge counts as not black, and the edge checks
// below hold to the pixel.
bool IsBlack(const QImage& image, int x, int y)
{
    return image.pixelColor(x, y) == QColor(Qt::black);
}

} // namespace

class TestReplayWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void showingStartsAtItemOne();
    void captionsCountThroughTheItems();
    void captionUsesTheDecimalSeparator();
    void completionMessageAndClose();
    void everyShowingStartsAgain();
    void frameAddedAfterShowingIsFitted();
    void labelClickCountsAsWindowClick();
    void keysStepLikeClicks();
    void labelCentred();
    void drawsCircleAndCross();
    void drawingSurvivesRepaint();
    void countBeyondStoredItemsIsNotReadPastTheEnd();

private:
    // The point is near the corner, outside the centred label, and the event goes to the form
    // itself.
    void clickWindow() { QTest::mouseClick(form.get(), Qt::LeftButton, {}, QPoint(5, 5)); }

    // Declared before the form, so that even without cleanup() the form is destroyed first, while
    // the fixture still exists.
    std::unique_ptr<AppFixture> app;
    std::unique_ptr<TForm3> form;
};

// Qt Test calls this before each test function, so a test that moves points or shrinks the arrays
// leaves nothing behind for the next.
void TestReplayWindow::init()
{
    app = std::make_unique<AppFixture>();
    FillResearch(Research());
    form = std::make_unique<TForm3>();
}

void TestReplayWindow::cleanup()
{
    form.reset();
    app.reset();
}

void TestReplayWindow::showingStartsAtItemOne()
{
    QCOMPARE(form->windowTitle(), QStringLiteral("Item-specific details (animation)"));
    QCOMPARE(form->toolTip(), QStringLiteral("Click for show next task"));
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QCOMPARE(form->windowTitle(), QStringLiteral("Item-specific details"));
    QCOMPARE(form->pos(), QPoint(0, 0));
    QCOMPARE(form->frameGeometry().size(), QGuiApplication::primaryScreen()->availableGeometry().size());
    QVERIFY(form->hlabel->isVisible());
    QCOMPARE(form->ReplayIndex, 0);
    // -1 means that no item is drawn yet. ReplayIndex counts the steps taken, so while an item is
    // shown, shownItem() is ReplayIndex - 1.
    QCOMPARE(form->shownItem(), -1);
}

void TestReplayWindow::captionsCountThroughTheItems()
{
    // Fixed here so that the expected captions do not depend on the system's locale.
    SetDecimalSeparatorForTesting(QStringLiteral("."));
    form->show();
    for (int i = 0; i < kItems; ++i) {
        clickWindow();
        QCOMPARE(form->ReplayIndex, i + 1);
        QCOMPARE(form->shownItem(), i);
        const QString error = i == 2 ? QStringLiteral("17.89") : QString::number(i) + QStringLiteral(".25");
        QCOMPARE(form->windowTitle(),
                 QStringLiteral("Item= %1/24   Error (pixels): %2").arg(i + 1).arg(error));
        QVERIFY(form->isVisible());
        QVERIFY(!form->hlabel->isVisible());
    }
    // The last item stays on screen with no message; only one more step ends the replay.
    QCOMPARE(form->windowTitle(), QStringLiteral("Item= 24/24   Error (pixels): 23.25"));
    QVERIFY(app->script.messages().isEmpty());
}

void TestReplayWindow::keysStepLikeClicks()
{
    // Space, Enter and the right arrow show the next item; Esc does not
    // end the replay.
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    int shown = 0;
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Right}) {
        QTest::keyClick(form.get(), key);
        QCOMPARE(form->ReplayIndex, ++shown);
        QCOMPARE(form->shownItem(), shown - 1);
    }
    QVERIFY(!form->hlabel->isVisible());
    QTest::keyClick(form.get(), Qt::Key_Escape);
    QVERIFY(form->isVisible());
    QCOMPARE(form->ReplayIndex, shown);
}

void TestReplayWindow::captionUsesTheDecimalSeparator()
{
    SetDecimalSeparatorForTesting(QStringLiteral(","));
    form->show();
    clickWindow();
    clickWindow();
    clickWindow();
    QCOMPARE(form->windowTitle(), QStringLiteral("Item= 3/24   Error (pixels): 17,89"));
}

void TestReplayWindow::completionMessageAndClose()
{
    SetDecimalSeparatorForTesting(QStringLiteral(","));
    form->show();
    for (int i = 0; i < kItems; ++i) {
        clickWindow();
    }
    QVERIFY(form->isVisible());
    // Click 25 of 24 items: the total 1234.567 is reported as 1234,57 and the window closes.
    clickWindow();
    QCOMPARE(app->script.messages(),
             QStringList{QStringLiteral(
                 "Item-specific details (animation) is complete.\n\nTotal error= 1234,57")});
    QCOMPARE(app->script.shown.first().icon, MessageIcon::Information);
    QCOMPARE(app->script.shown.first().buttons, MessageButtons::Ok);
    QVERIFY(!form->isVisible());
    QCOMPARE(form->shownItem(), -1);
}

void TestReplayWindow::everyShowingStartsAgain()
{
    form->show();
    for (int i = 0; i < 5; ++i) {
        clickWindow();
    }
    QTest::keyClick(form.get(), Qt::Key_Escape);  // Esc closes nothing
    QVERIFY(form->isVisible());
    QCOMPARE(form->ReplayIndex, 5);
    form->close();  // half-way, with the window's own close button
    // The same form object is shown again, so the reset must come from showing it, not from
    // construction.
    form->show();
    QCOMPARE(form->ReplayIndex, 0);
    QCOMPARE(form->shownItem(), -1);
    QVERIFY(form->hlabel->isVisible());
    QCOMPARE(form->windowTitle(), QStringLiteral("Item-specific details"));
    clickWindow();
    // Only the start is compared, because this test sets no decimal separator for the error that
    // follows.
    QVERIFY(form->windowTitle().startsWith(QStringLiteral("Item= 1/24   ")));
}

void TestReplayWindow::frameAddedAfterShowingIsFitted()
{
    // A window manager frames the window only after it is shown, and moves
    // it as it does so: the outer frame is fitted to the screen again.
    form->setWindowFlag(Qt::FramelessWindowHint);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QCOMPARE(form->size(), screen.size());
    // Changed on the QWindow, because QWidget::setWindowFlag would hide the widget and turn this
    // into a new showing.
    form->windowHandle()->setFlags(form->windowHandle()->flags() & ~Qt::FramelessWindowHint);
    form->move(screen.topLeft() + QPoint(1, 1));
    QCoreApplication::processEvents();
    QVERIFY(form->frameGeometry().size() != form->size());  // the frame is there
    QCOMPARE(form->frameGeometry(), screen);
    const QRect label = form->hlabel->geometry();
    // Each width is halved before subtracting, which matters for odd sizes: a client width of 802
    // gives a label of 721 and a left edge of 401 - 360 = 41, where (802 - 721) / 2 would give 40.
    QCOMPARE(label.left(), form->width() / 2 - label.width() / 2);
    QCOMPARE(label.top(), form->height() / 2 - label.height() / 2);
}

void TestReplayWindow::labelClickCountsAsWindowClick()
{
    form->show();
    QVERIFY(form->hlabel->isVisible());
    QTest::mouseClick(form->hlabel, Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(form->ReplayIndex, 1);  // one click, not two
    QVERIFY(!form->hlabel->isVisible());
    // The right button must not step the replay.
    QTest::mouseClick(form.get(), Qt::RightButton, {}, QPoint(5, 5));
    QCOMPARE(form->ReplayIndex, 1);
}

void TestReplayWindow::labelCentred()
{
    form->show();
    const QSize client = form->size();
    const QRect label = form->hlabel->geometry();
    QCOMPARE(label.width(), client.width() * 9 / 10);
    QCOMPARE(label.height(), 400);
    QCOMPARE(label.left(), client.width() / 2 - label.width() / 2);
    QCOMPARE(label.top(), client.height() / 2 - 200);
    QVERIFY(form->hlabel->wordWrap());
    QCOMPARE(form->hlabel->font().pixelSize(), 32);
}

void TestReplayWindow::drawsCircleAndCross()
{
    ResearchState& r = Research();
    r.stimulus[0] = {300, 250};
    r.response[0] = {300, 250};  // on the centre: the cross in the middle of the circle
    r.stimulus[1] = {200, 200};
    r.response[1] = {400, 300};
    form->show();
    clickWindow();
    QImage image = form->grab().toImage();
    QVERIFY(IsBlack(image, 300, 250));
    QVERIFY(IsBlack(image, 275, 250));  // the cross runs from x - 25 ...
    QVERIFY(IsBlack(image, 324, 250));  // ... to x + 24, past the circle on both sides
    QVERIFY(!IsBlack(image, 325, 250));
    QVERIFY(!IsBlack(image, 274, 250));
    QVERIFY(IsBlack(image, 300, 225));
    QVERIFY(IsBlack(image, 300, 274));
    QVERIFY(!IsBlack(image, 300, 275));
    // 10 pixels left of and 5 above the centre: inside the circle but off both arms of the cross.
    QCOMPARE(image.pixelColor(290, 245), QColor(Qt::white));  // white fill

    // Diameter 41: r = 20, the bounding square runs from x - 20 to x + 19.
    clickWindow();
    image = form->grab().toImage();
    // The old centre lies outside both new figures, the circle around (200, 200) and the cross
    // around (400, 300), so black here could only be left over from item 1.
    QVERIFY(!IsBlack(image, 300, 250));  // the previous item is erased
    QVERIFY(IsBlack(image, 180, 200));
    QVERIFY(IsBlack(image, 219, 200));
    QVERIFY(!IsBlack(image, 220, 200));
    QVERIFY(!IsBlack(image, 179, 200));
    QVERIFY(IsBlack(image, 200, 180));
    QVERIFY(IsBlack(image, 200, 219));
    QVERIFY(!IsBlack(image, 200, 220));
    QVERIFY(!IsBlack(image, 200, 179));
    QCOMPARE(image.pixelColor(200, 200), QColor(Qt::white));
    QVERIFY(IsBlack(image, 375, 300));
    QVERIFY(IsBlack(image, 424, 300));
    QVERIFY(!IsBlack(image, 425, 300));
    QVERIFY(IsBlack(image, 400, 275));
    QVERIFY(IsBlack(image, 400, 324));
    QVERIFY(!IsBlack(image, 400, 325));
}

void TestReplayWindow::drawingSurvivesRepaint()
{
    form->show();
    clickWindow();
    const Point s = Research().stimulus[0];
    // Every repaint, after covering or otherwise, draws the current item again.
    for (int round = 0; round < 2; ++round) {
        form->repaint();
        QCoreApplication::processEvents();
        const QImage image = form->grab().toImage();
        // Item 1 is at (100, 150), so these are x = 80 and x = 119. The cross is centred on (105,
        // 155) and its arms miss both pixels, so the black comes from the circle's outline.
        QVERIFY(IsBlack(image, s.x - 20, s.y));
        QVERIFY(IsBlack(image, s.x + 19, s.y));
    }
}

void TestReplayWindow::countBeyondStoredItemsIsNotReadPastTheEnd()
{
    ResearchState& r = Research();
    r.item_count = 3;
    // Shrinks the arrays to three entries while the count is still 3; the first three errors
    // survive, as the 17.89 below shows.
    AllocateItemArrays(r);
    r.item_count = 40;  // more items than positions stored
    SetDecimalSeparatorForTesting(QStringLiteral("."));
    form->show();
    for (int i = 0; i < 3; ++i) {
        clickWindow();
    }
    // The caption's total is the 3 stored items, not the count of 40, and the fourth click already
    // completes the replay.
    QCOMPARE(form->windowTitle(), QStringLiteral("Item= 3/3   Error (pixels): 17.89"));
    clickWindow();
    QCOMPARE(app->script.messages().size(), 1);
    QVERIFY(!form->isVisible());
}

QTEST_MAIN(TestReplayWindow)
#include "tst_replaywindow.moc"
