// The arithmetic of the results window, without its widgets: the geometry
// of the single scrolling column its controls stand in, the steps of the
// charts' axes, and the stacking of the bar chart's marks. The window
// measures its controls, asks here where they go, and places them.
#pragma once

#include "scoring/ResearchResults.h"

#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>

#include <functional>
#include <vector>

namespace vemra {

// --- The column ----------------------------------------------------------------

// What the layout needs to know of the controls. Coordinates are those of
// the column, which starts below the tool bar.
struct ColumnInput {
    int client_width = 0;
    int client_height = 0;
    int header_top = 0;   // the header stays at this top
    QSize header;         // the sizes the labels and the check box take
    // Where given, the header's size in a column whose text is at most
    // `width` wide (its lines wrapped where they are wider), in place of
    // `header`.
    std::function<QSize(int width)> header_fit;
    QSize lerror;
    QSize check;
    QSize label1b;
    QSize ldesc;
    QSize linfer;
    bool grid1_shown = true;
    int grid1_rows = 0;
    int grid1_columns = 0;
    int grid_frame = 0;            // width of a grid's frame, on each side (the same for all four)
    int grid1b_client_height = 0;  // given by SetUpHeadings
    int footer_frame = 0;          // width of the legend's frame, on each side
    int footer_scroll_bar = 0;     // width of the legend's vertical scroll bar
    // The height of the legend's text wrapped as one paragraph in a given
    // width.
    std::function<int(int width)> legend_height;
};

// Where every control goes, and the width each grid gives all its columns.
struct ColumnGeometry {
    QRect header, Chart1, lerror, check, grid1, chart1b, label1b, grid1b, Chart2, ldesc, Grid2,
        linfer, Grid3, footer;
    int grid1_column_width = 0;
    int grid1b_column_width = 0;
    int Grid2_column_width = 0;
    int Grid3_column_width = 0;
    int width = 0;   // of the whole column: the client width it was laid out in
    int height = 0;  // of the whole column: the legend's bottom and a gap
};

constexpr int column_gap = 20;
constexpr int grid_row_height = 24;  // a grid row without its line
constexpr int grid_line = 1;         // the line between grid cells
constexpr int grid2_height = 157;
constexpr int grid3_height = 84;

// Lays the column out one control below the other, 20 pixels apart, from a
// margin of 5 % of the client width on both sides. The three charts are as
// high as (client width div client height) times their width, and square in
// a window higher than wide; the item table shows all its rows and is one
// fifth of the client width wide with two columns, as wide as the others
// with five; it is left out while hidden. The legend is twice as high as its
// text wrapped in its client width.
ColumnGeometry LayOutColumn(const ColumnInput& in);

// The column of a window `in.client_width` wide whose view (below the tool
// bar) is `view_height` high: laid out in the window's whole width, or, when
// that makes it taller than the view, once more in the width the vertical
// scroll bar, `scroll_bar` wide, leaves.
ColumnGeometry LayOutWindowColumn(ColumnInput in, int view_height, int scroll_bar);
// The client width of such a window while its column is `column_height`
// high.
int ColumnClientWidth(int window_width, int column_height, int view_height, int scroll_bar);

// --- Chart axes ------------------------------------------------------------------

struct AxisRange {
    double minimum = 0.0;
    double maximum = 0.0;
    double step = 0.0;  // between ticks, from the minimum
};

// The bottom axis of the item chart: from the chart's minimum to its maximum
// (at least one more), in steps of the increment (1 when none) or of 2, 5,
// 10, 20 ... of them, so that no more than 25 steps are labelled.
AxisRange ItemAxis(const ResultChart& chart);
// The bottom axis of the bar chart: the chart's range, in steps of its
// increment (5 when none).
AxisRange ClassAxis(const ResultChart& chart);
// A count axis from 0 in whole-number steps of 1, 2 or 5 times a power of
// ten, at most ten of them, up to the first step at or above the highest
// value times the headroom (1 when no value is above 0).
AxisRange CountAxis(const std::vector<ChartPoint>& points, double headroom);
// The left axes of the item chart and of the bar chart, whose marks need
// more room above the highest bar.
AxisRange ErrorAxis(const ResultChart& chart);
AxisRange NumberAxis(const ResultChart& chart);

// --- Bar marks -------------------------------------------------------------------

// The positions of the bar chart's marks. Mark i stands at anchors[i]; its
// shape is shapes[i] relative to that position. A mark is kept inside the
// plot area across where the area is wide enough for it, and a mark that
// would cover an earlier one is lifted above it until it covers none.
std::vector<QPointF> StackBarMarks(const std::vector<QPointF>& anchors,
                                   const std::vector<QRectF>& shapes, const QRectF& plot);

} // namespace vemra
