/*
 * Shows four tables of the research database in tabbed read-only grids, with a legend of the
 * fields below and a status bar, and exports the table of the chosen tab to a file. The
 * constructor builds the widgets and connects the signals, then FormCreate opens the four models
 * and sets up delegates, column widths and export file types. Each showing, and the Refresh
 * button, goes through Requery, which reads the current tab at once and marks the others stale, to
 * be read when they are chosen. On a PostgreSQL server the rows arrive later through Refreshed, so
 * the status text and the grid's position are settled there and not after the request. The export
 * builds its own statement and reads the table anew, on a server with a separate connection and
 * thread.
 */
#include "database/Unit6.h"

#include "database/export/ExportMeter.h"

#include "base/Dialogs.h"
#include "base/KeepOnScreen.h"
#include "app/Unit1.h"
#include "app/Unit7.h"
#include "app/Unit8.h"
#include "database/export/ADOExport.h"
#include "database/export/ExportData.h"
#include "database/ExportFileTypes.h"
#include "database/PagedTableModel.h"
#include "database/ResearchDatabase.h"
#include "database/ServerWait.h"
#include "database/StatusTexts.h"
#include "database/TableColumns.h"
#include "run/ResearchState.h"
#include "scoring/ResultFormat.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QShowEvent>
#include <QSplitter>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QStyledItemDelegate>

#include <algorithm>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <atomic>
#include <cmath>

// Null until a TForm6 is constructed and again after that one is destroyed, so test it before use.
TForm6* Form6 = nullptr;

using namespace vemra;

namespace {

// Shows one column's values by the kind of its field: times of day as
// hh:mm:ss (the display format of `duration`), reals with all their digits
// in fixed notation with the system's decimal separator (the default
// display keeps six digits only), numbers aligned to the right.
class ColumnDelegate : public QStyledItemDelegate {
public:
    // Both settings are fixed for the life of the delegate, so a column whose kind changes needs a
    // new one. FormatColumns gives each column its own instance.
    ColumnDelegate(ExportKind kind, bool time_of_day, QObject* parent)
        : QStyledItemDelegate(parent), kind_(kind), time_of_day_(time_of_day)
    {
    }

    QString displayText(const QVariant& value, const QLocale& locale) const override
    {
        if (!value.isValid() || value.isNull()) {
            return QString();
        }
        // The time test comes before the kind, so a duration column held as a real is shown as a
        // time and not as a number. A value that ToTimeOfDay cannot turn into a valid time falls
        // through to the default display.
        if (time_of_day_) {
            const QTime t = ToTimeOfDay(value);
            if (t.isValid()) {
                return t.toString(QStringLiteral("hh:mm:ss"));
            }
        } else if (kind_ == ExportKind::Real) {
            // Text that is no number, an infinity or a NaN is not given to FormatNumber and gets
            // the default display below.
            bool ok = false;
            const double v = value.toDouble(&ok);
            if (ok && std::isfinite(v)) {
                return FormatNumber(v, stored_real_format);
            }
        }
        return QStyledItemDelegate::displayText(value, locale);
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        // The base class fills the option from the model first, alignment included; set before
        // this call, the alignment could be overwritten.
        QStyledItemDelegate::initStyleOption(option, index);
        if (kind_ == ExportKind::Integer || kind_ == ExportKind::Real) {
            option->displayAlignment = Qt::AlignRight | Qt::AlignVCenter;
        }
    }

private:
    ExportKind kind_;
    bool time_of_day_;
};

// A column of the table's own by its declared kind, any other by the kind
// of its field.
int GridColumnWidth(const QString& name, ExportKind field_kind)
{
    // The declaration wins over the field because the kind a driver reports can differ from the
    // one the column was declared with. Below, any field kind other than text and real gets the
    // width of an integer column.
    if (const ResearchColumn* declared = FindColumn(name)) {
        return ColumnWidth(declared->kind);
    }
    return ColumnWidth(field_kind == ExportKind::Text   ? ColumnKind::Text
                       : field_kind == ExportKind::Real ? ColumnKind::Real
                                                        : ColumnKind::Integer);
}

// Builds a grid that shows `model` without owning it: a Qt view never deletes its model, so the
// caller keeps it alive, here as a child of the dialog. One cell at a time is selected, and the
// current cell is what RequeryGrid and navClick take as the current record.
QTableView* ReadOnlyGrid(QWidget* parent, const QString& name, QAbstractItemModel* model)
{
    auto* grid = new QTableView(parent);
    grid->setObjectName(name);
    grid->setModel(model);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectItems);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setShowGrid(true);
    // Tab leaves the grid for the next control; the arrow keys move
    // within it.
    grid->setTabKeyNavigation(false);
    grid->setWordWrap(false);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grid->horizontalHeader()->setHighlightSections(false);
    grid->verticalHeader()->setVisible(true);
    grid->verticalHeader()->setDefaultSectionSize(18);
    return grid;
}

// The display and width of each column by its kind.
void FormatColumns(QTableView* grid, const QSqlRecord& record)
{
    // The column number is the position in the record, so the record must be that of the model
    // shown in this grid, with the columns in the same order. An empty record sets nothing.
    for (int i = 0; i < record.count(); ++i) {
        const ExportColumn column = DescribeColumn(record.field(i));
        const bool duration =
            record.fieldName(i).compare(QLatin1String("duration"), Qt::CaseInsensitive) == 0;
        // The view does not take ownership of a column's delegate; the grid is given as its parent
        // so that the two are deleted together.
        grid->setItemDelegateForColumn(i, new ColumnDelegate(column.kind, duration, grid));
        grid->setColumnWidth(i, GridColumnWidth(record.fieldName(i), column.kind));
    }
}

// Makes a flat text button for the bar. An ampersand in `text` makes Qt set a shortcut from the
// letter after it and drop the earlier one, so a caller that wants its own key calls setShortcut
// after this. StrongFocus lets a click take the focus as well as Tab.
QToolButton* BarButton(QWidget* parent, const QString& name, const QString& text)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(text);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::StrongFocus);
    return b;
}

QToolButton* NavButton(QWidget* parent, const QString& name, QStyle::StandardPixmap icon,
                       const QString& hint)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setIcon(parent->style()->standardIcon(icon));
    b->setToolTip(hint);
    b->setAutoRaise(true);
    // Five buttons of 44 pixels fill the 220 pixels the constructor gives to `nav`; a button more,
    // or a wider one, needs both numbers changed.
    b->setFixedSize(44, 25);
    return b;
}

// The export of `statement` from the server at `location` on a connection
// of this thread's own, every wait bounded; `cut` lets the examiner's
// Cancel end a wait at once. Throws ExportCancelled when cancelled and
// ExportError, naming the server, when it fails.
void ExportFromServer(const QString& location, const QString& server, const QString& statement,
                      const QString& file, int code, ServerCut& cut, const Dialogs::ProgressReport& report,
                      const Dialogs::ProgressTotal& set_total)
{
    // Qt keeps connections in one register by name, and opening a second under a name in use
    // replaces the first. The counter gives each export a name of its own, the first ending in 1
    // and the next in 2; it is atomic because exports run on other threads.
    static std::atomic<int> exports{0};
    const ServerCut::Scope cut_scope(cut);
    ResearchDatabase db(QStringLiteral("vemra-window-export-%1").arg(++exports));
    if (!db.open(location, DatabaseAccess::ReadOnly)) {
        // A Cancel during the connecting shows itself as a failed open, so the cut is asked about
        // before the failure is reported as an unreachable server.
        if (cut.wasCut()) {
            throw ExportCancelled();
        }
        throw ExportError(QStringLiteral("The database %1 cannot be reached: %2").arg(server, db.lastError()));
    }
    QSqlDatabase connection = db.database();
    // A server that stops answering ends the export after the stated wait.
    ServerWait wait(connection);
    try {
        // The count and the rows come from one snapshot, so that the bar
        // runs to the rows written whatever others store meanwhile; the
        // export keeps the transaction and changes nothing in it. A
        // statement that cannot be counted is exported without a count.
        bool snapshot = connection.transaction();
        if (snapshot) {
            // PostgreSQL accepts a change of isolation level only before the first query of a
            // transaction, so this has to stay ahead of the count. At the default level the count
            // and the export would each see the rows committed at their own start.
            QSqlQuery(connection).exec(QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY"));
            QSqlQuery count(connection);
            // The statement is placed in parentheses as a subquery, so it must be a single select
            // without a closing semicolon.
            if (count.exec(QStringLiteral("SELECT COUNT(*) FROM (%1) AS rows_to_export").arg(statement)) &&
                count.next()) {
                // The bar counts rows once for every pass the format makes over them: 1000 rows in
                // a format for which ExportPasses gives 2 make a total of 2000.
                set_total(count.value(0).toLongLong() * ExportPasses(code));
            } else {
                // A failed statement ends a server's transaction.
                count.finish();
                // Until the rollback PostgreSQL refuses every further statement of the failed
                // transaction, the export's own included. Clearing `snapshot` then keeps the end
                // of the function from rolling back a transaction that no longer exists.
                connection.rollback();
                snapshot = false;
            }
        }
        // Each report of progress is also told to the wait, so that the time limit follows the
        // flow of rows and not the length of the whole export. The result of `report` goes back to
        // ExportQuery unchanged.
        ExportQuery(connection, statement, file, code, QStringLiteral("data"), [&](qint64 rows) {
            wait.progress();
            return report(rows);
        });
        if (snapshot) {
            connection.rollback();
        }
    } catch (const ExportCancelled&) {
        throw;
    } catch (const ExportError& e) {
        // The order of these tests decides what the examiner reads. A cut or an expired wait can
        // also leave the connection broken, so both are asked about before ConnectionLost;
        // otherwise a Cancel would be announced as an unreachable server. An error that fits none
        // of the three, such as one in writing the file, passes on as it is.
        if (cut.wasCut()) {
            throw ExportCancelled();
        }
        if (wait.expired()) {
            throw ExportError(WaitExpiredText(server, wait.seconds()));
        }
        if (ConnectionLost(connection)) {
            throw ExportError(QStringLiteral("The database %1 cannot be reached: %2").arg(server, e.message()));
        }
        throw;
    }
}

} // namespace

// Builds the window in the order its parts need each other: the models before the grids that show
// them, the widgets before the connections, and FormCreate last, because it measures the splitter
// and fills the grids. The tabs are added before currentChanged is connected, so building them
// starts no read.
TForm6::TForm6(QWidget* parent)
    : QDialog(parent)
{
    Form6 = this;
    setObjectName(QStringLiteral("Form6"));
    vemra::KeepOnScreen(this, vemra::ScreenFit::Inside);
    setWindowTitle(QStringLiteral("Database Vemra"));
    setSizeGripEnabled(true);
    QFont f = font();
    f.setPixelSize(11);
    setFont(f);
    resize(800, 600);
    setMinimumSize(640, 480);

    bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("bar"));
    bar->setFixedHeight(25);
    auto* bar_layout = new QHBoxLayout(bar);
    bar_layout->setContentsMargins(0, 0, 0, 0);
    bar_layout->setSpacing(0);
    // Alt and the underlined letter press a command, as in the main
    // window; the keys are set as well where the platform underlines none.
    btnSave = BarButton(bar, QStringLiteral("btnSave"), QStringLiteral("&Export"));
    // Comes after BarButton has set the text, because setting a text with an ampersand replaces
    // the shortcut.
    btnSave->setShortcut(QKeySequence(Qt::ALT | Qt::Key_E));
    btnSave->setToolTip(QStringLiteral("Export (Save) Data to a file"));
    btnHelp = BarButton(bar, QStringLiteral("btnHelp"), QStringLiteral("&Help"));
    btnHelp->setShortcut(QKeySequence(Qt::ALT | Qt::Key_H));
    about = BarButton(bar, QStringLiteral("about"), QStringLiteral("&About"));
    about->setShortcut(QKeySequence(Qt::ALT | Qt::Key_A));
    nav = new QWidget(bar);
    nav->setObjectName(QStringLiteral("nav"));
    nav->setFixedSize(220, 25);
    auto* nav_layout = new QHBoxLayout(nav);
    nav_layout->setContentsMargins(0, 0, 0, 0);
    nav_layout->setSpacing(0);
    navFirst = NavButton(nav, QStringLiteral("navFirst"), QStyle::SP_MediaSkipBackward, QStringLiteral("First record"));
    navPrior = NavButton(nav, QStringLiteral("navPrior"), QStyle::SP_MediaSeekBackward, QStringLiteral("Prior record"));
    navNext = NavButton(nav, QStringLiteral("navNext"), QStyle::SP_MediaSeekForward, QStringLiteral("Next record"));
    navLast = NavButton(nav, QStringLiteral("navLast"), QStyle::SP_MediaSkipForward, QStringLiteral("Last record"));
    navRefresh = NavButton(nav, QStringLiteral("navRefresh"), QStyle::SP_BrowserReload, QStringLiteral("Refresh data"));
    for (QToolButton* b : {navFirst, navPrior, navNext, navLast, navRefresh}) {
        nav_layout->addWidget(b);
    }
    // The casts give the list one element type; Qt's button pointers and the plain widget pointer
    // `nav` would not be deduced as one.
    for (QWidget* w : {static_cast<QWidget*>(btnSave), static_cast<QWidget*>(btnHelp),
                       static_cast<QWidget*>(about), nav}) {
        bar_layout->addWidget(w);
    }
    bar_layout->addStretch(1);

    splitter = new QSplitter(Qt::Vertical, this);
    splitter->setObjectName(QStringLiteral("splitter"));
    splitter->setChildrenCollapsible(false);
    splitter->setHandleWidth(4);

    // One model for each tab, all children of the dialog. The object names equal the member names.
    table = new PagedTableModel(this);
    table->setObjectName(QStringLiteral("table"));
    items = new PagedTableModel(this);
    items->setObjectName(QStringLiteral("items"));
    displays = new PagedTableModel(this);
    displays->setObjectName(QStringLiteral("displays"));
    markers = new PagedTableModel(this);
    markers->setObjectName(QStringLiteral("markers"));
    tabs = new QTabWidget(splitter);
    tabs->setObjectName(QStringLiteral("tabs"));
    tabs->setDocumentMode(true);
    dbgrid = ReadOnlyGrid(tabs, QStringLiteral("dbgrid"), table);
    itemgrid = ReadOnlyGrid(tabs, QStringLiteral("itemgrid"), items);
    // The order of the addTab calls fixes the tab numbers 0 to 3 on which showingItems,
    // showingDisplays, showingMarkers and the stale_ flags rely. A tab put in between shifts them
    // all.
    tabs->addTab(dbgrid, QStringLiteral("Researches (Vemra)"));
    tabs->addTab(itemgrid, QStringLiteral("Items (VemraItems)"));
    displaygrid = ReadOnlyGrid(tabs, QStringLiteral("displaygrid"), displays);
    tabs->addTab(displaygrid, QStringLiteral("Display (VemraDisplay)"));
    markergrid = ReadOnlyGrid(tabs, QStringLiteral("markergrid"), markers);
    tabs->addTab(markergrid, QStringLiteral("Markers (VemraMarkers)"));

    legend = new QWidget(splitter);
    legend->setObjectName(QStringLiteral("legend"));
    auto* legend_layout = new QVBoxLayout(legend);
    legend_layout->setContentsMargins(0, 0, 0, 0);
    memo = new QPlainTextEdit(legend);
    memo->setObjectName(QStringLiteral("memo"));
    memo->setReadOnly(true);
    memo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QFont memo_font = memo->font();
    memo_font.setPixelSize(13);
    memo->setFont(memo_font);
    memo->setToolTip(QStringLiteral("Use right mouse button to copy text"));
    memo->setPlainText(LegendText());
    legend_layout->addWidget(memo);

    // Places the tabs at index 0 and the legend at 1, the order in which FormCreate gives the
    // sizes. With the stretch factors 1 and 0, height gained by enlarging the window goes to the
    // grids. Handle 1 is the one between the two; a splitter's handle 0 is always hidden.
    splitter->addWidget(tabs);
    splitter->addWidget(legend);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);
    splitter->handle(1)->setToolTip(QStringLiteral("Split screen here with mouse"));

    status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("status"));
    status->setSizeGripEnabled(false);
    statusText = new QLabel(status);
    statusText->setObjectName(QStringLiteral("statusText"));
    status->addWidget(statusText, 1);
    writtenText = new QLabel(status);
    writtenText->setObjectName(QStringLiteral("writtenText"));
    writtenText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    status->addWidget(writtenText);
    databaseText = new QLabel(status);
    databaseText->setObjectName(QStringLiteral("databaseText"));
    databaseText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    status->addPermanentWidget(databaseText);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(splitter, 1);
    layout->addWidget(status);

    connect(btnSave, &QToolButton::clicked, this, &TForm6::btnSaveClick);
    connect(btnHelp, &QToolButton::clicked, this, &TForm6::btnHelpClick);
    connect(about, &QToolButton::clicked, this, &TForm6::aboutClick);
    // Reads a tab's table only when it is first chosen after a Requery. After a Refresh on tab 0
    // the flags of the other tabs are set; choosing tab 2 then reads the displays alone and clears
    // its flag, so going back and forth reads nothing more. The index is -1 when no tab is
    // current, and max turns that into 0.
    connect(tabs, &QTabWidget::currentChanged, this, [this] {
        const auto tab = static_cast<std::size_t>(std::max(0, tabs->currentIndex()));
        if (tab < stale_.size() && stale_[tab]) {
            RequeryGrid(currentGrid(), currentModel());
            stale_[tab] = false;
        }
        ShowCurrentTable();
    });
    // A read that fails, also one that a paint of the grid asked for, is
    // said in the status bar.
    connect(table, &PagedTableModel::readFailure, this, &TForm6::ShowReadFailure);
    connect(items, &PagedTableModel::readFailure, this, &TForm6::ShowReadFailure);
    connect(displays, &PagedTableModel::readFailure, this, &TForm6::ShowReadFailure);
    connect(markers, &PagedTableModel::readFailure, this, &TForm6::ShowReadFailure);
    // The signal carries only the outcome, so each connection adds which model it came from;
    // Refreshed needs that to find the grid.
    connect(table, &PagedTableModel::refreshed, this, [this](bool ok) { Refreshed(table, ok); });
    connect(items, &PagedTableModel::refreshed, this, [this](bool ok) { Refreshed(items, ok); });
    connect(displays, &PagedTableModel::refreshed, this, [this](bool ok) { Refreshed(displays, ok); });
    connect(markers, &PagedTableModel::refreshed, this, [this](bool ok) { Refreshed(markers, ok); });
    // The tabs switch from anywhere in the window, the grids included.
    const auto switch_tab = [this](int step) {
        // The count is added before the remainder is taken because the remainder of a negative
        // number is negative in C++. From tab 0 one step back gives (0 - 1 + 4) % 4 = 3, the last
        // tab; from tab 3 one step on gives 8 % 4... that is (3 + 1 + 4) % 4 = 0.
        tabs->setCurrentIndex((tabs->currentIndex() + step + tabs->count()) % tabs->count());
    };
    // Qt reports Tab with Shift held as Key_Backtab, with or without the Shift modifier, so the
    // way back is bound in both forms.
    for (const auto& [key, step] : {std::pair{QKeySequence(Qt::CTRL | Qt::Key_Tab), 1},
                                    std::pair{QKeySequence(Qt::CTRL | Qt::Key_PageDown), 1},
                                    std::pair{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), -1},
                                    std::pair{QKeySequence(Qt::CTRL | Qt::Key_Backtab), -1},
                                    std::pair{QKeySequence(Qt::CTRL | Qt::Key_PageUp), -1}}) {
        auto* shortcut = new QShortcut(key, this);
        connect(shortcut, &QShortcut::activated, this, [switch_tab, step = step] { switch_tab(step); });
    }
    int button = 0;
    // The buttons are numbered 0 to 4 in this order, and navClick decides by these numbers.
    // `button` is captured by value, so each connection keeps the number it had when it was made.
    for (QToolButton* b : {navFirst, navPrior, navNext, navLast, navRefresh}) {
        connect(b, &QToolButton::clicked, this, [this, button] { navClick(button); });
        ++button;
    }

    FormCreate();
}

TForm6::~TForm6()
{
    // When another TForm6 has been constructed since, the pointer belongs to that one and is left
    // alone.
    if (Form6 == this) {
        Form6 = nullptr;
    }
}

// The statement the export runs for the first tab. Its order is by the same column that FormCreate
// names as the key of the model, and the same holds for the other three statements. None ends in a
// semicolon, since the export also wraps them in a count.
QString TForm6::TableStatement()
{
    return QStringLiteral("select * from Vemra order by id");
}

QString TForm6::ItemStatement()
{
    return QStringLiteral("select * from VemraItems order by research_id, item");
}

// Each legend is followed by an empty string, which the join turns into a blank line between the
// entries. The columns come from ItemColumns, so a column added there appears here without a
// change. The other legends are built in the same way.
QString TForm6::ItemLegendText()
{
    QStringList lines;
    lines << QStringLiteral("Table fields legend:") << QString();
    for (const ResearchColumn& column : ItemColumns()) {
        lines << QString::fromLatin1(column.legend) << QString();
    }
    lines << QString(37, QLatin1Char('-')) << QString();
    lines << QStringLiteral("One row per item of every research stored since the table was added.");
    return lines.join(QLatin1Char('\n'));
}

QString TForm6::DisplayStatement()
{
    return QStringLiteral("select * from VemraDisplay order by research_id");
}

QString TForm6::DisplayLegendText()
{
    QStringList lines;
    lines << QStringLiteral("Table fields legend:") << QString();
    for (const ResearchColumn& column : DisplayColumns()) {
        lines << QString::fromLatin1(column.legend) << QString();
    }
    lines << QString(37, QLatin1Char('-')) << QString();
    lines << QStringLiteral("One row per research stored since the table was added: the screen, the viewing "
                            "distance and the research's errors in degrees of visual angle, for an eye at "
                            "the viewing distance in front of the fixation cross. The angle between two points "
                            "is the exact angle between their lines of sight.");
    return lines.join(QLatin1Char('\n'));
}

QString TForm6::MarkerStatement()
{
    return QStringLiteral("select * from VemraMarkers order by research_id, marker");
}

QString TForm6::MarkerLegendText()
{
    QStringList lines;
    lines << QStringLiteral("Table fields legend:") << QString();
    for (const ResearchColumn& column : MarkerColumns()) {
        lines << QString::fromLatin1(column.legend) << QString();
    }
    lines << QString(37, QLatin1Char('-')) << QString();
    lines << QStringLiteral("One row per event marker of every research run with markers on, in the order "
                            "the events happened. A marker's delay is written_ms - frame_ms; a marker with "
                            "a failure was not sent to the recorder.");
    return lines.join(QLatin1Char('\n'));
}

QString TForm6::LegendText()
{
    QStringList lines;
    lines << QStringLiteral("Table fields legend:") << QString();
    for (const ResearchColumn& column : ResearchColumns()) {
        lines << QString::fromLatin1(column.legend) << QString();
    }
    lines << QString(37, QLatin1Char('-')) << QString();
    lines << QStringLiteral("The dependent variable for all Descriptive and Inferential statistics is the "
                            "error value expressed in pixels.");
    lines << QStringLiteral("\"Repeated measures\" t-test (ANOVA) = \"paired samples\" = \"dependent samples\".");
    return lines.join(QLatin1Char('\n'));
}

// Runs once, at the end of the constructor. Each step depends on the one before: the columns are
// known only after a model is opened, and the delegates and widths need the columns.
void TForm6::FormCreate()
{
    // 1. The legend takes a third of the client height.
    // The layout is done first, so that the splitter knows its own height.
    layout()->activate();
    const int client_height = height();
    // The share is taken from the whole window and the grids get what is left of the splitter. At
    // a height of 600 the legend gets 198; if the splitter is 550 high, the grids get 550 - 4 -
    // 198 = 348. The max keeps the grids' size above zero in a very low window.
    const int legend_height = int(std::lround(client_height * 33.0 / 100.0));
    const int grid_height = std::max(1, splitter->height() - splitter->handleWidth() - legend_height);
    splitter->setSizes({grid_height, legend_height});

    // 2. Without a database the data set stays closed and nothing is prepared.
    if (Research().database_unavailable || !Form1 || !Form1->con.isOpen()) {
        return;
    }
    // 3. The data set on the main window's connection. Opening it reads
    // the columns only: the rows are counted at each showing and read as
    // the grid shows them.
    if (!table->open(Form1->con.connectionName(), QStringLiteral("Vemra"), {QStringLiteral("id")})) {
        return;
    }
    // Set only once the main table is open; FormShow, ShowCurrentTable and Requery do nothing with
    // the database while it is false.
    table_open_ = true;
    databaseText->setText(DatabaseStatus(DatabaseLocation()));
    // The last argument names the columns that identify a row. A research has many items and many
    // markers, so research_id needs the item or marker number beside it, while VemraDisplay has
    // one row for each research.
    items->open(Form1->con.connectionName(), QStringLiteral("VemraItems"),
                {QStringLiteral("research_id"), QStringLiteral("item")});
    displays->open(Form1->con.connectionName(), QStringLiteral("VemraDisplay"), {QStringLiteral("research_id")});
    markers->open(Form1->con.connectionName(), QStringLiteral("VemraMarkers"),
                  {QStringLiteral("research_id"), QStringLiteral("marker")});
    // A server's rows are read on a thread of their own: the window never
    // waits for the network.
    if (Form1->con.engine() == DatabaseEngine::PostgreSql) {
        // The location is handed over and not the connection's name, because a Qt database
        // connection may be used only in the thread that made it.
        table->readInBackground(Form1->con.location());
        items->readInBackground(Form1->con.location());
        displays->readInBackground(Form1->con.location());
        markers->readInBackground(Form1->con.location());
    }

    // 4. and 5. The display format of duration and the widths by field type.
    FormatColumns(dbgrid, table->record());
    FormatColumns(itemgrid, items->record());
    FormatColumns(displaygrid, displays->record());
    FormatColumns(markergrid, markers->record());

    // 6. The export's file types.
    PrepareExport();
}

// Sets the choices for a computer without Excel first and replaces them when Excel is found, so
// every field has a value on both ways out. saveFilterIndex counts from 1, as btnSaveClick
// expects.
void TForm6::PrepareExport()
{
    saveFilter = ExportFilter(false);
    saveFilterIndex = ExportFilterIndex(false);
    saveDefaultExt.clear();
    if (!ExcelAvailable()) {
        return;
    }
    excelAvailable = true;
    saveFilter = ExportFilter(true);
    saveDefaultExt = ExportDefaultExtension(true);
    saveFilterIndex = ExportFilterIndex(true);
}

void TForm6::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimized window is
    // restored. They are passed over, so that the window is neither moved nor its table read
    // again.
    if (!event->spontaneous()) {
        FormShow();
    }
}

void TForm6::FormShow()
{
    if (QWidget* main = parentWidget() ? parentWidget()->window() : static_cast<QWidget*>(Form1)) {
        if (main->isVisible()) {
            // With the main window's centre at (1000, 500) and this window 800 by 600, whose own
            // centre is (399, 299), the corner goes to (601, 201). A hidden main window gives no
            // useful place, so the position is then left alone.
            move(main->frameGeometry().center() - rect().center());
        }
    }
    if (!table_open_) {
        return;
    }
    // Rows stored since the last showing come in at the end; a database
    // that cannot be read leaves what the grid showed, and the status bar
    // says why. Read in the background, the count is shown when it comes.
    count_wanted_ = currentModel()->readsInBackground();
    if (Requery() && !count_wanted_) {
        ShowCurrentTable();
    }
}

bool TForm6::showingItems() const
{
    return tabs->currentIndex() == 1;
}

bool TForm6::showingDisplays() const
{
    return tabs->currentIndex() == 2;
}

bool TForm6::showingMarkers() const
{
    return tabs->currentIndex() == 3;
}

// Must test the tabs in the same way as currentModel, since callers take the grid from one and the
// model from the other as a pair. Any index other than 1 to 3 gives the main table.
QTableView* TForm6::currentGrid() const
{
    return showingItems() ? itemgrid : showingDisplays() ? displaygrid : showingMarkers() ? markergrid : dbgrid;
}

PagedTableModel* TForm6::currentModel() const
{
    return showingItems() ? items : showingDisplays() ? displays : showingMarkers() ? markers : table;
}

// Brings the legend and the status text in line with the chosen tab. The legend changes even
// without an open table; a failed last read shows its error in place of a count, because the count
// would describe old rows.
void TForm6::ShowCurrentTable()
{
    memo->setPlainText(showingItems()      ? ItemLegendText()
                       : showingDisplays() ? DisplayLegendText()
                       : showingMarkers()  ? MarkerLegendText()
                                           : LegendText());
    if (!table_open_) {
        return;
    }
    if (currentModel()->readFailed()) {
        ShowReadFailure(currentModel()->lastError());
        return;
    }
    showing_failure_ = false;
    statusText->setText(QStringLiteral("Record count: %1").arg(currentModel()->rowCount()));
}

// Finishes a read once the model reports its end: it puts the grid's view back and, if the model
// is the one shown, updates the status text. After a failed read the grid is left as it is.
void TForm6::Refreshed(PagedTableModel* model, bool ok)
{
    QTableView* grid = model == items      ? itemgrid
                       : model == displays ? displaygrid
                       : model == markers  ? markergrid
                                           : dbgrid;
    if (ok) {
        for (int i = 0; i < kept_widths_.size() && i < model->columnCount(); ++i) {
            grid->setColumnWidth(i, kept_widths_[i]);
        }
        // The current row stays where it was (by position: a row read in
        // the background has no key to look up yet).
        if (kept_row_ >= 0 && model->rowCount() > 0) {
            // The row is limited to the last one in case rows were deleted: a kept row of 120 in a
            // table that now has 100 rows becomes row 99. A kept row of -1 means there was no
            // current cell, and none is set.
            grid->setCurrentIndex(model->index(std::min(kept_row_, model->rowCount() - 1), kept_column_));
        }
    }
    // An answer for a tab that is not shown must neither change the status text nor use up the
    // count that the shown tab still waits for.
    if (model != currentModel()) {
        return;
    }
    // The count of a showing, or the first good read after a failure.
    if (ok && (count_wanted_ || showing_failure_)) {
        ShowCurrentTable();
    }
    // Cleared after a failure too: showing_failure_ is then what makes the next good read show the
    // count.
    count_wanted_ = false;
}

void TForm6::ShowReadFailure(const QString& error)
{
    // Remembered so that the next good read knows it has a message to replace; ShowCurrentTable
    // clears it when it shows a count.
    showing_failure_ = true;
    const QString name = Form1 ? Form1->con.displayName() : QString();
    statusText->setText(QStringLiteral("The database %1 cannot be reached: %2 The rows shown were read before; "
                                       "Refresh tries again.")
                            .arg(name, error));
}

// Reads the current tab again and returns whether its model has no failed read. For a model read
// in the background it returns before the rows have come, so callers also ask readsInBackground
// and leave the status text to Refreshed.
bool TForm6::Requery()
{
    if (!table_open_) {
        return false;
    }
    // The server dropped the connection (a restart, a network failure):
    // it is made again before anything is read. Reads in the background
    // have their own connection, which their thread makes again.
    if (Form1 && !currentModel()->readsInBackground() && ConnectionLost(Form1->con.database()) &&
        !Form1->con.reconnect()) {
        ShowReadFailure(Form1->con.lastError());
        return false;
    }
    RequeryGrid(currentGrid(), currentModel());
    // Every table may have changed by now, but only the current one has just been asked for; the
    // others wait until their tab is chosen.
    stale_.fill(true);
    const auto tab = static_cast<std::size_t>(std::max(0, tabs->currentIndex()));
    if (tab < stale_.size()) {
        stale_[tab] = false;
    }
    return !currentModel()->readFailed();
}

// Refreshes a model while keeping the column widths and the current cell of its grid. The key, row
// and widths are taken first, because after refresh the old row numbers may stand for other
// records.
void TForm6::RequeryGrid(QTableView* grid, PagedTableModel* model)
{
    const QModelIndex current = grid->currentIndex();
    const PagedTableModel::Key current_key = current.isValid() ? model->keyAt(current.row()) : PagedTableModel::Key();
    // Tells rowOf in which half of the table the row was: with 1000 rows, row 700 counts as near
    // the end and row 300 does not.
    const bool near_end = current.isValid() && current.row() >= model->rowCount() / 2;
    QList<int> widths;
    for (int i = 0; i < model->columnCount(); ++i) {
        widths << grid->columnWidth(i);
    }
    if (model->readsInBackground()) {
        // The rows come after this function has returned, so what the grid showed is put into
        // members, and before the request, so that Refreshed finds it there.
        kept_widths_ = widths;
        kept_row_ = current.isValid() ? current.row() : -1;
        kept_column_ = current.isValid() ? current.column() : 0;
        model->refresh();
        return;
    }
    model->refresh();
    for (int i = 0; i < widths.size() && i < model->columnCount(); ++i) {
        grid->setColumnWidth(i, widths[i]);
    }
    // The current row stays by its key; when another program deleted it,
    // the row that followed it becomes current.
    const int row = current_key.isEmpty() ? -1 : model->rowOf(current_key, near_end);
    if (row >= 0) {
        grid->setCurrentIndex(model->index(row, current.column()));
    }
}

// Moves the current cell, keeping its column, or reads the table again for button 4. Refresh is
// handled before the test for an empty table, so that a table without rows can still be read
// again.
void TForm6::navClick(int button)
{
    QTableView* grid = currentGrid();
    PagedTableModel* model = currentModel();
    const int rows = model->rowCount();
    if (button == 4) {
        // The count stays as the window was shown, unless the database
        // could not be read before and can be now.
        if (Requery() && showing_failure_ && !currentModel()->readsInBackground()) {
            ShowCurrentTable();
        }
        return;
    }
    if (rows == 0) {
        return;
    }
    const QModelIndex current = grid->currentIndex();
    const int row = current.isValid() ? current.row() : 0;
    const int column = current.isValid() ? current.column() : 0;
    int target = row;
    switch (button) {
    case 0:
        target = 0;
        break;
    case 1:
        target = std::max(0, row - 1);
        break;
    case 2:
        // Without a current cell Next goes to the first row, not the second, although `row` is 0
        // in both cases. On the last of 50 rows it gives min(49, 50) = 49 and stays there.
        target = std::min(rows - 1, current.isValid() ? row + 1 : 0);
        break;
    case 3:
        target = rows - 1;
        break;
    default:
        break;
    }
    grid->setCurrentIndex(model->index(target, column));
    grid->scrollTo(grid->currentIndex());
}

// Asks for a file and a format and exports the whole table of the chosen tab, whatever cell is
// selected. The button stays disabled meanwhile, because the windows keep answering during the
// export and a second click would start another one. The handlers below do not rethrow, so after
// the exceptions they name the cursor and the button are restored.
void TForm6::btnSaveClick()
{
    btnSave->setEnabled(false);
    setCursor(Qt::WaitCursor);
    try {
        const QStringList descriptions = FilterDescriptions(saveFilter);
        FileDialogRequest request;
        request.title = QStringLiteral("Specify the destination file name and format");
        request.filter = descriptions.join(QStringLiteral(";;"));
        request.defaultSuffix = saveDefaultExt;
        // saveFilterIndex counts from 1 and the list from 0, so index 1 picks entry 0. An index
        // outside the list gives an empty string and no crash.
        request.selectedFilter = descriptions.value(saveFilterIndex - 1);
        QString chosen_filter;
        request.chosenFilter = &chosen_filter;
        const std::optional<QString> file = Dialogs::saveFileName(this, request);
        // The dialog keeps the last chosen type.
        const qsizetype chosen_index = descriptions.indexOf(chosen_filter);
        // indexOf gives -1 when the dialog returned a filter that is not in the list. The
        // remembered type then stays, and the returned text itself is used below to choose the
        // format.
        if (chosen_index >= 0) {
            saveFilterIndex = int(chosen_index) + 1;
        }
        if (file && !file->trimmed().isEmpty()) {
            const QString description = chosen_index >= 0
                                            ? FilterEntryDescription(saveFilter, int(chosen_index) + 1)
                                            : chosen_filter;
            const ExportChoice choice = ChooseExportFormat(description, excelAvailable);
            switch (choice.outcome) {
            case ExportChoice::Outcome::Unsupported:
                Dialogs::message(this, MessageIcon::Error, MessageButtons::Ok,
                                 QString::fromLatin1(unsupported_format_text));
                break;
            case ExportChoice::Outcome::NoExcel:
                Dialogs::message(this, MessageIcon::Information, MessageButtons::Ok,
                                 QString::fromLatin1(no_excel_text));
                break;
            case ExportChoice::Outcome::Export: {
                const QString statement = showingItems()      ? ItemStatement()
                                          : showingDisplays() ? DisplayStatement()
                                          : showingMarkers()  ? MarkerStatement()
                                                              : TableStatement();
                // Cleared before the export, so that after a failure or a Cancel the status bar
                // does not still name the file of an earlier export.
                writtenText->clear();
                if (Form1 && Form1->con.engine() == DatabaseEngine::PostgreSql) {
                    // On a server the rows stream to the file on a thread of
                    // their own with a connection of their own: the windows
                    // keep answering while the server is slow or stalls,
                    // and Cancel cuts a wait short.
                    const QString location = Form1->con.location();
                    const QString server = Form1->con.displayName();
                    ServerCut cut;
                    Dialogs::progressInBackground(
                        this, QStringLiteral("Exporting the rows of the table..."),
                        [&](const Dialogs::ProgressReport& report, const Dialogs::ProgressTotal& set_total) {
                            ExportFromServer(location, server, statement, *file, choice.code, cut, report,
                                             set_total);
                        },
                        [&cut] { cut.cut(); });
                } else {
                    // The rows stream to the file while a progress window
                    // with Cancel keeps the windows painted.
                    const QSqlDatabase connection = Form1 ? Form1->con.database() : QSqlDatabase();
                    // The bar runs over every pass the format makes over the rows.
                    qint64 total = 0;
                    {
                        QSqlQuery count(connection);
                        if (count.exec(QStringLiteral("SELECT COUNT(*) FROM (%1) AS rows_to_export").arg(statement)) &&
                            count.next()) {
                            total = count.value(0).toLongLong() * ExportPasses(choice.code);
                        }
                    }
                    Dialogs::progress(this, QStringLiteral("Exporting the rows of the table..."), total,
                                      [&](const Dialogs::ProgressReport& report) {
                                          ExportQuery(connection, statement, *file, choice.code,
                                                      QStringLiteral("data"), report);
                                      });
                }
                // Reached only when the export returned without an exception, so the text names a
                // file that was written to its end.
                writtenText->setText(ExportedFileStatus(*file));
                break;
            }
            }
        }
    } catch (const ExportCancelled&) {
        // Cancelled by the examiner: nothing was written, nothing to say.
    } catch (const ExportError& e) {
        Dialogs::message(this, MessageIcon::Error, MessageButtons::Ok,
                         QStringLiteral("Failed to transfer data. Error Description:\n\n") + e.message());
    } catch (const std::exception& e) {
        Dialogs::message(this, MessageIcon::Error, MessageButtons::Ok,
                         QStringLiteral("Failed to transfer data. Error Description:\n\n") +
                             QString::fromLocal8Bit(e.what()));
    }
    unsetCursor();
    btnSave->setEnabled(true);
}

void TForm6::btnHelpClick()
{
    if (Form7) {
        Form7->ShowBeside(this);
    }
}

// The counterpart of ShowBeside in btnHelpClick: the help window is released from this one before
// this one is hidden, whichever way the window was closed.
void TForm6::hideEvent(QHideEvent* event)
{
    if (Form7) {
        Form7->ReleaseFrom(this);
    }
    QDialog::hideEvent(event);
}

void TForm6::aboutClick()
{
    if (Form8) {
        Dialogs::showModal(Form8);
    }
}
