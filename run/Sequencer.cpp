/*
 * Carries a run from StartRun to its end as functions over one ResearchState, without touching a
 * widget. TimerTick moves an item through its phases and reports what the window must do; a click
 * or drop then places the response, RecordAnswer stores the answer, and FinishCurrentItem computes
 * the error and advances item_index. The calls are tied together by item_index, elapsed,
 * second_counter and may_go_back. Two static slots hold the journals of the running and of the
 * scored research, and the way a run ends decides whether its journal is removed, closed or handed
 * to the second slot.
 */
#include "run/Sequencer.h"

#include "base/Clock.h"
#include "database/ResearchUuid.h"
#include "run/Layout.h"
#include "run/Random.h"
#include "settings/ResearchSettings.h"

#include <QDir>

#include <algorithm>

#include <cmath>
#include <cstdint>
#include <utility>

namespace vemra {

// Compares the event's time with the boundaries t1, t1 + t2 and t1 + t2 + t3. With 1000, 200 and
// 500, e below 1000 is Fixation, 1000 is Onset, 1200 is Offset, 1700 and later is Response, and
// the gaps are Stimulus and Delay. Onset and Offset are exact matches, so both occur only if t1
// and t1 + t2 are multiples of tick_ms and t2 is above 0.
TickPhase PhaseAt(int e, int t1, int t2, int t3)
{
    if (e < t1) {
        return TickPhase::Fixation;
    }
    if (e == t1) {
        return TickPhase::Onset;
    }
    // Tested before Response, so even with t3 = 0 an Offset event hides the circle and Response
    // follows one event later.
    if (e == t1 + t2) {
        return TickPhase::Offset;
    }
    if (e >= t1 + t2 + t3) {
        return TickPhase::Response;
    }
    if (e > t1 + t2) {
        return TickPhase::Delay;
    }
    return TickPhase::Stimulus;
}

void ShowNextDigit(ResearchState& state, TaskDisplay& display)
{
    const int index = state.item_index;
    const QString digits = index >= 0 && index < state.digit_strings.size()
                               ? state.digit_strings.at(index)
                               : QString();
    // second_counter is the number of digits already shown, and so the index of the next one. For
    // the string 4711 and a counter of 1, this shows 7 and makes the counter 2; at 4 the test 4 <
    // 5 holds and the label is hidden. A missing string counts as empty.
    if (digits.size() < state.second_counter + 1) {
        display.digits = false;
        return;
    }
    display.digit_text = digits.at(state.second_counter);
    ++state.second_counter;
}

bool FlashSquare(ResearchState& state, int second_cnt, TaskDisplay& display)
{
    // second_counter counts the square's appearances, the one at onset included; hiding it is not
    // counted. The limit is tested before the square can be hidden, so after the last counted
    // appearance it stays shown until the response phase clears it.
    if (state.second_counter >= second_cnt) {
        return false;
    }
    if (RandomUnit() < 0.25) {
        return false;
    }
    if (!display.square) {
        ++state.second_counter;
        display.square = true;
    } else {
        display.square = false;
    }
    return true;
}

TickResult TimerTick(ResearchState& state, const ResearchSettings& settings, TaskDisplay& display)
{
    TickResult result;
    if (state.item_index >= state.item_count) {
        result.score = true;
        return result;
    }
    // Advanced before the phase is chosen, so an item's first event sees e = tick_ms, not 0; the
    // first test under Fixation relies on this.
    state.elapsed += tick_ms;
    const int e = state.elapsed;
    const int t1 = state.time_before;
    const int t2 = state.display_time;
    const int t3 = state.delay_time;
    const int interval = state.second_interval;
    const int second = settings.second;
    result.phase = PhaseAt(e, t1, t2, t3);

    switch (result.phase) {
    // With t1 = 3000 the cross is steady until e = 1000, changes at each full 100 ms from 1000 to
    // 2000, and after that at every event, so the blinking speeds up towards the onset.
    case TickPhase::Fixation:
        if (e == tick_ms) {
            display.cross = true;
        } else if (e % 100 == 0 && t1 - e >= 1000 && t1 - e <= 2000) {
            display.cross = !display.cross;
        } else if (t1 - e < 1000) {
            display.cross = !display.cross;
        }
        break;
    case TickPhase::Onset:
        result.place_circle = true;
        display.circle = true;
        state.may_go_back = false;
        if (second == NumbersMemorize) {
            display.cross = false;
            // The first digit is shown right here, so the counter starts at 1 and ShowNextDigit
            // goes on with the second.
            state.second_counter = 1;
            const int index = state.item_index;
            const QString digits = index < state.digit_strings.size() ? state.digit_strings.at(index)
                                                                      : QString();
            display.digit_text = digits.left(1);
            display.digits = true;
        } else if (second == ShapeCounting) {
            display.cross = false;
            state.second_counter = 1;
            display.square = true;
        } else {
            display.cross = !display.cross;
        }
        break;
    case TickPhase::Stimulus:
        break;
    case TickPhase::Offset:
        display.circle = false;
        if (second == NumbersMemorize) {
            ShowNextDigit(state, display);
        } else if (second == ShapeCounting) {
            FlashSquare(state, settings.second_cnt, display);
        }
        break;
    case TickPhase::Delay: {
        // Measured from the offset: with the offset at 1200 and an interval of 300, changes fall
        // due at 1500, 1800 and so on while the delay lasts. The test for a positive interval also
        // prevents a division by zero.
        const bool due = interval > 0 && (e - t1 - t2) % interval == 0;
        if (second == NumbersMemorize) {
            if (due) {
                ShowNextDigit(state, display);
            }
        } else if (second == ShapeCounting) {
            if (due) {
                result.repaint_square = FlashSquare(state, settings.second_cnt, display);
            }
        } else {
            display.cross = !display.cross;
        }
        break;
    }
    case TickPhase::Response:
        display.cross = false;
        display.square = false;
        display.digits = false;
        // The window has to stop the timer on response_phase: item_index has not moved, so a
        // further event would start this item's fixation again.
        state.elapsed = 0;
        result.response_phase = true;
        break;
    }
    return result;
}

double ItemError(Point stimulus, Point response, int circle_radius)
{
    // Widened before subtracting, so that the difference and its square are not limited to the
    // range of int. A stimulus at (100, 100), a response at (130, 140) and a radius of 20 give d =
    // 50 and an error of 30.
    const std::int64_t dx = static_cast<std::int64_t>(stimulus.x) - response.x;
    const std::int64_t dy = static_cast<std::int64_t>(stimulus.y) - response.y;
    const double d = std::sqrt(static_cast<double>(dx * dx + dy * dy));
    return circle_radius >= d ? 0.0 : d - circle_radius;
}

QString ItemStartHint(int second, bool later_item)
{
    QString text = QStringLiteral("Look at the cross");
    if (second == NumbersMemorize) {
        text += QStringLiteral(" and try to remember the digits that will be displayed.");
    } else if (second == ShapeCounting) {
        text += QStringLiteral(" and try to count how many times the square will blink.");
    }
    text += QStringLiteral("\nAt the same time, try to remember the location where the circle "
                           "appeared, but do not look at that circle until the cross is on the screen.");
    if (later_item) {
        text += QStringLiteral("\nYou can return to the previous task until a circle appears.\n"
                               "To return press the keys: Upwards Arrow or Leftwards Arrow");
    }
    return text;
}

// TimerTick reads these times from the state, so a changed time takes effect only after this has
// been called again.
void TakeRunSettings(ResearchState& state, const ResearchSettings& settings)
{
    state.time_before = settings.timer1;
    state.display_time = settings.timer2;
    state.delay_time = settings.timer3;
    if (settings.second != NoSecondTask) {
        state.second_interval = settings.SecondTaskInterval();
    }
}

namespace {

// The journal of the run in progress.
std::unique_ptr<ResearchJournal>& OpenJournal()
{
    static std::unique_ptr<ResearchJournal> journal;
    return journal;
}

// The journal of the scored research in memory, until the research is
// safely somewhere else.
std::unique_ptr<ResearchJournal>& ScoredJournal()
{
    static std::unique_ptr<ResearchJournal> journal;
    return journal;
}

QString& JournalWarning()
{
    static QString warning;
    return warning;
}

QString StopWarning(const ResearchJournal& journal, int item)
{
    const QString reason = journal.stopped_for_space()
                               ? QStringLiteral("for lack of space on the disk (%1)").arg(journal.stop_reason())
                               : QStringLiteral("(%1)").arg(journal.stop_reason());
    // One arg call replaces all three values in a single pass, so a percent sign followed by a
    // digit in the reason or the path is not taken for a placeholder.
    return QStringLiteral("The journal that keeps this research's finished items stopped at item %1 %2:\n"
                          "%3\nThe research goes on, but if the program ends before the research is "
                          "stored, the items from item %1 on are lost.")
        .arg(QString::number(item), reason, QDir::toNativeSeparators(journal.path()));
}

} // namespace

const ResearchJournal* RunJournal()
{
    return OpenJournal().get();
}

void EndRunAsPlanned()
{
    if (OpenJournal()) {
        OpenJournal()->Remove();
        OpenJournal().reset();
    }
}

void EndRunScored()
{
    // The move empties the run's slot, so RunJournal returns null afterwards and a later
    // CloseRunJournal does not touch the scored journal.
    ReleaseScoredJournal();
    ScoredJournal() = std::move(OpenJournal());
}

void ResearchKeptSafely(SafeCopy /*copy*/)
{
    // Every copy that counts is durable when this is called: the row
    // committed to the database, the archive written, synced and named,
    // the rows synced in the outbox.
    if (ScoredJournal()) {
        // Removal comes first because reset destroys the object. With the slot empty, a second
        // safe copy of the same research changes nothing.
        ScoredJournal()->Remove();
        ScoredJournal().reset();
    }
}

void ReleaseScoredJournal()
{
    ScoredJournal().reset();
}

const ResearchJournal* ScoredResearchJournal()
{
    return ScoredJournal().get();
}

void CloseRunJournal()
{
    OpenJournal().reset();
}

QString TakeJournalWarning()
{
    return std::exchange(JournalWarning(), QString());
}

QString StartRun(ResearchState& state, const ResearchSettings& settings, bool real,
                 int client_width, int client_height, const SubjectEntry& subject)
{
    CloseRunJournal();
    // The research in memory is replaced: a journal it still has stays for
    // the next start.
    ReleaseScoredJournal();
    JournalWarning().clear();
    // Has to come before the layout and the digit strings: it clears the stimuli and sizes the
    // lists.
    AllocateResearch(state, settings);
    state.training = !real;
    if (real && settings.form == FormA) {
        LayoutFormA(state);
    } else if (real && settings.form == FormB) {
        LayoutFormB(state, client_width);
    } else {
        LayoutPseudorandom(state, client_width, client_height);
    }
    if (settings.second == NumbersMemorize) {
        GenerateDigitStrings(state, settings.second_cnt);
    }
    state.running = true;
    state.close_without_asking = !(real && settings.save_w);
    const QDateTime start = Now();
    state.start_time = TimeOfDayNow();
    state.research_uuid = NewResearchUuid();
    state.item_index = 0;
    state.elapsed = 0;
    state.may_go_back = false;
    if (!real || JournalFolder().isEmpty()) {
        return QString();
    }
    QString error;
    // The header is made from the state, so the layout, the id and the start values must be set by
    // now. On failure the slot is null and FinishCurrentItem skips the journal.
    OpenJournal() = ResearchJournal::Create(
        JournalFolder(),
        MakeJournalHeader(state, settings, subject, client_width, client_height, start), &error);
    if (OpenJournal()) {
        return QString();
    }
    return QStringLiteral("The journal that keeps this research's finished items if the program "
                          "ends before the last item cannot be written:\n%1\n"
                          "The research runs without it.")
        .arg(error);
}

int AnswerMaxLength(const ResearchSettings& settings)
{
    if (settings.second == NumbersMemorize) {
        // At least 1, since 0 tells the caller to leave the box as it is.
        return std::max(1, settings.second_cnt);
    }
    return settings.second == ShapeCounting ? 2 : 0;
}

QString AnswerWidthText(const ResearchSettings& settings)
{
    if (settings.second == NumbersMemorize) {
        // One zero more than the digits asked for: 5 digits give the width of six. Shape counting
        // likewise gets three zeros for its two characters.
        return QString(settings.second_cnt + 1, QLatin1Char('0'));
    }
    return settings.second == ShapeCounting ? QStringLiteral("000") : QString();
}

bool AnswerAccepts(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || u == 8 || u == 13 || u == 27 || u == u'%' || u == u'\''
           || u == u'.';
}

namespace {

// The current item's response slot, or null outside the run's items.
Point* CurrentResponse(ResearchState& state)
{
    const int index = state.item_index;
    // A negative index is caught before the cast, which would turn it into a huge unsigned value.
    if (index < 0 || static_cast<std::size_t>(index) >= state.response.size()) {
        return nullptr;
    }
    return &state.response[static_cast<std::size_t>(index)];
}

} // namespace

bool AcceptClick(ResearchState& state, const ResearchSettings& settings, const RunSurface& surface,
                 Point point)
{
    if (!state.running || surface.timer_running || surface.pointer_hidden) {
        return false;
    }
    if (surface.circle_shown && !settings.m_click) {
        return false;
    }
    // The box's area counts with its right and bottom edges, shown or not.
    const QRect& box = surface.answer_box;
    // QRect::right() is left + width - 1, so these sums reach one pixel further: a box at 100 with
    // width 50 also refuses x = 150.
    if (point.x >= box.left() && point.x <= box.left() + box.width() && point.y >= box.top()
        && point.y <= box.top() + box.height()) {
        return false;
    }
    Point* response = CurrentResponse(state);
    if (!response) {
        return false;
    }
    *response = point;
    return true;
}

bool DropOffered(const ResearchState& state, const RunSurface& surface)
{
    return state.running && surface.panels_hidden;
}

bool AcceptDrop(ResearchState& state, const RunSurface& surface, Point point)
{
    // Unlike a click, a drop is not checked against the answer box, the timer or m_click.
    Point* response = DropOffered(state, surface) ? CurrentResponse(state) : nullptr;
    if (!response) {
        return false;
    }
    *response = point;
    return true;
}

QString ResponseHint(const ResearchSettings& settings)
{
    const QString drag = QStringLiteral("If you want to change the position of the circle you can "
                                        "drag and drop it to the desired location.");
    const QString next = QStringLiteral("Click the ENTER key for the next task");
    if (settings.second == NumbersMemorize) {
        return QStringLiteral("Enter the ") + QString::number(settings.second_cnt)
               + QStringLiteral(" digits in the same order in which they were previously displayed.\n")
               + drag + QLatin1Char('\n') + next;
    }
    if (settings.second == ShapeCounting) {
        return QStringLiteral("How many times has the square flashed (enter number)?\n") + drag
               + QLatin1Char('\n') + next;
    }
    return drag + QLatin1Char('\n') + next;
}

KeyAction KeyUpAction(const ResearchState& state, const RunSurface& surface, int key)
{
    if (!state.running || !surface.panels_hidden) {
        return KeyAction::None;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        return !surface.timer_running && surface.circle_shown ? KeyAction::FinishItem
                                                              : KeyAction::None;
    }
    // The timer is not tested, so going back also works while the fixation runs. The test
    // item_index > 0 keeps GoBack from stepping below the first item.
    if ((key == Qt::Key_Up || key == Qt::Key_Left) && state.may_go_back && state.item_index > 0) {
        return KeyAction::GoBack;
    }
    return KeyAction::None;
}

QString GoBack(ResearchState& state)
{
    // may_go_back is left as it is, so further presses can go back further, say from item 4 to 3
    // to 2.
    --state.item_index;
    state.elapsed = 0;
    const int index = state.item_index;
    return index >= 0 && index < state.answers.size() ? state.answers.at(index) : QString();
}

QString GoBackHint()
{
    return QStringLiteral("You are returned to the previous task.\nYou can correct the mistake.\n"
                          "Press ENTER for the next task.");
}

bool RecordAnswer(ResearchState& state, const ResearchSettings& settings, const QString& answer)
{
    if (answer.isEmpty()) {
        return false;
    }
    // item_index must still name the answered item, so this has to be called before
    // FinishCurrentItem moves it on.
    const int index = state.item_index;
    if (index >= 0 && index < state.answers.size()) {
        state.answers[index] = CutToCharacters(answer, max_text_length);
    }
    if (settings.second == ShapeCounting && index >= 0
        && static_cast<std::size_t>(index) < state.flash_counts.size()) {
        state.flash_counts[static_cast<std::size_t>(index)] = state.second_counter;
    }
    return true;
}

QString EmptyAnswerMessage(int second)
{
    return second == ShapeCounting
               ? QStringLiteral("Enter the number of times the square flashed.")
               : QStringLiteral("Enter the digits in the same order in which they were previously "
                                "displayed.");
}

bool FinishCurrentItem(ResearchState& state)
{
    const int index = state.item_index;
    if (index < 0 || index >= state.item_count) {
        return true;
    }
    const auto i = static_cast<std::size_t>(index);
    // Overwrites the earlier error when an item is finished again after going back. It precedes
    // the journal entry, which is made from this state.
    state.item_error[i] = ItemError(state.stimulus[i], state.response[i], state.circle_radius);
    if (ResearchJournal* journal = OpenJournal().get()) {
        // A failed write stops the journal; the run goes on, and the
        // examiner is told once, at the end of this item.
        const bool was_stopped = journal->stopped();
        // was_stopped was read before Append, so later items do not set the warning again. The
        // text counts items from 1, hence index + 1.
        if (!journal->Append(MakeJournalItem(state, journal->header().second, index), nullptr) && !was_stopped) {
            JournalWarning() = StopWarning(*journal, index + 1);
        }
    }
    ++state.item_index;
    // With 10 items, finishing index 9 makes item_index 10 and returns true; a further timer event
    // would then only report score.
    if (state.item_index >= state.item_count) {
        return true;
    }
    state.elapsed = 0;
    state.may_go_back = true;
    return false;
}

} // namespace vemra
