// The main window: six commands open the task, replay, results, settings and
// database windows and save the last research to an archive file.
#pragma once

#include "database/ResearchDatabase.h"
#include "database/ResearchRow.h"

#include <QWidget>

class QLabel;
class QPushButton;

class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    QPushButton* btn1 = nullptr;  // Start
    QPushButton* btn2 = nullptr;  // Analyze
    QPushButton* btn3 = nullptr;  // Results
    QPushButton* btn4 = nullptr;  // Options
    QPushButton* btn5 = nullptr;  // Save
    QPushButton* btn6 = nullptr;  // Database
    // The status line at the bottom: how many researches wait in the
    // outbox (empty when none does).
    QLabel* outbox_status = nullptr;
    QLabel* statusLine = nullptr;  // what the last command wrote

    // The database connection, open from start-up until the window closes.
    vemra::ResearchDatabase con;

    // The proposed file name of the save dialog, kept between saves.
    QString save_file_name;

public Q_SLOTS:
    void btn1Click();
    void btn2Click();
    void btn3Click();
    void btn4Click();
    void btn5Click();
    void btn6Click();

public:
    bool ConnectDatabase();
    // Sends the researches waiting in the outbox when the database is open,
    // tells the examiner (over `parent`) which were stored and which
    // entries are damaged or cannot be read, and updates the status line.
    // Returns why researches still wait (the database cannot be reached,
    // another program sends them), or an empty text when none does (none
    // is left, or only entries that cannot be read). With
    // `off_gui_thread`, a server is sent to on a thread of its own with a
    // connection of its own while a progress window with Cancel shows and
    // the windows keep answering.
    QString DeliverOutbox(QWidget* parent, bool off_gui_thread = false);
    // Stores the research's row in the database. On a server, on a thread
    // of its own with a connection of its own while a progress window with
    // Cancel shows over `parent` and the windows keep answering; Cancel
    // cuts the connection, and the research counts as not reached (it is
    // kept in the outbox, and one whose commit went through is found by its
    // uuid when the outbox is sent, so it is never stored twice).
    vemra::InsertResult StoreResearchRow(QWidget* parent, const vemra::ResearchRow& row);
    void ShowOutboxStatus();
    // Whether the window may close now, asking about an unsaved research.
    bool FormCloseQuery();
    void FormClose();
    // The folder the save dialog starts in the first time.
    static QString InitialSaveFolder();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void FormResize();
    bool centred_ = false;
};

extern TForm1* Form1;
