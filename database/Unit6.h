// The database window: every stored research in a read-only grid, with a
// legend of the columns and the export of the table.
#pragma once

#include <QDialog>

#include <array>

class QLabel;
class QPlainTextEdit;
class QSplitter;
class QStatusBar;
class QTabWidget;
class QTableView;
class QToolButton;
class QWidget;

namespace vemra {
class PagedTableModel;
}

class TForm6 : public QDialog {
    Q_OBJECT
public:
    explicit TForm6(QWidget* parent = nullptr);
    ~TForm6() override;

    // The statement of the data set and of the export.
    static QString TableStatement();
    // The same for the item table.
    static QString ItemStatement();
    // The legend memo's text, line by line.
    static QString LegendText();
    // The legend of the item table.
    static QString ItemLegendText();
    // The same for the display table.
    static QString DisplayStatement();
    static QString DisplayLegendText();
    // The same for the marker table.
    static QString MarkerStatement();
    static QString MarkerLegendText();

    QWidget* bar = nullptr;
    QToolButton* btnSave = nullptr;
    QToolButton* btnHelp = nullptr;
    QToolButton* about = nullptr;
    QWidget* nav = nullptr;
    QToolButton* navFirst = nullptr;
    QToolButton* navPrior = nullptr;
    QToolButton* navNext = nullptr;
    QToolButton* navLast = nullptr;
    QToolButton* navRefresh = nullptr;
    QSplitter* splitter = nullptr;
    // The research table (tab 0), the item table (tab 1), the display
    // table (tab 2) and the marker table (tab 3).
    QTabWidget* tabs = nullptr;
    QTableView* dbgrid = nullptr;
    QTableView* itemgrid = nullptr;
    QTableView* displaygrid = nullptr;  // tab 2
    QTableView* markergrid = nullptr;   // tab 3
    QWidget* legend = nullptr;
    QPlainTextEdit* memo = nullptr;
    QStatusBar* status = nullptr;
    QLabel* statusText = nullptr;
    QLabel* writtenText = nullptr;   // the file the last export wrote
    QLabel* databaseText = nullptr;  // where the open database is

    // The data set `table`, the table Vemra in the order of TableStatement();
    // open once the window has been created on an available database. It
    // reads the rows the grid shows, not the whole table.
    vemra::PagedTableModel* table = nullptr;
    bool tableOpen() const { return table_open_; }
    // The same for the item table, in the order of ItemStatement().
    vemra::PagedTableModel* items = nullptr;
    // Whether the item table is the one shown, counted and exported.
    bool showingItems() const;
    // The same for the display table, in the order of DisplayStatement().
    vemra::PagedTableModel* displays = nullptr;
    bool showingDisplays() const;
    // The same for the marker table, in the order of MarkerStatement().
    vemra::PagedTableModel* markers = nullptr;
    bool showingMarkers() const;

    // The save dialog's list ("description|pattern|" entries), its selected
    // entry (from 1) and default extension, prepared at creation.
    QString saveFilter;
    int saveFilterIndex = 1;
    QString saveDefaultExt;
    bool excelAvailable = false;

public Q_SLOTS:
    void btnSaveClick();
    void btnHelpClick();
    void aboutClick();
    void navClick(int button);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void PrepareExport();
    // Re-reads the data set shown, keeping the current row by its key; the
    // other one is re-read when its tab is chosen. A server connection that
    // was lost is made again first. False when the database could not be
    // read: the grid keeps what it showed and the status bar says why.
    bool Requery();
    // The status bar's text for a database that cannot be read.
    void ShowReadFailure(const QString& error);
    void RequeryGrid(QTableView* grid, vemra::PagedTableModel* model);
    // Shows the record count and the legend of the table on the current tab.
    void ShowCurrentTable();
    QTableView* currentGrid() const;
    vemra::PagedTableModel* currentModel() const;
    bool table_open_ = false;
    // The tabs whose rows were not read again since the last requery.
    std::array<bool, 4> stale_{};
    // The status bar says that the database cannot be read.
    bool showing_failure_ = false;
    // On a server the grids read in the background: what a refresh asked
    // for is done when its count comes (the record count to show, the
    // column widths and the current row to keep).
    void Refreshed(vemra::PagedTableModel* model, bool ok);
    bool count_wanted_ = false;
    QList<int> kept_widths_;
    int kept_row_ = -1;
    int kept_column_ = 0;
};

extern TForm6* Form6;
