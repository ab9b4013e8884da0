#include "results/Unit4.h"

#include "app/KeepOnScreen.h"
#include "app/Locale.h"
#include "app/Rounding.h"
#include "app/Unit7.h"
#include "results/CustomPrint.h"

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

TForm4* Form4 = nullptr;

namespace {

constexpr int tool_bar_height = 29;
constexpr int grid2_height = 157;
constexpr int grid3_height = 84;
// Half the width of a bar, in percent of the screen diagonal.
constexpr double bar_half_width = 2.0;
// The line series colour of the item chart: dark purple.
const QColor item_line_color(0x40, 0x00, 0x40);
const QColor mark_background(0x00, 0xFF, 0xFF);

QFont WindowFont(int pixels)
{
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
        const QString text = opt.text;
        opt.text.clear();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        if (text.isEmpty() || available <= 0) {
            return;
        }
        painter->save();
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

int Bottom(const QWidget* widget)
{
    return widget->y() + widget->height();
}

// A bar's mark: its label and value on an aqua field, standing on the
// point it is placed at.
class BarMark : public QGraphicsItem {
public:
    BarMark(const QString& text, QGraphicsItem* parent)
        : QGraphicsItem(parent), text_(text), font_(WindowFont(11))
    {
        const QFontMetrics metrics(font_);
        const int width = metrics.horizontalAdvance(text_) + 8;
        const int height = metrics.height() + 4;
        rect_ = QRectF(-width / 2.0, -height, width, height);
        setZValue(10.0);
    }

    QRectF boundingRect() const override { return rect_; }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override
    {
        painter->setPen(QPen(Qt::black, 1));
        painter->setBrush(mark_background);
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
    const double percent = total > 0.0 ? 100.0 * value / total : 0.0;
    QString text = QString::number(percent, 'f', 2);
    while (text.endsWith(QLatin1Char('0'))) {
        text.chop(1);
    }
    if (text.endsWith(QLatin1Char('.'))) {
        text.chop(1);
    }
    text.replace(QLatin1Char('.'), vemra::DecimalSeparator());
    return text + QLatin1Char('%');
}

// Axis labels are whole numbers; a long axis gets fewer of them.
double TickInterval(double minimum, double maximum, double increment)
{
    const double span = maximum - minimum;
    for (const double factor : {1.0, 2.0, 5.0, 10.0, 20.0, 50.0, 100.0, 200.0, 500.0}) {
        if (span / (increment * factor) <= 25.0) {
            return increment * factor;
        }
    }
    return increment * 1000.0;
}

// A value axis from 0 with whole-number ticks, at most ten steps, reaching
// a little above the highest value.
void SetCountAxis(QValueAxis* axis, double highest, double headroom)
{
    const double top = std::isfinite(highest) && highest > 0.0 ? highest * headroom : 1.0;
    double step = 1.0;
    for (double scale = 1.0; top / step > 10.0; scale *= 10.0) {
        for (const double factor : {1.0, 2.0, 5.0}) {
            step = factor * scale;
            if (top / step <= 10.0) {
                break;
            }
        }
    }
    axis->setTickType(QValueAxis::TicksDynamic);
    axis->setTickAnchor(0.0);
    axis->setTickInterval(step);
    axis->setRange(0.0, std::ceil(top / step) * step);
}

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

QValueAxis* AxisOf(QChartView* view, Qt::Orientation orientation)
{
    const auto axes = view->chart()->axes(orientation);
    return axes.isEmpty() ? nullptr : qobject_cast<QValueAxis*>(axes.first());
}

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
        button->setFocusPolicy(Qt::NoFocus);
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
    scroll->setWidgetResizable(false);
    scroll->setFocusPolicy(Qt::NoFocus);
    column = new QWidget();
    column->setObjectName(QStringLiteral("column"));
    scroll->setWidget(column);
    layout->addWidget(scroll);

    const auto makeLabel = [this](const QString& name, const QString& text) {
        auto* label = new QLabel(text, column);
        label->setObjectName(name);
        label->setTextFormat(Qt::PlainText);
        label->setFont(WindowFont(16));
        label->adjustSize();
        return label;
    };
    header = makeLabel(QStringLiteral("header"), QString());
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
    footer->setPlainText(vemra::LegendLines().join(QLatin1Char('\n')));

    print_dialog = new QPrinter(QPrinter::HighResolution);
    print_font = WindowFont(13);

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
    delete print_dialog;
    if (Form4 == this) {
        Form4 = nullptr;
    }
}

void TForm4::FormCreate()
{
    ShowResults(vemra::ResearchResults());
}

QTableWidget* TForm4::CreateGrid(const QString& name)
{
    auto* grid = new QTableWidget(column);
    grid->setObjectName(name);
    grid->setFont(WindowFont(13));
    grid->horizontalHeader()->hide();
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setMinimumSectionSize(1);
    grid->verticalHeader()->setMinimumSectionSize(1);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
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
    grid->setItemDelegate(new WholeTextDelegate(grid));
    return grid;
}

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
    Series1->attachAxis(items);
    Series1->attachAxis(errors);

    chart1b = MakeChartView(column, QStringLiteral("chart1b"),
                            QStringLiteral("Number of errors relative to the percentage of screen diagonal"));
    chart1b->chart()->legend()->hide();
    QValueAxis* percent =
        MakeAxis(chart1b->chart(), Qt::AlignBottom, QStringLiteral("Percentage of screen diagonal"));
    percent->setTickType(QValueAxis::TicksDynamic);
    MakeAxis(chart1b->chart(), Qt::AlignLeft, QStringLiteral("Number"));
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
    results_ = results;
    header->setText(results_.header);
    header->adjustSize();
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
            if (r == 0 || c == 0) {
                item->setBackground(fixed);
            }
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
    const vemra::ResultChart& data = results_.Chart1;
    Chart1->chart()->setTitle(data.title);
    QList<QPointF> points;
    double highest = 0.0;
    for (const vemra::ChartPoint& point : data.points) {
        points.append(QPointF(point.x, point.y));
        highest = std::max(highest, point.y);
    }
    Series1->replace(points);

    if (QValueAxis* axis = AxisOf(Chart1, Qt::Horizontal)) {
        const double maximum = std::max(data.axis_maximum, data.axis_minimum + 1.0);
        axis->setRange(data.axis_minimum, maximum);
        axis->setTickAnchor(data.axis_minimum);
        axis->setTickInterval(TickInterval(data.axis_minimum, maximum,
                                           data.axis_increment > 0.0 ? data.axis_increment : 1.0));
    }
    if (QValueAxis* axis = AxisOf(Chart1, Qt::Vertical)) {
        SetCountAxis(axis, highest, 1.05);
    }
}

void TForm4::ShowBinChart()
{
    const vemra::ResultChart& data = results_.chart1b;
    QChart* chart = chart1b->chart();
    chart->setTitle(data.title);
    for (QGraphicsItem* mark : std::as_const(bin_marks_)) {
        delete mark;
    }
    bin_marks_.clear();
    for (QAreaSeries* bar : std::as_const(series1b)) {
        chart->removeSeries(bar);
        delete bar;
    }
    series1b.clear();

    QValueAxis* across = AxisOf(chart1b, Qt::Horizontal);
    QValueAxis* up = AxisOf(chart1b, Qt::Vertical);
    double highest = 0.0;
    for (const vemra::ChartPoint& point : data.points) {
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
        highest = std::max(highest, point.y);

        const QString value = point.y != 0.0 ? QString::number(std::llround(point.y)) : QString();
        bin_marks_.append(new BarMark(point.label + QLatin1Char(' ') + value, chart));
    }

    across->setRange(data.axis_minimum, std::max(data.axis_maximum, data.axis_minimum + 1.0));
    across->setTickAnchor(data.axis_minimum);
    across->setTickInterval(data.axis_increment > 0.0 ? data.axis_increment : 5.0);
    // Room above the highest bar for its mark.
    SetCountAxis(up, highest, 1.15);
    PlaceBinMarks();
}

void TForm4::PlaceBinMarks()
{
    QChart* chart = chart1b->chart();
    const auto& points = results_.chart1b.points;
    for (qsizetype i = 0; i < bin_marks_.size() && i < series1b.size(); ++i) {
        const vemra::ChartPoint& point = points[static_cast<std::size_t>(i)];
        // Marks of bars at the axis edge stand on the visible part of the bar.
        const double x = std::clamp(point.x, results_.chart1b.axis_minimum + bar_half_width / 2,
                                    results_.chart1b.axis_maximum - bar_half_width / 2);
        QPointF at = chart->mapToPosition(QPointF(x, point.y), series1b[i]) - QPointF(0.0, 3.0);
        // A mark stays inside the plot area across, off the axis labels.
        const QRectF plot = chart->plotArea();
        const QRectF own = bin_marks_[i]->boundingRect();
        if (plot.width() >= own.width()) {
            at.setX(std::clamp(at.x(), plot.left() - own.left(), plot.right() - own.right()));
        }
        bin_marks_[i]->setPos(at);
        // Marks of neighbouring bars that would cover each other are
        // stacked, so that every class's count can be read.
        for (bool moved = true; moved;) {
            moved = false;
            const QRectF mine = bin_marks_[i]->mapRectToParent(own);
            for (qsizetype j = 0; j < i; ++j) {
                const QRectF other = bin_marks_[j]->mapRectToParent(bin_marks_[j]->boundingRect());
                if (mine.intersects(other)) {
                    bin_marks_[i]->setY(bin_marks_[i]->y() - (mine.bottom() - other.top()) - 1.0);
                    moved = true;
                    break;
                }
            }
        }
    }
}

void TForm4::ShowQuadrantChart()
{
    const vemra::ResultChart& data = results_.Chart2;
    Chart2->chart()->setTitle(data.title);
    Series2->clear();
    double total = 0.0;
    for (const vemra::ChartPoint& point : data.points) {
        if (std::isfinite(point.y) && point.y > 0.0) {
            total += point.y;
        }
    }
    for (const vemra::ChartPoint& point : data.points) {
        const double value = std::isfinite(point.y) ? std::max(point.y, 0.0) : 0.0;
        QPieSlice* slice = Series2->append(point.label + QLatin1Char(' ') + Percentage(value, total), value);
        if (point.color.isValid()) {
            slice->setColor(point.color);
        }
        slice->setBorderColor(Qt::black);
        slice->setLabelVisible(true);
        slice->setLabelFont(WindowFont(11));
        slice->setLabelBrush(Qt::black);
    }
}

// --- Headings ------------------------------------------------------------------

void TForm4::ClearGrid(QTableWidget* grid)
{
    for (int r = 0; r < grid->rowCount(); ++r) {
        for (int c = 0; c < grid->columnCount(); ++c) {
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
        vemra::ClearGrid(*cells);
    }
}

void TForm4::SetUpHeadings()
{
    ClearGrid(grid1);
    ClearGrid(grid1b);
    ClearGrid(Grid2);
    ClearGrid(Grid3);
    vemra::SetUpHeadings(results_);
    ShowGrids();
    grid1b_client_height_ = (default_row_height + 2 * grid_line_width) * grid1b->rowCount();
    MyRepaint();
}

// --- Layout --------------------------------------------------------------------

int TForm4::ClientHeight() const
{
    return height();
}

int TForm4::ClientWidth() const
{
    const int view_height = height() - tool_bar_height;
    if (column->height() > view_height) {
        return std::max(0, width() - style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr,
                                                          scroll->verticalScrollBar()));
    }
    return width();
}

void TForm4::MyRepaint()
{
    if (laying_out_) {
        return;
    }
    const int view_height = height() - tool_bar_height;
    int client_width = width();
    int content_height = LayOut(client_width, ClientHeight());
    if (content_height > view_height) {
        client_width -= style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr,
                                             scroll->verticalScrollBar());
        content_height = LayOut(client_width, ClientHeight());
    }
    laying_out_ = true;
    column->resize(std::max(0, client_width), content_height);
    laying_out_ = false;
}

void TForm4::MyRepaint(int client_width, int client_height)
{
    const int content_height = LayOut(client_width, client_height);
    laying_out_ = true;
    column->resize(std::max(0, client_width), content_height);
    laying_out_ = false;
}

void TForm4::SetGridClientHeight(QTableWidget* grid, int client_height)
{
    grid->resize(grid->width(), std::max(0, client_height) + 2 * grid->frameWidth());
}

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
    grid->horizontalHeader()->setDefaultSectionSize(width);
    for (int c = 0; c < grid->columnCount(); ++c) {
        grid->horizontalHeader()->resizeSection(c, width);
    }
}

int TForm4::LayOut(int cw, int ch)
{
    // Column coordinates: the column starts below the tool bar.
    const int m = vemra::RoundHalfEven(0.05 * cw);
    const int width = std::max(0, cw - 2 * m);

    header->adjustSize();
    header->move(m, header_top - tool_bar_height);

    // Square charts, two or more times as high as wide in a window twice as
    // wide as high or wider. A window higher than wide keeps them square:
    // a factor of cw / ch = 0 would hide all three charts.
    const int chart_height = std::max(1, ch > 0 ? cw / ch : 1) * width;
    Chart1->setGeometry(m, Bottom(header) + gap, width, chart_height);

    lerror->adjustSize();
    lerror->move(m, Bottom(Chart1) + gap);
    check->adjustSize();
    check->move(lerror->x() + lerror->width(), lerror->y());

    int next = Bottom(lerror) + gap;
    if (!grid1->isHidden()) {
        const int frame = 2 * grid1->frameWidth();
        const int client_height = (default_row_height + grid_line_width) * grid1->rowCount();
        if (grid1->columnCount() == 2) {
            const int grid_width = cw / 5;
            grid1->setGeometry(m, next, grid_width, client_height + frame);
            SetGridColumnWidth(grid1, (grid_width - frame) / 2);
        } else {
            grid1->setGeometry(m, next, width, client_height + frame);
            SetGridColumnWidth(grid1, (width - frame) / 5 - 2);
        }
        next = Bottom(grid1) + gap;
    }

    chart1b->setGeometry(m, next, width, chart_height);
    label1b->adjustSize();
    label1b->move(m, Bottom(chart1b) + gap);
    grid1b->setGeometry(m, Bottom(label1b) + gap, width,
                        grid1b_client_height_ + 2 * grid1b->frameWidth());
    SetGridColumnWidth(grid1b, (width - 2 * grid1b->frameWidth()) / 6 - 2);

    Chart2->setGeometry(m, Bottom(grid1b) + gap, width, chart_height);
    ldesc->adjustSize();
    ldesc->move(m, Bottom(Chart2) + gap);
    Grid2->setGeometry(m, Bottom(ldesc) + gap, width, grid2_height);
    SetGridColumnWidth(Grid2, (width - 2 * Grid2->frameWidth()) / 5 - 2);

    linfer->adjustSize();
    linfer->move(m, Bottom(Grid2) + gap);
    Grid3->setGeometry(m, Bottom(linfer) + gap, width, grid3_height);
    SetGridColumnWidth(Grid3, (width - 2 * Grid3->frameWidth()) / 7 - 2);

    // The legend is as high as twice its text measured as one wrapped
    // paragraph in the memo's width.
    const int frame = 2 * footer->frameWidth();
    const int memo_client_width =
        std::max(1, width - frame -
                        style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr,
                                             footer->verticalScrollBar()));
    const QFontMetrics metrics(footer->font());
    const int text_height =
        metrics.boundingRect(QRect(0, 0, memo_client_width, INT_MAX / 2), Qt::TextWordWrap,
                             LegendMeasureText()).height();
    footer->setGeometry(m, Bottom(Grid3) + gap, width, 2 * text_height + frame);
    footer->setLineWrapMode(QPlainTextEdit::WidgetWidth);

    return Bottom(footer) + gap;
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
    using namespace vemra;
    QFont font = print_font;
    font.setBold(false);
    font.setItalic(false);
    font.setUnderline(false);
    // The printer keeps the number of copies chosen in the print dialog.
    SetPrinterFont(*print_dialog, font);
    // What the window shows now, held for the whole printout: repaints run
    // at every page break.
    const ResearchResults results = results_;
    const bool items_shown = !grid1->isHidden();
    const QString items_title = lerror->text();
    const QString classes_title = label1b->text();
    const QString descriptive_title = ldesc->text();
    const QString inferential_title = linfer->text();
    const QStringList legend = footer->toPlainText().split(QLatin1Char('\n'));
    const CustomPrintState& page = PrintState();
    const auto text = [&page](const QString& line, int style, int layout, bool advance) {
        PrintText(line, 0, 100, style, layout, false, false, advance, page.CurrentY);
    };
    const auto blank = [&text] { text(QString(), style_regular, layout_left, true); };

    RunPrintJob(windowTitle(), [&] {
        text(results.header, style_regular, layout_paragraph, false);
        if (items_shown) {
            blank();
            text(items_title, style_bold_italic, layout_left, true);
            blank();
            PrintGrid(results.grid1);
        }
        blank();
        text(classes_title, style_bold_italic, layout_paragraph, false);
        blank();
        PrintGrid(results.grid1b);
        blank();
        text(descriptive_title, style_bold_italic, layout_left, true);
        blank();
        PrintGrid(results.Grid2);
        blank();
        text(inferential_title, style_bold_italic, layout_left, true);
        blank();
        PrintGrid(results.Grid3);
        // The legend's lines are single lines; one too long for the page's
        // width is wrapped rather than cut short.
        for (const QString& line : legend) {
            PrintLine(line, 0, 100, style_regular, page.CurrentY);
        }
        PrintPageNumber();
    });
}

void TForm4::PrintGrid(const vemra::ResultGrid& grid)
{
    using namespace vemra;
    const std::vector<ColumnBand> bands = GridColumnBands(grid.columnCount());
    if (bands.empty()) {
        return;
    }
    const int last = grid.columnCount() - 1;
    const QStringList heading = grid.row(0);
    const CustomPrintState& page = PrintState();
    for (int r = 0; r < grid.rowCount(); ++r) {
        const QStringList cells = grid.row(r);
        MeasureRowHeight(cells, bands);
        for (int c = 0; c <= last; ++c) {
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
                    MeasureRowHeight(cells, bands);
                }
            }
            PrintText(cells.at(c), bands[c].from, bands[c].to, style_regular, layout_cell,
                      c == 0 || r == 0, true, c == last, page.CurrentY);
        }
    }
}

void TForm4::FormKeyDown(int key)
{
    QScrollBar* bar = scroll->verticalScrollBar();
    if (key == Qt::Key_PageUp) {
        bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    } else if (key == Qt::Key_PageDown) {
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    }
}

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

bool TForm4::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const bool paging = key == Qt::Key_PageUp || key == Qt::Key_PageDown;
        // A key goes to the focused control first and then, while ignored,
        // up to its parents: the window previews it once, at the first.
        if (watched == QApplication::focusWidget()) {
            FormKeyDown(key);
            key_previewed_ = true;
        }
        // The scroll area would page again when the key reaches it.
        if (watched == scroll && paging) {
            return true;
        }
        return false;
    }
    if (event->type() == QEvent::KeyRelease) {
        key_previewed_ = false;
        return false;
    }
    if (event->type() == QEvent::Wheel) {
        // Everywhere in the column but in the legend, which scrolls itself
        // (and passes the wheel on at its ends).
        auto* widget = qobject_cast<QWidget*>(watched);
        const bool window_wheel =
            widget != nullptr &&
            (widget == scroll->viewport() || widget == column || column->isAncestorOf(widget)) &&
            widget != footer && !footer->isAncestorOf(widget);
        if (window_wheel) {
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
        FormKeyDown(event->key());
    }
    key_previewed_ = false;
    QDialog::keyPressEvent(event);
}

void TForm4::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    MyRepaint();
}

void TForm4::hideEvent(QHideEvent* event)
{
    if (Form7) {
        Form7->ReleaseFrom(this);
    }
    QDialog::hideEvent(event);
}

void TForm4::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    MyRepaint();
}
