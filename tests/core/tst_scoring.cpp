// Scoring a finished research: classes by screen diagonal, quadrants and
// halves, the statistics cells with their "*" rules, the second task, the
// duration and the archive text.
#include "base/Locale.h"
#include "database/ResearchDatabase.h"
#include "database/ResearchRow.h"
#include "run/ResearchState.h"
#include "scoring/Archive.h"
#include "scoring/ResearchResults.h"
#include "scoring/ResearchScore.h"
#include "scoring/ResultFormat.h"
#include "support/ScoredResearch.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace vemra;

using test::MakeScoredResearch;
using test::ScoredResearch;

class TestScoring : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs once before the first test. The expected cells are written with a point, such as
    // "4.50000", and would fail on a system whose locale uses a comma.
    void initTestCase() { SetDecimalSeparatorForTesting(QStringLiteral(".")); }
    // Runs once after the last test, also when some failed, so the separator fixed above does not
    // stay in force.
    void cleanupTestCase() { SetDecimalSeparatorForTesting(QString()); }
    void diagonalBins_data();
    void diagonalBins();
    void quadrantsHalvesAndStatistics();
    void allHits();
    void secondTask_data();
    void secondTask();
    void stimulusOnACentreLine();
    void durationPastMidnight();
    void archiveText();
    void databaseRow();
};

// With a diagonal of 1280 the limits lie at 128, 256, 384 and 640, that is 10, 20, 30 and 50 %.
// Each limit belongs to the class above it, and class 4 is twice as wide as the classes before it.
void TestScoring::diagonalBins_data()
{
    QTest::addColumn<double>("error");
    QTest::addColumn<int>("bin");
    QTest::newRow("hit") << 0.0 << 0;
    // Only an error of exactly 0 is a hit; there is no tolerance around it.
    QTest::newRow("smallest miss") << 1e-9 << 1;
    QTest::newRow("127.99") << 127.99 << 1;
    QTest::newRow("128 = 10 % belongs to 10-20 %") << 128.0 << 2;
    QTest::newRow("255.999") << 255.999 << 2;
    QTest::newRow("256") << 256.0 << 3;
    QTest::newRow("384") << 384.0 << 4;
    QTest::newRow("639.99") << 639.99 << 4;
    QTest::newRow("640 = 50 %") << 640.0 << 5;
    // The last class is open upwards. The state holds six bins, so an index past 5 would run out
    // of the array.
    QTest::newRow("beyond the diagonal") << 2000.0 << 5;
}

void TestScoring::diagonalBins()
{
    QFETCH(double, error);
    QFETCH(int, bin);
    // 1024² + 768² = 1638400, whose root is exactly 1280, so the limits in the rows are whole
    // numbers.
    QCOMPARE(ScreenDiagonal(1024, 768), 1280.0);
    QCOMPARE(DiagonalBin(error, 1280.0), bin);
}

void TestScoring::quadrantsHalvesAndStatistics()
{
    // Up left, up right, down right, down left, twice.
    ScoredResearch r = MakeScoredResearch({1, 2, 3, 4, 5, 6, 7, 8});
    // The grids and the sums in the state are filled here; whatever a test changes in the state or
    // the input has to be set before this call.
    r.score();
    const ResearchState& s = r.state;
    // The items go round the quadrants, so each one gets two errors: up left 1 + 5 = 6, up right 2
    // + 6 = 8, down right 3 + 7 = 10, down left 4 + 8 = 12, together 36.
    QCOMPARE(s.total_error, 36.0);
    QCOMPARE(s.sum_up_left, 6.0);
    QCOMPARE(s.sum_up_right, 8.0);
    QCOMPARE(s.sum_down_right, 10.0);
    QCOMPARE(s.sum_down_left, 12.0);
    // Each half keeps its errors in item order. The paired test matches the halves by position: 1
    // with 2, 4 with 3, 5 with 6 and 8 with 7.
    QCOMPARE(s.left_errors, (std::vector<double>{1, 4, 5, 8}));
    QCOMPARE(s.right_errors, (std::vector<double>{2, 3, 6, 7}));
    QCOMPARE(s.up_errors, (std::vector<double>{1, 2, 5, 6}));
    QCOMPARE(s.down_errors, (std::vector<double>{3, 4, 7, 8}));
    // All eight errors lie above 0 and below 128, so they share class 1.
    QCOMPARE(s.diagonal_bins, (std::array<int, 6>{0, 8, 0, 0, 0, 0}));

    const ResultGrid& g2 = r.results.Grid2;
    // The mean is 18 / 4 = 4.5. The squared deviations 12.25, 0.25, 0.25 and 12.25 add up to 25,
    // and the root of 25 / 3 is 2.88675: the divisor is the count less one.
    QCOMPARE(g2.row(1), (QStringList{"LEFT", "4.50000", "2.88675", "0.00000", "1.02062"}));
    QCOMPARE(g2.cell(5, 0), QStringLiteral("TOTAL"));
    QCOMPARE(g2.cell(5, 1), QStringLiteral("4.50000"));
    // The squared deviations of 1 to 8 from 4.5 add up to 42, and 42 / 7 = 6.
    QCOMPARE(g2.cell(5, 2), QStringLiteral("2.44949"));  // sqrt(6)
    QCOMPARE(g2.cell(5, 4), QStringLiteral("0.86603"));  // sqrt(6)/sqrt(8)

    // LEFT - RIGHT: differences -1, 1, -1, 1: mean 0, t 0, P 1.
    const ResultGrid& g3 = r.results.Grid3;
    // F = (25/3) / (17/3); P from an independent F(3, 3) tail.
    QCOMPARE(g3.row(1), (QStringList{"LEFT-RIGHT", "0.00000", "3", "1.00000", "1.47059", "3/3", "0.37948"}));
    // UP - DOWN: differences -2 each: zero spread, so no t.
    QCOMPARE(g3.row(2), (QStringList{"UP-DOWN", "*", "3", "*", "1.00000", "3/3", "0.50000"}));

    // A heading row, eight items and the total. Without a second task there are only the columns
    // for the item and its error.
    QCOMPARE(r.results.grid1.rowCount(), 10);
    QCOMPARE(r.results.grid1.columnCount(), 2);
    QCOMPARE(r.results.grid1.row(9), (QStringList{"Total error:", "36.00000"}));
    // The heading takes row 0, so an item's number is also its row.
    QCOMPARE(r.results.grid1.row(3), (QStringList{"3", "3.00000"}));
    // Scoring ends the run but does not count as saving it.
    QVERIFY(!s.research_saved);
    QVERIFY(!s.running);
}

// Without any spread the statistics that divide by it have no value. They must show "*", while the
// means and deviations stay plain zeros.
void TestScoring::allHits()
{
    ScoredResearch r = MakeScoredResearch(std::vector<double>(24, 0.0));
    r.score();
    // mid(1) drops the row's label, as all five rows share the same values.
    for (int row = 1; row <= 5; ++row) {
        QCOMPARE(r.results.Grid2.row(row).mid(1),
                 (QStringList{"0.00000", "0.00000", "*", "0.00000"}));
    }
    // The 24 items make 12 pairs, hence 11 degrees of freedom for t and 11/11 for F; these cells
    // stay filled although the statistics beside them are "*".
    for (int row = 1; row <= 2; ++row) {
        QCOMPARE(r.results.Grid3.row(row).mid(1), (QStringList{"*", "11", "*", "*", "11/11", "*"}));
    }
    QCOMPARE(r.results.grid1b.row(1), (QStringList{"24", "0", "0", "0", "0", "0"}));
    // The five empty classes get no point, so the chart holds a single one at class 0 with a
    // height of 24.
    QCOMPARE(r.results.chart1b.points.size(), std::size_t(1));
    QCOMPARE(r.results.chart1b.points[0].y, 24.0);
    QCOMPARE(r.results.chart1b.points[0].x, 0.0);

    // Equal errors that are not 0: exactly no spread, never a huge t.
    ScoredResearch equal = MakeScoredResearch(std::vector<double>(24, 123.456));
    equal.score();
    // 123.456 has no exact binary form, so a mean taken from the sum of 24 copies can be off in
    // its last bit. The tiny deviations left over would then be divided by each other and give a
    // meaningless t or F.
    QCOMPARE(equal.results.Grid2.cell(5, 2), QStringLiteral("0.00000"));
    QCOMPARE(equal.results.Grid3.cell(1, 1), QStringLiteral("*"));
    QCOMPARE(equal.results.Grid3.cell(1, 4), QStringLiteral("*"));
    for (const ResultGrid* g : {&equal.results.Grid2, &equal.results.Grid3}) {
        // Sweeps the cells of both tables, since a division by 0 can surface in one that has no
        // check of its own. The message shows the offending text.
        for (const QString& cell : g->cells()) {
            QVERIFY2(!cell.contains(QLatin1String("nan")) && !cell.contains(QLatin1String("inf")),
                     qPrintable(cell));
        }
    }
}

void TestScoring::secondTask_data()
{
    QTest::addColumn<int>("second");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QStringList>("results");
    QTest::addColumn<int>("errors");
    // Against the strings 123, 123, 456 and 456: a part of the string, an empty answer and a
    // string with a digit too many all count as errors.
    QTest::newRow("digits") << 1 << QStringList{"123", "12", "", "4560"}
                            << QStringList{"OK", "Error", "Error", "Error"} << 3;
    // The answer is compared as text with the number of flashes, so "03" fails against 3, while
    // "0" is right for an item without a flash.
    QTest::newRow("shapes: 03 is not 3") << 2 << QStringList{"3", "03", "5", "0"}
                                         << QStringList{"OK", "Error", "OK", "OK"} << 1;
}

void TestScoring::secondTask()
{
    QFETCH(int, second);
    QFETCH(QStringList, answers);
    QFETCH(QStringList, results);
    QFETCH(int, errors);
    ScoredResearch r = MakeScoredResearch({0, 10, 20, 30}, second);
    // Both kinds of stimulus are filled for either row; the second task's number decides which one
    // the answers are judged by.
    r.state.digit_strings = QStringList{"123", "123", "456", "456"};
    r.state.flash_counts = {3, 3, 5, 0};
    r.state.answers = answers;
    r.score();
    const ResultGrid& g = r.results.grid1;
    QCOMPARE(g.columnCount(), 5);
    QCOMPARE(g.row(0), (QStringList{"Item", "Error", "Second task-Stimulus", "Second task-Answer",
                                    "Second task-Result"}));
    for (int i = 0; i < 4; ++i) {
        // Row i + 1, since row 0 holds the headings. The answer appears just as it was typed,
        // right or wrong.
        QCOMPARE(g.cell(i + 1, 3), answers.at(i));
        QCOMPARE(g.cell(i + 1, 4), results.at(i));
    }
    // The second item's stimulus: its digit string in task 1, its flash count of 3 in task 2.
    QCOMPARE(g.cell(2, 2), second == 1 ? QStringLiteral("123") : QStringLiteral("3"));
    QCOMPARE(r.state.second_task_errors, errors);
    // 0 + 10 + 20 + 30 = 60. The stimulus and answer columns have no total and stay empty.
    QCOMPARE(g.row(5), (QStringList{"Total error:", "60.00000", "", "", QString::number(errors)}));
    QVERIFY(r.results.header.endsWith(QStringLiteral("\nItems count with error in second task: %1").arg(errors)));
}

void TestScoring::stimulusOnACentreLine()
{
    // The fourth stimulus lies on the vertical centre line: it counts right
    // and in no quadrant, so LEFT holds one value fewer than RIGHT.
    ScoredResearch r = MakeScoredResearch({1, 2, 3, 4, 5, 6, 7, 8});
    // Index 3 is the fourth item. Its x of 512 is half of 1024, and its y of 600 puts it in the
    // lower half.
    r.state.stimulus[3] = Point{512, 600};
    r.score();
    QCOMPARE(r.state.left_errors, (std::vector<double>{1, 5, 8}));
    QCOMPARE(r.state.right_errors, (std::vector<double>{2, 3, 4, 6, 7}));
    // Down left loses the error 4 and keeps 8, so the four quadrants add up to 36 - 4 = 32, not to
    // the total of all items.
    QCOMPARE(r.state.sum_down_left, 8.0);
    QCOMPARE(r.state.sum_up_left + r.state.sum_up_right + r.state.sum_down_left + r.state.sum_down_right, 32.0);
    const ResultGrid& g3 = r.results.Grid3;
    QCOMPARE(g3.cell(1, 1), QStringLiteral("*"));  // unequal lengths: no paired test
    QCOMPARE(g3.cell(1, 3), QStringLiteral("*"));
    // 3 and 5 values give 2 and 4 degrees of freedom. F compares two variances and needs no pairs,
    // so its probability is still there while t is "*".
    QCOMPARE(g3.cell(1, 5), QStringLiteral("2/4"));
    QVERIFY(g3.cell(1, 6) != QLatin1String("*"));
    QCOMPARE(g3.cell(1, 2), QStringLiteral("3"));
}

void TestScoring::durationPastMidnight()
{
    // Times are fractions of a day, so 10.0 / 24 is ten o'clock.
    QCOMPARE(RunDuration(10.0 / 24, 10.5 / 24), 0.5 / 24);
    // The end, 00:10, is smaller than the start, 23:50. The run has passed midnight and gains a
    // day: 10 - 1430 + 1440 = 20 minutes.
    const double d = RunDuration((23 * 60 + 50) / 1440.0, 10 / 1440.0);
    QVERIFY(std::abs(d - 20 / 1440.0) < 1e-12);
    QCOMPARE(LongTimeText(d), QStringLiteral("00:20:00"));
    QCOMPARE(LongTimeText(0.5), QStringLiteral("12:00:00"));
    // The archive shows the seconds the database row stores: 2:17.6 is
    // 00:02:17 in both.
    for (const double seconds : {137.6, 137.4, 59.9995, 86399.7, 0.4}) {
        // 59.9995 lies within a millisecond of a full minute and 86399.7 within a second of
        // midnight; there the two texts would part if one rounded where the other cut off.
        const double days = seconds / 86400.0;
        QCOMPARE(LongTimeText(days), DurationTimeOfDay(days).toString(QStringLiteral("HH:mm:ss")));
    }
    QCOMPARE(LongTimeText(137.6 / 86400.0), QStringLiteral("00:02:17"));

    ScoredResearch r = MakeScoredResearch({1, 2, 3, 4});
    // The start belongs to the state and the end to the input; score() brings them together.
    r.state.start_time = (23 * 60 + 50) / 1440.0;
    r.input.end_time = 10 / 1440.0;
    r.score();
    // The duration may be the header's last line or have others after it. Both forms require the
    // line to end right after the time, so longer text there would fail.
    QVERIFY(r.results.header.contains(QStringLiteral("\nDuration of the research: 00:20:00\n")) ||
            r.results.header.endsWith(QStringLiteral("\nDuration of the research: 00:20:00")));
}

void TestScoring::archiveText()
{
    std::vector<double> errors(24);
    for (int i = 0; i < 24; ++i) {
        // Distinct values with up to six decimals, one more than a cell shows; the largest is 23 *
        // 10.123456, about 232.84.
        errors[std::size_t(i)] = i * 10.123456;
    }
    ScoredResearch r = MakeScoredResearch(errors);
    r.score();
    QStringList fields = r.state.ArchiveText.split(QLatin1Char(';'));
    // The text ends with a semicolon, so the split yields an empty last piece, which has to go
    // before the fields are counted.
    QCOMPARE(fields.takeLast(), QString());
    QCOMPARE(fields.size(), 258);
    QCOMPARE(fields.at(0), QStringLiteral("_Vemra_3"));
    QCOMPARE(fields.at(1), QStringLiteral("ANA PERIĆ"));
    QCOMPARE(r.state.subject_name, QStringLiteral("ANA PERIĆ"));
    QCOMPARE(fields.at(15), QStringLiteral("1024"));
    QCOMPARE(fields.at(18), QStringLiteral("00:30:00"));
    // The positions of the fields are the format that stored archives are read by; a field put in
    // between would shift all those after it.
    QCOMPARE(fields.last(), FormatResult(r.state.sum_down_left));

    // What was written reads back as the same research.
    ResearchResults results;
    ResearchState state;
    // Loads into fresh objects, so whatever matches below can only have come from the text.
    QCOMPARE(OpenArchiveText(r.state.ArchiveText, results, state), ArchiveLoadOutcome::Loaded);
    QCOMPARE(results.header, r.results.header);
    QCOMPARE(results.grid1, r.results.grid1);
    QCOMPARE(results.grid1b, r.results.grid1b);
    QCOMPARE(results.Grid2.row(3), r.results.Grid2.row(3));
    QCOMPARE(results.Grid3.row(1), r.results.Grid3.row(1));
    QCOMPARE(results.chart1b, r.results.chart1b);
    QCOMPARE(state.stimulus, r.state.stimulus);
    // The loaded research gives the item rows of the scored one.
    const std::vector<ItemRow> scored = MakeItemRows(r.state, r.results, 1024, 768, 512, 384);
    QCOMPARE(int(scored.size()), 24);
    // 232.84 lies between 128 and 256, so the last item is no hit; without this the comparison
    // below could pass on classes that were all left at 0.
    QVERIFY(scored.at(23).error_class > 0);
    QVERIFY(scored == MakeItemRows(state, results, 1024, 768, 512, 384));
    for (int i = 0; i < 24; ++i) {
        // Compared as a cell shows them, because six decimals do not survive in a five-decimal
        // text.
        QCOMPARE(FormatResult(state.item_error[std::size_t(i)]), FormatResult(errors[std::size_t(i)]));
    }
}

void TestScoring::databaseRow()
{
    std::vector<double> errors(8);
    for (int i = 0; i < 8; ++i) {
        errors[std::size_t(i)] = 10.0 / 3 * (i + 1);  // more decimals than a cell shows
    }
    // Second task 1, so the digit strings set next are what the answers are compared with.
    ScoredResearch r = MakeScoredResearch(errors, 1);
    r.state.digit_strings = QStringList{"12", "12", "12", "12", "12", "12", "12", "12"};
    r.state.answers = QStringList{"12", "1", "12", "12", "12", "12", "12", "12"};
    r.state.circle_diameter = 20;  // a reduced circle; the row holds the setting
    r.input.name = QStringLiteral("  ANA \t");
    // Ten characters more than the database keeps: the column reads back as 50.
    r.input.field1 = QString(60, QLatin1Char('X'));
    r.input.second_cnt = 2;
    // Has to come before the cell is overwritten, as scoring fills the grid itself.
    r.score();
    // The UP - DOWN differences have no spread here: that probability is "*".
    r.results.Grid3.setCell(2, 3, QStringLiteral("*"));

    ResearchRow row;
    QString error;
    // The diameter is an argument of its own: 26 goes into the row although the state now holds
    // 20.
    QVERIFY2(MakeResearchRow(r.state, r.results, r.input, 26, &row, &error), qPrintable(error));
    QCOMPARE(row.name_, QStringLiteral("ANA"));
    QCOMPARE(row.gender, QStringLiteral("F"));
    QCOMPARE(row.diameter, 26);
    QCOMPARE(row.items, 8);
    QCOMPARE(row.second_error, 1);
    // The mean is taken from the cell, so the database and the window show the same number.
    QCOMPARE(*row.M, r.results.Grid2.cell(5, 1).toDouble());
    // A "*" becomes a missing value, which the table stores as NULL, and not a 0 that could pass
    // for a result.
    QVERIFY(!row.t_p_UD.has_value());
    // The items: the error as its cell shows it, the class by the exact
    // error, the halves of the stimulus and the second task's cells.
    QCOMPARE(int(row.item_rows.size()), 8);
    const ItemRow& second = row.item_rows.at(1);
    QCOMPARE(second.item, 2);
    // The exact error is 20 / 3; the row holds it with the cell's five decimals.
    QCOMPARE(*second.error, 6.66667);
    QCOMPARE(second.error_class, 1);
    // The stimulus at (800, 100) lies right of 512 and above 384.
    QCOMPARE(std::tuple(second.stimulus_x, second.stimulus_y, second.side_lr, second.side_ud),
             std::tuple(800, 100, QStringLiteral("R"), QStringLiteral("U")));
    QCOMPARE(std::tuple(second.second_stimulus, second.second_answer, second.second_result),
             std::tuple(QStringLiteral("12"), QStringLiteral("1"), QStringLiteral("Error")));
    QCOMPARE(row.item_rows.at(3).side_lr + row.item_rows.at(3).side_ud, QStringLiteral("LD"));

    // Stored and read back column by column.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Vemra.db"));
    QVERIFY(CreateDatabase(path, &error));
    // Declared after the temporary directory and so destroyed before it: the database closes
    // before its file is deleted.
    ResearchDatabase db(QStringLiteral("scoring"));
    QVERIFY2(db.open(path), qPrintable(db.lastError()));
    const qint64 id = InsertResearch(db, row, &error);
    QVERIFY2(id > 0, qPrintable(error));
    QSqlQuery q(db.database());
    QVERIFY(q.exec(QStringLiteral("SELECT * FROM Vemra")));
    QVERIFY(q.next());
    const QSqlRecord rec = q.record();
    QCOMPARE(rec.value(QStringLiteral("id")).toLongLong(), id);
    QCOMPARE(rec.value(QStringLiteral("name_")).toString(), QStringLiteral("ANA"));
    QVERIFY(rec.value(QStringLiteral("surname")).toString() == QStringLiteral("PERIĆ"));
    QCOMPARE(rec.value(QStringLiteral("field1")).toString(), QString(50, QLatin1Char('X')));
    QVERIFY(rec.isNull(QStringLiteral("field2")));
    QCOMPARE(rec.value(QStringLiteral("second_cnt")).toInt(), 2);
    QCOMPARE(rec.value(QStringLiteral("second_error")).toInt(), 1);
    // The errors are 10 / 3 times 1 to 8, and 10 / 3 * 4.5 = 15.
    QCOMPARE(rec.value(QStringLiteral("M")).toDouble(), 15.0);
    QCOMPARE(rec.value(QStringLiteral("ML")).toDouble(), r.results.Grid2.cell(1, 1).toDouble());
    QCOMPARE(QString::number(rec.value(QStringLiteral("ML")).toDouble(), 'f', 5), r.results.Grid2.cell(1, 1));
    QVERIFY(rec.isNull(QStringLiteral("t_p_UD")));
    QVERIFY(!rec.isNull(QStringLiteral("t_p_LR")));
    QCOMPARE(rec.value(QStringLiteral("no_error")).toInt(), 0);
    // All eight errors lie above 0 and below 128, so none counts as a hit.
    QCOMPARE(rec.value(QStringLiteral("error_10")).toInt(), 8);
    QCOMPARE(rec.value(QStringLiteral("width")).toInt(), 1024);
    QCOMPARE(rec.value(QStringLiteral("duration")).toString(), QStringLiteral("00:30:00"));
    // SQL promises no order of its own, and the check of items.at(1) relies on item 2 being
    // second.
    QVERIFY(q.exec(QStringLiteral("SELECT item, error, second_answer FROM VemraItems ORDER BY item")));
    QStringList items;
    while (q.next()) {
        // Doubles are written with six significant digits by default, just enough for 6.66667.
        items << QStringLiteral("%1 %2 %3").arg(q.value(0).toInt()).arg(q.value(1).toDouble()).arg(q.value(2).toString());
    }
    QCOMPARE(items.size(), 8);
    QCOMPARE(items.at(1), QStringLiteral("2 6.66667 1"));

    // A cell that is not a number is not stored as an empty column.
    r.results.Grid2.setCell(1, 1, QStringLiteral("12,5"));
    // With the point as separator "12,5" is no number. Unlike "*", it has to stop the row, and the
    // message must quote the text, or a damaged cell would look like a missing statistic.
    QVERIFY(!MakeResearchRow(r.state, r.results, r.input, 26, &row, &error));
    QVERIFY(error.contains(QStringLiteral("12,5")));
}

// Needs only a core application, so these tests run without a display.
QTEST_GUILESS_MAIN(TestScoring)
#include "tst_scoring.moc"
