// The task window driven as the person and the examiner use it: synthetic
// mouse and key events, the task timer stepped by hand (no test waits for
// it), every dialog answered by a DialogScript.
#include "support/TaskRun.h"
#include "support/AppFixture.h"

#include "base/Clock.h"
#include "run/Layout.h"
#include "run/Random.h"
#include "run/SuperTimer.h"
#include "run/Unit2.h"
#include "settings/Unit5.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QtTest>

#include <chrono>

using namespace vemra;

namespace {

// In a real run the label is hidden again after the pause but keeps this text, so tests can
// compare it while the label is invisible; in training it stays in view.
const QString return_message = "You are returned to the previous task.\nYou can correct the mistake.\n"
                               "Press ENTER for the next task.";
// A fragment, not a whole hint: the expected texts append the ENTER line to it and, with digits to
// remember, put the line asking for them in front.
const QString drag_hint = "If you want to change the position of the circle you can drag and drop "
                          "it to the desired location.";

// Puts the program in a known state for one test and offers the gestures of the person at the
// screen. Settings changed through settings() must be in place before the step that reads them,
// such as open() or start().
class TaskFixture {
public:
    TaskFixture()
    {
        // Stimulus places and digits come from the random source, so the seed is fixed before the
        // program starts. The tests still read the drawn values from Research() instead of writing
        // them out.
        FixRandomSeedForTesting(42u);
        app.createDatabase();
        app.start();
        // Form2 is copied only after app.start(), and every helper below works through this
        // pointer.
        form = Form2;
        // With manual stepping the timeline moves only when a test calls Step(), so a slow machine
        // cannot push a run into its next phase.
        form->TimerVemra->SetManualForTesting(true);
        // Replaces the real pause: the requested length is noted and the call returns at once. The
        // label's visibility has to be sampled here, because in a real run it is hidden again by
        // the time the key press that caused the pause returns.
        form->Sleep = [this](int ms) {
            slept.append(ms);
            label_visible_while_sleeping = !form->hlabel->isHidden();
        };
        // The baseline for each test: no second task and four items, the smallest count that the
        // divisible-by-4 check accepts.
        settings().second = NoSecondTask;
        settings().items = 4;
        // Forgets anything recorded during start-up, so that a test's messages() holds only what
        // the test itself caused.
        app.script.clear();
    }
    // The seed and the clock are process-wide overrides and would carry over into the next test.
    // This body runs before the members are destroyed, so app is torn down with both already
    // reset.
    ~TaskFixture()
    {
        FixRandomSeedForTesting(std::nullopt);
        SetClockForTesting({});
    }

    ResearchSettings& settings() { return Form5->settings; }
    ResearchState& research() { return Research(); }

    // Start: the window shown, the subject panel passed with Next.
    void open()
    {
        // Keyboard focus exists only in an active window, and the focus checks and key events of
        // the tests depend on it. The function has to return void, because a failing QVERIFY
        // returns without a value.
        form->show();
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form));
        QTest::mouseClick(form->Next, Qt::LeftButton);
    }

    // Both buttons belong to the instruction step that follows Next, so open() comes first. The
    // settings are checked on that way and must be final by now.
    void start(bool real)
    {
        open();
        QTest::mouseClick(real ? form->StartTask : form->Training, Qt::LeftButton);
    }

    // Runs the timer up to the response phase of the current item.
    int toResponse() { return test::RunToResponse(form); }

    // Runs `ms` of the current item's timeline.
    void stepFor(int ms)
    {
        // One step is tick_ms long. The full timeline of 3000 + 100 + 2000 ms is expected to take
        // 510 steps, so a tick is 10 ms and stepFor(500) makes 50 steps. The loop also ends when
        // the timer stops, as it does at the response phase, so a large ms cannot run past it.
        for (int i = 0; i < ms / tick_ms && form->TimerVemra->Enabled(); ++i) {
            form->TimerVemra->Step();
        }
    }

    // p is in window coordinates, the same as the stimulus and response points in ResearchState,
    // so those can be passed on unchanged.
    void click(QPoint p) { QTest::mouseClick(form, Qt::LeftButton, {}, p); }
    // The key goes to the window itself, not to the focused widget. Tests that mean the answer box
    // send their keys to Edit4 directly.
    void key(Qt::Key k) { QTest::keyClick(form, k); }

    // Imitates the end of a drag without running a drag loop. The payload is empty, so the format
    // name alone tells the circle from anything else. The drop is sent whether or not the enter
    // event was accepted, and p is in the target's own coordinates. sendEvent returns only after
    // handling, so the local data outlives both events.
    void drop(QWidget* target, QPoint p, const QString& format = TShape::MimeType())
    {
        QMimeData data;
        data.setData(format, QByteArray());
        QDragEnterEvent enter(p, Qt::MoveAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(target, &enter);
        QDropEvent drop(QPointF(p), Qt::MoveAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(target, &drop);
    }

    // A widget's position is its top left corner, while responses are stored as centres. With a
    // radius of 10, a circle widget at (90, 40) has its centre at (100, 50).
    QPoint circleCentre() const
    {
        const int r = Research().circle_radius;
        return form->Shape1->pos() + QPoint(r, r);
    }

    test::AppFixture app;
    TForm2* form = nullptr;
    // Requested pause lengths in call order. An empty list proves that the program never paused.
    QList<int> slept;
    // Holds the state at the latest pause only; each call of Sleep overwrites it.
    bool label_visible_while_sleeping = false;
};

} // namespace

// QtTest runs each private slot as a test of its own, and a slot ending in _data supplies the rows
// for its namesake. Each test builds a fresh TaskFixture, so none relies on what another left
// behind.
class TaskWindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void creation()
    {
        TaskFixture f;
        const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
        QCOMPARE(f.form->size(), screen);
        QCOMPARE(f.form->windowTitle(), QString("New Task"));
        QCOMPARE(f.form->gender->currentText(), QString("Female"));
        QCOMPARE(f.form->Edit2->text(), QString("30"));
        QCOMPARE(f.form->TimerVemra->Interval(), tick_ms);
        QCOMPARE(f.form->Panel1->size(), QSize(800, 600));
        QVERIFY(f.form->Edit2->isReadOnly());
        // Print Screen is held under X11; offscreen there is no system-wide
        // key to hold and the window goes on without it
        QCOMPARE(f.form->PrintScreenHeld(), QGuiApplication::platformName() == "xcb");
    }

    void instruction_memos()
    {
        TaskFixture f;
        const QString first = "This task attempts to examine some features of spatial memory of "
                              "peripheral (indirect) vision.";
        const QString extra = "You have one additional task.";
        const QString digits = "digits (numbers) will appear in the center of the screen";
        const QString square = "a square will appear in the center of the screen";
        const QString enter = "For a new task press the ENTER key.";
        const QString enter_box = "For a new task press the ENTER key on the input field in the center of the screen.";
        // The index doubles as the kind of second task in the checks below: 0 is none, 1 digits, 2
        // the square.
        const QPlainTextEdit* memos[] = {f.form->Memo1, f.form->Memo2, f.form->Memo3};
        for (int i = 0; i < 3; ++i) {
            const QStringList lines = memos[i]->toPlainText().split('\n');
            QVERIFY(lines.first().startsWith(first));
            QCOMPARE(lines.last(), QString("Thanks for participating in the research."));
            // An empty line must set off the opening and the closing sentence, hence the second
            // line and the last but one.
            QCOMPARE(lines.at(1), QString());
            QCOMPARE(lines.at(lines.size() - 2), QString());
            // contains() on a string list matches a whole line, while filter() looks for part of
            // one. The two ENTER sentences share their beginning, and only the whole-line match
            // keeps them apart.
            QCOMPARE(lines.contains(extra), i > 0);
            QCOMPARE(lines.filter(digits).size(), i == 1 ? 1 : 0);
            QCOMPARE(lines.filter(square).size(), i == 2 ? 1 : 0);
            QCOMPARE(lines.contains(enter), i == 0);
            QCOMPARE(lines.contains(enter_box), i > 0);
            QVERIFY(lines.contains("If you make a mistake you can use the \"drag and drop\" mouse "
                                   "function to change your answer."));
        }
        // The fixed counts notice a line gained or lost that the checks for particular sentences
        // would let through.
        QCOMPARE(f.form->Memo1->toPlainText().split('\n').size(), 14);
        QCOMPARE(f.form->Memo2->toPlainText().split('\n').size(), 17);

        // Next shows the memo of the chosen second task
        f.settings().second = ShapeCounting;
        // Next picks the memo to show, so the second task has to be set before open().
        f.open();
        QVERIFY(f.form->Panel1->isHidden());
        QVERIFY(!f.form->Panel2->isHidden());
        QVERIFY(f.form->Memo1->isHidden() && f.form->Memo2->isHidden());
        QVERIFY(!f.form->Memo3->isHidden());
    }

    void subject_entry_rules()
    {
        TaskFixture f;
        f.form->show();
        f.form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.form));
        f.form->name_->setFocus();
        QTest::keyClicks(f.form->name_, "ann-marie smith the third of her name");
        QCOMPARE(f.form->name_->text(), QString("ANN-MARIE SMITH THE THIRD"));  // 25, upper case
        // The free fields hold 50 characters against 25 for the name, so the last ten of the 60
        // keys are dropped.
        QTest::keyClicks(f.form->field1, QString(60, 'x'));
        QCOMPARE(f.form->field1->text(), QString(50, 'X'));
        // a character outside the basic plane counts once and is never cut in half
        const QString emoji = QString::fromUcs4(U"\U0001F600");
        f.form->surname->insert(QString(24, 'b') + emoji);
        // QString stores the emoji as two UTF-16 units, so this text has a size() of 26 although
        // it is 24 + 1 = 25 characters. A limit counted in units would have refused or split it.
        QCOMPARE(f.form->surname->text(), QString(24, 'B') + emoji);
        f.form->surname->insert(QStringLiteral("c"));  // a 26th character is refused
        QCOMPARE(f.form->surname->text(), QString(24, 'B') + emoji);
        f.form->surname->clear();
        f.form->surname->insert(QString(24, 'b') + emoji + QStringLiteral("c"));  // a paste too long
        // Here 26 characters arrive at once. The check leaves open how much of the text is kept,
        // and only demands that it does not end in the first half of the surrogate pair.
        QVERIFY(!f.form->surname->text().endsWith(emoji.at(0)));
        f.form->surname->clear();

        // ";" is refused with a warning
        f.app.script.clear();
        QTest::keyClicks(f.form->surname, "a;b");
        // Only the semicolon is lost; the letters typed before and after the warning are both
        // kept.
        QCOMPARE(f.form->surname->text(), QString("AB"));
        QCOMPARE(f.app.script.messages(), QStringList{"Key on keyboard: \";\" is not allowed to enter."});
        QCOMPARE(f.app.script.shown.first().icon, MessageIcon::Warning);

        // Enter moves on in tab order, Shift+Enter back; the focused entry is highlighted
        f.form->name_->setFocus();
        QTest::keyClick(f.form->name_, Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), f.form->surname);
        // (visibly: not the white of an entry on a style whose light colour is white)
        const QColor normal = QApplication::palette().color(QPalette::Base);
        const QColor lit = f.form->surname->palette().color(QPalette::Base);
        // Adds up the differences of the three colour channels. A light yellow of (255, 255, 207)
        // on white gives 0 + 0 + 48 and would just pass.
        QVERIFY2(std::abs(lit.red() - normal.red()) + std::abs(lit.green() - normal.green())
                         + std::abs(lit.blue() - normal.blue())
                     >= 48,
                 qPrintable(lit.name() + " on " + normal.name()));
        // The highlight has to leave the old entry together with the focus.
        QCOMPARE(f.form->name_->palette().color(QPalette::Base), normal);
        QTest::keyClick(f.form->surname, Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), f.form->name_);
        QVERIFY(!f.form->Panel1->isHidden());  // Enter pressed no button

        // the age moves only by its arrows, 5 to 100, no wrap-around
        for (int i = 0; i < 80; ++i) {
            f.form->UpDown1->up->click();
        }
        QCOMPARE(f.form->Edit2->text(), QString("100"));
        for (int i = 0; i < 100; ++i) {
            f.form->UpDown1->down->click();
        }
        QCOMPARE(f.form->Edit2->text(), QString("5"));
    }

    void clean_subject_fields()
    {
        TaskFixture f;
        // 2 + 21 + 2 characters fill the name to its limit of 25; trimmed, the 21 letters remain.
        const QString name = "  " + QString(21, 'N') + "  ";  // 25 characters
        f.form->name_->setText(name);
        // Shows that semicolons are removed before the ends are trimmed: that leaves two spaces
        // and then nothing. Trimming first would leave a single space behind as a surname.
        f.form->surname->setText(";; ; ");
        // setText() bypasses the key filter that refuses a typed semicolon, so the cleaning at the
        // start of a real run has to catch such characters.
        f.form->field2->setText("\tA;B\n");  // pasted text may hold ";" and control characters
        f.form->field3->setText(QString(50, 'F'));

        // training leaves them as they are
        f.start(false);
        QCOMPARE(f.form->name_->text(), name.toUpper());
        f.form->close();

        // The entries survive closing the window, so the very text that training left alone now
        // goes through the start of a real run.
        f.start(true);
        QCOMPARE(f.form->name_->text(), QString(21, 'N'));
        QCOMPARE(f.form->surname->text(), QString());
        QCOMPARE(f.form->field2->text(), QString("AB"));
        QCOMPARE(f.form->field3->text(), QString(50, 'F'));
    }

    void next_checks_settings()
    {
        TaskFixture f;
        // 30 leaves a remainder of 2 when divided by 4, so Next must stay on the subject panel.
        f.settings().items = 30;
        f.form->show();
        QTest::mouseClick(f.form->Next, Qt::LeftButton);
        QCOMPARE(f.app.script.messages(), QStringList{"Item count must be divide by 4 (4,8,12,16,20,..)"});
        QCOMPARE(f.app.script.shown.first().icon, MessageIcon::Error);
        QVERIFY(!f.form->Panel1->isHidden());

        // Form A with too large a circle: reduced to the margin, and the instructions follow
        f.app.script.clear();
        f.settings().form = FormA;
        f.settings().items = 24;
        // The test needs a diameter above the margin that Form A gets on this screen; otherwise
        // nothing would be reduced and no message would appear.
        f.settings().diameter = 200;
        QTest::mouseClick(f.form->Next, Qt::LeftButton);
        // Read after the click on Next, so that the message, the run state and the circle's widget
        // are all compared with the margin now in force.
        const int margin = Research().margin;
        QCOMPARE(f.app.script.messages().size(), 1);
        QVERIFY(f.app.script.messages().first().endsWith("d= " + QString::number(margin)));
        QCOMPARE(Research().circle_diameter, margin);
        QCOMPARE(f.form->Shape1->size(), QSize(margin, margin));
        QVERIFY(f.form->Panel1->isHidden());
        QVERIFY(!f.form->Panel2->isHidden());
    }

    void training_run_to_the_end()
    {
        TaskFixture f;
        // The clock has to be replaced before the start, since that is when start_time is taken.
        SetClockForTesting([] { return QDateTime(QDate(2026, 3, 4), QTime(10, 20, 30, 500)); });
        f.start(false);
        ResearchState& r = f.research();
        // The time is stored as a fraction of a day, without the date: 10:20:30.5 is 37230.5
        // seconds, and divided by 86400 that is about 0.431.
        QCOMPARE(r.start_time, ((10 * 60 + 20) * 60 + 30.5) / 86400.0);  // the program's clock
        QVERIFY(r.running && r.training && r.close_without_asking);
        QVERIFY(f.form->Panel2->isHidden());
        QVERIFY(!f.form->hlabel->isHidden());
        // The second argument is false for the first item and true for the items after an answer,
        // where the person may go back.
        QCOMPARE(f.form->hlabel->text(), ItemStartHint(NoSecondTask, false));
        // The hint starts right below the picture with the cross, so that it covers no part of it.
        QCOMPARE(f.form->hlabel->y(), f.form->Image1->y() + f.form->Image1->height());
        QCOMPARE(f.form->windowTitle(), QString("New Task. Item/Total =   1/4"));
        QCOMPARE(f.form->cursor().shape(), Qt::BlankCursor);

        // Computed from the same window size and circle diameter as the run. A stimulus may lie in
        // any of the regions, borders included, because the order in which they are used is not
        // checked here.
        const auto regions = PseudorandomRegions(f.form->width(), f.form->height(), r.circle_diameter);
        for (int item = 0; item < 4; ++item) {
            const Point s = r.stimulus[std::size_t(item)];
            QVERIFY(std::any_of(regions.begin(), regions.end(), [&](const Region& g) {
                return s.x >= g.x_from && s.x <= g.x_to && s.y >= g.y_from && s.y <= g.y_to;
            }));
            // The circle appears after 3000 ms, and the rest of the timeline takes 100 + 2000 ms.
            // At 10 ms a tick, 5100 ms make 510 steps, for each item anew.
            QCOMPARE(f.toResponse(), (3000 + 100 + 2000) / tick_ms);
            QCOMPARE(f.form->cursor().shape(), Qt::CrossCursor);
            // The pointer is moved to the centre when the response phase begins, so that every
            // answer starts from the same place.
            QCOMPARE(QCursor::pos(), f.form->mapToGlobal(QPoint(r.centre_x, r.centre_y)));
            QVERIFY(f.form->Image1->isHidden());
            QCOMPARE(f.form->hlabel->text(),
                     QString("Click on the location on the screen where the circle appeared"));
            QCOMPARE(f.form->hlabel->x(), f.form->width() / 2 - f.form->hlabel->width() / 2);

            // a response 3 pixels right of the circle's edge
            const QPoint p(s.x + r.circle_radius + 3, s.y);
            f.click(p);
            QVERIFY(!f.form->Shape1->isHidden());
            QCOMPARE(f.circleCentre(), p);
            QCOMPARE(f.form->hlabel->text(), drag_hint + "\nClick the ENTER key for the next task");
            f.key(Qt::Key_Return);
            QCOMPARE(r.item_error[std::size_t(item)], 3.0);
            // After the fourth answer the window is closed, so there is no next item whose title
            // and hint could be checked.
            if (item < 3) {
                QCOMPARE(f.form->windowTitle(),
                         QString("New Task. Item/Total =   %1/4").arg(item + 2));
                QCOMPARE(f.form->hlabel->text(), ItemStartHint(NoSecondTask, true));
                QVERIFY(r.may_go_back);
                QVERIFY(f.form->TimerVemra->Enabled());
                QCOMPARE(f.form->cursor().shape(), Qt::BlankCursor);
            }
        }
        // the last answer closes the window without a question
        QVERIFY(f.form->isHidden());
        QVERIFY(!r.running);
        QVERIFY(f.app.script.messages().isEmpty());
    }

    void real_run_with_digits()
    {
        TaskFixture f;
        f.settings().second = NumbersMemorize;
        f.settings().second_cnt = 3;
        // With save_w on, the end of the run could ask a question that this test has no scripted
        // answer for.
        f.settings().save_w = false;
        f.start(true);
        ResearchState& r = f.research();
        // A real run gives no hints: the label is hidden from the start and appears only for the
        // return message.
        QVERIFY(!r.training && f.form->hlabel->isHidden());
        QCOMPARE(f.form->Edit4->maxLength(), 3);
        // The strings for all items exist once the run starts, each with second_cnt digits.
        for (const QString& digits : r.digit_strings) {
            QCOMPARE(digits.size(), 3);
        }

        // the digits follow the circle in the centre
        f.stepFor(3000);
        QVERIFY(!f.form->Shape1->isHidden());
        QVERIFY(f.form->Image1->isHidden());
        QVERIFY(!f.form->Label4->isHidden());
        // The first digit appears together with the circle, and each 100 ms brings the next one.
        QCOMPARE(f.form->Label4->text(), r.digit_strings[0].left(1));
        f.stepFor(100);
        QCOMPARE(f.form->Label4->text(), r.digit_strings[0].mid(1, 1));
        f.toResponse();
        QVERIFY(f.form->Label4->isHidden());

        const Point s = r.stimulus[0];
        f.click(QPoint(s.x, s.y));
        QVERIFY(!f.form->Edit4->isHidden());
        QCOMPARE(QApplication::focusWidget(), f.form->Edit4);
        // a further click on the window (ignored with m_click off) leaves the box its focus
        f.click(QPoint(r.centre_x, r.centre_y / 2));
        QCOMPARE(QApplication::focusWidget(), f.form->Edit4);

        // only the allowed characters get in; nothing is pasted
        QApplication::clipboard()->setText("987");
        QTest::keyClicks(f.form->Edit4, "a1 b");
        QCOMPARE(f.form->Edit4->text(), QString("1"));
        QTest::keyClick(f.form->Edit4, Qt::Key_V, Qt::ControlModifier);
        QTest::keyClick(f.form->Edit4, Qt::Key_Insert, Qt::ShiftModifier);
        QTest::mouseClick(f.form->Edit4, Qt::MiddleButton);
        QCOMPARE(f.form->Edit4->text(), QString("1"));
        QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(2, 2),
                               f.form->Edit4->mapToGlobal(QPoint(2, 2)), {});
        QCoreApplication::sendEvent(f.form->Edit4, &menu);
        // An accepted event is not passed on to the parent, so no other widget can open a menu in
        // its place either.
        QVERIFY(menu.isAccepted());
        QVERIFY(QApplication::activePopupWidget() == nullptr);
        QVERIFY(!f.form->Edit4->acceptDrops());
        QTest::keyClick(f.form->Edit4, Qt::Key_Escape);
        QVERIFY(f.form->isVisible());  // Esc closes nothing

        // an empty answer is refused with a message
        QTest::keyClick(f.form->Edit4, Qt::Key_Backspace);
        QTest::keyClick(f.form->Edit4, Qt::Key_Return);
        QCOMPARE(f.app.script.messages(),
                 QStringList{"Enter the digits in the same order in which they were previously displayed."});
        // The refused answer must not move the run on; the item stays open for another try.
        QCOMPARE(r.item_index, 0);

        // Home puts the cursor before the 5, so Delete takes that character and the 6 remains.
        QTest::keyClicks(f.form->Edit4, "56");
        QTest::keyClick(f.form->Edit4, Qt::Key_Home);
        QTest::keyClick(f.form->Edit4, Qt::Key_Delete);
        QCOMPARE(f.form->Edit4->text(), QString("6"));  // Delete edits like Backspace
        QTest::keyClick(f.form->Edit4, Qt::Key_End);
        QTest::keyClick(f.form->Edit4, Qt::Key_Backspace);
        // The full stop is let in beside the digits. With three characters the box is full, and
        // the last two keys add nothing.
        QTest::keyClicks(f.form->Edit4, "4.2%'");
        QCOMPARE(f.form->Edit4->text(), QString("4.2"));  // at most second_cnt characters
        QTest::keyClick(f.form->Edit4, Qt::Key_Return);
        QCOMPARE(r.answers[0], QString("4.2"));
        // A click on the exact centre gives 0, not minus the radius: the error never falls below
        // zero here.
        QCOMPARE(r.item_error[0], 0.0);
        QCOMPARE(r.item_index, 1);
        // The box must be emptied for the next item, or the old answer could be confirmed again by
        // mistake.
        QVERIFY(f.form->Edit4->isHidden() && f.form->Edit4->text().isEmpty());
        QVERIFY(f.form->Shape1->isHidden());

        // going back during item 2's fixation: the answer box holds item 1's answer
        f.stepFor(500);
        f.key(Qt::Key_Left);
        QCOMPARE(r.item_index, 0);
        // A real run holds the return message for one pause of 1000 ms and then hides it, which is
        // why the label was visible during the pause and is hidden now.
        QCOMPARE(f.slept, QList<int>{1000});
        QVERIFY(f.label_visible_while_sleeping);
        QVERIFY(f.form->hlabel->isHidden());
        QCOMPARE(f.form->hlabel->text(), return_message);
        QCOMPARE(f.form->Edit4->text(), QString("4.2"));
        // The cursor stands behind the last character, so a correction with Backspace starts from
        // the end.
        QCOMPARE(f.form->Edit4->cursorPosition(), 3);
        QCOMPARE(QApplication::focusWidget(), f.form->Edit4);
        QCOMPARE(f.circleCentre(), QPoint(s.x, s.y));
        QCOMPARE(f.form->windowTitle(), QString("New Task. Item/Total =   1/4"));
        QVERIFY(!f.form->TimerVemra->Enabled());

        // correct the answer and the position (a drag), and confirm
        f.drop(f.form, QPoint(s.x + 40, s.y));
        QCOMPARE(r.response[0], (Point{s.x + 40, s.y}));
        // Two Backspaces turn 4.2 into 4, and the 7 makes it 47.
        QTest::keyClick(f.form->Edit4, Qt::Key_Backspace);
        QTest::keyClick(f.form->Edit4, Qt::Key_Backspace);
        QTest::keyClicks(f.form->Edit4, "7");
        QTest::keyClick(f.form->Edit4, Qt::Key_Return);
        QCOMPARE(r.answers[0], QString("47"));
        // The drop lies 40 pixels beside the stimulus, and the radius is taken off because the
        // error counts from the edge. The new position replaces the old error of 0.
        QCOMPARE(r.item_error[0], 40.0 - r.circle_radius);
        QCOMPARE(r.item_index, 1);

        // the remaining items; the last one ends the run (no question with save_w off)
        for (int item = 1; item < 4; ++item) {
            f.toResponse();
            f.click(QPoint(r.stimulus[std::size_t(item)].x, r.stimulus[std::size_t(item)].y));
            QTest::keyClicks(f.form->Edit4, "12");
            QTest::keyClick(f.form->Edit4, Qt::Key_Return);
        }
        QVERIFY(f.form->isHidden());
        // The corrected answer has taken the place of the first one, and the list keeps the order
        // of the items.
        QCOMPARE(r.answers, (QStringList{"47", "12", "12", "12"}));
    }

    void going_back_without_second_task()
    {
        TaskFixture f;
        // Eight items leave enough of the run for three answers, several steps back and a fourth
        // item without reaching the end.
        f.settings().items = 8;
        f.start(true);
        ResearchState& r = f.research();
        QCOMPARE(r.close_without_asking, false);  // save_w is on by default

        // the first item never allows going back
        f.stepFor(500);
        f.key(Qt::Key_Up);
        QCOMPARE(r.item_index, 0);
        QVERIFY(f.form->TimerVemra->Enabled());
        std::vector<QPoint> placed;
        for (int item = 0; item < 3; ++item) {
            f.toResponse();
            const Point s = r.stimulus[std::size_t(item)];
            // The offset grows by one pixel per item, to 20, 21 and 22, so that restoring another
            // item's response would be noticed.
            placed.emplace_back(s.x + 20 + item, s.y);
            f.click(placed.back());
            f.key(Qt::Key_Return);
        }
        // back two items, one per key press
        f.stepFor(200);
        f.key(Qt::Key_Up);
        QCOMPARE(r.item_index, 2);
        QCOMPARE(f.circleCentre(), placed[2]);
        QCOMPARE(f.form->cursor().shape(), Qt::CrossCursor);
        // the response times of the item gone back to run from the end of
        // the hint, during which the person cannot answer
        std::chrono::steady_clock::time_point hint_end;
        f.form->Sleep = [&](int ms) {
            f.slept.append(ms);
            QThread::msleep(50);
            hint_end = std::chrono::steady_clock::now();
        };
        f.key(Qt::Key_Left);
        QCOMPARE(r.item_index, 1);
        QCOMPARE(f.circleCentre(), placed[1]);
        // Each step back pauses once: one entry from the fixture's Sleep, one from the
        // replacement.
        QCOMPARE(f.slept, (QList<int>{1000, 1000}));
        QVERIFY(f.form->Image1->isHidden());

        // with m_click off a second click changes nothing; a drop moves the response
        const Point s1 = r.stimulus[1];
        f.click(QPoint(s1.x, s1.y));
        QCOMPARE(f.circleCentre(), placed[1]);
        f.drop(f.form, QPoint(s1.x, s1.y));
        QCOMPARE(f.circleCentre(), QPoint(s1.x, s1.y));
        f.key(Qt::Key_Return);
        // Taken after the answer was stored, so it is an upper limit for an answer time that
        // starts at the end of the hint.
        const double since_hint_ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - hint_end).count();
        // The times are optional values, so their presence is checked before they are read.
        QVERIFY(r.item_timing[1].answer_ms && r.item_timing[1].final_response_ms);
        QVERIFY2(*r.item_timing[1].answer_ms <= since_hint_ms,
                 qPrintable(QStringLiteral("%1 > %2").arg(*r.item_timing[1].answer_ms).arg(since_hint_ms)));
        QVERIFY(*r.item_timing[1].final_response_ms <= *r.item_timing[1].answer_ms);
        // the drop was the changed response's first and last setting
        QCOMPARE(r.item_timing[1].response_ms, r.item_timing[1].final_response_ms);
        QCOMPARE(r.item_error[1], 0.0);
        QCOMPARE(r.item_index, 2);
        // item 3 runs again in full, its stimulus included
        QVERIFY(f.form->TimerVemra->Enabled());
        QCOMPARE(f.toResponse(), 510);
        f.click(QPoint(r.stimulus[2].x, r.stimulus[2].y));
        f.key(Qt::Key_Return);
        // confirmed again unchanged, it keeps the times of its response
        const ItemTiming answered = r.item_timing[2];
        QVERIFY(answered.response_ms && answered.final_response_ms);
        f.key(Qt::Key_Up);
        QCOMPARE(r.item_index, 2);
        f.key(Qt::Key_Return);
        QCOMPARE(r.item_index, 3);
        QCOMPARE(r.item_timing[2].response_ms, answered.response_ms);
        QCOMPARE(r.item_timing[2].final_response_ms, answered.final_response_ms);
        QVERIFY(r.item_timing[2].answer_ms);
        // going back is refused once the stimulus has been shown
        f.stepFor(3000);
        f.key(Qt::Key_Up);
        QCOMPARE(r.item_index, 3);
        QVERIFY(!r.may_go_back);
    }

    void ignored_clicks_and_keys()
    {
        TaskFixture f;
        f.start(true);
        ResearchState& r = f.research();
        // during fixation and while the stimulus is shown
        f.stepFor(3000);
        // The circle now on screen is the stimulus. The click that follows must neither move it
        // nor count as a response.
        QVERIFY(!f.form->Shape1->isHidden());
        f.click(QPoint(10, 10));
        f.key(Qt::Key_Return);
        QVERIFY(f.form->TimerVemra->Enabled());
        QCOMPARE(r.item_index, 0);
        QCOMPARE(f.circleCentre(), QPoint(r.stimulus[0].x, r.stimulus[0].y));
        f.toResponse();
        // Enter before a response does nothing
        f.key(Qt::Key_Return);
        QCOMPARE(r.item_index, 0);
        // the (hidden) answer box's area in the centre, edges included
        const QRect box = f.form->Edit4->geometry();
        // left + width lies one pixel beyond the QRect, whose right() is inclusive: for a left of
        // 100 and a width of 50 the rectangle ends at 149, but the click at 150 is still ignored.
        // On the other side, one pixel left of the box already counts as a response.
        for (QPoint p : {box.topLeft(), QPoint(box.left() + box.width(), box.top() + box.height()),
                         box.center()}) {
            f.click(p);
            QVERIFY(f.form->Shape1->isHidden());
        }
        f.click(QPoint(box.left() - 1, box.top()));
        QVERIFY(!f.form->Shape1->isHidden());
        // a drop of anything but the circle is refused
        f.drop(f.form, QPoint(5, 5), "text/plain");
        // The response still holds the click beside the box, so the refused drop left no trace.
        QCOMPARE(r.response[0], (Point{box.left() - 1, box.top()}));
    }

    void second_click_with_m_click()
    {
        TaskFixture f;
        f.settings().m_click = true;
        f.start(true);
        f.toResponse();
        f.click(QPoint(30, 30));
        f.click(QPoint(40, 50));
        // With m_click on, a later click replaces the response, whereas with it off only a drop
        // can move it.
        QCOMPARE(f.research().response[0], (Point{40, 50}));
        QCOMPARE(f.circleCentre(), QPoint(40, 50));
    }

    void drop_on_hint_label_in_training()
    {
        TaskFixture f;
        f.start(false);
        f.toResponse();
        f.click(QPoint(30, 30));
        // The drop arrives in the label's coordinates, so the label's position has to be added to
        // get the window's point. It is read beforehand, since the label may move once the
        // response changes.
        const QPoint label = f.form->hlabel->pos();
        f.drop(f.form->hlabel, QPoint(5, 4));
        QCOMPARE(f.research().response[0], (Point{label.x() + 5, label.y() + 4}));
        QCOMPARE(f.circleCentre(), label + QPoint(5, 4));
        // the release over the label counts at the window's point
        f.key(Qt::Key_Return);
        f.toResponse();
        const QPoint moved = f.form->hlabel->pos();
        QTest::mouseClick(f.form->hlabel, Qt::LeftButton, {}, QPoint(3, 2));
        QCOMPARE(f.research().response[1], (Point{moved.x() + 3, moved.y() + 2}));
    }

    // An examiner fills the panel and goes on with the keyboard alone, also
    // at the Start after a research that ended on the run surface.
    void subject_entry_by_keyboard()
    {
        TaskFixture f;
        // The second pass repeats everything in the same window, to show that an earlier run
        // leaves neither focus nor state that would hinder typing.
        for (int start = 0; start < 2; ++start) {
            f.form->show();
            f.form->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(f.form));
            // Focus may arrive only after further events are handled, so this check retries
            // instead of looking once.
            QTRY_COMPARE(QApplication::focusWidget(), f.form->name_);
            // Sends the text to whatever has the focus and moves on with Enter, so a wrong tab
            // order puts the text in the wrong entry and fails the checks below.
            const auto type = [](const char* text) {
                QTest::keyClicks(QApplication::focusWidget(), text);
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            };
            type("ana");
            type("kos");
            QCOMPARE(QApplication::focusWidget(), f.form->Edit2);
            // From 30, two steps up and one down give 31. The arrow keys work although the entry
            // is read-only.
            QTest::keyClick(f.form->Edit2, Qt::Key_Up);
            QTest::keyClick(f.form->Edit2, Qt::Key_Up);
            QTest::keyClick(f.form->Edit2, Qt::Key_Down);
            QCOMPARE(f.form->Edit2->text(), QString("31"));
            QTest::keyClick(f.form->Edit2, Qt::Key_Return);
            QTest::keyClick(f.form->gender, Qt::Key_Down);
            QTest::keyClick(f.form->gender, Qt::Key_Return);
            type("a");
            type("b");
            type("c");
            QCOMPARE(QApplication::focusWidget(), f.form->Next);
            // On the button Enter does press it, whereas in the entries it only moves the focus.
            QTest::keyClick(f.form->Next, Qt::Key_Return);
            QVERIFY(f.form->Panel1->isHidden());
            QCOMPARE(f.form->name_->text(), QString("ANA"));
            QCOMPARE(f.form->gender->currentText(), QString("Male"));
            QCOMPARE(f.form->field3->text(), QString("C"));
            // a training run ends; the focus was on the run surface
            QTest::mouseClick(f.form->Training, Qt::LeftButton);
            f.form->setFocus();
            f.form->close();
            QVERIFY(!f.form->isVisible());
            // The window keeps its entries when closed, so they are put back by hand. Without this
            // the second pass would not start at Female and 30 and would miss Male and 31.
            f.form->gender->setCurrentIndex(0);
            for (QLineEdit* e : {f.form->name_, f.form->surname, f.form->field1, f.form->field2,
                                 f.form->field3}) {
                e->clear();
            }
            f.form->UpDown1->setPosition(30);
        }
    }

    // Every hint of the training run lies whole inside the window on the
    // smallest screen the program supports, wrapping at words.
    void training_hints_fit_the_window_data()
    {
        QTest::addColumn<int>("second");
        QTest::newRow("no second task") << int(NoSecondTask);
        QTest::newRow("digits") << int(NumbersMemorize);
        QTest::newRow("shapes") << int(ShapeCounting);
    }
    void training_hints_fit_the_window()
    {
        QFETCH(int, second);
        TaskFixture f;
        f.settings().second = second;
        f.settings().second_cnt = 4;
        f.start(false);
        // The check of the fit means something only on a small screen; on a wide one any hint
        // would pass.
        QVERIFY(f.form->width() <= 800);  // the offscreen screen
        const auto check = [&](const QString& expected) {
            QLabel* hint = f.form->hlabel;
            QCOMPARE(hint->text(), expected);
            QVERIFY2(f.form->rect().contains(hint->geometry()),
                     qPrintable(QString("%1,%2 %3x%4").arg(hint->x()).arg(hint->y())
                                    .arg(hint->width()).arg(hint->height())));
            // Measures the text as wrapped at the label's own width, with a height of 10000 that
            // sets no practical limit. The result can still be wider than the label if a single
            // word does not fit.
            const QRect needed = hint->fontMetrics().boundingRect(
                QRect(0, 0, hint->width(), 10000), Qt::TextWordWrap | Qt::AlignHCenter, expected);
            QVERIFY(needed.width() <= hint->width());
            QVERIFY(needed.height() <= hint->height());
        };
        check(ItemStartHint(second, false));
        f.toResponse();
        f.click(QPoint(30, 30));
        QVERIFY(!f.form->hlabel->isHidden());
        // The text shown serves as its own expected value below, so this hint is checked for its
        // fit and for the drag sentence only.
        const QString first_answer = f.form->hlabel->text();
        QVERIFY(first_answer.contains(drag_hint));
        check(first_answer);
        // With a second task the answer box must not be empty, or Enter would bring up a message
        // instead of the next item.
        if (second != NoSecondTask) {
            QTest::keyClicks(f.form->Edit4, "1");
            QTest::keyClick(f.form->Edit4, Qt::Key_Return);
        } else {
            f.key(Qt::Key_Return);
        }
        check(ItemStartHint(second, true));
    }

    void training_hints_with_digits_and_going_back()
    {
        TaskFixture f;
        f.settings().second = NumbersMemorize;
        f.settings().second_cnt = 4;
        f.start(false);
        QCOMPARE(f.form->hlabel->text(), ItemStartHint(NumbersMemorize, false));
        f.toResponse();
        f.click(QPoint(30, 30));
        QCOMPARE(f.form->hlabel->text(),
                 "Enter the 4 digits in the same order in which they were previously displayed.\n"
                     + drag_hint + "\nClick the ENTER key for the next task");
        QTest::keyClicks(f.form->Edit4, "1234");
        QTest::keyClick(f.form->Edit4, Qt::Key_Return);
        QCOMPARE(f.form->hlabel->text(), ItemStartHint(NumbersMemorize, true));
        f.toResponse();
        f.click(QPoint(30, 30));
        QTest::keyClicks(f.form->Edit4, "9876");
        QTest::keyClick(f.form->Edit4, Qt::Key_Return);
        // The list has a place for each of the four items from the start, empty until answered.
        QCOMPARE(f.research().answers, (QStringList{"1234", "9876", "", ""}));
        // in training the return message stays on the label; nothing waits
        f.stepFor(100);
        f.key(Qt::Key_Up);
        QCOMPARE(f.research().item_index, 1);
        QCOMPARE(f.form->hlabel->text(), return_message);
        QVERIFY(!f.form->hlabel->isHidden());
        QVERIFY(f.slept.isEmpty());
        QCOMPARE(f.form->Edit4->text(), QString("9876"));
        // the answer box has the focus now: its arrow keys do not go back further
        QTest::keyClick(f.form->Edit4, Qt::Key_Up);
        QTest::keyClick(f.form->Edit4, Qt::Key_Left);
        QCOMPARE(f.research().item_index, 1);
        // The restored answer leaves the cursor at 4. Up does not move it and Left moves it by
        // one, so both keys acted as editing keys.
        QCOMPARE(f.form->Edit4->cursorPosition(), 3);
        QVERIFY(!f.form->TimerVemra->Enabled());
    }

    void shape_counting_stores_count()
    {
        TaskFixture f;
        f.settings().second = ShapeCounting;
        f.settings().second_cnt = 3;
        f.start(true);
        // A count needs no more than two characters, whereas with digits the limit follows
        // second_cnt.
        QCOMPARE(f.form->Edit4->maxLength(), 2);
        f.stepFor(3000);
        QVERIFY(!f.form->Shape2->isHidden());
        f.toResponse();
        QVERIFY(f.form->Shape2->isHidden());
        const int count = f.research().second_counter;
        // The number of flashes is drawn by chance, so only its range is checked: at least one, at
        // most second_cnt.
        QVERIFY(count >= 1 && count <= 3);
        f.click(QPoint(20, 20));
        QTest::keyClick(f.form->Edit4, Qt::Key_Return);
        QCOMPARE(f.app.script.messages(), QStringList{"Enter the number of times the square flashed."});
        QTest::keyClicks(f.form->Edit4, "2");
        QTest::keyClick(f.form->Edit4, Qt::Key_Return);
        // The true count and the typed answer are stored side by side. The typed 2 is accepted
        // whatever the count was.
        QCOMPARE(f.research().flash_counts[0], count);
        QCOMPARE(f.research().answers[0], QString("2"));
    }

    void closing()
    {
        TaskFixture f;
        f.start(true);
        f.stepFor(100);
        // Esc does not close; the close box asks during a real run with save_w on
        f.key(Qt::Key_Escape);
        QVERIFY(f.form->isVisible());
        // The scripted answer must be set before close(), which asks its question and returns only
        // once it is answered.
        f.app.script.answers = {MessageAnswer::No};
        f.form->close();
        QVERIFY(f.form->isVisible());
        QCOMPARE(f.app.script.messages(), QStringList{"Cancel research?"});
        QCOMPARE(f.app.script.shown.first().buttons, MessageButtons::YesNo);
        // Enter, the key of every answer, answers No; the question stands
        // at the top of the screen, off the centre's digits
        QCOMPARE(f.app.script.shown.first().options.defaultAnswer, MessageAnswer::No);
        QCOMPARE(f.app.script.shown.first().options.topOf, std::optional<QRect>(f.form->geometry()));
        QVERIFY(f.research().running);
        f.app.script.answers = {MessageAnswer::Yes};
        f.form->close();
        QVERIFY(f.form->isHidden());
        QVERIFY(!f.research().running);
        QVERIFY(!f.form->TimerVemra->Enabled());

        // shown again: the subject panel, the typed data kept
        f.app.script.clear();
        f.form->name_->setText("KEPT");
        f.form->show();
        QVERIFY(!f.form->Panel1->isHidden());
        QCOMPARE(f.form->windowTitle(), QString("New Task"));
        QCOMPARE(f.form->name_->text(), QString("KEPT"));
        QCOMPARE(f.form->cursor().shape(), Qt::ArrowCursor);
        // before the run, nothing is asked
        f.form->close();
        QVERIFY(f.form->isHidden());
        QVERIFY(f.app.script.messages().isEmpty());

        // with save_w off nothing is asked mid-run
        f.settings().save_w = false;
        f.start(true);
        f.stepFor(100);
        f.form->close();
        QVERIFY(f.form->isHidden());
        QVERIFY(f.app.script.messages().isEmpty());
    }

    void real_run_reaches_scoring()
    {
        // The last answer of a real run hands over to scoring, which ends
        // with the task window closed (a closing question, if any, is
        // answered Yes here).
        TaskFixture f;
        f.start(true);
        ResearchState& r = f.research();
        f.app.script.answers = {MessageAnswer::Yes};
        for (int item = 0; item < 4; ++item) {
            f.toResponse();
            f.click(QPoint(r.stimulus[std::size_t(item)].x, r.stimulus[std::size_t(item)].y));
            f.key(Qt::Key_Return);
        }
        QVERIFY(f.form->isHidden());
        QVERIFY(!r.running);
        QVERIFY(!f.form->TimerVemra->Enabled());
        // The index counts from 0, so 4 stands one past the last of four items.
        QCOMPARE(r.item_index, 4);
        QVERIFY(std::all_of(r.item_error.begin(), r.item_error.end(), [](double e) { return e == 0.0; }));
    }

    void resize_mid_run()
    {
        TaskFixture f;
        f.start(true);
        f.stepFor(1000);
        // The centre follows the new size, 640 / 2 and 480 / 2. The run has to carry on, since the
        // timer is in the middle of the fixation.
        f.form->resize(640, 480);
        ResearchState& r = f.research();
        QCOMPARE(r.centre_x, 320);
        QCOMPARE(r.centre_y, 240);
        // QRect::center() rounds down for even sizes: 100 pixels from 270 to 369 have their centre
        // at 319, and the added 1 gives 320.
        QCOMPARE(f.form->Image1->geometry().center() + QPoint(1, 1), QPoint(320, 240));
        // Halving an odd width or height loses half a pixel, hence the tolerance of 1.
        QVERIFY(std::abs(f.form->Edit4->x() + f.form->Edit4->width() / 2 - 320) <= 1);
        QVERIFY(std::abs(f.form->Edit4->y() + f.form->Edit4->height() / 2 - 240) <= 1);
        f.toResponse();
        // the response phase still runs; the new centre is used
        f.click(QPoint(r.stimulus[0].x, r.stimulus[0].y));
        f.key(Qt::Key_Return);
        QCOMPARE(r.item_index, 1);
    }

    void cross_picture()
    {
        TaskFixture f;
        // Both colours are set before the window is shown, so that the picture read afterwards is
        // drawn with them.
        Research().cross_color = Qt::blue;
        f.settings().background_color = Qt::yellow;
        f.form->show();
        const QImage image = f.form->Image1->pixmap().toImage();
        QCOMPARE(image.size(), QSize(100, 100));
        // The upright bar takes the columns 48 to 52 and runs from the first row to the last,
        // since 47 and 53 already show the background. The level bar begins at the left edge in
        // the same way, with row 47 outside it.
        QCOMPARE(image.pixelColor(48, 0), QColor(Qt::blue));
        QCOMPARE(image.pixelColor(52, 99), QColor(Qt::blue));
        QCOMPARE(image.pixelColor(0, 50), QColor(Qt::blue));
        QCOMPARE(image.pixelColor(47, 0), QColor(Qt::yellow));
        QCOMPARE(image.pixelColor(53, 10), QColor(Qt::yellow));
        QCOMPARE(image.pixelColor(10, 47), QColor(Qt::yellow));
    }
};

// Creates the QApplication that the widgets need and runs the test slots. Because the class with
// Q_OBJECT is declared in a .cpp file, its generated moc code has to be included below.
QTEST_MAIN(TaskWindowTest)
#include "tst_taskwindow.moc"
