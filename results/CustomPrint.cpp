#include "results/CustomPrint.h"

#include "base/Rounding.h"
#include "base/Text.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPagedPaintDevice>
#include <QPalette>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace vemra {

namespace {

// A non-null painter is what marks a job as running; SetPrinterFont and StartPrintJob both refuse
// to work while it is set.
CustomPrintState g_state;

// Half away from zero, as the printer's font sizes are rounded.
int RoundHalfAway(double value)
{
    return static_cast<int>(std::lround(value));
}

// Drawing and measuring both go through here, so even a measurement without a running job throws
// instead of using a null painter.
QPainter& Painter()
{
    if (!g_state.painter || !g_state.painter->isActive()) {
        throw std::logic_error("no print job is running");
    }
    return *g_state.painter;
}

void ApplyStyle(int style)
{
    // Starts from a copy of the stored font each time, so a bold title does not carry over into
    // the next regular text. The result stays on the painter, and later measurements use it until
    // another style is applied.
    QFont font = g_state.font;
    font.setBold(style == style_bold || style == style_bold_italic);
    font.setItalic(style == style_bold_italic);
    font.setUnderline(style == style_underline);
    Painter().setFont(font);
}

// The options of the text-drawing call for a layout.
int LayoutFlags(int layout)
{
    switch (layout) {
    case layout_paragraph:
        return Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
    case layout_left:
        return Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    case layout_centre:
        return Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine;
    case layout_right:
        return Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine;
    default:
        return Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
    }
}

bool SingleLine(int layout)
{
    return layout == layout_left || layout == layout_centre || layout == layout_right;
}

// What the text-drawing call draws for a layout in a band `width` wide:
// one line ending in an ellipsis when it is too long, or, in a table cell,
// every word that is wider than the band ending in an ellipsis.
QString FittedText(const QString& text, int layout, int width, const QFontMetrics& metrics)
{
    // Line breaks become blanks before the text is shortened, so that the width is measured on the
    // single line that is really drawn.
    if (SingleLine(layout)) {
        QString line = text;
        line.replace(QLatin1Char('\r'), QLatin1Char(' '));
        line.replace(QLatin1Char('\n'), QLatin1Char(' '));
        return metrics.elidedText(line, Qt::ElideRight, width);
    }
    // Word wrapping breaks only at spaces, so a word wider than its column would run into the next
    // cell. Each word is collected up to a space, shortened on its own if needed, and the spaces
    // are kept as they are. Paragraph texts pass through unchanged.
    if (layout == layout_cell) {
        QString fitted;
        QString word;
        const auto flush = [&] {
            if (!word.isEmpty()) {
                fitted += metrics.horizontalAdvance(word) > width
                              ? metrics.elidedText(word, Qt::ElideRight, width)
                              : word;
                word.clear();
            }
        };
        for (const QChar ch : text) {
            if (ch.isSpace()) {
                flush();
                fitted += ch;
            } else {
                word += ch;
            }
        }
        // The last word has no space after it and would be lost without this call.
        flush();
        return fitted;
    }
    return text;
}

// The height the text takes in the rectangle with the layout's options;
// drawn when `draw` is set. An empty text is one line high.
int TextHeight(const QRect& rect, int layout, const QString& text, bool draw)
{
    // Measures with the font now on the painter, so the style must be applied first. Measuring and
    // drawing use the same fitted text and flags, which keeps the measured height valid for the
    // drawing that follows.
    QPainter& painter = Painter();
    const QFontMetrics metrics = painter.fontMetrics();
    if (text.isEmpty()) {
        return metrics.height();
    }
    const QString fitted = FittedText(text, layout, rect.width(), metrics);
    const int flags = LayoutFlags(layout);
    QRect drawn;
    if (draw) {
        painter.drawText(rect, flags, fitted, &drawn);
    } else {
        drawn = painter.boundingRect(rect, flags, fitted);
    }
    return std::max(drawn.height(), metrics.height());
}

QColor ShadeColor()
{
    // The light three-dimensional colour of the system's palette; a
    // palette whose light shade is white would print no shading at all.
    QColor colour = QGuiApplication::palette().color(QPalette::Midlight);
    if (!colour.isValid() || colour.lightness() > 235) {
        colour = QColor(0xE3, 0xE3, 0xE3);
    }
    return colour;
}

} // namespace

PrintJobNotStarted::PrintJobNotStarted()
    : std::runtime_error("The printer could not start the print job.")
{
}

void StartPrintJob()
{
    if (!g_state.printer) {
        throw std::logic_error("SetPrinterFont was not called");
    }
    if (g_state.painter) {
        throw std::logic_error("a print job is running already");
    }
    // The painter is moved into the state only after begin succeeds, so a failed start leaves no
    // job marked as running and a new attempt is possible.
    auto painter = std::make_unique<QPainter>();
    if (!painter->begin(g_state.printer)) {
        throw PrintJobNotStarted();
    }
    painter->setFont(g_state.font);
    g_state.painter = std::move(painter);
}

void EndPrintJob()
{
    // Takes the painter out of the state first, so the job no longer counts as running while it is
    // being ended. Without a job this does nothing.
    const std::unique_ptr<QPainter> painter = std::move(g_state.painter);
    if (painter && painter->isActive()) {
        painter->end();
    }
}

void ProcessPendingRepaints()
{
    // Repaints and timers only: a click on a print command while a page is
    // being printed waits until the printout is done.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

CustomPrintState& PrintState()
{
    return g_state;
}

int FontPoints(const QFont& font)
{
    // A font carries its size either in pixels or in points, and Qt reports -1 for the one not
    // set. 13 pixels give 13 * 72 / 96 = 9.75, hence 10 points.
    if (font.pixelSize() > 0) {
        return RoundHalfAway(font.pixelSize() * 72.0 / 96.0);
    }
    return std::max(0, RoundHalfAway(font.pointSizeF()));
}

int PrinterFontHeight(int points, int dpi)
{
    // For example, 10 points at 600 dpi are 83.3, so 83 pixels.
    return std::abs(RoundHalfAway(static_cast<double>(points) * dpi / 72.0));
}

PageFigures ComputePageFigures(int page_width, int font_height)
{
    PageFigures figures;
    // With a font height of 83, 0.4 * 83 = 33.2 adds 33 and the line height is 116; the top and
    // bottom margins are then 348 each.
    figures.LineHeight = font_height + RoundHalfEven(0.4 * font_height);
    figures.LeftMargin = RoundHalfEven(0.05 * page_width);
    figures.RightMargin = figures.LeftMargin;
    figures.TopMargin = 3 * figures.LineHeight;
    figures.BottomMargin = figures.TopMargin;
    return figures;
}

Band BandEdges(int printable_width, int left_margin, int from, int to)
{
    const auto edge = [&](int percent) {
        // The product is formed in 64 bits so that a wide page at high resolution cannot overflow.
        // Both edges use the same rounding, so the right edge of one column is exactly the left
        // edge of the next.
        const std::int64_t product = static_cast<std::int64_t>(printable_width) * percent;
        return RoundHalfEven(static_cast<double>(product) / 100.0) + left_margin;
    };
    return Band{edge(from), edge(to)};
}

std::vector<ColumnBand> GridColumnBands(int columns)
{
    std::vector<ColumnBand> bands;
    if (columns <= 0) {
        return bands;
    }
    // Whole percentages are used, so the columns need not fill 90 % exactly: 8 columns get 11
    // each, 88 in all. With 200 columns the share rounds to 0, and PrintText skips such empty
    // bands.
    const int share = RoundHalfEven(90.0 / columns);
    for (int c = 0; c < columns; ++c) {
        bands.push_back(ColumnBand{c * share, (c + 1) * share});
    }
    return bands;
}

QFont ResolvePrintingFont(const QFont& requested)
{
    QFont font = requested;
    if (!QFontDatabase::hasFamily(requested.family())) {
        QFont sans;
        sans.setStyleHint(QFont::SansSerif);
        sans.setFamilies(QStringList{QStringLiteral("sans-serif")});
        // QFontInfo gives the family the system really picks for the generic request, so the font
        // names an actual family.
        font.setFamilies(QStringList{QFontInfo(sans).family()});
    }
    return font;
}

void SetPrinterFont(QPagedPaintDevice& printer, const QFont& font)
{
    if (g_state.painter) {
        throw std::logic_error("a print job is running");
    }
    // Clears everything left from an earlier job, including RowHeight. Only the printer's address
    // is kept, so the printer must outlive the job.
    g_state = CustomPrintState{};
    g_state.printer = &printer;
    const QRect page = printer.pageLayout().paintRectPixels(printer.logicalDpiX());
    g_state.PageWidth = page.width();
    g_state.PageHeight = page.height();
    g_state.FontHeight = std::max(1, PrinterFontHeight(FontPoints(font), printer.logicalDpiY()));
    g_state.font = ResolvePrintingFont(font);
    // Set after the family is resolved, so that the printing font has exactly the height from
    // which the line height and margins are computed. The height is at least 1 because Qt does not
    // accept a pixel size of 0.
    g_state.font.setPixelSize(g_state.FontHeight);
    const PageFigures figures = ComputePageFigures(g_state.PageWidth, g_state.FontHeight);
    g_state.LineHeight = figures.LineHeight;
    g_state.LeftMargin = figures.LeftMargin;
    g_state.RightMargin = figures.RightMargin;
    g_state.TopMargin = figures.TopMargin;
    g_state.BottomMargin = figures.BottomMargin;
    g_state.CurrentY = g_state.TopMargin;
    g_state.PageNumber = 1;
}

void RunPrintJob(const std::function<void()>& body)
{
    StartPrintJob();
    try {
        body();
    } catch (...) {
        // What was printed up to the error comes out; the job is ended.
        EndPrintJob();
        throw;
    }
    EndPrintJob();
}

bool PrintJobRunning()
{
    return g_state.painter != nullptr;
}

void PrintText(const QString& text, int from, int to, int style, int layout, bool fill,
               bool frame, bool advance, int y)
{
    if (to <= from) {
        return;
    }
    const QString trimmed = TrimBlanksAndControls(text);
    ApplyStyle(style);
    CustomPrintState& s = g_state;
    // Three line heights are the bottom margin, so this catches a position already inside it. The
    // caller's y belongs to the old page and must be replaced by the new CurrentY.
    if (s.CurrentY + 3 * s.LineHeight >= s.PageHeight) {
        NewPage();
        y = s.CurrentY;
    }
    const Band band = BandEdges(s.PrintableWidth(), s.LeftMargin, from, to);
    int top = y;
    const QRect measure(QPoint(band.left, top), QPoint(band.right - 1, top + s.LineHeight - 1));
    // A cell takes the height MeasureRowHeight stored for its whole row, so the row must be
    // measured before its cells are printed. Other layouts are measured here without drawing.
    int h = layout == layout_cell ? s.RowHeight : TextHeight(measure, layout, trimmed, false);
    // Now the real height is known, and a text that would reach the bottom margin moves to the
    // next page as a whole. The height stays valid there because the band's width does not change.
    if (s.CurrentY + h >= s.PageHeight - s.BottomMargin) {
        NewPage();
        top = s.CurrentY;
    }
    const QRect rect(band.left, top, band.right - band.left, h);
    QPainter& painter = Painter();
    if (fill) {
        painter.fillRect(rect, ShadeColor());
    }
    if (frame) {
        painter.save();
        painter.setPen(QPen(Qt::black, 1));
        painter.setBrush(Qt::NoBrush);
        // A one-pixel pen draws the right and bottom lines just outside the given rectangle, so it
        // is made one pixel smaller to keep the frame within the band.
        painter.drawRect(rect.adjusted(0, 0, -1, -1));
        painter.restore();
    }
    painter.setBackgroundMode(Qt::TransparentMode);
    painter.setPen(Qt::black);
    h = TextHeight(rect, layout, trimmed, true);
    if (layout == layout_paragraph) {
        s.CurrentY += h;
    } else if (advance) {
        // A cell moves on by its whole frame, so a row whose last cell holds
        // fewer lines than another is not overprinted by the next row.
        if (layout == layout_cell) {
            h = std::max(h, s.RowHeight);
        }
        // The extra 40 % is the space between lines: a height of 99 moves CurrentY by 139. An
        // empty text counts as one line high, which is how blank lines are printed.
        s.CurrentY += RoundHalfEven(1.4 * h);
    }
}

int MeasureRowHeight(const QStringList& cells, const std::vector<ColumnBand>& bands)
{
    // The result is kept in RowHeight, where PrintText reads it for each cell of the row. The font
    // is the one last applied, so a regular text should precede a table, as the blank line after
    // each title does in PrintResults. Without cells the former height stays.
    CustomPrintState& s = g_state;
    if (cells.isEmpty()) {
        return s.RowHeight;
    }
    const int share = std::max(1, RoundHalfEven(static_cast<double>(s.PrintableWidth()) /
                                                static_cast<double>(cells.size())));
    int highest = 0;
    for (qsizetype c = 0; c < cells.size(); ++c) {
        // A cell is measured as wide as it is printed, so that a text that
        // wraps in its band is framed with all its lines.
        int width = share;
        if (c < static_cast<qsizetype>(bands.size())) {
            const auto& column = bands[static_cast<std::size_t>(c)];
            const Band band = BandEdges(s.PrintableWidth(), s.LeftMargin, column.from, column.to);
            width = std::max(1, band.right - band.left);
        }
        const QRect rect(s.LeftMargin, s.CurrentY, width, s.LineHeight);
        highest = std::max(highest, TextHeight(rect, layout_cell, TrimBlanksAndControls(cells.at(c)), false));
    }
    s.RowHeight = highest;
    return highest;
}

void PrintLine(const QString& text, int from, int to, int style, int y)
{
    if (to <= from) {
        return;
    }
    CustomPrintState& s = g_state;
    ApplyStyle(style);
    const QString trimmed = TrimBlanksAndControls(text);
    const Band band = BandEdges(s.PrintableWidth(), s.LeftMargin, from, to);
    // Taken after ApplyStyle, since bold text is wider and could fail to fit where regular text
    // does.
    const QFontMetrics metrics = Painter().fontMetrics();
    QString line = trimmed;
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (metrics.horizontalAdvance(line) <= band.right - band.left) {
        PrintText(text, from, to, style, layout_left, false, false, true, y);
        return;
    }
    PrintText(text, from, to, style, layout_paragraph, false, false, true, y);
    const int one_line = metrics.height();
    // A paragraph moves CurrentY by its text height only. This adds the gap a single line would
    // leave: for a line height of 99, 139 - 99 = 40.
    s.CurrentY += RoundHalfEven(1.4 * one_line) - one_line;
}

void NewPage()
{
    CustomPrintState& s = g_state;
    // Must come before the printer moves on and before PageNumber is raised, as the number belongs
    // to the page being left.
    PrintPageNumber();
    s.CurrentY = s.TopMargin;
    if (!s.printer->newPage()) {
        throw std::runtime_error("The printer could not start a new page.");
    }
    ++s.PageNumber;
    // Timers may run here in the middle of the job; code they call that tries to set up or start
    // another job gets an exception from the checks on the painter.
    ProcessPendingRepaints();
}

void PrintPageNumber()
{
    CustomPrintState& s = g_state;
    QPainter& painter = Painter();
    // The rectangle covers the bottom margin, which PrintText and PrintGrid keep free by breaking
    // the page before it. The number is drawn in whatever style was applied last.
    const QRect rect(QPoint(s.LeftMargin, s.PageHeight - 3 * s.LineHeight),
                     QPoint(s.PageWidth - s.RightMargin - 1, s.PageHeight - 1));
    painter.setPen(Qt::black);
    painter.drawText(rect, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                     QStringLiteral("Page: ") + QString::number(s.PageNumber));
}

void PrintGrid(const ResultGrid& grid)
{
    const std::vector<ColumnBand> bands = GridColumnBands(grid.columnCount());
    if (bands.empty()) {
        return;
    }
    const int last = grid.columnCount() - 1;
    const QStringList heading = grid.row(0);
    // A reference to the live state, so CurrentY and RowHeight are read afresh for every cell,
    // also after a page break.
    const CustomPrintState& page = g_state;
    for (int r = 0; r < grid.rowCount(); ++r) {
        const QStringList cells = grid.row(r);
        MeasureRowHeight(cells, bands);
        for (int c = 0; c <= last; ++c) {
            // The same test PrintText makes for a cell, made earlier so that the break happens
            // here, where the heading row can be repeated. For a row that fits on the page it can
            // only hold at the first cell, since CurrentY moves only after the last one.
            if (page.CurrentY + page.RowHeight >= page.PageHeight - page.BottomMargin) {
                NewPage();
                // The table goes on under its heading row; a table that
                // starts on the new page has it anyway.
                if (r > 0) {
                    MeasureRowHeight(heading, bands);
                    for (int h = 0; h <= last; ++h) {
                        PrintText(heading.at(h), bands[h].from, bands[h].to, style_regular,
                                  layout_cell, true, true, h == last, page.CurrentY);
                    }
                    // Measuring the heading overwrote RowHeight, so the interrupted row has to be
                    // measured again before its cells are framed.
                    MeasureRowHeight(cells, bands);
                }
            }
            // Only the last cell advances, so all cells of a row share the same top.
            PrintText(cells.at(c), bands[c].from, bands[c].to, style_regular, layout_cell,
                      c == 0 || r == 0, true, c == last, page.CurrentY);
        }
    }
}

namespace {

// How far printing a table's title between its blank lines, its heading
// row and its first row moves down the page, up to where the first row
// must still fit: a title is kept with that much of its table.
int TableLeadHeight(const QString& title, int layout, const ResultGrid& grid)
{
    CustomPrintState& s = g_state;
    const int row_height = s.RowHeight;
    ApplyStyle(style_regular);
    const int blank = RoundHalfEven(1.4 * Painter().fontMetrics().height());
    ApplyStyle(style_bold_italic);
    const Band band = BandEdges(s.PrintableWidth(), s.LeftMargin, 0, 100);
    const int title_height = TextHeight(QRect(band.left, 0, band.right - band.left, s.LineHeight),
                                        layout, TrimBlanksAndControls(title), false);
    int lead = 2 * blank + (layout == layout_paragraph ? title_height : RoundHalfEven(1.4 * title_height));
    ApplyStyle(style_regular);
    const std::vector<ColumnBand> bands = GridColumnBands(grid.columnCount());
    const int rows = std::min(grid.rowCount(), 2);
    for (int r = 0; r < rows; ++r) {
        const int h = MeasureRowHeight(grid.row(r), bands);
        lead += r + 1 < rows ? RoundHalfEven(1.4 * h) : h;
    }
    s.RowHeight = row_height;
    return lead;
}

} // namespace

void PrintResults(const ResultsPrintout& printout)
{
    const CustomPrintState& page = g_state;
    const auto text = [&page](const QString& line, int style, int layout, bool advance) {
        PrintText(line, 0, 100, style, layout, false, false, advance, page.CurrentY);
    };
    const auto blank = [&text] { text(QString(), style_regular, layout_left, true); };
    const ResearchResults& results = printout.results;

    // A table under its title, with a blank line before and after the title
    // (a paragraph title moves on by its lines in any case).
    const auto table = [&](const QString& title, int layout, const ResultGrid& grid) {
        // A title never stands alone at the foot of a page: it goes on to
        // the next one with its heading row and first row.
        if (page.CurrentY + TableLeadHeight(title, layout, grid) >= page.PageHeight - page.BottomMargin) {
            NewPage();
        }
        blank();
        text(title, style_bold_italic, layout, true);
        blank();
        PrintGrid(grid);
    };

    text(ShownHeader(results), style_regular, layout_paragraph, false);
    if (printout.items_shown) {
        table(printout.items_title, layout_left, results.grid1);
    }
    table(printout.classes_title, layout_paragraph, results.grid1b);
    table(printout.descriptive_title, layout_left, results.Grid2);
    table(printout.inferential_title, layout_left, results.Grid3);
    // The legend's lines are single lines; one too long for the page's
    // width is wrapped rather than cut short.
    for (const QString& line : printout.legend) {
        PrintLine(line, 0, 100, style_regular, page.CurrentY);
    }
    PrintPageNumber();
}

} // namespace vemra
