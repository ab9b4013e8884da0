// The page layout of the printed results on the core: its figures, the
// bands of a table's columns, and the pagination of tables and of the text
// printout, printed to PDF and read back with poppler-utils' pdftotext.
#include "results/CustomPrint.h"

#include <QPageSize>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace vemra;

namespace {

// The text of every page, one trimmed, simplified text line per entry.
QList<QStringList> PageLines(const QString& pdf)
{
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        return {};
    }
    QStringList pages = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\f'));
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty()) {
        pages.removeLast();
    }
    QList<QStringList> result;
    for (const QString& page : pages) {
        QStringList lines;
        for (const QString& line : page.split(QLatin1Char('\n'))) {
            if (!line.trimmed().isEmpty()) {
                lines.append(line.simplified());
            }
        }
        result.append(lines);
    }
    return result;
}

// A small page, so that a table of some dozens of rows takes pages.
class Page {
public:
    explicit Page(const QString& path) : writer_(path)
    {
        writer_.setResolution(300);
        writer_.setPageSize(QPageSize(QPageSize::A6));
        QFont font;
        font.setPixelSize(13);
        SetPrinterFont(writer_, font);
    }

private:
    QPdfWriter writer_;
};

// A table of `rows` rows under the heading "Item Error".
ResultGrid Table(int rows)
{
    ResultGrid grid(rows + 1, 2);
    grid.setCell(0, 0, QStringLiteral("Item"));
    grid.setCell(0, 1, QStringLiteral("Error"));
    for (int r = 1; r <= rows; ++r) {
        grid.setCell(r, 0, QString::number(r));
        grid.setCell(r, 1, QStringLiteral("E%1").arg(r));
    }
    return grid;
}

} // namespace

class TestCustomPrint : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void pageFigures_data();
    void pageFigures();
    void tableBands_data();
    void tableBands();

    void tablePagination_data();
    void tablePagination();
    void resultsPrintout_data();
    void resultsPrintout();
    void titleKeptWithItsRows();
    void longHeaderLineWrapped();

private:
    QTemporaryDir dir;
};

void TestCustomPrint::initTestCase()
{
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty(),
             "pdftotext (poppler-utils) is needed: scripts/install-deps --test");
    QVERIFY(dir.isValid());
}

void TestCustomPrint::pageFigures_data()
{
    QTest::addColumn<int>("pixels");
    QTest::addColumn<int>("dpi");
    QTest::addColumn<int>("page_width");
    QTest::addColumn<int>("font_height");
    QTest::addColumn<int>("line_height");
    QTest::addColumn<int>("side_margin");
    // 13 px on the screen are 10 points; 10 points at 1200 dpi are 166.67 px.
    QTest::newRow("1200 dpi A4") << 13 << 1200 << 9921 << 167 << 234 << 496;
    QTest::newRow("600 dpi") << 13 << 600 << 4961 << 83 << 116 << 248;
    // 6 px are 4.5 points, rounded away from zero; 5 points at 300 dpi are
    // 20.83 px; 0.4 x 21 = 8.4; 5 % of 2550 = 127.5, to the even 128.
    QTest::newRow("halves") << 6 << 300 << 2550 << 21 << 29 << 128;
}

void TestCustomPrint::pageFigures()
{
    QFETCH(int, pixels);
    QFETCH(int, dpi);
    QFETCH(int, page_width);
    QFETCH(int, font_height);
    QFETCH(int, line_height);
    QFETCH(int, side_margin);
    QFont font;
    font.setPixelSize(pixels);
    QCOMPARE(PrinterFontHeight(FontPoints(font), dpi), font_height);
    const PageFigures figures = ComputePageFigures(page_width, font_height);
    QCOMPARE(figures.LineHeight, line_height);
    QCOMPARE(figures.LeftMargin, side_margin);
    QCOMPARE(figures.RightMargin, side_margin);
    QCOMPARE(figures.TopMargin, 3 * line_height);
    QCOMPARE(figures.BottomMargin, 3 * line_height);
}

void TestCustomPrint::tableBands_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("share");
    QTest::addColumn<int>("percent");
    QTest::newRow("item table") << 2 << 45 << 90;
    QTest::newRow("items with second task") << 5 << 18 << 90;
    QTest::newRow("classes") << 6 << 15 << 90;
    QTest::newRow("inferential") << 7 << 13 << 91;
}

void TestCustomPrint::tableBands()
{
    QFETCH(int, columns);
    QFETCH(int, share);
    QFETCH(int, percent);
    const std::vector<ColumnBand> bands = GridColumnBands(columns);
    QCOMPARE(int(bands.size()), columns);
    for (int c = 0; c < columns; ++c) {
        QCOMPARE(bands[c].from, c * share);
        QCOMPARE(bands[c].to, (c + 1) * share);
    }
    // On a printable width of 8929 pixels from a left margin of 496.
    const int width = 8929;
    const Band first = BandEdges(width, 496, bands.front().from, bands.front().to);
    const Band last = BandEdges(width, 496, bands.back().from, bands.back().to);
    QCOMPARE(first.left, 496);
    QCOMPARE(last.right - first.left, int(std::lround(width * percent / 100.0)));
    // Neighbouring cells share their edge.
    for (int c = 1; c < columns; ++c) {
        QCOMPARE(BandEdges(width, 496, bands[c].from, bands[c].to).left,
                 BandEdges(width, 496, bands[c - 1].from, bands[c - 1].to).right);
    }
    // Products of large widths do not overflow.
    QCOMPARE(BandEdges(30000000, 0, 0, 91).right, 27300000);
}

void TestCustomPrint::tablePagination_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("at_foot");  // the table starts half a line above the bottom margin
    QTest::addColumn<bool>("more_pages");

    QTest::newRow("fits its page") << 5 << false << false;
    QTest::newRow("goes on over pages") << 120 << false << true;
    // The heading row itself goes to the next page, and is not printed
    // twice there.
    QTest::newRow("starts at the page's foot") << 10 << true << true;
}

void TestCustomPrint::tablePagination()
{
    QFETCH(int, rows);
    QFETCH(bool, at_foot);
    QFETCH(bool, more_pages);
    const QString pdf = dir.filePath(QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral(".pdf"));
    {
        Page page(pdf);
        CustomPrintState& s = PrintState();
        RunPrintJob([&] {
            if (at_foot) {
                s.CurrentY = s.PageHeight - s.BottomMargin - s.LineHeight / 2;
            }
            PrintGrid(Table(rows));
            PrintPageNumber();
        });
    }
    const QList<QStringList> pages = PageLines(pdf);
    QCOMPARE(pages.size(), PrintState().PageNumber);
    QCOMPARE(pages.size() > 1, more_pages);

    const QRegularExpression row(QStringLiteral("^(\\d+) E(\\d+)$"));
    int next = 1;
    for (qsizetype p = 0; p < pages.size(); ++p) {
        const QStringList& lines = pages[p];
        QCOMPARE(lines.last(), QStringLiteral("Page: %1").arg(p + 1));
        const qsizetype heading = lines.indexOf(QStringLiteral("Item Error"));
        bool rows_here = false;
        for (qsizetype l = 0; l < lines.size(); ++l) {
            const auto match = row.match(lines[l]);
            if (!match.hasMatch()) {
                continue;
            }
            // Every row once, in order, below a heading row on its page.
            QCOMPARE(match.captured(1).toInt(), next);
            QCOMPARE(match.captured(2).toInt(), next);
            QVERIFY2(heading >= 0 && heading < l, qPrintable(lines[l]));
            ++next;
            rows_here = true;
        }
        if (rows_here) {
            QCOMPARE(lines.count(QStringLiteral("Item Error")), 1);
            // A page the table goes on to starts with the heading row.
            if (p > 0) {
                QCOMPARE(heading, 0);
            }
        }
    }
    QCOMPARE(next, rows + 1);
}

void TestCustomPrint::resultsPrintout_data()
{
    QTest::addColumn<bool>("items_shown");
    QTest::newRow("item table shown") << true;
    QTest::newRow("item table hidden") << false;
}

void TestCustomPrint::resultsPrintout()
{
    QFETCH(bool, items_shown);
    ResultsPrintout printout;
    printout.results.header = QStringLiteral("\r\nFile version: 3\r\nAge: 30");
    // A research just run prints its timing line under the header (in the
    // first row only: the second fills its one page without it).
    if (items_shown) {
        printout.results.timing_line = QStringLiteral("Display 60.0 Hz, frame-locked: stimulus 6 frames");
        printout.results.geometry_line = QStringLiteral("Viewing distance 570 mm: 1° = 36.0 px");
    }
    printout.results.grid1 = Table(40);
    printout.results.grid1b = ResultGrid(2, 6);
    printout.results.grid1b.setCell(0, 0, QStringLiteral("Hits"));
    printout.results.Grid2 = ResultGrid(2, 5);
    printout.results.Grid2.setCell(1, 0, QStringLiteral("TOTAL"));
    printout.results.Grid3 = ResultGrid(2, 7);
    printout.results.Grid3.setCell(1, 0, QStringLiteral("U-D"));
    printout.items_shown = items_shown;
    printout.items_title = QStringLiteral("Errors for each item:");
    printout.classes_title = QStringLiteral("Classes:");
    printout.descriptive_title = QStringLiteral("Descriptive statistics:");
    printout.inferential_title = QStringLiteral("Inferential statistics:");
    printout.legend = {QStringLiteral("Legend:"), QString(), QStringLiteral("  - the last line")};
    const QString pdf = dir.filePath(QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral(".pdf"));
    {
        Page page(pdf);
        RunPrintJob([&] { PrintResults(printout); });
    }
    const QList<QStringList> pages = PageLines(pdf);
    QCOMPARE(pages.size(), PrintState().PageNumber);
    QStringList all;
    for (qsizetype p = 0; p < pages.size(); ++p) {
        QCOMPARE(pages[p].last(), QStringLiteral("Page: %1").arg(p + 1));
        all += pages[p].mid(0, pages[p].size() - 1);
    }
    // The header starts the first page without its empty first line.
    QCOMPARE(pages.first().first(), QStringLiteral("File version: 3"));
    QCOMPARE(all.contains(QStringLiteral("Errors for each item:")), items_shown);
    QCOMPARE(all.contains(QStringLiteral("40 E40")), items_shown);
    QCOMPARE(pages.size() > 1, items_shown);
    // The rest in its order, each once; the legend's lines trimmed.
    qsizetype at = 0;
    const QString timing = items_shown ? printout.results.timing_line : QStringLiteral("Age: 30");
    const QString geometry = items_shown ? printout.results.geometry_line : QStringLiteral("Age: 30");
    for (const QString& text : {QStringLiteral("Age: 30"), timing, geometry, QStringLiteral("Classes:"), QStringLiteral("Hits"),
                                QStringLiteral("Descriptive statistics:"), QStringLiteral("TOTAL"),
                                QStringLiteral("Inferential statistics:"), QStringLiteral("U-D"),
                                QStringLiteral("Legend:"), QStringLiteral("- the last line")}) {
        const qsizetype found = all.indexOf(text);
        QVERIFY2(found >= at, qPrintable(text));
        QCOMPARE(all.count(text), 1);
        at = found;
    }
    QCOMPARE(all.last(), QStringLiteral("- the last line"));
}

void TestCustomPrint::titleKeptWithItsRows()
{
    // Item tables of growing length move each later title down the page
    // in steps smaller than a line, so some printouts bring a title to the
    // page's foot: there it goes on to the next page with its heading row
    // and first row, and no title ends a page.
    const auto small_table = [](const QString& heading, const QString& first) {
        ResultGrid grid(2, 5);
        grid.setCell(0, 0, heading);
        grid.setCell(1, 0, first);
        return grid;
    };
    ResultsPrintout printout;
    printout.results.header = QStringLiteral("\r\nFile version: 3\r\nAge: 30");
    printout.results.grid1b = small_table(QStringLiteral("Hits"), QStringLiteral("H1"));
    printout.results.Grid2 = small_table(QStringLiteral("Side"), QStringLiteral("TOTAL"));
    printout.results.Grid3 = small_table(QStringLiteral("Pair"), QStringLiteral("U-D"));
    printout.items_shown = true;
    printout.items_title = QStringLiteral("Errors for each item:");
    printout.classes_title = QStringLiteral("Classes:");
    printout.descriptive_title = QStringLiteral("Descriptive statistics:");
    printout.inferential_title = QStringLiteral("Inferential statistics:");
    printout.legend = {QStringLiteral("Legend:")};
    const std::vector<std::pair<QString, QStringList>> tables = {
        {printout.classes_title, {QStringLiteral("Hits"), QStringLiteral("H1")}},
        {printout.descriptive_title, {QStringLiteral("Side"), QStringLiteral("TOTAL")}},
        {printout.inferential_title, {QStringLiteral("Pair"), QStringLiteral("U-D")}},
    };
    int titles_moved = 0;
    for (int rows = 1; rows <= 14; ++rows) {
        printout.results.grid1 = Table(rows);
        const QString pdf = dir.filePath(QStringLiteral("kept-%1.pdf").arg(rows));
        {
            Page page(pdf);
            RunPrintJob([&] { PrintResults(printout); });
        }
        const QList<QStringList> pages = PageLines(pdf);
        QVERIFY(!pages.isEmpty());
        for (const auto& [title, lead] : tables) {
            bool found = false;
            for (qsizetype p = 0; p < pages.size(); ++p) {
                const qsizetype at = pages[p].indexOf(title);
                if (at < 0) {
                    continue;
                }
                found = true;
                const QString where = QStringLiteral("%1 items: %2").arg(rows).arg(title);
                QVERIFY2(at + 2 < pages[p].size(), qPrintable(where));
                QVERIFY2(pages[p][at + 1].startsWith(lead[0]), qPrintable(where));
                QVERIFY2(pages[p][at + 2].startsWith(lead[1]), qPrintable(where));
                titles_moved += p > 0 && at == 0 ? 1 : 0;
            }
            QVERIFY2(found, qPrintable(title));
        }
    }
    // The printouts did bring titles to the foot of a page.
    QVERIFY(titles_moved > 0);
}

void TestCustomPrint::longHeaderLineWrapped()
{
    // A timing line far wider than the page is printed whole, over lines
    // of its own, before what follows the header.
    ResultsPrintout printout;
    printout.results.header = QStringLiteral("\r\nFile version: 3\r\nAge: 30");
    printout.results.timing_line = QStringLiteral(
        "Display 60.0 Hz, frame-locked: stimulus 6 frames (100.0 ms) in 24 of 24 items; "
        "0 frames missed; median response 812 ms");
    printout.classes_title = QStringLiteral("Classes:");
    printout.results.grid1b = ResultGrid(2, 6);
    const QString pdf = dir.filePath(QStringLiteral("long-header.pdf"));
    {
        Page page(pdf);
        RunPrintJob([&] { PrintResults(printout); });
    }
    const QList<QStringList> pages = PageLines(pdf);
    QVERIFY(!pages.isEmpty());
    const QStringList& lines = pages.first();
    const qsizetype from = lines.indexOf(QStringLiteral("Age: 30")) + 1;
    const qsizetype to = lines.indexOf(QStringLiteral("Classes:"));
    QVERIFY(from > 0 && to > from + 1);  // more than one line
    QCOMPARE(lines.mid(from, to - from).join(QLatin1Char(' ')), printout.results.timing_line);
}

QTEST_MAIN(TestCustomPrint)
#include "tst_custom_print.moc"
