/*
 * Holds the texts and chart points of a research's results and fills in their fixed parts.
 * ResultGrid keeps its cells in one flat list, and resize, cell and setCell rely on the same
 * index, row * columns_ + column, so rows_, columns_ and cells_ have to change together. A new
 * ResearchResults starts with captions without values and empty tables. SetUpHeadings then clears
 * the tables and writes their headings, and each Fill function replaces the content of one chart.
 * The functions work on the ResearchResults passed in and keep nothing between calls except
 * constant text lists.
 */
#include "scoring/ResearchResults.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace vemra {

// --- ResultGrid --------------------------------------------------------------

ResultGrid::ResultGrid(int rows, int columns)
{
    // The members start as a table of 0 by 0, so resize finds no old cell to keep and every new
    // cell comes out empty.
    resize(rows, columns);
}

void ResultGrid::resize(int rows, int columns)
{
    // Clamped before the reserve and the loops, so a negative count ends as an empty table and
    // rows_ and columns_ are never negative.
    rows = std::max(rows, 0);
    columns = std::max(columns, 0);
    // The new list is built completely while rows_ and columns_ still hold the old size, because
    // cell() finds the old text through them. Going from 2 by 2 to 3 by 5, cell (1, 1) is read at
    // old index 1 * 2 + 1 = 3 and lands at new index 1 * 5 + 1 = 6. Setting the members first
    // would read the wrong cells.
    QStringList cells;
    cells.reserve(static_cast<qsizetype>(rows) * columns);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            cells.append(cell(r, c));
        }
    }
    rows_ = rows;
    columns_ = columns;
    cells_ = std::move(cells);
}

QString ResultGrid::cell(int row, int column) const
{
    // Returns a null text rather than failing, which resize depends on: it asks for cells beyond
    // the old size whenever the table grows.
    if (row < 0 || row >= rows_ || column < 0 || column >= columns_) {
        return QString();
    }
    // The row is widened before the multiplication, so the product is computed in qsizetype and
    // not in int. In a table of 5 columns, cell (2, 3) is at 2 * 5 + 3 = 13.
    return cells_.at(static_cast<qsizetype>(row) * columns_ + column);
}

void ResultGrid::setCell(int row, int column, const QString& text)
{
    // Writing is stricter than reading: the table never grows by itself, so callers resize it
    // first or check the bounds as WriteRow does.
    if (row < 0 || row >= rows_ || column < 0 || column >= columns_) {
        throw std::out_of_range("cell (" + std::to_string(row) + ", " + std::to_string(column) +
                                ") outside a table of " + std::to_string(rows_) + " rows and " +
                                std::to_string(columns_) + " columns");
    }
    cells_[static_cast<qsizetype>(row) * columns_ + column] = text;
}

QStringList ResultGrid::row(int row) const
{
    QStringList texts;
    // Goes through cell(), so a row outside the table gives columnCount() empty texts and not an
    // empty list.
    for (int c = 0; c < columns_; ++c) {
        texts.append(cell(row, c));
    }
    return texts;
}

QStringList ResultGrid::cells() const
{
    return cells_;
}

// --- Fixed texts ---------------------------------------------------------------

const QStringList& HeaderCaptions()
{
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const QStringList captions = {
        QStringLiteral("File version"),
        QStringLiteral("Name and surname"),
        QStringLiteral("Age"),
        QStringLiteral("Gender"),
        QStringLiteral("Field 1"),
        QStringLiteral("Field 2"),
        QStringLiteral("Form"),
        QStringLiteral("Item count"),
        QStringLiteral("Circle diameter"),
        QStringLiteral("Second (additional) task"),
        QStringLiteral("Number of digits (shapes) in the secondary task"),
        QStringLiteral("Time before stimulus (ms)"),
        QStringLiteral("Stimulus display time (ms)"),
        QStringLiteral("Time after stimulus (ms)"),
        QStringLiteral("Self-test (person did not need help using mouse or typing answer)"),
        QStringLiteral("Date"),
        QStringLiteral("Duration of the research"),
        QStringLiteral("Field 3"),
        QStringLiteral("Screen inner width"),
        QStringLiteral("Screen inner height"),
        QStringLiteral("Items count with error in second task"),
    };
    return captions;
}

QString InitialHeader()
{
    QString header;
    // The break stands before each caption, not after it. This is the same shape AddHeaderLine
    // appends, so lines can be added to either header without a separator.
    for (const QString& caption : HeaderCaptions()) {
        header += QStringLiteral("\n") + caption + QStringLiteral(": ");
    }
    return header;
}

const QStringList& LegendLines()
{
    // The QString() entries are the blank lines between the sections and count as lines of the
    // list.
    static const QStringList lines = {
        QStringLiteral("Legend:"),
        QString(),
        QStringLiteral("Descriptive statistics"),
        QString(),
        QStringLiteral("Columns:"),
        QStringLiteral("  - M = Arithmetic mean (Mean)."),
        QStringLiteral("  - SD = Standard deviation (Unbiased estimation: N - 1 in the denominator)."),
        QStringLiteral("  - Skewness = measure of the asymmetry of the probability distribution of a "
                       "random variable about its mean."),
        QStringLiteral("  - Error = Standard error of the mean (Estimate)."),
        QStringLiteral("Rows:"),
        QStringLiteral(" - LEFT = Left quadrants of the screen (upper left quadrant + lower left "
                       "quadrant)."),
        QStringLiteral(" - RIGHT = Right quadrants of the screen (upper right quadrant + lower right "
                       "quadrant)."),
        QStringLiteral(" - UP = Top quadrants of the screen (upper left quadrant + upper right "
                       "quadrant)."),
        QStringLiteral(" - DOWN = Bottom quadrants of the screen (bottom left quadrant + bottom "
                       "right quadrant)."),
        QStringLiteral(" - TOTAL = All 4 Quadrants (Full Screen)"),
        QString(),
        QStringLiteral("Inferential statistics"),
        QString(),
        QStringLiteral("Columns:"),
        QStringLiteral(" - t = t-distribution value for t-test (\"Paired samples\", \"dependent "
                       "samples\", \"repeated measures\")."),
        QStringLiteral(" - df = degrees of freedom"),
        QStringLiteral(" - P (t-test) = Probability t-test (calculated probability for Student's "
                       "t-distribution)"),
        QStringLiteral(" - F =  F test statistic (Analysis of variance - Repeated measures ANOVA)."),
        QStringLiteral(" - df1/df2 = degrees of freedom (ANOVA F-distribution)"),
        QStringLiteral(" - P (ANOVA) = ANOVA Probability (p-value) of a value of F greater than or "
                       "equal to the observed value."),
        QString(),
        QStringLiteral("Rows:"),
        QStringLiteral(" - LEFT-RIGHT = The statistical hypothesis of equal error on the LEFT and "
                       "RIGHT quadrants of the screen was tested."),
        QStringLiteral(" - UP-DOWN = The statistical hypothesis of equal error on the UP and DOWN "
                       "quadrants of the screen was tested."),
        QStringLiteral("The dependent variable is the error value expressed in pixels."),
        QString(),
        QStringLiteral("* = cannot be estimated (could not be computed)"),
    };
    return lines;
}

const QStringList& SecondTaskHeadings()
{
    static const QStringList headings = {
        QStringLiteral("Second task-Stimulus"),
        QStringLiteral("Second task-Answer"),
        QStringLiteral("Second task-Result"),
    };
    return headings;
}

// --- The value -----------------------------------------------------------------

ResearchResults::ResearchResults()
    : header(InitialHeader()), grid1(2, 2), grid1b(2, 6), Grid2(6, 5), Grid3(3, 7)
{
    // These titles stand only until the Fill functions replace them with ones that end in the
    // subject's name. Chart2 gets no axis values because a pie has no bottom axis.
    Chart1.title = QStringLiteral("Errors for each item");
    Chart1.axis_minimum = 1.0;
    Chart1.axis_maximum = 10.0;
    Chart1.axis_increment = 1.0;
    chart1b.title = QStringLiteral("Number of errors relative to the percentage of screen diagonal");
    chart1b.axis_minimum = 0.0;
    chart1b.axis_maximum = 100.0;
    chart1b.axis_increment = 5.0;
    Chart2.title = QStringLiteral("Errors by screen quadrants");
}

QString ShownHeader(const ResearchResults& results)
{
    QString shown = results.header;
    // The order of this list is the order on screen. An empty line is skipped together with its
    // line break, so an opened archive shows its header without blank lines at the end. The stored
    // header itself stays unchanged.
    for (const QString* line : {&results.timing_line, &results.geometry_line}) {
        if (!line->isEmpty()) {
            shown += QLatin1Char('\n') + *line;
        }
    }
    return shown;
}

void AddHeaderLine(ResearchResults& results, const QString& caption, const QString& value)
{
    results.header += QStringLiteral("\n") + caption + QStringLiteral(": ") + value;
}

void ClearGrid(ResultGrid& grid)
{
    // Only the texts go; the size stays, so grid1 keeps the row count of the previous research
    // until it is resized.
    for (int r = 0; r < grid.rowCount(); ++r) {
        for (int c = 0; c < grid.columnCount(); ++c) {
            grid.setCell(r, c, QString());
        }
    }
}

namespace {

// Writes texts into one row from a column on, as far as the table reaches.
void WriteRow(ResultGrid& grid, int row, int column, const QStringList& texts)
{
    // Texts beyond the edge are dropped, since setCell would throw for them. The position advances
    // even then, so each text keeps its own column. Three texts from column 1 of a table with 3
    // columns fill columns 1 and 2, and the third is lost.
    for (const QString& text : texts) {
        if (row < grid.rowCount() && column < grid.columnCount()) {
            grid.setCell(row, column, text);
        }
        ++column;
    }
}

void WriteColumn(ResultGrid& grid, int row, int column, const QStringList& texts)
{
    // Works like WriteRow but moves down: the column stays and the row advances, also past the
    // last row.
    for (const QString& text : texts) {
        if (row < grid.rowCount() && column < grid.columnCount()) {
            grid.setCell(row, column, text);
        }
        ++row;
    }
}

} // namespace

void SetUpHeadings(ResearchResults& results)
{
    // Clearing comes first, so figures of an earlier research cannot remain beside the new
    // headings. The tables are not resized here; a later resize of grid1 keeps the headings,
    // because they lie inside both sizes.
    ClearGrid(results.grid1);
    ClearGrid(results.grid1b);
    ClearGrid(results.Grid2);
    ClearGrid(results.Grid3);

    WriteRow(results.grid1, 0, 0, {QStringLiteral("Item"), QStringLiteral("Error")});
    WriteRow(results.grid1b, 0, 0,
             {QStringLiteral("No error (hit)"), QStringLiteral("Error >0%-10%"),
              QStringLiteral("Error >10%-20%"), QStringLiteral("Error >20%-30%"),
              QStringLiteral("Error >30%-50%"), QStringLiteral("Error >50%-100%")});
    // Starts at column 1 because column 0 holds the row names, which leaves the corner cell (0, 0)
    // empty.
    WriteRow(results.Grid2, 0, 1,
             {QStringLiteral("  M"), QStringLiteral("  SD"), QStringLiteral("Skewness"),
              QStringLiteral("Error")});
    WriteColumn(results.Grid2, 1, 0,
                {QStringLiteral("LEFT"), QStringLiteral("RIGHT"), QStringLiteral("UP"),
                 QStringLiteral("DOWN"), QStringLiteral("TOTAL")});
    WriteRow(results.Grid3, 0, 1,
             {QStringLiteral("  t"), QStringLiteral("  df"), QStringLiteral("P (t-test)"),
              QStringLiteral("  F"), QStringLiteral("df1/df2"), QStringLiteral("P (ANOVA)")});
    WriteColumn(results.Grid3, 1, 0, {QStringLiteral("LEFT-RIGHT"), QStringLiteral("UP-DOWN")});
}

void FillItemChart(ResearchResults& results, int item_count, const std::vector<double>& errors,
                   const QString& subject_name)
{
    ResultChart& chart = results.Chart1;
    chart.title = QStringLiteral("Errors for each item. ") + subject_name;
    chart.points.clear();
    chart.axis_minimum = 1.0;
    chart.axis_maximum = item_count;
    chart.axis_increment = 1.0;
    // A negative item count gives no points, and a short error list ends the line early while the
    // axis still reaches item_count. With 5 items and 3 errors there are 3 points on an axis from
    // 1 to 5.
    const int points = std::min<long long>(std::max(item_count, 0),
                                           static_cast<long long>(errors.size()));
    chart.points.reserve(static_cast<std::size_t>(points));
    for (int i = 1; i <= points; ++i) {
        // Items count from 1 and the vector from 0, so item 1 takes errors[0].
        chart.points.push_back(
            {static_cast<double>(i), errors[static_cast<std::size_t>(i - 1)], QString::number(i), QColor()});
    }
}

void FillQuadrantChart(ResearchResults& results, double sum_up_left, double sum_up_right,
                       double sum_down_left, double sum_down_right, const QString& subject_name)
{
    ResultChart& chart = results.Chart2;
    // Assigning the whole list replaces the slices of an earlier call. A quadrant with sum 0 keeps
    // its entry, unlike an empty class in FillBinChart, so there are always four points.
    chart.points = {
        {0.0, sum_up_left, QStringLiteral("UP LEFT"), QColor(0x00, 0x80, 0x00)},
        {0.0, sum_up_right, QStringLiteral("UP RIGHT"), QColor(0xFF, 0xFF, 0x00)},
        {0.0, sum_down_left, QStringLiteral("DOWN LEFT"), QColor(0x00, 0x00, 0xFF)},
        {0.0, sum_down_right, QStringLiteral("DOWN RIGHT"), QColor(0xFF, 0x00, 0x00)},
    };
    chart.title = QStringLiteral("Errors by screen quadrants. ") + subject_name;
}

void FillBinChart(ResearchResults& results, const std::array<int, 6>& counts,
                  const QString& subject_name)
{
    struct ErrorClass {
        double middle;
        const char* label;
        QColor color;
    };
    // The order has to match the class numbers of DiagonalBin, since counts is indexed by them.
    // The middle is the centre of the band in percent: (30 + 50) / 2 = 40 and (50 + 100) / 2 = 75.
    // Exact hits have no band and stand at 0.
    static const std::array<ErrorClass, 6> classes = {{
        {0.0, "No error", QColor(0x00, 0x00, 0x00)},
        {5.0, "Error 0% - 10%", QColor(0xC0, 0xC0, 0xC0)},
        {15.0, "Error 10% - 20%", QColor(0x00, 0x00, 0xFF)},
        {25.0, "Error 20% - 30%", QColor(0xFF, 0xFF, 0x00)},
        {40.0, "Error 30% - 50%", QColor(0x00, 0x80, 0x00)},
        {75.0, "Error 50% - 100%", QColor(0xFF, 0x00, 0x00)},
    }};

    ResultChart& chart = results.chart1b;
    chart.title =
        QStringLiteral("Number of errors relative to percentage of screen diagonal. ") + subject_name;
    chart.points.clear();
    for (std::size_t i = 0; i < classes.size(); ++i) {
        // Counts of 3, 0, 2, 0, 0, 0 give two bars: height 3 at 0 and height 2 at 15. The points
        // therefore cannot be indexed by class; label and colour travel with each point instead.
        if (counts[i] != 0) {
            chart.points.push_back({classes[i].middle, static_cast<double>(counts[i]),
                                    QString::fromLatin1(classes[i].label), classes[i].color});
        }
    }
    chart.axis_minimum = 0.0;
    chart.axis_maximum = 100.0;
    chart.axis_increment = 5.0;
}

} // namespace vemra
