/*
 * Turns measured control sizes and result data into rectangles, axis ranges and mark positions.
 * The column is built from top to bottom: below the header, positions derive from rectangles
 * placed earlier, so the order of the assignments matters. The window variant runs that pass a
 * second time when the first height exceeds the view. Both count axes come from one routine and
 * differ only in headroom. No state is kept between calls.
 */
#include "results/ResultsLayout.h"

#include "base/Rounding.h"

#include <algorithm>
#include <cmath>

namespace vemra {

namespace {

// The first row below the rectangle, one more than QRect::bottom(): y 10 and height 5 give 15, not
// 14. Gaps added to it are therefore exact.
int Bottom(const QRect& rect)
{
    return rect.y() + rect.height();
}

// A label or check box at its own size.
QRect At(int x, int y, const QSize& size)
{
    return QRect(QPoint(x, y), size);
}

} // namespace

ColumnGeometry LayOutColumn(const ColumnInput& in)
{
    const int cw = in.client_width;
    const int m = RoundHalfEven(0.05 * cw);
    // A window narrower than its scroll bar can arrive here with a negative client width; the
    // column then gets width 0.
    const int width = std::max(0, cw - 2 * m);
    const int grid_frame = 2 * in.grid_frame;
    ColumnGeometry g;

    g.header = At(m, in.header_top, in.header_fit ? in.header_fit(width) : in.header);
    // A window higher than wide keeps the charts square: a factor of
    // cw div ch = 0 would hide all three.
    const int chart_height = std::max(1, in.client_height > 0 ? cw / in.client_height : 1) * width;
    // The factor is a whole quotient: a client area of 1300 by 600 gives 2, so charts 1170 wide
    // are 2340 high, while 1199 by 600 still gives 1.
    g.Chart1 = QRect(m, Bottom(g.header) + column_gap, width, chart_height);

    g.lerror = At(m, Bottom(g.Chart1) + column_gap, in.lerror);
    g.check = At(g.lerror.x() + g.lerror.width(), g.lerror.y(), in.check);

    // Carries the top of the next control past the optional table; when that is hidden, its
    // rectangle stays empty and the following chart moves up into its place.
    int next = Bottom(g.lerror) + column_gap;
    if (in.grid1_shown) {
        const int client_height = (grid_row_height + grid_line) * in.grid1_rows;
        if (in.grid1_columns == 2) {
            const int grid_width = cw / 5;
            g.grid1 = QRect(m, next, grid_width, client_height + grid_frame);
            g.grid1_column_width = (grid_width - grid_frame) / 2;
        } else {
            g.grid1 = QRect(m, next, width, client_height + grid_frame);
            // With a width of 900 and a frame of 1 on each side, 898 / 5 - 2 gives 177; five
            // columns with a line each take 890 of the 898 pixels.
            g.grid1_column_width = (width - grid_frame) / 5 - 2;
        }
        next = Bottom(g.grid1) + column_gap;
    }

    g.chart1b = QRect(m, next, width, chart_height);
    g.label1b = At(m, Bottom(g.chart1b) + column_gap, in.label1b);
    g.grid1b = QRect(m, Bottom(g.label1b) + column_gap, width, in.grid1b_client_height + grid_frame);
    g.grid1b_column_width = (width - grid_frame) / 6 - 2;

    g.Chart2 = QRect(m, Bottom(g.grid1b) + column_gap, width, chart_height);
    g.ldesc = At(m, Bottom(g.Chart2) + column_gap, in.ldesc);
    g.Grid2 = QRect(m, Bottom(g.ldesc) + column_gap, width, grid2_height);
    g.Grid2_column_width = (width - grid_frame) / 5 - 2;

    g.linfer = At(m, Bottom(g.Grid2) + column_gap, in.linfer);
    g.Grid3 = QRect(m, Bottom(g.linfer) + column_gap, width, grid3_height);
    g.Grid3_column_width = (width - grid_frame) / 7 - 2;

    const int footer_frame = 2 * in.footer_frame;
    // The text is measured at a width of at least 1, with room for the scroll bar always taken
    // off.
    const int memo_client_width = std::max(1, width - footer_frame - in.footer_scroll_bar);
    const int text_height = in.legend_height ? in.legend_height(memo_client_width) : 0;
    g.footer = QRect(m, Bottom(g.Grid3) + column_gap, width, 2 * text_height + footer_frame);

    g.width = cw;
    g.height = Bottom(g.footer) + column_gap;
    return g;
}

ColumnGeometry LayOutWindowColumn(ColumnInput in, int view_height, int scroll_bar)
{
    ColumnGeometry g = LayOutColumn(in);
    if (g.height > view_height) {
        in.client_width -= scroll_bar;
        // This second result is final, even if the narrower column would now fit the view, so the
        // layout cannot swing between the two widths.
        g = LayOutColumn(in);
    }
    return g;
}

int ColumnClientWidth(int window_width, int column_height, int view_height, int scroll_bar)
{
    // Must use the same strict comparison as LayOutWindowColumn: a column exactly as high as the
    // view gets no scroll bar.
    return column_height > view_height ? std::max(0, window_width - scroll_bar) : window_width;
}

AxisRange ItemAxis(const ResultChart& chart)
{
    const double minimum = chart.axis_minimum;
    const double maximum = std::max(chart.axis_maximum, minimum + 1.0);
    const double increment = chart.axis_increment > 0.0 ? chart.axis_increment : 1.0;
    const double span = maximum - minimum;
    // Kept when even 500 increments leave more than 25 steps. For a span of 100 and increment 1,
    // factors 1 and 2 give 100 and 50 steps, so 5 is taken.
    double step = increment * 1000.0;
    for (const double factor : {1.0, 2.0, 5.0, 10.0, 20.0, 50.0, 100.0, 200.0, 500.0}) {
        if (span / (increment * factor) <= 25.0) {
            step = increment * factor;
            break;
        }
    }
    return AxisRange{minimum, maximum, step};
}

AxisRange ClassAxis(const ResultChart& chart)
{
    return AxisRange{chart.axis_minimum, std::max(chart.axis_maximum, chart.axis_minimum + 1.0),
                     chart.axis_increment > 0.0 ? chart.axis_increment : 5.0};
}

AxisRange CountAxis(const std::vector<ChartPoint>& points, double headroom)
{
    double highest = 0.0;
    for (const ChartPoint& point : points) {
        highest = std::max(highest, point.y);
    }
    // An infinite value falls back to a top of 1, since the search below would never end on it.
    const double top = std::isfinite(highest) && highest > 0.0 ? highest * headroom : 1.0;
    double step = 1.0;
    // The inner break leaves only the factor loop; the outer condition then ends the search. A
    // highest value of 37 with headroom 1.15 gives 42.55, step 5 and an axis up to 45.
    for (double scale = 1.0; top / step > 10.0; scale *= 10.0) {
        for (const double factor : {1.0, 2.0, 5.0}) {
            step = factor * scale;
            if (top / step <= 10.0) {
                break;
            }
        }
    }
    return AxisRange{0.0, std::ceil(top / step) * step, step};
}

AxisRange ErrorAxis(const ResultChart& chart)
{
    return CountAxis(chart.points, 1.05);
}

AxisRange NumberAxis(const ResultChart& chart)
{
    return CountAxis(chart.points, 1.15);
}

std::vector<QPointF> StackBarMarks(const std::vector<QPointF>& anchors,
                                   const std::vector<QRectF>& shapes, const QRectF& plot)
{
    const std::size_t count = std::min(anchors.size(), shapes.size());
    std::vector<QPointF> at(count);
    for (std::size_t i = 0; i < count; ++i) {
        const QRectF& own = shapes[i];
        at[i] = anchors[i];
        // std::clamp needs its lower bound not above the upper one, which holds only if the mark
        // fits across the plot.
        if (plot.width() >= own.width()) {
            at[i].setX(std::clamp(at[i].x(), plot.left() - own.left(), plot.right() - own.right()));
        }
        // Each lift restarts the check against all earlier marks, because the new place may cover
        // another one. Marks only move up and earlier ones stay put, so the loop ends.
        for (bool moved = true; moved;) {
            moved = false;
            const QRectF mine = own.translated(at[i]);
            for (std::size_t j = 0; j < i; ++j) {
                const QRectF other = shapes[j].translated(at[j]);
                if (mine.intersects(other)) {
                    // A bottom at 50 over a top at 40 moves the mark up by 11, leaving one pixel
                    // between them.
                    at[i].setY(at[i].y() - (mine.bottom() - other.top()) - 1.0);
                    moved = true;
                    break;
                }
            }
        }
    }
    return at;
}

} // namespace vemra
