// Research settings, their derived second-task interval, and the research
// state's allocation.
#include "base/Rounding.h"
#include "run/ResearchState.h"
#include "settings/ResearchSettings.h"

#include <QTest>

using namespace vemra;

// Checks half-even rounding, the settings' defaults and ranges, the second-task interval derived
// from them, the diameter bound and the sizing of the research state's arrays. Qt Test calls a
// slot ending in _data first to build a table, then runs the slot of the same name once per row,
// where QFETCH reads the columns by name. The first two allocation tests start from old contents,
// so they show what is reset or kept as well as what is sized.
class TestSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void roundHalfEven_data();
    void roundHalfEven();
    void secondTaskInterval_data();
    void secondTaskInterval();
    void defaults();
    void ranges();
    void diameterBound_data();
    void diameterBound();
    void allocateResearch();
    void allocateKeepsOtherSecondTaskArrays();
    void allocateItemArrays();
};

// A value halfway between two integers goes to the even one: 2.5 gives 2 but 3.5 gives 4, and the
// negative rows mirror this. The rows 2.4999 and 2.5001 show that the rule applies to an exact
// half only.
void TestSettings::roundHalfEven_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("expected");
    QTest::newRow("2.5") << 2.5 << 2;
    QTest::newRow("3.5") << 3.5 << 4;
    QTest::newRow("-2.5") << -2.5 << -2;
    QTest::newRow("-3.5") << -3.5 << -4;
    QTest::newRow("2.4999") << 2.4999 << 2;
    QTest::newRow("2.5001") << 2.5001 << 3;
    QTest::newRow("0.5") << 0.5 << 0;
    QTest::newRow("1023.5") << 1023.5 << 1024;
}

void TestSettings::roundHalfEven()
{
    QFETCH(double, value);
    QFETCH(int, expected);
    QCOMPARE(RoundHalfEven(value), expected);
}

// The expected values fit timer3 / (second_cnt - 1) for digits (second 1) and half of that for
// shapes (second 2), cut down to a multiple of 10. For example, 2000 ms with 10 shapes gives 2000
// / 18 = 111.1, so 110. With no second task (second 0) the interval is 0.
void TestSettings::secondTaskInterval_data()
{
    QTest::addColumn<int>("second");
    QTest::addColumn<int>("timer3");
    QTest::addColumn<int>("second_cnt");
    QTest::addColumn<int>("expected");
    QTest::newRow("defaults: digits 3 of 2000") << 1 << 2000 << 3 << 1000;
    QTest::newRow("shapes 3 of 2000") << 2 << 2000 << 3 << 500;
    QTest::newRow("shapes 10 of 2000: 111.1 down to 110") << 2 << 2000 << 10 << 110;
    QTest::newRow("shapes 4 of 200: 33.3 down to 30") << 2 << 200 << 4 << 30;
    QTest::newRow("digits 10 of 200: 22.2 down to 20") << 1 << 200 << 10 << 20;
    QTest::newRow("shapes 10 of 1000: 55.6 -> 56 -> 50") << 2 << 1000 << 10 << 50;
    QTest::newRow("shapes 10 of 900: exactly 50") << 2 << 900 << 10 << 50;
    QTest::newRow("digits 2 of 10000") << 1 << 10000 << 2 << 10000;
    QTest::newRow("shapes 5 of 2010: 251.25 down to 250") << 2 << 2010 << 5 << 250;
    QTest::newRow("below a tick is 0: shapes 10 of 170 (9.44)") << 2 << 170 << 10 << 0;
    QTest::newRow("no second task") << 0 << 2000 << 3 << 0;
    QTest::newRow("no second task whatever the count") << 0 << 200 << 10 << 0;
}

void TestSettings::secondTaskInterval()
{
    QFETCH(int, second);
    QFETCH(int, timer3);
    QFETCH(int, second_cnt);
    QFETCH(int, expected);
    ResearchSettings s;
    s.second = second;
    s.timer3 = timer3;
    s.second_cnt = second_cnt;
    QCOMPARE(s.SecondTaskInterval(), expected);
    QCOMPARE(s.SecondTaskInterval() % tick_ms, 0);
}

void TestSettings::defaults()
{
    const ResearchSettings s;
    QCOMPARE(s.form, int(FormPseudorandom));
    // The default count of 4 is valid for the pseudorandom form only; forms A and B start at 24.
    QCOMPARE(s.items, 4);
    QCOMPARE(s.second, int(NumbersMemorize));
    QCOMPARE(s.second_cnt, 3);
    QCOMPARE(s.diameter, 26);
    QCOMPARE(s.timer1, 3000);
    QCOMPARE(s.timer2, 100);
    QCOMPARE(s.timer3, 2000);
    QVERIFY(s.save_w);
    QVERIFY(s.save_db);
    QVERIFY(!s.m_click);
    QCOMPARE(s.circle_color, QColor(Qt::black));
    QCOMPARE(s.square_color, QColor(Qt::red));
    QVERIFY(!s.square_color_set);
    QCOMPARE(s.background_color, QColor(Qt::white));
    QCOMPARE(s.cross_color, QColor(Qt::black));
    QVERIFY(!s.has_own_instructions);
}

void TestSettings::ranges()
{
    const SettingRange pseudo = ResearchSettings::ItemsRange(FormPseudorandom);
    QCOMPARE(pseudo.min, 4);
    QCOMPARE(pseudo.max, 256);
    QCOMPARE(pseudo.step, 4);
    for (int form : {int(FormA), int(FormB)}) {
        const SettingRange fixed = ResearchSettings::ItemsRange(form);
        QCOMPARE(fixed.min, 24);
        QCOMPARE(fixed.max, 52);
        QCOMPARE(fixed.step, 4);
        QVERIFY(!fixed.contains(4));
        QVERIFY(fixed.contains(52));
        // 26 lies between 24 and 52 but off the grid of 4 that starts at 24, so contains must test
        // the step as well as the bounds.
        QVERIFY(!fixed.contains(26));
    }
    QVERIFY(ResearchSettings::timer2_range.contains(50));
    QVERIFY(!ResearchSettings::timer2_range.contains(55));
    QVERIFY(ResearchSettings::timer3_range.contains(200));
    QVERIFY(!ResearchSettings::timer3_range.contains(100));
}

// The bound is 5 percent of the larger side, whichever that is, rounded half to even: 1050 gives
// 52.5 and so 52, while 1070 gives 53.5 and so 54.
void TestSettings::diameterBound_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("expected");
    QTest::newRow("1024x768") << 1024 << 768 << 51;    // 51.2
    QTest::newRow("1920x1080") << 1920 << 1080 << 96;
    QTest::newRow("1050 tall: 52.5 to even") << 800 << 1050 << 52;
    QTest::newRow("1070: 53.5 to even") << 1070 << 600 << 54;
}

void TestSettings::diameterBound()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, expected);
    QCOMPARE(DiameterBound(width, height), expected);
}

void TestSettings::allocateResearch()
{
    ResearchState state;
    state.sum_up_left = 5.0;
    state.sum_down_right = 7.0;
    // One old point is left at index 0. A plain resize to 4 would keep it, so the loop below shows
    // that the points are cleared too.
    state.stimulus = {{3, 4}};
    ResearchSettings s;
    s.items = 4;
    s.second = NumbersMemorize;
    AllocateResearch(state, s);
    QCOMPARE(state.item_count, 4);
    QCOMPARE(state.stimulus.size(), std::size_t(4));
    for (const Point& p : state.stimulus) {
        QCOMPARE(p, Point{});
    }
    QCOMPARE(state.response.size(), std::size_t(4));
    QCOMPARE(state.item_error.size(), std::size_t(4));
    QCOMPARE(state.digit_strings.size(), 4);
    QCOMPARE(state.answers.size(), 4);
    // The direction lists get half the item count: 2 for 4 items here, and 128 for 256 items
    // below.
    for (const auto* list : {&state.left_errors, &state.right_errors, &state.up_errors, &state.down_errors}) {
        QCOMPARE(list->size(), std::size_t(2));
    }
    QCOMPARE(state.sum_up_left, 0.0);
    QCOMPARE(state.sum_down_right, 0.0);

    s.items = 256;
    s.second = ShapeCounting;
    AllocateResearch(state, s);
    QCOMPARE(state.flash_counts.size(), std::size_t(256));
    QCOMPARE(state.answers.size(), 256);
    QCOMPARE(state.left_errors.size(), std::size_t(128));
}

// Only the arrays of the chosen second task are resized. With none chosen, digit_strings,
// flash_counts and answers keep their old contents; with shapes chosen, flash_counts and answers
// take the item count of 8.
void TestSettings::allocateKeepsOtherSecondTaskArrays()
{
    ResearchState state;
    state.digit_strings = QStringList{QStringLiteral("123"), QStringLiteral("456")};
    state.flash_counts = {1, 2, 3};
    state.answers = QStringList{QStringLiteral("123")};
    ResearchSettings s;
    s.items = 8;
    s.second = NoSecondTask;
    AllocateResearch(state, s);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    QCOMPARE(state.digit_strings, (QStringList{QStringLiteral("123"), QStringLiteral("456")}));
    QCOMPARE(state.flash_counts, (std::vector<int>{1, 2, 3}));
    QCOMPARE(state.answers, QStringList{QStringLiteral("123")});

    s.second = ShapeCounting;
    AllocateResearch(state, s);
    QCOMPARE(state.digit_strings.size(), 2);  // the digits task is not set
    QCOMPARE(state.flash_counts.size(), std::size_t(8));
    QCOMPARE(state.answers.size(), 8);
}

// AllocateItemArrays takes its size from state.item_count, so that must be set before the call. It
// leaves left_errors at 1 entry, where AllocateResearch would make it 6.
void TestSettings::allocateItemArrays()
{
    ResearchState state;
    state.item_count = 12;
    state.left_errors = {1.0};
    AllocateItemArrays(state);
    QCOMPARE(state.stimulus.size(), std::size_t(12));
    QCOMPARE(state.response.size(), std::size_t(12));
    QCOMPARE(state.item_error.size(), std::size_t(12));
    QCOMPARE(state.left_errors.size(), std::size_t(1));  // loading leaves the direction lists
}

QTEST_APPLESS_MAIN(TestSettings)
#include "tst_settings.moc"
