// The measures in degrees of visual angle against tables computed
// independently with Python's math module (the chord between unit lines of
// sight; tests/data/make_visual_angle_reference.py), to 1e-9 degrees.
#include <QFile>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTextStream>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "scoring/VisualAngle.h"

using namespace vemra;

// Lets a DisplayGeometry travel inside a QVariant, which the "geometry" column of the data-driven
// test needs for addColumn and QFETCH. The macro specialises a Qt template, so it stands outside
// every namespace and names the type in full.
Q_DECLARE_METATYPE(vemra::DisplayGeometry)

namespace {

// An absolute bound, used alike for measures in degrees, for pixels per degree and for the gain.
constexpr double kTolerance = 1e-9;

// Gives the lines after the header, split at the commas. Empty cells are kept, so a row with
// absent measures still has its full number of fields. A file that cannot be opened gives an empty
// list, which the caller has to check; quoted commas are not understood.
QList<QStringList> ReadTable(const QString& name)
{
    QFile file(qEnvironmentVariable("VEMRA_TEST_DATA") + QLatin1Char('/') + name);
    QList<QStringList> rows;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return rows;
    }
    QTextStream in(&file);
    in.readLine();
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (!line.isEmpty()) {
            rows.append(line.split(QLatin1Char(',')));
        }
    }
    return rows;
}

// An empty cell stands for a measure that must be absent, which is not the same as a measure of 0.
std::optional<double> Cell(const QString& text)
{
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return text.toDouble();
}

// An absent expected value wants an absent measure.
QString Compare(const char* what, std::optional<double> got, std::optional<double> expected)
{
    // Presence is compared first, so that below this point either both values are there or neither
    // is, and testing `got` alone is enough to read both.
    if (got.has_value() != expected.has_value()) {
        return QStringLiteral("%1: %2 where %3 was expected")
            .arg(QLatin1String(what), got ? QString::number(*got, 'g', 17) : QStringLiteral("nothing"),
                 expected ? QString::number(*expected, 'g', 17) : QStringLiteral("nothing"));
    }
    // The comparison is negated on purpose of its result for NaN: a NaN difference is not <= the
    // tolerance, so it counts as a failure, where a plain `> kTolerance` would let it pass.
    if (got && !(std::fabs(*got - *expected) <= kTolerance)) {
        return QStringLiteral("%1: %2, expected %3").arg(QLatin1String(what)).arg(*got, 0, 'g', 17).arg(*expected, 0, 'g', 17);
    }
    return {};
}

// Reads the fields 1 to 5, so the row must have been checked for its length before. The source of
// the size is not in the table and is set to a constant.
DisplayGeometry GeometryOf(const QStringList& f)
{
    DisplayGeometry g;
    g.width_px = f[1].toInt();
    g.height_px = f[2].toInt();
    g.width_mm = f[3].toDouble();
    g.height_mm = f[4].toDouble();
    g.viewing_distance_mm = f[5].toDouble();
    g.size_source = size_source_entered;
    return g;
}

} // namespace

class TestVisualAngle : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void itemsAndResearchesMatchTheReference();
    void incompleteGeometryGivesNoMeasures_data();
    void incompleteGeometryGivesNoMeasures();
    void angularErrorTurnsCounterClockwiseAsSeen();
    void exactAngleDiffersFromSmallAngleApproximation();
    void geometryLine();
};

void TestVisualAngle::itemsAndResearchesMatchTheReference()
{
    const QList<QStringList> items = ReadTable(QStringLiteral("visual_angle_items.csv"));
    const QList<QStringList> researches = ReadTable(QStringLiteral("visual_angle_research.csv"));
    // Without this check an unreadable table would give no rows, the loops below would run zero
    // times, and the test would pass having compared nothing.
    QVERIFY2(items.size() >= 15 && researches.size() == 3, "the reference tables are missing or short");

    // The first loop collects the measured items by the key in field 0; the second hands them to
    // MeasureResearch. A research is therefore computed from measured angles, not from the
    // reference ones, and needs its item rows read before it.
    QHash<QString, std::vector<ItemAngles>> measured;
    QHash<QString, DisplayGeometry> geometries;
    QStringList failures;
    for (const QStringList& f : items) {
        QCOMPARE(f.size(), 20);
        const DisplayGeometry g = GeometryOf(f);
        // Fields 6 and 7 are the centre, 9 and 10 the stimulus, 11 and 12 the response. Field 8
        // comes last because the braces fill the members in their declared order.
        const ItemPositions p{f[6].toInt(), f[7].toInt(), f[9].toInt(), f[10].toInt(),
                              f[11].toInt(), f[12].toInt(), f[8].toInt()};
        const ItemAngles a = MeasureItem(g, p);
        measured[f[0]].push_back(a);
        geometries[f[0]] = g;
        // Names a failing row by its research and its four position fields.
        const QString where = f.mid(0, 1).join(QString()) + QLatin1Char(' ') + f.mid(9, 4).join(QLatin1Char(' '));
        for (const QString& failure :
             {Compare("stimulus_eccentricity_deg", a.stimulus_eccentricity_deg, Cell(f[13])),
              Compare("response_eccentricity_deg", a.response_eccentricity_deg, Cell(f[14])),
              Compare("distance_deg", a.distance_deg, Cell(f[15])), Compare("error_deg", a.error_deg, Cell(f[16])),
              Compare("radial_error_deg", a.radial_error_deg, Cell(f[17])), Compare("gain", a.gain, Cell(f[18])),
              Compare("angular_error_deg", a.angular_error_deg, Cell(f[19]))}) {
            if (!failure.isEmpty()) {
                failures << where + QStringLiteral(": ") + failure;
            }
        }
    }
    for (const QStringList& f : researches) {
        QCOMPARE(f.size(), 10);
        // operator[] would quietly add an empty entry for an unknown key, and the research would
        // then be measured from no items.
        QVERIFY2(measured.contains(f[0]), qPrintable(f[0]));
        const ResearchAngles r = MeasureResearch(geometries[f[0]], measured[f[0]]);
        for (const QString& failure :
             {Compare("px_per_deg_x", r.px_per_deg_x, Cell(f[1])), Compare("px_per_deg_y", r.px_per_deg_y, Cell(f[2])),
              Compare("mean_distance_deg", r.mean_distance_deg, Cell(f[3])),
              Compare("systematic_x_deg", r.systematic_x_deg, Cell(f[4])),
              Compare("systematic_y_deg", r.systematic_y_deg, Cell(f[5])),
              Compare("systematic_error_deg", r.systematic_error_deg, Cell(f[6])),
              Compare("variable_error_deg", r.variable_error_deg, Cell(f[7])),
              Compare("mean_abs_angular_error_deg", r.mean_abs_angular_error_deg, Cell(f[8])),
              Compare("mean_gain", r.mean_gain, Cell(f[9]))}) {
            if (!failure.isEmpty()) {
                failures << f[0] + QStringLiteral(": ") + failure;
            }
        }
    }
    // Differences are gathered over both tables and reported together, so one run shows how far an
    // error spreads.
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
}

void TestVisualAngle::incompleteGeometryGivesNoMeasures_data()
{
    QTest::addColumn<DisplayGeometry>("geometry");
    const DisplayGeometry good{1920, 1080, 531.0, 299.0, 570.0, size_source_entered};
    // Works on a copy of the complete geometry, so each row below spoils one member and nothing
    // else can explain the missing measures.
    auto with = [&](auto change) {
        DisplayGeometry g = good;
        change(g);
        return g;
    };
    QTest::newRow("no width in mm") << with([](DisplayGeometry& g) { g.width_mm = 0.0; });
    QTest::newRow("no height in mm") << with([](DisplayGeometry& g) { g.height_mm = 0.0; });
    QTest::newRow("no distance") << with([](DisplayGeometry& g) { g.viewing_distance_mm = 0.0; });
    QTest::newRow("negative distance") << with([](DisplayGeometry& g) { g.viewing_distance_mm = -570.0; });
    QTest::newRow("no pixels") << with([](DisplayGeometry& g) { g.width_px = 0; });
    // Infinity and NaN both slip past a check for values <= 0, so they need rows of their own.
    QTest::newRow("infinite size") << with([](DisplayGeometry& g) { g.width_mm = std::numeric_limits<double>::infinity(); });
    QTest::newRow("not a number") << with([](DisplayGeometry& g) { g.height_mm = std::nan(""); });
}

void TestVisualAngle::incompleteGeometryGivesNoMeasures()
{
    QFETCH(DisplayGeometry, geometry);
    // The stimulus lies 440 px from the centre, so with a complete geometry these positions would
    // have measures.
    const ItemAngles a = MeasureItem(geometry, ItemPositions{960, 540, 1400, 540, 1380, 550, 13});
    QCOMPARE(a, ItemAngles{});
    const ResearchAngles r = MeasureResearch(geometry, {a, a});
    QCOMPARE(r, ResearchAngles{});
    QCOMPARE(GeometryLine(geometry, r), QStringLiteral("No viewing distance and screen size: no results in degrees."));
}

void TestVisualAngle::angularErrorTurnsCounterClockwiseAsSeen()
{
    const DisplayGeometry g{1000, 1000, 300.0, 300.0, 500.0, size_source_entered};
    // Right of the centre; the response above it has turned counter-clockwise
    // (the screen's y grows downwards).
    QVERIFY(*MeasureItem(g, {500, 500, 800, 500, 800, 470, 10}).angular_error_deg > 0.0);
    QVERIFY(*MeasureItem(g, {500, 500, 800, 500, 800, 530, 10}).angular_error_deg < 0.0);
    // Across the negative x axis the difference stays within (-180, 180]:
    // from just below it to just above it is a small clockwise turn.
    const double across = *MeasureItem(g, {500, 500, 200, 501, 200, 499, 10}).angular_error_deg;
    // Seen with y upwards, the stimulus is at about -179.8 degrees and the response at about
    // +179.8. The plain difference is 359.6, which has to be brought back to about -0.4.
    QVERIFY2(across < 0.0 && across > -1.0, qPrintable(QString::number(across)));
    // Directly opposite is the closed end of the range: +180, not -180.
    QCOMPARE(*MeasureItem(g, {500, 500, 800, 500, 200, 500, 10}).angular_error_deg, 180.0);
}

void TestVisualAngle::exactAngleDiffersFromSmallAngleApproximation()
{
    // Two points 10 mm apart, 480 mm out at 570 mm: the lines of sight meet
    // the screen obliquely, and the angle is cos^2 of the eccentricity times
    // the one at the centre, far more than the columns' precision.
    const double far = VisualAngleDeg(475.0, 0.0, 485.0, 0.0, 570.0);
    // Distance over viewing distance taken as radians: 10 / 570 gives about 1.005 degrees. The
    // exact angle is about 0.588, since cos^2 of the eccentricity is 1 / (1 + (480 / 570)^2),
    // about 0.585.
    const double small = 10.0 / 570.0 * 180.0 / 3.14159265358979323846;
    QVERIFY(std::fabs(far - small) > 0.1);
    // At the centre both agree closely.
    QVERIFY(std::fabs(VisualAngleDeg(-0.5, 0.0, 0.5, 0.0, 570.0) - 1.0 / 570.0 * 180.0 / 3.14159265358979323846) < 1e-6);
    // The angle is symmetric and zero for a point with itself.
    QCOMPARE(VisualAngleDeg(100.0, 50.0, 100.0, 50.0, 570.0), 0.0);
    QCOMPARE(VisualAngleDeg(10.0, 20.0, -30.0, 40.0, 600.0), VisualAngleDeg(-30.0, 40.0, 10.0, 20.0, 600.0));
}

void TestVisualAngle::geometryLine()
{
    // 531 / 1920 and 298.6875 / 1080 are both 0.2765625 mm, so the pixels are square and the line
    // gives a single size for a degree.
    const DisplayGeometry g{1920, 1080, 531.0, 298.6875, 570.0, size_source_display};
    ResearchAngles r = MeasureResearch(g, {MeasureItem(g, {960, 540, 1400, 540, 1380, 545, 13}),
                                           MeasureItem(g, {960, 540, 500, 540, 530, 530, 13})});
    QCOMPARE(GeometryLine(g, r),
             QStringLiteral("Viewing distance 570 mm, screen 531 × 298.7 mm (display): 1° = 36.0 px; "
                            "target distance 0.70° (systematic 0.15°, variable 0.70°), angular error 1.0°, gain 0.95"));
    // Non-square pixels give both sizes of a degree; a research whose every
    // stimulus lies on the centre has no gain to show.
    const DisplayGeometry n{1280, 1024, 376.0, 250.0, 500.0, size_source_entered};
    // The pixels are 0.29375 mm wide and about 0.24414 mm high, so a degree of about 8.73 mm spans
    // 29.7 px across and 35.7 px down.
    r = MeasureResearch(n, {MeasureItem(n, {640, 512, 640, 512, 650, 512, 13})});
    const QString line = GeometryLine(n, r);
    QVERIFY2(line.contains(QStringLiteral("(entered): 1° = 29.7 × 35.7 px;")), qPrintable(line));
    QVERIFY2(line.endsWith(QStringLiteral("angular error *°, gain *")), qPrintable(line));
}

// Runs the tests without an application object; files, text and arithmetic need none.
QTEST_APPLESS_MAIN(TestVisualAngle)
#include "tst_visual_angle.moc"
