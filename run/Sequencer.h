// The rules of a run: starting it, what the task timer's events do to the
// centre display of an item (the fixation cross, the stimulus circle, the
// digits and the square, counted in events of tick_ms each), accepting the
// person's response and answer, going back to the previous item and
// finishing an item. The task window applies the results to its controls.
#pragma once

#include "run/Journal.h"
#include "run/ResearchState.h"

#include <QRect>
#include <QString>

namespace vemra {

struct ResearchSettings;

// The visible state of the run surface that the timer changes.
struct TaskDisplay {
    bool cross = false;
    bool circle = false;
    bool digits = false;
    bool square = false;
    QString digit_text;
    friend bool operator==(const TaskDisplay&, const TaskDisplay&) = default;
};

// The phase that the event at `e` milliseconds of an item (elapsed after
// the event's increment) starts or continues.
enum class TickPhase { Fixation, Onset, Stimulus, Offset, Delay, Response };
TickPhase PhaseAt(int e, int time_before, int display_time, int delay_time);

// What the window must do beyond the display itself after one event.
struct TickResult {
    TickPhase phase = TickPhase::Fixation;
    bool place_circle = false;     // circle moved onto the current stimulus and shown
    bool repaint_square = false;   // the square changed during the delay
    bool response_phase = false;   // stop the timer, centre the crosshair pointer
    bool score = false;            // the run has no item left: score it
};

// One event of the task timer: advances elapsed by tick_ms and changes the
// display, second_counter and may_go_back as the item's timeline demands.
// After the response phase has begun elapsed is 0 again.
TickResult TimerTick(ResearchState& state, const ResearchSettings& settings, TaskDisplay& display);

// One step of the digits: the next digit of the current item, or the
// label hidden after the last one.
void ShowNextDigit(ResearchState& state, TaskDisplay& display);
// One chance for the square to change; returns whether it changed.
bool FlashSquare(ResearchState& state, int second_cnt, TaskDisplay& display);

// The error of an item: the distance from the response to the edge of the
// stimulus circle, 0 on or inside it.
double ItemError(Point stimulus, Point response, int circle_radius);

// The hint of a training item's start; the later items add the two lines
// about going back.
QString ItemStartHint(int second, bool later_item);

// ---- Starting a run

// At every showing of the task window: the item times of the settings, and
// the second-task interval when a second task is set (otherwise the last one
// stays).
void TakeRunSettings(ResearchState& state, const ResearchSettings& settings);

// Prepares a run, real or training, on a client area of the given size:
// allocates the research, places the stimuli (a real run by the setting
// `form`, training always pseudorandom), draws the digit strings of Numbers
// memorize and sets the start flags. A real run with save_w on asks before
// the window closes. Cleaning the subject fields is the window's part.
// With a data folder set, a real run starts its journal with `subject`;
// the journal of an earlier run that did not end as planned stays behind.
// Returns a warning for the examiner when the journal cannot be kept,
// otherwise an empty text.
QString StartRun(ResearchState& state, const ResearchSettings& settings, bool real,
                 int client_width, int client_height, const SubjectEntry& subject = {});

// The answer box of a run with a second task: the most characters it
// accepts (0 without a second task, which leaves the box as it is) and the
// row of zeros, in the digits' type, whose width the box gets.
int AnswerMaxLength(const ResearchSettings& settings);
QString AnswerWidthText(const ResearchSettings& settings);

// Whether the answer box lets the character through: digits, "%", "'", ".",
// Backspace, Enter and Esc.
bool AnswerAccepts(QChar c);

// ---- Responses

// What the run surface shows when the person clicks, drops or presses a key.
struct RunSurface {
    bool timer_running = false;
    bool pointer_hidden = false;
    bool circle_shown = false;   // the stimulus or response circle
    bool panels_hidden = false;  // neither the subject nor the instruction panel
    QRect answer_box;            // where the answer box lies, shown or not
};

// A mouse release at `point`: in a response phase (running, timer stopped,
// pointer shown) and off the answer box's area it becomes the current
// item's response; once the circle is shown only with m_click. Returns
// whether the response was placed.
bool AcceptClick(ResearchState& state, const ResearchSettings& settings, const RunSurface& surface,
                 Point point);

// Whether the circle may be dropped on the run surface: while running, with
// both panels hidden.
bool DropOffered(const ResearchState& state, const RunSurface& surface);
// A drop of the circle at `point` moves the current item's response there.
// Returns whether it did.
bool AcceptDrop(ResearchState& state, const RunSurface& surface, Point point);

// The hint of a training run once the response is placed.
QString ResponseHint(const ResearchSettings& settings);

// What a key released on the run surface does.
enum class KeyAction { None, FinishItem, GoBack };
// Enter finishes the item once its response circle is shown in a response
// phase; Up or Left goes back while going back is allowed and there is an
// earlier item. `key` is a Qt::Key.
KeyAction KeyUpAction(const ResearchState& state, const RunSurface& surface, int key);

// Goes back to the response phase of the previous item and returns that
// item's stored answer (empty without a second task).
QString GoBack(ResearchState& state);
// The hint shown after going back.
QString GoBackHint();

// Stores the answer confirmed with Enter, `answer` being the box's text
// without blanks and control characters at its ends: cut to
// max_text_length characters, and with Shape counting the item's flash
// count. An empty answer is refused (returns false) and nothing is stored.
bool RecordAnswer(ResearchState& state, const ResearchSettings& settings, const QString& answer);
// The information box's text for an empty answer.
QString EmptyAnswerMessage(int second);

// The end of an item: stores its error, appends the item to the run's
// journal (synced to the disk before the next item's timer starts; an item
// finished again after going back replaces its earlier record) and moves
// to the next item, ready for its fixation (elapsed 0, going back allowed).
// Returns true when that was the last item and the research is to be
// scored.
bool FinishCurrentItem(ResearchState& state);

// ---- Ending a run

// A real research cancelled by the examiner's own answer: its journal is
// removed. A research that ends any other way leaves its journal for the
// next start.
void EndRunAsPlanned();
// A real research scored to its end: its journal stays, open, with the
// research in memory until the research is kept safely elsewhere.
void EndRunScored();
// Any other end of a run (the task window closed without that answer):
// the journal's file is closed and stays for the next start.
void CloseRunJournal();

// The copies of a research that keep it safely outside the program's
// memory.
enum class SafeCopy {
    Database,  // its row committed to the research database
    Archive,   // its archive written, synced and named on the disk
    Outbox,    // its rows kept in the outbox, synced, for the database
};
// The one place where a scored research's journal goes: called once a safe
// copy of the research in memory exists. Until then the journal stays.
void ResearchKeptSafely(SafeCopy copy);
// The research in memory is replaced (a new run, an opened archive): the
// journal it still has is closed and stays for the next start.
void ReleaseScoredJournal();

// The open journal of the current run, or null (a training run, no data
// folder, or none could be made).
const ResearchJournal* RunJournal();
// The journal of the scored research in memory that is not yet safely
// elsewhere, or null.
const ResearchJournal* ScoredResearchJournal();

// The warning that the run's journal stopped (a full disk), once: the
// text, and empty afterwards and while the journal keeps every item.
QString TakeJournalWarning();

} // namespace vemra
