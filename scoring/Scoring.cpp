#include "scoring/Scoring.h"

#include "base/Clock.h"
#include "base/Dialogs.h"
#include "app/Unit1.h"
#include "database/Outbox.h"
#include "database/ResearchRow.h"
#include "results/Unit4.h"
#include "run/ResearchState.h"
#include "run/Sequencer.h"
#include "run/Unit2.h"
#include "scoring/ResearchResults.h"
#include "scoring/ResearchScore.h"
#include "settings/Unit5.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QPushButton>

#include <exception>
#include <optional>

using namespace vemra;

namespace {

// Empty until SetInsertForTesting fills it, and StoreRow takes an empty function to mean
// InsertResearch. The local static is created on first use, so it does not depend on the
// initialization order of other globals.
InsertFunction& TestInsert()
{
    static InsertFunction insert;
    return insert;
}

// Runs when scoring ends, however it ends: the task window closes without
// asking and with the default pointer.
class ClosingGuard {
public:
    explicit ClosingGuard(TForm2* task)
        : task_(task)
    {
    }
    ~ClosingGuard()
    {
        // The flag has to be set before close(), which runs the window's close handling at once.
        Research().close_without_asking = true;
        task_->unsetCursor();
        task_->close();
    }
    // A copy would run the destructor a second time and close the window twice.
    ClosingGuard(const ClosingGuard&) = delete;
    ClosingGuard& operator=(const ClosingGuard&) = delete;

private:
    TForm2* task_;
};

void ShowWaitingText(TForm2* task, bool storing)
{
    QLabel* label = task->hlabel;
    label->setText(QStringLiteral("The task is complete.\n") +
                   (storing ? QStringLiteral("The results will now be calculated and saved to the database.")
                            : QStringLiteral("The results will now be calculated.")) +
                   QStringLiteral("\nDo not close the form until the following message appears on the "
                                  "screen.\nThis window will close automatically after a while.\n"
                                  "Please wait.."));
    // The label must have its new size before it is centred: in a window 1000 wide, a label 400
    // wide starts at 500 - 200 = 300.
    label->adjustSize();
    label->move(task->width() / 2 - label->width() / 2, task->height() / 2 - label->height() / 2);
    label->setVisible(true);
    label->raise();
    // Painted before the computation starts.
    QCoreApplication::processEvents();
}

// The diameter setting is not part of the snapshot; StoreRow passes it to MakeResearchRow
// separately.
ScoreInput ReadInput(const TForm2* task, const ResearchSettings& settings)
{
    ScoreInput input;
    input.name = task->name_->text();
    input.surname = task->surname->text();
    input.age = task->Edit2->text();
    input.gender = task->gender->currentText();
    input.field1 = task->field1->text();
    input.field2 = task->field2->text();
    input.field3 = task->field3->text();
    input.form = settings.form;
    input.second = settings.second;
    input.second_cnt = settings.second_cnt;
    input.timer1 = settings.timer1;
    input.timer2 = settings.timer2;
    input.timer3 = settings.timer3;
    input.client_width = task->width();
    input.client_height = task->height();
    input.date = Today();
    // Read before the computation, so the time spent on scoring and storing does not count towards
    // the run's duration.
    input.end_time = TimeOfDayNow();
    return input;
}

// Stores the research's row: the safe copy it made, committed to the
// database or kept in the outbox for it, or none.
std::optional<SafeCopy> StoreRow(TForm2* task, const ResearchState& state, const ResearchResults& results,
                                const ScoreInput& input, const ResearchSettings& settings)
{
    ResearchRow row;
    QString error;
    InsertResult stored;
    try {
        if (MakeResearchRow(state, results, input, settings.diameter, &row, &error)) {
            // The entry shows the texts as they are stored.
            task->name_->setText(row.name_);
            task->surname->setText(row.surname);
            task->field1->setText(row.field1);
            task->field2->setText(row.field2);
            task->field3->setText(row.field3);
            // Researches kept earlier go first. While they cannot all be
            // stored, this one waits behind them, so that the database
            // receives them in the order they ended (and a server that does
            // not answer is not waited for twice).
            const QString waiting = Form1->DeliverOutbox(task, true);
            const InsertFunction& insert = TestInsert();
            if (!waiting.isEmpty()) {
                stored.unreachable = true;
                stored.error = waiting;
            } else if (insert) {
                stored.id = insert(Form1->con, row, &stored.error);
            } else {
                stored = Form1->StoreResearchRow(task, row);
            }
        } else {
            stored.error = error;
        }
    } catch (const std::exception& e) {
        // Nothing the insert reported: the research stays in memory and
        // scoring goes on as after any failed insert.
        Dialogs::message(task, MessageIcon::Error, MessageButtons::Ok,
                         UnreportedInsertFailureMessage(QString::fromLocal8Bit(e.what())));
        return std::nullopt;
    }
    if (stored.id >= 0) {
        Dialogs::message(task, MessageIcon::Information, MessageButtons::Ok,
                         QStringLiteral("Your results have been successfully stored in the database.\n\n"
                                        "id= %1\n\nThanks for your participation.")
                             .arg(stored.id));
        return SafeCopy::Database;
    }
    if (!stored.unreachable) {
        Dialogs::message(task, MessageIcon::Error, MessageButtons::Yes, InsertFailureMessage(stored.error));
        return std::nullopt;
    }
    // The database cannot be reached now: the research waits in the outbox,
    // synced to the disk before the examiner is told.
    QString keep_error;
    const bool kept = KeepInOutbox(OutboxFolder(), row, nullptr, &keep_error);
    Form1->ShowOutboxStatus();
    if (kept) {
        Dialogs::message(task, MessageIcon::Warning, MessageButtons::Ok,
                         KeptInOutboxMessage(stored.error, OutboxFolder()));
    } else {
        Dialogs::message(task, MessageIcon::Error, MessageButtons::Yes, NotKeptMessage(stored.error, keep_error));
    }
    return kept ? std::optional<SafeCopy>(SafeCopy::Outbox) : std::nullopt;
}

} // namespace

// Passing an empty function brings InsertResearch back.
void vemra::SetInsertForTesting(InsertFunction insert)
{
    TestInsert() = std::move(insert);
}

QString vemra::UnreportedInsertFailureMessage(const QString& error)
{
    return QStringLiteral(
               "Failed to save to database.\nMake sure the Vemra database is present in the working "
               "directory of the application. You must not change the name of the database or the "
               "field names within the database.\nError Description:\n") +
           error;
}

void ScoreResearch()
{
    TForm2* task = Form2;
    ResearchState& state = Research();
    if (state.training) {
        state.close_without_asking = true;
        task->close();
        return;
    }
    ClosingGuard guard(task);
    const ResearchSettings& settings = Form5->settings;
    // The database stores the research when it was reached at start-up and
    // its option is on (it is locked off otherwise).
    const bool storing = !state.database_unavailable && !state.database_read_only && settings.save_db;

    ShowWaitingText(task, storing);
    task->setCursor(Qt::WaitCursor);
    const ScoreInput input = ReadInput(task, settings);

    ResearchResults results = Form4->Results();
    ScoreResearchData(state, results, input);
    Form4->ShowResults(results);

    Form1->btn3->setEnabled(true);
    Form1->btn2->setEnabled(true);
    if (!state.separator_conflict) {
        Form1->btn5->setEnabled(true);
    }
    // Scored to the end: the journal stays with the research in memory
    // until a safe copy of it exists.
    EndRunScored();
    if (storing) {
        if (const std::optional<SafeCopy> copy = StoreRow(task, state, Form4->Results(), input, settings)) {
            ResearchKeptSafely(*copy);
        }
    }

    task->name_->clear();
    task->surname->clear();
    task->field1->clear();
    task->field2->clear();
    task->field3->clear();
    task->UpDown1->setPosition(30);
    task->gender->setCurrentIndex(0);
}
