// Event markers of a research run through the task window on the timer
// path (the task timer stepped by hand), written to a pseudo-terminal that
// stands in for the trigger interface: the codes in order on the wire and in
// VemraMarkers, a port that cannot be opened at Start, an interface
// unplugged in the middle of the research, and the station's settings group.
#include "support/TaskRun.h"
#include "support/AppFixture.h"
#include "support/PseudoTerminal.h"

#include "app/Unit1.h"
#include "run/MarkerPort.h"
#include "run/Random.h"
#include "run/SuperTimer.h"
#include "run/Unit2.h"
#include "settings/MarkerSettingsGroup.h"
#include "settings/Unit5.h"

#include <QCheckBox>
#include <QComboBox>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QSqlQuery>
#include <QToolButton>
#include <QtTest>

using namespace vemra;

namespace {

// The expected codes come from the default table, indexed by the event's enum value, so a test
// that compares with them needs a station whose codes are still the defaults.
int Code(MarkerEvent e)
{
    return DefaultMarkerCodes()[std::size_t(e)];
}

// A research of four items with markers on `device`, Start pressed in the
// main window.
class MarkedRun {
public:
    // The station is filled in before app.start() builds the windows, and `form` can be taken from
    // Form2 only after that call. `app` itself is already constructed when this body runs, because
    // members are initialised first.
    explicit MarkedRun(const QString& device)
    {
        UseStationSettingsForTesting(dir.filePath(QStringLiteral("station.ini")));
        MarkerStation& station = RunMarkerStation();
        station.enabled = true;
        station.device = device;
        FixRandomSeedForTesting(11u);
        app.createDatabase();
        app.start();
        form = Form2;
        form->TimerVemra->SetManualForTesting(true);
        // Pauses the form would sleep through cost no time here.
        form->Sleep = [](int) {};
        ResearchSettings& s = Form5->settings;
        s.second = NoSecondTask;
        s.items = 4;
        s.timer1 = 1000;
        s.timer2 = 50;
        s.timer3 = 200;
        // Shown as the main window's Start shows it, without blocking.
        app.script.onWindow = [](QDialog* w) {
            // show() returns at once where exec() would block, so the click on btn1 comes back to
            // the test with the task window open.
            w->show();
            return 0;
        };
    }
    // The windows go first, while the temporary station file and the fixed seed still apply; only
    // then are both overrides lifted.
    ~MarkedRun()
    {
        app.windows.reset();
        FixRandomSeedForTesting(std::nullopt);
        UseStationSettingsForTesting(QString());
    }

    // Takes the window from the main window's button to a running task: `real` picks the stored
    // research, false the training run. It can be called again on the same object once the form
    // has hidden itself.
    void start(bool real = true)
    {
        Form1->btn1->click();
        QVERIFY(form->isVisible());
        QTest::mouseClick(form->Next, Qt::LeftButton);
        QTest::mouseClick(real ? form->StartTask : form->Training, Qt::LeftButton);
    }
    // Brings the current item to its response phase, which puts four markers on the wire: item
    // start, stimulus onset, stimulus offset and response phase.
    void toResponse() { test::RunToResponse(form); }
    void click(Point p) { QTest::mouseClick(form, Qt::LeftButton, {}, QPoint(p.x, p.y)); }
    // The enter event has to come before the drop, as in a real drag: Qt passes a drop on to the
    // widget that accepted the enter. The payload is empty; the MIME type alone identifies the
    // dragged shape.
    void drop(Point p)
    {
        QMimeData data;
        data.setData(TShape::MimeType(), QByteArray());
        QDragEnterEvent enter(QPoint(p.x, p.y), Qt::MoveAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(form, &enter);
        QDropEvent dropped(QPointF(p.x, p.y), Qt::MoveAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(form, &dropped);
    }
    // `item` counts from 0, while the markers number items from 1: stimulus(2) belongs to the item
    // stored as 3.
    Point stimulus(int item) const { return Research().stimulus[std::size_t(item)]; }

    // The stored markers of the research, as "event code item".
    QStringList storedMarkers()
    {
        QStringList rows;
        QSqlQuery q(Form1->con.database());
        // A failed query gives a row of its own instead of an empty list, since an empty list is
        // what a run that stores no markers is expected to return.
        if (!q.exec(QStringLiteral("SELECT \"event\", \"code\", \"item\", \"written_ms\", \"frame_ms\", "
                                   "\"failure\" FROM VemraMarkers ORDER BY \"marker\""))) {
            return {QStringLiteral("query failed")};
        }
        while (q.next()) {
            // Markers that belong to no item, such as the start and end of the research, have a
            // null item and show as "-".
            rows << QStringLiteral("%1 %2 %3").arg(q.value(0).toString(), q.value(1).toString(),
                                                   q.value(2).isNull() ? QStringLiteral("-")
                                                                       : q.value(2).toString());
        }
        return rows;
    }

    // Declared before `app` so that it is destroyed after it: the folder with the station file
    // outlives the application fixture.
    QTemporaryDir dir;
    test::AppFixture app;
    // Not owned; it points at the Form2 that app.start() made and is invalid once the windows are
    // reset.
    TForm2* form = nullptr;
};

} // namespace

// The station and the port reached through RunMarkerStation() and RunMarkerPort() are shared by
// all slots, so a slot sets what it depends on. QtTest runs slots in declaration order; the one
// that edits codes comes last, after those that compare with the defaults.
class TestMarkersRun : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyEventMarkedInOrder();
    void portThatCannotBeOpenedAtStart();
    void unpluggedInterfaceIsReportedAtTheEnd();
    void trainingAndCancelledResearchAreBracketed();
    void settingsGroupKeepsTheStation();
};

void TestMarkersRun::everyEventMarkedInOrder()
{
    test::PseudoTerminal pty;
    QVERIFY(pty.ok());
    // Reading begins before Start is pressed, so that the research start code is among the values
    // collected.
    pty.StartReading();
    MarkedRun run(pty.device());
    run.start();
    QVERIFY(run.form->MarkersOn());
    const int start = Code(MarkerEvent::ResearchStart);
    const int end = Code(MarkerEvent::ResearchEnd);
    std::vector<int> expected{start};
    QStringList stored{QStringLiteral("research_start %1 -").arg(start)};
    // Adds one event to both expectations at once, the byte on the wire and the row in the table,
    // so the two lists cannot drift apart. `n` is the item number from 1.
    const auto also = [&](MarkerEvent e, const char* name, int n) {
        expected.push_back(Code(e));
        stored << QStringLiteral("%1 %2 %3").arg(QLatin1String(name)).arg(Code(e)).arg(n);
    };
    const auto phases = [&](int n) {
        also(MarkerEvent::ItemStart, "item_start", n);
        also(MarkerEvent::StimulusOnset, "stimulus_onset", n);
        also(MarkerEvent::StimulusOffset, "stimulus_offset", n);
        also(MarkerEvent::ResponsePhase, "response_phase", n);
    };

    // Item 1: a click; item 2: a click and a drop.
    for (int i = 0; i < 2; ++i) {
        run.toResponse();
        phases(i + 1);
        // Item 2 is clicked 30 pixels to the right of its stimulus, so the drop that follows moves
        // the answer onto it. Both actions leave a marker, which gives item 2 seven markers
        // against six for item 1.
        run.click(i == 0 ? run.stimulus(i) : Point{run.stimulus(i).x + 30, run.stimulus(i).y});
        also(MarkerEvent::Click, "click", i + 1);
        if (i == 1) {
            run.drop(run.stimulus(i));
            also(MarkerEvent::Drop, "drop", i + 1);
        }
        QTest::keyClick(run.form, Qt::Key_Return);
        also(MarkerEvent::Answer, "answer", i + 1);
    }
    // Item 3, then back to it from item 4's fixation and answered again.
    run.toResponse();
    phases(3);
    run.click(run.stimulus(2));
    also(MarkerEvent::Click, "click", 3);
    QTest::keyClick(run.form, Qt::Key_Return);
    also(MarkerEvent::Answer, "answer", 3);
    // Fifty steps are enough to start item 4 but not to show its stimulus, so only its item start
    // is expected here.
    for (int i = 0; i < 50; ++i) {
        run.form->TimerVemra->Step();
    }
    also(MarkerEvent::ItemStart, "item_start", 4);
    QTest::keyClick(run.form, Qt::Key_Left);
    QCOMPARE(Research().item_index, 2);
    // Going back is marked with the item returned to, 3, not with item 4 that was left. Return
    // then confirms the answer already given: a second answer marker for item 3, with no new
    // phases or click.
    also(MarkerEvent::GoBack, "go_back", 3);
    QTest::keyClick(run.form, Qt::Key_Return);
    also(MarkerEvent::Answer, "answer", 3);
    // Item 4 from its start.
    run.toResponse();
    // Item 4 begins again after the return, so its item start appears a second time.
    phases(4);
    run.click(run.stimulus(3));
    also(MarkerEvent::Click, "click", 4);
    QTest::keyClick(run.form, Qt::Key_Return);
    also(MarkerEvent::Answer, "answer", 4);
    expected.push_back(end);
    stored << QStringLiteral("research_end %1 -").arg(end);

    QVERIFY(run.form->isHidden());
    // The bytes are collected while the event loop runs, hence the retrying comparison; the rows
    // are already stored when the form hides. Both lists hold 30 entries: start, 6 + 7 + 6 for
    // items 1 to 3, 3 for the detour, 6 for item 4, end.
    QTRY_COMPARE(pty.Values(), expected);
    QCOMPARE(run.storedMarkers(), stored);
    // No message about markers: all were sent.
    for (const QString& m : run.app.script.messages()) {
        QVERIFY2(!m.contains(QStringLiteral("marker")), qPrintable(m));
    }
    // The record's times: every marker written, the phases' at or after the
    // change they mark, on the clock the bytes arrived by.
    QSqlQuery q(Form1->con.database());
    QVERIFY(q.exec(QStringLiteral("SELECT \"event\", \"written_ms\", \"frame_ms\" FROM VemraMarkers "
                                  "ORDER BY \"marker\"")));
    // Starts below zero so that a first marker written at 0 ms passes too.
    double last = -1.0;
    while (q.next()) {
        const QString e = q.value(0).toString();
        QVERIFY(!q.value(1).isNull());
        const double written = q.value(1).toDouble();
        QVERIFY(written >= last);
        last = written;
        // Only the four phase markers follow a change on the screen and carry a frame time; the
        // prefix matches both stimulus onset and offset. For the others frame_ms must be null.
        const bool framed = e == QLatin1String("item_start") || e.startsWith(QLatin1String("stimulus")) ||
                            e == QLatin1String("response_phase");
        QCOMPARE(!q.value(2).isNull(), framed);
        if (framed) {
            QVERIFY(written >= q.value(2).toDouble());
        }
    }
    // The port is closed with the task window.
    QVERIFY(!RunMarkerPort().IsOpen());
}

void TestMarkersRun::portThatCannotBeOpenedAtStart()
{
    QTemporaryDir dir;
    // A name inside a fresh temporary folder cannot exist, whatever devices the computer has, so
    // opening it fails with the system's "No such file" text.
    const QString missing = dir.filePath(QStringLiteral("ttyUSB0"));
    MarkedRun run(missing);
    // Refused: the research does not start.
    run.app.script.answers = {MessageAnswer::No};
    // Pressed directly, not through start(), which requires the task window to become visible.
    Form1->btn1->click();
    QCOMPARE(run.app.script.messages().size(), 1);
    const QString message = run.app.script.messages().first();
    QVERIFY2(message.startsWith(QStringLiteral("The marker port %1 cannot be opened: ").arg(missing)),
             qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("No such file or directory")), qPrintable(message));
    QVERIFY(message.endsWith(QStringLiteral("Run the research without event markers?")));
    QVERIFY(!run.app.script.windows().contains(QStringLiteral("TForm2")));
    // Agreed: it runs without markers.
    run.app.script.clear();
    run.app.script.answers = {MessageAnswer::Yes};
    run.start();
    QVERIFY(run.app.script.windows().contains(QStringLiteral("TForm2")));
    QVERIFY(!run.form->MarkersOn());
    run.form->TimerVemra->setEnabled(false);
    // Yes answers the question asked when the window is closed during a research.
    run.app.script.answers = {MessageAnswer::Yes};
    run.form->close();
    // Markers off: no port is touched, no question asked.
    RunMarkerStation().enabled = false;
    run.app.script.clear();
    // The station still names the missing device, so the absence of a question shows that
    // `enabled` alone decides.
    Form1->btn1->click();
    QVERIFY(run.app.script.messages().isEmpty());
    QVERIFY(!RunMarkerPort().IsOpen());
}

void TestMarkersRun::unpluggedInterfaceIsReportedAtTheEnd()
{
    test::PseudoTerminal pty;
    QVERIFY(pty.ok());
    pty.StartReading();
    MarkedRun run(pty.device());
    // Bounds the time spent on the dead port: if each of the 25 unsent markers waited in full,
    // that would be 5 s, against 25 s at the 1000 ms set again below for the slots that follow.
    RunMarkerPort().write_timeout_ms = 200;
    run.start();
    // The start code must have arrived before the terminal is closed, or the count of one marker
    // sent would not hold.
    QTRY_COMPARE(pty.Values(), std::vector<int>{Code(MarkerEvent::ResearchStart)});
    pty.CloseMaster();
    for (int i = 0; i < 4; ++i) {
        run.toResponse();
        run.click(run.stimulus(i));
        QTest::keyClick(run.form, Qt::Key_Return);
    }
    RunMarkerPort().write_timeout_ms = 1000;
    QVERIFY(run.form->isHidden());
    // 4 items of 6 markers and the end were not sent; the research was
    // scored and stored all the same.
    const QStringList messages = run.app.script.messages();
    QVERIFY(messages.size() >= 2);
    QVERIFY2(messages.last().startsWith(QStringLiteral("25 of 26 event markers were not sent to %1.")
                                            .arg(pty.device())),
             qPrintable(messages.join(QLatin1Char('|'))));
    QSqlQuery q(Form1->con.database());
    // COUNT of a column skips nulls: of 26 rows (1 start, 4 x 6, 1 end) one has a written time and
    // 25 a failure. An unsent marker keeps its row.
    QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*), COUNT(\"written_ms\"), COUNT(\"failure\") FROM VemraMarkers")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 26);
    QCOMPARE(q.value(1).toInt(), 1);
    QCOMPARE(q.value(2).toInt(), 25);
}

// A training run has its own start and end; a research closed midway
// still gets its end. Neither stores markers.
void TestMarkersRun::trainingAndCancelledResearchAreBracketed()
{
    test::PseudoTerminal pty;
    QVERIFY(pty.ok());
    pty.StartReading();
    MarkedRun run(pty.device());
    run.start(false);
    std::vector<int> expected{Code(MarkerEvent::TrainingStart)};
    // The count is read from the running research, not taken from the 4 set in the fixture, so the
    // loop follows the training's own length.
    for (int i = 0; i < Research().item_count; ++i) {
        run.toResponse();
        run.click(run.stimulus(i));
        QTest::keyClick(run.form, Qt::Key_Return);
        for (MarkerEvent e : {MarkerEvent::ItemStart, MarkerEvent::StimulusOnset, MarkerEvent::StimulusOffset,
                              MarkerEvent::ResponsePhase, MarkerEvent::Click, MarkerEvent::Answer}) {
            expected.push_back(Code(e));
        }
    }
    expected.push_back(Code(MarkerEvent::TrainingEnd));
    QVERIFY(run.form->isHidden());
    QTRY_COMPARE(pty.Values(), expected);

    // The terminal goes on collecting, so the second run's codes are appended to the training's in
    // `expected`.
    run.start(true);
    run.toResponse();
    run.app.script.answers = {MessageAnswer::Yes};
    run.form->close();
    QVERIFY(run.form->isHidden());
    // Closed in the response phase of item 1, before any click or answer: the end code follows the
    // response phase directly.
    for (int e : {Code(MarkerEvent::ResearchStart), Code(MarkerEvent::ItemStart), Code(MarkerEvent::StimulusOnset),
                  Code(MarkerEvent::StimulusOffset), Code(MarkerEvent::ResponsePhase),
                  Code(MarkerEvent::ResearchEnd)}) {
        expected.push_back(e);
    }
    QTRY_COMPARE(pty.Values(), expected);
    QVERIFY(!RunMarkerPort().IsOpen());
    QCOMPARE(run.storedMarkers(), QStringList());
}

void TestMarkersRun::settingsGroupKeepsTheStation()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("station.ini"));
    UseStationSettingsForTesting(file);
    // Loaded after the switch to a file that does not exist yet, so the station starts from its
    // defaults, which the codes 20 and 70 below rely on.
    LoadRunMarkerStation();
    {
        // The block destroys the windows before the file is read back.
        test::AppFixture app;
        app.start();
        MarkerSettingsGroup* group = Form5->markers;
        QVERIFY(group && group->device->isEnabled());
        group->enabled->setChecked(true);
        group->device->setCurrentText(QStringLiteral("/dev/ttyACM0"));
        group->baud->setCurrentText(QStringLiteral("921600"));
        group->pulse->setChecked(true);
        group->pulse_ms->setValue(5);
        group->code_event->setCurrentIndex(int(MarkerEvent::StimulusOnset));
        QCOMPARE(group->code->value(), 20);
        group->code->setValue(33);
        // Another event shows its own code and keeps the one set before.
        group->code_event->setCurrentIndex(int(MarkerEvent::GoBack));
        QCOMPARE(group->code->value(), 70);
    }
    QSettings stored(file, QSettings::IniFormat);
    // Starts from a default station and changes only what was edited, so the comparison also shows
    // that the other fields and codes, GoBack's 70 among them, were left alone.
    MarkerStation expected;
    expected.enabled = true;
    expected.device = QStringLiteral("/dev/ttyACM0");
    expected.baud = 921600;
    expected.pulse = true;
    expected.pulse_ms = 5;
    expected.codes[std::size_t(MarkerEvent::StimulusOnset)] = 33;
    QCOMPARE(LoadMarkerStation(stored), expected);

    // The command line's port shows, is not editable and is not stored.
    LoadRunMarkerStation(QStringLiteral("/dev/pts/4"), 9600);
    {
        test::AppFixture app;
        app.start();
        MarkerSettingsGroup* group = Form5->markers;
        QCOMPARE(group->device->currentText(), QStringLiteral("/dev/pts/4"));
        QVERIFY(!group->device->isEnabled() && !group->baud->isEnabled());
        QVERIFY(!group->note->text().isEmpty());
        // Codes stay editable while the port comes from the command line, and a change to them is
        // still stored.
        group->code_event->setCurrentIndex(0);
        group->code->setValue(1);
    }
    QSettings again(file, QSettings::IniFormat);
    // Only this code differs from the first comparison: the file must still hold /dev/ttyACM0 and
    // 921600, not /dev/pts/4 and 9600.
    expected.codes[0] = 1;
    QCOMPARE(LoadMarkerStation(again), expected);
    UseStationSettingsForTesting(QString());
}

// The moc file is included below because the class with Q_OBJECT is declared in a source file, not
// in a header.
QTEST_MAIN(TestMarkersRun)
#include "tst_markers_run.moc"
