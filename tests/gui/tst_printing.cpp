// Printing the results: the page layout's figures, the text printout of a
// research read back from a PDF file page by page (page numbers, rows kept
// across page breaks under a repeated heading row, the hidden item table
// left out, trimmed texts), each layout of a printed text, a chart on a
// page of its own, and a print job ended when an error interrupts it.
#include "base/Locale.h"
#include "results/CustomPrint.h"
#include "results/Unit4.h"
#include "run/ResearchState.h"
#include "scoring/ResearchResults.h"
#include "scoring/ResearchScore.h"
#include "scoring/ResultFormat.h"
#include "support/AppFixture.h"
#include "support/ScoredResearch.h"

#include <QCheckBox>
#include <QTableWidget>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>
#include <QtCharts/QChartView>

#include <cmath>
#include <stdexcept>

using namespace vemra;
using vemra::test::AppFixture;

namespace {

// A scored research of `items` items (see MakeScoredResearch), the subject
// ANA HORVAT; with `second` = 1 the digits task, every third answer wrong.
ResearchResults ScoredResults(int items, int second = 0)
{
    // Item i gets (i * 37) % 211 plus a quarter step: i = 6 gives 222 % 211 = 11 plus 0.25 * 2, so
    // 11.5. As 37 and 211 share no factor, the whole parts do not repeat within the first 211
    // items, so neighbouring rows can be told apart.
    std::vector<double> errors;
    for (int i = 0; i < items; ++i) {
        errors.push_back((i * 37) % 211 + 0.25 * (i % 4));
    }
    test::ScoredResearch r = test::MakeScoredResearch(errors, second);
    r.input.surname = QStringLiteral("HORVAT");
    // Strings and answers are appended in step, so entry i of one belongs to entry i of the other.
    // An index divisible by 3 gets the answer 999, which differs from 100 + i for the small counts
    // used here; the others repeat the string shown.
    if (second == 1) {
        r.state.digit_strings.clear();
        r.state.answers.clear();
        for (int i = 0; i < items; ++i) {
            r.state.digit_strings.append(QStringLiteral("%1").arg(100 + i));
            r.state.answers.append(QStringLiteral("%1").arg(i % 3 ? 100 + i : 999));
        }
    }
    // Scoring comes last because the surname, strings and answers set above must already be in
    // place when the results are worked out.
    r.score();
    return r.results;
}

// Runs a tool to its end and returns what it wrote to standard output. A tool that does not start,
// takes over 60 seconds or exits with an error gives an empty string, so callers see missing
// pages, words or images rather than an exception.
QString Run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        return QString();
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Reads the count from pdfinfo's "Pages:" line; the multiline option lets ^ match there and not
// just at the start of the output. The result is -1 when the line is missing, which no real page
// count equals.
int PageCount(const QString& pdf)
{
    const QRegularExpression pages(QStringLiteral("^Pages:\\s+(\\d+)"),
                                   QRegularExpression::MultilineOption);
    const auto match = pages.match(Run(QStringLiteral("pdfinfo"), {pdf}));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// Reads the "Title:" line the same way. Without a match the captured text is empty, so a missing
// title and a failed pdfinfo both return an empty string.
QString PdfTitle(const QString& pdf)
{
    const QRegularExpression title(QStringLiteral("^Title:\\s+(.*)$"),
                                   QRegularExpression::MultilineOption);
    return title.match(Run(QStringLiteral("pdfinfo"), {pdf})).captured(1).trimmed();
}

// The text of every page, in reading order, one text line per line.
QStringList PageTexts(const QString& pdf)
{
    // With -layout the cells of a table row stay on one text line, which the row patterns in the
    // tests depend on. The final "-" sends the text to standard output, where Run collects it.
    QStringList pages = Run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf,
                                                          QStringLiteral("-")})
                            .split(QLatin1Char('\f'));
    // pdftotext ends each page with a form feed, so two pages split into three parts, the last one
    // empty. Without dropping it the list would be one longer than PageCount. Empty output leaves
    // an empty list.
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty()) {
        pages.removeLast();
    }
    return pages;
}

// Drops blank lines and squeezes the padding that -layout puts between columns, so "   12
// 37.25000" becomes "12 37.25000". Tests can then compare whole lines and match cells separated by
// a single blank.
QStringList Lines(const QString& page)
{
    QStringList lines;
    for (const QString& line : page.split(QLatin1Char('\n'))) {
        if (!line.trimmed().isEmpty()) {
            lines.append(line.trimmed().simplified());
        }
    }
    return lines;
}

// A word as pdftotext places it, in points from the paper's top left.
struct Word {
    // Counted from 0 once Words returns, so it indexes the list from PageTexts directly; the
    // poppler tools take this number plus one.
    int page = 0;
    double x_min = 0, y_min = 0, x_max = 0, y_max = 0;
    QString text;
};

// Collects the words of all pages in the order pdftotext writes them, which several tests use when
// they take the first match. An unreadable file gives an empty list.
QList<Word> Words(const QString& pdf)
{
    const QString html =
        Run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    // Coordinates are captured as plain decimals and the word as anything up to the next tag. An
    // element of another form is passed over.
    const QRegularExpression word(QStringLiteral(
        "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
    QList<Word> words;
    int page = 0;
    for (const QString& part : html.split(QStringLiteral("<page "))) {
        // Splitting at "<page " puts the words of the first page into part 1, because part 0 is
        // the head of the HTML. The counter therefore runs one ahead until the loop below lowers
        // it.
        for (auto it = word.globalMatch(part); it.hasNext();) {
            const auto m = it.next();
            // An ampersand is written as an entity in the HTML, so it is turned back before tests
            // compare the word with printed text. Other entities stay as written.
            words.append(Word{page, m.captured(1).toDouble(), m.captured(2).toDouble(),
                              m.captured(3).toDouble(), m.captured(4).toDouble(),
                              m.captured(5).replace(QStringLiteral("&amp;"), QStringLiteral("&"))});
        }
        ++page;
    }
    // Page 0 is what stands before the first page.
    for (Word& w : words) {
        --w.page;
    }
    return words;
}

// The printer's printable area on the paper and its pixel size, in points.
struct PageGeometry {
    // The rectangle starts where printing can start, not at the paper's edge. A position in
    // printer pixels must be scaled and then moved by this rectangle's corner before it compares
    // with a Word.
    QRectF printable;
    double point_per_pixel = 0;
};

// A point is 1/72 inch, so at 1200 pixels per inch a pixel is 0.06 points. The values come from
// the printer's present settings, so the tests ask after the printout has been set up.
PageGeometry Geometry(QPrinter& printer)
{
    return PageGeometry{printer.pageRect(QPrinter::Point), 72.0 / printer.resolution()};
}

} // namespace

// The tests print through Form4's commands or directly through RunPrintJob, then judge the PDF
// with poppler: text for content, word boxes for positions, and rendered pages for shading, frames
// and ink. PrintState keeps its figures after a job, which lets a test compare them with the file.
class TestPrinting : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this once before the tests, and the next two around each test function and
    // each of its data rows.
    void initTestCase();
    void init();
    void cleanup();

    void numberedPagesKeepEveryItem();
    void hiddenItemTableLeftOut();
    void trimmedHeaderAndLegend();
    void tablesTakeTheirShareOfTheWidth_data();
    void tablesTakeTheirShareOfTheWidth();
    void secondTaskTable();
    void layouts();
    void wrappedCellKeepsItsRowApart();
    void chartOnOnePage_data();
    void chartOnOnePage();
    void cancelledAndFailedPrintouts();
    void jobEndedWhenAnErrorInterruptsIt();

private:
    // Queues a confirmed print dialog that prints to a PDF file of that
    // name in the test's folder, and returns its path.
    QString ExpectPrint(const QString& name);

    // Built in init and destroyed in cleanup, so queued print answers, recorded messages and the
    // temporary folder do not pass from one test to the next.
    std::unique_ptr<AppFixture> app;
};

void TestPrinting::initTestCase()
{
    // A failure here stops the whole run with the reason. Otherwise each test would fail on the
    // empty output that Run returns for a missing tool.
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty() &&
                 !QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty() &&
                 !QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty(),
             "pdftotext, pdfinfo and pdftoppm (poppler-utils) are needed: scripts/install-deps --test");
}

void TestPrinting::init()
{
    // The fixture must exist before the database is created, and the database before the
    // application starts. The separator is fixed to a dot because the item row pattern expects
    // one, whatever the machine's locale.
    app = std::make_unique<AppFixture>();
    SetDecimalSeparatorForTesting(QStringLiteral("."));
    QVERIFY(app->createDatabase());
    app->start();
    // A message shown during startup would stay in the script and be counted with those of the
    // printout, so the test ends here with its text.
    QVERIFY2(app->script.messages().isEmpty(), qPrintable(app->script.messages().join(QLatin1Char('\n'))));
    QVERIFY(Form4);
}

void TestPrinting::cleanup()
{
    app.reset();
}

// The answer is queued, so this must be called before the command that opens the dialog. The
// lambda holds its own copy of the path because it runs after this function has returned.
// Returning true confirms the dialog; false would cancel it.
QString TestPrinting::ExpectPrint(const QString& name)
{
    const QString path = app->dir.filePath(name);
    app->script.prints.push_back([path](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        return true;
    });
    // QFile::copy does not replace an existing file, so the copy kept from an earlier run is
    // removed first. A test that fails before Keep then leaves no old printout under that name.
    if (const QString keep = qEnvironmentVariable("VEMRA_KEEP_PRINTOUTS"); !keep.isEmpty()) {
        QFile::remove(keep + QLatin1Char('/') + name);
    }
    return path;
}

// Keeps a printout for looking at it, when VEMRA_KEEP_PRINTOUTS names a folder.
static void Keep(const QString& pdf)
{
    if (const QString keep = qEnvironmentVariable("VEMRA_KEEP_PRINTOUTS"); !keep.isEmpty()) {
        QFile::copy(pdf, keep + QLatin1Char('/') + QFileInfo(pdf).fileName());
    }
}

// The table has 258 rows: the heading as row 0, items 1 to 256, and the total as row 257. The text
// is checked first, then word positions, then the shading on the second page, and last the parts
// that follow the table.
void TestPrinting::numberedPagesKeepEveryItem()
{
    const ResearchResults results = ScoredResults(256);
    Form4->ShowResults(results);
    const QString pdf = ExpectPrint(QStringLiteral("results-256.pdf"));
    Form4->printText->click();
    QCOMPARE(app->script.messages(), QStringList());
    Keep(pdf);

    const int pages = PageCount(pdf);
    const QStringList texts = PageTexts(pdf);
    // The two tools must agree on the page count before pages are looked up by index in the loops
    // below.
    QCOMPARE(texts.size(), pages);
    // 258 table rows of about 1.4 lines each do not fit on fewer pages.
    QVERIFY2(pages >= 6, qPrintable(QString::number(pages)));
    // The counter keeps the number of the last page after the job has ended, so it equals the page
    // count.
    QCOMPARE(PrintState().PageNumber, pages);
    QCOMPARE(PdfTitle(pdf), QStringLiteral("Results"));

    // Matches an item number and an error with five decimals, such as "7 11.50000". The total row
    // begins with words, so it is not taken for an item.
    const QRegularExpression item_row(QStringLiteral("^(\\d+) (\\d+\\.\\d{5})$"));
    // Kept across pages on purpose: a row lost or printed twice at a page break makes the next
    // number differ from the expected one.
    int next_item = 1;
    int pages_with_items = 0;
    for (int p = 0; p < pages; ++p) {
        const QStringList lines = Lines(texts[p]);
        QVERIFY(!lines.isEmpty());
        // The number stands on the last line of its page, and only there.
        QCOMPARE(lines.last(), QStringLiteral("Page: %1").arg(p + 1));
        QCOMPARE(texts[p].count(QStringLiteral("Page:")), 1);

        // Reset for each page, so a page whose items stand without their own heading row fails at
        // its first item.
        bool heading_seen = false;
        bool items_here = false;
        for (int l = 0; l < lines.size(); ++l) {
            if (lines[l] == QStringLiteral("Item Error")) {
                heading_seen = true;
                // A table continued from the page before starts under its
                // heading row at the top of the page.
                if (p > 0 && next_item > 1) {
                    // The heading may stand lower on the page where the table begins, since other
                    // text precedes it. Once item 1 has been read, next_item is above 1 and the
                    // heading must be the first line.
                    QCOMPARE(l, 0);
                }
                continue;
            }
            const auto match = item_row.match(lines[l]);
            if (!match.hasMatch()) {
                continue;
            }
            QVERIFY2(heading_seen, qPrintable(lines[l]));
            // Every item once, in order, with its error.
            QCOMPARE(match.captured(1).toInt(), next_item);
            QCOMPARE(match.captured(2), results.grid1.cell(next_item, 1));
            ++next_item;
            items_here = true;
        }
        pages_with_items += items_here ? 1 : 0;
    }
    // The counter starts at 1 and moves on after each match, so 256 items leave it at 257. This
    // catches rows missing at the end, which the comparisons inside the loop cannot see.
    QCOMPARE(next_item, 257);
    QVERIFY(pages_with_items >= 4);

    // On every page the number stands right-aligned in the bottom margin,
    // where nothing else is printed, and nothing goes past the side margins.
    const PageGeometry page = Geometry(*Form4->print_dialog);
    const CustomPrintState& s = PrintState();
    // Both turn an offset in printer pixels within the printable area into points on the paper. At
    // 1200 pixels per inch, 600 pixels become 36 points, added to the area's left or top edge.
    const auto x = [&](int pixels) { return page.printable.left() + pixels * page.point_per_pixel; };
    const auto y = [&](int pixels) { return page.printable.top() + pixels * page.point_per_pixel; };
    const QList<Word> words = Words(pdf);
    for (int p = 0; p < pages; ++p) {
        QStringList in_margin;
        for (const Word& w : words) {
            if (w.page != p) {
                continue;
            }
            // One point of slack covers rounding and glyph edges in the boxes pdftotext reports.
            // The right limit is measured back from the page width, not from the paper.
            QVERIFY2(w.x_min >= x(s.LeftMargin) - 1.0 && w.x_max <= x(s.PageWidth - s.RightMargin) + 1.0,
                     qPrintable(w.text));
            // A word counts as lying in the margin as soon as its lower edge passes the margin's
            // top, so body text that runs over is caught too. What stands there must fit into the
            // last three line heights of the page.
            if (w.y_max > y(s.PageHeight - s.BottomMargin)) {
                in_margin.append(w.text);
                QVERIFY(w.y_min >= y(s.PageHeight - 3 * s.LineHeight));
                QVERIFY(w.y_max <= y(s.PageHeight) + 1.0);
                if (w.text == QString::number(p + 1)) {
                    QVERIFY(std::abs(w.x_max - x(s.PageWidth - s.RightMargin)) < 1.0);
                }
            }
        }
        // The exact list rules out any other word in the margin and also a page number that is
        // missing or wrong.
        QCOMPARE(in_margin, (QStringList{QStringLiteral("Page:"), QString::number(p + 1)}));
    }

    // The heading row repeated on the second page is shaded, as the first
    // column is, and the other cells are not.
    const QString png = app->dir.filePath(QStringLiteral("page-2"));
    // The tool counts pages from 1, so this is the page that Word calls 1. At 72 pixels per inch a
    // pixel is a point, so word coordinates serve as pixel positions. With -singlefile no page
    // number is added to the file name.
    Run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-f"),
                                     QStringLiteral("2"), QStringLiteral("-l"), QStringLiteral("2"),
                                     QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf, png});
    const QImage second(png + QStringLiteral(".png"));
    QVERIFY(!second.isNull());
    // Samples three pixels left of the word at half its height, which hits the cell's background
    // instead of a letter. The nth counter goes down only when page and text both match, so 0
    // means the first such word; -1 means it was not found.
    const auto shade_left_of = [&](const QString& text, int nth) {
        for (const Word& w : words) {
            if (w.page == 1 && w.text == text && nth-- == 0) {
                return qGray(second.pixel(int(w.x_min) - 3, int((w.y_min + w.y_max) / 2)));
            }
        }
        return -1;
    };
    // Which item opens the second page depends on fonts and paper, so it is read from the page's
    // text instead of being fixed here.
    QString first_item;
    for (const QString& line : Lines(texts[1])) {
        if (const auto match = item_row.match(line); match.hasMatch() && first_item.isEmpty()) {
            first_item = match.captured(1);
        }
    }
    QVERIFY(!first_item.isEmpty());
    const QString first_error = results.grid1.cell(first_item.toInt(), 1);
    // Two heading cells and one cell of the first column must be shaded, while an error cell of
    // the same row must be plain.
    for (const auto& [text, shaded] : {std::pair{QStringLiteral("Item"), true},
                                       std::pair{QStringLiteral("Error"), true},
                                       std::pair{first_item, true},
                                       std::pair{first_error, false}}) {
        const int gray = shade_left_of(text, 0);
        QVERIFY2(gray >= 0, qPrintable(text));
        // A shade counts when its gray lies strictly between 120 and 240, and a plain cell must be
        // above 250. The gap keeps a faint tint from passing as either.
        QVERIFY2(shaded ? gray > 120 && gray < 240 : gray > 250,
                 qPrintable(QStringLiteral("%1: %2").arg(text).arg(gray)));
    }
    const QString all = texts.join(QLatin1Char('\n'));
    // Each page with items was seen to have its heading, so equal totals mean that no page repeats
    // it and that none stands on a page without items.
    QCOMPARE(Lines(all).count(QStringLiteral("Item Error")), pages_with_items);
    // Row 257 is the total, directly after the 256 items.
    QVERIFY(Lines(all).contains(QStringLiteral("Total error: ") + results.grid1.cell(257, 1)));
    // Everything after the item table is there once, in order.
    const QStringList after = {QStringLiteral("Number of errors relative to the percentage of screen diagonal:"),
                               QStringLiteral("Descriptive statistics:"),
                               QStringLiteral("Inferential statistics:"),
                               QStringLiteral("Legend:"),
                               QStringLiteral("* = cannot be estimated (could not be computed)")};
    // The search starts at the total and moves to each text found, so a section printed before its
    // predecessor is not found and the check fails.
    qsizetype at = all.indexOf(QStringLiteral("Total error:"));
    for (const QString& text : after) {
        const qsizetype found = all.indexOf(text, at);
        QVERIFY2(found > at, qPrintable(text));
        QCOMPARE(all.count(text), 1);
        at = found;
    }
}

// Clicking the box hides the table in the window, and the printout has to follow that state. The
// texts before and after the table must still appear, so leaving it out may not drop its
// neighbours.
void TestPrinting::hiddenItemTableLeftOut()
{
    Form4->ShowResults(ScoredResults(256));
    Form4->check->click();
    QVERIFY(Form4->grid1->isHidden());
    const QString pdf = ExpectPrint(QStringLiteral("hidden.pdf"));
    Form4->PrintTextClick();
    const QString all = PageTexts(pdf).join(QLatin1Char('\n'));
    QVERIFY(!all.contains(QStringLiteral("Errors for each item:")));
    QVERIFY(!all.contains(QStringLiteral("Item Error")));
    QVERIFY(!all.contains(QStringLiteral("Total error:")));
    QVERIFY(all.contains(QStringLiteral("File version: 3")));
    QVERIFY(all.contains(QStringLiteral("Descriptive statistics:")));
    QVERIFY(all.contains(QStringLiteral("UP-DOWN")));
    // With the table the same research needs at least six pages, so two at most show that its
    // space is gone as well as its text.
    QVERIFY(PageCount(pdf) <= 2);
    QCOMPARE(PrintState().PageNumber, PageCount(pdf));
}

void TestPrinting::trimmedHeaderAndLegend()
{
    Form4->ShowResults(ScoredResults(24));
    // A precondition: if the header did not begin with a line break, the check of the first line's
    // position would prove nothing.
    QVERIFY(Form4->Results().header.startsWith(QLatin1Char('\n')));
    const QString pdf = ExpectPrint(QStringLiteral("results-24.pdf"));
    Form4->PrintTextClick();
    Keep(pdf);
    const QList<Word> words = Words(pdf);
    QVERIFY(!words.isEmpty());
    const PageGeometry page = Geometry(*Form4->print_dialog);
    const CustomPrintState& state = PrintState();
    const double top = page.printable.top() + state.TopMargin * page.point_per_pixel;
    const double left = page.printable.left() + state.LeftMargin * page.point_per_pixel;
    const double line = state.LineHeight * page.point_per_pixel;

    // The header's first line stands at the top margin: its empty first
    // line is not printed.
    const Word& first = words.first();
    QCOMPARE(first.page, 0);
    QCOMPARE(first.text, QStringLiteral("File"));
    // A printed empty line would push the first word down by about a whole line. Half a line of
    // room is enough for the font's own spacing and still tells the two cases apart.
    QVERIFY2(first.y_min >= top - 1.0 && first.y_min < top + 0.5 * line,
             qPrintable(QStringLiteral("%1 against %2").arg(first.y_min).arg(top)));
    QVERIFY(std::abs(first.x_min - left) < 1.0);
    QCOMPARE(Lines(PageTexts(pdf).first()).first(), QStringLiteral("File version: 3"));

    // Legend lines that begin with blanks start at the left margin too.
    int expected = 0;
    // The expected number comes from the legend itself, with leading blanks removed, so it follows
    // changes to the legend's text.
    for (const QString& legend : LegendLines()) {
        expected += legend.trimmed().startsWith(QStringLiteral("- ")) ? 1 : 0;
    }
    int dashes = 0;
    for (const Word& w : words) {
        // A dash opens a line when no word on the same page at the same height, within half a
        // point, stands further left. Dashes inside a sentence are left out of the count this way.
        const bool first_of_line = std::none_of(words.begin(), words.end(), [&](const Word& o) {
            return o.page == w.page && std::abs(o.y_min - w.y_min) < 0.5 && o.x_min < w.x_min;
        });
        if (w.text == QStringLiteral("-") && first_of_line) {
            QVERIFY2(std::abs(w.x_min - left) < 1.0, qPrintable(QString::number(w.x_min)));
            ++dashes;
        }
    }
    // Guards the comparison below: with no such legend lines, zero would equal zero and nothing
    // would have been tested.
    QVERIFY(expected > 10);
    QCOMPARE(dashes, expected);

    // Every legend line is printed whole: one too long for the page wraps
    // instead of ending in an ellipsis.
    const QString printed = PageTexts(pdf).join(QLatin1Char(' ')).simplified();
    for (const QString& legend : LegendLines()) {
        QVERIFY2(printed.contains(legend.simplified()), qPrintable(legend));
    }
    // Character 0x2026 is the ellipsis, the sign of a text cut to its width.
    QVERIFY(!printed.contains(QChar(0x2026)));
}

void TestPrinting::tablesTakeTheirShareOfTheWidth_data()
{
    QTest::addColumn<QString>("row_word");  // a word of a single-line row of the table
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("percent");
    // The percentage is where the table's last column ends. Seven columns end at 91 and the other
    // two tables at 90, so the edge has to follow the number of columns.
    QTest::newRow("inferential, 7 columns") << "UP-DOWN" << 7 << 91;
    QTest::newRow("classes, 6 columns") << "(hit)" << 6 << 90;
    QTest::newRow("descriptive, 5 columns") << "TOTAL" << 5 << 90;
}

void TestPrinting::tablesTakeTheirShareOfTheWidth()
{
    QFETCH(QString, row_word);
    QFETCH(int, columns);
    QFETCH(int, percent);
    Form4->ShowResults(ScoredResults(24));
    const QString pdf = ExpectPrint(QStringLiteral("widths.pdf"));
    Form4->PrintTextClick();
    const QList<Word> words = Words(pdf);
    // Takes the first word with this text on any page, and the copy below then fixes the page and
    // height at which the frames are measured.
    const auto found = std::find_if(words.begin(), words.end(),
                                    [&](const Word& w) { return w.text == row_word; });
    QVERIFY(found != words.end());
    const Word row = *found;
    const PageGeometry page = Geometry(*Form4->print_dialog);
    const CustomPrintState& s = PrintState();
    const auto x = [&](int pixels) { return page.printable.left() + pixels * page.point_per_pixel; };
    // The expected edges come from BandEdges, the same helper used for the columns below, so
    // pixels are rounded in one way for the table and its cells.
    const Band table = BandEdges(s.PrintableWidth(), s.LeftMargin, 0, percent);

    // The row's frames, drawn at 72 pixels per inch (a pixel per point),
    // run from the left margin to `percent` % of the printable width.
    const QString png = app->dir.filePath(QStringLiteral("widths"));
    // Word counts pages from 0 and pdftoppm from 1.
    const QString number = QString::number(row.page + 1);
    Run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-f"), number,
                                     QStringLiteral("-l"), number, QStringLiteral("-png"),
                                     QStringLiteral("-singlefile"), pdf, png});
    const QImage image(png + QStringLiteral(".png"));
    QVERIFY(!image.isNull());
    // A scan at half the height of the text crosses the vertical frames and stays clear of the
    // horizontal ones.
    const int line = int(std::lround((row.y_min + row.y_max) / 2));
    int first = -1;
    int last = -1;
    // The first dark pixel is kept and the last one moves on. Letters are dark too but lie between
    // the outer frames, so they do not affect the two ends.
    for (int xx = 0; xx < image.width(); ++xx) {
        if (qGray(image.pixel(xx, line)) < 160) {
            first = first < 0 ? xx : first;
            last = xx;
        }
    }
    QVERIFY2(std::abs(first - x(table.left)) < 1.5, qPrintable(QString::number(first)));
    // A pixel at 500 covers the span from 500 to 501, so one is added to compare its right edge
    // with the table's.
    QVERIFY2(std::abs(last + 1 - x(table.right)) < 1.5,
             qPrintable(QStringLiteral("%1 against %2").arg(last + 1).arg(x(table.right))));

    // Each cell of the row stands in its own column's share.
    QList<Word> cells;
    // Words whose tops differ by less than half a point belong to this row. They are sorted by
    // position because the column search below only moves to the right.
    for (const Word& w : words) {
        if (w.page == row.page && std::abs(w.y_min - row.y_min) < 0.5) {
            cells.append(w);
        }
    }
    std::sort(cells.begin(), cells.end(), [](const Word& a, const Word& b) { return a.x_min < b.x_min; });
    const std::vector<ColumnBand> bands = GridColumnBands(columns);
    int c = 0;
    for (const Word& w : cells) {
        // Moves on while the word starts beyond the current column's right edge, so several words
        // in one cell stay in the same column. The bound is tested first, which keeps bands[c]
        // within range.
        while (c < columns &&
               w.x_min > x(BandEdges(s.PrintableWidth(), s.LeftMargin, bands[c].from, bands[c].to).right)) {
            ++c;
        }
        QVERIFY2(c < columns, qPrintable(w.text));
        const Band band = BandEdges(s.PrintableWidth(), s.LeftMargin, bands[c].from, bands[c].to);
        // No slack here, unlike at the page margins: a word that touches a neighbouring column is
        // an error.
        QVERIFY2(w.x_min >= x(band.left) && w.x_max <= x(band.right), qPrintable(w.text));
    }
    // The row's last word must have reached the last column; with seven columns c ends at 6.
    QCOMPARE(c, columns - 1);
}

// Covers the wider item table, where five cells have to share a text line, and the count of wrong
// answers that ScoredResults builds in.
void TestPrinting::secondTaskTable()
{
    const ResearchResults results = ScoredResults(24, 1);
    QCOMPARE(results.grid1.columnCount(), 5);
    Form4->ShowResults(results);
    const QString pdf = ExpectPrint(QStringLiteral("second-task-24.pdf"));
    Form4->PrintTextClick();
    Keep(pdf);
    const QStringList texts = PageTexts(pdf);
    QCOMPARE(texts.size(), PageCount(pdf));
    const QString all = texts.join(QLatin1Char('\n'));
    // Every item's row with its five cells.
    for (int i = 1; i <= 24; ++i) {
        const QStringList row = results.grid1.row(i);
        // The cells must follow each other with blanks between them and fill the line from start
        // to end, so a wrapped or missing cell breaks the match.
        const QRegularExpression cells(QStringLiteral("^\\s*") + row.join(QStringLiteral("\\s+")) +
                                       QStringLiteral("\\s*$"),
                                       QRegularExpression::MultilineOption);
        QVERIFY2(cells.match(all).hasMatch(), qPrintable(row.join(QLatin1Char(' '))));
    }
    // Among the indices 0 to 23, those divisible by 3 are 0, 3, 6 and so on to 21, which makes 8
    // wrong answers.
    QVERIFY(all.contains(QStringLiteral("Items count with error in second task: 8")));
}

// Prints a sample of each layout on one page and notes CurrentY between the calls. Entry 0 is the
// start, 1 follows the paragraph, 2 the left line, 3 the centred text, 4 the cell and 5 the empty
// band.
void TestPrinting::layouts()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString pdf = app->dir.filePath(QStringLiteral("layouts.pdf"));
    printer.setOutputFileName(pdf);
    QFont font;
    font.setPixelSize(13);
    // PrintText takes neither a printer nor a font, so both have to be set before the job starts.
    SetPrinterFont(printer, font);
    // Held by reference, so each read of CurrentY gives the position at that moment and not the
    // one before the job.
    const CustomPrintState& s = PrintState();
    const QString words = QStringLiteral("alpha beta gamma delta epsilon zeta eta theta iota kappa "
                                         "lambda mu nu xi omicron pi rho sigma tau upsilon");
    QList<int> positions;
    RunPrintJob([&] {
        positions.append(s.CurrentY);
        // The last flag is off, yet the position is expected to move: a paragraph advances by the
        // lines it wraps to.
        PrintText(words, 0, 30, style_regular, layout_paragraph, false, false, false, s.CurrentY);
        positions.append(s.CurrentY);
        PrintText(QStringLiteral("ONE ") + words, 50, 80, style_bold, layout_left, false, false,
                  true, s.CurrentY);
        positions.append(s.CurrentY);
        // With the last flag off the position stays, so the right-aligned text that follows lands
        // on the same line.
        PrintText(QStringLiteral("Centred"), 0, 100, style_regular, layout_centre, false, false,
                  false, s.CurrentY);
        positions.append(s.CurrentY);
        PrintText(QStringLiteral("Right"), 0, 100, style_underline, layout_right, false, false,
                  true, s.CurrentY);
        // The height of a row is measured from the texts and bands of both its cells before a cell
        // is printed, though only the first cell is drawn here.
        MeasureRowHeight({QStringLiteral("Incomprehensibilities two"), QStringLiteral("x")},
                         {{0, 10}, {10, 20}});
        PrintText(QStringLiteral("Incomprehensibilities two"), 0, 10, style_regular, layout_cell,
                  true, true, true, s.CurrentY);
        positions.append(s.CurrentY);
        // The band runs from 40 to 40 percent and so has no width.
        PrintText(QStringLiteral("nothing"), 40, 40, style_regular, layout_paragraph, false,
                  false, true, s.CurrentY);
        positions.append(s.CurrentY);
    });
    Keep(pdf);
    QCOMPARE(PageCount(pdf), 1);
    const QList<Word> placed = Words(pdf);
    const PageGeometry page = Geometry(printer);
    // Gives the paper position of a percentage of the printable width: x(0) is the left edge and
    // x(100) the right one.
    const auto x = [&](int percent) {
        return page.printable.left() +
               BandEdges(s.PrintableWidth(), s.LeftMargin, 0, percent).right * page.point_per_pixel;
    };

    // Layout 0 wraps every word into its band and moves down by its lines.
    QSet<int> paragraph_lines;
    // The same words are printed again after ONE, so the search relies on the paragraph's copy
    // coming first. The rounded tops collect the separate lines, and a set counts each line once.
    for (const QString& word : words.split(QLatin1Char(' '))) {
        const auto it = std::find_if(placed.begin(), placed.end(),
                                     [&](const Word& w) { return w.text == word; });
        QVERIFY2(it != placed.end(), qPrintable(word));
        QVERIFY(it->x_min >= x(0) - 1.0 && it->x_max <= x(30) + 1.0);
        paragraph_lines.insert(int(std::lround(it->y_min)));
    }
    QVERIFY(paragraph_lines.size() >= 3);
    QVERIFY(positions[1] - positions[0] >= 3 * s.FontHeight);

    // Layout 1: one line in its band, cut with an ellipsis; advancing.
    const auto find = [&](const QString& text) {
        // A text that is not found gives an empty Word, so its text can be tested before its
        // position is used.
        const auto it = std::find_if(placed.begin(), placed.end(),
                                     [&](const Word& w) { return w.text == text; });
        return it == placed.end() ? Word{} : *it;
    };
    const Word one = find(QStringLiteral("ONE"));
    QVERIFY(!one.text.isEmpty());
    QList<Word> single;
    // Words at the same height as ONE form its line; each must lie in the band from 50 to 80
    // percent.
    for (const Word& w : placed) {
        if (std::abs(w.y_min - one.y_min) < 0.5) {
            QVERIFY(w.x_min >= x(50) - 1.0 && w.x_max <= x(80) + 1.0);
            single.append(w);
        }
    }
    QVERIFY(single.size() >= 3);
    // The text has 21 words, ONE and twenty more, so fewer on the line means that the rest was cut
    // instead of wrapped.
    QVERIFY(single.size() < 21);
    QVERIFY(single.last().text.endsWith(QChar(0x2026)));
    QVERIFY(positions[2] > positions[1]);
    // Layouts 2 and 3: centred and right-aligned; without advance the
    // position stays.
    QCOMPARE(positions[3], positions[2]);
    const Word centred = find(QStringLiteral("Centred"));
    // The middle of the word is compared with the middle of the whole printable width, within one
    // point.
    QVERIFY(std::abs((centred.x_min + centred.x_max) / 2 - (x(0) + x(100)) / 2) < 1.0);
    QVERIFY(std::abs(find(QStringLiteral("Right")).x_max - x(100)) < 1.0);
    // Layout 4: a word wider than its cell ends in an ellipsis.
    bool cut = false;
    // The long word has to keep its beginning, end in an ellipsis and stay within the first tenth
    // of the width.
    for (const Word& w : placed) {
        cut = cut || (w.text.startsWith(QStringLiteral("Incomp")) && w.text.endsWith(QChar(0x2026)) &&
                      w.x_max <= x(10) + 1.0);
    }
    QVERIFY(cut);
    // An empty band prints nothing and does not move.
    QCOMPARE(positions[5], positions[4]);
    QVERIFY(std::none_of(placed.begin(), placed.end(),
                         [](const Word& w) { return w.text == QStringLiteral("nothing"); }));
}

// Prints a small grid whose middle row is uneven. The row's height must come from its tallest
// cell: taken from the one-line last cell, the next row would be drawn across the wrapped text.
void TestPrinting::wrappedCellKeepsItsRowApart()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString pdf = app->dir.filePath(QStringLiteral("wrapped.pdf"));
    printer.setOutputFileName(pdf);
    QFont font;
    font.setPixelSize(13);
    SetPrinterFont(printer, font);
    // The first cell of the middle row takes several lines, its last cell one.
    ResultGrid grid(3, 2);
    grid.setCell(0, 0, QStringLiteral("Heading"));
    grid.setCell(0, 1, QStringLiteral("Other"));
    grid.setCell(1, 0, QStringLiteral("alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu "
                                      "nu xi omicron pi rho sigma tau upsilon phi chi psi omega"));
    grid.setCell(1, 1, QStringLiteral("last"));
    grid.setCell(2, 0, QStringLiteral("next"));
    grid.setCell(2, 1, QStringLiteral("row"));
    RunPrintJob([&] { Form4->PrintGrid(grid); });
    const QList<Word> words = Words(pdf);
    // Returns -1 for a missing word. The check that "next" lies above 0 catches that, and
    // comparing "row" with it then shows that this word was printed as well.
    const auto top_of = [&](const QString& text) {
        const auto it = std::find_if(words.begin(), words.end(),
                                     [&](const Word& w) { return w.text == text; });
        return it == words.end() ? -1.0 : it->y_min;
    };
    const double next = top_of(QStringLiteral("next"));
    QVERIFY(next > 0);
    QCOMPARE(top_of(QStringLiteral("row")), next);
    QSet<int> lines;
    for (const QString& word : grid.cell(1, 0).split(QLatin1Char(' '))) {
        const auto it = std::find_if(words.begin(), words.end(),
                                     [&](const Word& w) { return w.text == word; });
        QVERIFY2(it != words.end(), qPrintable(word));
        // The next row starts below every line of the cell.
        QVERIFY2(it->y_max < next, qPrintable(word));
        lines.insert(int(std::lround(it->y_min)));
    }
    // With everything on one line the checks above would pass without testing a wrapped cell.
    QVERIFY(lines.size() >= 2);
}

void TestPrinting::chartOnOnePage_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("chart");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("full_width");
    QTest::addColumn<QString>("last_label");  // the bottom axis's last label
    // The last item of 24 gives the label 24, while the classes end at 100 percent. The quadrants
    // have no such label, so an empty string skips that check, and false skips the one on the
    // width.
    QTest::newRow("items") << "PrintChart1" << "Chart1" << "Errors for each item. ANA HORVAT" << true
                           << "24";
    QTest::newRow("classes") << "PrintChart1b" << "chart1b"
                             << "Number of errors relative to percentage of screen diagonal. ANA HORVAT"
                             << true << "100";
    QTest::newRow("quadrants") << "PrintChart2" << "Chart2"
                               << "Errors by screen quadrants. ANA HORVAT" << false << "";
}

void TestPrinting::chartOnOnePage()
{
    QFETCH(QString, button);
    QFETCH(QString, chart);
    QFETCH(QString, title);
    QFETCH(bool, full_width);
    QFETCH(QString, last_label);
    Form4->ShowResults(ScoredResults(24));
    // The window has to be on screen first, so that the chart has its real size when it is
    // recorded for the comparison after printing.
    Form4->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form4));
    auto* view = Form4->findChild<QChartView*>(chart);
    QVERIFY(view);
    const QSizeF shown = view->chart()->size();
    const QString pdf = ExpectPrint(chart + QStringLiteral(".pdf"));
    auto* tool = Form4->findChild<QToolButton*>(button);
    QVERIFY(tool);
    tool->click();
    QCOMPARE(app->script.messages(), QStringList());
    Keep(pdf);

    QCOMPARE(PageCount(pdf), 1);
    // The document is titled with the chart's object name, spelled exactly as it is, including the
    // small c of chart1b.
    QCOMPARE(PdfTitle(pdf), chart);
    const QString text = PageTexts(pdf).join(QString()).simplified();
    QVERIFY2(text.contains(title), qPrintable(text));
    QVERIFY(!text.contains(QStringLiteral("Page:")));
    // No label is cut short on the page.
    QVERIFY2(!text.contains(QChar(0x2026)), qPrintable(text));
    // The label must stand between blanks or at the end, so a 24 inside a longer number does not
    // count.
    if (!last_label.isEmpty()) {
        QVERIFY2(text.endsWith(QLatin1Char(' ') + last_label) ||
                     text.contains(QLatin1Char(' ') + last_label + QLatin1Char(' ')),
                 qPrintable(text));
    }
    // The window's chart keeps its size.
    QCOMPARE(view->chart()->size(), shown);

    // The chart fills the page between the margins, and nothing is drawn
    // outside them.
    const QString png_base = app->dir.filePath(chart);
    // A coarse 40 pixels per inch is enough to find the extent of the drawing and keeps the pixel
    // loop short.
    Run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("40"), QStringLiteral("-png"),
                                     QStringLiteral("-singlefile"), pdf, png_base});
    QImage image(png_base + QStringLiteral(".png"));
    QVERIFY(!image.isNull());
    // Starts empty and grows by each pixel darker than 200, ending as the smallest rectangle
    // around all that is clearly drawn. Pale areas are not counted.
    QRect ink;
    for (int yy = 0; yy < image.height(); ++yy) {
        for (int xx = 0; xx < image.width(); ++xx) {
            if (qGray(image.pixel(xx, yy)) < 200) {
                ink |= QRect(xx, yy, 1, 1);
            }
        }
    }
    const PageGeometry page = Geometry(*Form4->print_dialog);
    const CustomPrintState& s = PrintState();
    // A width of 595 points becomes about 331 pixels.
    const double scale = 40.0 / 72.0;  // image pixels per point
    // The margins are offsets in printer pixels within the printable area, so they are turned into
    // points, moved by the area's corner and then scaled to the image.
    const QRectF margins(
        (page.printable.left() + s.LeftMargin * page.point_per_pixel) * scale,
        (page.printable.top() + s.TopMargin * page.point_per_pixel) * scale,
        (s.PageWidth - s.LeftMargin - s.RightMargin) * page.point_per_pixel * scale,
        (s.PageHeight - s.TopMargin - s.BottomMargin) * page.point_per_pixel * scale);
    // Two pixels of room, 3.6 points at this resolution, cover the rounding of edges when the page
    // is drawn as an image.
    QVERIFY2(margins.adjusted(-2, -2, 2, 2).contains(QRectF(ink)),
             qPrintable(QStringLiteral("%1 %2 %3 %4").arg(ink.x()).arg(ink.y()).arg(ink.width()).arg(ink.height())));
    // Staying inside the margins would also hold for a tiny chart, so the ink must also cover over
    // four fifths of the height and, where asked, of the width.
    QVERIFY(ink.height() > 0.8 * margins.height());
    if (full_width) {
        QVERIFY(ink.width() > 0.8 * margins.width());
    }
}

void TestPrinting::cancelledAndFailedPrintouts()
{
    Form4->ShowResults(ScoredResults(24));
    // Every command shows the dialog with one copy; cancelled, it prints
    // nothing. Where no printer is installed the dialog offers a PDF file
    // named after the printout.
    const bool no_printer = QPrinterInfo::availablePrinterNames().isEmpty();
    int copies = -1;
    QString offered;
    bool offered_pdf = false;
    const QString never = app->dir.filePath(QStringLiteral("never.pdf"));
    const QList<QPair<const char*, QString>> commands = {{"PrintTextClick", "Results.pdf"},
                                                         {"PrintChart1Click", "Chart1.pdf"},
                                                         {"PrintChart1bClick", "chart1b.pdf"},
                                                         {"PrintChart2Click", "Chart2.pdf"}};
    for (const auto& [command, pdf_name] : commands) {
        // Three copies and an empty file name are set before each command, so one copy and a
        // suggested name must come from the command itself and not from an earlier pass.
        Form4->print_dialog->setCopyCount(3);
        Form4->print_dialog->setOutputFileName(QString());
        // Notes what the dialog was given before changing anything, then sets a file and cancels.
        // If a command printed despite the cancel, the file would appear and the check below would
        // fail.
        app->script.prints.push_back([&](QPrinter& printer) {
            copies = printer.copyCount();
            offered = printer.outputFileName();
            offered_pdf = printer.outputFormat() == QPrinter::PdfFormat;
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(never);
            return false;
        });
        // The command is called by name, and the call returns false when Form4 has no such
        // invokable method, so a renamed command fails here.
        QVERIFY(QMetaObject::invokeMethod(Form4, command));
        QCOMPARE(copies, 1);
        QVERIFY(!QFile::exists(never));
        if (no_printer) {
            QVERIFY(offered_pdf);
            QCOMPARE(QFileInfo(offered).fileName(), pdf_name);
            QVERIFY2(QFileInfo(offered).dir().exists(), qPrintable(offered));
        }
    }
    // The script is not cleared within the loop, so the four commands together leave exactly four
    // entries.
    QCOMPARE(app->script.shown.size(), 4);

    // A printer that cannot start the job: the error is shown and the
    // command ends; the next printout works.
    const QString unwritable = app->dir.filePath(QStringLiteral("no/such/folder/x.pdf"));
    // A text printout and a chart are both tried. The script is cleared for each, so the message
    // list compared below holds just this command's error.
    for (const char* command : {"PrintTextClick", "PrintChart2Click"}) {
        app->script.clear();
        app->script.prints.push_back([&](QPrinter& printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(unwritable);
            return true;
        });
        QVERIFY(QMetaObject::invokeMethod(Form4, command));
        QCOMPARE(app->script.messages(),
                 QStringList{QStringLiteral("The print job could not be written to %1.").arg(unwritable)});
        QCOMPARE(app->script.shown.last().icon, MessageIcon::Error);
        // A job left marked as running after the failure would stand in the way of the next one,
        // which the printout below then tries.
        QVERIFY(!PrintJobRunning());
    }
    const QString pdf = ExpectPrint(QStringLiteral("after-failure.pdf"));
    Form4->PrintTextClick();
    // The page counter must match the new file, so nothing from the failed attempts may be counted
    // in it.
    QCOMPARE(PageCount(pdf), PrintState().PageNumber);
}

void TestPrinting::jobEndedWhenAnErrorInterruptsIt()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString pdf = app->dir.filePath(QStringLiteral("interrupted.pdf"));
    printer.setOutputFileName(pdf);
    QFont font;
    font.setPixelSize(13);
    SetPrinterFont(printer, font);
    bool thrown = false;
    try {
        RunPrintJob([] {
            const CustomPrintState& s = PrintState();
            PrintText(QStringLiteral("first page"), 0, 100, style_regular, layout_left, false,
                      false, true, s.CurrentY);
            // The first page is left before the error, so its number must already be printed,
            // while the second page is still open when the exception comes.
            NewPage();
            PrintText(QStringLiteral("second page"), 0, 100, style_regular, layout_left, false,
                      false, true, s.CurrentY);
            throw std::runtime_error("paper jam");
        });
    } catch (const std::runtime_error& error) {
        // Comparing the text shows that RunPrintJob passes on the original exception after ending
        // the job, not one of its own.
        thrown = QString::fromUtf8(error.what()) == QStringLiteral("paper jam");
    }
    QVERIFY(thrown);
    QVERIFY(!PrintJobRunning());
    // The job was ended: the file is a complete document of both pages.
    QCOMPARE(PageCount(pdf), 2);
    // value() gives an empty string for a missing page, so the test fails in the check instead of
    // reading past the list.
    const QStringList texts = PageTexts(pdf);
    QVERIFY(texts.value(0).contains(QStringLiteral("Page: 1")));
    QVERIFY(texts.value(1).contains(QStringLiteral("second page")));
}

// Supplies main with an application object for the widgets and charts. The moc output is included
// below because the Q_OBJECT class is declared in a source file, not in a header.
QTEST_MAIN(TestPrinting)
#include "tst_printing.moc"
