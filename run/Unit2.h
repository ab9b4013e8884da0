// The task window, where the person runs the research: the subject panel,
// the instruction panel and the bare run surface with the fixation cross,
// the stimulus circle, the second-task digits or square and the answer box.
#pragma once

#include "run/FrameTiming.h"
#include "run/Markers.h"
#include "run/Sequencer.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QComboBox;
class QFrame;
class QInputEvent;
class QMimeData;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class TSuperTimer;

namespace vemra {
class FramePresenter;
class PrintScreenHotKey;
}

// A circle or square filled and outlined in one colour. The circle starts
// a drag of itself as soon as a mouse button goes down on it.
class TShape : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Circle, Square };
    TShape(Kind kind, QWidget* parent);
    void setColor(const QColor& color);
    QColor color() const { return color_; }
    // Whether a mouse button going down starts a drag (the task's circle).
    bool dragsItself = false;

    // The format of the data a dragged circle carries.
    static QString MimeType();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    Kind kind_;
    QColor color_ = Qt::black;
};

// The up-down arrows of the age entry: moves a number between the bounds,
// without wrapping, and shows it in its read-only edit.
class TUpDown : public QWidget {
    Q_OBJECT
public:
    TUpDown(QLineEdit* associate, int min, int max, int position, QWidget* parent);
    int Position() const { return position_; }
    void setPosition(int position);
    QToolButton* up = nullptr;    // one more
    QToolButton* down = nullptr;  // one less

private:
    QLineEdit* associate_;
    int min_;
    int max_;
    int position_;
};

class TForm2;

// The second-task answer box: only digits, "%", "'" and ".", Backspace,
// Enter and Esc get through; nothing can be pasted into it by shortcut,
// context menu, drag and drop or middle click.
class TAnswerEdit : public QLineEdit {
    Q_OBJECT
public:
    TAnswerEdit(TForm2* form, QWidget* parent);
    static bool Accepts(QChar c);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    TForm2* form_;
};

class TForm2 : public QDialog {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);
    ~TForm2() override;

    // Published operations.
    void InitTask(bool real);
    void TimerVemraTimer();
    void ToggleCross();
    void ShowNextDigit();
    void FlashSquare();
    void FinishItem();
    void ResetTaskView();
    void CleanSubjectFields();
    void CreateCrossBitmap();
    void CenterLabelHorizontally(QLabel* label);

    // Handlers.
    void FormShow();
    void FormResize();
    bool FormCloseQuery();
    void FormClose();
    void NextClick();
    void StartTaskClick() { InitTask(true); }
    void TrainingClick() { InitTask(false); }
    void FormMouseUp(QPoint point);
    bool FormDragOver(const QMimeData* mime) const;
    void FormDragDrop(const QMimeData* mime, QPoint point, QWidget* target);
    void FormKeyUp(int key);
    // Returns whether the character is consumed (dropped or acted on).
    bool Edit4KeyPress(QChar key);
    // Empty: the answer box takes the context-menu request as handled
    // itself, so that no menu opens and nothing is pasted; the window has
    // nothing to add.
    void Edit4ContextPopup() {}
    // Empty: the window's own characters are ignored (the key event is still
    // taken, so Esc closes nothing); its keys act when released (FormKeyUp).
    void FormKeyPress() {}
    // The client size the window has when it covers its screen.
    QSize ClientSizeOnScreen() const;
    // The subject entries: the focused one is highlighted; ";" is refused
    // with a warning (returns whether the character is dropped).
    void InputEnter(QWidget* entry);
    // The background of the entry that has the keyboard focus.
    static QColor FocusedEntryColor();
    void InputExit(QWidget* entry);
    bool Filter_input(const QString& typed);
    void FormDestroy();

    // Subject panel: the person's data, typed by the examiner; all
    // entries are optional and scoring and the database read them here.
    QFrame* Panel1 = nullptr;          // the panel itself, 800 x 600, centred
    QLineEdit* name_ = nullptr;        // name, at most 25 characters, upper case
    QLineEdit* surname = nullptr;      // surname, at most 25 characters, upper case
    QLineEdit* Edit2 = nullptr;        // age, read-only: set only by UpDown1
    TUpDown* UpDown1 = nullptr;        // the age's arrows, 5 to 100, default 30
    QComboBox* gender = nullptr;       // "Female" or "Male"
    QLineEdit* field1 = nullptr;       // free field 1, at most 50 characters, upper case
    QLineEdit* field2 = nullptr;       // free field 2, likewise
    QLineEdit* field3 = nullptr;       // free field 3, likewise
    QPushButton* Next = nullptr;       // checks the settings, goes to the instructions

    // Instruction panel: fills the window; one memo shows at a time.
    QFrame* Panel2 = nullptr;          // the panel itself
    QPlainTextEdit* Memo1 = nullptr;   // instructions without a second task
    QPlainTextEdit* Memo2 = nullptr;   // instructions with Numbers memorize
    QPlainTextEdit* Memo3 = nullptr;   // instructions with Shape counting
    QToolButton* StartTask = nullptr;  // starts the real research
    QToolButton* Training = nullptr;   // starts a training run

    // Run surface: placed on the window itself, hidden until the run uses them.
    QLabel* Image1 = nullptr;          // the fixation cross, 100 x 100, in the centre
    TShape* Shape1 = nullptr;          // the stimulus circle, later the response circle
    TShape* Shape2 = nullptr;          // the flashing square of Shape counting, 40 x 40
    QLabel* Label4 = nullptr;          // the digits of Numbers memorize, in the centre
    TAnswerEdit* Edit4 = nullptr;      // the second-task answer box, in the centre
    QLabel* hlabel = nullptr;          // training hints, the return message, the scoring wait
    TSuperTimer* TimerVemra = nullptr; // the task timer, one event every tick_ms
    // Presents the run surface frame by frame where the display allows;
    // otherwise the task timer's events repaint it.
    vemra::FramePresenter* Frames = nullptr;
    // Whether the items of this run are locked to the display's frames.
    bool FrameLocked() const { return frame_locked_; }
    // The input event that a handler is about to act on: its own timestamp
    // is the time of a click, drop or Enter in the item's timing record.
    void NoteInput(const QInputEvent* event);

    // The one-second wait after going back in a real research; a test
    // replaces it so that it does not wait.
    std::function<void(int)> Sleep;

    // At Start: opens the station's marker port when markers are on. A port
    // that cannot be opened is reported; returns false unless the examiner
    // agrees to run without markers.
    bool PrepareMarkers();
    // Whether this run's events are marked.
    bool MarkersOn() const;

    // Whether the Print Screen key is held by this window.
    bool PrintScreenHeld() const;

    // The built-in instruction texts: 0 no second task, 1 Numbers
    // memorize, 2 Shape counting.
    static QString InstructionText(int second);

    // What the task window says once, before the first research, where the
    // windows are Wayland's own (no X server to run on).
    static QString WaylandNotice();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void PlaceAtScreen();
    void LayoutPanels();
    void CentreOnCentre(QWidget* widget);
    void SetHint(const QString& text);
    void SetRunCaption();
    void HidePointer();
    void CrosshairInCentre();
    bool PointerHidden() const;
    bool WindowHasFocus() const;
    void ReadDisplay();
    void ApplyDisplay();
    void PlaceCircleOn(vemra::Point centre);
    // What the run surface shows, for the run's rules.
    vemra::RunSurface Surface() const;
    QList<QWidget*> SubjectEntries() const;

    // The item's clock: the frames of the display or the task timer.
    void StartItemClock();
    void StopItemClock();
    void MeasureFramePeriod();
    QString DisplayKey() const;
    void EnterResponsePhase();
    vemra::ItemTimingRecorder& Recorder();
    // The event markers: one event of the current item; the phases'
    // first frames up to `frame`, shown at `time_us` (from any thread: the
    // frame watcher's thread has the completions first); the end of the run.
    void Mark(vemra::MarkerEvent event, int item, std::optional<std::uint64_t> frame_us = {});
    void MarkFrame(int frame, std::uint64_t time_us);
    // The phases of the item starting, to be marked by MarkFrame.
    void ArmPhaseMarks(const vemra::PhaseFrames& phases);
    std::vector<vemra::MarkerRecord> EndMarkers();
    std::uint64_t TakeInputTime();

    vemra::TaskDisplay display_;
    vemra::FrameSequencer frame_sequencer_;
    bool frame_locked_ = false;
    QString period_display_;  // the display the frame period was measured on
    bool wayland_notice_given_ = false;
    std::vector<vemra::ItemTimingRecorder> recorders_;
    std::optional<vemra::ResearchStart> research_start_;  // item 1's first frame
    std::optional<std::uint64_t> input_time_us_;
    // The phases' first frames of the current item (item start, onset,
    // offset, response phase), its number and how many are marked.
    struct PhaseMarks {
        std::mutex mutex;
        std::array<int, 4> first{};
        int item = 0;
        int marked = 4;
    };
    PhaseMarks phase_marks_;
    std::unique_ptr<vemra::PrintScreenHotKey> hot_key_;
};

extern TForm2* Form2;
