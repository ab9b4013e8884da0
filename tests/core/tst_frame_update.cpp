// The part of the screen a frame that starts a phase is copied to: every
// pixel in which the new picture differs from the one shown before it must
// lie inside it, or the screen keeps a stale pixel for a frame.
#include <QPainter>
#include <QRandomGenerator>
#include <QTest>

#include <functional>

#include "run/FrameUpdate.h"

using namespace vemra;

namespace {

using Draw = std::function<void(QPainter&)>;

// An empty `draw` gives the plain background. RGB32 has no transparency, so `pixel()` returns
// opaque values that can be compared directly. Antialiasing blends shapes into the background, so
// edge pixels that are only slightly off the plain colour count as changes too.
QImage Picture(QSize size, QColor background, const Draw& draw)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(background);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    if (draw) {
        draw(p);
    }
    return image;
}

Draw Cross(QPoint centre)
{
    return [centre](QPainter& p) {
        p.setPen(QPen(Qt::black, 3));
        p.drawLine(centre - QPoint(12, 0), centre + QPoint(12, 0));
        p.drawLine(centre - QPoint(0, 12), centre + QPoint(0, 12));
    };
}

Draw Circle(QPoint centre, int radius)
{
    return [centre, radius](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::red);
        p.drawEllipse(centre, radius, radius);
    };
}

Draw Text(QPoint at, const QString& text)
{
    return [at, text](QPainter& p) {
        p.setPen(Qt::darkBlue);
        p.drawText(at, text);
    };
}

// `b` is painted over `a` with the pen and brush that `a` left behind, so each drawing sets those
// it needs. Neither may be empty: `Picture` tests only the outer function, and calling an empty
// one throws.
Draw Both(const Draw& a, const Draw& b)
{
    return [a, b](QPainter& p) {
        a(p);
        b(p);
    };
}

// `QRect::contains` counts the edge pixels as inside; an empty list covers nothing.
bool Inside(const std::vector<QRect>& rects, int x, int y)
{
    return std::any_of(rects.begin(), rects.end(), [&](const QRect& r) { return r.contains(x, y); });
}

// Every pixel in which `a` and `b` differ, and every pixel of each unlike
// its plain colour, is covered; returns the pixels the rectangles cover.
qint64 CheckCovers(const QImage& a, const QImage& b, const std::vector<QRect>& update)
{
    // Both pictures must have the same size, as the loops take their bounds from `a` alone.
    const PictureParts pa = DescribePicture(a);
    const PictureParts pb = DescribePicture(b);
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y) && !Inside(update, x, y)) {
                // `qFail` records the failure but does not leave the function, hence the return;
                // callers must test for -1.
                QTest::qFail(qPrintable(QStringLiteral("pixel %1,%2 changes outside the update").arg(x).arg(y)),
                             __FILE__, __LINE__);
                return -1;
            }
            if ((a.pixel(x, y) != pa.plain && !Inside(pa.rects, x, y))
                || (b.pixel(x, y) != pb.plain && !Inside(pb.rects, x, y))) {
                QTest::qFail(qPrintable(QStringLiteral("pixel %1,%2 left out of its picture's parts").arg(x).arg(y)),
                             __FILE__, __LINE__);
                return -1;
            }
        }
    }
    // Counted pixel by pixel rather than by adding up areas, so overlapping rectangles count once:
    // two of 10 x 10 sharing 5 columns make 150, not 200.
    qint64 covered = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            covered += Inside(update, x, y) ? 1 : 0;
        }
    }
    // The loops above visit only pixels of the picture, so a rectangle reaching past its edge
    // would go unnoticed without this check.
    for (const QRect& r : update) {
        if (!QRect(QPoint(0, 0), a.size()).contains(r)) {
            QTest::qFail("a rectangle reaches outside the picture", __FILE__, __LINE__);
            return -1;
        }
    }
    return covered;
}

} // namespace

class TestFrameUpdate : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void phaseChanges_data();
    void phaseChanges();
    void randomPictures();
    void wholeCopyWhenUntold();
};

void TestFrameUpdate::phaseChanges_data()
{
    // Each value in a row must have exactly its column's type: hence `QColor(Qt::white)` rather
    // than `Qt::white`, `Draw()` for a plain picture, and 0.0 rather than 0.
    QTest::addColumn<QColor>("background");
    QTest::addColumn<Draw>("before");
    QTest::addColumn<Draw>("after");
    // At most this share of the picture is copied.
    QTest::addColumn<double>("most");

    const QPoint centre(320, 240);
    const Draw cross = Cross(centre);
    const Draw circle = Circle(QPoint(500, 90), 20);
    QTest::newRow("item start: the cross on the plain surface") << QColor(Qt::white) << Draw() << cross << 0.01;
    QTest::newRow("stimulus onset") << QColor(Qt::white) << cross << Both(cross, circle) << 0.02;
    QTest::newRow("stimulus offset") << QColor(Qt::white) << Both(cross, circle) << cross << 0.02;
    // The new picture is plain here, so the pixels to copy are those where the old one had its
    // cross.
    QTest::newRow("response phase: the cross goes") << QColor(Qt::white) << cross << Draw() << 0.01;
    // The centre is the picture's last pixel, so only about a quarter of the circle shows. It
    // colours one corner, while the other three keep the background.
    QTest::newRow("a circle at the picture's edge") << QColor(0, 0, 160) << cross
                                                     << Both(cross, Circle(QPoint(639, 479), 30)) << 0.02;
    QTest::newRow("digits in place of the cross")
        << QColor(Qt::lightGray) << cross << Text(QPoint(300, 250), QStringLiteral("4 7 1 9")) << 0.02;
    QTest::newRow("a hint over a corner, the cross stays")
        << QColor(Qt::white) << Both(cross, Text(QPoint(0, 10), QStringLiteral("Click on the location")))
        << cross << 0.05;
    QTest::newRow("nothing changes") << QColor(Qt::white) << cross << cross << 0.01;
    // With a share of 0.0 there must still be an update, but one that covers no pixel.
    QTest::newRow("plain to plain") << QColor(Qt::black) << Draw() << Draw() << 0.0;
}

void TestFrameUpdate::phaseChanges()
{
    QFETCH(QColor, background);
    QFETCH(Draw, before);
    QFETCH(Draw, after);
    QFETCH(double, most);
    const QSize size(640, 480);
    const QImage a = Picture(size, background, before);
    const QImage b = Picture(size, background, after);
    const std::optional<std::vector<QRect>> update = UpdateBetween(DescribePicture(a), DescribePicture(b));
    // Size and background are the same in both pictures, so falling back to a whole copy is a
    // failure here.
    QVERIFY(update.has_value());
    const qint64 covered = CheckCovers(a, b, *update);
    QVERIFY(covered >= 0);
    // For a share of 0.02 the limit is 0.02 * 640 * 480 = 6144 pixels.
    QVERIFY2(double(covered) <= most * size.width() * size.height(),
             qPrintable(QStringLiteral("%1 pixels copied").arg(covered)));
}

// Blobs of colour anywhere, also on the band boundaries and in the corners
// (so that the plain colour is the corners' majority, not the first one).
void TestFrameUpdate::randomPictures()
{
    // The fixed seed gives the same pictures on each run, so a failing round can be repeated.
    // Adding or reordering random calls changes the pictures that follow.
    QRandomGenerator random(7);
    const QSize size(97, 61);
    const auto blobs = [&](QImage& image, int n) {
        for (int k = 0; k < n; ++k) {
            const int x = int(random.bounded(size.width()));
            const int y = int(random.bounded(size.height()));
            const int w = 1 + int(random.bounded(12));
            const int h = 1 + int(random.bounded(20));
            const QRgb colour = random.generate() | 0xff000000u;
            // Blobs are cut off at the right and bottom edges: one at x = 95 with a width of 12
            // fills only columns 95 and 96.
            for (int yy = y; yy < std::min(size.height(), y + h); ++yy) {
                for (int xx = x; xx < std::min(size.width(), x + w); ++xx) {
                    image.setPixel(xx, yy, colour);
                }
            }
        }
    };
    for (int round = 0; round < 200; ++round) {
        QImage a(size, QImage::Format_RGB32);
        a.fill(QColor(Qt::white));
        QImage b = a;
        // `bounded(6)` gives 0 to 5 blobs, so a picture may also stay plain.
        blobs(a, int(random.bounded(6)));
        blobs(b, int(random.bounded(6)));
        // The odd corner is top left in `a` and top right in `b`. Unless blobs take further
        // corners, white keeps three of the four in both.
        if (round % 5 == 0) {
            a.setPixel(0, 0, 0xff123456u);  // one corner unlike the others
            b.setPixel(size.width() - 1, 0, 0xff654321u);
        }
        const PictureParts pa = DescribePicture(a);
        const PictureParts pb = DescribePicture(b);
        const std::optional<std::vector<QRect>> update = UpdateBetween(pa, pb);
        if (!update) {
            // Only when the plain colours differ: some blob took three corners.
            QVERIFY(pa.plain != pb.plain);
            continue;
        }
        QVERIFY(CheckCovers(a, b, *update) >= 0);
    }
}

// Pictures whose plain colours or sizes differ (a research in other
// colours, a window of another size) are copied whole.
void TestFrameUpdate::wholeCopyWhenUntold()
{
    // The cross spans roughly x 20 to 44 and y 12 to 36, clear of the corners. `blue` differs from
    // `white` in background only, `wider` in width only.
    const QImage white = Picture(QSize(64, 48), Qt::white, Cross(QPoint(32, 24)));
    const QImage blue = Picture(QSize(64, 48), QColor(0, 0, 160), Cross(QPoint(32, 24)));
    const QImage wider = Picture(QSize(80, 48), Qt::white, Cross(QPoint(32, 24)));
    QVERIFY(!UpdateBetween(DescribePicture(white), DescribePicture(blue)));
    QVERIFY(!UpdateBetween(DescribePicture(white), DescribePicture(wider)));
    QVERIFY(!UpdateBetween(PictureParts{}, PictureParts{}));
    // The counterpart to the checks above: a picture compared with itself must give an update, so
    // refusing everything would not pass.
    QVERIFY(UpdateBetween(DescribePicture(white), DescribePicture(white)));
}

// Drawing text needs the application object that this macro creates, so the guiless variant would
// not do.
QTEST_MAIN(TestFrameUpdate)
#include "tst_frame_update.moc"
