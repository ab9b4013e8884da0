// The rules between the research settings that the settings window keeps.
#include "settings/SettingsRules.h"

#include <QtTest>

using namespace vemra;

// Checks how one setting is adjusted when another changes, and the exact wording of the labels and
// messages. A new form can replace the item count, and a short timer3 can lower the second-task
// count until SecondTaskInterval reaches min_second_interval. Table rows pin single cases of both
// rules; the last test then walks the whole grid of delays and counts for the second one.
class TestSettingsRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void itemsAfterFormChoice_data();
    void itemsAfterFormChoice();
    void itemsRangeText();
    void secondCountTexts();
    void diameterRangeText();
    void switchCaption();
    void correction_data();
    void correction();
    void correctionAlwaysReachesTheMinimum();
};

// A count inside the new form's range is kept; one outside it falls back to the form's minimum,
// not to the nearest bound. So 56, one step above the maximum of 52, becomes 24 just as 20 does.
void TestSettingsRules::itemsAfterFormChoice_data()
{
    QTest::addColumn<int>("form");
    QTest::addColumn<int>("items");
    QTest::addColumn<int>("expected");
    QTest::newRow("A, 4 -> 24") << int(FormA) << 4 << 24;
    QTest::newRow("A, 20 -> 24") << int(FormA) << 20 << 24;
    QTest::newRow("A, 24 kept") << int(FormA) << 24 << 24;
    QTest::newRow("A, 40 kept") << int(FormA) << 40 << 40;
    QTest::newRow("A, 52 kept") << int(FormA) << 52 << 52;
    QTest::newRow("A, 56 -> 24") << int(FormA) << 56 << 24;
    QTest::newRow("B, 100 -> 24") << int(FormB) << 100 << 24;
    QTest::newRow("B, 48 kept") << int(FormB) << 48 << 48;
    QTest::newRow("pseudorandom keeps 40") << int(FormPseudorandom) << 40 << 40;
    QTest::newRow("pseudorandom keeps 4") << int(FormPseudorandom) << 4 << 4;
    QTest::newRow("pseudorandom keeps 256") << int(FormPseudorandom) << 256 << 256;
}

void TestSettingsRules::itemsAfterFormChoice()
{
    QFETCH(int, form);
    QFETCH(int, items);
    QFETCH(int, expected);
    const int result = ItemsAfterFormChoice(form, items);
    QCOMPARE(result, expected);
    QVERIFY(ResearchSettings::ItemsRange(form).contains(result));
}

void TestSettingsRules::itemsRangeText()
{
    QCOMPARE(ItemsRangeText(FormPseudorandom), QStringLiteral("Item count. Allowed range: 4..256"));
    QCOMPARE(ItemsRangeText(FormA), QStringLiteral("Item count. Allowed range: 24..52"));
    QCOMPARE(ItemsRangeText(FormB), QStringLiteral("Item count. Allowed range: 24..52"));
}

void TestSettingsRules::secondCountTexts()
{
    QCOMPARE(SecondCountText(NoSecondTask),
             QStringLiteral("Not available if there is no additional (second) task"));
    QCOMPARE(SecondCountText(NumbersMemorize), QStringLiteral("Number of digits in the second task"));
    QCOMPARE(SecondCountText(ShapeCounting),
             QStringLiteral("Maximum number of shapes in the second task"));
    // The correction message holds the label from SecondCountText word for word, so a changed
    // label needs a change here too.
    QCOMPARE(SecondCountCorrectedText(NumbersMemorize),
             QStringLiteral("Too big Number of digits in the second task. Automatic corrected to new value."));
    QCOMPARE(SecondCountCorrectedText(ShapeCounting),
             QStringLiteral("Too big Maximum number of shapes in the second task. Automatic corrected to new value."));
}

void TestSettingsRules::diameterRangeText()
{
    // 0.05 x 1018 = 50.9, which rounds to 51; the smaller side, 741, plays no part.
    QCOMPARE(DiameterRangeText(DiameterBound(1018, 741)),
             QStringLiteral("Circle diameter (2xr).Allowed range: 10..51"));
    // 0.05 x 1930 = 96.5 rounds to the even 96; 0.05 x 1950 = 97.5 to 98.
    QCOMPARE(DiameterRangeText(DiameterBound(1930, 1080)),
             QStringLiteral("Circle diameter (2xr).Allowed range: 10..96"));
    QCOMPARE(DiameterRangeText(DiameterBound(1080, 1950)),
             QStringLiteral("Circle diameter (2xr).Allowed range: 10..98"));
}

void TestSettingsRules::switchCaption()
{
    QCOMPARE(SwitchCaption(QStringLiteral("Save warnings"), true), QStringLiteral("Save warnings (ON)"));
    QCOMPARE(SwitchCaption(QStringLiteral("Save in a Database"), false),
             QStringLiteral("Save in a Database (OFF)"));
}

// The count is lowered until the interval is at least 50 ms. With 200 ms, 4 shapes give 200 / 6 =
// 33.3, cut to 30, while 3 give 200 / 4 = 50, so 10 becomes 3. Digits have twice the interval for
// the same count, so 5 of them still fit: 200 / 4 = 50.
void TestSettingsRules::correction_data()
{
    QTest::addColumn<int>("second");
    QTest::addColumn<int>("timer3");
    QTest::addColumn<int>("second_cnt");
    QTest::addColumn<bool>("corrected");
    QTest::addColumn<int>("expected");
    QTest::newRow("200 ms, 10 shapes -> 3") << int(ShapeCounting) << 200 << 10 << true << 3;
    QTest::newRow("200 ms, 10 digits -> 5") << int(NumbersMemorize) << 200 << 10 << true << 5;
    QTest::newRow("500 ms, 10 shapes -> 6") << int(ShapeCounting) << 500 << 10 << true << 6;
    QTest::newRow("1000 ms, 10 shapes unchanged") << int(ShapeCounting) << 1000 << 10 << false << 10;
    // 900 / 18 is exactly 50, so an interval equal to the minimum is accepted.
    QTest::newRow("900 ms, 10 shapes unchanged") << int(ShapeCounting) << 900 << 10 << false << 10;
    QTest::newRow("200 ms, 3 shapes unchanged (50 ms)") << int(ShapeCounting) << 200 << 3 << false << 3;
    QTest::newRow("300 ms, 10 digits -> 7") << int(NumbersMemorize) << 300 << 10 << true << 7;
    QTest::newRow("defaults unchanged") << int(NumbersMemorize) << 2000 << 3 << false << 3;
    // Without a second task the interval is 0, below the minimum, yet the count must stay as it
    // is.
    QTest::newRow("no second task never changes") << int(NoSecondTask) << 200 << 10 << false << 10;
}

void TestSettingsRules::correction()
{
    QFETCH(int, second);
    QFETCH(int, timer3);
    QFETCH(int, second_cnt);
    QFETCH(bool, corrected);
    QFETCH(int, expected);
    const SecondCountCorrection result = CorrectSecondCount(second, timer3, second_cnt);
    QCOMPARE(result.corrected, corrected);
    QCOMPARE(result.second_cnt, expected);
    // These checks suit corrected rows only. An unchanged count may have room to spare, as 3
    // digits over 2000 ms do, and the row without a second task has an interval of 0.
    if (corrected) {
        QVERIFY(result.reached);
        QVERIFY(SecondTaskInterval(second, timer3, result.second_cnt) >= min_second_interval);
        // The count is lowered only as far as needed.
        QVERIFY(SecondTaskInterval(second, timer3, result.second_cnt + 1) < min_second_interval);
    }
}

void TestSettingsRules::correctionAlwaysReachesTheMinimum()
{
    // Every count and delay the controls allow ends with an interval of at least 50 ms.
    const SettingRange t3 = ResearchSettings::timer3_range;
    const SettingRange cnt = ResearchSettings::second_cnt_range;
    for (int second : {int(NumbersMemorize), int(ShapeCounting)}) {
        for (int timer3 = t3.min; timer3 <= t3.max; timer3 += t3.step) {
            for (int n = cnt.min; n <= cnt.max; n += cnt.step) {
                const SecondCountCorrection r = CorrectSecondCount(second, timer3, n);
                // The correction may lower the count but not raise it, nor go below the control's
                // minimum. So cnt.min must itself give at least 50 ms at the shortest delay, or
                // the last check in this loop fails.
                QVERIFY(r.second_cnt >= cnt.min && r.second_cnt <= n);
                // The flag must be set exactly when the count changed. A failed check leaves the
                // function at once, and its message does not say which second, timer3 and n were
                // in use.
                QCOMPARE(r.corrected, r.second_cnt != n);
                QVERIFY(SecondTaskInterval(second, timer3, r.second_cnt) >= min_second_interval);
            }
        }
    }
}

QTEST_APPLESS_MAIN(TestSettingsRules)
#include "tst_settings_rules.moc"
