/*
 * Builds the settings window and carries what is chosen in it into the settings that a research
 * runs with. The constructor first makes the controls from the current values and connects them,
 * then FormCreate() adapts them to the state of the program and the screen. From then on the
 * handlers write changes straight into settings, so closing has nothing to collect or undo. The
 * Close button, Escape and close() all pass through done(), where FormClose() makes a last
 * correction of the second-task count. Opening an archive replaces the results in Form4 and the
 * research in memory, and then closes this window.
 */
#include "settings/Unit5.h"

#include "base/Dialogs.h"
#include "base/KeepOnScreen.h"
#include "app/Unit1.h"
#include "app/Unit7.h"
#include "results/Unit4.h"
#include "run/ResearchState.h"
#include "run/Sequencer.h"
#include "run/Unit2.h"
#include "scoring/Archive.h"
#include "scoring/ResearchResults.h"
#include "settings/MarkerSettingsGroup.h"
#include "settings/DisplayGeometryGroup.h"
#include "settings/SettingsRules.h"
#include "base/TextDecoding.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

using namespace vemra;

// Points to the settings window while one exists: the constructor sets it and the destructor
// clears it.
TForm5* Form5 = nullptr;

namespace {

// The first three are base texts without the on/off ending. The click handlers build the caption
// from them anew, so the ending is replaced and not added a second time.
const QString kSaveWarnings = QStringLiteral("Save warnings");
const QString kMultipleClicks = QStringLiteral("Enable multiple mouse clicks");
const QString kSaveDatabase = QStringLiteral("Save in a Database");
const QString kColorHint = QStringLiteral("Click for color change");

// The state is set before anything is connected, so making a switch runs no handler. The caption
// holds the state as text and does not follow the check mark by itself: whoever changes one must
// renew the other.
QCheckBox* MakeSwitch(const QString& name, const QString& base, bool on, QWidget* parent)
{
    auto* box = new QCheckBox(SwitchCaption(base, on), parent);
    box->setObjectName(name);
    box->setToolTip(base);
    box->setChecked(on);
    return box;
}

QPushButton* MakeButton(const QString& name, const QString& caption, const QString& hint,
                        QWidget* parent)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setToolTip(hint);
    // Enter in a number box must not press a button.
    button->setAutoDefault(false);
    return button;
}

} // namespace

TForm5::TForm5(QWidget* parent)
    : QDialog(parent)
{
    Form5 = this;
    setObjectName(QStringLiteral("Form5"));
    setWindowTitle(QStringLiteral("Oculomotor delayed response task settings"));
    // The window gets its size from its contents in showEvent(), so the frame is asked for as one
    // of fixed size.
    setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint)
                   & ~Qt::WindowContextHelpButtonHint);
    QFont f = font();
    // A size in pixels, not points, keeps the text from growing with the logical DPI of the
    // screen.
    f.setPixelSize(13);
    f.setBold(true);
    setFont(f);

    // The order matters: FormCreate() uses the controls and relies on their signals being
    // connected already.
    BuildControls();
    FormCreate();
    // The bound follows the task window's client area as the frames become known.
    KeepOnScreen(this, ScreenFit::Inside, [this] { UpdateDiameterBound(); });
}

TForm5::~TForm5()
{
    // If a newer window has taken the pointer over, destroying this one must not clear it.
    if (Form5 == this) {
        Form5 = nullptr;
    }
}

void TForm5::BuildControls()
{
    // A read-only view of the member, not a copy. The controls start from these values.
    const ResearchSettings& s = settings;

    radio1 = new RadioGroup(QStringLiteral("Form:"),
                            {QStringLiteral("Form A"), QStringLiteral("Form B"),
                             QStringLiteral("Pseudorandom")},
                            this);
    radio1->setObjectName(QStringLiteral("radio1"));
    radio1->setToolTip(QStringLiteral("Predefined 2 Forms or Random generator"));
    // radio1Click() is not connected yet, so this choice neither moves the item count nor changes
    // Label9, which starts as plain "Item count" and names a range once a form has been chosen.
    radio1->setItemIndex(s.form);

    radio2 = new RadioGroup(QStringLiteral("Second (additional) task"),
                            {QStringLiteral("No additional task"), QStringLiteral("Numbers memorize"),
                             QStringLiteral("Shape counting")},
                            this);
    radio2->setObjectName(QStringLiteral("radio2"));
    radio2->setToolTip(QStringLiteral("Second (additional) task"));
    radio2->setItemIndex(s.second);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::StyledPanel);
    auto* panel = new QGridLayout(Panel1);
    // Adds a label and its "Set" button to one row of the panel and returns the button, so that
    // the caller can keep it for connecting.
    const auto addSetRow = [&](int row, const QString& name, const QString& text,
                               const QString& hint) {
        panel->addWidget(new QLabel(text, Panel1), row, 0);
        QPushButton* button = MakeButton(name, QStringLiteral("Set"), hint, Panel1);
        panel->addWidget(button, row, 1);
        return button;
    };
    btn1 = addSetRow(0, QStringLiteral("btn1"), QStringLiteral("Circle color:"), kColorHint);
    btn2 = addSetRow(1, QStringLiteral("btn2"), QStringLiteral("Square (numbers) color:"), kColorHint);
    btn3 = addSetRow(2, QStringLiteral("btn3"), QStringLiteral("Form background color:"), kColorHint);
    btn4 = addSetRow(3, QStringLiteral("btn4"), QStringLiteral("Color of the cross:"), kColorHint);
    btn5 = addSetRow(4, QStringLiteral("btn5"), QStringLiteral("Your own instructions:"),
                     QStringLiteral("Open your own instructions here"));

    auto* values = new QGridLayout;
    int row = 0;
    // Adds one number row: the control on the left, its label on the right. The number only builds
    // the object names, "6" giving UpDown6 and Edit6. The label is named by the caller because its
    // number can differ: UpDown6 goes with Label9 and UpDown5 with Label10. The row counter is
    // captured by reference, so the order of the calls is the order on the screen.
    const auto addValueRow = [&](const QString& number, const SettingRange& range, int value,
                                 const QString& hint, const QString& label, QLineEdit** edit,
                                 QLabel** labelOut) {
        auto* upDown = new UpDown(range.min, range.max, range.step, value, this);
        upDown->setObjectName(QStringLiteral("UpDown") + number);
        upDown->edit()->setObjectName(QStringLiteral("Edit") + number);
        upDown->setToolTip(hint);
        *edit = upDown->edit();
        auto* text = new QLabel(label, this);
        *labelOut = text;
        values->addWidget(upDown, row, 0);
        values->addWidget(text, row, 1);
        ++row;
        return upDown;
    };
    UpDown6 = addValueRow(QStringLiteral("6"), s.itemsRange(), s.items,
                          QStringLiteral("Total number of tasks"), QStringLiteral("Item count"),
                          &Edit6, &Label9);
    Label9->setObjectName(QStringLiteral("Label9"));
    UpDown5 = addValueRow(QStringLiteral("5"), ResearchSettings::second_cnt_range, s.second_cnt,
                          QStringLiteral("Secondary task - number of Digits (Shapes)"),
                          SecondCountText(s.second), &Edit5, &Label10);
    Label10->setObjectName(QStringLiteral("Label10"));
    // The upper end becomes the diameter bound when the window is created.
    const SettingRange diameterRange{ResearchSettings::diameter_min,
                                     std::max(s.diameter, s.diameterRange().max),
                                     ResearchSettings::diameter_step};
    UpDown1 = addValueRow(QStringLiteral("1"), diameterRange, s.diameter,
                          QStringLiteral("Diameter of circle (pixels)"),
                          DiameterRangeText(s.diameter_bound), &Edit1, &Label1);
    Label1->setObjectName(QStringLiteral("Label1"));
    UpDown2 = addValueRow(QStringLiteral("2"), ResearchSettings::timer1_range, s.timer1,
                          QStringLiteral("Time before stimulus (milliseconds)"),
                          QStringLiteral("Time before stimulus (ms)"), &Edit2, &Label2);
    Label2->setObjectName(QStringLiteral("Label2"));
    UpDown3 = addValueRow(QStringLiteral("3"), ResearchSettings::timer2_range, s.timer2,
                          QStringLiteral("Stimulus display time (milliseconds)"),
                          QStringLiteral("Stimulus display time (ms)"), &Edit3, &Label3);
    Label3->setObjectName(QStringLiteral("Label3"));
    UpDown4 = addValueRow(QStringLiteral("4"), ResearchSettings::timer3_range, s.timer3,
                          QStringLiteral("Stimulus Delay time (milliseconds)"),
                          QStringLiteral("Stimulus delay time (ms)"), &Edit4, &Label4);
    Label4->setObjectName(QStringLiteral("Label4"));
    values->setColumnStretch(1, 1);
    // Kept while the label still has its normal colours; SetLabel10Red() starts from this copy and
    // returns to it.
    label10_palette_ = Label10->palette();

    m_click = MakeSwitch(QStringLiteral("m_click"), kMultipleClicks, s.m_click, this);
    save_w = MakeSwitch(QStringLiteral("save_w"), kSaveWarnings, s.save_w, this);
    save_db = MakeSwitch(QStringLiteral("save_db"), kSaveDatabase, s.save_db, this);

    btnOpen = MakeButton(QStringLiteral("btnOpen"), QStringLiteral("&Open"),
                         QStringLiteral("Open research from the archive"), this);
    btnClose = MakeButton(QStringLiteral("btnClose"), QStringLiteral("Close"), QString(), this);
    btnHelp = MakeButton(QStringLiteral("btnHelp"), QStringLiteral("Help"), QString(), this);
    Label11 = new QLabel(QStringLiteral("Click Open to open the previously saved Vemra Research"), this);
    Label11->setObjectName(QStringLiteral("Label11"));

    auto* top = new QHBoxLayout;
    top->addWidget(radio1);
    top->addWidget(radio2);
    top->addWidget(Panel1);

    auto* openColumn = new QVBoxLayout;
    openColumn->addWidget(btnOpen, 0, Qt::AlignLeft);
    openColumn->addWidget(Label11);
    auto* bottom = new QHBoxLayout;
    bottom->addLayout(openColumn);
    bottom->addStretch(1);
    bottom->addWidget(btnClose, 0, Qt::AlignTop);
    bottom->addWidget(btnHelp, 0, Qt::AlignTop);

    // The controls keep their natural size; on a screen too small for
    // them the window scrolls them rather than leaving any off the screen.
    content_ = new QWidget(this);
    content_->setObjectName(QStringLiteral("content"));
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    auto* layout = new QVBoxLayout(content_);
    layout->addLayout(top);
    // The research's values, and beside them the station's event markers;
    // under them the check boxes with the station's display geometry.
    auto* middle = new QHBoxLayout;
    middle->addLayout(values, 1);
    markers = new MarkerSettingsGroup(content_);
    middle->addWidget(markers, 0, Qt::AlignTop);
    layout->addLayout(middle);
    // The check boxes, and beside them the station's display geometry.
    auto* checks = new QVBoxLayout;
    checks->addWidget(m_click);
    checks->addWidget(save_w);
    checks->addWidget(save_db);
    checks->addStretch();
    auto* options = new QHBoxLayout;
    options->addLayout(checks);
    display_geometry = new DisplayGeometryGroup(content_);
    options->addWidget(display_geometry, 0, Qt::AlignTop);
    layout->addLayout(options);
    layout->addLayout(bottom);
    // Holds content_ at the size its layout asks for. The scroll area can then be smaller than its
    // contents and show scroll bars instead of squeezing the controls.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    scroll->setWidget(content_);

    // Connected last, after the starting values are in place, so building the window triggers none
    // of these handlers.
    connect(radio1, &RadioGroup::itemChosen, this, &TForm5::radio1Click);
    connect(radio2, &RadioGroup::itemChosen, this, &TForm5::radio2Click);
    // The numbers of the controls do not match those of the timers: UpDown2, 3 and 4 set timer1, 2
    // and 3. A value that a control clamps to a new range arrives here too, not just one changed
    // by the user.
    connect(UpDown6, &QSpinBox::valueChanged, this, [this](int v) { settings.items = v; });
    connect(UpDown5, &QSpinBox::valueChanged, this, [this](int v) { settings.second_cnt = v; });
    connect(UpDown1, &QSpinBox::valueChanged, this, [this](int v) { settings.diameter = v; });
    connect(UpDown2, &QSpinBox::valueChanged, this, [this](int v) { settings.timer1 = v; });
    connect(UpDown3, &QSpinBox::valueChanged, this, [this](int v) { settings.timer2 = v; });
    connect(UpDown4, &QSpinBox::valueChanged, this, [this](int v) { settings.timer3 = v; });
    // clicked() is not sent by setChecked(), so code that changes a switch itself has to call the
    // handler, as FormCreate() does.
    connect(save_w, &QCheckBox::clicked, this, &TForm5::save_wClick);
    connect(m_click, &QCheckBox::clicked, this, &TForm5::m_clickClick);
    connect(save_db, &QCheckBox::clicked, this, &TForm5::save_dbClick);
    connect(btn1, &QPushButton::clicked, this, &TForm5::btn1Click);
    connect(btn2, &QPushButton::clicked, this, &TForm5::btn2Click);
    connect(btn3, &QPushButton::clicked, this, &TForm5::btn3Click);
    connect(btn4, &QPushButton::clicked, this, &TForm5::btn4Click);
    connect(btn5, &QPushButton::clicked, this, &TForm5::btn5Click);
    connect(btnOpen, &QPushButton::clicked, this, &TForm5::btnOpenClick);
    connect(btnClose, &QPushButton::clicked, this, &TForm5::btnCloseClick);
    connect(btnHelp, &QPushButton::clicked, this, &TForm5::btnHelpClick);
}

// Runs once from the constructor, after BuildControls(), and switches off what the program cannot
// do in its present state.
void TForm5::FormCreate()
{
    const ResearchState& research = Research();

    // Archives are fields ended by ";": with ";" as the decimal separator
    // they can be neither written nor read.
    if (research.separator_conflict) {
        btnOpen->setEnabled(false);
    }

    UpdateDiameterBound();
    // Read back from the control, which may have changed the value to fit its range while it was
    // built, before its signal was connected.
    settings.diameter = UpDown1->value();

    if (research.database_unavailable || research.database_read_only) {
        // setChecked() does not run the click handler, so it is called by hand to renew the
        // setting and the caption. The switch is disabled last and cannot be turned on again by a
        // click.
        save_db->setChecked(false);
        save_dbClick();
        save_db->setEnabled(false);
    }
}

// Called while the window is built, when the frames become known and again on showing, so it must
// give a correct result however often it runs. A later, larger bound widens the range but does not
// bring back a diameter that an earlier bound lowered.
void TForm5::UpdateDiameterBound()
{
    // The task window covers the screen; the client size it has there under
    // the window manager's frame gives the largest circle that the layouts
    // can place.
    QSize client = Form2 ? Form2->ClientSizeOnScreen() : QSize();
    // A default QSize is -1x-1, so a missing task window ends up here as well. The available area
    // of the primary screen then stands in for the client area.
    if (client.width() <= 0 || client.height() <= 0) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        client = screen ? screen->availableGeometry().size() : QSize();
    }
    // Stored before the range and the caption are renewed, because both follow from it.
    settings.diameter_bound = DiameterBound(client.width(), client.height());
    // An up-down control cannot hold a value beyond its range: on a screen
    // whose larger side is below 520 pixels the default comes down to the
    // bound (the control reports the new value to the settings).
    UpDown1->setMaximum(settings.diameterRange().max);
    Label1->setText(DiameterRangeText(settings.diameter_bound));
}

void TForm5::radio1Click()
{
    // Choosing Form A with a count of 60 gives 24. Narrowing the range to 24..52 first would have
    // clamped 60 to 52, which is a permitted count and would have stayed.
    settings.form = radio1->itemIndex();
    // The count moves into the new range before the range is narrowed, so
    // that the up-down control does not clamp it to the nearer end.
    UpDown6->setValue(ItemsAfterFormChoice(settings.form, UpDown6->value()));
    const SettingRange range = ResearchSettings::ItemsRange(settings.form);
    UpDown6->setRange(range.min, range.max);
    UpDown6->setSingleStep(range.step);
    // The value is taken from the control once its range and value have settled, so the setting
    // equals what is shown.
    settings.items = UpDown6->value();
    Label9->setText(ItemsRangeText(settings.form));
}

void TForm5::radio2Click()
{
    settings.second = radio2->itemIndex();
    // The count has no meaning without a second task. It is disabled but not reset, so the number
    // is still there when a task is chosen again.
    UpDown5->setEnabled(settings.second != NoSecondTask);
    Label10->setText(SecondCountText(settings.second));
}

void TForm5::save_wClick()
{
    settings.save_w = save_w->isChecked();
    save_w->setText(SwitchCaption(kSaveWarnings, settings.save_w));
}

void TForm5::m_clickClick()
{
    settings.m_click = m_click->isChecked();
    m_click->setText(SwitchCaption(kMultipleClicks, settings.m_click));
}

void TForm5::save_dbClick()
{
    // The setting can be true only when the database can be written, whatever the check mark says;
    // the caption below follows the check mark.
    settings.save_db = save_db->isChecked() && !Research().database_unavailable && !Research().database_read_only;
    save_db->setText(SwitchCaption(kSaveDatabase, save_db->isChecked()));
}

void TForm5::btn1Click()
{
    // The dialog starts with the present colour and returns no value when nothing is chosen, which
    // leaves the setting as it was. The other three colour buttons work the same way.
    if (const auto color = Dialogs::color(this, settings.circle_color)) {
        settings.circle_color = *color;
    }
}

void TForm5::btn2Click()
{
    if (const auto color = Dialogs::color(this, settings.square_color)) {
        // The digits of the second task follow the square from now on.
        settings.square_color = *color;
        // Set even when the same colour is picked again: what counts is that a choice was made,
        // not that the colour differs.
        settings.square_color_set = true;
    }
}

void TForm5::btn3Click()
{
    if (const auto color = Dialogs::color(this, settings.background_color)) {
        settings.background_color = *color;
    }
}

void TForm5::btn4Click()
{
    if (const auto color = Dialogs::color(this, settings.cross_color)) {
        settings.cross_color = *color;
        // The cross picture is built from the colour kept with the run's data.
        Research().cross_color = *color;
    }
}

// The instructions are replaced after the whole file has been read without error. Each earlier
// return leaves the previous text and its flag in force.
void TForm5::btn5Click()
{
    const auto name = Dialogs::openFileName(
        this, OpenDialog(QStringLiteral("Open a file that contains your own instructions"),
                         DialogFolder::Instructions));
    if (!name) {
        return;
    }
    // The folder is remembered as soon as a name is picked, so the next dialog starts there even
    // if the file then turns out to be unusable.
    OpenDialogPicked(*name, DialogFolder::Instructions);
    if (!QFileInfo(*name).isFile()) {
        return;
    }
    QFile file(*name);
    if (!file.open(QIODevice::ReadOnly)) {
        Dialogs::message(this, MessageIcon::Error, MessageButtons::Ok,
                         QStringLiteral("Cannot open file \"%1\". %2")
                             .arg(QDir::toNativeSeparators(*name), file.errorString()));
        return;
    }
    const QByteArray bytes = file.readAll();
    // readAll() returns what it got up to an error and does not report it, so a file cut short is
    // noticed only by asking here.
    if (file.error() != QFileDevice::NoError) {
        Dialogs::message(this, MessageIcon::Error, MessageButtons::Ok,
                         QStringLiteral("Read error in file \"%1\". %2")
                             .arg(QDir::toNativeSeparators(*name), file.errorString()));
        return;
    }
    // The task window shows this text in place of all three built-in ones.
    settings.own_instructions = DecodeText(bytes);
    // A flag of its own lets an empty file count as own instructions.
    settings.has_own_instructions = true;
}

// Shared by the dialogs for instructions and for archives, which differ in their title and in the
// folder they start from. Its counterpart OpenDialogPicked() stores that folder per kind.
FileDialogRequest TForm5::OpenDialog(const QString& title, DialogFolder folder) const
{
    FileDialogRequest request;
    request.title = title;
    request.filter = QStringLiteral("Text Files (*.txt)");
    request.defaultSuffix = QStringLiteral("txt");
    request.directory = LastFolder(folder);
    return request;
}

void TForm5::OpenDialogPicked(const QString& file_name, DialogFolder folder)
{
    RememberFolder(folder, file_name);
}

// Goes through question, file choice, reading and loading in that order. Until the file has been
// read completely nothing in memory is touched, so cancelling or a read failure leaves the present
// research as it is.
void TForm5::btnOpenClick()
{
    ResearchState& research = Research();
    // Asked only while the "Save warnings" switch is on; with it off, unsaved data is replaced
    // without a question.
    if (!research.research_saved && settings.save_w) {
        const auto answer = Dialogs::message(
            this, MessageIcon::Confirmation, MessageButtons::YesNo,
            QStringLiteral("You did not save the last research.\n"
                           "Open an old research will overwrite existing research data.\n"
                           "Continue?"));
        if (answer != MessageAnswer::Yes) {
            return;
        }
    }
    const std::optional<QString> name =
        Dialogs::openFileName(this, OpenDialog(QStringLiteral("Open the old file from the archive"),
                                               DialogFolder::Archive));
    if (!name) {
        return;
    }
    OpenDialogPicked(*name, DialogFolder::Archive);
    if (!QFileInfo(*name).isFile()) {
        return;
    }

    QString text;
    QString error;
    // A file that is too large gets the same message as an unsupported archive; a failed read also
    // names the file and the system's error text.
    switch (ReadArchiveFile(*name, &text, &error)) {
    case ArchiveReadOutcome::Read:
        break;
    case ArchiveReadOutcome::TooLarge:
        Dialogs::message(this, MessageIcon::Warning, MessageButtons::Ok,
                         ArchiveLoadMessage(ArchiveLoadOutcome::Unsupported));
        return;
    case ArchiveReadOutcome::Failed:
        Dialogs::message(this, MessageIcon::Error, MessageButtons::Ok,
                         QStringLiteral("Cannot open file \"%1\". %2")
                             .arg(QDir::toNativeSeparators(*name), error));
        return;
    }

    // A load that ends early leaves in the results window what it had
    // already replaced.
    ResearchResults results = Form4->Results();
    // The research in memory is replaced: a journal it still has stays for the next start.
    ReleaseScoredJournal();
    // The load fills both results and the research in memory. The results are shown before the
    // outcome is looked at, so the window also reflects a load that stopped halfway.
    const ArchiveLoadOutcome outcome = OpenArchiveText(text, results, research);
    Form4->ShowResults(results);
    if (outcome != ArchiveLoadOutcome::Loaded) {
        Dialogs::message(this,
                         outcome == ArchiveLoadOutcome::Unsupported ? MessageIcon::Warning
                                                                    : MessageIcon::Error,
                         MessageButtons::Ok, ArchiveLoadMessage(outcome));
        return;
    }
    // These two are enabled after a complete load only; the failure path above has already
    // returned.
    Form1->btn2->setEnabled(true);
    Form1->btn3->setEnabled(true);
    // The settings window closes once the results window has been closed.
    Dialogs::showModal(Form4);
    close();
}

// reject() leads to done(), so the last correction of the count is made on this way out too. No
// settings are undone by it.
void TForm5::btnCloseClick()
{
    reject();
}

void TForm5::btnHelpClick()
{
    if (Form7) {
        Form7->ShowBeside(this);
    }
}

void TForm5::SetLabel10Red(bool red)
{
    if (red) {
        // Starting from the kept palette changes the text colour alone and leaves the label's
        // other colours as they were.
        QPalette p = label10_palette_;
        p.setColor(QPalette::WindowText, QColor(255, 0, 0));
        Label10->setPalette(p);
    } else {
        Label10->setPalette(label10_palette_);
    }
}

// Corrects a second-task count that makes the interval too short. The label stays red with its
// corrected text, so it still shows the change when the window is opened again. A close without a
// correction brings back the normal colour and text.
void TForm5::FormClose()
{
    const SecondCountCorrection correction =
        CorrectSecondCount(settings.second, settings.timer3, settings.second_cnt);
    if (correction.corrected) {
        SetLabel10Red(true);
        Label10->setText(SecondCountCorrectedText(settings.second));
        UpDown5->setValue(correction.second_cnt);
        // Read back because the control has the last word: it clamps the count to its own range.
        settings.second_cnt = UpDown5->value();
        // Called from done() before the dialog is hidden, so the message appears over the settings
        // window, which closes after it is confirmed.
        if (correction.reached) {
            Dialogs::message(this, MessageIcon::Information, MessageButtons::Ok, Label10->text());
        }
        return;
    }
    SetLabel10Red(false);
    Label10->setText(SecondCountText(settings.second));
}

// The one place where the window's closing work is done, since accept(), reject() and close() on a
// visible dialog all arrive here. Work put into btnCloseClick() instead would be skipped on
// Escape.
void TForm5::done(int result)
{
    FormClose();
    // A help window left open outlives this window on its own.
    if (Form7) {
        Form7->ReleaseFrom(this);
    }
    QDialog::done(result);
}

void TForm5::showEvent(QShowEvent* event)
{
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. They must not resize or move a window that is already in use.
    if (!event->spontaneous()) {
        // Known only now that the program's windows are framed on the screen.
        UpdateDiameterBound();
        // The screen the task window opens on.
        display_geometry->ShowScreen(Form2 ? Form2->screen() : nullptr);
        // As large as the controls, never larger; made smaller where the
        // screen is (KeepOnScreen).
        content_->layout()->activate();
        setMaximumSize(content_->size());
        resize(content_->size());
    }
    // QDialog centres a dialog over its parent by itself. This is needed when the main window is
    // not the parent, and it comes after the resize because centring uses the final size.
    if (!event->spontaneous() && Form1 && Form1 != parentWidget()) {
        // The frame it will have: Qt knows none before the first showing.
        QRect frame = geometry().marginsAdded(ExpectedFrameMargins(this));
        frame.moveCenter(Form1->frameGeometry().center());
        // move() places the outer corner of the frame, not of the contents, which is why the
        // expected margins were added before centring.
        move(frame.topLeft());
    }
    // Called last: the base class positions a dialog that has not been moved yet, and the move
    // above tells it to leave this one in place.
    QDialog::showEvent(event);
}
