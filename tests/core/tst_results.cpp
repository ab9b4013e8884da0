// The result format and the results value with its filling operations.
#include "base/Locale.h"
#include "scoring/ResearchResults.h"
#include "scoring/ResultFormat.h"

#include <QLocale>
#include <QTest>

#include <cmath>
#include <limits>
#include <stdexcept>

using namespace vemra;

// Covers the number texts, the result tables with their headings, and the filling of the three
// charts. The formatting tests change the default locale and the decimal separator, which outlive
// a single test, so cleanup puts both back.
class TestResults : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup();

    void formatPointLocale_data();
    void formatPointLocale();
    void formatCommaLocale();
    void formatNeverNanOrInf();
    void formatLongDoubleNotRoundedTwice();
    void otherFormats_data();
    void otherFormats();

    void gridResizeKeepsCells();
    void gridOutsideCells();
    void setUpHeadingsClearsAndWritesHeadings();

    void initialValueIsTheEmptyWindow();
    void headerLines();
    void itemChart();
    void quadrantChart();
    void binChartOnlyNonEmptyClasses_data();
    void binChartOnlyNonEmptyClasses();
};

// Qt Test calls this after each test function and each data row, also after a failed one, so a
// comma set by one test does not reach the next.
void TestResults::cleanup()
{
    QLocale::setDefault(QLocale::c());
    SetDecimalSeparatorForTesting(QString());
}

void TestResults::formatPointLocale_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("example") << 12.5 << "12.50000";
    QTest::newRow("zero") << 0.0 << "0.00000";
    // The sign of a zero is dropped, both for a stored -0.0 and for a negative value that rounds
    // to zero, as in the next row.
    QTest::newRow("negative zero") << -0.0 << "0.00000";
    QTest::newRow("tiny negative rounds to unsigned zero") << -0.000001 << "0.00000";
    QTest::newRow("negative") << -3.25 << "-3.25000";
    QTest::newRow("negative below one") << -0.5 << "-0.50000";
    // The sign is decided after rounding: -0.000006 still leaves a 1 in the fifth decimal and so
    // keeps its minus.
    QTest::newRow("smallest negative shown") << -0.000006 << "-0.00001";
    QTest::newRow("no grouping") << 1234567.0 << "1234567.00000";
    // Rounding happens once, at the fifth decimal, from the exact binary
    // value: 0.015625 is exact, 2.000025 is stored just below its text and
    // 1.000015 just above.
    QTest::newRow("exact half, down to even") << 0.015625 << "0.01562";
    // 0.046875 is 3/64 and therefore exact. The digit before the half is 7, which is odd, so the
    // tie goes up to 8; in the row above it is 2 and stays.
    QTest::newRow("exact half, up to even") << 0.046875 << "0.04688";
    QTest::newRow("0.000025 stored below the half") << 2.000025 << "2.00002";
    QTest::newRow("1.000015 stored above the half") << 1.000015 << "1.00002";
    QTest::newRow("carry into the integer part") << 9.999996 << "10.00000";
    // Rounding at the fifth decimal carries through every nine and makes the integer part one
    // digit longer.
    QTest::newRow("carry adds a digit") << 999999.999996 << "1000000.00000";
    QTest::newRow("round down just below") << 0.123454999 << "0.12345";
    QTest::newRow("round up just above") << 0.123455001 << "0.12346";
    QTest::newRow("negative rounds away") << -1.000006 << "-1.00001";
    // From eight digits before the separator the twelfth significant digit
    // is the coarser position; the remaining decimals are zeros.
    QTest::newRow("eight integer digits") << 12345678.123456 << "12345678.12350";
    // Nine integer digits leave three of the twelve significant ones for the decimals: .123, then
    // two zeros.
    QTest::newRow("nine integer digits") << 123456789.123456 << "123456789.12300";
    // No significant digit is left for the decimals, so .7 rounds the integer part up and five
    // zeros follow.
    QTest::newRow("twelve integer digits") << 123456789012.7 << "123456789013.00000";
    QTest::newRow("negative, twelve significant") << -98765432.987654 << "-98765432.98770";
    // Sixteen integer digits exceed the twelve significant ones, so the exponent form is used,
    // without padding zeros or a plus sign.
    QTest::newRow("too big for fixed notation") << 1.5e15 << "1.5E15";
    // The notation is chosen from the rounded value: 999999999999.6 has twelve integer digits, but
    // rounds to a number with thirteen.
    QTest::newRow("rounds up to 10^12") << 999999999999.6 << "1E12";
    QTest::newRow("exactly 10^7") << 1e7 << "10000000.00000";
}

void TestResults::formatPointLocale()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    // This locale uses a point for decimals and a comma for thousands, so the rows also show that
    // no grouping is written.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QCOMPARE(FormatResult(value), text);
}

void TestResults::formatCommaLocale()
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Confirms that the separator follows the default locale, which the comma texts below depend
    // on.
    QCOMPARE(DecimalSeparator(), QStringLiteral(","));
    QCOMPARE(FormatResult(12.5), QStringLiteral("12,50000"));
    // Seven integer digits and five decimals make exactly twelve significant digits, so both
    // limits fall on the same position.
    QCOMPARE(FormatResult(-1234567.891234), QStringLiteral("-1234567,89123"));
    QCOMPARE(FormatResult(123456789.123456), QStringLiteral("123456789,12300"));
    QCOMPARE(FormatResult(1.5e15), QStringLiteral("1,5E15"));
    // No grouping, although the locale groups thousands with ".".
    QVERIFY(!FormatResult(1234567.0).contains(QLatin1Char('.')));
}

void TestResults::formatNeverNanOrInf()
{
    // A value that is not finite is written as the mark for results that cannot be estimated.
    QCOMPARE(FormatResult(std::numeric_limits<double>::quiet_NaN()), QStringLiteral("*"));
    QCOMPARE(FormatResult(std::numeric_limits<double>::infinity()), QStringLiteral("*"));
    QCOMPARE(FormatResult(-std::numeric_limits<long double>::infinity()), QStringLiteral("*"));
    QCOMPARE(QString(cannot_estimate), QStringLiteral("*"));
    // The largest values still have a plain mantissa and exponent.
    const QString largest = FormatResult(std::numeric_limits<long double>::max());
    // The largest long double is far beyond the range of double, so a detour through double would
    // overflow and show here.
    QVERIFY(!largest.contains(QLatin1String("inf"), Qt::CaseInsensitive));
    // Twelve significant digits of 1.18973149535723... give this mantissa. The value assumes a
    // long double with a wider exponent range than double.
    QVERIFY(largest.startsWith(QLatin1String("1.18973149536E")));
}

void TestResults::formatLongDoubleNotRoundedTwice()
{
    // Just below 1.000015 in long double, but the double nearest to it lies
    // above 1.000015: a long double result must be formatted as it is, not
    // through a double.
    const long double below = 1.000015L - std::ldexp(1.0L, -60);
    // With a 64-bit mantissa, long doubles near 1 lie 2^-63 apart, so the 2^-60 taken off is kept
    // and the value stays below the half.
    QCOMPARE(FormatResult(below), QStringLiteral("1.00001"));
    // Doubles near 1 lie 2^-52 apart, so the cast loses the small difference and lands on the
    // double just above the half.
    QCOMPARE(FormatResult(static_cast<double>(below)), QStringLiteral("1.00002"));
}

// The first column names the format, which otherFormats turns into an index. Texts are written
// with a point; the comma variant is derived from them.
void TestResults::otherFormats_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    // The replay window: two decimals, at most 6 (item) or 8 (total)
    // significant digits.
    QTest::newRow("item 17.886") << "item" << 17.886 << "17.89";
    QTest::newRow("item zero") << "item" << 0.0 << "0.00";
    QTest::newRow("item integer") << "item" << 42.0 << "42.00";
    QTest::newRow("item small") << "item" << 0.004 << "0.00";
    QTest::newRow("item up to the next integer") << "item" << 9.996 << "10.00";
    // Six significant digits give 12345.7, and a zero fills the second decimal.
    QTest::newRow("item five integer digits, one decimal significant") << "item" << 12345.678 << "12345.70";
    QTest::newRow("item six integer digits") << "item" << 123456.78 << "123457.00";
    // Seven integer digits exceed the six allowed, so the exponent form follows. Unlike
    // FormatResult it writes the plus sign.
    QTest::newRow("item seven integer digits") << "item" << 1234567.0 << "1.23457E+6";
    // The mantissa keeps its zeros up to six digits, while the result format shortens 10^12 to
    // 1E12.
    QTest::newRow("item exponent keeps every digit") << "item" << 1e7 << "1.00000E+7";
    // Eight significant digits leave one decimal after seven integer digits: .891 becomes .9, then
    // a zero is added.
    QTest::newRow("total, precision 8") << "total" << 1234567.891 << "1234567.90";
    QTest::newRow("item negative") << "item" << -3.14159 << "-3.14";
    QTest::newRow("item negative rounding to zero") << "item" << -0.001 << "0.00";
    QTest::newRow("item not a number") << "item" << std::nan("") << "*";
    // A slice of the quadrant chart: at most two decimals.
    QTest::newRow("percent two decimals") << "percent" << 18.518518 << "18.52";
    // Trailing zeros are dropped in this format, and the separator goes with them when no decimal
    // is left.
    QTest::newRow("percent one decimal") << "percent" << 12.5 << "12.5";
    QTest::newRow("percent whole") << "percent" << 100.0 << "100";
    QTest::newRow("percent zero") << "percent" << 0.0 << "0";
    QTest::newRow("percent rounds to whole") << "percent" << 24.999 << "25";
    // 87.125 is exact in binary, so this is a true tie. Rounding to even would give 87.12; this
    // format rounds halves away from zero.
    QTest::newRow("percent exact half goes up") << "percent" << 87.125 << "87.13";
    QTest::newRow("percent exact half, even below") << "percent" << 0.625 << "0.63";
    QTest::newRow("percent not quite half") << "percent" << 0.615 << "0.61";  // stored below the half
    QTest::newRow("whole, half carries") << "whole" << 9.5 << "10";
    QTest::newRow("whole, half carries into a digit") << "whole" << 999.5 << "1000";
    // Rounding to even would give 2, so this row tells the two rules apart.
    QTest::newRow("whole, half from even") << "whole" << 2.5 << "3";
    // The database window: every digit the double needs, never an exponent.
    QTest::newRow("stored five decimals") << "stored" << 12.34567 << "12.34567";
    QTest::newRow("stored whole") << "stored" << 3.0 << "3";
    QTest::newRow("stored one tenth") << "stored" << 0.1 << "0.1";
    QTest::newRow("stored negative") << "stored" << -1.5 << "-1.5";
    QTest::newRow("stored large") << "stored" << 1.5e20 << "150000000000000000000";
    // Doubles of this size lie 1024 apart, so sixteen digits already identify the value. The
    // seventeenth digit of the literal is not needed and zeros fill the rest.
    QTest::newRow("stored large: shortest digits, then zeros")
        << "stored" << 5.1421513901496023e18 << "5142151390149602000";
    QTest::newRow("stored small") << "stored" << 1.25e-7 << "0.000000125";
}

void TestResults::otherFormats()
{
    QFETCH(QString, format);
    QFETCH(double, value);
    QFETCH(QString, text);
    // A format made only for this test: with no decimals, the carry of a half into the integer
    // part can be seen directly.
    const NumberFormat whole{
        .decimals = 0, .significant_digits = any_significant_digits, .halves_away_from_zero = true};
    // The order must match the list of names below, because the position of a name there is used
    // as the index here.
    const NumberFormat formats[] = {item_error_format, total_error_format, percent_format,
                                    stored_real_format, whole};
    const qsizetype which = QStringList{"item", "total", "percent", "stored", "whole"}.indexOf(format);
    // An unknown name gives -1, and the test stops here before that is used as an index.
    QVERIFY(which >= 0);
    SetDecimalSeparatorForTesting(QStringLiteral("."));
    QCOMPARE(FormatNumber(value, formats[which]), text);
    // Every format writes the system's separator.
    SetDecimalSeparatorForTesting(QStringLiteral(","));
    QString comma = text;
    // The replacement changes comma itself and returns it. Texts without a point, such as 100 or
    // *, must come out the same under both separators.
    QCOMPARE(FormatNumber(value, formats[which]), comma.replace(QLatin1Char('.'), QLatin1Char(',')));
}

// Cells keep their row and column, not their place in the flat list. When 2 x 2 grows to 3 x 5,
// "c" moves from index 2 to index 5, so a plain resize of the storage would misplace it.
void TestResults::gridResizeKeepsCells()
{
    ResultGrid grid(2, 2);
    grid.setCell(0, 0, QStringLiteral("a"));
    grid.setCell(0, 1, QStringLiteral("b"));
    grid.setCell(1, 0, QStringLiteral("c"));
    grid.setCell(1, 1, QStringLiteral("d"));
    grid.resize(3, 5);
    QCOMPARE(grid.rowCount(), 3);
    QCOMPARE(grid.columnCount(), 5);
    QCOMPARE(grid.row(0), (QStringList{"a", "b", "", "", ""}));
    QCOMPARE(grid.row(1), (QStringList{"c", "d", "", "", ""}));
    QCOMPARE(grid.row(2), (QStringList{"", "", "", "", ""}));
    // Shrinking keeps the upper left part and discards the rest.
    grid.resize(1, 1);
    QCOMPARE(grid.cells(), QStringList{"a"});
    // A negative row count is taken as zero and leaves no cells.
    grid.resize(-1, 3);
    QCOMPARE(grid.rowCount(), 0);
    QVERIFY(grid.cells().isEmpty());
}

// Reading and writing differ on purpose in what they accept: a read outside the table gives an
// empty text, a write there throws.
void TestResults::gridOutsideCells()
{
    ResultGrid grid(2, 3);
    QCOMPARE(grid.cell(2, 0), QString());
    QCOMPARE(grid.cell(0, 3), QString());
    QCOMPARE(grid.cell(-1, 0), QString());
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, grid.setCell(2, 0, QStringLiteral("x")));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, grid.setCell(0, -1, QStringLiteral("x")));
    // Archive order: row by row.
    grid.setCell(0, 2, QStringLiteral("r0c2"));
    grid.setCell(1, 0, QStringLiteral("r1c0"));
    // The index is row * 3 + column, so row 0 column 2 is at 2 and row 1 column 0 follows at 3.
    QCOMPARE(grid.cells(), (QStringList{"", "", "r0c2", "r1c0", "", ""}));
}

void TestResults::setUpHeadingsClearsAndWritesHeadings()
{
    // Each table gets an old text first, and grid1 also a new size, so that leftovers from an
    // earlier result would be seen.
    ResearchResults results;
    results.grid1.resize(26, 5);
    results.grid1.setCell(3, 1, QStringLiteral("12.00000"));
    results.grid1.setCell(0, 4, QStringLiteral("Second task-Result"));
    results.grid1b.setCell(1, 2, QStringLiteral("7"));
    results.Grid2.setCell(3, 3, QStringLiteral("*"));
    results.Grid3.setCell(2, 6, QStringLiteral("0.50000"));

    SetUpHeadings(results);

    // Sizes stay; every old text is gone.
    QCOMPARE(results.grid1.rowCount(), 26);
    QCOMPARE(results.grid1.columnCount(), 5);
    QStringList grid1 = results.grid1.cells();
    // Only the first two columns get a heading. The text put into column 4 of row 0 counts as an
    // old result and must be gone as well.
    QCOMPARE(grid1.mid(0, 2), (QStringList{"Item", "Error"}));
    grid1.remove(0, 2);
    // All the other 26 * 5 - 2 = 128 cells have to be empty.
    QVERIFY(std::all_of(grid1.begin(), grid1.end(), [](const QString& s) { return s.isEmpty(); }));

    QCOMPARE(results.grid1b.row(0),
             (QStringList{"No error (hit)", "Error >0%-10%", "Error >10%-20%", "Error >20%-30%",
                          "Error >30%-50%", "Error >50%-100%"}));
    QCOMPARE(results.grid1b.row(1), QStringList(6, QString()));

    QCOMPARE(results.Grid2.row(0), (QStringList{"", "  M", "  SD", "Skewness", "Error"}));
    const QStringList rows2 = {"LEFT", "RIGHT", "UP", "DOWN", "TOTAL"};
    // Row 0 holds the column headings, so the row names start at row 1 and are read with r - 1.
    for (int r = 1; r <= 5; ++r) {
        QCOMPARE(results.Grid2.row(r), (QStringList{rows2[r - 1], "", "", "", ""}));
    }
    QCOMPARE(results.Grid3.row(0),
             (QStringList{"", "  t", "  df", "P (t-test)", "  F", "df1/df2", "P (ANOVA)"}));
    QCOMPARE(results.Grid3.row(1), (QStringList{"LEFT-RIGHT", "", "", "", "", "", ""}));
    QCOMPARE(results.Grid3.row(2), (QStringList{"UP-DOWN", "", "", "", "", "", ""}));

    // A table smaller than its headings takes those that fit.
    ResearchResults small;
    // One row and three columns leave no room for the row names or the last four headings. Writing
    // those would throw, so they have to be left out.
    small.Grid3.resize(1, 3);
    SetUpHeadings(small);
    QCOMPARE(small.Grid3.row(0), (QStringList{"", "  t", "  df"}));
}

void TestResults::initialValueIsTheEmptyWindow()
{
    const ResearchResults results;
    // Captions are addressed from 0, so at(14) is the fifteenth.
    QCOMPARE(HeaderCaptions().size(), 21);
    QCOMPARE(HeaderCaptions().at(14),
             QStringLiteral("Self-test (person did not need help using mouse or typing answer)"));
    QCOMPARE(HeaderCaptions().at(17), QStringLiteral("Field 3"));

    // 21 captions without values, each on its own line after an empty line.
    QCOMPARE(results.header, InitialHeader());
    const QStringList lines = results.header.split(QLatin1Char('\n'));
    // The text begins with a line break, so splitting gives an empty first entry and then the 21
    // captions.
    QCOMPARE(lines.size(), 22);
    QCOMPARE(lines.first(), QString());
    for (int i = 0; i < 21; ++i) {
        QCOMPARE(lines[i + 1], HeaderCaptions()[i] + QStringLiteral(": "));
    }

    // One heading row and one row of counts, with a column for each of the six error classes.
    QCOMPARE(results.grid1b.rowCount(), 2);
    QCOMPARE(results.grid1b.columnCount(), 6);
    // The heading row plus the five named rows LEFT to TOTAL; Grid3 has the heading row plus its
    // two comparisons.
    QCOMPARE(results.Grid2.rowCount(), 6);
    QCOMPARE(results.Grid2.columnCount(), 5);
    QCOMPARE(results.Grid3.rowCount(), 3);
    QCOMPARE(results.Grid3.columnCount(), 7);
    QCOMPARE(results.Chart1.title, QStringLiteral("Errors for each item"));
    QCOMPARE(results.chart1b.title,
             QStringLiteral("Number of errors relative to the percentage of screen diagonal"));
    QCOMPARE(results.Chart2.title, QStringLiteral("Errors by screen quadrants"));
    QVERIFY(results.Chart1.points.empty() && results.chart1b.points.empty() &&
            results.Chart2.points.empty());

    // The legend length is fixed, and the positions checked below depend on it.
    QCOMPARE(LegendLines().size(), 32);
    QCOMPARE(LegendLines().at(19),
             QStringLiteral(" - t = t-distribution value for t-test (\"Paired samples\", "
                            "\"dependent samples\", \"repeated measures\")."));
    QCOMPARE(LegendLines().at(22),
             QStringLiteral(" - F =  F test statistic (Analysis of variance - Repeated measures "
                            "ANOVA)."));
    QCOMPARE(LegendLines().last(), QStringLiteral("* = cannot be estimated (could not be computed)"));
    QList<int> empty;
    for (int i = 0; i < LegendLines().size(); ++i) {
        if (LegendLines()[i].isEmpty()) {
            empty.append(i + 1);
        }
    }
    QCOMPARE(empty, (QList<int>{2, 4, 16, 18, 26, 31}));
}

void TestResults::headerLines()
{
    ResearchResults results;
    // A new value already carries the 21 empty captions, so they are removed to see only the added
    // lines.
    results.header.clear();
    AddHeaderLine(results, QStringLiteral("File version"), QStringLiteral("3"));
    AddHeaderLine(results, QStringLiteral("Form"), QStringLiteral("Form A"));
    AddHeaderLine(results, QStringLiteral("Unknown"), QString());
    // The line break comes before each line, not after it. An empty value still leaves the caption
    // with its colon and space.
    QCOMPARE(results.header,
             QStringLiteral("\nFile version: 3\nForm: Form A\nUnknown: "));
}

void TestResults::itemChart()
{
    ResearchResults results;
    FillItemChart(results, 4, {0.0, 12.5, 3.25, 100.0}, QStringLiteral("Ana Horvat"));
    const ResultChart& chart = results.Chart1;
    QCOMPARE(chart.title, QStringLiteral("Errors for each item. Ana Horvat"));
    // The axis runs over item numbers, from 1 to the item count in steps of 1.
    QCOMPARE(chart.axis_minimum, 1.0);
    QCOMPARE(chart.axis_maximum, 4.0);
    QCOMPARE(chart.axis_increment, 1.0);
    QCOMPARE(chart.points.size(), std::size_t(4));
    // The second error belongs to item 2: x is the item number and the label is the same number as
    // text. No colour is set for these points, which the invalid QColor shows.
    QCOMPARE(chart.points[1], (ChartPoint{2.0, 12.5, QStringLiteral("2"), QColor()}));
    QCOMPARE(chart.points[3].x, 4.0);
    QCOMPARE(chart.points[3].y, 100.0);
    QVERIFY(!chart.points[3].color.isValid());

    // Filling again replaces the series; errors beyond the count are not
    // shown, and a count beyond the errors shows the errors there are.
    FillItemChart(results, 2, {5.0, 6.0, 7.0}, QString());
    // The separator after the title stays even when the name is empty.
    QCOMPARE(results.Chart1.title, QStringLiteral("Errors for each item. "));
    QCOMPARE(results.Chart1.points.size(), std::size_t(2));
    FillItemChart(results, 8, {5.0}, QString());
    QCOMPARE(results.Chart1.points.size(), std::size_t(1));
    // The axis follows the given item count, 8, and not the single point that could be drawn.
    QCOMPARE(results.Chart1.axis_maximum, 8.0);
}

void TestResults::quadrantChart()
{
    ResearchResults results;
    FillQuadrantChart(results, 1.0, 2.0, 3.0, 4.0, QStringLiteral("Ana Horvat"));
    // The second call must replace the four slices of the first, not add four more.
    FillQuadrantChart(results, 10.0, 20.0, 30.0, 40.0, QStringLiteral("Ana Horvat"));
    const ResultChart& chart = results.Chart2;
    QCOMPARE(chart.title, QStringLiteral("Errors by screen quadrants. Ana Horvat"));
    QCOMPARE(chart.points.size(), std::size_t(4));
    // The slices follow the order of the arguments, and name and colour belong to that position. x
    // is 0 for each slice, as only y carries a value.
    QCOMPARE(chart.points[0], (ChartPoint{0.0, 10.0, QStringLiteral("UP LEFT"), QColor(0, 128, 0)}));
    QCOMPARE(chart.points[1], (ChartPoint{0.0, 20.0, QStringLiteral("UP RIGHT"), QColor(255, 255, 0)}));
    QCOMPARE(chart.points[2], (ChartPoint{0.0, 30.0, QStringLiteral("DOWN LEFT"), QColor(0, 0, 255)}));
    QCOMPARE(chart.points[3], (ChartPoint{0.0, 40.0, QStringLiteral("DOWN RIGHT"), QColor(255, 0, 0)}));
}

// Each position is the middle of its class, for example (30 + 50) / 2 = 40 and (50 + 100) / 2 =
// 75; hits stand at 0.
void TestResults::binChartOnlyNonEmptyClasses_data()
{
    QTest::addColumn<QList<int>>("counts");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QList<double>>("positions");

    QTest::newRow("all hits") << QList<int>{24, 0, 0, 0, 0, 0} << QStringList{"No error"}
                              << QList<double>{0.0};
    QTest::newRow("every class")
        << QList<int>{1, 2, 3, 4, 5, 9}
        << QStringList{"No error", "Error 0% - 10%", "Error 10% - 20%", "Error 20% - 30%",
                       "Error 30% - 50%", "Error 50% - 100%"}
        << QList<double>{0.0, 5.0, 15.0, 25.0, 40.0, 75.0};
    // Only the counts at index 1 and 4 are above zero, so two bars remain, each with the label and
    // position of its own class.
    QTest::newRow("gaps") << QList<int>{0, 7, 0, 0, 1, 0}
                          << QStringList{"Error 0% - 10%", "Error 30% - 50%"}
                          << QList<double>{5.0, 40.0};
    QTest::newRow("only the last") << QList<int>{0, 0, 0, 0, 0, 4}
                                   << QStringList{"Error 50% - 100%"} << QList<double>{75.0};
}

void TestResults::binChartOnlyNonEmptyClasses()
{
    QFETCH(QList<int>, counts);
    QFETCH(QStringList, labels);
    QFETCH(QList<double>, positions);
    static const QList<QColor> colours = {QColor(0, 0, 0),     QColor(192, 192, 192),
                                          QColor(0, 0, 255),   QColor(255, 255, 0),
                                          QColor(0, 128, 0),   QColor(255, 0, 0)};
    // Besides giving the positions, this list leads from the x of a bar back to its class.
    static const QList<double> middles = {0.0, 5.0, 15.0, 25.0, 40.0, 75.0};

    ResearchResults results;
    // A full chart first: filling empties the series.
    FillBinChart(results, {1, 1, 1, 1, 1, 1}, QStringLiteral("X"));
    // FillBinChart takes a fixed array of six, so the row's list is copied over; it must not hold
    // more than six counts.
    std::array<int, 6> bins{};
    std::copy(counts.begin(), counts.end(), bins.begin());
    FillBinChart(results, bins, QStringLiteral("Ana Horvat"));

    const ResultChart& chart = results.chart1b;
    // Filling also changes the wording: the initial title has "the percentage", the filled one
    // only "percentage".
    QCOMPARE(chart.title, QStringLiteral("Number of errors relative to percentage of screen "
                                         "diagonal. Ana Horvat"));
    QCOMPARE(chart.axis_minimum, 0.0);
    QCOMPARE(chart.axis_maximum, 100.0);
    QCOMPARE(chart.axis_increment, 5.0);
    QCOMPARE(chart.points.size(), std::size_t(labels.size()));
    for (qsizetype i = 0; i < labels.size(); ++i) {
        const ChartPoint& bar = chart.points[std::size_t(i)];
        QCOMPARE(bar.label, labels[i]);
        QCOMPARE(bar.x, positions[i]);
        // Empty classes are skipped, so the bar index is not the class index. With the gaps row,
        // the second bar has x = 40 and is class 4. The exact lookup works because x was compared
        // with the expected position just before.
        const int klass = int(middles.indexOf(bar.x));
        QCOMPARE(bar.y, double(counts[klass]));
        // The colour belongs to the class and does not move up when earlier classes are empty.
        QCOMPARE(bar.color, colours[klass]);
    }
}

// Creates a core application without a GUI, which is enough because the charts are only compared
// as values and not drawn. The moc include below belongs to the Q_OBJECT class defined in this
// source file.
QTEST_GUILESS_MAIN(TestResults)
#include "tst_results.moc"
