// The results window: its layout, the per-item table switch, paging, the
// wheel, the tool bar and showing a research's results.
#include "base/Dialogs.h"
#include "base/Rounding.h"
#include "app/Unit7.h"
#include "results/Unit4.h"
#include "scoring/ResearchResults.h"
#include "scoring/ResultFormat.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWheelEvent>
#include <QtCharts/QAreaSeries>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLegend>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QPieSeries>
#include <QtCharts/QPieSlice>
#include <QtCharts/QValueAxis>

#include <algorithm>
#include <array>
#include <memory>

using namespace vemra;

namespace {

// This is the first pixel row below the widget, one more than QRect::bottom() would give. A widget
// at y 100 and 50 high gives 150, so "Bottom(a) + 20" in the layout tests means a gap of exactly
// 20 pixels.
int Bottom(const QWidget* w)
{
    return w->y() + w->height();
}

// A research of eight items with a second task, as scoring fills it.
ResearchResults EightItems()
{
    // The figures below agree with one another, because tests check values derived from them:
    // eight errors of 1.5 to 12 pixels add up to 54, the quadrant sums 10, 30, 0 and 14 add up to
    // 54 too, and the class counts 2 and 6 make eight items. Change one and the others must
    // follow, along with the expected percentages in showResultsShowsTheValue.
    ResearchResults results;
    results.header.clear();
    AddHeaderLine(results, QStringLiteral("File version"), QStringLiteral("3"));
    AddHeaderLine(results, QStringLiteral("Name and surname"), QStringLiteral("Ana Horvat"));
    SetUpHeadings(results);
    // Ten rows are the heading row, eight items and the total; five columns are the item and its
    // error plus three for the second task.
    results.grid1.resize(10, 5);
    // The headings are set before any figure goes in, because SetUpHeadings also empties the cells
    // below them, as the test setUpHeadings shows for cell (5, 1). Called after the loop, it would
    // wipe the items.
    SetUpHeadings(results);
    for (int c = 0; c < 3; ++c) {
        results.grid1.setCell(0, c + 2, SecondTaskHeadings()[c]);
    }
    std::vector<double> errors;
    // The error grows by 1.5 per item, so item 3 has 4.5 and item 8 has 12. Even items get the
    // wrong second answer, 124 instead of 123, which makes the four errors written in the total
    // row.
    for (int i = 1; i <= 8; ++i) {
        errors.push_back(i * 1.5);
        results.grid1.setCell(i, 0, QString::number(i));
        results.grid1.setCell(i, 1, FormatResult(i * 1.5));
        results.grid1.setCell(i, 2, QStringLiteral("123"));
        results.grid1.setCell(i, 3, i % 2 ? QStringLiteral("123") : QStringLiteral("124"));
        results.grid1.setCell(i, 4, i % 2 ? QStringLiteral("OK") : QStringLiteral("Error"));
    }
    results.grid1.setCell(9, 0, QStringLiteral("Total error:"));
    results.grid1.setCell(9, 1, FormatResult(54.0));
    results.grid1.setCell(9, 4, QStringLiteral("4"));
    // The same counts go to FillBinChart below: two in the first class and six in the second.
    results.grid1b.setCell(1, 0, QStringLiteral("2"));
    results.grid1b.setCell(1, 1, QStringLiteral("6"));
    for (int r = 1; r <= 5; ++r) {
        for (int c = 1; c <= 4; ++c) {
            // Row and column can be read off the value, for example 23.25 for row 2, column 3, so
            // a swapped or shifted cell shows up in CompareCells.
            results.Grid2.setCell(r, c, FormatResult(r * 10 + c + 0.25));
        }
    }
    results.Grid3.setCell(1, 1, QString(cannot_estimate));
    results.Grid3.setCell(1, 2, QStringLiteral("3"));
    results.Grid3.setCell(1, 5, QStringLiteral("3/3"));
    FillItemChart(results, 8, errors, QStringLiteral("Ana Horvat"));
    // The order is up left, up right, down left, down right. The zero for down left gives the pie
    // an empty slice to test.
    FillQuadrantChart(results, 10.0, 30.0, 0.0, 14.0, QStringLiteral("Ana Horvat"));
    FillBinChart(results, {2, 6, 0, 0, 0, 0}, QStringLiteral("Ana Horvat"));
    return results;
}

// Compares a table on screen with the grid of values behind it, size first and then cell by cell.
// A failed check returns from this helper and marks the test as failed, but the calling test goes
// on to its next line.
void CompareCells(const QTableWidget* grid, const ResultGrid& cells)
{
    QCOMPARE(grid->rowCount(), cells.rowCount());
    QCOMPARE(grid->columnCount(), cells.columnCount());
    for (int r = 0; r < cells.rowCount(); ++r) {
        for (int c = 0; c < cells.columnCount(); ++c) {
            // A QTableWidget returns null for a cell without an item, so this has to come before
            // the text is read. It also demands an item for empty cells, and the message gives the
            // row and column.
            QVERIFY2(grid->item(r, c) != nullptr, qPrintable(QStringLiteral("%1,%2").arg(r).arg(c)));
            QCOMPARE(grid->item(r, c)->text(), cells.cell(r, c));
        }
    }
}

} // namespace

// Qt Test runs init and cleanup around every test function, and around every data row of one, so
// each starts with a new window and a new dialog script. Slots ending in _data supply the rows for
// the test of the same name.
class TestResultsWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void windowAndToolBar();
    void headerBeforeAnyResearch();
    void layout_data();
    void layout();
    void layoutFollowsTheWindow();
    void timingLineWrapsInANarrowWindow();
    void itemTableWidths();
    void cellTextsDrawnWhole_data();
    void cellTextsDrawnWhole();
    void checkCaptionSequence();
    void setUpHeadings();
    void showResultsShowsTheValue();
    void barChartOnlyNonZeroClasses();
    void barMarksReadable_data();
    void barMarksReadable();
    void pieWithoutErrors();
    void pageKeysAndWheel();
    void toolBarByKeyboard();
    void helpIsNotModal();

private:
    // Members are destroyed in reverse order, so with the script declared first the form goes
    // before it, the same order as in cleanup.
    std::unique_ptr<DialogScript> script;
    std::unique_ptr<TForm4> form;
};

void TestResultsWindow::init()
{
    // The script is in place before the window exists, so that it covers the window's whole life.
    script = std::make_unique<DialogScript>();
    form = std::make_unique<TForm4>();
}

void TestResultsWindow::cleanup()
{
    // The form is destroyed while the script is still there, the reverse of init.
    form.reset();
    script.reset();
}

void TestResultsWindow::windowAndToolBar()
{
    // Creating the window also sets the global pointer Form4, which must point to the window of
    // the current test.
    QCOMPARE(Form4, form.get());
    QCOMPARE(form->windowTitle(), QStringLiteral("Results"));
    QCOMPARE(form->size(), QSize(800, 600));
    QCOMPARE(form->minimumSize(), QSize(640, 480));
    QCOMPARE(form->ToolBar1->height(), 29);

    // The hints are compared to the letter, including the space at the end of the first one.
    const QList<QPair<QToolButton*, QString>> buttons = {
        {form->printText, QStringLiteral("Print text (all except Charts) ")},
        {form->PrintChart1, QStringLiteral("Print Chart - Errors for each item")},
        {form->PrintChart1b, QStringLiteral("Print Chart - Number of errors relative to the "
                                            "percentage of screen diagonal")},
        {form->PrintChart2, QStringLiteral("Print Chart - Errors by screen quadrants")},
        {form->tHelp, QStringLiteral("Help")},
    };
    for (const auto& [button, hint] : buttons) {
        QCOMPARE(button->toolTip(), hint);
        QCOMPARE(button->parentWidget(), form->ToolBar1);
    }
    QCOMPARE(form->il.size(), 5);
    QCOMPARE(form->check->toolTip(), QStringLiteral("Show or hide Errors table for each item"));
    QCOMPARE(form->lerror->text(), QStringLiteral("Errors for each item:"));
    QCOMPARE(form->label1b->text(),
             QStringLiteral("Number of errors relative to the percentage of screen diagonal:"));
    QCOMPARE(form->ldesc->text(), QStringLiteral("Descriptive statistics:"));
    QCOMPARE(form->linfer->text(), QStringLiteral("Inferential statistics:"));
    QVERIFY(form->footer->isReadOnly());
    // The legend is compared line by line with LegendLines(), so its text has to be changed there
    // and not in the window alone.
    QCOMPARE(form->footer->toPlainText().split(QLatin1Char('\n')), LegendLines());
    QCOMPARE(form->print_font.pixelSize(), 13);
}

void TestResultsWindow::headerBeforeAnyResearch()
{
    const QStringList lines = form->header->text().split(QLatin1Char('\n'));
    // The text starts with a line break, which gives an empty first line, and 21 captions follow
    // it. That is why caption i is found in line i + 1.
    QCOMPARE(lines.size(), 22);
    QCOMPARE(lines.first(), QString());
    for (int i = 0; i < 21; ++i) {
        QCOMPARE(lines[i + 1], HeaderCaptions()[i] + QStringLiteral(": "));
    }
    QCOMPARE(form->Chart1->chart()->title(), QStringLiteral("Errors for each item"));
    // This title says "relative to the percentage"; once a research is shown, the title reads
    // "relative to percentage" and ends with the name. The two texts are checked separately and
    // are not interchangeable.
    QCOMPARE(form->chart1b->chart()->title(),
             QStringLiteral("Number of errors relative to the percentage of screen diagonal"));
    QCOMPARE(form->Chart2->chart()->title(), QStringLiteral("Errors by screen quadrants"));
    // No series holds a point, bar or slice until ShowResults has filled it.
    QCOMPARE(form->Series1->count(), 0);
    QVERIFY(form->series1b.isEmpty());
    QCOMPARE(form->Series2->count(), 0);
}

void TestResultsWindow::layout_data()
{
    // cw and ch are the client width and height given to MyRepaint. The margin is 5% of cw,
    // rounded half to even, and a chart is cw less two margins wide. Its height is that width
    // times the whole part of cw / ch, with 1 as the least factor.
    QTest::addColumn<int>("cw");
    QTest::addColumn<int>("ch");
    QTest::addColumn<int>("margin");
    QTest::addColumn<int>("chartHeight");

    // 5% of 784 is 39.2, so the margin is 39 and the width 784 - 78 = 706. 784 / 571 is about
    // 1.37, so the factor is 1 and the chart is square.
    QTest::newRow("800 x 600 window") << 784 << 571 << 39 << 706;
    // 5% of 770 is exactly 38.5, which goes to the even 38; ordinary rounding would give 39 and a
    // width of 692 instead of 694.
    QTest::newRow("half to even, down") << 770 << 571 << 38 << 694;
    QTest::newRow("half to even, up") << 790 << 571 << 40 << 710;
    // 1142 / 571 is exactly 2, the point at which the height doubles: the margin is 57, the width
    // 1028 and the height 2056.
    QTest::newRow("twice as wide: double height") << 1142 << 571 << 57 << 2 * 1028;
    // 2400 / 571 is about 4.2, so the factor is 4. The margin is 120 and the width 2160.
    QTest::newRow("very wide") << 2400 << 571 << 120 << 4 * 2160;
    // The charts stay square rather than vanish.
    QTest::newRow("higher than wide") << 700 << 900 << 35 << 630;
}

void TestResultsWindow::layout()
{
    QFETCH(int, cw);
    QFETCH(int, ch);
    QFETCH(int, margin);
    QFETCH(int, chartHeight);

    // The sizes are passed in, so the layout can be checked without showing the window, free of
    // scroll bars and of the window system's limits.
    form->MyRepaint(cw, ch);
    const int width = cw - 2 * margin;

    // The column starts below the tool bar: the header is at 42 in the window.
    QCOMPARE(form->header->x(), margin);
    // The header's y is counted from the top of the scrolled column, so the tool bar's 29 pixels
    // are added to get 42; the header itself stands at 13.
    QCOMPARE(form->header->y() + form->ToolBar1->height(), 42);
    for (QWidget* w : std::initializer_list<QWidget*>{form->Chart1, form->lerror, form->grid1,
                                                       form->chart1b, form->label1b, form->grid1b,
                                                       form->Chart2, form->ldesc, form->Grid2,
                                                       form->linfer, form->Grid3, form->footer}) {
        QCOMPARE(w->x(), margin);
    }
    for (QChartView* chart : {form->Chart1, form->chart1b, form->Chart2}) {
        QCOMPARE(chart->size(), QSize(width, chartHeight));
    }
    // grid1 is left out here because its width depends on its number of columns; itemTableWidths
    // covers that.
    for (QWidget* w : std::initializer_list<QWidget*>{form->grid1b, form->Grid2, form->Grid3,
                                                       form->footer}) {
        QCOMPARE(w->width(), width);
    }

    // From here on each part is measured from the bottom of the one above it, so a part that
    // changes its height moves everything below it and the 20 pixel gaps stay.
    QCOMPARE(form->Chart1->y(), Bottom(form->header) + 20);
    QCOMPARE(form->lerror->y(), Bottom(form->Chart1) + 20);
    QCOMPARE(form->check->y(), form->lerror->y());
    // The switch stands directly to the right of its label, so a longer label text moves it.
    QCOMPARE(form->check->x(), form->lerror->x() + form->lerror->width());
    QCOMPARE(form->grid1->y(), Bottom(form->lerror) + 20);
    QCOMPARE(form->chart1b->y(), Bottom(form->grid1) + 20);
    QCOMPARE(form->label1b->y(), Bottom(form->chart1b) + 20);
    QCOMPARE(form->grid1b->y(), Bottom(form->label1b) + 20);
    QCOMPARE(form->Chart2->y(), Bottom(form->grid1b) + 20);
    QCOMPARE(form->ldesc->y(), Bottom(form->Chart2) + 20);
    QCOMPARE(form->Grid2->y(), Bottom(form->ldesc) + 20);
    QCOMPARE(form->linfer->y(), Bottom(form->Grid2) + 20);
    QCOMPARE(form->Grid3->y(), Bottom(form->linfer) + 20);
    QCOMPARE(form->footer->y(), Bottom(form->Grid3) + 20);
    // The column ends 20 pixels below the legend. Its height sets how far the window can be
    // scrolled.
    QCOMPARE(form->column->size(), QSize(cw, Bottom(form->footer) + 20));

    // Row heights: every row of grid1 shows; grid1b has its design height.
    const int grid1Frame = 2 * form->grid1->frameWidth();
    QCOMPARE(form->grid1->height() - grid1Frame, 25 * form->grid1->rowCount());
    QCOMPARE(form->grid1b->height() - 2 * form->grid1b->frameWidth(), 52);
    QCOMPARE(form->Grid2->height(), 157);
    QCOMPARE(form->Grid3->height(), 84);

    // Column widths: the client width shared out, two pixels less each.
    const auto columnWidth = [](QTableWidget* grid) { return grid->columnWidth(grid->columnCount() - 1); };
    const auto client = [](QTableWidget* grid) { return grid->width() - 2 * grid->frameWidth(); };
    // The division drops the remainder. At a table width of 706 and a frame of 1 pixel, the client
    // width is 704, 704 / 6 gives 117 and the column is 115 wide.
    QCOMPARE(columnWidth(form->grid1b), client(form->grid1b) / 6 - 2);
    QCOMPARE(columnWidth(form->Grid2), client(form->Grid2) / 5 - 2);
    QCOMPARE(columnWidth(form->Grid3), client(form->Grid3) / 7 - 2);

    // The legend is word-wrapped after the first layout.
    QCOMPARE(form->footer->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QVERIFY(form->footer->height() > 2 * QFontMetrics(form->footer->font()).lineSpacing());
}

void TestResultsWindow::layoutFollowsTheWindow()
{
    // A narrower legend wraps into more lines, so it grows.
    form->MyRepaint(1600, 800);
    const int wideLegend = form->footer->height();
    form->MyRepaint(640, 480);
    QVERIFY(form->footer->height() > wideLegend);

    // The window's own size drives the layout; the column is taller than
    // the window, so a vertical scroll bar takes its width off the client.
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    form->resize(900, 700);
    QTRY_COMPARE(form->height(), 700);
    // The client height is the full window height with the tool bar included, while the client
    // width is less than the window's by the scroll bar. Both numbers go into the chart's height
    // factor.
    QCOMPARE(form->ClientHeight(), 700);
    QVERIFY(form->ClientWidth() < 900);
    // The exact width of a scroll bar depends on the style, so the test allows any below 40
    // pixels.
    QVERIFY(form->ClientWidth() > 860);
    QCOMPARE(form->column->width(), form->ClientWidth());
    const int m = RoundHalfEven(0.05 * form->ClientWidth());
    QCOMPARE(form->Chart1->x(), m);
    QCOMPARE(form->Chart1->width(), form->ClientWidth() - 2 * m);
    // The client width is under 900 and the height 700, so the ratio stays below 2 and the chart
    // is square.
    QCOMPARE(form->Chart1->height(), form->Chart1->width());

    QCOMPARE(form->scroll->viewport()->width(), form->ClientWidth());

    form->resize(2000, 700);
    QTRY_COMPARE(form->width(), 2000);
    // The ratio is close to 2000 / 700, about 2.9, and still gives factor 2: the fraction is cut
    // off, not rounded. The layout_data rows do not tell the two apart.
    QCOMPARE(form->Chart1->height(), 2 * form->Chart1->width());
}

void TestResultsWindow::timingLineWrapsInANarrowWindow()
{
    ResearchResults results = EightItems();
    // The line is set before ShowResults, as the header text is built from the results handed over
    // there.
    results.timing_line = QStringLiteral(
        "Display 60.0 Hz, frame-locked: stimulus 6 frames (100.0 ms) in 24 of 24 items; "
        "0 frames missed; median response 812 ms");
    form->ShowResults(results);
    form->resize(800, 600);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    const QFontMetrics metrics(form->header->font());
    const int line_width = metrics.horizontalAdvance(results.timing_line);
    // The whole header within the view, no wider than the charts: the
    // timing line wrapped onto further lines, all of them shown.
    const QWidget* view = form->findChild<QScrollArea*>(QStringLiteral("scroll"))->viewport();
    // Checks the premise of the test: with a font so narrow that the line fitted, nothing would
    // wrap and the checks below would prove nothing.
    QVERIFY2(line_width > form->Chart1->width(), "the line fits the window anyway");
    QVERIFY(form->header->wordWrap());
    QVERIFY2(form->header->width() <= form->Chart1->width(),
             qPrintable(QStringLiteral("%1 > %2").arg(form->header->width()).arg(form->Chart1->width())));
    QVERIFY(form->header->x() + form->header->width() <= view->width());
    // Counts the lines the header has before wrapping. The height must hold at least one more,
    // since the timing line takes two or more.
    const int lines = int(ShownHeader(results).count(QLatin1Char('\n'))) + 1;
    QVERIFY(form->header->height() >= (lines + 1) * metrics.lineSpacing());
    QVERIFY(form->header->height() >= form->header->heightForWidth(form->header->width()));
    QVERIFY(form->Chart1->y() >= form->header->y() + form->header->height());

    // Wide enough, the line is one line, as it stands.
    form->resize(2000, 700);
    // Flags of 0 measure the text without word wrap in a rectangle far larger than it needs, which
    // gives the height with unwrapped lines. An equal height means that no line was broken. The
    // check is retried because the resize may take effect later.
    QTRY_COMPARE(form->header->height(), metrics.boundingRect(QRect(0, 0, 5000, 5000), 0,
                                                              ShownHeader(results)).height());
}

void TestResultsWindow::itemTableWidths()
{
    // Two columns: one fifth of the client width, each column half of it.
    ResearchResults results;
    // 26 rows are the heading row, 24 items and the total row.
    results.grid1.resize(26, 2);
    SetUpHeadings(results);
    // The results come before MyRepaint because the layout of grid1 is worked out from its number
    // of columns and rows.
    form->ShowResults(results);
    form->MyRepaint(784, 571);
    const int frame = 2 * form->grid1->frameWidth();
    QCOMPARE(form->grid1->width(), 784 / 5);
    // 784 / 5 gives 156. With a frame of 1 pixel on both sides 154 remain, so each column is 77
    // wide. The two pixels taken off in wider tables are not taken off here.
    QCOMPARE(form->grid1->columnWidth(0), (784 / 5 - frame) / 2);
    QCOMPARE(form->grid1->columnWidth(1), (784 / 5 - frame) / 2);
    QCOMPARE(form->grid1->height() - frame, 25 * 26);

    // Five columns: between the margins.
    results.grid1.resize(26, 5);
    form->ShowResults(results);
    form->MyRepaint(784, 571);
    QCOMPARE(form->grid1->width(), 706);
    for (int c = 0; c < 5; ++c) {
        // With a frame of 1 pixel the client width is 704; 704 / 5 gives 140, less two pixels
        // makes 138.
        QCOMPARE(form->grid1->columnWidth(c), (706 - frame) / 5 - 2);
    }
}

void TestResultsWindow::cellTextsDrawnWhole_data()
{
    // The grid column holds the object name by which the test finds the table, so renaming a
    // table's object breaks the row.
    QTest::addColumn<QString>("grid");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("other");
    // Texts that differ only at their end: a cell cut off with an ellipsis
    // would look the same for both.
    QTest::newRow("total error") << "grid1" << 25 << 1 << "14109.90557" << "14109.90000";
    QTest::newRow("total error caption") << "grid1" << 25 << 0 << "Total error:" << "Total errors";
    QTest::newRow("class heading") << "grid1b" << 0 << 5 << "Error >50%-100%" << "Error >50%-100X";
}

void TestResultsWindow::cellTextsDrawnWhole()
{
    QFETCH(QString, grid);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, text);
    QFETCH(QString, other);
    ResearchResults results;
    results.grid1.resize(26, 2);
    SetUpHeadings(results);
    form->ShowResults(results);
    form->resize(800, 600);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    // The layout is done again from the window's present size, so that the cell rectangle taken
    // below is the final one.
    form->MyRepaint();
    QTableWidget* table = form->findChild<QTableWidget*>(grid);
    QVERIFY(table);
    const QRect cell = table->visualRect(table->model()->index(row, column));
    // Puts a text into the cell and returns a picture of that cell alone. The two pictures differ
    // only if the changed last characters are really drawn.
    const auto render = [&](const QString& shown) {
        table->item(row, column)->setText(shown);
        return table->viewport()->grab(cell).toImage();
    };
    const QImage first = render(text);
    const QImage second = render(other);
    // The layout's width is narrower than the text in the system's font.
    QVERIFY(table->fontMetrics().horizontalAdvance(text) > cell.width() - 8);
    QVERIFY2(first != second, qPrintable(text));
}

void TestResultsWindow::checkCaptionSequence()
{
    form->MyRepaint(784, 571);
    // The first caption starts with a space, but after a click back to it the caption is "(Hide)"
    // without one, as checked below. Both forms are expected.
    QCOMPARE(form->check->text(), QStringLiteral(" (Hide)"));
    QVERIFY(form->check->isChecked());
    // isHidden is used because the window is not shown in this test: isVisible would be false for
    // any control, hidden by the switch or not.
    QVERIFY(!form->grid1->isHidden());

    form->check->click();
    QCOMPARE(form->check->text(), QStringLiteral("(Show)"));
    QVERIFY(form->grid1->isHidden());
    // With the table hidden, the chart below moves up to 20 pixels under the label, leaving no
    // hole; showing the table moves it back down.
    QCOMPARE(form->chart1b->y(), Bottom(form->lerror) + 20);

    form->check->click();
    QCOMPARE(form->check->text(), QStringLiteral("(Hide)"));
    QVERIFY(!form->grid1->isHidden());
    QCOMPARE(form->chart1b->y(), Bottom(form->grid1) + 20);

    form->check->click();
    QCOMPARE(form->check->text(), QStringLiteral("(Show)"));
    // Hiding lasts while a new research is shown.
    form->ShowResults(EightItems());
    QVERIFY(form->grid1->isHidden());
    QCOMPARE(form->chart1b->y(), Bottom(form->lerror) + 20);
}

void TestResultsWindow::setUpHeadings()
{
    form->ShowResults(EightItems());
    // The window's method must give the same result as the free function SetUpHeadings applied to
    // an equal value, both in the stored results and in the tables on screen.
    form->SetUpHeadings();

    ResearchResults expected = EightItems();
    SetUpHeadings(expected);
    QCOMPARE(form->Results().grid1, expected.grid1);
    CompareCells(form->grid1, expected.grid1);
    CompareCells(form->grid1b, expected.grid1b);
    CompareCells(form->Grid2, expected.Grid2);
    CompareCells(form->Grid3, expected.Grid3);
    // Item 5 had an error of 7.5 here before, so this shows that setting up the headings clears
    // the figures.
    QCOMPARE(form->grid1->item(5, 1)->text(), QString());
    QCOMPARE(form->Grid2->item(0, 1)->text(), QStringLiteral("  M"));
    QCOMPARE(form->grid1b->height() - 2 * form->grid1b->frameWidth(), (24 + 2) * 2);

    // Clearing a table on screen also clears the grid behind it, and the headings go too: the
    // checks look at the heading cell (0, 1) on screen and at cell (1, 0) in the stored value.
    form->ClearGrid(form->Grid3);
    QCOMPARE(form->Grid3->item(0, 1)->text(), QString());
    QCOMPARE(form->Results().Grid3.cell(1, 0), QString());
}

void TestResultsWindow::showResultsShowsTheValue()
{
    const ResearchResults results = EightItems();
    form->ShowResults(results);
    // The window must hold the results unchanged, since Results() hands them out again.
    QCOMPARE(form->Results(), results);

    QCOMPARE(form->header->text(), QStringLiteral("\nFile version: 3\nName and surname: Ana Horvat"));
    CompareCells(form->grid1, results.grid1);
    CompareCells(form->grid1b, results.grid1b);
    CompareCells(form->Grid2, results.Grid2);
    CompareCells(form->Grid3, results.Grid3);

    QCOMPARE(form->Chart1->chart()->title(), QStringLiteral("Errors for each item. Ana Horvat"));
    QCOMPARE(form->Series1->count(), 8);
    // Points count from 0 and items from 1, so index 2 is item 3 with an error of 3 * 1.5 = 4.5.
    QCOMPARE(form->Series1->at(2), QPointF(3.0, 4.5));
    const auto* items = qobject_cast<QValueAxis*>(form->Chart1->chart()->axes(Qt::Horizontal).first());
    QCOMPARE(items->min(), 1.0);
    QCOMPARE(items->max(), 8.0);
    QCOMPARE(items->titleText(), QStringLiteral("Items"));
    const auto* errors = qobject_cast<QValueAxis*>(form->Chart1->chart()->axes(Qt::Vertical).first());
    QCOMPARE(errors->titleText(), QStringLiteral("Errors (pixels)"));
    // The largest error is 8 * 1.5 = 12, and the axis has to reach it. The exact end is left open.
    QVERIFY(errors->max() >= 12.0);

    QCOMPARE(form->Chart2->chart()->title(), QStringLiteral("Errors by screen quadrants. Ana Horvat"));
    const QList<QPieSlice*> slices = form->Series2->slices();
    QCOMPARE(slices.size(), 4);
    // The shares are of the sum 54: 10 / 54 is 18.52%, 30 / 54 is 55.56% and 14 / 54 is 25.93%.
    // The colours below follow the same order.
    const QStringList labels = {"UP LEFT 18.52%", "UP RIGHT 55.56%", "DOWN LEFT 0%",
                                "DOWN RIGHT 25.93%"};
    const QList<QColor> colours = {QColor(0, 128, 0), QColor(255, 255, 0), QColor(0, 0, 255),
                                   QColor(255, 0, 0)};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(slices[i]->label(), labels[i]);
        QCOMPARE(slices[i]->value(), results.Chart2.points[std::size_t(i)].y);
        QCOMPARE(slices[i]->color(), colours[i]);
        // the empty slice is left unlabelled, and named in the legend
        QCOMPARE(slices[i]->isLabelVisible(), i != 2);
    }
    QCOMPARE(form->Chart2->chart()->legend()->markers(form->Series2).size(), 4);

    // A second research replaces everything of the first.
    ResearchResults fewer;
    FillItemChart(fewer, 4, {1.0, 2.0, 3.0, 4.0}, QStringLiteral("B"));
    form->ShowResults(fewer);
    QCOMPARE(form->Series1->count(), 4);
    // A new ResearchResults has a two-row item table, so the table must shrink from ten rows. Its
    // quadrant chart was not filled, so the four old slices must be gone as well.
    QCOMPARE(form->grid1->rowCount(), 2);
    QCOMPARE(form->Series2->count(), 0);
}

void TestResultsWindow::barChartOnlyNonZeroClasses()
{
    ResearchResults results;
    // The six counts run from "No error" up to the class above 50%. Two of them are not zero, so
    // two bars are expected, and bar i is not class i: the second bar here is class 4.
    FillBinChart(results, {0, 7, 0, 0, 1, 0}, QStringLiteral("Ana Horvat"));
    form->ShowResults(results);

    QChart* chart = form->chart1b->chart();
    QCOMPARE(chart->title(),
             QStringLiteral("Number of errors relative to percentage of screen diagonal. Ana Horvat"));
    QCOMPARE(form->series1b.size(), 2);
    QCOMPARE(chart->series().size(), 2);
    // A bar stands at the middle of its class: 0 to 10 gives 5, and 30 to 50 gives 40.
    const QList<double> middles = {5.0, 40.0};
    const QList<double> heights = {7.0, 1.0};
    const QStringList names = {"Error 0% - 10%", "Error 30% - 50%"};
    const QList<QColor> colours = {QColor(192, 192, 192), QColor(0, 128, 0)};
    for (int i = 0; i < 2; ++i) {
        QAreaSeries* bar = form->series1b[i];
        QCOMPARE(bar->name(), names[i]);
        QCOMPARE(bar->color(), colours[i]);
        const QList<QPointF> top = bar->upperSeries()->points();
        QCOMPARE(top.size(), 2);
        // The upper edge of a bar is a line of two points, left and right, so their mean is the
        // bar's middle. The lower edge lies at 0.
        QCOMPARE((top[0].x() + top[1].x()) / 2, middles[i]);
        QVERIFY(top[0].x() < top[1].x());
        QCOMPARE(top[0].y(), heights[i]);
        QCOMPARE(bar->lowerSeries()->at(0).y(), 0.0);
    }
    const auto* across = qobject_cast<QValueAxis*>(chart->axes(Qt::Horizontal).first());
    QCOMPARE(across->min(), 0.0);
    QCOMPARE(across->max(), 100.0);
    QCOMPARE(across->tickInterval(), 5.0);
    QCOMPARE(across->titleText(), QStringLiteral("Percentage of screen diagonal"));
    const auto* up = qobject_cast<QValueAxis*>(chart->axes(Qt::Vertical).first());
    QCOMPARE(up->titleText(), QStringLiteral("Number"));
    // Whole-number steps, with room above the highest bar for its mark.
    QCOMPARE(up->min(), 0.0);
    // The highest bar is 7, and the axis ends two steps of 1 above it.
    QCOMPARE(up->max(), 9.0);
    QCOMPARE(up->tickInterval(), 1.0);

    // All hits: one black bar at 0; refilling removes the old bars.
    FillBinChart(results, {24, 0, 0, 0, 0, 0}, QStringLiteral("Ana Horvat"));
    form->ShowResults(results);
    QCOMPARE(form->series1b.size(), 1);
    QCOMPARE(chart->series().size(), 1);
    QCOMPARE(form->series1b[0]->name(), QStringLiteral("No error"));
    QCOMPARE(form->series1b[0]->color(), QColor(0, 0, 0));
    QCOMPARE(form->series1b[0]->upperSeries()->at(0).y(), 24.0);
    // The axis pointer was taken before the second ShowResults, so the window has to keep its axis
    // objects and change their range; replacing them would leave this pointer dangling. For a
    // highest bar of 24 the step is 5 and the end 30.
    QCOMPARE(up->max(), 30.0);
    QCOMPARE(up->tickInterval(), 5.0);
}

void TestResultsWindow::barMarksReadable_data()
{
    QTest::addColumn<QList<int>>("counts");
    // Marks at the same height are the hard case: bars of different heights could keep their marks
    // apart by height alone.
    QTest::newRow("neighbours of one height") << QList<int>{0, 0, 3, 3, 0, 0};
    QTest::newRow("every class, one height") << QList<int>{2, 2, 2, 2, 2, 2};
    // The bar for hits is centred on 0, at the left end of the axis, where a mark centred on it
    // could stick out of the plot.
    QTest::newRow("hits at the axis") << QList<int>{5, 1, 0, 0, 0, 0};
    QTest::newRow("last class") << QList<int>{0, 0, 0, 0, 0, 4};
}

void TestResultsWindow::barMarksReadable()
{
    // Every bar's mark stays inside the plot area across and covers no
    // other mark, so that each class's count can be read.
    QFETCH(QList<int>, counts);
    // A data row must not have more than six counts, as the copy below fills this array without a
    // check of its own.
    std::array<int, 6> bins{};
    std::copy(counts.begin(), counts.end(), bins.begin());
    ResearchResults results;
    FillBinChart(results, bins, QStringLiteral("Ana Horvat"));
    form->ShowResults(results);
    form->show();
    // The plot area gets its real size once the window is shown, and the marks are placed relative
    // to it.
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QChart* chart = form->chart1b->chart();
    const QRectF plot = chart->plotArea();
    QVERIFY(plot.width() > 0.0);

    const QList<QGraphicsItem*>& marks = form->BinMarks();
    // There is one mark per bar in the same order, so index i below means the same class in both
    // lists.
    QCOMPARE(marks.size(), form->series1b.size());
    QList<QRectF> rects;
    for (const QGraphicsItem* mark : marks) {
        // The rectangles are compared with the plot area, which is in the chart's coordinates, so
        // the marks must be direct children of the chart.
        rects.append(mark->mapRectToParent(mark->boundingRect()));
    }
    for (qsizetype i = 0; i < rects.size(); ++i) {
        QVERIFY2(rects[i].left() >= plot.left() && rects[i].right() <= plot.right(),
                 qPrintable(QStringLiteral("mark %1 outside the plot across").arg(i)));
        // A mark stands above its bar.
        const QPointF top = chart->mapToPosition(form->series1b[i]->upperSeries()->at(0),
                                                 form->series1b[i]);
        // y grows downwards, so the lower edge of the mark must have a y no greater than the top
        // of the bar.
        QVERIFY(rects[i].bottom() <= top.y());
        // Compares each mark with those before it, which covers every pair once.
        for (qsizetype j = 0; j < i; ++j) {
            QVERIFY2(!rects[i].intersects(rects[j]),
                     qPrintable(QStringLiteral("marks %1 and %2 overlap").arg(j).arg(i)));
        }
    }
}

void TestResultsWindow::pieWithoutErrors()
{
    // Every response a hit: four slices of 0, no "nan" in their labels.
    ResearchResults results;
    // With a sum of 0, each share would be 0 / 0, which is not a number, so the labels need a case
    // of their own.
    FillQuadrantChart(results, 0.0, 0.0, 0.0, 0.0, QStringLiteral("X"));
    form->ShowResults(results);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QCOMPARE(form->Series2->count(), 4);
    for (QPieSlice* slice : form->Series2->slices()) {
        QVERIFY(slice->label().endsWith(QLatin1String(" 0%")));
        QVERIFY(!slice->isLabelVisible());
    }
    // Has the chart painted once with slices that are all 0. Nothing is compared; the drawing just
    // has to get through.
    form->Chart2->grab();
}

void TestResultsWindow::toolBarByKeyboard()
{
    // Tab goes through the tool bar's commands, and Space presses the one
    // with the focus: here Print text opens the print dialog.
    form->ShowResults(EightItems());
    form->show();
    form->activateWindow();
    // Without an active window there is no focus widget, and the Tab keys would not move the focus
    // through the commands.
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QList<QWidget*> reached;
    // Stops when the focus comes back to a control already reached, or after 12 keys. A missing
    // focus widget is not put in the list, so the loop goes on and sends the key to the window
    // itself.
    for (int i = 0; i < 12 && !reached.contains(QApplication::focusWidget()); ++i) {
        if (QApplication::focusWidget()) {
            reached << QApplication::focusWidget();
        }
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : form.get(), Qt::Key_Tab);
    }
    for (QWidget* command : std::initializer_list<QWidget*>{form->printText, form->PrintChart1, form->PrintChart1b,
                                                          form->PrintChart2, form->tHelp}) {
        QVERIFY2(reached.contains(command), qPrintable(command->objectName()));
    }
    // The command with the focus is drawn otherwise than without it.
    form->printText->setFocus(Qt::TabFocusReason);
    // The same button is grabbed with and without the focus, so the focus frame is the expected
    // difference between the pictures.
    const QImage with_focus = form->printText->grab().toImage();
    form->tHelp->setFocus(Qt::TabFocusReason);
    QVERIFY(with_focus != form->printText->grab().toImage());
    form->printText->setFocus(Qt::TabFocusReason);
    QTest::keyClick(form->printText, Qt::Key_Space);
    // Exactly one dialog has been recorded, so Space pressed the button once and the Tab keys
    // opened nothing.
    QCOMPARE(script->shown.size(), 1);
    QCOMPARE(script->shown.first().kind, ShownDialog::Kind::Print);
}

void TestResultsWindow::pageKeysAndWheel()
{
    form->ShowResults(EightItems());
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QScrollBar* bar = form->scroll->verticalScrollBar();
    // There must be room for more than three pages. Otherwise the bar's upper end would stop a
    // movement early, and a key handled twice could go unnoticed.
    QVERIFY(bar->maximum() > 3 * bar->pageStep());
    QCOMPARE(bar->value(), 0);

    QTest::keyClick(form.get(), Qt::Key_PageDown);
    QCOMPARE(bar->value(), bar->pageStep());
    QTest::keyClick(form.get(), Qt::Key_PageDown);
    QCOMPARE(bar->value(), 2 * bar->pageStep());
    QTest::keyClick(form.get(), Qt::Key_PageUp);
    QCOMPARE(bar->value(), bar->pageStep());
    // Other keys leave the position alone.
    QTest::keyClick(form.get(), Qt::Key_A);
    QCOMPARE(bar->value(), bar->pageStep());

    // A key in a focused control is previewed once, not again on its way
    // up through the scroll area.
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    form->check->setFocusPolicy(Qt::StrongFocus);
    form->check->setFocus();
    QCOMPARE(QApplication::focusWidget(), form->check);
    QTest::keyClick(form->check, Qt::Key_PageDown);
    // The bar stood at one page before the key, so two pages mean that it was handled once;
    // handled twice, it would stand at three.
    QCOMPARE(bar->value(), 2 * bar->pageStep());
    QTest::keyClick(form->check, Qt::Key_PageUp);
    QTest::keyClick(form->check, Qt::Key_PageUp);
    QCOMPARE(bar->value(), 0);

    // One notch over a grid or the window: five lines.
    const auto wheel = [](QWidget* target, int delta) {
        const QPointF at(5, 5);
        QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &event);
    };
    wheel(form->Grid2->viewport(), -120);
    QCOMPARE(bar->value(), 5 * bar->singleStep());
    wheel(form->grid1->viewport(), -240);
    // Two notches in one event count as ten lines, added to the five from before.
    QCOMPARE(bar->value(), 15 * bar->singleStep());
    wheel(form->scroll->viewport(), 120);
    QCOMPARE(bar->value(), 10 * bar->singleStep());
    // Half notches add up.
    wheel(form->grid1b->viewport(), -60);
    // 60 is half a notch and moves nothing yet, but it has to be remembered: the second half
    // completes the notch and moves five lines.
    QCOMPARE(bar->value(), 10 * bar->singleStep());
    wheel(form->grid1b->viewport(), -60);
    QCOMPARE(bar->value(), 15 * bar->singleStep());
    // Over a label or a chart as well.
    wheel(form->ldesc, 120);
    QCOMPARE(bar->value(), 10 * bar->singleStep());
    wheel(form->Chart2->viewport(), -120);
    QCOMPARE(bar->value(), 15 * bar->singleStep());
}

void TestResultsWindow::helpIsNotModal()
{
    // While the results window is modal, as the main window shows it, the
    // help window it opens must take input: it is not blocked by it.
    TForm7 help;
    // Counts the WindowBlocked events that Qt sends to a window when a modal one shuts it out. It
    // returns false, so the help window still gets its events.
    struct BlockSpy : QObject {
        int blocked = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            blocked += event->type() == QEvent::WindowBlocked ? 1 : 0;
            return false;
        }
    } spy;
    help.installEventFilter(&spy);
    // Both start with the value that fails the checks, so the test cannot pass if the timers do
    // not run.
    bool shown = false;
    bool modal = true;
    // exec() does not return until the window is closed, so the steps are queued beforehand and
    // run in its event loop. The 50 ms give the help window time to appear and any block event
    // time to arrive.
    QTimer::singleShot(0, form.get(), [&] {
        form->tHelp->click();
        QTimer::singleShot(50, form.get(), [&] {
            shown = help.isVisible();
            modal = help.isModal();
            // Ends exec(); without it the test would hang.
            form->accept();
        });
    });
    form->exec();
    QVERIFY(shown);
    QVERIFY(!modal);
    QCOMPARE(spy.blocked, 0);
    QVERIFY(script->windows().isEmpty());
    // Once the results window is closed, the help window stands alone.
    QCOMPARE(help.windowHandle()->transientParent(), nullptr);
}

// Supplies main() with an application object and runs the slots. The .moc file has to be included
// after it because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TestResultsWindow)
#include "tst_resultswindow.moc"
