// The main window: start-up checks, the layout rule, Start, Save and the
// exit check, and the help window.
#include "app/Unit1.h"
#include "app/Unit7.h"
#include "app/Unit8.h"
#include "database/ExportFileTypes.h"
#include "database/Unit6.h"
#include "results/Unit3.h"
#include "results/Unit4.h"
#include "run/Markers.h"
#include "run/Unit2.h"
#include "settings/MarkerSettingsGroup.h"
#include "settings/Unit5.h"
#include "support/AppFixture.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

using namespace vemra;
using vemra::test::AppFixture;

namespace {

// These four texts are compared whole with what the message boxes show, so one changed character
// in the program's wording, line breaks included, fails the tests that use them.
const QString kTooMany = QStringLiteral(
    "You have selected too many second task stimuli (squares or digits) for the desired delay "
    "interval.\nIncrease the delay interval or decrease the number of second task stimuli.");
const QString kOverwrite = QStringLiteral(
    "You did not save the last research.\nThe following research will overwrite existing "
    "research data.\nContinue?");
const QString kExit = QStringLiteral("You did not save the last research to a file.\nExit without saving?");
const QString kSeparator = QStringLiteral(
    "On this computer, the decimal separator is set to \";\".\nThis application uses the \";\" "
    "character when opening and saving files. Therefore, you will not be able to successfully "
    "save or open text files.\nIf you want to use all the features of this application, we "
    "recommend that you change the decimal separator within the Control Panel.");

// The start of the message, with where the program looked: beside itself
// for the default database, otherwise where --database named it.
QString ConnectError(const QString& name, const QString& where)
{
    // Both values go to one arg() call, which replaces %1 and %2 in a single pass. With two
    // chained calls, a percent sign and digit inside a database path would be taken for a
    // placeholder.
    return QStringLiteral("Unable to connect to database: %1.\n%2\nThe following error occurred "
                          "while trying to connect: \n\n")
        .arg(name, where);
}

// A file that cannot be opened gives a marker text, not an empty array, so a missing file and an
// empty one compare as different. Reading is binary: no line end is converted before bytes are
// compared.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Asks the main window to close, as the window system does.
bool TryClose(TForm1* form)
{
    // The event starts out accepted, so false comes back only if the form's handler calls
    // ignore(). sendEvent() delivers it at once and does not take ownership, which is why it can
    // live on the stack. QWidget::close() is not involved, so nothing hides the window except the
    // form's own handling.
    QCloseEvent event;
    QCoreApplication::sendEvent(form, &event);
    return event.isAccepted();
}

} // namespace

// Each test builds its own AppFixture and lets start() create the windows, so Form1 to Form8 may
// be used only after that call. Dialogs are recorded in app.script.shown and answered from
// app.script.answers and app.script.files, which therefore have to be filled before the click or
// call that opens the dialog.
class TestMainWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startupCreatesWindowsAndButtons();
    void layoutRule_data();
    void layoutRule();
    void unusableDatabase_data();
    void unusableDatabase();
    void separatorConflict();
    void busyOldDatabaseOpensForReading();
    void startAndExit_data();
    void startAndExit();
    void otherButtonsShowTheirWindows();
    void saveWritesExactlyTheArchiveText();
    void saveProposesNames();
    void saveCancelledChangesNothing();
    void dialogsStartInTheirLastFolder();
    void failingSaveKeepsOldFileAndFlag();
    void closingClosesTheConnection();
    void helpWindow();
    void focusIsVisible();
    void aboutWindow();
};

void TestMainWindow::startupCreatesWindowsAndButtons()
{
    AppFixture app;
    // The database has to exist before start(), because the connection is tried there; without it
    // the start would show an error box and the check for no dialogs below would fail.
    QVERIFY(app.createDatabase());
    app.start();
    QVERIFY(app.script.shown.isEmpty());
    QVERIFY(Form1 && Form2 && Form3 && Form4 && Form5 && Form6 && Form7 && Form8);
    QCOMPARE(Form1->windowTitle(), QStringLiteral("Vemra. Oculomotor delayed response task"));
    QCOMPARE(Form1->minimumSize(), QSize(600, 400));
    QCOMPARE(Form1->size(), QSize(600, 400));
    QVERIFY(!Research().database_unavailable);
    QVERIFY(Form1->con.isOpen());
    QVERIFY(Research().research_saved);

    struct Expected {
        QPushButton* button;
        const char* caption;
        const char* hint;
        bool enabled;
    };
    // Analyze, Save and Results start disabled, since no research has been run or opened yet.
    // Tests that need these commands have to enable the button first or call its handler directly.
    const Expected buttons[] = {
        {Form1->btn6, "&Database", "View all results in the database", true},
        {Form1->btn1, "S&tart", "Start Task", true},
        {Form1->btn4, "&Options", "Set research options", true},
        {Form1->btn2, "&Analyze", "Visual preview (animation) of each task", false},
        {Form1->btn5, "&Save", "Save last research to arhive", false},
        {Form1->btn3, "&Results", "Display results and statistics", false},
    };
    for (const Expected& e : buttons) {
        QCOMPARE(e.button->text(), QString::fromLatin1(e.caption));
        QCOMPARE(e.button->toolTip(), QString::fromLatin1(e.hint));
        QCOMPARE(e.button->isEnabled(), e.enabled);
        // The layout rule depends on this size: it centres a button on a point by subtracting 75
        // and 20, half of 150 and 40.
        QCOMPARE(e.button->size(), QSize(150, 40));
        QVERIFY(e.button->isFlat());
        QVERIFY(!e.button->icon().isNull());
    }
    QCOMPARE(Form2->windowTitle(), QStringLiteral("New Task"));
    QCOMPARE(Form4->windowTitle(), QStringLiteral("Results"));
    QCOMPARE(Form6->windowTitle(), QStringLiteral("Database Vemra"));
    QCOMPARE(Form7->windowTitle(), QStringLiteral("Help"));
}

void TestMainWindow::layoutRule_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("600x400") << QSize(600, 400);
    // A width not divisible by 3 shows the order of the integer arithmetic: 1001 / 3 is 333,
    // doubled 666, less 75 gives 591 for the right column. Multiplying first would give 667 and
    // then 592.
    QTest::newRow("1001x757") << QSize(1001, 757);
    QTest::newRow("1920x1080") << QSize(1920, 1080);
}

void TestMainWindow::layoutRule()
{
    QFETCH(QSize, size);
    AppFixture app;
    QVERIFY(app.createDatabase());
    app.start();
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    Form1->resize(size);
    // A window system may apply a resize later, so the size is waited for; positions read before
    // that would belong to the old size.
    QTRY_COMPARE(Form1->size(), size);
    // The rule takes the frame's size, with any title bar and borders, not the client area. For a
    // frame of 600 x 400 the columns start at 200 - 75 = 125 and 400 - 75 = 325, and the rows at
    // 80, 180 and 280.
    const int w = Form1->frameGeometry().width();
    const int h = Form1->frameGeometry().height();
    const int left = w / 3 - 75;
    const int right = (w / 3) * 2 - 75;
    const int row1 = h / 4 - 20;
    const int row2 = h / 2 - 20;
    const int row3 = (h / 4) * 3 - 20;
    QCOMPARE(Form1->btn6->pos(), QPoint(left, row1));
    QCOMPARE(Form1->btn1->pos(), QPoint(right, row1));
    QCOMPARE(Form1->btn4->pos(), QPoint(left, row2));
    QCOMPARE(Form1->btn2->pos(), QPoint(right, row2));
    QCOMPARE(Form1->btn5->pos(), QPoint(left, row3));
    QCOMPARE(Form1->btn3->pos(), QPoint(right, row3));
}

void TestMainWindow::unusableDatabase_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("driverText");
    // The driver's text is searched for without regard to case and anywhere in the message,
    // because each driver adds words of its own around it. The part before it is checked exactly,
    // through ConnectError.
    QTest::newRow("missing default") << "missing-default" << "unable to open database file";
    QTest::newRow("missing named") << "missing" << "unable to open database file";
    QTest::newRow("not a database") << "garbage" << "not a database";
    QTest::newRow("no table Vemra") << "no-table" << "no such table: Vemra";
    QTest::newRow("a view in the item table's place")
        << "view" << "The database cannot be used by this version of the program: VemraItems in it is a view, not a table.";
    QTest::newRow("unreachable server") << "server" << "127.0.0.1";
}

void TestMainWindow::unusableDatabase()
{
    QFETCH(QString, kind);
    QFETCH(QString, driverText);
    AppFixture app;
    QString name = app.database_path;
    QString where = QStringLiteral("The program looked for it at %1, where --database named it.")
                        .arg(app.database_path);
    if (kind == QLatin1String("missing-default")) {
        // Nothing named Vemra.db lies beside the test program.
        SetDatabaseLocation(QString());
        // This is the precondition of the case: a Vemra.db left at the default place would be
        // opened, and the test would then check a working start.
        QVERIFY(!QFile::exists(DatabaseLocation()));
        name = QStringLiteral("Vemra.db");
        where = QStringLiteral("This database must exist in the working directory of this program.\n"
                               "You must not change the name of the database or its location.");
    } else if (kind == QLatin1String("server")) {
        // Port 1 of the loopback: nothing listens there.
        name = QStringLiteral("postgresql://lab@127.0.0.1:1/vemra");
        // The timeout bounds the wait for the server. It is added to the location only, not to
        // name, so the message is expected to show the address without its connection options.
        SetDatabaseLocation(name + QStringLiteral("?connect_timeout=2"));
        where = QStringLiteral("The program tried the PostgreSQL server that --database named.");
    } else if (kind == QLatin1String("garbage")) {
        QFile f(app.database_path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The 4096 bytes lack the header that begins an SQLite file, so the file exists and can be
        // read but is refused by the driver as no database.
        f.write(QByteArray(4096, '\x5a'));
    } else if (kind == QLatin1String("no-table") || kind == QLatin1String("view")) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("mk"));
        db.setDatabaseName(app.database_path);
        QVERIFY(db.open());
        if (kind == QLatin1String("view")) {
            // The table Vemra is made properly here, so the missing-table error of the other case
            // cannot arise and the start gets as far as the view that bears the item table's name.
            QVERIFY(QSqlQuery(db).exec(CreateTableStatement(ResearchTable(), DatabaseEngine::Sqlite)));
            QVERIFY(QSqlQuery(db).exec(QStringLiteral("CREATE VIEW VemraItems AS SELECT id FROM Vemra")));
        } else {
            QSqlQuery(db).exec(QStringLiteral("CREATE TABLE Other (x INTEGER)"));
        }
        db.close();
        // The handle must let go of the connection before removeDatabase(), or Qt warns that the
        // connection is still in use. The queries above are temporaries, gone at the end of their
        // statements, so they hold nothing either.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("mk"));
    }
    const QString location = DatabaseLocation();
    // The content is taken after the case has been set up and before the program starts, so the
    // comparison at the end shows what the start alone did to the file. For a missing file or a
    // server address this is only the marker text, and it is not compared.
    const QByteArray before = ReadAll(location);
    app.start();

    QCOMPARE(app.script.shown.size(), 1);
    const ShownDialog& box = app.script.shown.first();
    QCOMPARE(box.icon, MessageIcon::Error);
    QCOMPARE(box.buttons, MessageButtons::Ok);
    QVERIFY2(box.text.startsWith(ConnectError(name, where)), qPrintable(box.text));
    QVERIFY2(box.text.contains(driverText, Qt::CaseInsensitive), qPrintable(box.text));
    QVERIFY(Research().database_unavailable);
    QVERIFY(!Form1->btn6->isEnabled());
    // Without a database a research can still be started; only viewing the database and storing in
    // it are switched off.
    QVERIFY(Form1->btn1->isEnabled());
    QVERIFY(!Form5->settings.save_db);
    QVERIFY(!Form1->con.isOpen());
    if (kind.startsWith(QLatin1String("missing"))) {
        // SQLite by default creates a file that is not there when it opens one, so a plain open
        // would leave an empty database behind and hide the wrong path at the next start.
        QVERIFY2(!QFile::exists(location), "a missing database must never be created");
    } else if (kind != QLatin1String("server")) {
        // A database that is refused is left as it was.
        QCOMPARE(ReadAll(location), before);
    }
}

void TestMainWindow::separatorConflict()
{
    AppFixture app;
    QVERIFY(app.createDatabase());
    // The separator is set before start(), since the conflict is looked for during start-up; set
    // later, it would bring no message and leave the flag unset.
    SetDecimalSeparatorForTesting(QStringLiteral(";"));
    app.start();
    QCOMPARE(app.script.messages(), QStringList{kSeparator});
    QCOMPARE(app.script.shown.first().icon, MessageIcon::Error);
    QVERIFY(Research().separator_conflict);
    QVERIFY(!Research().database_unavailable);

    // Saving is impossible, so exit never warns about an unsaved research.
    app.script.clear();
    Research().research_saved = false;
    QVERIFY(TryClose(Form1));
    QVERIFY(app.script.shown.isEmpty());
}

// An earlier version's database that another program holds locked through
// the start: the examiner is warned that it needs an upgrade that could
// not be written, its researches can still be viewed, and no research of
// this run is stored in it.
void TestMainWindow::busyOldDatabaseOpensForReading()
{
    AppFixture app;
    QVERIFY(QFile::copy(qEnvironmentVariable("VEMRA_TEST_DATA") + QStringLiteral("/previous-version/Vemra.db"),
                        app.database_path));
    // QFile::copy() carries the permissions over, and the test data may be write-protected. The
    // copy is made writable so that the lock alone, and not a read-only file, keeps the upgrade
    // from being written.
    QVERIFY(QFile::setPermissions(app.database_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    // A short wait lets the start give up on the locked file soon. The setting is not part of the
    // fixture, so it is set to 5000, 3 again below, before the checks that may end the test early.
    SetDatabaseBusyWait(200, 2);
    const QByteArray before = ReadAll(app.database_path);
    {
        QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
        holder.setDatabaseName(app.database_path);
        QVERIFY(holder.open());
        QSqlQuery hold(holder);
        // BEGIN IMMEDIATE takes the write lock at once, without a first change to wait for. Other
        // connections can still read, which is the very state tested: the upgrade cannot be
        // written but the researches can be read.
        QVERIFY(hold.exec(QStringLiteral("BEGIN IMMEDIATE")));
        app.start();
        hold.exec(QStringLiteral("ROLLBACK"));
        // The query is finished and the connection closed inside this block, so that both objects
        // are gone when removeDatabase() is called after it.
        hold.finish();
        holder.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    SetDatabaseBusyWait(5000, 3);

    QCOMPARE(app.script.shown.size(), 1);
    const ShownDialog& box = app.script.shown.first();
    QCOMPARE(box.icon, MessageIcon::Warning);
    QVERIFY2(box.text.startsWith(QStringLiteral("The database %1 was found, but it needs a one-time upgrade to this "
                                                "version of the program (the table VemraItems, the table VemraDisplay and the table VemraMarkers), which could not be "
                                                "written: another program kept the database busy")
                                     .arg(app.database_path)),
             qPrintable(box.text));
    QVERIFY2(box.text.endsWith(QStringLiteral("\nIt is open for reading only: its researches can be viewed and "
                                              "exported, but the researches of this run cannot be stored in it, so "
                                              "Save in a Database is switched off.")),
             qPrintable(box.text));
    QVERIFY(!Research().database_unavailable);
    QVERIFY(Research().database_read_only);
    QVERIFY(Form1->btn6->isEnabled());
    QVERIFY(!Form5->save_db->isEnabled());
    QVERIFY(!Form5->save_db->isChecked());
    QVERIFY(!Form5->settings.save_db);
    // The record count is read from the status text after the window has been shown once. The two
    // records come from the earlier version's file, so the count also proves that old data is
    // readable without the upgrade.
    Form6->show();
    Form6->hide();
    QCOMPARE(Form6->statusText->text(), QStringLiteral("Record count: 2"));
    // Reading it wrote nothing: not even the switch to write-ahead logging.
    app.windows.reset();
    // The journal mode of write-ahead logging is recorded in the database file's header, so
    // comparing all bytes reveals that switch even if no row changed. The windows are released
    // first, so that nothing is written after the comparison.
    QCOMPARE(ReadAll(app.database_path), before);
    // The pattern also matches the side files SQLite puts next to a database, such as
    // Vemra.db-wal, Vemra.db-shm and Vemra.db-journal; none of them may remain.
    QCOMPARE(QDir(app.dir.path()).entryList({QStringLiteral("Vemra.db*")}, QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("Vemra.db")});
}

void TestMainWindow::startAndExit_data()
{
    QTest::addColumn<bool>("saved");
    QTest::addColumn<bool>("saveW");
    QTest::addColumn<int>("second");
    QTest::addColumn<int>("timer3");
    QTest::addColumn<int>("secondCnt");
    QTest::addColumn<int>("answer");  // 1 Yes, 0 No
    QTest::addColumn<QStringList>("startMessages");
    QTest::addColumn<bool>("taskOpens");
    QTest::addColumn<bool>("exitAsks");

    const QStringList none;
    // The exit question depends on two values only: it is asked when the research is unsaved and
    // the warnings are on. The outcome of Start has no part in it, so a row can refuse the task
    // and still expect the question.
    QTest::newRow("just started: nothing asked") << true << true << 1 << 2000 << 3 << 0 << none << true << false;
    QTest::newRow("unsaved, warnings on, Yes") << false << true << 1 << 2000 << 3 << 1 << QStringList{kOverwrite} << true << true;
    QTest::newRow("unsaved, warnings on, No") << false << true << 1 << 2000 << 3 << 0 << QStringList{kOverwrite} << false << true;
    QTest::newRow("unsaved, warnings off") << false << false << 1 << 2000 << 3 << 0 << none << true << false;
    // The intervals in the row names agree with timer3 / second_cnt / second: 200 / 10 / 1 = 20 is
    // refused and 1000 / 10 / 2 = 50 is accepted. The next row gives 200 / 4 / 2 = 25, also
    // refused.
    QTest::newRow("interval 20 refused, saved") << true << true << 1 << 200 << 10 << 0 << QStringList{kTooMany} << false << false;
    // A Yes is ready here, yet only the interval message is expected: the settings are checked
    // first, so the examiner is not asked to give up a research for a task that cannot start.
    QTest::newRow("interval refused before overwrite question") << false << true << 2 << 200 << 4 << 1 << QStringList{kTooMany} << false << true;
    QTest::newRow("interval 50 accepted") << true << true << 2 << 1000 << 10 << 0 << none << true << false;
    QTest::newRow("no second task: interval ignored") << false << false << 0 << 200 << 10 << 0 << none << true << false;
}

void TestMainWindow::startAndExit()
{
    QFETCH(bool, saved);
    QFETCH(bool, saveW);
    QFETCH(int, second);
    QFETCH(int, timer3);
    QFETCH(int, secondCnt);
    QFETCH(int, answer);
    QFETCH(QStringList, startMessages);
    QFETCH(bool, taskOpens);
    QFETCH(bool, exitAsks);

    AppFixture app;
    QVERIFY(app.createDatabase());
    app.start();
    Research().research_saved = saved;
    // A reference to the live settings, not a copy: the values written through it are those Start
    // reads, without the options window being opened.
    ResearchSettings& s = Form5->settings;
    s.save_w = saveW;
    s.second = second;
    s.timer3 = timer3;
    s.second_cnt = secondCnt;

    // An answer is queued in every row, also where no question is expected. An unexpected question
    // would therefore be answered and recorded, and show up in the comparison of messages.
    app.script.answers.push_back(answer ? MessageAnswer::Yes : MessageAnswer::No);
    QTest::mouseClick(Form1->btn1, Qt::LeftButton);
    QCOMPARE(app.script.messages(), startMessages);
    QCOMPARE(app.script.windows().contains(QStringLiteral("TForm2")), taskOpens);
    for (const ShownDialog& d : app.script.shown) {
        if (d.kind == ShownDialog::Kind::Message && d.text == kOverwrite) {
            QCOMPARE(d.icon, MessageIcon::Information);
            QCOMPARE(d.buttons, MessageButtons::YesNo);
        }
        if (d.kind == ShownDialog::Kind::Message && d.text == kTooMany) {
            QCOMPARE(d.buttons, MessageButtons::Ok);
        }
    }

    // Exit: No keeps the program running, Yes closes it.
    app.script.clear();
    // The list is replaced, not added to, so an answer that Start left unused cannot be taken for
    // the exit question.
    app.script.answers = {MessageAnswer::No};
    const bool closedAfterNo = TryClose(Form1);
    QCOMPARE(app.script.messages(), exitAsks ? QStringList{kExit} : QStringList{});
    // The two outcomes are opposites: where the question is asked, No must keep the window open,
    // and where it is not asked, the close must go through at once.
    QCOMPARE(closedAfterNo, !exitAsks);
    if (exitAsks) {
        QCOMPARE(app.script.shown.first().buttons, MessageButtons::YesNo);
        app.script.answers = {MessageAnswer::Yes};
        QVERIFY(TryClose(Form1));
    }
}

void TestMainWindow::otherButtonsShowTheirWindows()
{
    AppFixture app;
    QVERIFY(app.createDatabase());
    app.start();
    // Both buttons are disabled after start-up, and a disabled button ignores mouse clicks, so
    // their windows would be absent from the list compared below.
    Form1->btn2->setEnabled(true);
    Form1->btn3->setEnabled(true);
    QTest::mouseClick(Form1->btn6, Qt::LeftButton);
    QTest::mouseClick(Form1->btn4, Qt::LeftButton);
    QTest::mouseClick(Form1->btn2, Qt::LeftButton);
    QTest::mouseClick(Form1->btn3, Qt::LeftButton);
    QCOMPARE(app.script.windows(), (QStringList{"TForm6", "TForm5", "TForm3", "TForm4"}));
}

void TestMainWindow::saveWritesExactlyTheArchiveText()
{
    AppFixture app;
    QVERIFY(app.createDatabase());
    app.start();
    ResearchState& r = Research();
    // The second field of the archive text holds the person's name. The proposed file name is
    // expected to come from there, while subject_name below is set to another person to tell the
    // two sources apart.
    r.ArchiveText = QStringLiteral("_Vemra_3;PERA PERIĆ;1,50000;");
    // An older research opened since: its person is not the one saved.
    r.subject_name = QStringLiteral("OPENED PERSON");
    r.research_saved = false;
    const QString path = app.dir.filePath(QStringLiteral("chosen"));
    app.script.files.push_back(path);
    // The handler is called directly because Save is disabled until there is a research to save; a
    // simulated click would do nothing.
    Form1->btn5Click();

    QCOMPARE(app.script.shown.size(), 1);
    const FileDialogRequest& req = app.script.shown.first().file;
    QCOMPARE(app.script.shown.first().kind, ShownDialog::Kind::SaveFile);
    QCOMPARE(req.title, QStringLiteral("Snimite rezultate za arhivu"));
    QCOMPARE(req.filter, QStringLiteral("Text Files (*.txt)"));
    QCOMPARE(req.defaultSuffix, QStringLiteral("txt"));
    QVERIFY(req.fileName.endsWith(QStringLiteral("PERA PERIĆ")));
    // The default extension is added to a name typed without one.
    QCOMPARE(ReadAll(path + QStringLiteral(".txt")), r.ArchiveText.toUtf8());
    QVERIFY(r.research_saved);
    // The status line names the file written, whole, inside the window.
    QCOMPARE(Form1->statusLine->text(),
             QStringLiteral("Saved to ") + QDir::toNativeSeparators(path + QStringLiteral(".txt")));
    QVERIFY(Form1->rect().contains(Form1->statusLine->geometry()));
    // Results and Save form the bottom row of the layout, so they are the buttons a status line at
    // the lower edge could cover.
    for (QPushButton* b : {Form1->btn3, Form1->btn5}) {
        QVERIFY(!b->geometry().intersects(Form1->statusLine->geometry()));
    }
}

void TestMainWindow::saveProposesNames()
{
    AppFixture app;
    QVERIFY(app.createDatabase());
    app.start();
    ResearchState& r = Research();
    r.ArchiveText = QStringLiteral("_Vemra_3;  ANA  ;30;");
    r.subject_name = QStringLiteral("  ANA  ");
    const QString first = app.dir.filePath(QStringLiteral("first.txt"));
    // One entry is used for each dialog: the first save gets a path and succeeds, the second gets
    // no value, which stands for Cancel. The second dialog is still recorded with the name and
    // folder it proposed.
    app.script.files = {first, std::nullopt};
    Form1->btn5Click();
    // The first time in the user's documents folder, with the person's name.
    QCOMPARE(app.script.shown.at(0).file.fileName,
             QDir(TForm1::InitialSaveFolder()).filePath(QStringLiteral("ANA")));

    // A person without name and surname: the dialog keeps the name it had last.
    r.ArchiveText = QStringLiteral("_Vemra_3; ;30;");
    r.subject_name = QStringLiteral(" ");
    Form1->btn5Click();
    // The name of one blank counts as empty once trimmed, so the proposal falls back to the whole
    // path last saved, extension included.
    QCOMPARE(app.script.shown.at(1).file.fileName, first);
    QCOMPARE(app.script.shown.at(1).file.directory, app.dir.path());

    // Without a documents folder the dialog starts in the home folder.
    QTemporaryDir home;
    const QByteArray old_home = qgetenv("HOME");
    const QByteArray old_documents = qgetenv("XDG_DOCUMENTS_DIR");
    qputenv("HOME", QFile::encodeName(home.path()));
    qunsetenv("XDG_DOCUMENTS_DIR");
    const QString without = TForm1::InitialSaveFolder();
    QVERIFY(QDir(home.path()).mkdir(QStringLiteral("Documents")));
    const QString with = TForm1::InitialSaveFolder();
    // The environment is put back before the two comparisons, because a failing QCOMPARE returns
    // from the test at once and would leave the tests after it with the temporary home.
    qputenv("HOME", old_home);
    if (!old_documents.isNull()) {
        qputenv("XDG_DOCUMENTS_DIR", old_documents);
    }
    // The canonical paths are compared because a temporary folder may be reached through a
    // symbolic link, and then the same folder can be spelled in two ways.
    QCOMPARE(QDir(without).canonicalPath(), QDir(home.path()).canonicalPath());
    QCOMPARE(QDir(with).canonicalPath(), QDir(home.filePath(QStringLiteral("Documents"))).canonicalPath());
}

void TestMainWindow::dialogsStartInTheirLastFolder()
{
    AppFixture app;
    QVERIFY(app.createDatabase());
    app.start();
    ResearchState& r = Research();
    r.ArchiveText = QStringLiteral("_Vemra_3; ;30;");
    QVERIFY(QDir(app.dir.path()).mkdir(QStringLiteral("saved")));
    QVERIFY(QDir(app.dir.path()).mkdir(QStringLiteral("older")));
    QVERIFY(QDir(app.dir.path()).mkdir(QStringLiteral("texts")));
    const QString saved = app.dir.filePath(QStringLiteral("saved"));
    const QString older = app.dir.filePath(QStringLiteral("older"));
    // Looks at the newest entry, so it is called straight after a cancelled dialog. After a failed
    // open, an error message could be the last entry instead.
    const auto last_directory = [&app] { return app.script.shown.last().file.directory; };

    // Open starts where the archive was just saved ...
    app.script.files = {saved + QStringLiteral("/a.txt")};
    Form1->btn5Click();
    QVERIFY(r.research_saved);
    app.script.files = {std::nullopt};
    Form5->btnOpenClick();
    QCOMPARE(last_directory(), saved);
    // ... and Save where one was picked to be opened ...
    app.script.files = {older + QStringLiteral("/missing.txt")};
    // The file does not exist, so nothing is loaded, yet its folder is remembered: picking a file
    // is enough, and opening it need not succeed.
    Form5->btnOpenClick();
    app.script.files = {std::nullopt};
    Form1->btn5Click();
    QCOMPARE(last_directory(), older);
    // The proposal joins the two memories: the name comes from the last save, a.txt, and the
    // folder from the last Open. The archive has no person's name here, which is why the old file
    // name is kept.
    QCOMPARE(app.script.shown.last().file.fileName, older + QStringLiteral("/a.txt"));
    // ... and the own instructions keep a folder of their own.
    app.script.files = {std::nullopt};
    Form5->btn5Click();
    // An empty folder is expected although Open and Save have one by now, which shows that the two
    // memories are separate. The last step of this test checks the other direction.
    QCOMPARE(last_directory(), QString());
    app.script.files = {app.dir.filePath(QStringLiteral("texts/none.txt"))};
    Form5->btn5Click();
    app.script.files = {std::nullopt};
    Form5->btn5Click();
    QCOMPARE(last_directory(), app.dir.filePath(QStringLiteral("texts")));
    app.script.files = {std::nullopt};
    Form5->btnOpenClick();
    QCOMPARE(last_directory(), older);
}

void TestMainWindow::saveCancelledChangesNothing()
{
    AppFixture app;
    QVERIFY(app.createDatabase());
    app.start();
    Research().research_saved = false;
    // An entry without a value stands for a dialog closed with Cancel. No message may follow, and
    // the research stays unsaved, so the exit question will still be asked.
    app.script.files.push_back(std::nullopt);
    Form1->btn5Click();
    QVERIFY(!Research().research_saved);
    QCOMPARE(app.script.messages(), QStringList{});
}

void TestMainWindow::failingSaveKeepsOldFileAndFlag()
{
    AppFixture app;
    QVERIFY(app.createDatabase());
    app.start();
    ResearchState& r = Research();
    r.research_saved = false;

    // The chosen folder does not exist.
    app.script.files.push_back(app.dir.filePath(QStringLiteral("gone/a.txt")));
    Form1->btn5Click();
    QCOMPARE(app.script.messages().size(), 1);
    QCOMPARE(app.script.shown.last().icon, MessageIcon::Error);
    QVERIFY(app.script.messages().first().contains(QStringLiteral("a.txt")));
    QVERIFY(!r.research_saved);
    QCOMPARE(Form1->statusLine->text(), QString());

#ifdef Q_OS_UNIX
    // The disk fills up while writing over an earlier archive.
    const QString path = app.dir.filePath(QStringLiteral("old.txt"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("earlier research;");
    }
    // The digits take one byte each in UTF-8, so the text is 65536 bytes long, far above the limit
    // of 1024 set below, and the write must break off part of the way.
    r.ArchiveText = QString(64 * 1024, QLatin1Char('7'));
    app.script.clear();
    app.script.files.push_back(path);
    struct rlimit old_limit {};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // Exceeding the file size limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored, the write fails with an error instead, as it would on a full disk.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = old_limit;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again without special rights.
    limit.rlim_cur = 1024;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
    Form1->btn5Click();
    // The limit is lifted before the signal handling is restored and before the checks, as a
    // failing check returns at once and the test log may itself be written to a file.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    QCOMPARE(app.script.messages().size(), 1);
    QVERIFY(!r.research_saved);
    // The earlier text has to be whole, so a save may replace the old file only after all of the
    // new text has been written; truncating the old file first would fail here.
    QCOMPARE(ReadAll(path), QByteArray("earlier research;"));
#endif
}

void TestMainWindow::focusIsVisible()
{
    AppFixture app;
    QVERIFY(app.createDatabase());
    app.start();
    Form1->show();
    // Waiting for exposure is not enough here: QApplication::focusWidget() gives null while no
    // window of the program is active.
    QVERIFY(QTest::qWaitForWindowActive(Form1));
    // Tab goes from command to command; the one that has the focus is
    // drawn otherwise than it is without it, and Space presses it.
    Form1->btn6->setFocus(Qt::TabFocusReason);
    QTest::keyClick(Form1->btn6, Qt::Key_Tab);
    QPushButton* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
    QVERIFY(focused && focused != Form1->btn6);
    // The same button is drawn twice, with the focus and without it, so a difference between the
    // images can come only from the focus and not from another caption or icon.
    const QImage with_focus = focused->grab().toImage();
    Form1->btn6->setFocus(Qt::TabFocusReason);
    const QImage without = focused->grab().toImage();
    QVERIFY(with_focus != without);
    bool pressed = false;
    const auto connection = connect(focused, &QPushButton::clicked, Form1, [&pressed] { pressed = true; });
    focused->setFocus(Qt::TabFocusReason);
    QTest::keyClick(focused, Qt::Key_Space);
    // The slot refers to the local variable pressed, so the connection is cut before the test
    // function can return and leave that reference dangling.
    disconnect(connection);
    QVERIFY(pressed);
    Form1->hide();
}

void TestMainWindow::closingClosesTheConnection()
{
    AppFixture app;
    QVERIFY(app.createDatabase());
    app.start();
    QVERIFY(Form1->con.isOpen());
    Form7->show();
    // Form7 is open at this point, and the close event goes to Form1 alone. The help window must
    // disappear and the connection be closed through the main form's own handling of the event.
    QVERIFY(TryClose(Form1));
    QVERIFY(!Form1->con.isOpen());
    QVERIFY(!Form7->isVisible());
}

void TestMainWindow::helpWindow()
{
    AppFixture app;
    QVERIFY(app.createDatabase());
    app.start();
    QCOMPARE(Form7->size(), QSize(640, 480));
    const QString text = Form7->memo->toPlainText();
    QVERIFY(text.startsWith(QStringLiteral("Main parts:")));
    const QStringList lines = text.split(QLatin1Char('\n'));
    QCOMPARE(lines.last(), QStringLiteral("Version: 3.0"));
    // Six sections in order, each after a line of dashes.
    int at = 0;
    // For sections 2 to 5 only the number and the opening quote are fixed, so their titles may
    // change without touching this test.
    const QStringList headings = {"1. \"Start\"", "2. \"", "3. \"", "4. \"", "5. \"", "6. \"Save\" "};
    for (const QString& heading : headings) {
        // The search starts after the previous heading, so a section that stands too early in the
        // text is not found, and its heading is named in the failure.
        const auto it = std::find_if(lines.begin() + at, lines.end(),
                                     [&](const QString& l) { return l.startsWith(heading); });
        QVERIFY2(it != lines.end(), qPrintable(heading));
        const int index = int(it - lines.begin());
        // The check of index comes first, because a heading on the very first line has no line
        // before it and at(-1) would be out of range.
        QVERIFY2(index > 0 && lines.at(index - 1).startsWith(QStringLiteral("-----")), qPrintable(heading));
        at = index + 1;
    }
    // After the loop, at - 1 is the line of the sixth heading. It is compared whole, with its
    // trailing blank, where the loop checked only how the line starts.
    QCOMPARE(lines.at(at - 1), QStringLiteral("6. \"Save\" "));
    // It names every file type Export offers and every table's tab.
    QStringList named = FilterDescriptions(ExportFilter(true));
    for (int i = 0; i < Form6->tabs->count(); ++i) {
        named << Form6->tabs->tabText(i);
    }
    // The event markers: the settings group's own texts, the option, and
    // the first words of the messages of a port that fails.
    const MarkerSettingsGroup* group = Form5->markers;
    named << group->title() << group->enabled->text() << group->pulse->text() << group->test->text()
          << QStringLiteral("--markers DEVICE[:BAUD]")
          << QStringLiteral("VemraMarkers");
    const QString open_failure = MarkerPortOpenFailureMessage(QStringLiteral("/dev/ttyUSB0"), QString());
    // The first section is the text before the first colon and the second is the message's last
    // line; what lies between depends on the port and its error and is not looked for in the help.
    named << open_failure.section(QLatin1Char(':'), 0, 0) << open_failure.section(QLatin1Char('\n'), -1);
    MarkerRecord lost;
    lost.failure = QStringLiteral("Input/output error");
    // Takes the first line of the message and drops its first three words: "a b c d e" would leave
    // "d e". The rest has to stand in the help text word for word.
    named << MarkersNotSentMessage({lost}, QStringLiteral("/dev/ttyUSB0")).section(QLatin1Char('\n'), 0, 0).section(
        QLatin1Char(' '), 3);
    for (const QString& name : named) {
        // The search is exact, including case. Wrapping in the memo is only visual and adds no
        // line breaks to the plain text, so a long name is found wherever it happens to wrap.
        QVERIFY2(text.contains(name), qPrintable(name));
    }
    QVERIFY(Form7->memo->isReadOnly());
    QCOMPARE(Form7->memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);

    Form7->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form7));
    // Only the release of Esc is sent, and to the text field, not to the window: the window must
    // close on the release even when the field is the one that receives the key.
    QTest::keyRelease(Form7->memo, Qt::Key_Escape);
    QVERIFY(!Form7->isVisible());
}

void TestMainWindow::aboutWindow()
{
    AppFixture app;
    QVERIFY(app.createDatabase());
    app.start();
    Form8->show();
    // The label has its final width only once the window is laid out and shown; the height needed
    // for the wrapped text is worked out from that width.
    QVERIFY(QTest::qWaitForWindowExposed(Form8));
    QVERIFY(Form8->text->text().contains(QStringLiteral("Version: 3.0")));
    // The wrapped text gets the height it needs: no line is cut off.
    QVERIFY2(Form8->text->height() >= Form8->text->heightForWidth(Form8->text->width()),
             qPrintable(QStringLiteral("%1 < %2").arg(Form8->text->height())
                            .arg(Form8->text->heightForWidth(Form8->text->width()))));
    QTest::keyClick(Form8, Qt::Key_Escape);
    QVERIFY(!Form8->isVisible());
}

// Supplies main() with the application object and runs the private slots in the order of their
// declaration. The moc output is included below because the class with Q_OBJECT is declared in a
// source file, not in a header.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
