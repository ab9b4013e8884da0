// The database window: its creation on the main window's connection, the
// grid, legend and record count, the navigator, and the Export button with
// its file types and messages.
#include "app/Unit1.h"
#include "app/Unit7.h"
#include "database/export/ADOExport.h"
#include "database/ExportFileTypes.h"
#include "database/PagedTableModel.h"
#include "database/ResearchDatabase.h"
#include "database/ResearchRow.h"
#include "database/Unit6.h"
#include "run/Markers.h"
#include "support/AppFixture.h"
#include "support/OtherConnection.h"

#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSplitter>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <QToolButton>

#include <shapefil.h>

using namespace vemra;
using vemra::test::AppFixture;

namespace {

// Writes a research by plain SQL into the table Vemra alone, so it has no item, display or marker
// rows, and M is 1.5 unless a test updates it. An empty name is stored as NULL. It needs Form1, so
// call it after app.start(). A failed QVERIFY2 here leaves only this helper; the calling test is
// marked failed but goes on.
void InsertRow(int age, const QString& name, const QVariant& duration)
{
    QSqlQuery q(Form1->con.database());
    q.prepare(QStringLiteral("INSERT INTO Vemra (name_, age, gender, M, duration) VALUES (?, ?, 'F', 1.5, ?)"));
    q.addBindValue(name.isEmpty() ? QVariant() : QVariant(name));
    q.addBindValue(age);
    q.addBindValue(duration);
    QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
}

// Counts with a fresh query on the main window's connection instead of asking the grid's model, so
// a test can tell what is stored from what the window has read. A query without a result gives -1,
// which no real count can equal.
int StoredRows()
{
    QSqlQuery q(Form1->con.database());
    q.exec(QStringLiteral("SELECT COUNT(*) FROM Vemra"));
    return q.next() ? q.value(0).toInt() : -1;
}

// Gives the text a cell of the research grid displays. The raw model value is passed through the
// column's delegate where there is one, because the delegate applies the decimal separator; a
// column without a delegate shows its plain value.
QString Shown(int row, int column)
{
    const QModelIndex index = Form6->table->index(row, column);
    auto* delegate = qobject_cast<QStyledItemDelegate*>(Form6->dbgrid->itemDelegateForColumn(column));
    return delegate ? delegate->displayText(index.data(), QLocale()) : index.data().toString();
}

// One complete showing of the window. The record count is taken when the window is shown, so
// hiding it again lets the next call count as a new showing.
void ShowAndHide()
{
    Form6->show();
    Form6->hide();
}

// Returns a marker text instead of an empty array when the file cannot be opened, so a missing
// file is not mistaken for an empty one in a comparison.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

using test::OtherExec;

// The id shown in the grid's top or bottom visible row, once painted.
int ShownId(bool bottom)
{
    QTableView* grid = Form6->dbgrid;
    // Grabbing renders the viewport at once, without waiting for the event loop. The lookup below
    // then works on the rows as they are laid out after the last scroll or refresh.
    grid->viewport()->grab();
    // Below the last row the viewport may stay empty.
    int y = bottom ? grid->viewport()->height() - 1 : 0;
    // rowAt gives -1 for a point below the last row, so the search climbs pixel by pixel to the
    // nearest row. It stops at the top edge, which keeps the loop finite for an empty grid.
    while (y > 0 && grid->rowAt(y) < 0) {
        --y;
    }
    return Form6->table->index(grid->rowAt(y), 0).data().toInt();
}

// Opening of the message shown when an export fails. Tests append the expected reason, or compare
// only the beginning where the rest depends on the cause.
const QString failed = QStringLiteral("Failed to transfer data. Error Description:\n\n");

} // namespace

// Qt Test runs each private slot as a test; a slot ending in _data supplies the rows for the test
// of the same name. The windows are reached through the globals Form1, Form6 and Form7, so a test
// that uses them first builds its own AppFixture, then creates the database if it wants one, then
// calls start().
class TestDatabaseWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs after every test and every data row, also when a check has left the test early. Without
    // it, an Excel answer forced by one test would carry over into the next.
    void cleanup() { SetExcelAvailableForTesting(std::nullopt); }
    void createsTheWindowOnTheConnection();
    void showsTheLegend();
    void countsTheRecordsOnEachShowing();
    void navigatesAndRefreshes();
    void browsesALargeTableReadingOnlyWhatItShows();
    void staysClosedWithoutDatabase();
    void preparesTheFileTypes_data();
    void preparesTheFileTypes();
    void exportsTheChosenType();
    void exportButtonHandlesEveryOutcome();
    void showsCountsAndExportsTheItemTable();
    void browsesAndExportsTheMarkerTable();
    void showsHelpAndAbout();
    void usableWithoutTheMouse();
    void typedNameTakesTheSelectedTypesExtension_data();
    void typedNameTakesTheSelectedTypesExtension();
};

// The sizes, captions and column layout are checked before the window has ever been shown, so they
// must already be right once app.start() returns.
void TestDatabaseWindow::createsTheWindowOnTheConnection()
{
    AppFixture app;
    // The database has to exist before start(), which opens it. Started without one, the window
    // keeps its table closed, as staysClosedWithoutDatabase checks.
    QVERIFY(app.createDatabase());
    app.start();
    QVERIFY(Form6);
    QCOMPARE(Form6->windowTitle(), QStringLiteral("Database Vemra"));
    QCOMPARE(Form6->size(), QSize(800, 600));
    QCOMPARE(Form6->minimumSize(), QSize(640, 480));
    QVERIFY(Form6->tableOpen());
    QCOMPARE(Form6->bar->height(), 25);
    QCOMPARE(Form6->nav->width(), 220);
    QCOMPARE(Form6->btnSave->text(), QStringLiteral("&Export"));
    QCOMPARE(Form6->btnSave->toolTip(), QStringLiteral("Export (Save) Data to a file"));
    QCOMPARE(Form6->about->text(), QStringLiteral("&About"));
    // Handle 1 is the one between the two panes; a QSplitter's handle 0 exists but is always
    // hidden.
    QCOMPARE(Form6->splitter->handle(1)->toolTip(), QStringLiteral("Split screen here with mouse"));
    // The legend takes a third of the client height: 600 x 33 / 100.
    QCOMPARE(Form6->splitter->sizes().value(1), 198);
    // The first showing lays the window out, which could share the height between the panes anew.
    // The legend must still have its 198 pixels afterwards.
    ShowAndHide();
    QCOMPARE(Form6->splitter->sizes().value(1), 198);

    // Every column in table order, with its name as the title and the width
    // of its kind of field.
    const QStringList names = ResearchColumnNames();
    QCOMPARE(Form6->table->columnCount(), int(names.size()));
    for (int i = 0; i < names.size(); ++i) {
        QCOMPARE(Form6->table->headerData(i, Qt::Horizontal).toString(), names[i]);
    }
    // Finds the column by its name, so these checks hold even if the order of the columns changes.
    auto width = [](const char* column) {
        return Form6->dbgrid->columnWidth(int(ResearchColumnNames().indexOf(QLatin1String(column))));
    };
    // The widths follow the kind of field: 100 for whole numbers, the duration and the date stamp,
    // 150 for reals and 200 for texts.
    QCOMPARE(width("id"), 100);
    QCOMPARE(width("name_"), 200);
    QCOMPARE(width("gender"), 200);
    QCOMPARE(width("age"), 100);
    QCOMPARE(width("M"), 150);
    QCOMPARE(width("ANOVA_p_UD"), 150);
    QCOMPARE(width("duration"), 100);
    QCOMPARE(width("DateStamp"), 100);
    QCOMPARE(Form6->dbgrid->editTriggers(), QAbstractItemView::NoEditTriggers);
}

// The text is taken from the static LegendText() first, which needs no window or database; only
// the last part starts the program to see that the memo shows that same text. Lines are read with
// value(), which gives an empty string past the end, so a legend that is too short fails a
// comparison instead of stopping the program.
void TestDatabaseWindow::showsTheLegend()
{
    const QStringList lines = TForm6::LegendText().split(QLatin1Char('\n'));
    QCOMPARE(lines.value(0), QStringLiteral("Table fields legend:"));
    QCOMPARE(lines.value(1), QString());
    QCOMPARE(lines.value(2), QStringLiteral("id = Automatically incremented numeric counter."));
    QCOMPARE(lines.value(3), QString());
    // The entries of the columns come in table order, each followed by an empty line.
    QStringList starts;
    for (int i = 0; i < lines.size(); ++i) {
        const qsizetype eq = lines[i].indexOf(QStringLiteral(" = "));
        // An entry starts where " = " follows some text and the line before is empty. The second
        // condition keeps out the continuation lines of a long entry, which may contain " = " as
        // well.
        if (eq > 0 && (i == 0 || lines[i - 1].isEmpty())) {
            starts << lines[i].left(eq);
        }
    }
    // Comparing 41 starts with the whole list of names fixes the number of columns as well as
    // their order: a new column needs its legend entry at the same place and a new number here.
    // Starts found after the first 41 are ignored.
    QCOMPARE(starts.mid(0, 41), ResearchColumnNames());
    const qsizetype t = lines.indexOf(QStringLiteral(
        "t_p_LR = Probability Repeated measures Gosset t-test: 2 LEFT quadrants <--> 2 RIGHT quadrants "
        "(calculated probability for "));
    // indexOf gives -1 if the line differs in any character, including the blanks at its end. The
    // position is then used to check the line that follows, so it must be valid first.
    QVERIFY(t > 0);
    QCOMPARE(lines.value(t + 1), QStringLiteral(
        "Student's t-distribution). The statistical hypothesis of equal error on the LEFT and RIGHT "
        "quadrants of the screen was tested.  "));
    const qsizetype a = lines.indexOf(QStringLiteral(
        "ANOVA_p_UD = Repeated measures ANOVA. Equality of variances Probability 2 UP quadrants <--> "
        "2 DOWN quadrants. "));
    QVERIFY(a > 0);
    // The entry is wrapped over several lines; this is the second line after its start, and the
    // one between is not checked.
    QCOMPARE(lines.value(a + 2), QStringLiteral("on the UP and DOWN quadrants of the screen was tested."));
    QVERIFY(lines.contains(QStringLiteral(
        "SD = Standard deviation unbiased for all items in a task (all 4 quadrants). Unit=pixel. ")));
    QVERIFY(lines.contains(QStringLiteral(
        "timer3 = Time after stimulus  - delay time. Units: milliseconds (ms, msec).")));
    // The end of the legend is counted from the last line: the entry of the last column at 6, an
    // empty line, the rule of 37 dashes at 4, another empty line, then the two closing notes. A
    // line added at the end shifts all these places.
    QCOMPARE(lines.value(lines.size() - 6), QStringLiteral("DateStamp = Date and time stamp."));
    QCOMPARE(lines.value(lines.size() - 5), QString());
    QCOMPARE(lines.value(lines.size() - 3), QString());
    QCOMPARE(lines.value(lines.size() - 4), QString(37, QLatin1Char('-')));
    QCOMPARE(lines.value(lines.size() - 2),
             QStringLiteral("The dependent variable for all Descriptive and Inferential statistics is the error value "
                            "expressed in pixels."));
    QCOMPARE(lines.last(),
             QStringLiteral("\"Repeated measures\" t-test (ANOVA) = \"paired samples\" = \"dependent samples\"."));

    AppFixture app;
    QVERIFY(app.createDatabase());
    app.start();
    QCOMPARE(Form6->memo->toPlainText(), TForm6::LegendText());
    QVERIFY(Form6->memo->isReadOnly());
    QCOMPARE(Form6->memo->font().pixelSize(), 13);
    QCOMPARE(Form6->memo->toolTip(), QStringLiteral("Use right mouse button to copy text"));
}

// The rows are inserted behind the window's back, so each new count and cell below shows that
// showing the window reads the table again.
void TestDatabaseWindow::countsTheRecordsOnEachShowing()
{
    AppFixture app;
    QVERIFY(app.createDatabase());
    app.start();
    ShowAndHide();
    QCOMPARE(Form6->statusText->text(), QStringLiteral("Record count: 0"));
    QCOMPARE(Form6->table->rowCount(), 0);

    InsertRow(30, QStringLiteral("Anna"), QStringLiteral("00:01:05"));
    // The empty name is stored as NULL, so the count of 2 also covers a research without a name.
    InsertRow(41, QString(), QStringLiteral("01:02:03"));
    ShowAndHide();
    QCOMPARE(Form6->statusText->text(), QStringLiteral("Record count: 2"));
    QCOMPARE(Form6->table->rowCount(), 2);
    const int duration = int(ResearchColumnNames().indexOf(QStringLiteral("duration")));
    QCOMPARE(Shown(0, duration), QStringLiteral("00:01:05"));
    QCOMPARE(Form6->table->index(0, 1).data().toString(), QStringLiteral("Anna"));
    // Reals show every digit, with the system's decimal separator.
    const int m = int(ResearchColumnNames().indexOf(QStringLiteral("M")));
    // Id 2 is the second row inserted, as the ids of a new table start at 1. The first row keeps
    // the 1.5 that InsertRow gave it and serves as the comparison below.
    QSqlQuery(Form1->con.database()).exec(QStringLiteral("UPDATE Vemra SET M = 12.34567 WHERE id = 2"));
    ShowAndHide();
    QCOMPARE(Shown(1, m), QStringLiteral("12.34567"));
    // The separator changes with no new showing in between. The next comparisons pass because the
    // delegate formats the number when it is displayed, so no formatted text may be kept from
    // before.
    SetDecimalSeparatorForTesting(QStringLiteral(","));
    QCOMPARE(Shown(1, m), QStringLiteral("12,34567"));
    QCOMPARE(Shown(0, m), QStringLiteral("1,5"));

    // A research stored later is the last row the next time the window is shown.
    InsertRow(55, QStringLiteral("Carl"), QStringLiteral("00:00:07"));
    ShowAndHide();
    QCOMPARE(Form6->statusText->text(), QStringLiteral("Record count: 3"));
    QCOMPARE(Form6->table->index(2, 1).data().toString(), QStringLiteral("Carl"));
    // Row 2 counts from zero and is the third row; its id 3 shows that the rows come in the order
    // of their ids.
    QCOMPARE(Form6->table->index(2, 0).data().toInt(), 3);
    QCOMPARE(StoredRows(), 3);
    // The grid cannot edit: no cell is editable.
    QVERIFY(!(Form6->table->flags(Form6->table->index(0, 1)) & Qt::ItemIsEditable));
}

void TestDatabaseWindow::navigatesAndRefreshes()
{
    AppFixture app;
    QVERIFY(app.createDatabase());
    app.start();
    for (int i = 0; i < 4; ++i) {
        InsertRow(20 + i, QStringLiteral("P%1").arg(i), QStringLiteral("00:00:01"));
    }
    Form6->show();
    QCOMPARE(Form6->statusText->text(), QStringLiteral("Record count: 4"));
    // With rows 0 to 3, the clicks go to 3, back to 2, to 0, then Prior at the first row stays on
    // 0, and Next goes to 1. Row 1 remains current for the refresh below.
    Form6->navLast->click();
    QCOMPARE(Form6->dbgrid->currentIndex().row(), 3);
    Form6->navPrior->click();
    QCOMPARE(Form6->dbgrid->currentIndex().row(), 2);
    Form6->navFirst->click();
    QCOMPARE(Form6->dbgrid->currentIndex().row(), 0);
    Form6->navPrior->click();
    QCOMPARE(Form6->dbgrid->currentIndex().row(), 0);
    Form6->navNext->click();
    QCOMPARE(Form6->dbgrid->currentIndex().row(), 1);

    // Refresh reads the new row and keeps the current one; the status text
    // keeps the count of the showing.
    InsertRow(99, QStringLiteral("New"), QStringLiteral("00:00:02"));
    // A width that no kind of field uses, so it can only survive if Refresh leaves the columns as
    // the examiner set them. Setting the default widths again would give 200 here.
    Form6->dbgrid->setColumnWidth(1, 321);
    Form6->navRefresh->click();
    QCOMPARE(Form6->table->rowCount(), 5);
    QCOMPARE(Form6->dbgrid->currentIndex().row(), 1);
    QCOMPARE(Form6->dbgrid->columnWidth(1), 321);
    // The grid already has 5 rows, but the status text still says 4, because the count is renewed
    // by a showing and not by Refresh. The last check of this test sees it become 5.
    QCOMPARE(Form6->statusText->text(), QStringLiteral("Record count: 4"));
    Form6->hide();
    // The row cursor stays between showings.
    ShowAndHide();
    QCOMPARE(Form6->dbgrid->currentIndex().row(), 1);
    QCOMPARE(Form6->statusText->text(), QStringLiteral("Record count: 5"));
}

// Checks both halves of reading by pages: the rows shown are the right ones wherever the grid is
// scrolled, and the model holds only a few pages of them. The gaps in the ids reveal any code that
// takes a row's place for its id.
void TestDatabaseWindow::browsesALargeTableReadingOnlyWhatItShows()
{
    AppFixture app;
    QVERIFY(app.createDatabase());
    // 5000 researches with the multiples of 7 deleted: a row's place is not its id.
    QVERIFY(OtherExec(app.database_path,
                      QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
                                     "INSERT INTO Vemra (name_, age, gender) SELECT 'P' || i, i, 'F' FROM n")));
    // OtherExec takes the path of the file instead of the main window's connection, so the table
    // can be filled before app.start() and changed later while the window is open.
    QVERIFY(OtherExec(app.database_path, QStringLiteral("DELETE FROM Vemra WHERE id % 7 = 0")));
    // Of every seven ids six are left, so a row's id is found from its group of six and its place
    // in it. Row 5 gives 0 * 7 + 5 + 1 = 6, and row 6 gives 1 * 7 + 0 + 1 = 8, stepping over the
    // deleted 7.
    const auto id_at = [](int row) { return row / 6 * 7 + row % 6 + 1; };
    app.start();
    // Creating the window reads no row.
    QVERIFY(Form6->tableOpen());
    QCOMPARE(Form6->table->heldRows(), 0);

    Form6->show();
    // 5000 holds 714 multiples of 7, which leaves 4286 rows. The count is right although only the
    // rows near the top have been read.
    QCOMPARE(Form6->statusText->text(), QStringLiteral("Record count: 4286"));
    QCOMPARE(ShownId(false), 1);
    // The first view may touch two pages at most, however many rows the table has.
    QVERIFY(Form6->table->heldRows() <= 2 * PagedTableModel::page_rows);
    // The middle, as the scroll bar reaches it, and the end.
    QScrollBar* scroll = Form6->dbgrid->verticalScrollBar();
    scroll->setValue(scroll->maximum() / 2);
    const int middle = Form6->dbgrid->rowAt(0);
    // The exact row depends on the height of the viewport, so only a wide range around the middle
    // is required; the next line then checks its id exactly.
    QVERIFY(middle > 1000 && middle < 3000);
    QCOMPARE(ShownId(false), id_at(middle));
    // Returning to the top first makes Last a jump over the whole table instead of one from the
    // middle.
    Form6->navFirst->click();
    Form6->navLast->click();
    QCOMPARE(Form6->dbgrid->currentIndex().row(), 4285);
    // 5000 is no multiple of 7, so it was kept and is the last id. The id before it is 4999, in
    // row 4284, as 4998 was deleted.
    QCOMPARE(ShownId(true), 5000);
    Form6->navPrior->click();
    QCOMPARE(Form6->table->index(Form6->dbgrid->currentIndex().row(), 0).data().toInt(), 4999);
    // The top, the middle and the end have been visited by now. The limit of four pages shows that
    // pages read earlier are given up again instead of adding up.
    QVERIFY(Form6->table->heldRows() <= 4 * PagedTableModel::page_rows);

    // Refresh keeps the current row by its id when rows before it go.
    QVERIFY(OtherExec(app.database_path, QStringLiteral("DELETE FROM Vemra WHERE id <= 100")));
    Form6->navRefresh->click();
    // Ids 1 to 100 were 86 rows, as 14 multiples of 7 were already gone. The row with id 4999
    // therefore moves up from 4284 to 4198 and has to stay current there.
    QCOMPARE(Form6->dbgrid->currentIndex().row(), 4284 - 86);
    QCOMPARE(Form6->table->index(4284 - 86, 0).data().toInt(), 4999);
    // When the current row and those after it are deleted between two
    // showings, the last row left becomes current.
    Form6->hide();
    // Ids 4990 to 5000 are 11 numbers, of which 4991 and 4998 were deleted before, so 9 rows go.
    // That leaves 4286 - 86 - 9 = 4191 rows, the last at index 4190 with id 4989.
    QVERIFY(OtherExec(app.database_path, QStringLiteral("DELETE FROM Vemra WHERE id >= 4990")));
    Form6->show();
    QCOMPARE(Form6->statusText->text(), QStringLiteral("Record count: 4191"));
    QCOMPARE(Form6->dbgrid->currentIndex().row(), 4190);
    QCOMPARE(ShownId(true), 4989);
    Form6->hide();
}

void TestDatabaseWindow::staysClosedWithoutDatabase()
{
    AppFixture app;  // no database file
    // Excel is forced to be available so that the check of excelAvailable below means something:
    // it is false because there is no database, not because Excel was not found.
    SetExcelAvailableForTesting(true);
    app.start();
    QVERIFY(Research().database_unavailable);
    QVERIFY(!Form6->tableOpen());
    QCOMPARE(Form6->saveFilter, QString());
    QVERIFY(!Form6->excelAvailable);
    ShowAndHide();
    // The status stays empty instead of showing a count of 0, which would look like an empty
    // database.
    QCOMPARE(Form6->statusText->text(), QString());
    QCOMPARE(Form6->table->columnCount(), 0);
    QCOMPARE(Form6->memo->toPlainText(), TForm6::LegendText());
}

// Each row gives the Excel answer and what the save dialog must then be asked with: the types in
// order, the one selected, and the default extension.
void TestDatabaseWindow::preparesTheFileTypes_data()
{
    QTest::addColumn<bool>("excel");
    QTest::addColumn<QStringList>("filters");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("suffix");
    const QStringList three{"Lotus WK3 (*.wk3)", "dBase 5 (*.dbf)", "Paradox 5.x (*.db)"};
    const QStringList analysis{"CSV (*.csv)", "Excel workbook (*.xlsx)", "SPSS (*.sav)"};
    // The + joins the lists before << adds them, so the analysis types follow the three old ones
    // directly. Here the default extension is empty, although a type is selected.
    QTest::newRow("without Excel") << false << three + analysis << "dBase 5 (*.dbf)" << "";
    // The two Excel types stand between the old types and the analysis types. Both use the
    // extension xls, so only the description tells them apart.
    QTest::newRow("with Excel") << true << three + QStringList{"Excel 3.0 (*.xls)", "Excel 8.0 (*.xls)"} + analysis
                                << "Excel 8.0 (*.xls)" << "xls";
}

void TestDatabaseWindow::preparesTheFileTypes()
{
    QFETCH(bool, excel);
    QFETCH(QStringList, filters);
    QFETCH(QString, selected);
    QFETCH(QString, suffix);
    AppFixture app;
    QVERIFY(app.createDatabase());
    // Set before start(), because the window has already built its filter when start() returns, as
    // the next comparison shows.
    SetExcelAvailableForTesting(excel);
    app.start();
    QCOMPARE(Form6->saveFilter, ExportFilter(excel));
    // The click runs the whole dialog before it returns, so the scripted answer has to be waiting
    // beforehand. No value stands for Cancel.
    app.script.files.push_back(std::nullopt);  // cancel
    Form6->btnSave->click();
    // A single dialog means that cancelling ends the export there, with neither a progress window
    // nor a message after it.
    QCOMPARE(app.script.shown.size(), 1);
    const FileDialogRequest& request = app.script.shown[0].file;
    QCOMPARE(request.title, QStringLiteral("Specify the destination file name and format"));
    // Qt separates the types of a file dialog by two semicolons.
    QCOMPARE(request.filter, filters.join(QStringLiteral(";;")));
    QCOMPARE(request.selectedFilter, selected);
    QCOMPARE(request.defaultSuffix, suffix);
    QCOMPARE(request.fileName, QString());
    QVERIFY(Form6->btnSave->isEnabled());
}

// Runs one export of each offered type over the same two rows, reading dBase back in full and the
// others by their size or first bytes, and ends with a cancelled export over an existing file.
void TestDatabaseWindow::exportsTheChosenType()
{
    AppFixture app;
    QVERIFY(app.createDatabase());
    SetExcelAvailableForTesting(true);
    app.start();
    InsertRow(30, QStringLiteral("Anna"), QStringLiteral("00:01:05"));
    InsertRow(31, QStringLiteral("Bert"), QStringLiteral("00:02:05"));

    // dBase 5: the chosen res.dbf is replaced by the table res.dbf.
    const QString dbf = app.dir.filePath(QStringLiteral("res.dbf"));
    // A file that is no dBase table is put in the way first. If the export added to it or kept it,
    // opening it as a table or the record count below would fail.
    QFile old(dbf);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    app.script.filters.push_back(QStringLiteral("dBase 5 (*.dbf)"));
    app.script.files.push_back(dbf);
    Form6->btnSave->click();
    QCOMPARE(app.script.messages(), QStringList());
    DBFHandle h = DBFOpen(QFile::encodeName(dbf).constData(), "rb");
    QVERIFY(h);
    QCOMPARE(DBFGetRecordCount(h), 2);
    QCOMPARE(DBFGetFieldCount(h), int(ResearchColumns().size()));
    // Records and fields count from zero in the shapefile library, so this is name_ of the second
    // research.
    QCOMPARE(QString::fromLatin1(DBFReadStringAttribute(h, 1, 1)), QStringLiteral("Bert"));
    DBFClose(h);
    // The status bar names the file written and the database it came from.
    QCOMPARE(Form6->writtenText->text(), QStringLiteral("Exported to ") + QDir::toNativeSeparators(dbf));
    QCOMPARE(Form6->databaseText->text(),
             QStringLiteral("Database: ") + QDir::toNativeSeparators(app.database_path));

    // Each other offered type writes its file; the dialog keeps the last type.
    const struct {
        const char* filter;
        const char* file;
        int passes;  // over the rows: a format that checks them first reads them twice
    } cases[] = {
        {"Lotus WK3 (*.wk3)", "res.wk3", 1},
        {"Paradox 5.x (*.db)", "res.db", 2},
        {"Excel 3.0 (*.xls)", "e3.xls", 2},
        {"Excel 8.0 (*.xls)", "e8.xls", 1},
        {"CSV (*.csv)", "res.csv", 1},
        {"SPSS (*.sav)", "res.sav", 2},
        {"Excel workbook (*.xlsx)", "res.xlsx", 1},
    };
    // The dBase export just made has left its type selected, so the first dialog of the loop must
    // open with it. From then on, each round expects the type of the round before.
    QString previous = QStringLiteral("dBase 5 (*.dbf)");
    for (const auto& c : cases) {
        // Forgets the dialogs and answers of the round before; otherwise the count of shown
        // dialogs below would keep growing.
        app.script.clear();
        app.script.filters.push_back(QLatin1String(c.filter));
        app.script.files.push_back(app.dir.filePath(QLatin1String(c.file)));
        Form6->btnSave->click();
        QCOMPARE(app.script.messages(), QStringList());
        QVERIFY2(QFileInfo(app.dir.filePath(QLatin1String(c.file))).size() > 0, c.file);
        // The file dialog, then the export's progress window.
        QCOMPARE(app.script.shown.size(), 2);
        QCOMPARE(app.script.shown.first().file.selectedFilter, previous);
        QCOMPARE(app.script.shown.last().kind, ShownDialog::Kind::Progress);
        // The bar runs over every pass and ends full.
        QCOMPARE(app.script.shown.last().progressTotal, qint64(StoredRows() * c.passes));
        QCOMPARE(app.script.progressReports.last(), app.script.shown.last().progressTotal);
        previous = QLatin1String(c.filter);
    }
    // The index counts from one in the order of the offered types. The last export was the Excel
    // workbook, which comes after Lotus, dBase, Paradox, the two Excel types and CSV, so it is
    // number 7.
    QCOMPARE(Form6->saveFilterIndex, 7);
    QFile e8(app.dir.filePath(QStringLiteral("e8.xls")));
    QVERIFY(e8.open(QIODevice::ReadOnly));
    QCOMPARE(e8.read(8), QByteArray::fromHex("D0CF11E0A1B11AE1"));
    // Each file of its own format (their content is read back in tst_export_analysis).
    for (const auto& [name, magic] : {std::pair{"res.xlsx", QByteArray("PK\x03\x04")},
                                      std::pair{"res.sav", QByteArray("$FL2")},
                                      std::pair{"res.csv", QByteArray("\"id\",")}}) {
        QFile f(app.dir.filePath(QLatin1String(name)));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.read(magic.size()), magic);
    }
    QCOMPARE(StoredRows(), 2);

    // Cancelled in the progress window: no message, no file left behind,
    // and the file chosen to be replaced as it was.
    app.script.clear();
    app.script.filters.push_back(QStringLiteral("dBase 5 (*.dbf)"));
    app.script.files.push_back(dbf);
    app.script.cancelAt.push_back(1);
    // The names of the files and the bytes of the table are noted before the click, so both a
    // leftover temporary file and a partly replaced table would be noticed.
    const QStringList files_before = QDir(app.dir.path()).entryList(QDir::Files);
    const QByteArray table_before = ReadAll(dbf);
    Form6->btnSave->click();
    QCOMPARE(app.script.messages(), QStringList());
    // At least one report shows that the export had begun when it was cancelled. Otherwise the
    // unchanged files would prove nothing.
    QVERIFY(!app.script.progressReports.isEmpty());
    QCOMPARE(ReadAll(dbf), table_before);
    QCOMPARE(QDir(app.dir.path()).entryList(QDir::Files), files_before);
    QVERIFY(Form6->btnSave->isEnabled());
}

// The three tables are given different numbers of rows, 2 researches, 3 items and 1 display, so a
// count or an export taken from the wrong tab shows at once.
void TestDatabaseWindow::showsCountsAndExportsTheItemTable()
{
    AppFixture app;
    QVERIFY(app.createDatabase());
    app.start();
    ResearchRow row;
    row.items = 4;
    // The values grow with the item: stimulus_x is 100, 200 and 300 and error is 2.5, 5 and 7.5,
    // so each value read back below names the item it came from.
    for (int i = 1; i <= 3; ++i) {
        ItemRow item;
        item.item = i;
        item.stimulus_x = 100 * i;
        item.error = 2.5 * i;
        item.side_lr = QStringLiteral("R");
        item.side_ud = QStringLiteral("U");
        row.item_rows.push_back(item);
    }
    row.display = DisplayGeometry{1920, 1080, 531.0, 299.0, 570.0, size_source_entered};
    row.display_angles.mean_gain = 0.97;
    QString error;
    QVERIFY2(InsertResearch(Form1->con, row, &error) > 0, qPrintable(error));
    // This research has neither items nor a display. It must add to the first tab's count only.
    InsertRow(31, QStringLiteral("Bert"), QStringLiteral("00:02:05"));

    Form6->show();
    QCOMPARE(Form6->statusText->text(), QStringLiteral("Record count: 2"));
    QCOMPARE(Form6->memo->toPlainText(), TForm6::LegendText());
    Form6->tabs->setCurrentIndex(1);
    QVERIFY(Form6->showingItems());
    QCOMPARE(Form6->statusText->text(), QStringLiteral("Record count: 3"));
    // The line break in front makes sure the name starts a line of the legend and is not just
    // mentioned within another entry.
    QVERIFY(Form6->memo->toPlainText().contains(QStringLiteral("\nerror_class = Error class [0=No error;")));
    QCOMPARE(Form6->items->columnCount(), int(ItemColumns().size()));
    QCOMPARE(Form6->items->index(2, 2).data().toInt(), 300);
    QCOMPARE(Form6->itemgrid->columnWidth(6), 150);  // error, a real
    QCOMPARE(Form6->itemgrid->columnWidth(8), 200);  // side_lr, a text
    // The navigator moves in the table shown.
    Form6->navLast->click();
    QCOMPARE(Form6->itemgrid->currentIndex().row(), 2);
    // The research grid has had no current cell so far and must not get one: the navigator may
    // move only the grid on the tab shown.
    QVERIFY(!Form6->dbgrid->currentIndex().isValid());

    // Export writes the table shown.
    const QString dbf = app.dir.filePath(QStringLiteral("items.dbf"));
    app.script.filters.push_back(QStringLiteral("dBase 5 (*.dbf)"));
    app.script.files.push_back(dbf);
    Form6->btnSave->click();
    QCOMPARE(app.script.messages(), QStringList());
    DBFHandle h = DBFOpen(QFile::encodeName(dbf).constData(), "rb");
    QVERIFY(h);
    QCOMPARE(DBFGetRecordCount(h), 3);
    QCOMPARE(DBFGetFieldCount(h), int(ItemColumns().size()));
    QCOMPARE(DBFReadIntegerAttribute(h, 2, 2), 300);
    // Record 1 is the second item, whose error is 2.5 * 2 = 5.
    QCOMPARE(DBFReadDoubleAttribute(h, 1, 6), 5.0);
    QCOMPARE(QString::fromLatin1(DBFReadStringAttribute(h, 0, 8)), QStringLiteral("R"));
    DBFClose(h);

    // The display table likewise: one row, the research with a display.
    Form6->tabs->setCurrentIndex(2);
    QVERIFY(Form6->showingDisplays());
    QCOMPARE(Form6->statusText->text(), QStringLiteral("Record count: 1"));
    QCOMPARE(Form6->memo->toPlainText(), TForm6::DisplayLegendText());
    QVERIFY(Form6->memo->toPlainText().contains(QStringLiteral("\nsize_source = Where the screen size came from")));
    QCOMPARE(Form6->displays->columnCount(), int(DisplayColumns().size()));
    QCOMPARE(Form6->displays->index(0, 6).data().toString(), QStringLiteral("entered"));
    const QString csv = app.dir.filePath(QStringLiteral("display.csv"));
    app.script.filters.push_back(QStringLiteral("CSV (*.csv)"));
    app.script.files.push_back(csv);
    Form6->btnSave->click();
    QCOMPARE(app.script.messages(), QStringList());
    QFile written(csv);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = written.readAll().split('\n');
    QVERIFY(lines.size() >= 2);
    QVERIFY2(lines.at(0).startsWith("\"research_id\",\"width_px\""), lines.at(0).constData());
    // The 570.0 stored above is written without a decimal part, next to the text that tells the
    // source of the size.
    QVERIFY2(lines.at(1).contains(",570,\"entered\","), lines.at(1).constData());

    Form6->tabs->setCurrentIndex(0);
    // Going back to the first tab renews the count and the legend without a new showing, so
    // neither may stay from the display table.
    QCOMPARE(Form6->statusText->text(), QStringLiteral("Record count: 2"));
    QCOMPARE(Form6->memo->toPlainText(), TForm6::LegendText());
    Form6->hide();
}

// Covers the empty fields of a marker in the grid and in the export, and whether Refresh can
// follow a marker, whose number is unique only within its research.
void TestDatabaseWindow::browsesAndExportsTheMarkerTable()
{
    AppFixture app;
    QVERIFY(app.createDatabase());
    app.start();
    // Two researches with markers, the second's with a click (no frame)
    // and a marker that could not be sent; a third research without any.
    const auto marker = [](int number, int item, MarkerEvent event, int code, std::optional<double> written,
                           std::optional<double> frame, const QString& failure = QString()) {
        return MarkerRecord{number, item, event, code, written, frame, failure};
    };
    ResearchRow first;
    first.marker_rows = {marker(1, 0, MarkerEvent::ResearchStart, 1, 0.25, std::nullopt),
                         marker(2, 1, MarkerEvent::ItemStart, 10, 512.5, 512.0)};
    ResearchRow second;
    second.marker_rows = {marker(1, 0, MarkerEvent::ResearchStart, 1, 0.5, std::nullopt),
                          marker(2, 1, MarkerEvent::StimulusOnset, 11, 1500.75, 1500.25),
                          marker(3, 1, MarkerEvent::Click, 20, 2100.0, std::nullopt),
                          marker(4, 1, MarkerEvent::Answer, 21, std::nullopt, std::nullopt,
                                 QStringLiteral("Input/output error"))};
    QString error;
    // The ids are kept as returned, and the expected rows are built from them, so the test does
    // not depend on which numbers the database gives.
    const int first_id = InsertResearch(Form1->con, first, &error);
    QVERIFY2(first_id > 0, qPrintable(error));
    const int second_id = InsertResearch(Form1->con, second, &error);
    QVERIFY2(second_id > 0, qPrintable(error));
    InsertRow(31, QStringLiteral("Bert"), QStringLiteral("00:02:05"));

    Form6->show();
    Form6->tabs->setCurrentIndex(3);
    QVERIFY(Form6->showingMarkers());
    QCOMPARE(Form6->tabs->tabText(3), QStringLiteral("Markers (VemraMarkers)"));
    QCOMPARE(Form6->statusText->text(), QStringLiteral("Record count: 6"));
    QCOMPARE(Form6->memo->toPlainText(), TForm6::MarkerLegendText());
    QVERIFY(Form6->memo->toPlainText().contains(QStringLiteral("\nframe_ms = Completion of the frame")));
    QVERIFY(Form6->memo->toPlainText().contains(QStringLiteral("\nfailure = Why the marker was not sent")));
    QCOMPARE(Form6->markers->columnCount(), int(MarkerColumns().size()));
    QCOMPARE(Form6->markergrid->editTriggers(), QAbstractItemView::NoEditTriggers);
    // In the order of the researches and their markers; empty fields stay
    // empty, reals keep their digits.
    const auto shown = [](int row, int column) {
        const QModelIndex index = Form6->markers->index(row, column);
        auto* delegate = qobject_cast<QStyledItemDelegate*>(Form6->markergrid->itemDelegateForColumn(column));
        return delegate ? delegate->displayText(index.data(), QLocale()) : index.data().toString();
    };
    // An item of 0 is expected as an empty field, like a time without a value. Whole reals lose
    // their decimal part, so 512.0 shows as 512 and 2100.0 as 2100, while 1500.75 keeps its
    // digits.
    const QList<QStringList> expected = {
        {QString::number(first_id), QStringLiteral("1"), QString(), QStringLiteral("research_start"),
         QStringLiteral("1"), QStringLiteral("0.25"), QString(), QString()},
        {QString::number(first_id), QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("item_start"),
         QStringLiteral("10"), QStringLiteral("512.5"), QStringLiteral("512"), QString()},
        {QString::number(second_id), QStringLiteral("1"), QString(), QStringLiteral("research_start"),
         QStringLiteral("1"), QStringLiteral("0.5"), QString(), QString()},
        {QString::number(second_id), QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("stimulus_onset"),
         QStringLiteral("11"), QStringLiteral("1500.75"), QStringLiteral("1500.25"), QString()},
        {QString::number(second_id), QStringLiteral("3"), QStringLiteral("1"), QStringLiteral("click"),
         QStringLiteral("20"), QStringLiteral("2100"), QString(), QString()},
        {QString::number(second_id), QStringLiteral("4"), QStringLiteral("1"), QStringLiteral("answer"),
         QStringLiteral("21"), QString(), QString(), QStringLiteral("Input/output error")},
    };
    for (int row = 0; row < int(expected.size()); ++row) {
        QStringList got;
        for (int column = 0; column < Form6->markers->columnCount(); ++column) {
            got << shown(row, column);
        }
        QCOMPARE(got, expected.at(row));
    }

    // The navigator and Refresh work on the marker grid: a marker stored
    // before the current one moves it down, and it stays current by its key.
    Form6->navLast->click();
    Form6->navPrior->click();
    // The first research has rows 0 and 1 and the second has rows 2 to 5, so one step back from
    // the last is row 4, the second research's click.
    QCOMPARE(Form6->markergrid->currentIndex().row(), 4);
    QVERIFY(!Form6->dbgrid->currentIndex().isValid());
    QSqlQuery q(Form1->con.database());
    // Marker 3 of the first research sorts in at row 2 and pushes the click from row 4 to row 5.
    // Its number is the click's number too, so Refresh needs the research's id as well to find the
    // click again.
    QVERIFY(q.exec(QStringLiteral("INSERT INTO VemraMarkers (research_id, marker, item, event, code, written_ms) "
                                  "VALUES (%1, 3, 1, 'answer', 21, 900)")
                       .arg(first_id)));
    Form6->navRefresh->click();
    QCOMPARE(Form6->markers->rowCount(), 7);
    QCOMPARE(Form6->markergrid->currentIndex().row(), 5);
    QCOMPARE(shown(5, 3), QStringLiteral("click"));

    // Export writes the marker table.
    const QString csv = app.dir.filePath(QStringLiteral("markers.csv"));
    app.script.filters.push_back(QStringLiteral("CSV (*.csv)"));
    app.script.files.push_back(csv);
    Form6->btnSave->click();
    QCOMPARE(app.script.messages(), QStringList());
    QFile written(csv);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = written.readAll().trimmed().split('\n');
    // One line of titles and 7 markers. The line break at the end is trimmed first, as splitting
    // would otherwise give an empty ninth line.
    QCOMPARE(lines.size(), 8);
    QVERIFY2(lines.at(0).startsWith("\"research_id\",\"marker\",\"item\",\"event\""), lines.at(0).constData());
    // The last line is the marker that could not be sent; its reason has to reach the file
    // together with the event.
    QVERIFY2(lines.at(7).contains("\"answer\"") && lines.at(7).contains("Input/output error"),
             lines.at(7).constData());

    Form6->tabs->setCurrentIndex(0);
    QCOMPARE(Form6->statusText->text(), QStringLiteral("Record count: 3"));
    Form6->hide();
}

// Goes through the ends an export can have besides success. The case that closes the connection
// comes last, because InsertRow and StoredRows need it.
void TestDatabaseWindow::exportButtonHandlesEveryOutcome()
{
    AppFixture app;
    QVERIFY(app.createDatabase());
    SetExcelAvailableForTesting(false);
    app.start();

    // A name of blanks does nothing.
    app.script.files.push_back(QStringLiteral("   "));
    Form6->btnSave->click();
    QCOMPARE(app.script.messages(), QStringList());
    QVERIFY(Form6->btnSave->isEnabled());

    // A type outside the five.
    app.script.filters.push_back(QStringLiteral("Text (*.txt)"));
    app.script.files.push_back(app.dir.filePath(QStringLiteral("res.txt")));
    Form6->btnSave->click();
    // The type is refused before anything is written, as the missing file below confirms.
    QCOMPARE(app.script.messages(), QStringList{QString::fromLatin1(unsupported_format_text)});
    QCOMPARE(app.script.shown.last().icon, MessageIcon::Error);
    QVERIFY(!QFile::exists(app.dir.filePath(QStringLiteral("res.txt"))));

    // An Excel type while Excel is not available.
    app.script.clear();
    // The window found no Excel and does not offer its types, so the filter is replaced by hand.
    // This reaches the check the export itself makes when an Excel type is chosen all the same.
    Form6->saveFilter = ExportFilter(true);
    app.script.filters.push_back(QStringLiteral("Excel 8.0 (*.xls)"));
    app.script.files.push_back(app.dir.filePath(QStringLiteral("res.xls")));
    Form6->btnSave->click();
    QCOMPARE(app.script.messages(), QStringList{QString::fromLatin1(no_excel_text)});
    // Excel not being there is told as information, while an unknown type or a failed export is
    // shown as an error.
    QCOMPARE(app.script.shown.last().icon, MessageIcon::Information);
    QVERIFY(!QFile::exists(app.dir.filePath(QStringLiteral("res.xls"))));

    // The engine's refusal reaches the examiner, and the button works again.
    app.script.clear();
    app.script.filters.push_back(QStringLiteral("dBase 5 (*.dbf)"));
    app.script.files.push_back(app.dir.filePath(QStringLiteral("no/such/folder/res.dbf")));
    // Stands for the note of an earlier export. A failed export has to clear it, or the status bar
    // would still name a file as written.
    Form6->writtenText->setText(QStringLiteral("Exported to an earlier file"));
    Form6->btnSave->click();
    QCOMPARE(app.script.messages().size(), 1);
    QVERIFY2(app.script.messages()[0].startsWith(failed), qPrintable(app.script.messages()[0]));
    QVERIFY(app.script.messages()[0].contains(QStringLiteral("does not exist")));
    QCOMPARE(app.script.shown.last().icon, MessageIcon::Error);
    QCOMPARE(Form6->writtenText->text(), QString());  // nothing was written
    QVERIFY(Form6->btnSave->isEnabled());
    // The cursor has to be the plain arrow again after a failure too, not only after an export
    // that worked.
    QCOMPARE(Form6->cursor().shape(), Qt::ArrowCursor);

    // Paradox's pattern *.db matches the research database itself: the
    // examiner's Yes to replacing it is not enough, the export refuses and
    // says why, and the database stays as it was.
    app.script.clear();
    // Stored before the file is read for comparison, so that the bytes compared afterwards include
    // a research that could be lost.
    InsertRow(30, QStringLiteral("Ana"), QStringLiteral("00:01:00"));
    const QByteArray database = ReadAll(app.database_path);
    app.script.filters.push_back(QStringLiteral("Paradox 5.x (*.db)"));
    app.script.files.push_back(app.database_path);
    Form6->btnSave->click();
    QCOMPARE(app.script.messages().size(), 1);
    QVERIFY2(app.script.messages()[0].startsWith(failed + app.database_path + " is the research database."),
             qPrintable(app.script.messages()[0]));
    QCOMPARE(app.script.shown.last().icon, MessageIcon::Error);
    QCOMPARE(ReadAll(app.database_path), database);
    QCOMPARE(StoredRows(), 1);

    // Without the connection the export reports incomplete parameters.
    app.script.clear();
    Form1->con.close();
    app.script.filters.push_back(QStringLiteral("dBase 5 (*.dbf)"));
    app.script.files.push_back(app.dir.filePath(QStringLiteral("x.dbf")));
    Form6->btnSave->click();
    // The whole message is compared here, as this reason contains no path or system text that
    // could differ.
    QCOMPARE(app.script.messages(), QStringList{failed + QStringLiteral("Incomplete parameters.")});
}

// exec() does not return until the window closes, so the clicks are queued beforehand and run
// inside it. The results are kept in variables and checked afterwards, since a failed check inside
// a lambda would leave only the lambda.
void TestDatabaseWindow::showsHelpAndAbout()
{
    AppFixture app;
    QVERIFY(app.createDatabase());
    app.start();
    // While this window is modal, as the main window shows it, the help
    // window opens beside it, takes input, and this window stays open.
    struct BlockSpy : QObject {
        int blocked = 0;
        // Qt sends WindowBlocked to a window that a modal one shuts off from input. The spy only
        // counts these events; returning false passes every event on to the help window.
        bool eventFilter(QObject*, QEvent* event) override
        {
            blocked += event->type() == QEvent::WindowBlocked ? 1 : 0;
            return false;
        }
    } spy;
    Form7->installEventFilter(&spy);
    // Both start as false, so the test fails if the queued steps never run.
    bool help_shown = false;
    bool still_open = false;
    QTimer::singleShot(0, Form6, [&] {
        Form6->btnHelp->click();
        // The help window gets 50 ms to appear before its state is read, while the modal window is
        // still running.
        QTimer::singleShot(50, Form6, [&] {
            help_shown = Form7->isVisible() && !Form7->isModal();
            still_open = Form6->isVisible();
            Form6->about->click();
            // Closes the modal window and so lets exec() return. Without this the test would hang.
            Form6->accept();
        });
    });
    Form6->exec();
    QVERIFY(help_shown);
    QVERIFY(still_open);
    QCOMPARE(spy.blocked, 0);
    QCOMPARE(app.script.windows(), QStringList{QStringLiteral("TForm8")});
    // Once this window is closed, the help window stands alone.
    QCOMPARE(Form7->windowHandle()->transientParent(), nullptr);
    Form7->removeEventFilter(&spy);
}

void TestDatabaseWindow::usableWithoutTheMouse()
{
    AppFixture app;
    QVERIFY(app.createDatabase());
    app.start();
    Form6->show();
    // Key presses reach the shortcuts and the focus only in an active window, so the test waits
    // for this first.
    QVERIFY(QTest::qWaitForWindowActive(Form6));
    // Tab leaves a grid at once, and comes back to it past the commands.
    Form6->dbgrid->setFocus();
    QTest::keyClick(Form6->dbgrid, Qt::Key_Tab);
    // By default Tab moves from cell to cell in a table view, which would hold a keyboard user in
    // a large grid for a long time.
    QVERIFY(QApplication::focusWidget() != Form6->dbgrid);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), Form6->dbgrid);
    QVERIFY(Form6->btnSave->focusPolicy() & Qt::TabFocus);

    // The tabs switch from inside a grid, both ways and round.
    const QList<std::pair<QKeyCombination, int>> switches = {
        {Qt::CTRL | Qt::Key_Tab, 1}, {Qt::CTRL | Qt::Key_Tab, 2}, {Qt::CTRL | Qt::Key_Tab, 3},
        {Qt::CTRL | Qt::Key_Tab, 0}, {Qt::CTRL | Qt::Key_PageUp, 3}, {Qt::CTRL | Qt::Key_PageDown, 0},
        {Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab, 3}};
    // Every step starts from the tab the one before left. From tab 0 the first four go to 1, 2, 3
    // and round to 0; Page Up then wraps back to 3, Page Down wraps on to 0, and the last goes
    // back to 3. Shift with Tab reaches a widget as Backtab.
    for (const auto& [key, index] : switches) {
        // The key goes to whatever has the focus now, because each switch shows another grid. This
        // also checks that the focus follows the tab.
        QTest::keyClick(QApplication::focusWidget(), key.key(), key.keyboardModifiers());
        QCOMPARE(Form6->tabs->currentIndex(), index);
    }

    // The commands by Alt and their letter (a button so pressed shows
    // itself pressed for a moment first).
    app.script.files = {std::nullopt};
    QTest::keyClick(Form6, Qt::Key_E, Qt::AltModifier);
    // The click comes a moment after the key, so the check is repeated until the dialog has
    // appeared or the time runs out.
    QTRY_COMPARE(app.script.shown.size(), 1);
    QCOMPARE(app.script.shown.first().kind, ShownDialog::Kind::SaveFile);
    QTest::keyClick(Form6, Qt::Key_A, Qt::AltModifier);
    QTRY_COMPARE(app.script.windows(), QStringList{QStringLiteral("TForm8")});
    QTest::keyClick(Form6, Qt::Key_H, Qt::AltModifier);
    QTRY_VERIFY(Form7->isVisible());
    Form7->hide();
    Form6->hide();
}

// An empty type means that the examiner leaves the preselected one alone. The last row types an
// extension that belongs to no offered type, and it must be kept, not replaced or added to.
void TestDatabaseWindow::typedNameTakesTheSelectedTypesExtension_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("file");
    QTest::newRow("preselected Excel 8.0") << QString() << "res" << "res.xls";
    QTest::newRow("Lotus WK3") << "Lotus WK3 (*.wk3)" << "res" << "res.wk3";
    QTest::newRow("dBase 5") << "dBase 5 (*.dbf)" << "res" << "res.dbf";
    QTest::newRow("Paradox 5.x") << "Paradox 5.x (*.db)" << "res" << "res.db";
    QTest::newRow("Excel 3.0") << "Excel 3.0 (*.xls)" << "res" << "res.xls";
    QTest::newRow("Excel workbook") << "Excel workbook (*.xlsx)" << "res" << "res.xlsx";
    QTest::newRow("SPSS") << "SPSS (*.sav)" << "res" << "res.sav";
    QTest::newRow("a typed extension stays") << "Lotus WK3 (*.wk3)" << "res.123" << "res.123";
}

void TestDatabaseWindow::typedNameTakesTheSelectedTypesExtension()
{
    // The real save dialog, as the Export button asks it with Excel
    // available: the default extension "xls" must not turn a name typed for
    // another type into an .xls file.
    QFETCH(QString, type);
    QFETCH(QString, typed);
    QFETCH(QString, file);
    QTemporaryDir dir;
    FileDialogRequest request;
    request.title = QStringLiteral("Specify the destination file name and format");
    request.filter = FilterDescriptions(ExportFilter(true)).join(QStringLiteral(";;"));
    // This is the extension the dialog would add to any name typed without one. Each row with
    // another type fails if it is not changed along with the type.
    request.defaultSuffix = ExportDefaultExtension(true);
    request.selectedFilter = QStringLiteral("Excel 8.0 (*.xls)");
    request.directory = dir.path();
    // Set only once the name has been typed, so a dialog that was never found or had to be
    // rejected is told apart from a wrong file name.
    bool answered = false;
    // saveFileName waits for the dialog to close, so the examiner's part is queued first and runs
    // when the dialog is open.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            return;
        }
        if (!type.isEmpty()) {
            // As the examiner picks a type in the dialog's type box.
            auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            if (!types || types->findText(type) < 0) {
                // Rejecting lets saveFileName return, so a missing type fails the test instead of
                // leaving it waiting in an open dialog.
                dialog->reject();
                return;
            }
            types->setCurrentIndex(types->findText(type));
            // Setting the index from code does not send the signals of a choice made by the user,
            // so they are sent by hand for whatever listens to them.
            Q_EMIT types->activated(types->currentIndex());
            Q_EMIT types->textActivated(types->currentText());
        }
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!name) {
            dialog->reject();
            return;
        }
        name->setText(typed);
        answered = true;
        // accept() is protected in QFileDialog, so it is called by its name through the
        // meta-object.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    const std::optional<QString> chosen = Dialogs::saveFileName(nullptr, request);
    QVERIFY(answered);
    QVERIFY(chosen);
    // Only the name is compared, as the temporary folder is different on each run.
    QCOMPARE(QFileInfo(*chosen).fileName(), file);
}

QTEST_MAIN(TestDatabaseWindow)
#include "tst_databasewindow.moc"
