/*
 * Builds the results window and keeps its tables, charts and printouts in step with one stored set
 * of research results. ShowResults copies the results into results_, fills the grids and charts
 * from that copy and then lays the window out; later placement of the bar marks and printing read
 * the same copy. Layout runs in two steps: ColumnControls measures the controls, and LayOut
 * applies the rectangles that the vemra layout functions work out from those measures. Showing the
 * window, resizing it, and hiding or showing the item table lead back to that layout. Keys and
 * wheel turns are caught by an event filter on the child controls, so that the whole column
 * scrolls as one page.
 */
#include "results/Unit4.h"

#include "base/KeepOnScreen.h"
#include "base/Rounding.h"
#include "app/Unit7.h"
#include "results/CustomPrintCommands.h"
#include "scoring/ResultFormat.h"

#include <QApplication>
#include <QCheckBox>
#include <QGraphicsItem>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtCharts/QAreaSeries>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLegend>
#include <QtCharts/QLineSeries>
#include <QtCharts/QPieSeries>
#include <QtCharts/QPieSlice>
#include <QtCharts/QValueAxis>

#include <algorithm>
#include <climits>
#include <cmath>

// Set by the constructor to the newest window, and back to null when that window is destroyed.
TForm4* Form4 = nullptr;

namespace {

// The column below gets the window's height less this, so the tool bar is fixed to the same height
// in the constructor.
constexpr int tool_bar_height = 29;
// Half the width of a bar, in percent of the screen diagonal.
constexpr double bar_half_width = 2.0;
// The line series colour of the item chart: dark purple.
const QColor item_line_color(0x40, 0x00, 0x40);
const QColor mark_background(0x00, 0xFF, 0xFF);

QFont WindowFont(int pixels)
{
    // The size is in pixels, not points, because the layout around the text counts in pixels too
    // and must not shift with the screen's DPI.
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixels);
    return font;
}

// Draws a cell's text whole: a text wider than its cell is drawn narrowed
// to the cell's width instead of being cut off with an ellipsis, so that a
// value such as a total error stays readable in the columns the layout
// gives (the system's sans-serif font is wider than the font the column
// widths were made for).
class WholeTextDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The style draws the cell without its text, so background and frame look native, and the text
    // is then painted over it with a horizontal scale.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        const QWidget* widget = opt.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        const QRect text_rect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        const int available = text_rect.width() - 2 * margin;
        const double scale = TForm4::TextScale(opt.fontMetrics, opt.text, available);
        // The text has to be copied, and its scale measured, before it is cleared for the style's
        // own drawing.
        const QString text = opt.text;
        opt.text.clear();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        // A cell no wider than its two margins has no room for text and keeps just its background.
        if (text.isEmpty() || available <= 0) {
            return;
        }
        painter->save();
        // The clip is set before translating and scaling, so it is still in the table's
        // coordinates and keeps the text inside its own cell.
        painter->setClipRect(text_rect);
        painter->setFont(opt.font);
        painter->setPen(opt.palette.color(QPalette::Normal, QPalette::Text));
        painter->translate(text_rect.left() + margin, text_rect.top());
        painter->scale(scale, 1.0);
        // The text is laid out in the width it has once narrowed.
        const QRectF area(0, 0, available / scale, text_rect.height());
        painter->drawText(area, int(opt.displayAlignment & (Qt::AlignHorizontal_Mask | Qt::AlignVertical_Mask)) |
                                    Qt::TextSingleLine,
                          text);
        painter->restore();
    }
};

QFont TitleFont()
{
    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    font.setBold(true);
    return font;
}

// A bar's mark: its label and value on an aqua field, standing on the
// point it is placed at.
class BarMark : public QGraphicsItem {
public:
    // The rectangle has its origin at the middle of its bottom edge: a mark 40 wide and 17 high
    // covers x from -20 to 20 and y from -17 to 0. Setting the position to a point above a bar
    // therefore puts the mark's foot there. The raised Z value keeps marks in front of the bars.
    BarMark(const QString& text, QGraphicsItem* parent)
        : QGraphicsItem(parent), text_(text), font_(WindowFont(11))
    {
        const QFontMetrics metrics(font_);
        const int width = metrics.horizontalAdvance(text_) + 8;
        const int height = metrics.height() + 4;
        rect_ = QRectF(-width / 2.0, -height, width, height);
        setZValue(10.0);
    }

    // Also the shape PlaceBinMarks hands to the stacking, so the size must be final once the
    // constructor is done.
    QRectF boundingRect() const override { return rect_; }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override
    {
        painter->setPen(QPen(Qt::black, 1));
        painter->setBrush(mark_background);
        // Drawn half a pixel inside the rectangle, so that the one pixel outline stays within
        // boundingRect and leaves no traces when the mark moves.
        painter->drawRect(rect_.adjusted(0.5, 0.5, -0.5, -0.5));
        painter->setFont(font_);
        painter->drawText(rect_, Qt::AlignCenter, text_);
    }

private:
    QString text_;
    QFont font_;
    QRectF rect_;
};

// A slice's share of the pie in percent, with at most two decimals.
QString Percentage(double value, double total)
{
    // A total of zero gives 0 % for the slice instead of a division by zero; 30 of 40 gives 75.
    const double percent = total > 0.0 ? 100.0 * value / total : 0.0;
    return vemra::FormatNumber(percent, vemra::percent_format) + QLatin1Char('%');
}

// Gives a value axis its range and whole-number ticks.
void SetAxis(QValueAxis* axis, const vemra::AxisRange& range)
{
    // Dynamic ticks start at the anchor and follow at the interval: a minimum of 0 and a step of 5
    // put them at 0, 5, 10 and so on up to the maximum.
    axis->setTickType(QValueAxis::TicksDynamic);
    axis->setTickAnchor(range.minimum);
    axis->setTickInterval(range.step);
    axis->setRange(range.minimum, range.maximum);
}

// The chart owns the axis. A series must still be attached to it, after both have been added to
// the chart.
QValueAxis* MakeAxis(QChart* chart, Qt::Alignment alignment, const QString& title)
{
    auto* axis = new QValueAxis(chart);
    axis->setLabelFormat(QStringLiteral("%d"));
    axis->setGridLineVisible(false);
    axis->setMinorGridLineVisible(false);
    axis->setTitleText(title);
    axis->setTitleFont(WindowFont(12));
    axis->setLabelsFont(WindowFont(11));
    chart->addAxis(axis, alignment);
    return axis;
}

// Finds the first axis in that direction, or null if the chart has none, as with the pie chart.
QValueAxis* AxisOf(QChartView* view, Qt::Orientation orientation)
{
    const auto axes = view->chart()->axes(orientation);
    return axes.isEmpty() ? nullptr : qobject_cast<QValueAxis*>(axes.first());
}

// The view takes ownership of the chart, and both carry the same object name. Focus and scroll
// bars are turned off because the chart is a still picture within the scrolling column.
QChartView* MakeChartView(QWidget* parent, const QString& name, const QString& title)
{
    auto* chart = new QChart();
    chart->setObjectName(name);
    chart->setTitle(title);
    chart->setTitleFont(TitleFont());
    chart->setTitleBrush(Qt::black);
    chart->setBackgroundBrush(Qt::white);
    chart->setBackgroundRoundness(0);
    chart->setDropShadowEnabled(false);
    chart->setAnimationOptions(QChart::NoAnimation);
    // Room at the right for the last label of the bottom axis.
    chart->setMargins(QMargins(10, 10, 24, 10));
    auto* view = new QChartView(chart, parent);
    view->setObjectName(name);
    view->setFrameShape(QFrame::NoFrame);
    view->setBackgroundBrush(Qt::white);
    view->setRenderHint(QPainter::Antialiasing);
    view->setRubberBand(QChartView::NoRubberBand);
    view->setFocusPolicy(Qt::NoFocus);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return view;
}

} // namespace

// The order matters: the controls are created first, then the event filter is put on those that
// exist by then, and the first showing of results comes last because it touches the grids, charts,
// labels and footer. A control created later needs its own installEventFilter call.
TForm4::TForm4(QWidget* parent)
    : QDialog(parent)
{
    Form4 = this;
    setObjectName(QStringLiteral("Form4"));
    vemra::KeepOnScreen(this, vemra::ScreenFit::Inside);
    setWindowTitle(QStringLiteral("Results"));
    resize(800, 600);
    setMinimumSize(640, 480);
    setFont(WindowFont(16));
    setBackgroundRole(QPalette::Window);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setFixedHeight(tool_bar_height);
    ToolBar1->setMovable(false);
    // The position in this list is the image number passed to addButton below, so the two must be
    // changed together.
    il = {style()->standardIcon(QStyle::SP_FileDialogContentsView),
          style()->standardIcon(QStyle::SP_FileDialogDetailedView),
          style()->standardIcon(QStyle::SP_FileDialogListView),
          style()->standardIcon(QStyle::SP_DriveCDIcon),
          style()->standardIcon(QStyle::SP_DialogHelpButton)};
    const auto addButton = [this](const QString& name, int image, const QString& hint,
                                  void (TForm4::*command)()) {
        auto* button = new QToolButton(ToolBar1);
        button->setObjectName(name);
        button->setIcon(il.at(image));
        button->setToolTip(hint);
        button->setAutoRaise(true);
        // Tab reaches the commands, Space presses the one with the focus.
        button->setFocusPolicy(Qt::TabFocus);
        ToolBar1->addWidget(button);
        connect(button, &QToolButton::clicked, this, command);
        return button;
    };
    printText = addButton(QStringLiteral("printText"), 0,
                          QStringLiteral("Print text (all except Charts) "), &TForm4::PrintTextClick);
    PrintChart1 = addButton(QStringLiteral("PrintChart1"), 1,
                            QStringLiteral("Print Chart - Errors for each item"),
                            &TForm4::PrintChart1Click);
    PrintChart1b = addButton(
        QStringLiteral("PrintChart1b"), 2,
        QStringLiteral("Print Chart - Number of errors relative to the percentage of screen diagonal"),
        &TForm4::PrintChart1bClick);
    PrintChart2 = addButton(QStringLiteral("PrintChart2"), 3,
                            QStringLiteral("Print Chart - Errors by screen quadrants"),
                            &TForm4::PrintChart2Click);
    tHelp = addButton(QStringLiteral("tHelp"), 4, QStringLiteral("Help"), &TForm4::tHelpClick);
    layout->addWidget(ToolBar1);

    scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // LayOut sets the column's size itself; a resizable widget would be stretched by the scroll
    // area instead.
    scroll->setWidgetResizable(false);
    scroll->setFocusPolicy(Qt::NoFocus);
    column = new QWidget();
    column->setObjectName(QStringLiteral("column"));
    // The scroll area takes ownership of the column, which is why it was created without a parent.
    scroll->setWidget(column);
    layout->addWidget(scroll);

    const auto makeLabel = [this](const QString& name, const QString& text) {
        auto* label = new QLabel(text, column);
        label->setObjectName(name);
        // Plain text keeps characters such as < in a label from being read as markup.
        label->setTextFormat(Qt::PlainText);
        label->setFont(WindowFont(16));
        label->adjustSize();
        return label;
    };
    header = makeLabel(QStringLiteral("header"), QString());
    // Without word wrap heightForWidth would give no height for a header narrower than its text,
    // and ColumnControls asks for just that.
    header->setWordWrap(true);
    lerror = makeLabel(QStringLiteral("lerror"), QStringLiteral("Errors for each item:"));
    check = new QCheckBox(QStringLiteral(" (Hide)"), column);
    check->setObjectName(QStringLiteral("check"));
    check->setChecked(true);
    check->setToolTip(QStringLiteral("Show or hide Errors table for each item"));
    check->adjustSize();
    connect(check, &QCheckBox::clicked, this, &TForm4::checkClick);
    grid1 = CreateGrid(QStringLiteral("grid1"));
    label1b = makeLabel(QStringLiteral("label1b"),
                        QStringLiteral("Number of errors relative to the percentage of screen diagonal:"));
    grid1b = CreateGrid(QStringLiteral("grid1b"));
    ldesc = makeLabel(QStringLiteral("ldesc"), QStringLiteral("Descriptive statistics:"));
    Grid2 = CreateGrid(QStringLiteral("Grid2"));
    linfer = makeLabel(QStringLiteral("linfer"), QStringLiteral("Inferential statistics:"));
    Grid3 = CreateGrid(QStringLiteral("Grid3"));
    CreateCharts();

    footer = new QPlainTextEdit(column);
    footer->setObjectName(QStringLiteral("footer"));
    footer->setReadOnly(true);
    footer->setFont(WindowFont(13));
    footer->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    footer->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    footer->setLineWrapMode(QPlainTextEdit::NoWrap);
    footer->setTabChangesFocus(false);
    // PrintResults splits the footer's text at the same line break to get the legend lines back.
    footer->setPlainText(vemra::LegendLines().join(QLatin1Char('\n')));

    // One printer object serves the four print commands and lives as long as the window.
    print_dialog = std::make_unique<QPrinter>(QPrinter::HighResolution);
    print_font = WindowFont(13);

    // The height of two rows, until SetUpHeadings works it out from the real row count. It must be
    // set before FormCreate, whose layout reads it.
    grid1b_client_height_ = (default_row_height + 2 * grid_line_width) * 2;

    // Key preview: the window sees every key pressed in it first.
    const auto children = findChildren<QWidget*>();
    for (QWidget* child : children) {
        child->installEventFilter(this);
    }
    // The wheel anywhere in the column, over the grids too, scrolls the window.
    scroll->viewport()->installEventFilter(this);

    FormCreate();
}

TForm4::~TForm4()
{
    // A window built later has already taken the global over, and destroying the older one must
    // leave that pointer alone.
    if (Form4 == this) {
        Form4 = nullptr;
    }
}

void TForm4::FormCreate()
{
    // Default results take the same path as real ones, so the window has filled controls and a
    // valid layout before a research is shown.
    ShowResults(vemra::ResearchResults());
}

// The grids have no scroll bars of their own because the layout gives them their size and the
// column scrolls as a whole. The hidden headers still carry the column widths and row heights.
QTableWidget* TForm4::CreateGrid(const QString& name)
{
    auto* grid = new QTableWidget(column);
    grid->setObjectName(name);
    grid->setFont(WindowFont(13));
    grid->horizontalHeader()->hide();
    grid->verticalHeader()->hide();
    // The style's minimum section size would otherwise override the narrow widths
    // SetGridColumnWidth may set, which go down to 1.
    grid->horizontalHeader()->setMinimumSectionSize(1);
    grid->verticalHeader()->setMinimumSectionSize(1);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // A section includes its grid line, so the line's width is added to leave the row its full
    // height.
    grid->verticalHeader()->setDefaultSectionSize(default_row_height + grid_line_width);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionMode(QAbstractItemView::NoSelection);
    grid->setFocusPolicy(Qt::NoFocus);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    grid->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    grid->setShowGrid(true);
    grid->setWordWrap(false);
    // The view does not own its delegate, so the grid is made its parent to have it deleted along.
    grid->setItemDelegate(new WholeTextDelegate(grid));
    return grid;
}

// Sets up what stays the same between researches: views, axes, and the line and pie series. The
// bars of chart1b are missing here because their number depends on the data; ShowBinChart creates
// them.
void TForm4::CreateCharts()
{
    Chart1 = MakeChartView(column, QStringLiteral("Chart1"), QStringLiteral("Errors for each item"));
    Chart1->chart()->legend()->hide();
    Series1 = new QLineSeries();
    Series1->setName(QStringLiteral("Errors for each item"));
    QPen pen(item_line_color);
    pen.setWidth(2);
    Series1->setPen(pen);
    Series1->setPointsVisible(false);
    Series1->setPointLabelsVisible(false);
    Chart1->chart()->addSeries(Series1);
    QValueAxis* items = MakeAxis(Chart1->chart(), Qt::AlignBottom, QStringLiteral("Items"));
    QValueAxis* errors = MakeAxis(Chart1->chart(), Qt::AlignLeft, QStringLiteral("Errors (pixels)"));
    items->setTickType(QValueAxis::TicksDynamic);
    // A series can be attached only to axes of the chart it belongs to, so this follows addSeries
    // and MakeAxis.
    Series1->attachAxis(items);
    Series1->attachAxis(errors);

    chart1b = MakeChartView(column, QStringLiteral("chart1b"),
                            QStringLiteral("Number of errors relative to the percentage of screen diagonal"));
    chart1b->chart()->legend()->hide();
    QValueAxis* percent =
        MakeAxis(chart1b->chart(), Qt::AlignBottom, QStringLiteral("Percentage of screen diagonal"));
    percent->setTickType(QValueAxis::TicksDynamic);
    MakeAxis(chart1b->chart(), Qt::AlignLeft, QStringLiteral("Number"));
    // The marks are plain graphics items at fixed positions, not part of a series, so nothing
    // moves them with the bars when the plot area changes size.
    connect(chart1b->chart(), &QChart::plotAreaChanged, this, [this] { PlaceBinMarks(); });

    Chart2 = MakeChartView(column, QStringLiteral("Chart2"), QStringLiteral("Errors by screen quadrants"));
    Chart2->chart()->legend()->setAlignment(Qt::AlignBottom);
    Chart2->chart()->legend()->setFont(WindowFont(11));
    Series2 = new QPieSeries();
    Series2->setName(QStringLiteral("Errors by screen quadrants"));
    Series2->setPieSize(0.6);
    Chart2->chart()->addSeries(Series2);
}

// --- Showing a research ------------------------------------------------------

void TForm4::ShowResults(const vemra::ResearchResults& results)
{
    // Stored first, because the steps below read results_ and not the parameter. The layout comes
    // last, as it depends on the header text and the row counts set by the others.
    results_ = results;
    header->setText(ShownHeader(results_));
    ShowGrids();
    ShowItemChart();
    ShowBinChart();
    ShowQuadrantChart();
    MyRepaint();
}

void TForm4::ShowGrid(QTableWidget* grid, const vemra::ResultGrid& cells)
{
    grid->clearContents();
    grid->setRowCount(cells.rowCount());
    grid->setColumnCount(cells.columnCount());
    const QBrush fixed = palette().button();
    for (int r = 0; r < cells.rowCount(); ++r) {
        for (int c = 0; c < cells.columnCount(); ++c) {
            auto* item = new QTableWidgetItem(cells.cell(r, c));
            item->setFlags(Qt::ItemIsEnabled);
            // The first row and the first column hold headings and get the button colour.
            if (r == 0 || c == 0) {
                item->setBackground(fixed);
            }
            // The table takes ownership of the item and deletes the one it replaces.
            grid->setItem(r, c, item);
        }
    }
}

void TForm4::ShowGrids()
{
    ShowGrid(grid1, results_.grid1);
    ShowGrid(grid1b, results_.grid1b);
    ShowGrid(Grid2, results_.Grid2);
    ShowGrid(Grid3, results_.Grid3);
}

void TForm4::ShowItemChart()
{
    const vemra::ResultChart& chart_data = results_.Chart1;
    Chart1->chart()->setTitle(chart_data.title);
    QList<QPointF> points;
    for (const vemra::ChartPoint& point : chart_data.points) {
        points.append(QPointF(point.x, point.y));
    }
    // Swapping the whole list makes the series report one change, not one for each point.
    Series1->replace(points);

    if (QValueAxis* axis = AxisOf(Chart1, Qt::Horizontal)) {
        SetAxis(axis, vemra::ItemAxis(chart_data));
    }
    if (QValueAxis* axis = AxisOf(Chart1, Qt::Vertical)) {
        SetAxis(axis, vemra::ErrorAxis(chart_data));
    }
}

// Throws away the old bars and marks and builds new ones. Bar, mark and data point with the same
// index belong together, and PlaceBinMarks relies on that, so a point must add exactly one entry
// to both lists.
void TForm4::ShowBinChart()
{
    const vemra::ResultChart& chart_data = results_.chart1b;
    QChart* chart = chart1b->chart();
    chart->setTitle(chart_data.title);
    for (QGraphicsItem* mark : std::as_const(bin_marks_)) {
        delete mark;
    }
    bin_marks_.clear();
    for (QAreaSeries* bar : std::as_const(series1b)) {
        // Removing a series hands it back to the caller, so it has to be deleted here.
        chart->removeSeries(bar);
        delete bar;
    }
    series1b.clear();

    QValueAxis* across = AxisOf(chart1b, Qt::Horizontal);
    QValueAxis* up = AxisOf(chart1b, Qt::Vertical);
    for (const vemra::ChartPoint& point : chart_data.points) {
        // A bar is the area between two short lines: a point at x 50 with value 3 gives a top from
        // (48, 3) to (52, 3) and a base from (48, 0) to (52, 0). Both lines are children of the
        // bar and go with it.
        auto* bar = new QAreaSeries();
        auto* top = new QLineSeries(bar);
        auto* base = new QLineSeries(bar);
        top->append(point.x - bar_half_width, point.y);
        top->append(point.x + bar_half_width, point.y);
        base->append(point.x - bar_half_width, 0.0);
        base->append(point.x + bar_half_width, 0.0);
        bar->setUpperSeries(top);
        bar->setLowerSeries(base);
        bar->setName(point.label);
        bar->setColor(point.color.isValid() ? point.color : QColor(Qt::red));
        bar->setBorderColor(Qt::black);
        chart->addSeries(bar);
        bar->attachAxis(across);
        bar->attachAxis(up);
        series1b.append(bar);

        // A bar of zero gets its label without a number.
        const QString value = point.y != 0.0 ? QString::number(std::llround(point.y)) : QString();
        bin_marks_.append(new BarMark(point.label + QLatin1Char(' ') + value, chart));
    }

    // The ranges must be set before the marks are placed, because mapping a value to a position
    // uses them. The explicit call is needed since new data can leave the plot area as it was, and
    // then no signal comes.
    SetAxis(across, vemra::ClassAxis(chart_data));
    SetAxis(up, vemra::NumberAxis(chart_data));
    PlaceBinMarks();
}

// Turns each bar's top into a chart position, lets StackBarMarks arrange the marks within the plot
// area, and moves them there.
void TForm4::PlaceBinMarks()
{
    QChart* chart = chart1b->chart();
    const vemra::ResultChart& chart_data = results_.chart1b;
    std::vector<QPointF> anchors;
    std::vector<QRectF> shapes;
    for (qsizetype i = 0; i < bin_marks_.size() && i < series1b.size(); ++i) {
        const vemra::ChartPoint& point = chart_data.points[static_cast<std::size_t>(i)];
        // Marks of bars at the axis edge stand on the visible part of the bar.
        const double x = std::clamp(point.x, chart_data.axis_minimum + bar_half_width / 2,
                                    chart_data.axis_maximum - bar_half_width / 2);
        // Three pixels up leave a small gap between the bar and its mark.
        anchors.push_back(chart->mapToPosition(QPointF(x, point.y), series1b[i]) - QPointF(0.0, 3.0));
        shapes.push_back(bin_marks_[i]->boundingRect());
    }
    const std::vector<QPointF> placed = vemra::StackBarMarks(anchors, shapes, chart->plotArea());
    for (std::size_t i = 0; i < placed.size(); ++i) {
        bin_marks_[static_cast<qsizetype>(i)]->setPos(placed[i]);
    }
}

// Two passes, because a share needs the total first. Values that are negative or not finite count
// as zero in both: 30, 10, -5 and NaN give a total of 40 and shares of 75, 25, 0 and 0 percent.
// Such points still get a slice, which keeps their entry in the legend.
void TForm4::ShowQuadrantChart()
{
    const vemra::ResultChart& chart_data = results_.Chart2;
    Chart2->chart()->setTitle(chart_data.title);
    Series2->clear();
    double total = 0.0;
    for (const vemra::ChartPoint& point : chart_data.points) {
        if (std::isfinite(point.y) && point.y > 0.0) {
            total += point.y;
        }
    }
    for (const vemra::ChartPoint& point : chart_data.points) {
        const double value = std::isfinite(point.y) ? std::max(point.y, 0.0) : 0.0;
        QPieSlice* slice = Series2->append(point.label + QLatin1Char(' ') + Percentage(value, total), value);
        if (point.color.isValid()) {
            slice->setColor(point.color);
        }
        slice->setBorderColor(Qt::black);
        // An empty slice has no room for its label: the labels of several
        // would pile onto each other at one point. The legend names it.
        slice->setLabelVisible(value > 0.0);
        slice->setLabelFont(WindowFont(11));
        slice->setLabelBrush(Qt::black);
    }
}

// --- Headings ------------------------------------------------------------------

void TForm4::ClearGrid(QTableWidget* grid)
{
    for (int r = 0; r < grid->rowCount(); ++r) {
        for (int c = 0; c < grid->columnCount(); ++c) {
            // A cell that was never filled has no item.
            if (QTableWidgetItem* item = grid->item(r, c)) {
                item->setText(QString());
            }
        }
    }
    vemra::ResultGrid* cells = grid == grid1    ? &results_.grid1
                               : grid == grid1b ? &results_.grid1b
                               : grid == Grid2  ? &results_.Grid2
                               : grid == Grid3  ? &results_.Grid3
                                                : nullptr;
    if (cells) {
        // The qualified name is needed: inside the class the plain name finds the method, not the
        // free function.
        vemra::ClearGrid(*cells);
    }
}

// Clears the stored grids before the headings are written into them, and then copies them to the
// tables.
void TForm4::SetUpHeadings()
{
    ClearGrid(grid1);
    ClearGrid(grid1b);
    ClearGrid(Grid2);
    ClearGrid(Grid3);
    vemra::SetUpHeadings(results_);
    ShowGrids();
    // Must follow ShowGrids, which sets the row count used here, and precede the layout, which
    // reads the height.
    grid1b_client_height_ = (default_row_height + 2 * grid_line_width) * grid1b->rowCount();
    MyRepaint();
}

// --- Layout --------------------------------------------------------------------

int TForm4::ClientHeight() const
{
    return height();
}

// Uses the column's height from the last layout, so the result is current only after MyRepaint has
// run.
int TForm4::ClientWidth() const
{
    return vemra::ColumnClientWidth(width(), column->height(), height() - tool_bar_height,
                                    VerticalScrollBarWidth());
}

int TForm4::VerticalScrollBarWidth() const
{
    // Asks the style and not the bar's own size, so the width is known even while the bar is
    // hidden.
    return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll->verticalScrollBar());
}

void TForm4::MyRepaint()
{
    // Resizing the column can raise events that lead back here; a second layout must not start
    // inside the first.
    if (laying_out_) {
        return;
    }
    LayOut(vemra::LayOutWindowColumn(ColumnControls(width(), ClientHeight()),
                                     height() - tool_bar_height, VerticalScrollBarWidth()));
}

// Lays the column out for a given client size instead of the window's own, with no allowance for a
// scroll bar.
void TForm4::MyRepaint(int client_width, int client_height)
{
    LayOut(vemra::LayOutColumn(ColumnControls(client_width, client_height)));
}

void TForm4::SetGridClientHeight(QTableWidget* grid, int client_height)
{
    // The frame lies outside the client area on both sides: a client height of 40 with a frame of
    // 1 makes the grid 42 high. A negative height counts as 0.
    grid->resize(grid->width(), std::max(0, client_height) + 2 * grid->frameWidth());
}

// The result is above 0 and at most 1, so callers may divide by it. A text of 120 pixels in 90
// gets 0.75; a text that fits is not stretched.
double TForm4::TextScale(const QFontMetrics& metrics, const QString& text, int available)
{
    const int needed = metrics.horizontalAdvance(text);
    if (text.isEmpty() || needed <= available || available <= 0) {
        return 1.0;
    }
    return double(available) / double(needed);
}

void TForm4::SetGridColumnWidth(QTableWidget* grid, int width)
{
    width = std::max(1, width);
    // The default size serves columns added later, the loop those already there.
    grid->horizontalHeader()->setDefaultSectionSize(width);
    for (int c = 0; c < grid->columnCount(); ++c) {
        grid->horizontalHeader()->resizeSection(c, width);
    }
}

// Collects what the layout functions need to know, so that they can work without the widgets. The
// labels are fitted to their text first because their sizes are read below. The functions it hands
// over let the layout ask for heights at widths it is still trying out.
vemra::ColumnInput TForm4::ColumnControls(int cw, int ch)
{
    lerror->adjustSize();
    check->adjustSize();
    label1b->adjustSize();
    ldesc->adjustSize();
    linfer->adjustSize();
    vemra::ColumnInput in;
    in.client_width = cw;
    in.client_height = ch;
    // Column coordinates: the column starts below the tool bar.
    in.header_top = header_top - tool_bar_height;
    // The header's lines as they are, those wider than the column (the
    // timing line, in a narrow window) wrapped at their spaces.
    in.header_fit = [label = header](int width) {
        const QMargins margins = label->contentsMargins();
        const QSize natural =
            QFontMetrics(label->font()).boundingRect(QRect(0, 0, INT_MAX / 2, INT_MAX / 2), 0, label->text()).size() +
            QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
        if (natural.width() <= width || width <= 0) {
            return natural;
        }
        return QSize(width, label->heightForWidth(width));
    };
    in.header = in.header_fit(cw);
    in.lerror = lerror->size();
    in.check = check->size();
    in.label1b = label1b->size();
    in.ldesc = ldesc->size();
    in.linfer = linfer->size();
    // isVisible would be false for the children as long as the window itself is not shown;
    // isHidden tells whether the table was switched off.
    in.grid1_shown = !grid1->isHidden();
    in.grid1_rows = grid1->rowCount();
    in.grid1_columns = grid1->columnCount();
    in.grid_frame = grid1->frameWidth();
    in.grid1b_client_height = grid1b_client_height_;
    in.footer_frame = footer->frameWidth();
    in.footer_scroll_bar =
        style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, footer->verticalScrollBar());
    in.legend_height = [metrics = QFontMetrics(footer->font())](int width) {
        return metrics.boundingRect(QRect(0, 0, width, INT_MAX / 2), Qt::TextWordWrap,
                                    LegendMeasureText()).height();
    };
    return in;
}

// Labels are only moved, since ColumnControls has already given them their size, while the header,
// grids, charts and footer get full rectangles. A hidden item table keeps its old geometry until
// it is shown and laid out again.
void TForm4::LayOut(const vemra::ColumnGeometry& g)
{
    header->setGeometry(g.header);
    Chart1->setGeometry(g.Chart1);
    lerror->move(g.lerror.topLeft());
    check->move(g.check.topLeft());
    if (!grid1->isHidden()) {
        grid1->setGeometry(g.grid1);
        SetGridColumnWidth(grid1, g.grid1_column_width);
    }
    chart1b->setGeometry(g.chart1b);
    label1b->move(g.label1b.topLeft());
    grid1b->setGeometry(g.grid1b);
    SetGridColumnWidth(grid1b, g.grid1b_column_width);
    Chart2->setGeometry(g.Chart2);
    ldesc->move(g.ldesc.topLeft());
    Grid2->setGeometry(g.Grid2);
    SetGridColumnWidth(Grid2, g.Grid2_column_width);
    linfer->move(g.linfer.topLeft());
    Grid3->setGeometry(g.Grid3);
    SetGridColumnWidth(Grid3, g.Grid3_column_width);
    footer->setGeometry(g.footer);
    // The constructor starts without wrapping; from the first layout on, the legend wraps at the
    // footer's width, as its height was measured for wrapped text.
    footer->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // The flag covers just the resize of the column and makes MyRepaint return at once if it is
    // called meanwhile.
    laying_out_ = true;
    column->resize(std::max(0, g.width), g.height);
    laying_out_ = false;
}

QString TForm4::LegendMeasureText()
{
    QString text;
    for (const QString& line : vemra::LegendLines()) {
        text += line + QStringLiteral("#13#10");
    }
    return text;
}

// --- Commands and input ----------------------------------------------------------

void TForm4::checkClick()
{
    const bool was_visible = !grid1->isHidden();
    grid1->setVisible(!was_visible);
    check->setText(was_visible ? QStringLiteral("(Show)") : QStringLiteral("(Hide)"));
    MyRepaint();
}

void TForm4::tHelpClick()
{
    // The help window may not exist, and then the button does nothing.
    if (Form7) {
        Form7->ShowBeside(this);
    }
}

void TForm4::PrintTextClick()
{
    vemra::RunPrintCommand(this, *print_dialog, QStringLiteral("Results"), [this] { PrintResults(); });
}

void TForm4::PrintChart1Click()
{
    vemra::RunPrintCommand(this, *print_dialog, QStringLiteral("Chart1"), [this] {
        // The font is set within the callback, right before the chart is printed, because
        // PrintResults sets a different one on the same printer.
        vemra::SetPrinterFont(*print_dialog, print_font);
        vemra::PrintChart(Chart1);
    });
}

void TForm4::PrintChart1bClick()
{
    vemra::RunPrintCommand(this, *print_dialog, QStringLiteral("chart1b"), [this] {
        vemra::SetPrinterFont(*print_dialog, print_font);
        vemra::PrintChart(chart1b);
    });
}

void TForm4::PrintChart2Click()
{
    vemra::RunPrintCommand(this, *print_dialog, QStringLiteral("Chart2"), [this] {
        vemra::SetPrinterFont(*print_dialog, print_font);
        vemra::PrintChart(Chart2);
    });
}

void TForm4::PrintResults()
{
    // Works on a copy, so the plain style used for the tables leaves print_font as it is for the
    // charts.
    QFont font = print_font;
    font.setBold(false);
    font.setItalic(false);
    font.setUnderline(false);
    // The printer keeps the number of copies chosen in the print dialog.
    vemra::SetPrinterFont(*print_dialog, font);
    // What the window shows now, held for the whole printout: repaints run
    // at every page break.
    vemra::ResultsPrintout printout;
    printout.results = results_;
    printout.items_shown = !grid1->isHidden();
    printout.items_title = lerror->text();
    printout.classes_title = label1b->text();
    printout.descriptive_title = ldesc->text();
    printout.inferential_title = linfer->text();
    printout.legend = footer->toPlainText().split(QLatin1Char('\n'));
    print_dialog->setDocName(windowTitle());
    // The job refers to the local printout, so it must have finished when RunPrintJob returns.
    vemra::RunPrintJob([&printout] { vemra::PrintResults(printout); });
}

void TForm4::PrintGrid(const vemra::ResultGrid& grid)
{
    // Without the namespace this would call itself.
    vemra::PrintGrid(grid);
}

// Reacts to the two paging keys and ignores others. The scroll bar stops at its ends by itself.
void TForm4::FormKeyDown(int key)
{
    QScrollBar* bar = scroll->verticalScrollBar();
    if (key == Qt::Key_PageUp) {
        bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    } else if (key == Qt::Key_PageDown) {
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    }
}

// One notch of the wheel moves five single steps.
void TForm4::FormMouseWheelDown()
{
    for (int i = 0; i < 5; ++i) {
        scroll->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    }
}

void TForm4::FormMouseWheelUp()
{
    for (int i = 0; i < 5; ++i) {
        scroll->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    }
}

// Returning true ends the event here, returning false lets it go on to the control. Key presses
// are noted and normally passed on, while wheel turns over the column are used up.
bool TForm4::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const bool paging = key == Qt::Key_PageUp || key == Qt::Key_PageDown;
        // A key goes to the focused control first and then, while ignored,
        // up to its parents: the window previews it once, at the first.
        if (watched == QApplication::focusWidget()) {
            FormKeyDown(key);
            // Tells keyPressEvent that this press has been handled, should the control ignore it
            // and the key climb up to the window.
            key_previewed_ = true;
        }
        // The scroll area would page again when the key reaches it.
        if (watched == scroll && paging) {
            return true;
        }
        return false;
    }
    if (event->type() == QEvent::KeyRelease) {
        // A press that a control used up, or that was stopped at the scroll area, never reaches
        // keyPressEvent. The release clears the flag in its place, or the next key pressed in the
        // window itself would be skipped.
        key_previewed_ = false;
        return false;
    }
    if (event->type() == QEvent::Wheel) {
        // Everywhere in the column but in the legend, which scrolls itself
        // (and passes the wheel on at its ends).
        auto* widget = qobject_cast<QWidget*>(watched);
        // isAncestorOf does not count a widget as its own ancestor, so the column and the footer
        // are compared separately.
        const bool window_wheel =
            widget != nullptr &&
            (widget == scroll->viewport() || widget == column || column->isAncestorOf(widget)) &&
            widget != footer && !footer->isAncestorOf(widget);
        if (window_wheel) {
            // A full notch is 120, but touchpads and fine wheels send smaller parts, which are
            // added up. Three turns of 50 make 150: one step up, with 30 kept for the next event.
            // Turns the other way count down from the same sum.
            wheel_delta_ += static_cast<QWheelEvent*>(event)->angleDelta().y();
            while (wheel_delta_ >= 120) {
                FormMouseWheelUp();
                wheel_delta_ -= 120;
            }
            while (wheel_delta_ <= -120) {
                FormMouseWheelDown();
                wheel_delta_ += 120;
            }
            // Scrolled here, not once more by the scroll area.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TForm4::keyPressEvent(QKeyEvent* event)
{
    // Keys that come up from a control were previewed there already.
    if (!key_previewed_) {
        // Reached when no control had the focus and so none was previewed by the filter.
        FormKeyDown(event->key());
    }
    key_previewed_ = false;
    // The base class comes last and handles the dialog keys, such as Escape.
    QDialog::keyPressEvent(event);
}

void TForm4::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Lays out once more, as fonts and style may have been settled only when the window came up.
    MyRepaint();
}

void TForm4::hideEvent(QHideEvent* event)
{
    if (Form7) {
        // Undoes the tie made by ShowBeside before this window disappears.
        Form7->ReleaseFrom(this);
    }
    QDialog::hideEvent(event);
}

void TForm4::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // width() and height() already hold the new size when the event arrives, so the layout needs
    // nothing from it.
    MyRepaint();
}
