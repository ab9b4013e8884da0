/*
 * Routes a dialog call one of two ways: with a script installed it records what would be shown and
 * takes the answer from the front of a queue, otherwise it builds the Qt dialog and turns its
 * result into the return value. The script is reached through one global pointer, set by the
 * DialogScript constructor and cleared by its destructor. Long work runs either on the calling
 * thread, handling events at each report, or on a worker thread while a local event loop turns
 * here until it ends.
 */
#include "base/Dialogs.h"

#include "base/KeepOnScreen.h"

#include <QColorDialog>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>

namespace vemra {

namespace {

DialogScript* g_script = nullptr;

// Removes and returns the oldest entry, or nothing when the queue is empty. Where the entries are
// themselves optional, an empty outer value means nothing was queued, while a filled one holding
// nullopt is a queued cancel.
template <typename T>
std::optional<T> TakeFront(std::deque<T>& queue)
{
    if (queue.empty()) {
        return std::nullopt;
    }
    T value = std::move(queue.front());
    queue.pop_front();
    return value;
}

QMessageBox::Icon ToQt(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Information:
        return QMessageBox::Information;
    case MessageIcon::Warning:
        return QMessageBox::Warning;
    case MessageIcon::Error:
        return QMessageBox::Critical;
    case MessageIcon::Confirmation:
        return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

QString Title(QWidget* parent)
{
    QWidget* top = parent ? parent->window() : nullptr;
    return top && !top->windowTitle().isEmpty() ? top->windowTitle() : QStringLiteral("Vemra");
}

QFileDialog::Options FileOptions()
{
    return QFileDialog::Options();
}

// The extension of a filter such as "dBase 5 (*.dbf)": that of its first
// pattern, when it names one.
QString FilterSuffix(const QString& filter)
{
    // The last parentheses are taken, so a description may have its own: "Data (old) (*.txt
    // *.csv)" gives "*.txt *.csv", then "*.txt", then "txt". Text without parentheses is read as
    // the patterns themselves.
    const qsizetype open = filter.lastIndexOf(QLatin1Char('('));
    const qsizetype close = filter.lastIndexOf(QLatin1Char(')'));
    const QString patterns = open >= 0 && close > open ? filter.mid(open + 1, close - open - 1) : filter;
    const QString first = patterns.trimmed().section(QLatin1Char(' '), 0, 0);
    if (!first.startsWith(QLatin1String("*.")) || first.size() < 3) {
        return QString();
    }
    const QString suffix = first.mid(2);
    for (const QChar c : suffix) {
        if (c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('[')) {
            return QString();
        }
    }
    return suffix;
}

} // namespace

void Dialogs::prepareMessageBox(QMessageBox& box, MessageButtons buttons,
                                const MessageOptions& options)
{
    switch (buttons) {
    case MessageButtons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case MessageButtons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(options.defaultAnswer == MessageAnswer::No ? QMessageBox::No
                                                                         : QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
        break;
    case MessageButtons::Yes:
        box.setStandardButtons(QMessageBox::Yes);
        break;
    }
    if (options.topOf) {
        box.adjustSize();
        const QRect& area = *options.topOf;
        // Centred with the frame the window manager will give it.
        const QMargins frame = ExpectedFrameMargins(&box);
        const int outer_width = box.width() + frame.left() + frame.right();
        // With an area 1000 wide at x 200, a box of 400 and side frames of 5 each, the outer width
        // is 410 and the box starts at 200 + 295 = 495. A box wider than the area starts at the
        // area's left edge.
        const int x = area.x() + std::max(0, (area.width() - outer_width) / 2);
        // Moved once created, the box asks the window manager for this
        // place, which its frame then takes (moved before, Qt would push
        // it down by the frame it expects); moved, a dialog keeps its
        // place when it is shown.
        box.winId();
        box.move(x, area.y());
    }
}

MessageAnswer Dialogs::message(QWidget* parent, MessageIcon icon, MessageButtons buttons,
                               const QString& text, const MessageOptions& options)
{
    if (g_script) {
        ShownDialog shown;
        shown.kind = ShownDialog::Kind::Message;
        shown.icon = icon;
        shown.buttons = buttons;
        shown.text = text;
        shown.options = options;
        g_script->shown.append(shown);
        // An Ok box asks nothing: it uses up no queued answer and is not counted as unanswered.
        if (buttons == MessageButtons::Ok) {
            return MessageAnswer::Ok;
        }
        if (auto answer = TakeFront(g_script->answers)) {
            return *answer;
        }
        ++g_script->unanswered;
        return buttons == MessageButtons::Yes ? MessageAnswer::Yes : MessageAnswer::No;
    }

    QMessageBox box(ToQt(icon), Title(parent), text, QMessageBox::NoButton, parent);
    prepareMessageBox(box, buttons, options);
    const int result = box.exec();
    if (buttons == MessageButtons::Ok) {
        return MessageAnswer::Ok;
    }
    return result == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
}

// Answers save and open requests alike: records the request, hands back a filter where one is
// wanted, then takes one file. It needs an installed script, since g_script is used unchecked.
static std::optional<QString> ScriptedFile(ShownDialog::Kind kind, const FileDialogRequest& request)
{
    ShownDialog shown;
    shown.kind = kind;
    shown.text = request.title;
    shown.file = request;
    g_script->shown.append(shown);
    // A filter is taken from the queue only when chosenFilter is set, so other requests do not
    // shift the filters meant for later ones. A cancelled dialog uses one up too.
    if (request.chosenFilter) {
        auto filter = TakeFront(g_script->filters);
        *request.chosenFilter = filter ? *filter : request.selectedFilter;
    }
    if (auto file = TakeFront(g_script->files)) {
        return *file;
    }
    ++g_script->unanswered;
    return std::nullopt;
}

std::optional<QString> Dialogs::saveFileName(QWidget* parent, const FileDialogRequest& request)
{
    if (g_script) {
        return ScriptedFile(ShownDialog::Kind::SaveFile, request);
    }
    QFileDialog dialog(parent, request.title, request.directory, request.filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOptions(FileOptions());
    dialog.setDefaultSuffix(request.defaultSuffix);
    if (!request.selectedFilter.isEmpty()) {
        dialog.selectNameFilter(request.selectedFilter);
    }
    if (!request.defaultSuffix.isEmpty()) {
        // As in the system's own dialogs, a name typed without extension
        // takes that of the selected file type, so that the file asked
        // about before overwriting is the one written.
        auto follow = [&dialog, &request](const QString& filter) {
            const QString suffix = FilterSuffix(filter);
            dialog.setDefaultSuffix(suffix.isEmpty() ? request.defaultSuffix : suffix);
        };
        // The suffix is renewed on each change of file type, and once by hand for the type
        // selected before this connection. With "*.dbf" selected a bare name gets dbf; with "*" it
        // gets the request's suffix.
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, follow);
        follow(dialog.selectedNameFilter());
    }
    if (!request.fileName.isEmpty()) {
        dialog.selectFile(request.fileName);
    }
    const bool accepted = dialog.exec() == QDialog::Accepted;
    if (request.chosenFilter) {
        *request.chosenFilter = dialog.selectedNameFilter();
    }
    if (!accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().first();
}

std::optional<QString> Dialogs::openFileName(QWidget* parent, const FileDialogRequest& request)
{
    if (g_script) {
        return ScriptedFile(ShownDialog::Kind::OpenFile, request);
    }
    QFileDialog dialog(parent, request.title, request.directory, request.filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOptions(FileOptions());
    dialog.setDefaultSuffix(request.defaultSuffix);
    if (!request.fileName.isEmpty()) {
        dialog.selectFile(request.fileName);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().first();
}

std::optional<QColor> Dialogs::color(QWidget* parent, const QColor& initial)
{
    if (g_script) {
        ShownDialog shown;
        shown.kind = ShownDialog::Kind::Color;
        g_script->shown.append(shown);
        if (auto c = TakeFront(g_script->colors)) {
            return *c;
        }
        ++g_script->unanswered;
        return std::nullopt;
    }
    const QColor chosen = QColorDialog::getColor(initial, parent);
    // QColorDialog reports a cancel as an invalid colour.
    if (!chosen.isValid()) {
        return std::nullopt;
    }
    return chosen;
}

bool Dialogs::print(QWidget* parent, QPrinter& printer)
{
    if (g_script) {
        ShownDialog shown;
        shown.kind = ShownDialog::Kind::Print;
        g_script->shown.append(shown);
        if (auto prepare = TakeFront(g_script->prints)) {
            return (*prepare)(printer);
        }
        ++g_script->unanswered;
        return false;
    }
    QPrintDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

int Dialogs::showModal(QDialog* window)
{
    if (g_script) {
        ShownDialog shown;
        shown.kind = ShownDialog::Kind::Window;
        shown.text = QString::fromLatin1(window->metaObject()->className());
        g_script->shown.append(shown);
        // The hook gets the live window and can operate it; with no hook the window counts as
        // rejected, without adding to unanswered.
        return g_script->onWindow ? g_script->onWindow(window) : int(QDialog::Rejected);
    }
    return window->exec();
}

void Dialogs::progress(QWidget* parent, const QString& text,
                       const std::function<void(const ProgressReport&)>& work)
{
    progress(parent, text, 0, work);
}

void Dialogs::progress(QWidget* parent, const QString& text, qint64 total,
                       const std::function<void(const ProgressReport&)>& work)
{
    if (g_script) {
        ShownDialog shown;
        shown.kind = ShownDialog::Kind::Progress;
        shown.text = text;
        shown.progressTotal = total;
        g_script->shown.append(shown);
        const std::optional<qint64> cancel_at = TakeFront(g_script->cancelAt);
        DialogScript* script = g_script;
        // Cancelling takes effect at the first report that reaches the mark: with 100 queued and
        // reports of 40, 80 and 120, the third returns false, and is recorded all the same.
        work([script, cancel_at](qint64 done) {
            script->progressReports.append(done);
            return !(cancel_at && done >= *cancel_at);
        });
        return;
    }
    // The bar in steps of a thousandth: a count of any size fits its range.
    const int steps = total > 0 ? 1000 : 0;
    QProgressDialog dialog(text, QStringLiteral("Cancel"), 0, steps, parent);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setMinimumDuration(400);
    // Without these two the dialog would close or reset itself on reaching its maximum, though the
    // work may still be running.
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    dialog.setValue(0);  // the window shows itself once the minimum duration has passed
    // Runs on the calling thread, so between two reports nothing is repainted and Cancel goes
    // unnoticed; the work has to report often and stop when it gets false.
    work([&dialog, &text, total, steps](qint64 done) {
        if (steps > 0) {
            // For a total of 4000, a report of 1000 gives step 250; a count beyond the total stays
            // at step 1000.
            dialog.setValue(int(std::min<qint64>(steps, done * steps / total)));
            dialog.setLabelText(QStringLiteral("%1\n%2 of %3").arg(text).arg(done).arg(total));
        } else {
            dialog.setLabelText(QStringLiteral("%1\n%2").arg(text, QString::number(done)));
        }
        QCoreApplication::processEvents();
        return !dialog.wasCanceled();
    });
}

void Dialogs::progressInBackground(QWidget* parent, const QString& text,
                                   const std::function<void(const ProgressReport&)>& work,
                                   const std::function<void()>& cancel)
{
    // Holding work by reference is possible because the call returns only after the worker thread
    // has ended.
    progressInBackground(
        parent, text, [&work](const ProgressReport& report, const ProgressTotal&) { work(report); }, cancel);
}

void Dialogs::progressInBackground(QWidget* parent, const QString& text,
                                   const std::function<void(const ProgressReport&, const ProgressTotal&)>& work,
                                   const std::function<void()>& cancel)
{
    // State that the worker and this thread both touch. The counters and the flag are atomic, the
    // mutex guards the report list, and cancel_at and scripted are written before the thread
    // starts and only read afterwards.
    struct Shared {
        std::atomic<qint64> done{0};
        std::atomic<qint64> total{0};
        std::atomic<bool> cancelled{false};
        std::mutex mutex;
        QList<qint64> reports;
        std::optional<qint64> cancel_at;
        bool scripted = false;
    };
    auto shared = std::make_shared<Shared>();
    DialogScript* script = g_script;
    qsizetype shown_at = -1;
    if (script) {
        ShownDialog shown;
        shown.kind = ShownDialog::Kind::Progress;
        shown.text = text;
        shown_at = script->shown.size();
        script->shown.append(shown);
        shared->cancel_at = TakeFront(script->cancelAt);
        shared->scripted = true;
    }
    // Called on the worker thread, so it touches neither widgets nor the script, only the shared
    // state. A timer carries the count to the dialog, and scripted counts are gathered here and
    // handed over at the end.
    const ProgressReport report = [shared](qint64 done) {
        shared->done = done;
        if (shared->scripted) {
            std::lock_guard<std::mutex> lock(shared->mutex);
            shared->reports.append(done);
            if (shared->cancel_at && done >= *shared->cancel_at) {
                shared->cancelled = true;
            }
        }
        return !shared->cancelled.load();
    };
    // The exchange lets only the first press call cancel, however often the button is pressed. A
    // scripted count that cancels has set the flag already, so a later press does not call it
    // either.
    const auto press_cancel = [shared, cancel] {
        if (!shared->cancelled.exchange(true) && cancel) {
            cancel();
        }
    };

    std::exception_ptr failure;
    QEventLoop loop;
    const ProgressTotal set_total = [shared](qint64 total) { shared->total = std::max<qint64>(0, total); };
    std::unique_ptr<QThread> thread(QThread::create([&work, &report, &set_total, &failure] {
        // An exception leaving the thread's function would end the program, so it is stored here
        // and read only after the thread has been waited for.
        try {
            work(report, set_total);
        } catch (...) {
            failure = std::current_exception();
        }
    }));
    // A quit that comes before the loop runs has no effect. Queued, it is delivered from within
    // the loop, so a thread that finishes between the check below and exec still ends the wait.
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);

    std::unique_ptr<QProgressDialog> dialog;
    QTimer label_timer;
    if (script) {
        script->cancel_running_ = press_cancel;
    } else {
        dialog = std::make_unique<QProgressDialog>(text, QStringLiteral("Cancel"), 0, 0, parent);
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->setAutoClose(false);
        dialog->setAutoReset(false);
        // Shown at once: the event loop below turns from the start, and
        // until a modal window stands the examiner's clicks and keys would
        // reach the other windows (closing one, starting other work).
        dialog->setMinimumDuration(0);
        dialog->setValue(0);
        dialog->show();
        QObject::connect(dialog.get(), &QProgressDialog::canceled, dialog.get(), press_cancel);
        QObject::connect(&label_timer, &QTimer::timeout, dialog.get(), [&dialog, shared, text] {
            const qint64 done = shared->done.load();
            const qint64 total = shared->total.load();
            if (total > 0) {
                // The bar's range is an int: large counts are scaled.
                const qint64 scale = total / std::numeric_limits<int>::max() + 1;
                // For a total of 5,000,000,000 the scale is 2 + 1 = 3, so the bar ends at
                // 1,666,666,666 and a count of 3,000,000,000 stands at 1,000,000,000. The label
                // keeps the unscaled counts.
                dialog->setMaximum(int(total / scale));
                dialog->setValue(int(std::min(done, total) / scale));
                dialog->setLabelText(QStringLiteral("%1\n%2 of %3").arg(text, QString::number(done), QString::number(total)));
            } else if (done > 0) {
                dialog->setLabelText(QStringLiteral("%1\n%2").arg(text, QString::number(done)));
            }
        });
        label_timer.start(100);
    }
    thread->start();
    if (!thread->isFinished()) {
        loop.exec();
    }
    // The finished signal comes before the thread is wholly over; only after this wait may failure
    // be read and the thread object destroyed.
    thread->wait();
    label_timer.stop();
    // Code run by the loop may have destroyed the script or cleared its list, so the pointer and
    // the index are both checked before anything is written.
    if (script && g_script == script) {
        script->cancel_running_ = nullptr;
        if (shown_at >= 0 && shown_at < script->shown.size()) {
            script->shown[shown_at].progressTotal = shared->total.load();
        }
        std::lock_guard<std::mutex> lock(shared->mutex);
        script->progressReports.append(shared->reports);
    }
    // Comes last, so that the script is already up to date when the exception leaves; the dialog
    // goes as the stack unwinds.
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// Works through the function that progressInBackground stores while its loop runs. The result is
// true even when the task had already been cancelled.
bool DialogScript::cancelProgress()
{
    if (!cancel_running_) {
        return false;
    }
    const std::function<void()> press = cancel_running_;
    press();
    return true;
}

DialogScript::DialogScript()
{
    Q_ASSERT(!g_script);
    g_script = this;
}

DialogScript::~DialogScript()
{
    g_script = nullptr;
}

QStringList DialogScript::messages() const
{
    QStringList texts;
    for (const auto& s : shown) {
        if (s.kind == ShownDialog::Kind::Message) {
            texts << s.text;
        }
    }
    return texts;
}

QStringList DialogScript::windows() const
{
    QStringList names;
    for (const auto& s : shown) {
        if (s.kind == ShownDialog::Kind::Window) {
            names << s.text;
        }
    }
    return names;
}

// Empties only the record of what was shown; queued answers and onWindow stay in force, so a test
// can check one step and go on.
void DialogScript::clear()
{
    shown.clear();
    progressReports.clear();
    unanswered = 0;
}

DialogScript* DialogScript::active()
{
    return g_script;
}

} // namespace vemra
