// The settings window: its controls, the rules between them, the close-time
// correction of the second-task count, the locked options, the colour
// dialogs, own instructions and Help.
#include "app/Unit7.h"
#include "run/Unit2.h"
#include "settings/Unit5.h"
#include "support/AppFixture.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <memory>

using namespace vemra;
using vemra::test::AppFixture;

namespace {

// Used both as the text of the message and as the text left on Label10, which must be identical
// after a correction.
const QString kDigitsFix = QStringLiteral(
    "Too big Number of digits in the second task. Automatic corrected to new value.");
const QString kShapesFix = QStringLiteral(
    "Too big Maximum number of shapes in the second task. Automatic corrected to new value.");

// Reads the colour from the label's palette, so tests can compare it with the colour sampled
// before any correction.
QColor TextColor(const QLabel* label)
{
    return label->palette().color(QPalette::WindowText);
}

// True only if the file opened and the full length was accepted. The file is opened without text
// translation, so \r\n and 8-bit bytes reach the disk unchanged, and it is closed when f goes out
// of scope.
bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

// Most tests work on a settings window made alone by init(), without the main or task window.
// Those that need start-up behaviour first drop that window and let app->start() make its own,
// reached through Form5. Dialogs are answered by app->script and recorded there for the checks.
class TestSettingsWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void valueControls_data();
    void valueControls();
    void defaultsShown();
    void numberBoxesAreReadOnly();
    void itemsFollowForm_data();
    void itemsFollowForm();
    void formBStopsAtFiftyTwo();
    void secondTaskLabel();
    void switches();
    void closeCorrection_data();
    void closeCorrection();
    void correctionLabelStaysRedUntilCleanClose();
    void closingAnyWayCorrects();
    void diameterBoundFromTaskWindow();
    void diameterBoundFallsBackToScreen();
    void lockedAtStartUp();
    void availableAtStartUp();
    void colours_data();
    void colours();
    void ownInstructions();
    void ownInstructionsMissingOrCancelled();
    void ownInstructionsReadFails();
    void ownInstructionsUnreadable();
    void helpShowsHelpWindow();

private:
    // Declared before form, so that even without cleanup() the window would be destroyed first and
    // the fixture after it.
    std::unique_ptr<AppFixture> app;
    std::unique_ptr<TForm5> form;
};

// Qt Test calls this before every test function and again for every data row, so settings, labels
// and colours start from their defaults each time.
void TestSettingsWindow::init()
{
    app = std::make_unique<AppFixture>();
    form = std::make_unique<TForm5>();
}

void TestSettingsWindow::cleanup()
{
    // The window goes before the fixture it was made under, the reverse of the order in init().
    form.reset();
    app.reset();
}

// The rows give the range, the step and the starting value of the number controls. The value
// column is what a new window shows before anything is touched.
void TestSettingsWindow::valueControls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("hint");
    QTest::newRow("items") << "UpDown6" << 4 << 256 << 4 << 4 << "Total number of tasks";
    QTest::newRow("second_cnt") << "UpDown5" << 2 << 10 << 1 << 3
                                << "Secondary task - number of Digits (Shapes)";
    QTest::newRow("timer1") << "UpDown2" << 1000 << 10000 << 100 << 3000
                            << "Time before stimulus (milliseconds)";
    QTest::newRow("timer2") << "UpDown3" << 50 << 5000 << 10 << 100
                            << "Stimulus display time (milliseconds)";
    QTest::newRow("timer3") << "UpDown4" << 200 << 10000 << 100 << 2000
                            << "Stimulus Delay time (milliseconds)";
}

void TestSettingsWindow::valueControls()
{
    QFETCH(QString, name);
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(int, step);
    QFETCH(int, value);
    QFETCH(QString, hint);
    // Found by object name, so the names in the data rows must stay equal to the object names
    // given in the window. A wrong name gives null and fails on the next line.
    auto* upDown = form->findChild<UpDown*>(name);
    QVERIFY(upDown);
    QCOMPARE(upDown->minimum(), min);
    QCOMPARE(upDown->maximum(), max);
    QCOMPARE(upDown->singleStep(), step);
    QCOMPARE(upDown->value(), value);
    QCOMPARE(upDown->toolTip(), hint);
    QCOMPARE(upDown->edit()->text(), QString::number(value));

    // One step up and back down, clamped at both ends; the setting follows.
    QTest::keyClick(upDown, Qt::Key_Up);
    // For the item count this is 4 + 4 = 8, and for timer1 it is 3000 + 100 = 3100.
    QCOMPARE(upDown->value(), value + step);
    // Set straight to the limit, then stepped once more: at 256 items, Up must leave 256 and not
    // wrap round to 4.
    upDown->setValue(max);
    QTest::keyClick(upDown, Qt::Key_Up);
    QCOMPARE(upDown->value(), max);
    QCOMPARE(upDown->edit()->text(), QString::number(max));  // no thousands separator
    upDown->setValue(min);
    QTest::keyClick(upDown, Qt::Key_Down);
    QCOMPARE(upDown->value(), min);

    const ResearchSettings& s = form->settings;
    // Picks the setting that belongs to the control under test, with timer3 for the one name left
    // over. The control was last set to its minimum, which differs from the starting value in all
    // rows but the first, so the setting must have followed it.
    const int held = name == "UpDown6"   ? s.items
                     : name == "UpDown5" ? s.second_cnt
                     : name == "UpDown2" ? s.timer1
                     : name == "UpDown3" ? s.timer2
                                         : s.timer3;
    QCOMPARE(held, min);
}

void TestSettingsWindow::defaultsShown()
{
    QCOMPARE(form->windowTitle(), QStringLiteral("Oculomotor delayed response task settings"));
    QCOMPARE(form->radio1->title(), QStringLiteral("Form:"));
    QCOMPARE(form->radio1->items(),
             QStringList({"Form A", "Form B", "Pseudorandom"}));
    QCOMPARE(form->radio1->itemText(), QStringLiteral("Pseudorandom"));
    QCOMPARE(form->radio1->toolTip(), QStringLiteral("Predefined 2 Forms or Random generator"));
    QCOMPARE(form->radio2->title(), QStringLiteral("Second (additional) task"));
    QCOMPARE(form->radio2->items(),
             QStringList({"No additional task", "Numbers memorize", "Shape counting"}));
    QCOMPARE(form->radio2->itemIndex(), 1);
    // The label is bare until the form really changes. After a change it also states the allowed
    // range, as itemsFollowForm expects.
    QCOMPARE(form->Label9->text(), QStringLiteral("Item count"));
    form->radio1->button(FormPseudorandom)->click();  // already chosen: nothing changes
    QCOMPARE(form->Label9->text(), QStringLiteral("Item count"));
    QCOMPARE(form->Label10->text(), QStringLiteral("Number of digits in the second task"));
    QCOMPARE(form->UpDown1->value(), 26);
    QCOMPARE(form->UpDown1->minimum(), 10);
    QCOMPARE(form->UpDown1->singleStep(), 2);
    QCOMPARE(form->UpDown1->toolTip(), QStringLiteral("Diameter of circle (pixels)"));
    QCOMPARE(form->Label2->text(), QStringLiteral("Time before stimulus (ms)"));
    QCOMPARE(form->Label3->text(), QStringLiteral("Stimulus display time (ms)"));
    QCOMPARE(form->Label4->text(), QStringLiteral("Stimulus delay time (ms)"));
    QCOMPARE(form->save_w->text(), QStringLiteral("Save warnings (ON)"));
    QCOMPARE(form->m_click->text(), QStringLiteral("Enable multiple mouse clicks (OFF)"));
    QCOMPARE(form->save_db->text(), QStringLiteral("Save in a Database (ON)"));
    QVERIFY(form->save_db->isEnabled());
    // The four colour buttons share their caption and hint, so the loop covers them alike.
    for (QPushButton* b : {form->btn1, form->btn2, form->btn3, form->btn4}) {
        QCOMPARE(b->text(), QStringLiteral("Set"));
        QCOMPARE(b->toolTip(), QStringLiteral("Click for color change"));
    }
    QCOMPARE(form->btn5->toolTip(), QStringLiteral("Open your own instructions here"));
    QCOMPARE(form->btnOpen->text(), QStringLiteral("&Open"));
    QCOMPARE(form->btnOpen->toolTip(), QStringLiteral("Open research from the archive"));
    QVERIFY(form->btnOpen->isEnabled());
    QCOMPARE(form->Label11->text(),
             QStringLiteral("Click Open to open the previously saved Vemra Research"));
    QVERIFY(form->font().bold());
    QCOMPARE(form->font().pixelSize(), 13);
}

void TestSettingsWindow::numberBoxesAreReadOnly()
{
    for (QLineEdit* edit : {form->Edit1, form->Edit2, form->Edit3, form->Edit4, form->Edit5, form->Edit6}) {
        QVERIFY(edit->isReadOnly());
    }
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    // The key goes to the control itself rather than to its edit box, because typing could reach
    // the value by that way too. Arrow keys still work, as valueControls shows.
    QTest::keyClicks(form->UpDown2, QStringLiteral("9"));
    QCOMPARE(form->UpDown2->value(), 3000);
    QCOMPARE(form->settings.timer1, 3000);
}

void TestSettingsWindow::itemsFollowForm_data()
{
    QTest::addColumn<int>("items");
    QTest::addColumn<QList<int>>("forms");  // chosen in this order
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    // A count outside 24..52 becomes 24, whichever side it was on: 4 is too small and 56 too big,
    // and 56 is not cut to 52. Counts inside the range, such as 40 and 52, are kept.
    QTest::newRow("4, Form A -> 24") << 4 << QList<int>{0} << 24 << 24 << 52;
    QTest::newRow("40, Form A stays") << 40 << QList<int>{0} << 40 << 24 << 52;
    QTest::newRow("40, Form A then Pseudorandom stays") << 40 << QList<int>{0, 2} << 40 << 4 << 256;
    QTest::newRow("100, Form B -> 24") << 100 << QList<int>{1} << 24 << 24 << 52;
    QTest::newRow("52, Form B stays") << 52 << QList<int>{1} << 52 << 24 << 52;
    QTest::newRow("56, Form A -> 24") << 56 << QList<int>{0} << 24 << 24 << 52;
    // Going back to Pseudorandom widens the range to 4..256 but does not bring back the earlier
    // count: 4 became 24 under Form B and stays 24.
    QTest::newRow("4, Form B then Pseudorandom -> 24") << 4 << QList<int>{1, 2} << 24 << 4 << 256;
}

void TestSettingsWindow::itemsFollowForm()
{
    QFETCH(int, items);
    QFETCH(QList<int>, forms);
    QFETCH(int, expected);
    QFETCH(int, min);
    QFETCH(int, max);
    // Set while the window is still on Pseudorandom, whose wide range accepts all starting counts
    // in the data. After a switch to Form A or B, a value such as 100 could not be entered.
    form->UpDown6->setValue(items);
    for (int f : forms) {
        form->radio1->button(f)->click();
        // Checked after each click, so a sequence of two forms is verified at both steps and not
        // just at its end.
        QCOMPARE(form->settings.form, f);
    }
    QCOMPARE(form->UpDown6->value(), expected);
    QCOMPARE(form->settings.items, expected);
    QCOMPARE(form->UpDown6->minimum(), min);
    QCOMPARE(form->UpDown6->maximum(), max);
    QCOMPARE(form->UpDown6->singleStep(), 4);
    QCOMPARE(form->Label9->text(), QStringLiteral("Item count. Allowed range: %1..%2").arg(min).arg(max));
}

void TestSettingsWindow::formBStopsAtFiftyTwo()
{
    form->UpDown6->setValue(100);
    form->radio1->button(FormB)->click();
    QCOMPARE(form->settings.items, 24);
    // Seven steps of 4 lead from 24 to 52. The remaining three presses must change nothing.
    for (int i = 0; i < 10; ++i) {
        QTest::keyClick(form->UpDown6, Qt::Key_Up);
    }
    QCOMPARE(form->settings.items, 52);
    QCOMPARE(form->Edit6->text(), QStringLiteral("52"));
}

void TestSettingsWindow::secondTaskLabel()
{
    struct Case {
        int second;
        bool enabled;
        const char* text;
    };
    // Numbers memorize is chosen at first, so it comes last here. In this order each click is a
    // real change of choice and not a click on the button already chosen.
    const Case cases[] = {
        {NoSecondTask, false, "Not available if there is no additional (second) task"},
        {ShapeCounting, true, "Maximum number of shapes in the second task"},
        {NumbersMemorize, true, "Number of digits in the second task"},
    };
    const QColor normal = TextColor(form->Label10);
    for (const Case& c : cases) {
        form->radio2->button(c.second)->click();
        QCOMPARE(form->settings.second, c.second);
        QCOMPARE(form->UpDown5->isEnabled(), c.enabled);
        QCOMPARE(form->Label10->text(), QString::fromLatin1(c.text));
        // The text changes with the choice but the colour does not. Red is kept for a correction
        // made on closing.
        QCOMPARE(TextColor(form->Label10), normal);
    }
}

void TestSettingsWindow::switches()
{
    // Holds the address of the setting, not its value, so the loop reads the current state after
    // each click.
    struct Case {
        QCheckBox* box;
        const bool* value;
        const char* base;
    };
    const ResearchSettings& s = form->settings;
    const Case cases[] = {
        {form->save_w, &s.save_w, "Save warnings"},
        {form->m_click, &s.m_click, "Enable multiple mouse clicks"},
        {form->save_db, &s.save_db, "Save in a Database"},
    };
    for (const Case& c : cases) {
        QCOMPARE(c.box->toolTip(), QString::fromLatin1(c.base));
        // Two clicks cover both directions whatever the default is, and leave the switch where it
        // began.
        for (int round = 0; round < 2; ++round) {
            const bool before = *c.value;
            c.box->click();
            QCOMPARE(*c.value, !before);
            QCOMPARE(c.box->text(),
                     QString::fromLatin1(c.base) + (before ? QStringLiteral(" (OFF)") : QStringLiteral(" (ON)")));
        }
    }
}

// The limit on the count depends on the delay and on the kind of second task: at 200 ms it is 3
// for shapes and 5 for digits, and at 500 ms it is 6 for shapes. The last three rows must close
// without a message, the final one because the count is not used when there is no second task.
void TestSettingsWindow::closeCorrection_data()
{
    QTest::addColumn<int>("timer3");
    QTest::addColumn<int>("second");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("message");  // empty: none shown
    QTest::addColumn<QString>("label");
    QTest::newRow("200 ms, 10 shapes -> 3") << 200 << 2 << 10 << 3 << kShapesFix << kShapesFix;
    QTest::newRow("200 ms, 10 digits -> 5") << 200 << 1 << 10 << 5 << kDigitsFix << kDigitsFix;
    QTest::newRow("500 ms, 10 shapes -> 6") << 500 << 2 << 10 << 6 << kShapesFix << kShapesFix;
    QTest::newRow("1000 ms, 10 shapes unchanged")
        << 1000 << 2 << 10 << 10 << QString() << "Maximum number of shapes in the second task";
    QTest::newRow("digits, no correction")
        << 2000 << 1 << 3 << 3 << QString() << "Number of digits in the second task";
    QTest::newRow("no second task never changes")
        << 200 << 0 << 10 << 10 << QString() << "Not available if there is no additional (second) task";
}

void TestSettingsWindow::closeCorrection()
{
    QFETCH(int, timer3);
    QFETCH(int, second);
    QFETCH(int, count);
    QFETCH(int, expected);
    QFETCH(QString, message);
    QFETCH(QString, label);
    // Sampled before anything is set, since a correction turns the label red.
    const QColor normal = TextColor(form->Label10);
    // Delay, count and kind of task are changed one after another with no correction in between.
    // The limit is applied when the window closes, so 10 stays in place until then.
    form->UpDown4->setValue(timer3);
    form->UpDown5->setValue(count);
    form->radio2->button(second)->click();
    form->show();
    form->btnClose->click();

    QVERIFY(!form->isVisible());
    QCOMPARE(form->settings.second_cnt, expected);
    // The control and the setting must agree after a correction, otherwise reopening the window
    // would show the old count.
    QCOMPARE(form->UpDown5->value(), expected);
    QCOMPARE(form->Label10->text(), label);
    // An empty message column means that no message may appear at all, not that an empty one is
    // shown.
    QCOMPARE(app->script.messages(), message.isEmpty() ? QStringList() : QStringList{message});
    if (!message.isEmpty()) {
        QCOMPARE(app->script.shown.first().icon, MessageIcon::Information);
        QCOMPARE(app->script.shown.first().buttons, MessageButtons::Ok);
    }
    // Red goes with the message: with no correction the label keeps the colour it had at first.
    QCOMPARE(TextColor(form->Label10), message.isEmpty() ? normal : QColor(255, 0, 0));
}

// Follows the red label through a correction, a change of task and a second close. The colour is
// reset by a close that corrects nothing, not by choosing another task.
void TestSettingsWindow::correctionLabelStaysRedUntilCleanClose()
{
    const QColor normal = TextColor(form->Label10);
    form->UpDown4->setValue(200);
    form->UpDown5->setValue(10);
    // Digits are the default task, so 10 is cut to 5 here, as in the data of closeCorrection. The
    // button works although the window was never shown.
    form->btnClose->click();
    QCOMPARE(TextColor(form->Label10), QColor(255, 0, 0));

    // Choosing another second task changes only the text.
    form->radio2->button(ShapeCounting)->click();
    QCOMPARE(form->Label10->text(), QStringLiteral("Maximum number of shapes in the second task"));
    QCOMPARE(TextColor(form->Label10), QColor(255, 0, 0));

    // The count is still 5 from the first correction, and a delay of 2000 ms allows it, so this
    // close is clean.
    form->UpDown4->setValue(2000);
    form->btnClose->click();
    QCOMPARE(TextColor(form->Label10), normal);
    QCOMPARE(form->Label10->text(), QStringLiteral("Maximum number of shapes in the second task"));
    // One message in all: the second close added none.
    QCOMPARE(app->script.messages(), QStringList{kDigitsFix});
}

// The correction has to run however the window is left, not just through btnClose. Here it is
// closed once by close() and once by Escape.
void TestSettingsWindow::closingAnyWayCorrects()
{
    form->UpDown4->setValue(200);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));

    form->UpDown5->setValue(10);
    QVERIFY(form->close());  // the window's own close button
    // With a delay of 200 ms and digits as the task, 10 becomes 5.
    QCOMPARE(form->settings.second_cnt, 5);

    form->show();
    // The first close left 5, which is allowed, so the count must be raised again for Escape to
    // have something to correct. The delay is still 200 ms.
    form->UpDown5->setValue(10);
    QTest::keyClick(form.get(), Qt::Key_Escape);
    QVERIFY(!form->isVisible());
    QCOMPARE(form->settings.second_cnt, 5);
    QCOMPARE(app->script.messages(), QStringList({kDigitsFix, kDigitsFix}));
}

void TestSettingsWindow::diameterBoundFromTaskWindow()
{
    // The bound is that of the client area the task window has when it
    // covers the screen (here, with no window manager, the whole available
    // area), not of whatever size it has before it is first shown.
    form.reset();
    // The task window must exist before the settings window is made, because the bound is taken
    // then. The window made by init() came too early and is dropped for that reason.
    TForm2 task;
    task.resize(1018, 741);
    const QSize client = QGuiApplication::primaryScreen()->availableGeometry().size();
    QCOMPARE(task.ClientSizeOnScreen(), client);
    const int bound = DiameterBound(client.width(), client.height());
    // Guards the test itself: if both sizes gave the same bound, the checks below could not tell
    // which one was used.
    QVERIFY(bound != DiameterBound(1018, 741));
    TForm5 settings;
    QCOMPARE(settings.Label1->text(),
             QStringLiteral("Circle diameter (2xr).Allowed range: 10..%1").arg(bound));
    QCOMPARE(settings.UpDown1->maximum(), bound);
    QCOMPARE(settings.settings.diameter_bound, bound);
    QCOMPARE(settings.settings.diameter, 26);  // the default is inside the bound
    // The step is 2, so one press from bound - 1 would reach bound + 1 and is held at the bound.
    // The second press must change nothing.
    settings.UpDown1->setValue(bound - 1);
    QTest::keyClick(settings.UpDown1, Qt::Key_Up);
    QTest::keyClick(settings.UpDown1, Qt::Key_Up);
    QCOMPARE(settings.settings.diameter, bound);
}

void TestSettingsWindow::diameterBoundFallsBackToScreen()
{
    // No task window: the primary screen's available area.
    QVERIFY(!Form2);
    const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    const int bound = DiameterBound(screen.width(), screen.height());
    // The maximum may not fall below the minimum of 10, so a very small screen would still leave a
    // valid range. The label shows the bound as calculated.
    QCOMPARE(form->UpDown1->maximum(), std::max(10, bound));
    QCOMPARE(form->Label1->text(), QStringLiteral("Circle diameter (2xr).Allowed range: 10..%1").arg(bound));
}

void TestSettingsWindow::lockedAtStartUp()
{
    // No database file and ";" as the decimal separator: the main window
    // reports both at start-up, and the settings window locks its options.
    form.reset();
    // Must come before start(), which is when the separator and the database are checked. The
    // database is left out by not calling createDatabase().
    SetDecimalSeparatorForTesting(QStringLiteral(";"));
    app->start();
    QVERIFY(Research().database_unavailable);
    QVERIFY(Research().separator_conflict);
    TForm5* f = Form5;
    QVERIFY(f);
    QCOMPARE(f->save_db->text(), QStringLiteral("Save in a Database (OFF)"));
    QVERIFY(!f->save_db->isChecked());
    QVERIFY(!f->save_db->isEnabled());
    QVERIFY(!f->settings.save_db);
    QVERIFY(!f->btnOpen->isEnabled());
    f->save_db->click();  // a disabled box cannot be switched on
    QVERIFY(!f->settings.save_db);
    // Closing the window must not undo the locks, so both are checked again afterwards.
    f->btnClose->click();
    QVERIFY(!f->save_db->isEnabled());
    QVERIFY(!f->btnOpen->isEnabled());
}

void TestSettingsWindow::availableAtStartUp()
{
    form.reset();
    QVERIFY(app->createDatabase());
    // A comma as the decimal separator is no conflict, so together with an existing database
    // nothing is locked.
    SetDecimalSeparatorForTesting(QStringLiteral(","));
    app->start();
    QVERIFY(!Research().database_unavailable);
    QVERIFY(Form5->save_db->isEnabled());
    QVERIFY(Form5->settings.save_db);
    QVERIFY(Form5->btnOpen->isEnabled());
    // The task window was created before the settings window and gives the bound.
    QCOMPARE(Form5->settings.diameter_bound, DiameterBound(Form2->width(), Form2->height()));
}

void TestSettingsWindow::colours_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("cancel");
    // Two rows for each of the four buttons: one where the second dialog picks a colour and one
    // where it is cancelled.
    for (int b = 1; b <= 4; ++b) {
        QTest::addRow("btn%d chosen", b) << b << false;
        QTest::addRow("btn%d cancelled", b) << b << true;
    }
}

void TestSettingsWindow::colours()
{
    QFETCH(int, button);
    QFETCH(bool, cancel);
    ResearchSettings& s = form->settings;
    // Both arrays are in the order of the buttons, and button counts from 1, hence button - 1
    // below. A colour added to one array must be added at the same place in the other.
    QColor* colours[] = {&s.circle_color, &s.square_color, &s.background_color, &s.cross_color};
    QPushButton* buttons[] = {form->btn1, form->btn2, form->btn3, form->btn4};
    // A copy taken before any click, against which the three colours that were not chosen are
    // compared.
    const ResearchSettings before = s;
    const QColor chosen(12, 34, 56);

    // A first colour is chosen, then the dialog is opened again.
    app->script.colors.push_back(QColor(200, 100, 50));
    buttons[button - 1]->click();
    QCOMPARE(*colours[button - 1], QColor(200, 100, 50));
    // An empty optional stands for Cancel. The cancelled dialog must leave the colour picked just
    // before, not return to the default, which is why a first colour is chosen above.
    app->script.colors.push_back(cancel ? std::optional<QColor>() : chosen);
    buttons[button - 1]->click();

    QCOMPARE(*colours[button - 1], cancel ? QColor(200, 100, 50) : chosen);
    const QColor previous[] = {before.circle_color, before.square_color, before.background_color,
                               before.cross_color};
    for (int other = 0; other < 4; ++other) {
        if (other != button - 1) {
            QCOMPARE(*colours[other], previous[other]);
        }
    }
    // The digits follow the square once its colour is chosen.
    QCOMPARE(s.square_color_set, button == 2);
    // The cross picture reads the colour kept with the run's data.
    QCOMPARE(Research().cross_color, button == 4 ? *colours[3] : QColor(Qt::black));
    // The cancelled dialog counts as well: both clicks must open one.
    QCOMPARE(app->script.shown.size(), 2);
    QCOMPARE(app->script.shown.last().kind, ShownDialog::Kind::Color);
}

void TestSettingsWindow::ownInstructions()
{
    const QString utf8 = app->dir.filePath(QStringLiteral("own.txt"));
    const QString old = app->dir.filePath(QStringLiteral("old.txt"));
    // The literal is split because a hex escape takes in all hex digits that follow, and "e" is
    // one. The bytes C5 BE are U+017E in UTF-8.
    QVERIFY(WriteFile(utf8, QByteArray("Pozor\xC5\xBE" "e!\r\nLine two\r\n")));
    // Not valid UTF-8: E9 is followed by a space instead of a continuation byte, so the text has
    // to be read in a code page.
    QVERIFY(WriteFile(old, QByteArray("Caf\xE9 \x93quoted\x94\r\n")));

    app->script.files.push_back(utf8);
    form->btn5->click();
    QCOMPARE(app->script.shown.size(), 1);
    // Refers to an entry of the list of shown dialogs, so it is used up before the next click adds
    // another entry.
    const ShownDialog& dialog = app->script.shown.first();
    QCOMPARE(dialog.kind, ShownDialog::Kind::OpenFile);
    QCOMPARE(dialog.file.title, QStringLiteral("Open a file that contains your own instructions"));
    QCOMPARE(dialog.file.filter, QStringLiteral("Text Files (*.txt)"));
    QCOMPARE(dialog.file.defaultSuffix, QStringLiteral("txt"));
    QVERIFY(form->settings.has_own_instructions);
    // The line ends stay \r\n, as they are in the file.
    QCOMPARE(form->settings.own_instructions, QStringLiteral(u"Pozor\u017Ee!\r\nLine two\r\n"));

    // Another file replaces the text; an 8-bit file is read in the code page
    // of the computer's language. The dialog opens in the folder of the file
    // picked last.
    const QLocale locale;
    // The default locale applies to the whole process. It is changed to select the code page and
    // put back after the last file is read.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    app->script.files.push_back(old);
    form->btn5->click();
    QCOMPARE(QDir(app->script.shown.last().file.directory), QDir(app->dir.path()));
    // In the Western European code page E9 is U+00E9, and 93 and 94 are the curly quotes U+201C
    // and U+201D.
    QCOMPARE(form->settings.own_instructions, QStringLiteral(u"Caf\u00E9 \u201Cquoted\u201D\r\n"));

    const QString croatian = app->dir.filePath(QStringLiteral("hr.txt"));
    // The same kind of file under a Croatian locale is read in the Central European code page,
    // where E8 is U+010D. In the Western one it would be U+00E8, so the expected text shows that
    // the language decides.
    QVERIFY(WriteFile(croatian, QByteArray("Pro\xE8itajte pa\x9Eljivo: \xC8" "ekajte kri\x9Ei\xE6.")));
    QLocale::setDefault(QLocale(QLocale::Croatian, QLocale::Croatia));
    app->script.files.push_back(croatian);
    form->btn5->click();
    QLocale::setDefault(locale);
    QCOMPARE(form->settings.own_instructions, QStringLiteral(u"Pro\u010Ditajte pa\u017Eljivo: \u010Cekajte kri\u017Ei\u0107."));
    QVERIFY(app->script.messages().isEmpty());
}

// A cancelled dialog, a missing file and a folder are all passed over without a message, and the
// settings stay as if nothing had been picked.
void TestSettingsWindow::ownInstructionsMissingOrCancelled()
{
    app->script.files.push_back(std::nullopt);
    form->btn5->click();
    app->script.files.push_back(app->dir.filePath(QStringLiteral("missing.txt")));
    form->btn5->click();
    app->script.files.push_back(app->dir.path());  // a folder is no file
    form->btn5->click();
    QVERIFY(!form->settings.has_own_instructions);
    QVERIFY(form->settings.own_instructions.isEmpty());
    QVERIFY(app->script.messages().isEmpty());

    // An empty file is a text like any other.
    const QString empty = app->dir.filePath(QStringLiteral("empty.txt"));
    QVERIFY(WriteFile(empty, QByteArray()));
    app->script.files.push_back(empty);
    form->btn5->click();
    // The flag tells an empty file from no file at all, since the text is empty in both cases.
    QVERIFY(form->settings.has_own_instructions);
    QVERIFY(form->settings.own_instructions.isEmpty());
}

void TestSettingsWindow::ownInstructionsReadFails()
{
    // A file that opens but cannot be read.
    const QString failing = QStringLiteral("/proc/self/mem");
    // On Linux this file opens, but reading from its start fails because nothing is mapped at
    // address 0. On systems without it the test is skipped.
    if (!QFileInfo(failing).isFile()) {
        QSKIP("no file here whose reading fails");
    }
    const QString first = app->dir.filePath(QStringLiteral("first.txt"));
    QVERIFY(WriteFile(first, "First text"));
    // A good file is loaded first, so that the check below shows the earlier text surviving the
    // failed read.
    app->script.files.push_back(first);
    form->btn5->click();
    app->script.files.push_back(failing);
    form->btn5->click();
    QCOMPARE(form->settings.own_instructions, QStringLiteral("First text"));
    QCOMPARE(app->script.messages().size(), 1);
    // The message has to name the file, so the examiner knows which one could not be read.
    QVERIFY(app->script.messages().first().contains(failing));
    QCOMPARE(app->script.shown.last().icon, MessageIcon::Error);
}

void TestSettingsWindow::ownInstructionsUnreadable()
{
    const QString first = app->dir.filePath(QStringLiteral("first.txt"));
    const QString locked = app->dir.filePath(QStringLiteral("locked.txt"));
    QVERIFY(WriteFile(first, "First text"));
    QVERIFY(WriteFile(locked, "Secret"));
    // Removes all permissions, so the file exists but opening it is refused.
    QVERIFY(QFile::setPermissions(locked, QFileDevice::Permissions()));
    {
        // Some users, such as root, can open the file regardless of its permissions. The refusal
        // could not be tested then, so the test is skipped. The inner block closes the probe
        // before the window tries the file.
        QFile probe(locked);
        if (probe.open(QIODevice::ReadOnly)) {
            QSKIP("permissions are not enforced for this user");
        }
    }
    app->script.files.push_back(first);
    form->btn5->click();
    app->script.files.push_back(locked);
    form->btn5->click();
    // As with a failed read, the text loaded before is kept and one error message is shown.
    QCOMPARE(form->settings.own_instructions, QStringLiteral("First text"));
    QCOMPARE(app->script.messages().size(), 1);
    QVERIFY(app->script.messages().first().contains(QStringLiteral("locked.txt")));
    QCOMPARE(app->script.shown.last().icon, MessageIcon::Error);
}

void TestSettingsWindow::helpShowsHelpWindow()
{
    // start() makes the full set of windows, among them Form5 and Form7, which this test uses in
    // place of the window from init().
    form.reset();
    QVERIFY(app->createDatabase());
    app->start();
    Form5->show();
    Form5->btnHelp->click();
    QVERIFY(Form7->isVisible());
    // Not blocked by the modal settings window.
    QCOMPARE(Form7->windowHandle()->transientParent(), Form5->windowHandle());
    QVERIFY(Form5->isVisible());  // Help does not close the settings window
    QVERIFY(app->script.windows().isEmpty());  // and is not modal
    // Closing the settings window must release Help from it. A window that still had the closed
    // one as its transient parent could be hidden along with it.
    Form5->btnClose->click();
    QVERIFY(Form7->isVisible());  // it stays open on its own
    QVERIFY(!Form7->windowHandle()->transientParent());
    // Both windows are hidden at the end, so none is left on screen when cleanup() takes the
    // fixture apart.
    Form7->hide();
    Form5->hide();
}

QTEST_MAIN(TestSettingsWindow)
#include "tst_settingswindow.moc"
