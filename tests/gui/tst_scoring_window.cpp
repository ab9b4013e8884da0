// Scoring at the end of a research, as the task window calls it, and
// opening an archive from the settings window: what the examiner sees, what
// is stored, what is enabled. A failed insert and a training run are driven
// through the whole task window in tst_research_end_to_end.
#include "base/ArchiveFile.h"
#include "base/Clock.h"
#include "app/Unit1.h"
#include "results/Unit4.h"
#include "run/Unit2.h"
#include "scoring/Archive.h"
#include "scoring/ResearchResults.h"
#include "scoring/Scoring.h"
#include "settings/Unit5.h"
#include "support/AppFixture.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTest>

using namespace vemra;
using vemra::test::AppFixture;

namespace {

// Compared whole with the shown text, so wording and blank lines must match exactly. The %1 takes
// the id of the inserted row.
const QString kStored = QStringLiteral(
    "Your results have been successfully stored in the database.\n\nid= %1\n\nThanks for your participation.");

// The state a real run of four items leaves when its last answer is taken:
// one stimulus per quadrant, errors 0, 10, 20 and 30.
void FinishRun()
{
    // Research() is state shared by the whole program, so this fills in by hand what ScoreResearch
    // reads, without running the task window.
    ResearchState& r = Research();
    r.item_count = 4;
    r.training = false;
    r.running = true;
    r.circle_diameter = 26;
    // Adding 1 before halving rounds an odd size up: a width of 1001 gives 501, while 1000 still
    // gives 500.
    r.centre_x = (Form2->width() + 1) / 2;
    r.centre_y = (Form2->height() + 1) / 2;
    // A time of day kept as a fraction of a day: 10/24 is 10:00. With FixedClock at 10:30 the
    // stored duration must be 00:30:00.
    r.start_time = 10.0 / 24;
    // Comes after item_count is set and before the loop, which writes indexes 0 to 3 and relies on
    // the arrays having room for them.
    AllocateItemArrays(r);
    const int cx = r.centre_x;
    const int cy = r.centre_y;
    const Point at[4] = {{cx - 100, cy - 100}, {cx + 100, cy - 100}, {cx + 100, cy + 100}, {cx - 100, cy + 100}};
    for (std::size_t i = 0; i < 4; ++i) {
        r.stimulus[i] = at[i];
        r.response[i] = at[i];
        // The errors are set directly and are not the distance between stimulus and response,
        // which are equal here. They add up to 0 + 10 + 20 + 30 = 60.
        r.item_error[i] = 10.0 * double(i);
    }
    Form5->settings.second = 0;
    Form2->name_->setText(QStringLiteral("ANA"));
    Form2->surname->setText(QStringLiteral("PERIC"));
    Form2->field1->setText(QStringLiteral("GROUP 1"));
    Form2->gender->setCurrentIndex(1);
}

// Gives -1 when the query yields no row, so a failed query cannot pass for an empty table.
int RowCount(TForm1* form)
{
    QSqlQuery q(form->con.database());
    q.exec(QStringLiteral("SELECT COUNT(*) FROM Vemra"));
    return q.next() ? q.value(0).toInt() : -1;
}

// Holds the program's clock at one moment for the life of the object. The tests declare it before
// AppFixture, so it is destroyed last and the time stays fixed while the windows are torn down.
class FixedClock {
public:
    FixedClock() { SetClockForTesting([] { return QDateTime(QDate(2026, 12, 22), QTime(10, 30, 0)); }); }
    ~FixedClock() { SetClockForTesting({}); }
};

} // namespace

// The tests build their own AppFixture, finish a run with FinishRun and then call ScoreResearch or
// the Open handler directly. Dialogs are answered from app.script, so answers and files must be
// queued before the call that asks for them.
class TestScoringWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void realResearchIsScoredAndStored();
    void withoutStoringNoMessage_data();
    void withoutStoringNoMessage();
    void separatorConflictKeepsSaveOff();
    void savedResearchReopens();
    void damagedArchive();
    void openAsksBeforeOverwriting();
};

void TestScoringWindow::realResearchIsScoredAndStored()
{
    FixedClock clock;
    AppFixture app;
    QVERIFY(app.createDatabase());
    app.start();
    FinishRun();
    // Spaces around the name show where it is trimmed: the database row holds "ANA", while the
    // results header and the archive text keep the spaces as typed.
    Form2->name_->setText(QStringLiteral("  ANA "));
    ScoreResearch();

    QCOMPARE(app.script.messages(), QStringList{kStored.arg(1)});
    QCOMPARE(app.script.shown.first().icon, MessageIcon::Information);
    QCOMPARE(RowCount(Form1), 1);
    QSqlQuery q(Form1->con.database());
    QVERIFY(q.exec(QStringLiteral("SELECT name_, gender, items, duration FROM Vemra")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("ANA"));
    QCOMPARE(q.value(1).toString(), QStringLiteral("M"));
    QCOMPARE(q.value(2).toInt(), 4);
    QCOMPARE(q.value(3).toString(), QStringLiteral("00:30:00"));

    const ResearchState& r = Research();
    const ResearchResults& results = Form4->Results();
    // Four items take rows 1 to 4, and row 5 is the total, printed with five decimals.
    QCOMPARE(results.grid1.rowCount(), 6);
    QCOMPARE(results.grid1.row(5), (QStringList{"Total error:", "60.00000"}));
    QVERIFY(results.header.contains(QStringLiteral("\nName and surname:   ANA  PERIC\n")));
    QVERIFY(r.ArchiveText.startsWith(QStringLiteral("_Vemra_3;  ANA  PERIC;")));
    QVERIFY(!r.research_saved);
    QVERIFY(!r.running);
    QVERIFY(Form1->btn2->isEnabled() && Form1->btn3->isEnabled() && Form1->btn5->isEnabled());
    // The subject entry is ready for the next person.
    QVERIFY(Form2->name_->text().isEmpty() && Form2->surname->text().isEmpty() && Form2->field1->text().isEmpty());
    QCOMPARE(Form2->Edit2->text(), QStringLiteral("30"));
    // FinishRun chose index 1, so 0 here shows that scoring put the choice back.
    QCOMPARE(Form2->gender->currentIndex(), 0);
    QVERIFY(r.close_without_asking);
    QVERIFY(!Form2->isVisible());

    // A second research gets the next id.
    app.script.clear();
    // The run is filled in again because scoring has just emptied the subject fields and ended the
    // run.
    FinishRun();
    ScoreResearch();
    QCOMPARE(app.script.messages(), QStringList{kStored.arg(2)});
}

void TestScoringWindow::withoutStoringNoMessage_data()
{
    QTest::addColumn<bool>("databaseMissing");
    QTest::newRow("option off") << false;
    QTest::newRow("no database") << true;
}

void TestScoringWindow::withoutStoringNoMessage()
{
    QFETCH(bool, databaseMissing);
    FixedClock clock;
    AppFixture app;
    // The database must exist before start(), which looks for it and marks it unavailable when it
    // is missing.
    if (!databaseMissing) {
        QVERIFY(app.createDatabase());
    }
    app.start();
    Form5->settings.save_db = false;
    // Drops what start-up itself reported, such as the missing database, so that the check below
    // sees messages from scoring alone.
    app.script.clear();
    FinishRun();
    ScoreResearch();
    QCOMPARE(app.script.messages(), QStringList{});
    QVERIFY(Form1->btn3->isEnabled());
    if (!databaseMissing) {
        QCOMPARE(RowCount(Form1), 0);
    }
}

void TestScoringWindow::separatorConflictKeepsSaveOff()
{
    FixedClock clock;
    AppFixture app;
    QVERIFY(app.createDatabase());
    // Set before start(), where the conflict is detected. The archive text separates its fields
    // with ";", so a number written with ";" as its decimal sign could not be told from two
    // fields.
    SetDecimalSeparatorForTesting(QStringLiteral(";"));
    app.start();
    Form5->settings.save_db = false;
    FinishRun();
    ScoreResearch();
    QVERIFY(Form1->btn3->isEnabled());
    QVERIFY(!Form1->btn5->isEnabled());
}

void TestScoringWindow::savedResearchReopens()
{
    FixedClock clock;
    AppFixture app;
    QVERIFY(app.createDatabase());
    app.start();
    Form5->settings.save_db = false;
    FinishRun();
    ScoreResearch();
    // A copy, not a reference: the results window is emptied below and then filled from the file,
    // and the two are compared.
    const ResearchResults scored = Form4->Results();
    const std::vector<Point> stimuli = Research().stimulus;
    const QString path = app.dir.filePath(QStringLiteral("ana.txt"));
    QString error;
    QVERIFY(WriteArchiveText(path, Research().ArchiveText, &error));
    // With the research marked as saved, opening another one asks no question, so the list of
    // messages can be expected to stay empty.
    Research().research_saved = true;

    // Another program run: an empty results window and nothing enabled.
    Form4->ShowResults(ResearchResults());
    // Scoring enabled these buttons. Turning them off makes the last check prove that opening the
    // archive enables them again.
    Form1->btn2->setEnabled(false);
    Form1->btn3->setEnabled(false);
    Research().stimulus.clear();
    app.script.clear();
    app.script.files.push_back(path);
    Form5->btnOpenClick();

    QCOMPARE(app.script.messages(), QStringList{});
    QCOMPARE(app.script.windows(), QStringList{QStringLiteral("TForm4")});
    QCOMPARE(app.script.shown.first().text, QStringLiteral("Open the old file from the archive"));
    const ResearchResults& opened = Form4->Results();
    QCOMPARE(opened.header, scored.header);
    QCOMPARE(opened.grid1, scored.grid1);
    QCOMPARE(opened.grid1b, scored.grid1b);
    // Comparison starts at row 1 in both grids, so row 0 is not required to match.
    for (int row = 1; row < 6; ++row) {
        QCOMPARE(opened.Grid2.row(row), scored.Grid2.row(row));
    }
    for (int row = 1; row < 3; ++row) {
        QCOMPARE(opened.Grid3.row(row), scored.Grid3.row(row));
    }
    QCOMPARE(opened.Chart1, scored.Chart1);
    QCOMPARE(opened.Chart2, scored.Chart2);
    QCOMPARE(opened.chart1b, scored.chart1b);
    QCOMPARE(Research().stimulus, stimuli);
    QVERIFY(Form1->btn2->isEnabled() && Form1->btn3->isEnabled());
}

void TestScoringWindow::damagedArchive()
{
    AppFixture app;
    QVERIFY(app.createDatabase());
    app.start();
    const QString path = QString::fromLocal8Bit(qgetenv("VEMRA_TEST_DATA")) +
                         QStringLiteral("/archive-corpus/coordinates-cut-in-items.txt");
    // Stops here if the test data folder is not set up, rather than at a misleading message later.
    QVERIFY(QFile::exists(path));
    app.script.files.push_back(path);
    Form5->btnOpenClick();
    QCOMPARE(app.script.messages(),
             QStringList{QStringLiteral("Error loading numeric vector coordinates.\nOperation is canceled")});
    QCOMPARE(app.script.shown.last().icon, MessageIcon::Error);
    QCOMPARE(app.script.windows(), QStringList{});
    // A damaged file must not enable this button, even though part of its contents has reached the
    // results.
    QVERIFY(!Form1->btn3->isEnabled());
    // What was read before the damage is shown.
    QVERIFY(Form4->Results().header.contains(QStringLiteral("Name and surname: ANA PERIC")));

    app.script.clear();
    app.script.files.push_back(QString::fromLocal8Bit(qgetenv("VEMRA_TEST_DATA")) +
                               QStringLiteral("/archive-corpus/unsupported-version-4.txt"));
    Form5->btnOpenClick();
    QCOMPARE(app.script.messages(),
             QStringList{QStringLiteral("Unsupported Vemra file.\nYou probably selected the wrong text file\nOperation is aborted.")});
    QCOMPARE(app.script.shown.last().icon, MessageIcon::Warning);
}

void TestScoringWindow::openAsksBeforeOverwriting()
{
    AppFixture app;
    QVERIFY(app.createDatabase());
    app.start();
    // The question depends on two things: an unsaved research, set here, and save_w, which is on
    // by default.
    Research().research_saved = false;
    app.script.answers.push_back(MessageAnswer::No);
    Form5->btnOpenClick();
    QCOMPARE(app.script.messages(),
             QStringList{QStringLiteral("You did not save the last research.\nOpen an old research will "
                                        "overwrite existing research data.\nContinue?")});
    QCOMPARE(app.script.shown.size(), 1);  // no open dialog after No

    // Warnings off: no question.
    app.script.clear();
    Form5->settings.save_w = false;
    // An empty entry stands for a cancelled file dialog. That dialog is the one item counted in
    // shown, since no message came before it.
    app.script.files.push_back(std::nullopt);
    Form5->btnOpenClick();
    QCOMPARE(app.script.messages(), QStringList{});
    QCOMPARE(app.script.shown.size(), 1);
}

QTEST_MAIN(TestScoringWindow)
#include "tst_scoring_window.moc"
