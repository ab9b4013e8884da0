// The results window: header, tables, charts and legend of the current
// research, laid out one below the other in a single scrolling column whose
// geometry follows the window's width. The window computes nothing: it
// shows the ResearchResults value that scoring or archive loading built.
#pragma once

#include "results/ResultsLayout.h"
#include "scoring/ResearchResults.h"

#include <QDialog>
#include <QFont>
#include <QFontMetrics>
#include <QIcon>
#include <QList>

#include <memory>

class QAction;
class QAreaSeries;
class QCheckBox;
class QChart;
class QChartView;
class QGraphicsItem;
class QLabel;
class QLineSeries;
class QPieSeries;
class QPlainTextEdit;
class QPrinter;
class QScrollArea;
class QTableWidget;
class QToolBar;
class QToolButton;
class QValueAxis;

class TForm4 : public QDialog {
    Q_OBJECT
public:
    explicit TForm4(QWidget* parent = nullptr);
    ~TForm4() override;

    // Grid geometry in pixels: the height of a row without its line, and
    // the width of the line drawn between cells.
    static constexpr int default_row_height = vemra::grid_row_height;
    static constexpr int grid_line_width = vemra::grid_line;
    static constexpr int gap = vemra::column_gap;
    static constexpr int header_top = 42;  // in window coordinates, below the tool bar

    // The horizontal scale a grid cell draws its text with: 1 when the text
    // fits the `available` width, else the factor that narrows it to fit.
    static double TextScale(const QFontMetrics& metrics, const QString& text, int available);

    QToolBar* ToolBar1 = nullptr;  // the tool bar at the top: the print commands and help
    QList<QIcon> il;  // pictures of the five tool buttons
    QToolButton* printText = nullptr;     // prints the text of the results (all but the charts)
    QToolButton* PrintChart1 = nullptr;   // prints the chart of the errors for each item
    QToolButton* PrintChart1b = nullptr;  // prints the chart of the error classes
    QToolButton* PrintChart2 = nullptr;   // prints the chart of the errors by quadrant
    QToolButton* tHelp = nullptr;         // shows the help window, not modal

    QScrollArea* scroll = nullptr;  // the window's scrolling client area
    QWidget* column = nullptr;      // what scrolls: every control below

    // The research header: one line per field, caption and value.
    QLabel* header = nullptr;
    QChartView* Chart1 = nullptr;   // chart of the error of each item
    QLineSeries* Series1 = nullptr; // its line: item number across, error in pixels up
    QLabel* lerror = nullptr;       // "Errors for each item:", the title of grid1
    QCheckBox* check = nullptr;     // right of lerror: shows or hides grid1
    // The table of the items: number and error, and with a second task its
    // stimulus, answer and result; the last row holds the total error.
    QTableWidget* grid1 = nullptr;
    // Chart of the number of items in each error class (percent of the
    // screen diagonal across).
    QChartView* chart1b = nullptr;
    // The bars of the error classes, one area per non-empty class, in the
    // order of the classes; their marks show label and value.
    QList<QAreaSeries*> series1b;
    // The bars' marks, in the order of series1b.
    const QList<QGraphicsItem*>& BinMarks() const { return bin_marks_; }
    QLabel* label1b = nullptr;       // the title of grid1b
    QTableWidget* grid1b = nullptr;  // number of items in each error class, 6 columns
    QChartView* Chart2 = nullptr;    // pie chart of the errors by screen quadrant
    QPieSeries* Series2 = nullptr;   // its slices, one per quadrant
    QLabel* ldesc = nullptr;         // "Descriptive statistics:", the title of Grid2
    // Descriptive statistics: M, SD, skewness and standard error of LEFT,
    // RIGHT, UP, DOWN and TOTAL.
    QTableWidget* Grid2 = nullptr;
    QLabel* linfer = nullptr;        // "Inferential statistics:", the title of Grid3
    // Inferential statistics: t test and F test of LEFT-RIGHT and UP-DOWN.
    QTableWidget* Grid3 = nullptr;
    QPlainTextEdit* footer = nullptr;  // the legend, read-only

    // The printer the print dialog sets up: its choice and number of copies
    // serve every print command.
    std::unique_ptr<QPrinter> print_dialog;
    // The printing font; no dialog shows it.
    QFont print_font;

    // Shows a research: header, every cell of the four tables and the three
    // charts, then lays the window out anew.
    void ShowResults(const vemra::ResearchResults& results);
    // The research the window shows.
    const vemra::ResearchResults& Results() const { return results_; }

    // Lays out every control for the window's client area.
    void MyRepaint();
    // The same for a client area of the given size.
    void MyRepaint(int client_width, int client_height);
    // The client area: the width the column may use (less the vertical
    // scroll bar when the column is taller than the window) and the whole
    // inside height.
    int ClientWidth() const;
    int ClientHeight() const;

    // Empties the four tables at their sizes, writes their fixed headings
    // and gives grid1b the height of its rows.
    void SetUpHeadings();
    // Every cell of a table, at its current size, becomes empty.
    void ClearGrid(QTableWidget* grid);

    // Page Up and Page Down scroll the window by one page.
    void FormKeyDown(int key);
    // Five lines of the vertical scroll bar per wheel notch.
    void FormMouseWheelDown();
    void FormMouseWheelUp();

    // The legend lines as one text, each followed by the six characters
    // "#13#10", from which the legend's height is measured.
    static QString LegendMeasureText();

    // The text printout on the printer of print_dialog: header, table
    // titles, the tables (the item table only while it is shown) and the
    // legend, on numbered pages.
    void PrintResults();
    // One table, each row a strip of framed cells, the heading row repeated
    // at the top of every further page.
    void PrintGrid(const vemra::ResultGrid& grid);

public Q_SLOTS:
    void checkClick();
    void tHelpClick();
    void PrintTextClick();
    void PrintChart1Click();
    void PrintChart1bClick();
    void PrintChart2Click();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void CreateCharts();
    QTableWidget* CreateGrid(const QString& name);
    void ShowGrid(QTableWidget* grid, const vemra::ResultGrid& cells);
    void ShowGrids();
    void ShowItemChart();
    void ShowBinChart();
    void ShowQuadrantChart();
    void PlaceBinMarks();
    void SetGridClientHeight(QTableWidget* grid, int client_height);
    void SetGridColumnWidth(QTableWidget* grid, int width);
    int VerticalScrollBarWidth() const;
    // What the column's layout needs to know of the controls, for a client
    // area of the given size.
    vemra::ColumnInput ColumnControls(int client_width, int client_height);
    // Places every control and sizes the column as laid out.
    void LayOut(const vemra::ColumnGeometry& geometry);

    vemra::ResearchResults results_;
    QList<QGraphicsItem*> bin_marks_;
    int grid1b_client_height_ = 0;
    int wheel_delta_ = 0;
    bool laying_out_ = false;
    bool key_previewed_ = false;
};

extern TForm4* Form4;
