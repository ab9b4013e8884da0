// The station's display geometry: which reported sizes are trusted, what is
// kept per screen in the configuration file, and the ranges of the fields.
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "settings/StationGeometry.h"

using namespace vemra;

class TestStationGeometry : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void reportedSizeIsTrustedOnlyWhenPlausible_data();
    void reportedSizeIsTrustedOnlyWhenPlausible();
    void keptPerScreenBetweenStarts();
    void ranges_data();
    void ranges();
    void disagreementWithTheReport();
};

void TestStationGeometry::reportedSizeIsTrustedOnlyWhenPlausible_data()
{
    QTest::addColumn<int>("width_px");
    QTest::addColumn<int>("height_px");
    QTest::addColumn<QSizeF>("reported");
    QTest::addColumn<bool>("usable");
    QTest::newRow("a 24-inch monitor") << 1920 << 1080 << QSizeF(531, 299) << true;
    QTest::newRow("aspect 4.9 % off") << 1000 << 1000 << QSizeF(300, 315.4) << true;
    QTest::newRow("aspect 6 % off") << 1000 << 1000 << QSizeF(300, 319.2) << false;
    QTest::newRow("none reported") << 1920 << 1080 << QSizeF(0, 0) << false;
    QTest::newRow("a projector's 160 x 90 cm guess") << 1920 << 1080 << QSizeF(1600, 900) << true;
    QTest::newRow("below 100 mm") << 1600 << 900 << QSizeF(96, 54) << false;
    QTest::newRow("square pixels reported as 4:3 of a 16:9 mode") << 1920 << 1080 << QSizeF(400, 300) << false;
}

void TestStationGeometry::reportedSizeIsTrustedOnlyWhenPlausible()
{
    QFETCH(int, width_px);
    QFETCH(int, height_px);
    QFETCH(QSizeF, reported);
    QFETCH(bool, usable);
    const ScreenIdentity screen{QStringLiteral("DP-1"), width_px, height_px, reported};
    QCOMPARE(UsableReportedSize(screen).has_value(), usable);
}

void TestStationGeometry::keptPerScreenBetweenStarts()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Vemra.conf"));
    const ScreenIdentity monitor{QStringLiteral("DP-1"), 1920, 1080, QSizeF(531, 299)};
    const ScreenIdentity other_mode{QStringLiteral("DP-1"), 1280, 720, QSizeF(531, 299)};
    const ScreenIdentity unreported{QStringLiteral("HDMI/2"), 1024, 768, QSizeF()};
    {
        QSettings settings(file, QSettings::IniFormat);
        // Nothing entered yet: the display's size and no distance.
        DisplayGeometry g = LoadStationGeometry(settings, monitor);
        QCOMPARE(g, (DisplayGeometry{1920, 1080, 531.0, 299.0, 0.0, size_source_display}));
        QVERIFY(!g.isComplete());
        g.viewing_distance_mm = 570.0;
        SaveStationGeometry(settings, monitor, g);
        const DisplayGeometry entered{1024, 768, 305.0, 228.5, 650.0, size_source_entered};
        SaveStationGeometry(settings, unreported, entered);
    }
    QSettings settings(file, QSettings::IniFormat);
    // The reported size stays the display's, not stored as if entered.
    QCOMPARE(LoadStationGeometry(settings, monitor),
             (DisplayGeometry{1920, 1080, 531.0, 299.0, 570.0, size_source_display}));
    QCOMPARE(LoadStationGeometry(settings, unreported),
             (DisplayGeometry{1024, 768, 305.0, 228.5, 650.0, size_source_entered}));
    // The same monitor in another mode is a screen of its own.
    QCOMPARE(LoadStationGeometry(settings, other_mode).viewing_distance_mm, 0.0);
    // Without a usable report and nothing entered, no size at all.
    const DisplayGeometry none = LoadStationGeometry(settings, ScreenIdentity{QStringLiteral("VGA-1"), 800, 600, QSizeF(10, 10)});
    QCOMPARE(none.width_mm, 0.0);
    QCOMPARE(none.height_mm, 0.0);
    QVERIFY(none.size_source.isEmpty());
    // A value spoiled by hand in the file is no size.
    settings.setValue(StationGeometryKey(unreported) + QStringLiteral("/viewing_distance_mm"), QStringLiteral("far"));
    QCOMPARE(LoadStationGeometry(settings, unreported).viewing_distance_mm, 0.0);
    // So is one the settings could not have entered: a size of 5 mm or a
    // distance of 5 mm would give every result in degrees a wrong value.
    settings.setValue(StationGeometryKey(unreported) + QStringLiteral("/viewing_distance_mm"), 5.0);
    settings.setValue(StationGeometryKey(unreported) + QStringLiteral("/width_mm"), 5.0);
    const DisplayGeometry spoiled = LoadStationGeometry(settings, unreported);
    QCOMPARE(spoiled.viewing_distance_mm, 0.0);
    QCOMPARE(spoiled.width_mm, 0.0);
    QVERIFY(!spoiled.isComplete());
    settings.setValue(StationGeometryKey(monitor) + QStringLiteral("/width_mm"), 1.0e9);
    settings.setValue(StationGeometryKey(monitor) + QStringLiteral("/height_mm"), 299.0);
    QCOMPARE(LoadStationGeometry(settings, monitor),
             (DisplayGeometry{1920, 1080, 531.0, 299.0, 570.0, size_source_display}));
}

void TestStationGeometry::ranges_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("distance_ok");
    QTest::addColumn<bool>("size_ok");
    QTest::newRow("99.9") << 99.9 << false << false;
    QTest::newRow("100") << 100.0 << false << true;
    QTest::newRow("249.9") << 249.9 << false << true;
    QTest::newRow("250") << 250.0 << true << true;
    QTest::newRow("3000") << 3000.0 << true << true;
    QTest::newRow("3000.1") << 3000.1 << false << true;
    QTest::newRow("5000.1") << 5000.1 << false << false;
    QTest::newRow("0") << 0.0 << false << false;
    QTest::newRow("nan") << std::nan("") << false << false;
}

void TestStationGeometry::ranges()
{
    QFETCH(double, value);
    QFETCH(bool, distance_ok);
    QFETCH(bool, size_ok);
    QCOMPARE(ViewingDistanceProblem(value).isEmpty(), distance_ok);
    QCOMPARE(ScreenSizeProblem(value).isEmpty(), size_ok);
    if (!distance_ok) {
        QCOMPARE(ViewingDistanceProblem(value), QStringLiteral("The viewing distance must be from 250 to 3000 mm."));
    }
}

void TestStationGeometry::disagreementWithTheReport()
{
    const ScreenIdentity monitor{QStringLiteral("DP-1"), 1920, 1080, QSizeF(530, 300)};
    QVERIFY(!DisagreesWithReport(monitor, 583.0, 330.0));   // 10 % on both sides
    QVERIFY(DisagreesWithReport(monitor, 583.1, 300.0));
    QVERIFY(DisagreesWithReport(monitor, 530.0, 269.9));
    // Without a usable report there is nothing to disagree with.
    QVERIFY(!DisagreesWithReport(ScreenIdentity{QStringLiteral("X"), 1920, 1080, QSizeF()}, 100.0, 100.0));
}

QTEST_APPLESS_MAIN(TestStationGeometry)
#include "tst_station_geometry.moc"
