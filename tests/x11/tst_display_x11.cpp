// A real research on an X server whose screen has a known physical size:
// Xvfb at 1280 x 1024 pixels, whose RandR monitor it reports at 96 dots per
// inch, 339 x 271 mm (as a monitor's EDID gives its output a size). The
// display's size becomes the station's default and is stored as "display";
// a size entered in its place is stored as "entered". Either way every item
// has its degrees.
#include "support/AppFixture.h"

#include "app/Unit1.h"
#include "run/Unit2.h"
#include "settings/ResearchSettings.h"
#include "settings/StationGeometry.h"
#include "settings/Unit5.h"

#include <QPushButton>
#include <QScreen>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <cmath>

using namespace vemra;

namespace {

// Xvfb's RandR size of a 1280 x 1024 screen: whole millimetres at 96 dpi.
constexpr int kMonitorWidthMm = 339;   // 1280 / 96 * 25.4 = 338.7
constexpr int kMonitorHeightMm = 271;  // 1024 / 96 * 25.4 = 270.9

} // namespace

class TestDisplayX11 : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void researchStoresItsDisplay_data();
    void researchStoresItsDisplay();
};

void TestDisplayX11::researchStoresItsDisplay_data()
{
    QTest::addColumn<bool>("entered");
    QTest::newRow("the display's size") << false;
    QTest::newRow("an entered size") << true;
}

void TestDisplayX11::researchStoresItsDisplay()
{
    QFETCH(bool, entered);
    QTemporaryDir station;
    UseStationSettings(station.filePath(QStringLiteral("station.conf")));
    struct StopUsing {
        ~StopUsing() { StopUsingStationSettings(); }
    } stop_using;
    test::AppFixture app;
    QVERIFY(app.createDatabase());
    app.start();
    TForm2* form = Form2;
    QScreen* screen = form->screen();
    QVERIFY(screen);
    QCOMPARE(screen->geometry().size(), QSize(1280, 1024));
    // The monitor's size as RandR gives it.
    const ScreenIdentity identity = IdentifyScreen(screen);
    QCOMPARE(identity.reported_mm, QSizeF(kMonitorWidthMm, kMonitorHeightMm));

    DisplayGeometry g = StationGeometryOf(screen);
    QCOMPARE(g.size_source, size_source_display);
    QCOMPARE(g.width_mm, identity.reported_mm.width());
    QVERIFY(!g.isComplete());  // no distance yet
    g.viewing_distance_mm = 600.0;
    if (entered) {
        g.width_mm = 300.0;
        g.height_mm = 240.0;
        g.size_source = size_source_entered;
    }
    SaveStationGeometryOf(screen, g);

    ResearchSettings& settings = Form5->settings;
    settings.second = NoSecondTask;
    settings.items = 4;
    settings.timer1 = 300;
    settings.timer2 = 100;
    settings.timer3 = 300;
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    QTest::mouseClick(form->Next, Qt::LeftButton);
    QTest::mouseClick(form->StartTask, Qt::LeftButton);
    const int items = Research().item_count;
    QCOMPARE(Research().display_geometry, g);
    for (int i = 0; i < items; ++i) {
        QTRY_VERIFY_WITH_TIMEOUT(form->cursor().shape() == Qt::CrossCursor, 10000);
        QTest::mouseClick(form, Qt::LeftButton, {}, QPoint(100 + 50 * i, 80 + 20 * i));
        QTest::keyClick(form, Qt::Key_Return);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), 10000);
    QVERIFY2(app.script.messages().join(QLatin1Char('|')).contains(QStringLiteral("id= 1")),
             qPrintable(app.script.messages().join(QLatin1Char('|'))));

    QSqlQuery q(Form1->con.database());
    QVERIFY(q.exec(QStringLiteral("SELECT width_px, height_px, width_mm, height_mm, viewing_distance_mm, "
                                  "size_source FROM VemraDisplay WHERE research_id = 1")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), identity.width_px);
    QCOMPARE(q.value(1).toInt(), identity.height_px);
    QCOMPARE(q.value(2).toDouble(), g.width_mm);
    QCOMPARE(q.value(3).toDouble(), g.height_mm);
    QCOMPARE(q.value(4).toDouble(), 600.0);
    QCOMPARE(q.value(5).toString(), entered ? size_source_entered : size_source_display);
    QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM VemraItems WHERE research_id = 1 AND "
                                  "distance_deg IS NOT NULL AND stimulus_eccentricity_deg > 0")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), items);
}

QTEST_MAIN(TestDisplayX11)
#include "tst_display_x11.moc"
