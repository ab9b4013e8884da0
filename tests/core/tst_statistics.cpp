// The statistics routines against the worked examples of the results tables,
// closed forms of the t and F tails, and reference tables computed in
// 50-digit arithmetic (tests/data/make_statistics_reference.py).
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTextStream>

#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

#include "results/Statistics.h"

using vemra::FTestProbability;
using vemra::HalfGamma;
using vemra::Mean;
using vemra::PairedTTest;
using vemra::SampleStandardDeviation;
using vemra::SampleVariance;
using vemra::Skewness;
using vemra::TTestProbability;

using Values = std::vector<double>;
// Test columns carry their values through Qt's meta-type system, so the vector and long double are
// both declared to it. The macro belongs at global scope, which is why it stands before the
// unnamed namespace.
Q_DECLARE_METATYPE(Values)
Q_DECLARE_METATYPE(long double)

namespace {

constexpr long double kPi = 3.14159265358979323846264338327950288L;
// The last digit of a long double (1.1e-19 for 80-bit extended precision).
constexpr long double kEps = std::numeric_limits<long double>::epsilon();

// Five decimals, as a result cell shows a probability.
QString Five(long double value)
{
    return QString::number(static_cast<double>(value), 'f', 5);
}

// With an expected value of 0 there is nothing to divide by, so the absolute error is returned and
// the caller's limit becomes an absolute one. A NaN value gives a NaN error, which fails a <=
// check instead of slipping through.
long double RelativeError(long double value, long double expected)
{
    if (expected == 0.0L) {
        return std::fabs(value);
    }
    return std::fabs(value - expected) / std::fabs(expected);
}

// The error is computed in long double before the cast, so it can be nonzero even when the two
// printed values look the same.
QString Describe(long double value, long double expected)
{
    return QStringLiteral("got %1, expected %2, relative error %3")
        .arg(static_cast<double>(value), 0, 'g', 17)
        .arg(static_cast<double>(expected), 0, 'g', 17)
        .arg(static_cast<double>(RelativeError(value, expected)), 0, 'g', 3);
}

// The parentheses matter: braces would ask for a list of the two elements count and value.
Values Repeated(int count, double value)
{
    return Values(static_cast<std::size_t>(count), value);
}

Values ParseValues(const QString& text)
{
    Values values;
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        values.push_back(part.toDouble());
    }
    return values;
}

// The lines of a reference table below its heading; an empty list when the
// file cannot be read.
QStringList ReadTable(const QString& name)
{
    // VEMRA_TEST_DATA must name the directory that holds the tables. If the file cannot be opened,
    // the empty list makes the size check in the calling _data slot fail.
    QFile file(qEnvironmentVariable("VEMRA_TEST_DATA") + QLatin1Char('/') + name);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return {};
    }
    QTextStream in(&file);
    QStringList lines;
    in.readLine();
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (!line.isEmpty()) {
            lines.append(line);
        }
    }
    return lines;
}

} // namespace

// Compares the t and F tail probabilities, the descriptive statistics, the paired t test and
// HalfGamma with known answers. The tails are tested in four ways: shown decimals, closed forms, a
// large reference table and extreme arguments. Rows with an isF column choose between
// FTestProbability and TTestProbability, and df2 is a mere placeholder for t. Limits are relative
// and differ with the precision of the expected value; where a result has to be exact, == is used.
// The two reference slots depend on files read through ReadTable.
class TestStatistics : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void probabilityExamples_data();
    void probabilityExamples();
    void zeroGivesExactlyOneAndTIsSymmetric_data();
    void zeroGivesExactlyOneAndTIsSymmetric();
    void closedForms_data();
    void closedForms();
    void tailReference_data();
    void tailReference();
    void extremeArguments_data();
    void extremeArguments();

    void listReference_data();
    void listReference();
    void descriptiveExamples_data();
    void descriptiveExamples();
    void equalValuesHaveNoSpread_data();
    void equalValuesHaveNoSpread();
    void pairedTTest_data();
    void pairedTTest();
    void failedFlagStaysSet();

    void halfGamma_data();
    void halfGamma();
};

void TestStatistics::probabilityExamples_data()
{
    QTest::addColumn<bool>("isF");
    QTest::addColumn<int>("df1");
    QTest::addColumn<int>("df2");
    QTest::addColumn<double>("x");
    QTest::addColumn<QString>("shown");

    QTest::newRow("t df 1, 1.0") << false << 1 << 0 << 1.0 << "0.50000";
    QTest::newRow("t df 3, 2.0") << false << 3 << 0 << 2.0 << "0.13933";
    // The t tail is two-sided: for df 1 it is (2/pi) atan(1/5) = 0.12567, and the row with -5.0
    // expects the same.
    QTest::newRow("t df 1, 5.0") << false << 1 << 0 << 5.0 << "0.12567";
    QTest::newRow("t df 1, -5.0") << false << 1 << 0 << -5.0 << "0.12567";
    // With equal degrees of freedom F and 1/F have the same distribution, so the tail above 1 is
    // one half.
    QTest::newRow("F 3/3, 1.0") << true << 3 << 3 << 1.0 << "0.50000";
    QTest::newRow("F 3/3, 2.0") << true << 3 << 3 << 2.0 << "0.29179";
    // The whole tail, including the region next to 0 that the density's
    // pole at 0 makes hard to integrate.
    QTest::newRow("F 1/1, 1.0") << true << 1 << 1 << 1.0 << "0.50000";
}

void TestStatistics::probabilityExamples()
{
    QFETCH(bool, isF);
    QFETCH(int, df1);
    QFETCH(int, df2);
    QFETCH(double, x);
    QFETCH(QString, shown);

    const long double p = isF ? FTestProbability(df1, df2, x) : TTestProbability(df1, x);
    QCOMPARE(Five(p), shown);
}

void TestStatistics::zeroGivesExactlyOneAndTIsSymmetric_data()
{
    QTest::addColumn<int>("df");
    for (const int df : {1, 2, 3, 11, 63, 127}) {
        QTest::addRow("df %d", df) << df;
    }
}

// The comparisons are exact on purpose. The tail from 0 is the whole distribution and must be 1
// without rounding, also for a negative zero, and the sign of t must not change a single bit of
// the result.
void TestStatistics::zeroGivesExactlyOneAndTIsSymmetric()
{
    QFETCH(int, df);

    QVERIFY(TTestProbability(df, 0.0L) == 1.0L);
    QVERIFY(TTestProbability(df, -0.0L) == 1.0L);
    QVERIFY(FTestProbability(df, df, 0.0L) == 1.0L);
    QVERIFY(FTestProbability(1, df, 0.0L) == 1.0L);
    QVERIFY(FTestProbability(df, 127, 0.0L) == 1.0L);
    for (const long double t : {1e-6L, 0.3L, 1.0L, 2.5L, 17.886L, 1e3L, 1e6L}) {
        QVERIFY2(TTestProbability(df, -t) == TTestProbability(df, t),
                 qPrintable(QStringLiteral("t = %1").arg(static_cast<double>(t))));
    }
}

// form selects the formula: 1 is t with df 1, 2 is t with df 2, and 3 is F with df1 2 and the df2
// given. Ten arguments with six rows apiece make 60 rows.
void TestStatistics::closedForms_data()
{
    QTest::addColumn<int>("form");
    QTest::addColumn<int>("df2");
    QTest::addColumn<double>("x");

    const double xs[] = {1e-6, 1e-4, 0.01, 0.3, 1.0, 1.7, 10.0, 333.0, 1e4, 1e6};
    for (const double x : xs) {
        QTest::addRow("t df 1, %g", x) << 1 << 0 << x;
        QTest::addRow("t df 2, %g", x) << 2 << 0 << x;
        for (const int df2 : {1, 2, 11, 127}) {
            QTest::addRow("F 2/%d, %g", df2, x) << 3 << df2 << x;
        }
    }
}

void TestStatistics::closedForms()
{
    QFETCH(int, form);
    QFETCH(int, df2);
    QFETCH(double, x);

    // Both sides use this same value, so the rounding of an argument such as 0.3 to double cannot
    // cause a difference.
    const long double v = x;
    long double expected = 0.0L;
    long double got = 0.0L;
    switch (form) {
    case 1:
        // 1 - (2/pi) atan|t|, as (2/pi) atan(1/|t|) so that large t keeps
        // its digits.
        expected = 2.0L / kPi * std::atan(1.0L / v);
        got = TTestProbability(1, v);
        break;
    case 2: {
        // 1 - |t| / sqrt(t^2 + 2) = 2 / (s (s + |t|)), s = sqrt(t^2 + 2).
        const long double s = std::sqrt(v * v + 2.0L);
        // The form without a subtraction keeps its digits for large t: at 1e6 the tail is about
        // 1e-12, and 1 - |t| / s would lose some twelve digits. At t = 1, s is 1.73205 and both
        // forms give 0.42265.
        expected = 2.0L / (s * (s + v));
        got = TTestProbability(2, v);
        break;
    }
    default:
        // (1 + 2F/df2)^(-df2/2)
        expected = std::pow(1.0L + 2.0L * v / df2, -df2 / 2.0L);
        // In the expected value, dividing by 2.0L keeps the exponent fractional; integer division
        // would turn 11 / 2 into 5. For df2 = 2 and F = 1 the formula gives (1 + 1)^-1 = 0.5.
        got = FTestProbability(2, df2, v);
        break;
    }
    QVERIFY2(RelativeError(got, expected) <= 1e-15L, qPrintable(Describe(got, expected)));
}

void TestStatistics::tailReference_data()
{
    QTest::addColumn<bool>("isF");
    QTest::addColumn<int>("df1");
    QTest::addColumn<int>("df2");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("p");

    const QStringList lines = ReadTable(QStringLiteral("statistics_reference.csv"));
    // The table covers every df from 1 to 127 for both tails.
    QVERIFY2(lines.size() > 9000, "statistics_reference.csv is missing or short");
    // A line holds the kind, df1, df2, x and the expected probability. Any kind other than F runs
    // as a t row.
    for (const QString& line : lines) {
        const QStringList f = line.split(QLatin1Char(','));
        QVERIFY2(f.size() == 5, qPrintable(line));
        const bool isF = f[0] == QLatin1String("F");
        QTest::addRow("%s %s/%s %s", qPrintable(f[0]), qPrintable(f[1]), qPrintable(f[2]),
                      qPrintable(f[3]))
            << isF << f[1].toInt() << f[2].toInt() << f[3].toDouble() << f[4].toDouble();
    }
}

void TestStatistics::tailReference()
{
    QFETCH(bool, isF);
    QFETCH(int, df1);
    QFETCH(int, df2);
    QFETCH(double, x);
    QFETCH(double, p);

    const long double got = isF ? FTestProbability(df1, df2, x) : TTestProbability(df1, x);
    // The reference p has been rounded to a double, an error near 1e-16 that is small beside the
    // limit of 1e-12.
    QVERIFY2(RelativeError(got, p) <= 1e-12L, qPrintable(Describe(got, p)));
}

void TestStatistics::extremeArguments_data()
{
    QTest::addColumn<bool>("isF");
    QTest::addColumn<int>("df1");
    QTest::addColumn<int>("df2");
    QTest::addColumn<long double>("x");
    QTest::addColumn<double>("expected"); // -1: any probability will do

    const long double inf = std::numeric_limits<long double>::infinity();
    QTest::newRow("t infinite") << false << 11 << 0 << inf << 0.0;
    // The argument needs a long double column, since 1e3000 is infinite as a double. Its square
    // exceeds even the 80-bit range. The true tail is about 6e-3001, and with an expected 0 the
    // limit is absolute, so that value would pass as well as 0.
    QTest::newRow("t square overflows") << false << 1 << 0 << 1e3000L << 0.0;
    QTest::newRow("t 1e300, df 1") << false << 1 << 0 << 1e300L << -1.0;
    QTest::newRow("t 1e300, df 127") << false << 127 << 0 << 1e300L << -1.0;
    QTest::newRow("t smallest") << false << 127 << 0 << static_cast<long double>(DBL_TRUE_MIN)
                                << 1.0;
    // Degrees of freedom of 0 give a probability of 1, not an error or NaN; the last three F rows
    // ask the same for a negative F and for either df at 0.
    QTest::newRow("t df 0") << false << 0 << 0 << 2.0L << 1.0;
    QTest::newRow("F infinite") << true << 127 << 127 << inf << 0.0;
    // Multiplying the argument by df1 = 127 overflows to infinity, which must end as a tail of 0
    // and not as NaN.
    QTest::newRow("F product overflows") << true << 127 << 1 << LDBL_MAX << 0.0;
    QTest::newRow("F 1e300, 1/1") << true << 1 << 1 << 1e300L << -1.0;
    QTest::newRow("F 1e300, 127/127") << true << 127 << 127 << 1e300L << -1.0;
    QTest::newRow("F smallest") << true << 1 << 127 << static_cast<long double>(DBL_TRUE_MIN)
                                << 1.0;
    QTest::newRow("F negative") << true << 3 << 3 << -2.0L << 1.0;
    QTest::newRow("F df1 0") << true << 0 << 3 << 2.0L << 1.0;
    QTest::newRow("F df2 0") << true << 3 << 0 << 2.0L << 1.0;
}

void TestStatistics::extremeArguments()
{
    QFETCH(bool, isF);
    QFETCH(int, df1);
    QFETCH(int, df2);
    QFETCH(long double, x);
    QFETCH(double, expected);

    const long double got = isF ? FTestProbability(df1, df2, x) : TTestProbability(df1, x);
    QVERIFY2(std::isfinite(got) && got >= 0.0L && got <= 1.0L,
             qPrintable(QStringLiteral("got %1").arg(static_cast<double>(got))));
    if (expected >= 0.0) {
        QVERIFY2(RelativeError(got, expected) <= 1e-15L, qPrintable(Describe(got, expected)));
    }
}

void TestStatistics::listReference_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<double>("expected");
    QTest::addColumn<Values>("first");
    QTest::addColumn<Values>("second");

    const QStringList lines = ReadTable(QStringLiteral("statistics_lists.csv"));
    QVERIFY2(lines.size() >= 30, "statistics_lists.csv is missing or short");
    int row = 0;
    for (const QString& line : lines) {
        const QStringList f = line.split(QLatin1Char(','));
        QVERIFY2(f.size() == 4, qPrintable(line.left(80)));
        const Values first = ParseValues(f[2]);
        // The running number keeps row names distinct where kind and list length repeat.
        QTest::addRow("%d %s of %d", ++row, qPrintable(f[0]), int(first.size()))
            << f[0] << f[1].toDouble() << first << ParseValues(f[3]);
    }
}

void TestStatistics::listReference()
{
    QFETCH(QString, kind);
    QFETCH(double, expected);
    QFETCH(Values, first);
    QFETCH(Values, second);

    long double got = 0.0L;
    if (kind == QLatin1String("mean")) {
        got = Mean(first);
    } else if (kind == QLatin1String("variance")) {
        got = SampleVariance(first);
    } else if (kind == QLatin1String("sd")) {
        got = SampleStandardDeviation(first);
    } else if (kind == QLatin1String("skewness")) {
        got = Skewness(first);
    } else if (kind == QLatin1String("paired_t")) {
        bool failed = false;
        got = PairedTTest(first, second, failed);
        QVERIFY(!failed);
    } else {
        // Without this branch a misspelt kind would leave got at 0 and be judged as a wrong
        // result.
        QFAIL(qPrintable(QStringLiteral("unknown kind ") + kind));
    }
    QVERIFY2(RelativeError(got, expected) <= 1e-12L, qPrintable(Describe(got, expected)));
}

// The variance divides by n - 1, but the moments in the skewness divide by n. For 0 0 3 the mean
// is 1 and the deviations are -1, -1 and 2, so the squares sum to 6: the variance is 6 / 2 = 3,
// while m2 is 6 / 3 = 2.
void TestStatistics::descriptiveExamples_data()
{
    QTest::addColumn<Values>("values");
    QTest::addColumn<double>("mean");
    QTest::addColumn<double>("variance");
    QTest::addColumn<double>("skewness");

    // m2 = 2, m3 = 2: skewness 2 / 2^1.5 = 1/sqrt(2).
    QTest::newRow("0 0 3") << Values{0, 0, 3} << 1.0 << 3.0 << 0.70710678118654752;
    QTest::newRow("1 2 3") << Values{1, 2, 3} << 2.0 << 1.0 << 0.0;
    QTest::newRow("mirrored 3 0 0") << Values{3, 0, 0} << 1.0 << 3.0 << 0.70710678118654752;
    QTest::newRow("negative skew") << Values{0, 3, 3} << 2.0 << 3.0 << -0.70710678118654752;
    QTest::newRow("two values") << Values{5, 7} << 6.0 << 2.0 << 0.0;
}

void TestStatistics::descriptiveExamples()
{
    QFETCH(Values, values);
    QFETCH(double, mean);
    QFETCH(double, variance);
    QFETCH(double, skewness);

    QVERIFY2(RelativeError(Mean(values), mean) <= 16 * kEps,
             qPrintable(Describe(Mean(values), mean)));
    QVERIFY2(RelativeError(SampleVariance(values), variance) <= 16 * kEps,
             qPrintable(Describe(SampleVariance(values), variance)));
    // The root is taken in long double, because a root rounded to double would miss the limit of
    // 16 kEps with 80-bit precision.
    QVERIFY2(RelativeError(SampleStandardDeviation(values), std::sqrt(static_cast<long double>(variance)))
                 <= 16 * kEps,
             "standard deviation is not the root of the variance");
    // The limit is wider here because the expected 1/sqrt(2) is stored as a double and is off by
    // more than 16 kEps.
    QVERIFY2(RelativeError(Skewness(values), skewness) <= 1e-15L,
             qPrintable(Describe(Skewness(values), skewness)));
}

void TestStatistics::equalValuesHaveNoSpread_data()
{
    QTest::addColumn<Values>("values");
    QTest::addColumn<double>("mean");

    // Raw sums leave 4e-17 for the first and a negative variance for the
    // second; the spread of equal values must be exactly 0.
    QTest::newRow("twelve of 17.886") << Repeated(12, 17.886) << 17.886;
    QTest::newRow("twenty-four of 123.456") << Repeated(24, 123.456) << 123.456;
    QTest::newRow("all hits") << Repeated(128, 0.0) << 0.0;
    QTest::newRow("two of 5") << Values{5, 5} << 5.0;
    QTest::newRow("256 of 0.1") << Repeated(256, 0.1) << 0.1;
    QTest::newRow("128 of 1e7 + 0.3") << Repeated(128, 1e7 + 0.3) << 1e7 + 0.3;
    // One value leaves n - 1 = 0 as the divisor, and the empty list has no n to divide by; both
    // must still give a spread of 0.
    QTest::newRow("one value") << Values{42.5} << 42.5;
    QTest::newRow("empty") << Values{} << 0.0;
}

// Exact zeros matter to the paired t test, which divides by the spread of the differences. A
// leftover of 4e-17 would turn equal differences into a huge t instead of a failure.
void TestStatistics::equalValuesHaveNoSpread()
{
    QFETCH(Values, values);
    QFETCH(double, mean);

    QVERIFY(Mean(values) == mean);
    QVERIFY(SampleVariance(values) == 0.0L);
    QVERIFY(SampleStandardDeviation(values) == 0.0L);
    QVERIFY(Skewness(values) == 0.0L);
}

void TestStatistics::pairedTTest_data()
{
    QTest::addColumn<Values>("first");
    QTest::addColumn<Values>("second");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<double>("t");

    // Differences 2 and 3: mean 2.5, SD sqrt(0.5), t = 2.5 sqrt(2) / sqrt(0.5).
    QTest::newRow("3 5 against 1 2") << Values{3, 5} << Values{1, 2} << false << 5.0;
    QTest::newRow("reversed") << Values{1, 2} << Values{3, 5} << false << -5.0;
    // Differences 1, 2, 3, 6: mean 3, SD sqrt(14/3), t = 3 * 2 / sqrt(14/3).
    QTest::newRow("four pairs") << Values{1, 2, 3, 6} << Values{0, 0, 0, 0} << false
                                << 2.7774602993176543;
    // Both differences are 1, so their standard deviation is 0 and t has no value. Failing rows
    // expect the flag set and a returned t of 0.
    QTest::newRow("equal differences") << Values{3, 4} << Values{2, 3} << true << 0.0;
    QTest::newRow("twelve differences of 17.886")
        << Repeated(12, 17.886) << Repeated(12, 0.0) << true << 0.0;
    QTest::newRow("all hits") << Repeated(64, 0.0) << Repeated(64, 0.0) << true << 0.0;
    QTest::newRow("lengths 2 and 3") << Values{1, 2} << Values{1, 2, 3} << true << 0.0;
    QTest::newRow("lengths 3 and 2") << Values{1, 2, 9} << Values{1, 2} << true << 0.0;
    // One difference has no sample standard deviation, so a single pair fails just as an empty
    // list does.
    QTest::newRow("one pair") << Values{4} << Values{1} << true << 0.0;
    QTest::newRow("empty") << Values{} << Values{} << true << 0.0;
    // The differences are 2 DBL_MAX and -2 DBL_MAX, outside the range of a double. The row expects
    // a failure even where long double could hold them.
    QTest::newRow("differences overflow")
        << Values{DBL_MAX, -DBL_MAX} << Values{-DBL_MAX, DBL_MAX} << true << 0.0;
}

void TestStatistics::pairedTTest()
{
    QFETCH(Values, first);
    QFETCH(Values, second);
    QFETCH(bool, fails);
    QFETCH(double, t);

    // The flag must start as false, because a successful call does not write to it.
    bool failed = false;
    const long double got = PairedTTest(first, second, failed);
    QCOMPARE(failed, fails);
    QVERIFY2(std::isfinite(got), "t is not finite");
    QVERIFY2(RelativeError(got, t) <= 1e-15L, qPrintable(Describe(got, t)));
}

// PairedTTest sets the flag on failure and leaves it alone on success. A caller can thus run
// several tests with one flag and look at it once at the end, but must clear it beforehand. A flag
// that is already set does not stop the calculation: t is still 5.
void TestStatistics::failedFlagStaysSet()
{
    bool failed = true;
    QVERIFY(PairedTTest({3, 5}, {1, 2}, failed) == 5.0L);
    QVERIFY(failed);

    // A failure after a success leaves the flag set as well.
    failed = false;
    PairedTTest({3, 5}, {1, 2}, failed);
    QVERIFY(!failed);
    PairedTTest({3, 4}, {2, 3}, failed);
    QVERIFY(failed);
    PairedTTest({3, 5}, {1, 2}, failed);
    QVERIFY(failed);
}

// The shown values follow from Gamma(x + 1) = x Gamma(x): 1.77245 at 0.5 gives 0.88623 at 1.5 and,
// times 1.5, 1.32934 at 2.5. An empty text skips the decimal check for large results, which are
// then compared with tgamma only.
void TestStatistics::halfGamma_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<QString>("shown");

    QTest::newRow("0.5") << 0.5 << "1.77245";
    QTest::newRow("1") << 1.0 << "1.00000";
    QTest::newRow("1.5") << 1.5 << "0.88623";
    QTest::newRow("2") << 2.0 << "1.00000";
    QTest::newRow("2.5") << 2.5 << "1.32934";
    QTest::newRow("4") << 4.0 << "6.00000";
    QTest::newRow("10.5") << 10.5 << "1133278.38895";
    QTest::newRow("64") << 64.0 << "";
    QTest::newRow("63.5") << 63.5 << "";
    QTest::newRow("127") << 127.0 << "";
}

void TestStatistics::halfGamma()
{
    QFETCH(double, x);
    QFETCH(QString, shown);

    const long double got = HalfGamma(x);
    if (!shown.isEmpty()) {
        QCOMPARE(Five(got), shown);
    }
    // At 0.5 the exact form sqrt(pi) is used, elsewhere tgamma. The largest argument, 127, means
    // 126! and so at most 126 factors; at half a unit of rounding for a factor that is about 63
    // kEps, which leaves room below 256 for the error of tgamma itself.
    const long double expected = x == 0.5 ? std::sqrt(kPi) : std::tgamma(static_cast<long double>(x));
    // One rounding per factor of the product.
    QVERIFY2(RelativeError(got, expected) <= 256 * kEps, qPrintable(Describe(got, expected)));
}

// No application object is created, as the tests need neither an event loop nor a window.
// VEMRA_TEST_DATA has to be set before the program starts.
QTEST_APPLESS_MAIN(TestStatistics)

#include "tst_statistics.moc"
