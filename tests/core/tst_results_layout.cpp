// The results window's arithmetic on the core: the column geometry, the
// chart axes' steps and the stacking of the bar marks.
#include "results/ResultsLayout.h"

#include "base/Rounding.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace vemra;

namespace {

// Labels and a legend whose wrapped height tells the width it was measured
// in, so that a wrong width shows in the legend's height.
ColumnInput Controls(int cw, int ch, bool shown, int columns)
{
    ColumnInput in;
    in.client_width = cw;
    in.client_height = ch;
    in.header_top = 13;
    in.header = QSize(300, 400);
    in.lerror = QSize(150, 20);
    in.check = QSize(70, 22);
    in.label1b = QSize(420, 20);
    in.ldesc = QSize(140, 20);
    in.linfer = QSize(140, 20);
    in.grid1_shown = shown;
    in.grid1_rows = 26;
    in.grid1_columns = columns;
    in.grid_frame = 1;
    in.grid1b_client_height = 52;
    in.footer_frame = 2;
    in.footer_scroll_bar = 16;
    // The integer quotient shifts with small changes of width: in the 800 x 600 row the memo's
    // client width is 706 - 4 - 16 = 686 and the result 145, while measuring in the full 706 would
    // give 141.
    in.legend_height = [](int width) { return 100000 / width; };
    return in;
}

// The first pixel row below the rectangle. QRect::bottom() is one less, y + height - 1, and would
// make each gap of 20 in the checks come out as 21.
int Bottom(const QRect& rect)
{
    return rect.y() + rect.height();
}

} // namespace

// Qt Test pairs each slot with the one of the same name ending in _data and runs it once per row.
// The column names are looked up as strings at run time, so a name changed in addColumn must
// change in QFETCH too.
class TestResultsLayout : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void column_data();
    void column();
    void windowColumn_data();
    void windowColumn();
    void axes_data();
    void axes();
    void barMarks_data();
    void barMarks();
};

// The expected numbers are written out rather than computed, so they stay independent of the
// layout. They fit a chart height of the column's width times the whole quotient cw / ch, at least
// 1: 2400 / 571 gives 4, so the charts are 4 * 2160 high.
void TestResultsLayout::column_data()
{
    QTest::addColumn<int>("cw");
    QTest::addColumn<int>("ch");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("margin");
    QTest::addColumn<int>("chartHeight");
    QTest::addColumn<int>("grid1Width");
    QTest::addColumn<int>("grid1Column");

    // 5 % of 784 is 39.2, so the margin is 39 and the column 784 - 78 = 706 wide.
    QTest::newRow("800 x 600 window") << 784 << 571 << true << 2 << 39 << 706 << 156 << 77;
    // 5 % of 770 is 38.5, which goes to the even 38; rounding halves up would give 39.
    QTest::newRow("half to even, down") << 770 << 571 << true << 2 << 38 << 694 << 154 << 76;
    // 5 % of 790 is 39.5, which goes to the even 40; cutting the fraction off would give 39.
    // Together with the row before, this pins the rounding mode.
    QTest::newRow("half to even, up") << 790 << 571 << true << 2 << 40 << 710 << 158 << 78;
    // With five columns the item table takes the column's full width: (706 - 2) / 5 is 140 in
    // whole pixels, less 2 gives 138.
    QTest::newRow("second task: five columns") << 784 << 571 << true << 5 << 39 << 706 << 706 << 138;
    QTest::newRow("twice as wide: double height") << 1142 << 571 << true << 2 << 57 << 2 * 1028 << 228 << 113;
    QTest::newRow("very wide") << 2400 << 571 << true << 5 << 120 << 4 * 2160 << 2160 << 429;
    // The charts stay square rather than vanish.
    QTest::newRow("higher than wide") << 700 << 900 << true << 2 << 35 << 630 << 140 << 69;
    // The two zeros are never compared, because column() checks the item table only when it is
    // shown.
    QTest::newRow("item table hidden") << 784 << 571 << false << 2 << 39 << 706 << 0 << 0;
}

// Checks one geometry in three passes: the sizes that follow from the client area, the vertical
// chain of the parts, then the tables and the legend. Most expected values derive from the row's
// margin, so a wrong margin fails many checks at once.
void TestResultsLayout::column()
{
    QFETCH(int, cw);
    QFETCH(int, ch);
    QFETCH(bool, shown);
    QFETCH(int, columns);
    QFETCH(int, margin);
    QFETCH(int, chartHeight);
    QFETCH(int, grid1Width);
    QFETCH(int, grid1Column);
    const ColumnInput in = Controls(cw, ch, shown, columns);
    const ColumnGeometry g = LayOutColumn(in);
    // Both margins come off the client width. The later checks build on this value and not on
    // g.width.
    const int width = cw - 2 * margin;

    QCOMPARE(g.header, QRect(QPoint(margin, 13), in.header));
    for (const QRect& chart : {g.Chart1, g.chart1b, g.Chart2}) {
        QCOMPARE(chart.size(), QSize(width, chartHeight));
    }
    // The check box stands directly right of lerror on the same line, so it is left out of the
    // chain below and its position is checked here.
    QCOMPARE(g.check.topLeft(), QPoint(margin + in.lerror.width(), g.lerror.y()));
    QCOMPARE(g.check.size(), in.check);

    // One below the other, 20 pixels apart, all from the margin; the
    // hidden item table takes no room.
    QList<QRect> chain = {g.header, g.Chart1, g.lerror};
    if (shown) {
        chain.append(g.grid1);
    }
    // The order of this list is the order down the window. A part added to the layout has to be
    // put in at its place, or the gap across it no longer comes to 20.
    chain.append({g.chart1b, g.label1b, g.grid1b, g.Chart2, g.ldesc, g.Grid2, g.linfer, g.Grid3, g.footer});
    for (qsizetype i = 0; i < chain.size(); ++i) {
        QCOMPARE(chain[i].x(), margin);
        // The first link, the header, has no predecessor; its y was compared with 13 above.
        if (i > 0) {
            QCOMPARE(chain[i].y(), Bottom(chain[i - 1]) + 20);
        }
    }
    // The total height includes a gap of 20 below the footer, and that sum is what decides on the
    // scroll bar in windowColumn().
    QCOMPARE(g.height, Bottom(g.footer) + 20);

    if (shown) {
        // Every row shows: 25 pixels a row within the frame.
        QCOMPARE(g.grid1.size(), QSize(grid1Width, 25 * 26 + 2));
        QCOMPARE(g.grid1_column_width, grid1Column);
    }
    for (const QRect& grid : {g.grid1b, g.Grid2, g.Grid3, g.footer}) {
        QCOMPARE(grid.width(), width);
    }
    // The given client height of 52 plus the 1 pixel frame above and below.
    QCOMPARE(g.grid1b.height(), 52 + 2);
    // Unlike the charts, these two tables keep one height in all the rows, whatever the window's
    // size.
    QCOMPARE(g.Grid2.height(), 157);
    QCOMPARE(g.Grid3.height(), 84);
    // The frame comes off before the whole-number division and 2 pixels off each column after it.
    // At a width of 706 that gives 704 / 6 - 2 = 115, 704 / 5 - 2 = 138 and 704 / 7 - 2 = 98;
    // another order of steps can differ by a pixel.
    QCOMPARE(g.grid1b_column_width, (width - 2) / 6 - 2);
    QCOMPARE(g.Grid2_column_width, (width - 2) / 5 - 2);
    QCOMPARE(g.Grid3_column_width, (width - 2) / 7 - 2);
    // Twice the legend's text, measured in the memo's client width: the
    // width less its frame and scroll bar.
    QCOMPARE(g.footer.height(), 2 * (100000 / (width - 4 - 16)) + 4);
}

// The scroll bar narrows the column, and the width in turn sets the column's height, so the two
// rows hold one case on each side of that decision.
void TestResultsLayout::windowColumn_data()
{
    QTest::addColumn<int>("viewHeight");
    QTest::addColumn<int>("width");  // the client width the column is laid out in

    // The column of an 800 pixels wide window is a few thousand pixels high.
    QTest::newRow("the column fits the view") << 10000 << 800;
    // 800 less the bar's 16 pixels leaves 784, the client width of the first row in column_data().
    QTest::newRow("taller than the view: the scroll bar's width off") << 571 << 784;
}

void TestResultsLayout::windowColumn()
{
    QFETCH(int, viewHeight);
    QFETCH(int, width);
    // The controls carry the full width of 800; the view's height and the bar's width of 16 are
    // passed beside them, and the layout itself has to find out whether the bar is needed.
    const ColumnGeometry g = LayOutWindowColumn(Controls(800, 600, true, 2), viewHeight, 16);
    QCOMPARE(g.width, width);
    // 800 gives a margin of 40 and charts 720 wide; 784 gives 39 and 706.
    QCOMPARE(g.Chart1.width(), width - 2 * RoundHalfEven(0.05 * width));
    // The height has to belong to the final width. A height kept from a first pass at 800 would
    // not match the narrower column.
    QCOMPARE(g.height, LayOutColumn(Controls(width, 600, true, 2)).height);
    // Asking again with the finished height must give the same width, so that the decision on the
    // scroll bar is stable.
    QCOMPARE(ColumnClientWidth(800, g.height, viewHeight, 16), width);
}

void TestResultsLayout::axes_data()
{
    QTest::addColumn<QString>("axis");
    // Left empty for the item and class axes, whose expected values follow from the chart's own
    // range alone.
    QTest::addColumn<QList<double>>("values");  // the chart's points' heights
    QTest::addColumn<QList<double>>("range");   // axis minimum, maximum, increment
    QTest::addColumn<QList<double>>("expected");  // minimum, maximum, step

    const QList<double> items24 = {1, 24, 1};
    QTest::newRow("items: every item labelled") << "item" << QList<double>{} << items24
                                                << QList<double>{1, 24, 1};
    QTest::newRow("items: 25 steps still 1") << "item" << QList<double>{} << QList<double>{1, 26, 1}
                                             << QList<double>{1, 26, 1};
    // From 1 to 27 there are 26 steps of 1, one more than the 25 that the row before still allows.
    QTest::newRow("items: 26 steps in twos") << "item" << QList<double>{} << QList<double>{1, 27, 1}
                                             << QList<double>{1, 27, 2};
    // The range spans 255: steps of 10 would still make 25.5 of them, over the limit of 25, while
    // steps of 20 make 12.75.
    QTest::newRow("items: 256 in twenties") << "item" << QList<double>{} << QList<double>{1, 256, 1}
                                            << QList<double>{1, 256, 20};
    // Minimum and maximum coincide and the increment is 0; the axis is widened to 2 and the step
    // set to 1, so neither a span nor a step of 0 is left.
    QTest::newRow("items: one item, no increment") << "item" << QList<double>{} << QList<double>{1, 1, 0}
                                                   << QList<double>{1, 2, 1};
    QTest::newRow("classes") << "class" << QList<double>{} << QList<double>{0, 100, 5}
                             << QList<double>{0, 100, 5};
    QTest::newRow("classes, no increment") << "class" << QList<double>{} << QList<double>{0, 0, 0}
                                           << QList<double>{0, 1, 5};
    // The bar chart's count axis leaves room for the marks above the bars.
    QTest::newRow("number: 7") << "number" << QList<double>{0, 7, 1} << items24
                               << QList<double>{0, 9, 1};
    // Ending at 25 would leave only 1 above the bar of 24; the axis goes on to 30.
    QTest::newRow("number: 24 in fives") << "number" << QList<double>{24} << items24
                                         << QList<double>{0, 30, 5};
    QTest::newRow("errors: 9.5 still in ones") << "error" << QList<double>{3, 9.5} << items24
                                               << QList<double>{0, 10, 1};
    // The largest value need not come last. As 100 falls on a step of 20, the axis runs one step
    // further, to 120; 9.5 in the row before ends at the next step, 10.
    QTest::newRow("errors: 100 in twenties") << "error" << QList<double>{100, 20} << items24
                                             << QList<double>{0, 120, 20};
    QTest::newRow("errors: 1000 in two hundreds") << "error" << QList<double>{1000} << items24
                                                  << QList<double>{0, 1200, 200};
    QTest::newRow("errors: none") << "error" << QList<double>{} << items24 << QList<double>{0, 1, 1};
    QTest::newRow("errors: all 0") << "error" << QList<double>{0, 0} << items24
                                   << QList<double>{0, 1, 1};
    // Every ordered comparison with a NaN is false, so a maximum search can pass it over or get
    // stuck on it. The axis must fall back to the 0 to 1 of an empty chart.
    QTest::newRow("errors: not a number") << "error"
                                          << QList<double>{std::numeric_limits<double>::quiet_NaN()}
                                          << items24 << QList<double>{0, 1, 1};
}

// The row's text picks the function under test, and whatever is not item, class or number goes to
// ErrorAxis, so a misspelt axis name would quietly test the wrong function.
void TestResultsLayout::axes()
{
    QFETCH(QString, axis);
    QFETCH(QList<double>, values);
    QFETCH(QList<double>, range);
    QFETCH(QList<double>, expected);
    ResultChart chart;
    for (const double y : values) {
        chart.points.push_back(ChartPoint{1.0, y, QString(), QColor()});
    }
    chart.axis_minimum = range[0];
    chart.axis_maximum = range[1];
    chart.axis_increment = range[2];
    const AxisRange got = axis == QLatin1String("item")    ? ItemAxis(chart)
                          : axis == QLatin1String("class") ? ClassAxis(chart)
                          : axis == QLatin1String("number") ? NumberAxis(chart)
                                                             : ErrorAxis(chart);
    // QCOMPARE allows doubles a tiny relative difference, but an expected 0 has to be met exactly.
    QCOMPARE(got.minimum, expected[0]);
    QCOMPARE(got.maximum, expected[1]);
    QCOMPARE(got.step, expected[2]);
}

void TestResultsLayout::barMarks_data()
{
    QTest::addColumn<QList<QPointF>>("anchors");
    QTest::addColumn<QRectF>("plot");
    QTest::addColumn<QList<QPointF>>("expected");

    // Spans x from 50 to 450 and y from 0 to 300, with y growing downwards, so lifting a mark
    // lowers its y.
    const QRectF plot(50, 0, 400, 300);
    // The anchors are 50 apart and a mark is 40 wide, so neither moves.
    QTest::newRow("apart") << QList<QPointF>{{100, 200}, {150, 200}} << plot
                           << QList<QPointF>{{100, 200}, {150, 200}};
    // 20 pixels high: the second is lifted to one pixel above the first.
    QTest::newRow("covering neighbours") << QList<QPointF>{{100, 200}, {130, 200}} << plot
                                         << QList<QPointF>{{100, 200}, {130, 179}};
    // The first mark covers y 180 to 200, so the second goes to 179 and covers 159 to 179, which
    // puts the third at 158.
    QTest::newRow("three on one spot") << QList<QPointF>{{100, 200}, {100, 200}, {100, 200}} << plot
                                       << QList<QPointF>{{100, 200}, {100, 179}, {100, 158}};
    // Lifted above the second, the third stands clear of the first too.
    QTest::newRow("lifted past two") << QList<QPointF>{{100, 200}, {100, 190}, {100, 205}} << plot
                                     << QList<QPointF>{{100, 200}, {100, 179}, {100, 158}};
    // A mark reaches 20 to each side of its anchor, so x is held between 50 + 20 = 70 and 450 - 20
    // = 430.
    QTest::newRow("kept inside the plot") << QList<QPointF>{{55, 200}, {445, 200}} << plot
                                          << QList<QPointF>{{70, 200}, {430, 200}};
    // The plot is 30 wide and the mark 40, so the two limits would cross; the anchor keeps its x.
    QTest::newRow("plot narrower than a mark") << QList<QPointF>{{55, 200}} << QRectF(50, 0, 30, 300)
                                               << QList<QPointF>{{55, 200}};
}

void TestResultsLayout::barMarks()
{
    QFETCH(QList<QPointF>, anchors);
    QFETCH(QRectF, plot);
    QFETCH(QList<QPointF>, expected);
    // A mark 40 pixels wide and 20 high standing on its point.
    const QRectF shape(-20, -20, 40, 20);
    // Each anchor needs a shape at the same index; here they all share one.
    const std::vector<QPointF> at = StackBarMarks(std::vector<QPointF>(anchors.begin(), anchors.end()),
                                                  std::vector<QRectF>(anchors.size(), shape), plot);
    QCOMPARE(QList<QPointF>(at.begin(), at.end()), expected);
    // Besides the expected points, every pair of marks is tested for overlap, which would also
    // catch a row whose expected values were wrong.
    for (std::size_t i = 0; i < at.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            QVERIFY(!shape.translated(at[i]).intersects(shape.translated(at[j])));
        }
    }
}

// The .moc file is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_MAIN(TestResultsLayout)
#include "tst_results_layout.moc"
