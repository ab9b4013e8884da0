// The screen grid, the check before a run, the fixed and pseudorandom
// layouts, the digit sequences and the random range.
#include "run/Layout.h"
#include "run/Random.h"
#include "run/ResearchState.h"
#include "settings/ResearchSettings.h"

#include <QtTest>

#include <set>

using namespace vemra;

namespace {

// The grid of a 1920 x 1080 full-screen window with no frame.
ResearchState GridState(int cw = 1920, int ch = 1080, int w = 1920, int h = 1080)
{
    // The grid must be filled before anything that reads the centre, the steps, the margin or the
    // limits. The first two sizes are the client area, the last two the whole window.
    ResearchState s;
    UpdateScreenGrid(s, cw, ch, w, h);
    return s;
}

// Returns a state with both grid and storage ready. The item count and second task go into the
// settings first, because AllocateResearch sizes the state from them: 52 items give 52 stimulus
// entries. Client area and window get the same size here.
ResearchState Allocated(int items, int second = NoSecondTask, int cw = 1920, int ch = 1080)
{
    ResearchState s = GridState(cw, ch, cw, ch);
    ResearchSettings settings;
    settings.items = items;
    settings.second = second;
    AllocateResearch(s, settings);
    return s;
}

int QuadrantOf(Point p, int cx, int cy)
{
    // The comparison is strict, so a point exactly on a centre line counts as right or down.
    const bool left = p.x < cx;
    const bool up = p.y < cy;
    return up ? (left ? UpLeft : UpRight) : (left ? DownLeft : DownRight);
}

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills the table for
// the slot it is named after, which then runs once per row.
class LayoutTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before each test function and each data row, so a seed fixed by one test does not carry
    // over into the next.
    void init() { FixRandomSeedForTesting(std::nullopt); }

    void grid_data()
    {
        QTest::addColumn<QList<int>>("sizes");   // cw, ch, w, h
        QTest::addColumn<QList<int>>("expect");  // cx, cy, sx, sy, margin, right, bottom
        // Steps are 1920 / 20 = 96 and 1080 / 15 = 72. The margin is a tenth of the window width,
        // 192, and the limits are the client size less that margin: 1728 and 888.
        QTest::newRow("full hd") << QList<int>{1920, 1080, 1920, 1080}
                                 << QList<int>{960, 540, 96, 72, 192, 1728, 888};
        // halves go to the even neighbour: 515, 382.5 -> 382, 51.5 -> 52, 104.5 -> 104
        QTest::newRow("halves") << QList<int>{1030, 765, 1045, 780}
                                << QList<int>{515, 382, 52, 51, 104, 926, 661};
        // Both centres are halves with an odd lower neighbour, so they go up: 515.5 to 516 and
        // 383.5 to 384. The margin, 103.5, becomes 104, which leaves 1031 - 104 = 927 and 767 -
        // 104 = 663.
        QTest::newRow("odd halves") << QList<int>{1031, 767, 1035, 900}
                                    << QList<int>{516, 384, 52, 51, 104, 927, 663};
    }
    void grid()
    {
        QFETCH(QList<int>, sizes);
        QFETCH(QList<int>, expect);
        const ResearchState s = GridState(sizes[0], sizes[1], sizes[2], sizes[3]);
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE((QList<int>{s.centre_x, s.centre_y, s.step_x, s.step_y, s.margin, s.right_limit,
                             s.bottom_limit}),
                 expect);
    }

    void validate_data()
    {
        QTest::addColumn<int>("form");
        QTest::addColumn<int>("items");
        QTest::addColumn<int>("diameter");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("used_diameter");
        QTest::addColumn<bool>("reduced");
        const QString by4 = "Item count must be divide by 4 (4,8,12,16,20,..)";
        const QString range = "For selected FormA or FormB item count must in range 24..52";
        // margin on the full-hd grid is 192
        QTest::newRow("pseudo 30") << int(FormPseudorandom) << 30 << 26 << false << by4 << 26 << false;
        // 56 lies outside 24..52 but is accepted, since that range holds only for the two fixed
        // forms.
        QTest::newRow("pseudo 56") << int(FormPseudorandom) << 56 << 26 << true << QString() << 26 << false;
        // The odd diameter also tests the radius, which is a whole-number division: 27 / 2 = 13.
        QTest::newRow("pseudo 4") << int(FormPseudorandom) << 4 << 27 << true << QString() << 27 << false;
        // A circle wider than the margin is left alone here; only the fixed forms reduce it.
        QTest::newRow("pseudo huge circle") << int(FormPseudorandom) << 8 << 300 << true << QString() << 300 << false;
        // 56 divides by 4, so the range is the only rule it breaks. The row with 26 items is the
        // reverse case: inside the range but not divisible.
        QTest::newRow("A 56") << int(FormA) << 56 << 26 << false << range << 26 << false;
        QTest::newRow("B 20") << int(FormB) << 20 << 26 << false << range << 26 << false;
        QTest::newRow("A 24") << int(FormA) << 24 << 26 << true << QString() << 26 << false;
        QTest::newRow("B 52") << int(FormB) << 52 << 26 << true << QString() << 26 << false;
        QTest::newRow("A 26") << int(FormA) << 26 << 26 << false << by4 << 26 << false;
        // Equality already counts as too large. The diameter stays 192, yet the message about the
        // reduction is still given.
        QTest::newRow("A diameter = margin") << int(FormA) << 24 << 192 << true << QString() << 192 << true;
        QTest::newRow("B diameter > margin") << int(FormB) << 24 << 251 << true << QString() << 192 << true;
        // the reduction happens even when the count is refused
        QTest::newRow("A reduced, refused") << int(FormA) << 30 << 200 << false << by4 << 192 << true;
    }
    void validate()
    {
        QFETCH(int, form);
        QFETCH(int, items);
        QFETCH(int, diameter);
        QFETCH(bool, ok);
        QFETCH(QString, error);
        QFETCH(int, used_diameter);
        QFETCH(bool, reduced);
        // The grid has to exist before the check, because the diameter is compared with its
        // margin.
        ResearchState s = GridState();
        ResearchSettings settings;
        settings.form = form;
        settings.items = items;
        settings.diameter = diameter;
        const RunSettingsCheck check = ValidateRunSettings(s, settings);
        QCOMPARE(check.ok, ok);
        QCOMPARE(check.error, error);
        QCOMPARE(s.circle_diameter, used_diameter);
        QCOMPARE(s.circle_radius, used_diameter / 2);
        if (reduced) {
            // The number in the text is fixed, so each row marked as reduced must end at the
            // full-hd margin of 192.
            QCOMPARE(check.information,
                     QString("The selected circle diameter is too large for this screen width/height.?\n"
                             "The diameter is automatically reduced to a smaller value d= 192"));
        } else {
            QVERIFY(check.information.isEmpty());
        }
    }

    void formA_entries()
    {
        // 52 items is the largest count the fixed forms accept, so the whole table is visible.
        ResearchState s = Allocated(52);
        LayoutFormA(s);
        // M 192, R 1728, B 888, SX 96, SY 72
        const QList<QPair<int, Point>> spots = {
            {1, {192, 192}},  {2, {1728, 888}},  {3, {1632, 192}}, {4, {288, 888}},
            {9, {288, 744}},  {25, {1632, 480}}, {29, {1344, 888}}, {30, {672, 888}},
            {45, {480, 408}}, {49, {1152, 888}}, {50, {1152, 264}}, {52, {768, 816}},
        };
        // Item numbers start at 1, hence the - 1. As an example, item 9 is at M + SX = 192 + 96 =
        // 288 and B - 2*SY = 888 - 144 = 744.
        for (const auto& [item, p] : spots) {
            QCOMPARE(s.stimulus[item - 1], p);
        }
        // every block of four holds one position in each quadrant, and no two coincide
        std::set<std::pair<int, int>> distinct;
        // 13 blocks of four cover the 52 entries. Because each block is balanced, a run with fewer
        // items stays balanced as long as its count divides by 4.
        for (int block = 0; block < 13; ++block) {
            std::set<int> quadrants;
            for (int k = 0; k < 4; ++k) {
                const Point p = s.stimulus[block * 4 + k];
                quadrants.insert(QuadrantOf(p, s.centre_x, s.centre_y));
                distinct.insert({p.x, p.y});
            }
            QCOMPARE(quadrants.size(), std::size_t(4));
        }
        // The quadrant test alone would not notice two blocks sharing a position, so the points
        // are also counted as a set.
        QCOMPARE(distinct.size(), std::size_t(52));
    }

    void fixed_forms_use_first_entries()
    {
        // 24 and 52 are the ends of the accepted range, 28 the next valid count after the lowest.
        for (int items : {24, 28, 52}) {
            ResearchState a = Allocated(items);
            LayoutFormA(a);
            ResearchState b = Allocated(items);
            LayoutFormB(b, 1920);
            const auto table = FormATable(a);
            QCOMPARE(int(a.stimulus.size()), items);
            for (int i = 0; i < items; ++i) {
                QCOMPARE(a.stimulus[i], table[i]);
                // Form B is Form A mirrored across the given width: x becomes 1920 - x and y is
                // unchanged.
                QCOMPARE(b.stimulus[i], (Point{1920 - table[i].x, table[i].y}));
            }
        }
        // the mirror exchanges left and right: M + n*SX becomes R - n*SX
        ResearchState b = Allocated(24);
        LayoutFormB(b, 1920);
        // Item 1 of Form A has x = 192, so its mirror is 1920 - 192 = 1728. Item 4 has x = 288,
        // which gives 1632.
        QCOMPARE(b.stimulus[0], (Point{1728, 192}));
        QCOMPARE(b.stimulus[3], (Point{1632, 888}));
    }

    void pseudorandom_data()
    {
        QTest::addColumn<int>("items");
        QTest::addColumn<int>("cw");
        QTest::addColumn<int>("ch");
        QTest::addColumn<int>("diameter");
        QTest::newRow("4 items") << 4 << 1920 << 1080 << 26;
        QTest::newRow("256 items") << 256 << 1920 << 1080 << 26;
        QTest::newRow("256 odd screen") << 256 << 1023 << 767 << 50;
        QTest::newRow("small screen") << 64 << 640 << 480 << 10;
    }
    void pseudorandom()
    {
        QFETCH(int, items);
        QFETCH(int, cw);
        QFETCH(int, ch);
        QFETCH(int, diameter);
        const auto regions = PseudorandomRegions(cw, ch, diameter);
        // The distance kept from the screen edge is 5% of the shorter side plus one diameter. For
        // 1920 x 1080 and 26 that is 54 + 26 = 80; for 1023 x 767 and 50 it is 38 + 50 = 88.
        const int off = qRound(0.05 * std::min(cw, ch)) + diameter;
        QCOMPARE(regions[UpLeft].x_from, off);
        QCOMPARE(regions[UpRight].x_to, cw - off);
        QCOMPARE(regions[DownLeft].y_to, ch - off);
        // The two parts round differently, which shows on odd widths: 1023 gives 255 + 512 = 767.
        QCOMPARE(regions[DownRight].x_from, cw / 4 + qRound(cw / 2.0));

        for (std::uint32_t seed : {1u, 2u, 77u}) {
            FixRandomSeedForTesting(seed);
            ResearchState s = Allocated(items, NoSecondTask, cw, ch);
            // Set by hand because Allocated takes no diameter. It must equal the one given to
            // PseudorandomRegions, or the points would be compared with other regions.
            s.circle_diameter = diameter;
            LayoutPseudorandom(s, cw, ch);
            int counts[4] = {};
            for (const Point& p : s.stimulus) {
                int found = -1;
                for (int q = 0; q < 4; ++q) {
                    const Region& r = regions[q];
                    // Both ends of a region belong to it.
                    if (p.x >= r.x_from && p.x <= r.x_to && p.y >= r.y_from && p.y <= r.y_to) {
                        found = q;
                    }
                }
                // Returns from the test on failure, so counts is not indexed with -1 below.
                QVERIFY2(found >= 0, qPrintable(QString("%1,%2 outside every region").arg(p.x).arg(p.y)));
                ++counts[found];
            }
            for (int q = 0; q < 4; ++q) {
                // Each quadrant gets exactly a quarter, for example 64 of 256, whatever the seed.
                QCOMPARE(counts[q], items / 4);
            }
        }
    }

    void pseudorandom_reaches_bounds_and_shuffles()
    {
        // Over many draws the region bounds themselves are hit, and the
        // quadrant of the first item varies.
        const auto r = PseudorandomRegions(400, 300, 10)[UpLeft];
        std::set<int> xs;
        std::set<int> first_quadrants;
        // 60 seeds with 64 points per quadrant give 3840 draws in this region. The seeds are
        // fixed, so the outcome repeats from run to run.
        for (std::uint32_t seed = 1; seed <= 60; ++seed) {
            FixRandomSeedForTesting(seed);
            ResearchState s = Allocated(256, NoSecondTask, 400, 300);
            s.circle_diameter = 10;
            LayoutPseudorandom(s, 400, 300);
            for (const Point& p : s.stimulus) {
                // The two upper bounds are enough to pick out the upper left region, as the others
                // begin beyond one of them.
                if (p.x <= r.x_to && p.y <= r.y_to) {
                    xs.insert(p.x);
                }
            }
            first_quadrants.insert(QuadrantOf(s.stimulus[0], 200, 150));
        }
        QVERIFY(xs.count(r.x_from) == 1);
        QVERIFY(xs.count(r.x_to) == 1);
        QCOMPARE(first_quadrants.size(), std::size_t(4));
    }

    void place_in_free_slot_fills_only_free()
    {
        // Two of the eight slots are taken by hand, so the six calls below fill exactly the rest.
        // A slot counts as free while it holds the default Point.
        ResearchState s = Allocated(8);
        s.stimulus[0] = {5, 5};
        s.stimulus[3] = {6, 6};
        for (int i = 0; i < 6; ++i) {
            PlaceInFreeSlot(s, 100 + i, 1);
        }
        QCOMPARE(s.stimulus[0], (Point{5, 5}));
        QCOMPARE(s.stimulus[3], (Point{6, 6}));
        std::set<int> placed;
        for (const Point& p : s.stimulus) {
            QVERIFY(!(p == Point{}));
            placed.insert(p.x);
        }
        // The x values 5, 6 and 100 to 105 are all different, so eight distinct ones mean that no
        // placed point was overwritten or lost.
        QCOMPARE(placed.size(), std::size_t(8));
        PlaceInFreeSlot(s, 999, 999);  // no free slot left: returns, changes nothing
        QVERIFY(std::none_of(s.stimulus.begin(), s.stimulus.end(), [](Point p) { return p.x == 999; }));
    }

    void digit_strings()
    {
        FixRandomSeedForTesting(11u);
        for (int count : {2, 3, 10}) {
            ResearchState s = Allocated(200, NumbersMemorize);
            GenerateDigitStrings(s, count);
            // Equal neighbours are forbidden, but a digit may return after one other, as in 3 7 3.
            // The flag shows that such strings do occur.
            bool alternation = false;
            std::set<QChar> seen;
            for (const QString& digits : s.digit_strings) {
                QCOMPARE(digits.size(), count);
                for (int i = 0; i < digits.size(); ++i) {
                    QVERIFY(digits[i].isDigit());
                    seen.insert(digits[i]);
                    if (i > 0) {
                        QVERIFY2(digits[i] != digits[i - 1], qPrintable(digits));
                    }
                    if (i > 1 && digits[i] == digits[i - 2]) {
                        alternation = true;
                    }
                }
            }
            QCOMPARE(seen.size(), std::size_t(10));
            // Two digits are too short for a digit to return, so the flag can only be set from
            // three on.
            if (count > 2) {
                QVERIFY(alternation);
            }
        }
    }

    void reseeding_repeats_under_fixed_seed()
    {
        FixRandomSeedForTesting(5u);
        ResearchState a = Allocated(40, NumbersMemorize);
        GenerateDigitStrings(a, 6);
        // The seed is not fixed again before the second state. Equal strings therefore show that
        // generation starts anew from the fixed seed on each call instead of continuing the
        // sequence.
        ResearchState b = Allocated(40, NumbersMemorize);
        GenerateDigitStrings(b, 6);
        QCOMPARE(a.digit_strings, b.digit_strings);
        FixRandomSeedForTesting(6u);
        GenerateDigitStrings(b, 6);
        QVERIFY(a.digit_strings != b.digit_strings);
    }

    void random_between()
    {
        // Seeds the generator directly, since RandomBetween and RandomUnit are called here without
        // a layout or digit function around them.
        SeedRandom(3u);
        std::set<int> seen;
        for (int i = 0; i < 2000; ++i) {
            const int v = RandomBetween(5, 2);  // either order
            QVERIFY(v >= 2 && v <= 5);
            seen.insert(v);
            const int w = RandomBetween(-3, 3);
            QVERIFY(w >= -3 && w <= 3);
            const double r = RandomUnit();
            QVERIFY(r >= 0.0 && r < 1.0);
        }
        // Both ends are included, so 2, 3, 4 and 5 must all have turned up.
        QCOMPARE(seen.size(), std::size_t(4));
        // A range of one value is valid and returns that value.
        QCOMPARE(RandomBetween(7, 7), 7);
    }
};

// No application object is created, as these tests need neither an event loop nor a window. The
// moc include below is needed because the Q_OBJECT class is defined in this source file.
QTEST_APPLESS_MAIN(LayoutTest)
#include "tst_layout.moc"
