// The results of one research as one value: the header text, the cell
// texts of the four tables and the content of the three charts. Scoring and
// archive loading build it, the results window shows it, and the archive
// text and the database insert read its cell texts back, so what the
// examiner sees is exactly what is stored.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

#include <array>
#include <vector>

namespace vemra {

// The cell texts of one table. Cells are addressed (row, column), row 0
// being the heading row and column 0 the heading column.
class ResultGrid {
public:
    ResultGrid() = default;
    ResultGrid(int rows, int columns);

    int rowCount() const { return rows_; }
    int columnCount() const { return columns_; }

    // New size; cells inside both the old and the new size keep their text,
    // new cells are empty. Negative counts count as 0.
    void resize(int rows, int columns);

    // The text of a cell; empty for a cell outside the table.
    QString cell(int row, int column) const;
    // Throws std::out_of_range for a cell outside the table.
    void setCell(int row, int column, const QString& text);

    // One row's texts from column 0 on.
    QStringList row(int row) const;
    // Every cell, row 0 first and each row from column 0: the order of the
    // archive.
    QStringList cells() const;

    friend bool operator==(const ResultGrid&, const ResultGrid&) = default;

private:
    int rows_ = 0;
    int columns_ = 0;
    QStringList cells_;  // row by row
};

// One point of a chart series: a point of the item line, a bar or a slice.
struct ChartPoint {
    double x = 0.0;       // item number, or the middle of a bar's band; unused by slices
    double y = 0.0;       // error, bar height or slice value
    QString label;
    QColor color;         // invalid: the series' own colour
    friend bool operator==(const ChartPoint&, const ChartPoint&) = default;
};

// One chart: its title, its one series and the range of its bottom axis.
struct ResultChart {
    QString title;
    std::vector<ChartPoint> points;
    double axis_minimum = 0.0;    // bottom axis; unused by the pie
    double axis_maximum = 0.0;
    double axis_increment = 0.0;
    friend bool operator==(const ResultChart&, const ResultChart&) = default;
};

struct ResearchResults {
    // The results window before any research: the header of every caption
    // without values (InitialHeader()), the tables at their design sizes
    // with empty cells and the charts with their design titles, axes and no
    // points.
    ResearchResults();

    // Lines "\n" + caption + ": " + value, so it begins with a line break.
    QString header;
    // Of a research just run, the line under the header that says how its
    // items were shown and answered; empty for a research opened from an
    // archive, which holds no timing.
    QString timing_line;
    // Under the timing line: the research's geometry and its measures in
    // degrees, or the short line that says it has none; empty for a
    // research opened from an archive.
    QString geometry_line;
    ResultGrid grid1;   // items: item count + 2 rows, 2 or 5 columns
    ResultGrid grid1b;  // error classes: 2 rows, 6 columns
    ResultGrid Grid2;   // descriptive statistics: 6 rows, 5 columns
    ResultGrid Grid3;   // inferential statistics: 3 rows, 7 columns
    ResultChart Chart1;   // error of every item (line)
    ResultChart chart1b;  // items per error class (bars)
    ResultChart Chart2;   // errors per screen quadrant (pie)

    friend bool operator==(const ResearchResults&, const ResearchResults&) = default;
};

// The 21 captions of the results header, in the window's order. The header
// lines of a research use them in another order, without number 14.
const QStringList& HeaderCaptions();
// Every caption on a line of its own without a value, after an empty line.
QString InitialHeader();
// The 32 lines of the legend below the tables.
const QStringList& LegendLines();

// The header as the window shows it and the printout prints it: with the
// timing line and then the geometry line as its last lines when there are.
QString ShownHeader(const ResearchResults& results);

// Appends "\n", caption, ": " and value to the header.
void AddHeaderLine(ResearchResults& results, const QString& caption, const QString& value);

// Every cell of the table, at its current size, becomes empty.
void ClearGrid(ResultGrid& grid);
// ClearGrid on grid1, grid1b, Grid2 and Grid3, then their fixed headings:
// "Item" and "Error" of grid1 (the second-task headings are the scorer's),
// the six class headings of grid1b and the row and column headings of
// Grid2 and Grid3.
void SetUpHeadings(ResearchResults& results);
// The three headings of grid1's second-task columns 2 to 4.
const QStringList& SecondTaskHeadings();

// Chart1: title "Errors for each item. " + subject name, bottom axis from 1
// to item_count by 1, and one point (i, error of item i) labelled i for
// every item i from 1 to item_count that `errors` holds.
void FillItemChart(ResearchResults& results, int item_count, const std::vector<double>& errors,
                   const QString& subject_name);
// Chart2: title "Errors by screen quadrants. " + subject name and the four
// slices UP LEFT, UP RIGHT, DOWN LEFT, DOWN RIGHT in this order.
void FillQuadrantChart(ResearchResults& results, double sum_up_left, double sum_up_right,
                       double sum_down_left, double sum_down_right, const QString& subject_name);
// chart1b: title "Number of errors relative to percentage of screen
// diagonal. " + subject name, bottom axis 0 to 100 by 5, and one bar at the
// middle of its band for every class whose count is not 0, in class order:
// hit, >0-10 %, 10-20 %, 20-30 %, 30-50 %, 50-100 % of the diagonal.
void FillBinChart(ResearchResults& results, const std::array<int, 6>& counts,
                  const QString& subject_name);

} // namespace vemra
