/*
 * Runs the task window, from the subject's entries through the instructions and the items to the
 * scoring. NextClick leads from the entry panel to the instructions, InitTask sets up a run, and
 * StartItemClock drives an item either by display frames or, as the fallback, by the task timer.
 * Both paths read the widgets into display_, advance the shared research state, write the result
 * back to the widgets and end in EnterResponsePhase. The answer then comes through FormMouseUp or
 * FormDragDrop and is confirmed in Edit4KeyPress or FormKeyUp, which call FinishItem to start the
 * next item or score the run. The hidden flags of the widgets and the cursor's shape are part of
 * the run's state, since Surface() derives from them what input may do.
 */
#include "run/Unit2.h"

#include "base/Dialogs.h"
#include "base/KeepOnScreen.h"
#include "base/Rounding.h"
#include "base/ScreenArea.h"
#include "base/Text.h"
#include "run/FramePresenter.h"
#include "run/HotKey.h"
#include "run/Instructions.h"
#include "run/Layout.h"
#include "run/MarkerPort.h"
#include "run/Random.h"
#include "run/ResearchState.h"
#include "run/SuperTimer.h"
#include "scoring/Scoring.h"
#include "settings/StationGeometry.h"
#include "settings/Unit5.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDrag>
#include <QFrame>
#include <QGridLayout>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <chrono>

using namespace vemra;

// The constructor sets this and the destructor clears it, so it is null while no task window
// exists.
TForm2* Form2 = nullptr;

namespace {

// The least room kept free at either side of a hint.
constexpr int hint_margin = 8;

// Usable before the settings window exists: until then the reference is to a set of defaults that
// lives as long as the program. Call it afresh rather than keep the reference, because the answer
// changes once Form5 is set.
const ResearchSettings& Settings()
{
    static const ResearchSettings defaults;
    return Form5 ? Form5->settings : defaults;
}

// Sizes are in pixels, not points, so the text does not grow or shrink with the desktop's font
// resolution.
QFont PixelFont(int pixels, bool bold = false)
{
    QFont font(QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

const QString run_caption = QStringLiteral("New Task. Item/Total =   ");

// Microseconds on the monotonic clock, the clock of the display's frame
// times (UST) and of the X server's event times.
std::uint64_t NowUs()
{
    using namespace std::chrono;
    // steady_clock does not jump when the wall clock is set, so differences between two of these
    // times are true durations.
    return std::uint64_t(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

// Keeps the subject entries' letters in upper case, however they arrive.
// A subject entry: letters turn to upper case as typed, and the entry holds
// at most `characters` characters. A character outside the basic plane
// counts once, as everywhere else, so that an edit never leaves half of one
// behind; an edit that would make the text longer is refused whole.
class SubjectEntryValidator : public QValidator {
public:
    SubjectEntryValidator(int characters, QObject* parent)
        : QValidator(parent), characters_(characters)
    {
    }
    // Changes the text in place before counting it, since upper case can be longer: with a limit
    // of 25, a text of 25 characters ending in a German sharp s becomes 26 with its SS and is
    // refused.
    State validate(QString& input, int&) const override
    {
        input = input.toUpper();
        // The cut gives back the same length only when there was nothing to cut, so equal sizes
        // mean the text fits. Invalid makes the line edit go back to the text before the edit.
        return CutToCharacters(input, characters_).size() == input.size() ? Acceptable : Invalid;
    }

private:
    int characters_;
};

} // namespace

// ---------------------------------------------------------------- TShape

TShape::TShape(Kind kind, QWidget* parent) : QWidget(parent), kind_(kind)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void TShape::setColor(const QColor& color)
{
    color_ = color;
    // Only schedules a paint. Code that needs the new look on the screen at once has to call
    // repaint() itself.
    update();
}

QString TShape::MimeType()
{
    return QStringLiteral("application/x-vemra-circle");
}

void TShape::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(QPen(color_, 1));
    painter.setBrush(color_);
    // A pen of one pixel draws one pixel beyond the rectangle's width and height. For a widget 40
    // wide the rectangle is 39 wide and the drawing covers exactly 40; without the adjustment the
    // right and bottom edges would be clipped.
    const QRect r = rect().adjusted(0, 0, -1, -1);
    if (kind_ == Kind::Circle) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.drawEllipse(r);
    } else {
        painter.drawRect(r);
    }
}

// A press on a shape with dragsItself set starts a drag at once, with no minimum distance. exec()
// runs its own event loop until the drop, so timers and other events go on while this method is
// still on the stack.
void TShape::mousePressEvent(QMouseEvent* event)
{
    if (!dragsItself) {
        // The base class ignores the press, which lets it travel on to the parent widget.
        QWidget::mousePressEvent(event);
        return;
    }
    // Qt may delete the drag object itself once the drag is over. The guarded pointer turns null
    // in that case, so the deleteLater below cannot touch a dead object.
    QPointer<QDrag> drag = new QDrag(this);
    auto* mime = new QMimeData;
    // The data is empty on purpose of the format: FormDragOver looks for the type's name alone,
    // and the drop position tells the rest.
    mime->setData(MimeType(), QByteArray());
    drag->setMimeData(mime);
    drag->exec(Qt::MoveAction);
    if (drag) {
        drag->deleteLater();
    }
}

// ---------------------------------------------------------------- TUpDown

TUpDown::TUpDown(QLineEdit* associate, int min, int max, int position, QWidget* parent)
    : QWidget(parent), associate_(associate), min_(min), max_(max), position_(position)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    up = new QToolButton(this);
    up->setArrowType(Qt::UpArrow);
    down = new QToolButton(this);
    down->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {up, down}) {
        // Holding an arrow down repeats its click, so the number keeps running until it reaches a
        // limit.
        b->setAutoRepeat(true);
        // Without this a click on an arrow would take the keyboard focus away from the entry being
        // filled in.
        b->setFocusPolicy(Qt::NoFocus);
        b->setFixedSize(18, 12);
        layout->addWidget(b);
    }
    // The two arrows stay stacked beside the edit, however tall the row.
    setFixedSize(18, 24);
    connect(up, &QToolButton::clicked, this, [this] { setPosition(position_ + 1); });
    connect(down, &QToolButton::clicked, this, [this] { setPosition(position_ - 1); });
    setPosition(position);
}

// The one place where the number changes, so position_ and the text in the edit stay the same.
// Needs min_ not above max_. With limits 5 and 100, a step up from 100 asks for 101 and stays at
// 100.
void TUpDown::setPosition(int position)
{
    position_ = std::clamp(position, min_, max_);
    associate_->setText(QString::number(position_));
}

// ---------------------------------------------------------------- TAnswerEdit

TAnswerEdit::TAnswerEdit(TForm2* form, QWidget* parent) : QLineEdit(parent), form_(form)
{
    // With drops refused here, Qt offers a drag over the box to the window behind it. The circle
    // can therefore be dragged across the answer box, and text cannot be dropped into it.
    setAcceptDrops(false);
    setDragEnabled(false);
    // This policy is what makes Qt call contextMenuEvent, where the request is passed to the form
    // and the menu suppressed.
    setContextMenuPolicy(Qt::DefaultContextMenu);
}

bool TAnswerEdit::Accepts(QChar c)
{
    return AnswerAccepts(c);
}

// Turns a key into one character and asks the form about it first. Edit4KeyPress returning true
// means the key is used up; false lets the line edit insert it or act on it. A key that yields no
// character goes straight to the line edit.
void TAnswerEdit::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Paste)) {
        event->accept();  // no paste by shortcut
        return;
    }
    QChar c;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        c = QChar(13);
        break;
    case Qt::Key_Escape:
        c = QChar(27);
        break;
    case Qt::Key_Backspace:
        c = QChar(8);
        break;
    case Qt::Key_Delete:
        // An editing key, not a character: it deletes as in any edit box.
        QLineEdit::keyPressEvent(event);
        return;
    default:
        if (!event->text().isEmpty()) {
            const QString text = event->text();
            // One key event can carry several characters. A single one that is not accepted drops
            // them all, so the first alone can stand for the rest when the form is asked.
            for (QChar ch : text) {
                if (!Accepts(ch)) {
                    event->accept();  // dropped
                    return;
                }
            }
            c = text.at(0);
        }
        break;
    }
    if (c.isNull()) {
        // Keys without a character: caret movement and Delete.
        QLineEdit::keyPressEvent(event);
        return;
    }
    // The time is noted before the form acts on Enter, because Edit4KeyPress may run on into
    // FinishItem, which takes it as the moment the answer was accepted.
    if (form_ && c.unicode() == 13) {
        form_->NoteInput(event);
    }
    if (form_ && form_->Edit4KeyPress(c)) {
        event->accept();
        return;
    }
    // With a form, Enter has been used up by Edit4KeyPress above and does not come this far; the
    // check for it matters when form_ is null.
    if (c.unicode() == 27 || c.unicode() == 13) {
        event->accept();  // Esc closes nothing
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TAnswerEdit::contextMenuEvent(QContextMenuEvent* event)
{
    if (form_) {
        form_->Edit4ContextPopup();
    }
    event->accept();  // handled: no menu opens
}

void TAnswerEdit::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::MiddleButton) {
        event->accept();  // no paste of the selection
        return;
    }
    QLineEdit::mousePressEvent(event);
}

void TAnswerEdit::mouseReleaseEvent(QMouseEvent* event)
{
    // The line edit pastes the selection when the middle button is released, so swallowing the
    // press alone would not be enough.
    if (event->button() == Qt::MiddleButton) {
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

// Text from an input method does not pass through keyPressEvent, so it is filtered here by the
// same rule. Control characters are left out even where Accepts allows them: an Enter must come as
// a key to confirm the answer, not end up as text.
void TAnswerEdit::inputMethodEvent(QInputMethodEvent* event)
{
    QString committed;
    for (QChar c : event->commitString()) {
        if (Accepts(c) && c.unicode() >= u' ') {
            committed.append(c);
        }
    }
    // The replacement event has no preedit text, so an unfinished composition is not shown in the
    // box; what passed the filter arrives when it is committed.
    QInputMethodEvent filtered(QString(), {});
    filtered.setCommitString(committed);
    QLineEdit::inputMethodEvent(&filtered);
    event->accept();
}

// ---------------------------------------------------------------- TForm2

QString TForm2::InstructionText(int second)
{
    return vemra::InstructionText(second);
}

// Builds the controls and wires them up. Siblings created later lie above earlier ones, so the two
// panels, created last, cover the run surface. FormCreate comes after them because it sizes and
// hides controls that must exist by then.
TForm2::TForm2(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowCloseButtonHint)
{
    Form2 = this;
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("New Task"));
    setFont(PixelFont(11));
    // A click on the window, the circle or the hint leaves the keyboard focus
    // where it is (in the answer box while an answer is typed); keys reach
    // the window when no control has the focus.
    setFocusPolicy(Qt::NoFocus);
    setAcceptDrops(true);
    setAutoFillBackground(true);
    // FormKeyUp waits through this member while it shows the go-back hint. The default blocks the
    // window's thread, so nothing is painted or answered meanwhile.
    Sleep = [](int ms) { QThread::msleep(static_cast<unsigned long>(ms)); };

    // The run surface, beneath the panels.
    hlabel = new QLabel(QStringLiteral("Look at the cross"), this);
    hlabel->setObjectName(QStringLiteral("hlabel"));
    hlabel->setFont(PixelFont(16));
    hlabel->setAlignment(Qt::AlignCenter);
    hlabel->setAttribute(Qt::WA_TranslucentBackground);
    hlabel->setWordWrap(true);
    hlabel->setAcceptDrops(true);
    // The hint lies over the run surface and would receive clicks and drops meant for it.
    // eventFilter takes them and shifts their positions to the window's coordinates.
    hlabel->installEventFilter(this);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setFixedSize(100, 100);

    Shape2 = new TShape(TShape::Kind::Square, this);
    Shape2->setObjectName(QStringLiteral("Shape2"));
    Shape2->setFixedSize(40, 40);

    Label4 = new QLabel(this);
    Label4->setObjectName(QStringLiteral("Label4"));
    Label4->setFont(PixelFont(32, true));
    Label4->setAttribute(Qt::WA_TranslucentBackground);

    Edit4 = new TAnswerEdit(this, this);
    Edit4->setObjectName(QStringLiteral("Edit4"));
    Edit4->setFont(PixelFont(32, true));

    Shape1 = new TShape(TShape::Kind::Circle, this);
    Shape1->setObjectName(QStringLiteral("Shape1"));
    Shape1->dragsItself = true;

    TimerVemra = new TSuperTimer(this);
    TimerVemra->OnTimer = [this] { TimerVemraTimer(); };
    Frames = new FramePresenter(this);
    // One step of the frame-driven path. The widgets are read first, the sequencer changes that
    // picture of them, and the circle is moved before ApplyDisplay can show it, so that it does
    // not appear for a moment at its old place.
    Frames->step = [this](int frame) {
        ResearchState& research = Research();
        ReadDisplay();
        const FrameStep step = frame_sequencer_.Step(research, Settings(), display_, frame);
        if (step.place_circle) {
            PlaceCircleOn(research.stimulus[static_cast<std::size_t>(research.item_index)]);
        }
        ApplyDisplay();
        return step;
    };
    // Describes what the surface shows, so that equal looks give equal keys. With the cross alone
    // shown, digit text 0, the circle's widget at 10,20 and a hidden hint at x 5, the key is "1000
    // 0 10,20  5". A new element that changes during an item has to be added here.
    Frames->picture_key = [this] {
        const TaskDisplay& d = display_;
        return QStringLiteral("%1%2%3%4 %5 %6,%7 %8 %9")
            .arg(d.cross).arg(d.circle).arg(d.digits).arg(d.square)
            .arg(d.digit_text).arg(Shape1->x()).arg(Shape1->y())
            .arg(hlabel->isHidden() ? QString() : hlabel->text())
            .arg(hlabel->x());
    };
    Frames->picture = [this] { return grab().toImage(); };
    Frames->response_shown = [this] { EnterResponsePhase(); };
    Frames->frame_completed = [this](const FrameCompletion& c) { MarkFrame(c.frame, c.ust); };
    // Both callbacks lead to MarkFrame, so one completion can be reported twice. The count kept in
    // phase_marks_ lets the first report send the marker and leaves the second with nothing to do.
    Frames->frame_completed_at_once = Frames->frame_completed;

    // The subject panel.
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setAutoFillBackground(true);
    {
        // The panel gets a Window colour of its own because FormShow gives the form the task's
        // background, which child widgets inherit for roles they have not set themselves.
        QPalette p = Panel1->palette();
        p.setColor(QPalette::Window, QApplication::palette().color(QPalette::Button));
        Panel1->setPalette(p);
    }
    auto* grid = new QGridLayout(Panel1);
    grid->setContentsMargins(120, 80, 120, 80);
    const auto addRow = [&](int row, const QString& caption, QWidget* control) {
        auto* label = new QLabel(caption, Panel1);
        label->setFont(PixelFont(16));
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, Qt::black);
        label->setPalette(p);
        grid->addWidget(label, row, 0);
        grid->addWidget(control, row, 1);
    };
    const auto upperEdit = [&](const char* name, int max_length) {
        auto* edit = new QLineEdit(Panel1);
        edit->setObjectName(QString::fromLatin1(name));
        // Room for the surrogate pairs; the validator counts characters.
        edit->setMaxLength(2 * max_length);
        edit->setValidator(new SubjectEntryValidator(max_length, edit));
        return edit;
    };
    name_ = upperEdit("name_", 25);
    surname = upperEdit("surname", 25);
    auto* age = new QWidget(Panel1);
    age->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* age_layout = new QHBoxLayout(age);
    age_layout->setContentsMargins(0, 0, 0, 0);
    age_layout->setSpacing(0);
    Edit2 = new QLineEdit(age);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setReadOnly(true);
    Edit2->setFixedWidth(60);
    // The age is a number from 5 to 100, starting at 30. Edit2 is read-only, so the arrows and the
    // Up and Down keys handled in eventFilter are the ways to change it.
    UpDown1 = new TUpDown(Edit2, 5, 100, 30, age);
    UpDown1->setObjectName(QStringLiteral("UpDown1"));
    age_layout->addWidget(Edit2);
    age_layout->addWidget(UpDown1);
    age_layout->addStretch();
    gender = new QComboBox(Panel1);
    gender->setObjectName(QStringLiteral("gender"));
    gender->addItems({QStringLiteral("Female"), QStringLiteral("Male")});
    field1 = upperEdit("field1", research_text_length);
    field2 = upperEdit("field2", research_text_length);
    field3 = upperEdit("field3", research_text_length);
    addRow(0, QStringLiteral("Name:"), name_);
    addRow(1, QStringLiteral("Surname:"), surname);
    addRow(2, QStringLiteral("Age:"), age);
    addRow(3, QStringLiteral("Gender:"), gender);
    addRow(4, QStringLiteral("Field 1:"), field1);
    addRow(5, QStringLiteral("Field 2:"), field2);
    addRow(6, QStringLiteral("Field 3:"), field3);
    Next = new QPushButton(QStringLiteral("&Next"), Panel1);
    Next->setObjectName(QStringLiteral("Next"));
    Next->setFont(PixelFont(19, true));
    Next->setAutoDefault(false);
    Next->setDefault(false);
    grid->addWidget(Next, 7, 1, Qt::AlignRight);
    connect(Next, &QPushButton::clicked, this, &TForm2::NextClick);
    // The filter gives the entries their focus colour, makes Enter move on to the next one and
    // refuses a typed semicolon.
    for (QWidget* entry : SubjectEntries()) {
        entry->installEventFilter(this);
    }
    Next->installEventFilter(this);

    // The instruction panel.
    Panel2 = new QFrame(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setAutoFillBackground(true);
    {
        QPalette p = Panel2->palette();
        p.setColor(QPalette::Window, QApplication::palette().color(QPalette::Button));
        Panel2->setPalette(p);
    }
    // The three memos share one rectangle on the panel, and NextClick shows the one that matches
    // the second task.
    const auto memo = [&](const char* name, int second) {
        auto* m = new QPlainTextEdit(Panel2);
        m->setObjectName(QString::fromLatin1(name));
        m->setReadOnly(true);
        m->setFont(PixelFont(16));
        m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        m->setPlainText(InstructionText(second));
        return m;
    };
    Memo1 = memo("Memo1", NoSecondTask);
    Memo2 = memo("Memo2", NumbersMemorize);
    Memo3 = memo("Memo3", ShapeCounting);
    const auto startButton = [&](const char* name, const QString& caption, const QString& hint,
                                 QStyle::StandardPixmap icon) {
        auto* b = new QToolButton(Panel2);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(caption);
        b->setToolTip(hint);
        b->setAutoRaise(true);
        b->setIcon(style()->standardIcon(icon));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setFixedSize(150, 50);
        return b;
    };
    StartTask = startButton("StartTask", QStringLiteral("&Start Task"), QStringLiteral("Start Task"),
                            QStyle::SP_MediaPlay);
    Training = startButton("Training", QStringLiteral("Start &Training"),
                           QStringLiteral("Start Training"), QStyle::SP_MediaSeekForward);
    connect(StartTask, &QToolButton::clicked, this, &TForm2::StartTaskClick);
    connect(Training, &QToolButton::clicked, this, &TForm2::TrainingClick);

    FormCreate();
    // Placed again at every showing, once the window manager's frame is known.
    KeepOnScreen(this, ScreenFit::Cover);
}

TForm2::~TForm2()
{
    FormDestroy();
    // Another task window may have been created since and have taken the global pointer; it must
    // not be cleared for that one.
    if (Form2 == this) {
        Form2 = nullptr;
    }
}

void TForm2::FormDestroy()
{
    hot_key_.reset();  // the Print Screen key is released
    RunMarkerPort().Close(0);
}

// The window is placed before the panels are laid out, because their geometry is taken from its
// size. The height of the answer box is fixed here once, after its font is set; InitTask later
// changes just its width.
void TForm2::FormCreate()
{
    hot_key_ = std::make_unique<PrintScreenHotKey>(this);
    PlaceAtScreen();
    Panel2->setGeometry(rect());
    Panel1->resize(800, 600);
    Edit4->setFixedHeight(Edit4->sizeHint().height());
    Label4->adjustSize();
    TimerVemra->setInterval(tick_ms);
    gender->setCurrentIndex(0);
    ResetTaskView();
    Image1->hide();
    LayoutPanels();
}

bool TForm2::PrintScreenHeld() const
{
    return hot_key_ && hot_key_->held();
}

// The constructor installs the event filter from this list and eventFilter recognises an entry by
// it. An entry left out gets neither the focus colour nor the semicolon check.
QList<QWidget*> TForm2::SubjectEntries() const
{
    return {name_, surname, Edit2, gender, field1, field2, field3};
}

void TForm2::PlaceAtScreen()
{
    // The whole window, frame included, covers the screen's available area.
    PlaceOnScreen(this, ScreenFit::Cover);
}

QSize TForm2::ClientSizeOnScreen() const
{
    return FillClient(ExpectedFrameMargins(this), AvailableArea(this)).size();
}

void TForm2::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A spontaneous event comes from the window system, for instance when the window is restored
    // after being minimised. Running FormShow then would reset a run in progress.
    if (!event->spontaneous()) {
        FormShow();
    }
}

// Prepares the window for a new subject: back to the entry panel, settings into the research
// state, then the colours and the cross.
void TForm2::FormShow()
{
    const ResearchSettings& settings = Settings();
    ResearchState& research = Research();
    setWindowTitle(QStringLiteral("New Task"));
    ResetTaskView();
    TakeRunSettings(research, settings);

    // The colours of this Start.
    QPalette p = palette();
    p.setColor(QPalette::Window, settings.background_color);
    setPalette(p);
    Shape1->setColor(settings.circle_color);
    Shape2->setColor(settings.square_color);
    QPalette lp = Label4->palette();
    // The digits take the square's colour when one was chosen, otherwise the application's
    // ordinary text colour.
    lp.setColor(QPalette::WindowText, settings.square_color_set
                                          ? settings.square_color
                                          : QApplication::palette().color(QPalette::WindowText));
    Label4->setPalette(lp);
    if (settings.has_own_instructions) {
        for (QPlainTextEdit* m : {Memo1, Memo2, Memo3}) {
            m->setPlainText(settings.own_instructions);
        }
    }

    // Must follow the palette and TakeRunSettings above, since the bitmap is painted with the
    // window's background and the cross colour held in the research state.
    CreateCrossBitmap();
    ReseedRandomFromClock();
    // Typing goes to the first entry, also after a research has ended
    // with the focus on the run surface.
    name_->setFocus(Qt::OtherFocusReason);

    // The notice appears once for each window object. The comparison is by prefix because Qt has
    // more than one platform name beginning with wayland.
    if (!wayland_notice_given_ && QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        wayland_notice_given_ = true;
        Dialogs::message(this, MessageIcon::Warning, MessageButtons::Ok, WaylandNotice());
    }
}

QString TForm2::WaylandNotice()
{
    return QStringLiteral(
        "This desktop has no X server for the program: the task's frames are not locked to the "
        "display, the task timer shows them instead, and the mouse pointer cannot be placed in "
        "the centre for the answer.");
}

// Puts the window back to the state before a run. The clocks stop first, so no frame or timer
// event can show a control again that is hidden here. With close_without_asking set,
// FormCloseQuery lets the window go without its question.
void TForm2::ResetTaskView()
{
    StopItemClock();
    setCursor(Qt::ArrowCursor);
    Research().running = false;
    Panel2->setGeometry(rect());
    Panel1->show();
    Panel2->hide();
    Shape1->hide();
    Shape2->hide();
    Label4->hide();
    Edit4->clear();
    Edit4->hide();
    hlabel->hide();
    Research().close_without_asking = true;
}

void TForm2::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    FormResize();
}

void TForm2::CentreOnCentre(QWidget* widget)
{
    const ResearchState& research = Research();
    // Dividing by 2.0 keeps the half pixel of an odd size for RoundHalfEven to settle: centre 500
    // and width 41 give 479.5, where whole-number division would have cut it off beforehand.
    widget->move(RoundHalfEven(research.centre_x - widget->width() / 2.0),
                 RoundHalfEven(research.centre_y - widget->height() / 2.0));
}

void TForm2::FormResize()
{
    const QSize outer = frameGeometry().size();
    // Comes before the centring, which reads the centre from the research state updated here. The
    // circle is not in the list below because its place comes from the stimulus or the response.
    UpdateScreenGrid(Research(), width(), height(), outer.width(), outer.height());
    for (QWidget* w : {static_cast<QWidget*>(Label4), static_cast<QWidget*>(Edit4),
                       static_cast<QWidget*>(Shape2), static_cast<QWidget*>(Image1)}) {
        CentreOnCentre(w);
    }
    LayoutPanels();
}

// The memos take three quarters of the height and the buttons are centred at one and two thirds of
// the width. In a window of 1200 by 800 the memo height is 600, the buttons, 150 wide, start at x
// 325 and 725, and their top is at 610.
void TForm2::LayoutPanels()
{
    Panel1->move((width() - Panel1->width()) / 2, (height() - Panel1->height()) / 2);
    Panel2->setGeometry(rect());
    const int pw = Panel2->width();
    const int memo_height = RoundHalfEven(0.75 * Panel2->height());
    for (QPlainTextEdit* m : {Memo1, Memo2, Memo3}) {
        m->setGeometry(0, 0, pw, memo_height);
    }
    const int top = memo_height + 10;
    StartTask->move(pw / 3 - StartTask->width() / 2, top);
    Training->move(2 * pw / 3 - Training->width() / 2, top);
}

void TForm2::NextClick()
{
    const ResearchSettings& settings = Settings();
    const RunSettingsCheck check = ValidateRunSettings(Research(), settings);
    // Information does not stop the run: it is shown and the method goes on. The way to the
    // instructions is barred by check.ok alone.
    if (!check.information.isEmpty()) {
        Dialogs::message(this, MessageIcon::Information, MessageButtons::Ok, check.information);
    }
    Shape1->setFixedSize(Research().circle_diameter, Research().circle_diameter);
    if (!check.ok) {
        Dialogs::message(this, MessageIcon::Error, MessageButtons::Ok, check.error);
        return;
    }
    Memo1->setVisible(settings.second == NoSecondTask);
    Memo2->setVisible(settings.second == NumbersMemorize);
    Memo3->setVisible(settings.second == ShapeCounting);
    Panel1->hide();
    Panel2->show();
    Panel2->raise();
    setCursor(Qt::ArrowCursor);
    PlaceAtScreen();
    // The frame period is measured while the instructions are read (the
    // measure takes a second), so that Start puts the run surface up at
    // once. The instructions are on the screen first.
    QTimer::singleShot(0, this, [this] {
        // The call runs from the event loop, by which time the window may have been closed or the
        // instructions left. The repaint is immediate because the measurement that follows would
        // hold up an ordinary paint.
        if (isVisible() && Panel2->isVisible()) {
            repaint();
            MeasureFramePeriod();
        }
    });
}

// Makes the entries fit for the record and writes the result back into the edits, from which
// InitTask then reads them. Filter_input stops a semicolon that is typed; one that was pasted is
// removed here.
void TForm2::CleanSubjectFields()
{
    for (QLineEdit* edit : {name_, surname, field1, field2, field3}) {
        QString text = edit->text();
        // Semicolons go before the trimming, so that blanks they were shielding are trimmed too:
        // "; ANNA" becomes " ANNA" and then "ANNA".
        text.remove(QLatin1Char(';'));
        text = TrimBlanksAndControls(text);
        if (!text.isEmpty()) {
            text = CutToCharacters(text, research_text_length);
        }
        edit->setText(text);
    }
}

// Paints the cross into a picture the size of Image1, filling the rest with the window's
// background instead of leaving it transparent. It has to be made again when either colour
// changes.
void TForm2::CreateCrossBitmap()
{
    const int w = Image1->width();
    const int h = Image1->height();
    const int cx = w / 2;
    const int cy = h / 2;
    const QColor cross = Research().cross_color;
    const QColor background = palette().color(QPalette::Window);
    QImage image(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Two pixels to either side of the middle make a bar five pixels wide: at 100 by 100
            // the middle is 50, and columns and rows 48 to 52 are coloured over their full length.
            const bool on = (x >= cx - 2 && x <= cx + 2) || (y >= cy - 2 && y <= cy + 2);
            image.setPixelColor(x, y, on ? cross : background);
        }
    }
    Image1->setPixmap(QPixmap::fromImage(image));
    Image1->repaint();
}

void TForm2::CenterLabelHorizontally(QLabel* label)
{
    label->move(width() / 2 - label->width() / 2, label->y());
}

// Sets the text, the size and the horizontal place of the hint but leaves its y as it is, so a
// caller that wants another height moves it afterwards. In a window 1000 wide a line may take 984
// pixels; the lower bound of 1 keeps the width positive in a very narrow window.
void TForm2::SetHint(const QString& text)
{
    hlabel->setText(text);
    // As wide as its longest line, but a line longer than the window
    // wraps at a word and stays on the screen.
    const int room = std::max(1, width() - 2 * hint_margin);
    const int w = std::min(hlabel->fontMetrics().size(0, text).width() + 1, room);
    // The width has to be settled first, since the number of wrapped lines, and so the height,
    // follows from it.
    hlabel->resize(w, hlabel->heightForWidth(w));
    CenterLabelHorizontally(hlabel);
}

void TForm2::SetRunCaption()
{
    // item_index counts from zero and the caption from one: index 0 of 20 items shows as 1/20.
    const ResearchState& research = Research();
    setWindowTitle(run_caption + QString::number(research.item_index + 1) + QLatin1Char('/')
                   + QString::number(research.item_count));
}

void TForm2::HidePointer()
{
    setCursor(Qt::BlankCursor);
}

// The cursor's shape is the one record of this state, and Surface() passes it on to the checks of
// clicks and keys. Changing the cursor elsewhere therefore changes what those checks are told.
bool TForm2::PointerHidden() const
{
    return cursor().shape() == Qt::BlankCursor;
}

// Also ends the hidden state of the pointer, as the blank cursor is replaced by the cross. The
// centre is kept in window coordinates and has to be mapped to the screen for setPos.
void TForm2::CrosshairInCentre()
{
    const ResearchState& research = Research();
    QCursor::setPos(screen() ? screen() : QGuiApplication::primaryScreen(),
                    mapToGlobal(QPoint(research.centre_x, research.centre_y)));
    setCursor(Qt::CrossCursor);
}

// Starts a run, real or training, from the instruction panel. StartRun fills the research state
// that the later steps use, such as the item count, and the first item's clock starts last, when
// the surface is ready.
void TForm2::InitTask(bool real)
{
    const ResearchSettings& settings = Settings();
    ResearchState& research = Research();
    if (real) {
        // Cleaning comes before the subject is put together from the edits just below. A training
        // run leaves the entries as typed.
        CleanSubjectFields();
    }
    const SubjectEntry subject{name_->text(),   surname->text(), Edit2->text(),
                               gender->currentText(), field1->text(), field2->text(),
                               field3->text()};
    // The measures in degrees use the geometry of the screen it runs on.
    research.display_geometry = real ? StationGeometryOf(screen()) : DisplayGeometry{};
    const QString journal_warning = StartRun(research, settings, real, width(), height(), subject);
    if (!journal_warning.isEmpty()) {
        Dialogs::message(this, MessageIcon::Warning, MessageButtons::Ok, journal_warning);
    }
    if (real) {
        hlabel->hide();
    } else {
        hlabel->show();
        // The first hint, just below the cross, behind the other controls.
        SetHint(ItemStartHint(settings.second, false));
        // SetHint has placed the label horizontally and left y alone, so the height below the
        // cross is set after it.
        hlabel->move(hlabel->x(), Image1->y() + Image1->height());
        hlabel->lower();
    }

    // The answer box is as wide as a row of zeros in the digits' type.
    if (const int max_length = AnswerMaxLength(settings); max_length > 0) {
        Edit4->setMaxLength(max_length);
    }
    // Label4 serves as a ruler here: it gets the text whose width the answer box needs, and the
    // box adds its own frame to that. The label is set back to "0" and centred again afterwards.
    Label4->setText(AnswerWidthText(settings));
    Label4->adjustSize();
    if (settings.second != NoSecondTask) {
        const int frame = Edit4->width() - Edit4->contentsRect().width();
        Edit4->setFixedWidth(Label4->width() + frame);
    }
    CentreOnCentre(Edit4);
    Label4->setText(QStringLiteral("0"));
    Label4->adjustSize();
    CentreOnCentre(Label4);

    Panel2->hide();
    setFocus();
    SetRunCaption();
    HidePointer();
    // The frame period of the display's own frames, measured with the
    // instructions unless the display has changed since.
    recorders_.assign(static_cast<std::size_t>(research.item_count), ItemTimingRecorder());
    // Emptied so that FinishItem takes the start from this run's first item. The recorders are
    // replaced for the same reason, one fresh recorder per item, before StartItemClock hands one
    // out.
    research_start_.reset();
    MeasureFramePeriod();
    // Decides for the run whether frames or the task timer drive the items; a failed start in
    // StartItemClock can still switch it to the timer.
    frame_locked_ = Frames->Available() && Frames->PeriodMs() > 0.0;
    // The key built in the constructor names no colours, so a picture from an earlier run could
    // have the same key and a different look.
    Frames->FreshPictures();
    // The run's markers count from here, its first.
    Frames->prompt_phase_completions = MarkersOn();
    if (MarkersOn()) {
        // BeginRun must come before Mark, which sends nothing while the port is not in a run.
        RunMarkerPort().BeginRun(NowUs());
        Mark(real ? MarkerEvent::ResearchStart : MarkerEvent::TrainingStart, 0);
    }
    StartItemClock();
}

bool TForm2::MarkersOn() const
{
    return RunMarkerPort().IsOpen();
}

// True means the run may go ahead: markers are switched off, the port opened, or the user agreed
// to carry on after a failure. The port is closed first so that the current station settings are
// the ones it is opened with.
bool TForm2::PrepareMarkers()
{
    MarkerPort& port = RunMarkerPort();
    port.Close();
    const MarkerStation& station = RunMarkerStation();
    if (!station.enabled) {
        return true;
    }
    QString reason;
    if (station.device.isEmpty()) {
        reason = QStringLiteral("no port is chosen in the settings.");
    } else if (port.Open(station.device, station.baud, station.pulse ? station.pulse_ms : 0, &reason)) {
        return true;
    }
    return Dialogs::message(this, MessageIcon::Warning, MessageButtons::YesNo,
                            MarkerPortOpenFailureMessage(station.device, reason))
           == MessageAnswer::Yes;
}

// Does nothing without an open port and a begun run, so callers need no check of their own. The
// code is looked up by the event's numeric value, which ties the order of the station's codes to
// the order of MarkerEvent. Items count from 1, and 0 stands for the run as a whole.
void TForm2::Mark(MarkerEvent event, int item, std::optional<std::uint64_t> frame_us)
{
    MarkerPort& port = RunMarkerPort();
    if (!port.IsOpen() || !port.InRun()) {
        return;
    }
    port.Send(event, RunMarkerStation().codes[static_cast<std::size_t>(event)], item, frame_us);
}

// Sets the first frame of the four phases for the item about to start and forgets how far the
// previous item got. It has to run before the item's first frame is reported; the lock is needed
// because MarkFrame may be running on another thread.
void TForm2::ArmPhaseMarks(const PhaseFrames& phases)
{
    std::lock_guard lock(phase_marks_.mutex);
    phase_marks_.first = {0, phases.onset, phases.offset, phases.response};
    phase_marks_.item = Research().item_index + 1;
    phase_marks_.marked = 0;
}

void TForm2::MarkFrame(int frame, std::uint64_t time_us)
{
    static constexpr MarkerEvent events[] = {MarkerEvent::ItemStart, MarkerEvent::StimulusOnset,
                                             MarkerEvent::StimulusOffset, MarkerEvent::ResponsePhase};
    // The watcher's thread and the window's have the same completions: the
    // first to have a phase's marks it. A phase whose first frame was
    // skipped is marked on the frame that showed it first.
    std::lock_guard lock(phase_marks_.mutex);
    // With phases starting at frames 0, 30, 36 and 96, frame 0 marks the item's start, and if
    // frame 30 was skipped, frame 31 marks the onset. A jump from 29 to 40 marks onset and offset
    // together, both with the time of frame 40.
    while (phase_marks_.marked < 4 && frame >= phase_marks_.first[std::size_t(phase_marks_.marked)]) {
        Mark(events[phase_marks_.marked], phase_marks_.item, time_us);
        ++phase_marks_.marked;
    }
}

// Sends the closing marker and then collects the records of the run. Outside a run it returns an
// empty list, which lets FormClose call it even when FinishItem has already ended the run.
std::vector<MarkerRecord> TForm2::EndMarkers()
{
    MarkerPort& port = RunMarkerPort();
    if (!port.IsOpen() || !port.InRun()) {
        return {};
    }
    Mark(Research().training ? MarkerEvent::TrainingEnd : MarkerEvent::ResearchEnd, 0);
    return port.EndRun(port.write_timeout_ms + 1000);
}

// Gives a text that changes when the window moves to another screen or the mode changes, such as
// "HDMI-1 0,0 1920x1080 60 Hz". The numbers are filled in before the name is joined on, so a
// percent sign in a screen's name does no harm. Without a screen the text is empty.
QString TForm2::DisplayKey() const
{
    const QScreen* s = screen();
    if (!s) {
        return QString();
    }
    const QRect g = s->geometry();
    return s->name() + QStringLiteral(" %1,%2 %3x%4 %5 Hz")
                           .arg(g.x())
                           .arg(g.y())
                           .arg(g.width())
                           .arg(g.height())
                           .arg(s->refreshRate());
}

// Measures the frame period of the window's display once, and again only
// when the window is on another screen or the screen's mode has changed.
void TForm2::MeasureFramePeriod()
{
    if (!Frames->Available()) {
        return;
    }
    const QString key = DisplayKey();
    if (Frames->PeriodMs() > 0.0 && key == period_display_) {
        return;
    }
    // A failed measurement stores an empty key, which differs from that of a real screen, so the
    // next call measures again.
    period_display_ = Frames->MeasurePeriod() > 0.0 ? key : QString();
}

// Returns the recorder of the current item, with an index below zero taken as the first. Growing
// the vector moves its elements, and StartItemClock has given the presenter a pointer to one of
// them; InitTask therefore sizes it for the whole run beforehand.
ItemTimingRecorder& TForm2::Recorder()
{
    const std::size_t index = static_cast<std::size_t>(std::max(0, Research().item_index));
    if (index >= recorders_.size()) {
        recorders_.resize(index + 1);
    }
    return recorders_[index];
}

// Starts the current item on the frame path if the run is locked to frames, otherwise on the
// timer. In both cases the recorder begins the item and the phase marks are armed before the first
// event can arrive.
void TForm2::StartItemClock()
{
    const ResearchState& research = Research();
    ItemTimingRecorder& recorder = Recorder();
    if (frame_locked_) {
        frame_sequencer_.SetPeriod(Frames->PeriodMs());
        frame_sequencer_.StartItem(research);
        recorder.BeginItem(timing_source_vblank, Frames->RefreshHz(), frame_sequencer_.Phases());
        // No completion of an earlier item's frames is marked after this.
        Frames->Stop();
        ArmPhaseMarks(frame_sequencer_.Phases());
        if (Frames->StartItem(&recorder, frame_sequencer_.Phases())) {
            return;
        }
        // Falls through to the timer path, where the recorder begins the same item anew with the
        // timer as its source.
        frame_locked_ = false;  // the rest of the run on the task timer
    }
    QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    // A missing screen or a rate of 1 Hz or less counts as 60 Hz, which makes a frame 1000 / 60 =
    // 16.67 ms. It also keeps the division below from meeting a zero.
    const double hz = s && s->refreshRate() > 1.0 ? s->refreshRate() : 60.0;
    recorder.BeginItem(timing_source_timer, hz,
                       ItemPhaseFrames(research.time_before, research.display_time,
                                       research.delay_time, 1000.0 / hz));
    ArmPhaseMarks(recorder.Phases());
    TimerVemra->setEnabled(true);
}

// Stops both sources without asking which one is in use, since a run can change from frames to the
// timer between items.
void TForm2::StopItemClock()
{
    TimerVemra->setEnabled(false);
    if (Frames) {
        Frames->Stop();
    }
}

// Stores when an input happened, for TakeInputTime to pick up later. The present time is set first
// and stays when there is no event, the platform is another one or the conversion gives no result.
void TForm2::NoteInput(const QInputEvent* event)
{
    input_time_us_ = NowUs();
    // On X11 an event carries the server's time in milliseconds, which is
    // the monotonic clock.
    if (event && QGuiApplication::platformName() == QLatin1String("xcb")) {
        // The server's time has 32 bits of milliseconds and wraps after about 49.7 days, so the
        // conversion also gets the present time to relate it to.
        input_time_us_ = ServerTimeToMonotonicUs(static_cast<std::uint32_t>(event->timestamp()),
                                                 *input_time_us_)
                             .value_or(*input_time_us_);
    }
}

// Hands out the stored time once and then forgets it, so that a later input without a note of its
// own gets the present time and not an old one.
std::uint64_t TForm2::TakeInputTime()
{
    const std::uint64_t t = input_time_us_.value_or(NowUs());
    input_time_us_.reset();
    return t;
}

// Asks isHidden() and not isVisible(): the first tells whether the widget itself was hidden, while
// the second is also false when the whole window is not showing.
void TForm2::ReadDisplay()
{
    display_.cross = !Image1->isHidden();
    display_.circle = !Shape1->isHidden();
    display_.digits = !Label4->isHidden();
    display_.square = !Shape2->isHidden();
    display_.digit_text = Label4->text();
}

void TForm2::ApplyDisplay()
{
    Image1->setVisible(display_.cross);
    Shape1->setVisible(display_.circle);
    // The text and size are touched just when the digits differ, which spares a new layout at
    // ticks and frames that leave them alone.
    if (Label4->text() != display_.digit_text) {
        Label4->setText(display_.digit_text);
        Label4->adjustSize();
    }
    Label4->setVisible(display_.digits);
    Shape2->setVisible(display_.square);
}

// Takes the circle's centre and moves its top left corner: centre 300,200 with radius 20 puts the
// widget at 280,180.
void TForm2::PlaceCircleOn(Point centre)
{
    const int r = Research().circle_radius;
    Shape1->move(centre.x - r, centre.y - r);
}

void TForm2::ToggleCross()
{
    Image1->setVisible(Image1->isHidden());
}

void TForm2::ShowNextDigit()
{
    ReadDisplay();
    // The qualifier selects the free function; the bare name would find this method. FlashSquare
    // does the same.
    vemra::ShowNextDigit(Research(), display_);
    ApplyDisplay();
}

void TForm2::FlashSquare()
{
    ReadDisplay();
    const bool changed = vemra::FlashSquare(Research(), Settings().second_cnt, display_);
    ApplyDisplay();
    const ResearchState& research = Research();
    // The square is painted at once only when it changed after the stimulus period. With 500 ms
    // before and 200 ms of display, that is from an elapsed time above 700; earlier changes wait
    // for the normal paint event.
    if (changed && research.elapsed > research.time_before + research.display_time) {
        Shape2->repaint();
    }
}

// One event of the timer path, the counterpart of the step callback given to Frames. It advances
// the item, shows the result, and then records and marks the phase that has begun.
void TForm2::TimerVemraTimer()
{
    ResearchState& research = Research();
    if (research.item_index >= research.item_count) {
        TimerVemra->setEnabled(false);
        ScoreResearch();
        return;
    }
    ReadDisplay();
    ItemTimingRecorder& recorder = Recorder();
    // Has to be read before TimerTick advances the item, as an elapsed time of zero is what tells
    // the first event apart.
    const bool first_event = research.elapsed == 0;
    const TickResult result = TimerTick(research, Settings(), display_);
    if (result.place_circle) {
        PlaceCircleOn(research.stimulus[static_cast<std::size_t>(research.item_index)]);
    }
    ApplyDisplay();
    if (result.repaint_square) {
        Shape2->repaint();
    }
    // The record of the timer path: when the surface changed for the
    // item's first event and for each phase.
    const PhaseFrames& phases = recorder.Phases();
    // The markers go with them, at the same moments.
    const auto timer_frame = [&](int frame) {
        const std::uint64_t now = NowUs();
        recorder.TimerFrame(frame, now);
        MarkFrame(frame, now);
    };
    // The first event goes before the onset. With no time before the stimulus both fall on frame
    // 0, and the single call still sends both markers, because MarkFrame runs through every phase
    // whose first frame has been reached.
    if (first_event) {
        timer_frame(0);
    } else if (result.phase == TickPhase::Onset) {
        timer_frame(phases.onset);
    } else if (result.phase == TickPhase::Offset) {
        timer_frame(phases.offset);
    }
    if (result.response_phase) {
        TimerVemra->setInterval(tick_ms);
        // The timer stops before the response phase begins, since Surface() reports a running
        // timer to the checks of the person's input.
        TimerVemra->setEnabled(false);
        timer_frame(phases.response);
        EnterResponsePhase();
    }
}

// Both clock paths end here. The pointer comes back in the centre, and the hint changes if it is
// on show, which InitTask arranges for training and not for a real run.
void TForm2::EnterResponsePhase()
{
    CrosshairInCentre();
    if (!hlabel->isHidden()) {
        SetHint(QStringLiteral("Click on the location on the screen where the circle appeared"));
    }
}

// Collects what the window shows into plain values, so that the functions that judge clicks, drops
// and keys need no widgets. It is taken afresh for each check because these states change with the
// item.
RunSurface TForm2::Surface() const
{
    RunSurface surface;
    surface.timer_running = TimerVemra->Enabled() || Frames->Running();
    surface.pointer_hidden = PointerHidden();
    surface.circle_shown = !Shape1->isHidden();
    surface.panels_hidden = Panel1->isHidden() && Panel2->isHidden();
    surface.answer_box = Edit4->geometry();
    return surface;
}

// Handles a click on the run surface, with the point in window coordinates. An accepted click puts
// the circle at the response and, with a second task, opens the answer box; without one, the item
// is finished by a key in FormKeyUp.
void TForm2::FormMouseUp(QPoint point)
{
    const ResearchSettings& settings = Settings();
    ResearchState& research = Research();
    // Taken even if the click is then refused, so that its time cannot be left behind for a later
    // input.
    const std::uint64_t when = TakeInputTime();
    if (!AcceptClick(research, settings, Surface(), Point{point.x(), point.y()})) {
        return;
    }
    Recorder().Click(when);
    Mark(MarkerEvent::Click, research.item_index + 1);
    PlaceCircleOn(research.response[static_cast<std::size_t>(research.item_index)]);
    Shape1->show();
    Shape1->raise();
    if (settings.second != NoSecondTask) {
        Edit4->show();
        Edit4->setFocus();
    }
    if (!hlabel->isHidden()) {
        SetHint(ResponseHint(settings));
    }
}

// Accepts just a drag that carries the circle's own format, and only while the run's state offers
// a drop. A drag of text or files fails the format test.
bool TForm2::FormDragOver(const QMimeData* mime) const
{
    return DropOffered(Research(), Surface()) && mime && mime->hasFormat(TShape::MimeType());
}

void TForm2::FormDragDrop(const QMimeData* mime, QPoint point, QWidget* target)
{
    ResearchState& research = Research();
    if (!FormDragOver(mime)) {
        return;
    }
    // A drop counts on the window itself or on the hint while it is shown; another target is
    // ignored.
    if (target != this && !(target == hlabel && !hlabel->isHidden())) {
        return;
    }
    if (target == hlabel) {
        if (research.training) {
            Shape1->raise();
        }
        // The position came relative to the hint. With the hint at 300,400, a drop at 10,5 inside
        // it becomes 310,405 in the window.
        point += hlabel->pos();
    }
    if (AcceptDrop(research, Surface(), Point{point.x(), point.y()})) {
        Recorder().Drop(NowUs());
        Mark(MarkerEvent::Drop, research.item_index + 1);
        PlaceCircleOn(research.response[static_cast<std::size_t>(research.item_index)]);
    }
}

// A focus widget of null or the window itself means no control is taking keys. Key releases that a
// focused control ignores travel up to the window, and this keeps keyReleaseEvent from acting on
// those.
bool TForm2::WindowHasFocus() const
{
    QWidget* focus = focusWidget();
    return focus == nullptr || focus == this;
}

// KeyUpAction decides what a released key means at this point. Finishing returns at once; going
// back falls out of the switch and rebuilds the earlier item's response on the surface.
void TForm2::FormKeyUp(int key)
{
    const ResearchSettings& settings = Settings();
    ResearchState& research = Research();
    switch (KeyUpAction(research, Surface(), key)) {
    case KeyAction::None:
        return;
    case KeyAction::FinishItem:
        Shape1->hide();
        FinishItem();
        return;
    case KeyAction::GoBack:
        break;
    }
    // The clock stops and the events already waiting are handled while the old item is still
    // current. In the other order a late tick could act on the item that GoBack has just made
    // current.
    StopItemClock();
    QCoreApplication::processEvents();
    Image1->hide();
    const QString answer = GoBack(research);
    Mark(MarkerEvent::GoBack, research.item_index + 1);
    SetRunCaption();
    SetHint(GoBackHint());
    // The hint is hidden in a real run, so it is shown for one second in the middle and taken away
    // again. In training it is on show already and simply stays with its new text.
    if (hlabel->isHidden()) {
        CenterLabelHorizontally(hlabel);
        hlabel->move(hlabel->x(), height() / 2 - hlabel->height() / 2);
        hlabel->show();
        // Sleep blocks the event loop, so without an immediate paint the hint would not appear
        // during its second.
        hlabel->repaint();
        Sleep(1000);
        hlabel->hide();
    }
    if (settings.second != NoSecondTask) {
        Edit4->setText(answer);
        Edit4->show();
        Edit4->setFocus();
        Edit4->setCursorPosition(static_cast<int>(Edit4->text().size()));
    }
    PlaceCircleOn(research.response[static_cast<std::size_t>(research.item_index)]);
    Shape1->show();
    Shape1->raise();
    CrosshairInCentre();
    // The response times run from here, where the person can answer
    // again: not from the key, nor through the second of the hint.
    Recorder().ResponseReentered(NowUs());
}

// Returns true when the key is used up and false when the line edit should go on with it. A digit
// that is accepted returns false and is inserted; Enter returns true whether or not the answer
// could be recorded.
bool TForm2::Edit4KeyPress(QChar key)
{
    if (!TAnswerEdit::Accepts(key)) {
        return true;  // dropped
    }
    if (key.unicode() != 13) {
        return false;
    }
    const ResearchSettings& settings = Settings();
    // A refused answer leaves the box open with its text and focus, so the person can go on typing
    // after the message.
    if (!RecordAnswer(Research(), settings, TrimBlanksAndControls(Edit4->text()))) {
        Dialogs::message(this, MessageIcon::Information, MessageButtons::Ok,
                         EmptyAnswerMessage(settings.second));
        return true;
    }
    Edit4->clear();
    Edit4->hide();
    // The focus returns to the window before the item is finished; left on the hidden box, it
    // would make WindowHasFocus turn away the next item's keys.
    setFocus();
    Shape1->hide();
    FinishItem();
    return true;
}

// Closes the current item and either starts the next one or ends and scores the run. The timing
// and the marker are written first, because FinishCurrentItem moves the research on and item_index
// then no longer names this item.
void TForm2::FinishItem()
{
    ResearchState& research = Research();
    const auto index = static_cast<std::size_t>(research.item_index);
    if (index < research.item_timing.size()) {
        Recorder().Accepted(TakeInputTime());
        // The research starts with item 1's first frame, as it was first
        // shown: confirming it again after going back keeps that start.
        if (index == 0 && !research_start_) {
            research_start_ = Recorder().Start();
        }
        research.item_timing[index] = Recorder().Record(research_start_);
    }
    Mark(MarkerEvent::Answer, research.item_index + 1);
    const bool last = FinishCurrentItem(research);
    // Between items, before the next one starts: the journal stopped.
    const QString journal_stopped = TakeJournalWarning();
    if (!journal_stopped.isEmpty()) {
        Dialogs::message(this, MessageIcon::Warning, MessageButtons::Ok, journal_stopped);
    }
    if (last) {
        // The run's last marker, then the record of all of them goes with
        // the research.
        const std::vector<MarkerRecord> markers = EndMarkers();
        if (!research.training) {
            research.markers = markers;
        }
        // Read before the scoring, which may close the window and with it the port.
        const QString device = RunMarkerPort().Device();
        ScoreResearch();
        const QString not_sent = MarkersNotSentMessage(markers, device);
        if (!not_sent.isEmpty()) {
            // If the scoring has closed this window, the message is attached to its parent
            // instead.
            Dialogs::message(isVisible() ? static_cast<QWidget*>(this) : parentWidget(),
                             MessageIcon::Warning, MessageButtons::Ok, not_sent);
        }
        return;
    }
    SetRunCaption();
    HidePointer();
    if (research.training) {
        SetHint(ItemStartHint(Settings().second, true));
    }
    // Last of all, so that the time a journal warning stood open is not counted in the next item.
    StartItemClock();
}

bool TForm2::FormCloseQuery()
{
    if (Research().close_without_asking) {
        return true;
    }
    // Enter is the key of every answer: it must not cancel a research. The
    // question stands at the top edge, which holds no stimulus, and leaves
    // the centre's digits and the item running underneath in view.
    MessageOptions options;
    options.defaultAnswer = MessageAnswer::No;
    options.topOf = geometry();
    const bool cancel = Dialogs::message(this, MessageIcon::Information, MessageButtons::YesNo,
                                         QStringLiteral("Cancel research?"), options)
                        == MessageAnswer::Yes;
    if (cancel) {
        EndRunAsPlanned();
    }
    return cancel;
}

// The order matters: the clocks stop so that no further phase is marked, the end marker goes out
// while the port is still open, and then the port and the journal are closed.
void TForm2::FormClose()
{
    StopItemClock();
    // A run closed before its end: its end is marked all the same.
    EndMarkers();
    RunMarkerPort().Close();
    Research().running = false;
    CloseRunJournal();
    repaint();
}

void TForm2::closeEvent(QCloseEvent* event)
{
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    FormClose();
    QDialog::closeEvent(event);
}

void TForm2::keyPressEvent(QKeyEvent* event)
{
    // Esc does not close the window, Enter presses no button; the window's
    // own characters are ignored.
    FormKeyPress();
    event->accept();
}

void TForm2::keyReleaseEvent(QKeyEvent* event)
{
    event->accept();
    // A key held down produces repeated releases on some platforms, and acting on those would
    // finish or go back several times for one press.
    if (event->isAutoRepeat() || !WindowHasFocus()) {
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        NoteInput(event);
    }
    FormKeyUp(event->key());
}

void TForm2::mouseReleaseEvent(QMouseEvent* event)
{
    NoteInput(event);
    FormMouseUp(event->position().toPoint());
}

void TForm2::dragEnterEvent(QDragEnterEvent* event)
{
    if (FormDragOver(event->mimeData())) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void TForm2::dragMoveEvent(QDragMoveEvent* event)
{
    // The test is repeated at every move because the state of the run can change while the circle
    // is being dragged.
    if (FormDragOver(event->mimeData())) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void TForm2::dropEvent(QDropEvent* event)
{
    if (!FormDragOver(event->mimeData())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    FormDragDrop(event->mimeData(), event->position().toPoint(), this);
}

// Measures how far two colours are apart by adding the differences of red, green and blue. A light
// colour of 239,239,239 on white gives 3 times 16, which is 48 and just enough to be used.
QColor TForm2::FocusedEntryColor()
{
    // The light 3D colour; where the style makes it the same as an entry's
    // own background (white on white), a tint of the selection colour, so
    // that the examiner sees which entry takes the keys.
    const QPalette& app = QApplication::palette();
    const QColor base = app.color(QPalette::Base);
    const QColor light = app.color(QPalette::Light);
    const auto distance = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green())
               + std::abs(a.blue() - b.blue());
    };
    if (distance(light, base) >= 48) {
        return light;
    }
    const QColor mark = app.color(QPalette::Highlight);
    // Three parts of the background to one of the selection colour. White with a selection of
    // 48,140,198 gives 203,226,240, with the fractions cut off.
    const auto mix = [](int a, int b) { return (3 * a + b) / 4; };
    return QColor(mix(base.red(), mark.red()), mix(base.green(), mark.green()),
                  mix(base.blue(), mark.blue()));
}

void TForm2::InputEnter(QWidget* entry)
{
    QPalette p = entry->palette();
    p.setColor(QPalette::Base, FocusedEntryColor());
    entry->setPalette(p);
}

void TForm2::InputExit(QWidget* entry)
{
    QPalette p = entry->palette();
    p.setColor(QPalette::Base, QApplication::palette().color(QPalette::Base));
    entry->setPalette(p);
}

// True tells eventFilter to swallow the key. It sees the text of a single key press, so text that
// comes in another way is left to CleanSubjectFields.
bool TForm2::Filter_input(const QString& typed)
{
    if (!typed.contains(QLatin1Char(';'))) {
        return false;
    }
    Dialogs::message(this, MessageIcon::Warning, MessageButtons::Ok,
                     QStringLiteral("Key on keyboard: \";\" is not allowed to enter."));
    return true;
}

// Returning true ends an event here; otherwise the widget handles it as usual. Focus changes are
// therefore passed on after the entry is coloured, while Enter, the age's arrow keys and a
// semicolon stop here.
bool TForm2::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == hlabel) {
        switch (event->type()) {
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            NoteInput(mouse);
            FormMouseUp(mouse->position().toPoint() + hlabel->pos());
            return true;
        }
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // The cast holds for both cases, because Qt derives the drag enter event from the drag
            // move event.
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (FormDragOver(drag->mimeData()) && !hlabel->isHidden()) {
                drag->acceptProposedAction();
            } else {
                drag->ignore();
            }
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            if (FormDragOver(drop->mimeData()) && !hlabel->isHidden()) {
                drop->acceptProposedAction();
                FormDragDrop(drop->mimeData(), drop->position().toPoint(), hlabel);
            } else {
                drop->ignore();
            }
            return true;
        }
        default:
            break;
        }
        return QDialog::eventFilter(watched, event);
    }

    if (watched == Next && event->type() == QEvent::KeyPress) {
        // Enter on the focused button goes on, as Space does.
        const int k = static_cast<QKeyEvent*>(event)->key();
        if (k == Qt::Key_Return || k == Qt::Key_Enter) {
            Next->click();
            return true;
        }
    }

    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget && SubjectEntries().contains(widget)) {
        switch (event->type()) {
        case QEvent::FocusIn:
            InputEnter(widget);
            break;
        case QEvent::FocusOut:
            InputExit(widget);
            break;
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                // Enter goes to the next control and Shift with Enter to the previous one, as Tab
                // does.
                focusNextPrevChild(!(key->modifiers() & Qt::ShiftModifier));
                return true;
            }
            // The age's arrows answer the Up and Down keys as well.
            if (widget == Edit2 && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
                // setPosition keeps the result within the limits, so no check is needed here.
                UpDown1->setPosition(UpDown1->Position() + (key->key() == Qt::Key_Up ? 1 : -1));
                return true;
            }
            if (Filter_input(key->text())) {
                return true;
            }
            break;
        }
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}
