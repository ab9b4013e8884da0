// Placing a framed window on the available area of a screen.
#include "base/ScreenArea.h"

#include <QtTest>

using namespace vemra;

// Runs its one test once per row, with the same frame for them all.
class ScreenAreaTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fit_client_inside_data()
    {
        QTest::addColumn<QRect>("client");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QRect>("expected");
        const QSize none(0, 0);
        // frame: 1 pixel at the sides and bottom, a 24-pixel title bar
        QTest::newRow("inside stays") << QRect(100, 100, 600, 400) << QRect(0, 0, 1920, 1080)
                                      << none << QRect(100, 100, 600, 400);
        // The frame takes 2 pixels of the width and 25 of the height, leaving 798 x 575, still
        // above the minimum.
        QTest::newRow("800 x 600 on 800 x 600")
            << QRect(0, 0, 800, 600) << QRect(0, 0, 800, 600) << QSize(640, 480)
            << QRect(1, 24, 798, 575);
        // The size stays: x is 1920 - 1 - 400 = 1519 and y is 1080 - 1 - 300 = 779.
        QTest::newRow("off the bottom right, moved in")
            << QRect(1700, 900, 400, 300) << QRect(0, 0, 1920, 1080) << none
            << QRect(1519, 779, 400, 300);
        QTest::newRow("off the top left, moved in")
            << QRect(-50, -10, 400, 300) << QRect(0, 0, 1920, 1080) << none
            << QRect(1, 24, 400, 300);
        // The area starts at y 30, so the client starts at 30 + 24 = 54 and keeps 570 - 25 = 545.
        QTest::newRow("a panel above the area")
            << QRect(0, 0, 800, 600) << QRect(0, 30, 800, 570) << none << QRect(1, 54, 798, 545);
        // Only 638 x 455 would fit. The minimum wins, and the excess goes off the right and the
        // bottom.
        QTest::newRow("larger than the minimum allows: top left kept on the area")
            << QRect(0, 0, 800, 600) << QRect(0, 0, 640, 480) << QSize(640, 480)
            << QRect(1, 24, 640, 480);
    }
    void fit_client_inside()
    {
        QFETCH(QRect, client);
        QFETCH(QRect, area);
        QFETCH(QSize, minimum);
        QFETCH(QRect, expected);
        // QMargins takes left, top, right and bottom in this order.
        const QMargins frame(1, 24, 1, 1);
        const QRect fitted = FitClientInside(client, frame, area, minimum);
        QCOMPARE(fitted, expected);
        // True only if the result fits in both directions; the last row is left out, as its
        // minimum exceeds the area.
        if (fitted.size().boundedTo(area.marginsRemoved(frame).size()) == fitted.size()) {
            QVERIFY(area.contains(fitted.marginsAdded(frame)));
        }
    }
};

QTEST_MAIN(ScreenAreaTest)
#include "tst_screen_area.moc"
