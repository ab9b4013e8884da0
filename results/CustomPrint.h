// The page layout of the printed results: a current vertical position on
// the page, texts placed in horizontal bands given as percentages of the
// printable width, wrapped text measured to decide page breaks, and
// "Page: " with the page number at the bottom right of every page. All
// figures are printer pixels of the printable area, origin at its top left.
//
// One print job at a time: SetPrinterFont sets the module state up for a
// printer, RunPrintJob opens the job, runs the printing and ends the job in
// every case. The text printout of the results (PrintResults, PrintGrid) is
// laid out here too. What needs the printer itself, the printout of a chart
// and the print command with its dialog, is in CustomPrintCommands.h.
#pragma once

#include "scoring/ResearchResults.h"

#include <QFont>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

class QPagedPaintDevice;
class QPainter;

namespace vemra {

// Font styles and layouts of PrintText.
enum PrintStyle { style_regular = 0, style_bold = 1, style_bold_italic = 2, style_underline = 3 };
enum PrintLayout {
    layout_paragraph = 0,  // word-wrapped, left-aligned, any number of lines
    layout_left = 1,       // one line, left-aligned, vertically centred, ellipsis if too long
    layout_centre = 2,     // the same, centred
    layout_right = 3,      // the same, right-aligned
    layout_cell = 4,       // table cell: word-wrapped, centred, RowHeight high
};

// The module state, valid from SetPrinterFont to the end of one print job.
struct CustomPrintState {
    QPagedPaintDevice* printer = nullptr;
    std::unique_ptr<QPainter> painter;  // only while a job runs
    QFont font;                   // the printer font, its pixel size FontHeight
    int PageWidth = 0;            // the printable area
    int PageHeight = 0;
    int FontHeight = 0;
    int LineHeight = 0;
    int LeftMargin = 0;
    int RightMargin = 0;
    int TopMargin = 0;
    int BottomMargin = 0;
    int CurrentY = 0;
    int RowHeight = 0;
    int PageNumber = 1;

    // The printable width W between the left and right margins.
    int PrintableWidth() const { return PageWidth - LeftMargin - RightMargin; }
};

CustomPrintState& PrintState();

// --- Figures that need no printer ------------------------------------------

// The font's size in whole points as a screen at 96 pixels per inch shows
// it (13 pixels are 10 points), rounded half away from zero.
int FontPoints(const QFont& font);
// The height in printer pixels of a font of `points` points at `dpi`
// pixels per inch, rounded half away from zero, never negative.
int PrinterFontHeight(int points, int dpi);

struct PageFigures {
    int LineHeight = 0;
    int LeftMargin = 0;
    int RightMargin = 0;
    int TopMargin = 0;
    int BottomMargin = 0;
};
// The line height (the font height and 40 % more), the side margins (5 %
// of the page width each) and the top and bottom margins (3 lines each).
PageFigures ComputePageFigures(int page_width, int font_height);

struct Band {
    int left = 0;
    int right = 0;
};
// The band from `from` to `to` percent of the printable width, in page
// pixels.
Band BandEdges(int printable_width, int left_margin, int from, int to);

struct ColumnBand {
    int from = 0;  // percent of the printable width
    int to = 0;
};
// The bands of a table's columns: each nearest(90 / columns) percent wide
// from the left edge, so 7 columns take 91 % and 6 columns 90 %.
std::vector<ColumnBand> GridColumnBands(int columns);

// The printing font: the requested family where the system has it, the
// system's sans-serif font otherwise, with the requested size.
QFont ResolvePrintingFont(const QFont& requested);

// --- The operations of one print job -----------------------------------------

// Takes the font for `printer` (a printer, or a PDF writer) and computes the
// line height and margins; CurrentY becomes TopMargin and PageNumber 1.
void SetPrinterFont(QPagedPaintDevice& printer, const QFont& font);

// The printer did not start the print job.
class PrintJobNotStarted : public std::runtime_error {
public:
    PrintJobNotStarted();
};
// Opens the print job on the printer SetPrinterFont took, runs `body` and
// ends the job, also when `body` throws (the exception then goes on). Throws
// PrintJobNotStarted when the printer cannot start the job. The job takes
// the title the printer was given.
void RunPrintJob(const std::function<void()>& body);
// The two halves of RunPrintJob, for a job that has to do more when it
// fails (PrintChart).
void StartPrintJob();
void EndPrintJob();
// Whether a print job is running.
bool PrintJobRunning();
// Lets pending repaints and timers run, not the examiner's input.
void ProcessPendingRepaints();

// Prints one text in one band; see PrintLayout and PrintStyle. `fill`
// shades the band, `frame` draws a black frame around it; `advance` moves
// CurrentY down after layouts 1 to 4 (layout 0 always moves). `y` is the
// top to print at (CurrentY).
void PrintText(const QString& text, int from, int to, int style, int layout, bool fill,
               bool frame, bool advance, int y);
// The height of the tallest cell of a table row, each cell measured in the
// band of its column, or, without bands, in an equal share of the whole
// printable width; also kept in RowHeight.
int MeasureRowHeight(const QStringList& cells, const std::vector<ColumnBand>& bands = {});
// One line of running text: printed as layout 1 (advancing) when it fits
// its band, otherwise word-wrapped over the lines it needs, left-aligned,
// with the same space below it as below a single line, so that nothing of
// it is cut off.
void PrintLine(const QString& text, int from, int to, int style, int y);
// Prints the page number, starts the next page at TopMargin and lets
// pending repaints run.
void NewPage();
// "Page: " and the page number, right-aligned in the bottom margin.
void PrintPageNumber();

// --- The text printout of the results ------------------------------------------

// One table, each row a strip of framed cells in the bands of
// GridColumnBands, the heading row and the first column shaded. A row that
// would reach into the bottom margin goes to the next page, under the
// table's heading row printed again.
void PrintGrid(const ResultGrid& grid);

// What the text printout prints: the results and the window's texts as they
// stand when the printout starts.
struct ResultsPrintout {
    ResearchResults results;
    bool items_shown = true;  // the item table is left out while hidden
    QString items_title;
    QString classes_title;
    QString descriptive_title;
    QString inferential_title;
    QStringList legend;
};
// Prints, in the running job: the header; the item table under its title
// while it is shown; the tables of the classes, the descriptive and the
// inferential statistics under theirs, a blank line before and after each
// title; the legend line by line; and the number of the last page.
void PrintResults(const ResultsPrintout& printout);

} // namespace vemra
