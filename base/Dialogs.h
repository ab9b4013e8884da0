// The one seam through which the program shows every message box, file,
// colour and print dialog and every modal window. The program shows real
// dialogs; a test installs a DialogScript, which answers in advance,
// records exactly what was shown and never blocks on a modal window.
#pragma once

#include <QColor>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>

class QDialog;
class QMessageBox;
class QPrinter;
class QWidget;

namespace vemra {

enum class MessageIcon { Information, Warning, Error, Confirmation };
enum class MessageButtons { Ok, YesNo, Yes };
enum class MessageAnswer { Ok, Yes, No };

struct FileDialogRequest {
    QString title;
    QString filter;         // Qt form: "Text Files (*.txt)"
    QString defaultSuffix;  // added when the chosen name has none
    QString directory;
    QString fileName;       // proposed name
    QString selectedFilter; // the filter selected when the dialog opens
    // When set, receives the filter selected when the dialog closes.
    QString* chosenFilter = nullptr;
};

// How a message box with Yes and No meets the keyboard, and where it goes.
struct MessageOptions {
    // The button that Enter presses; Esc always answers No.
    MessageAnswer defaultAnswer = MessageAnswer::Yes;
    // When set, the box is shown centred at the top of this rectangle
    // (global coordinates) rather than over its parent's centre.
    std::optional<QRect> topOf;
};

// What a dialog or window showed, as a test reads it back.
struct ShownDialog {
    enum class Kind { Message, SaveFile, OpenFile, Color, Print, Window, Progress };
    Kind kind = Kind::Message;
    MessageIcon icon = MessageIcon::Information;
    MessageButtons buttons = MessageButtons::Ok;
    QString text;      // message text, dialog title or window class
    MessageOptions options;  // of a message box
    FileDialogRequest file;
    // Of a progress window: the count its bar runs to (0: unknown).
    qint64 progressTotal = 0;
};

class Dialogs {
public:
    // A message box: the icon, the buttons, the exact text.
    static MessageAnswer message(QWidget* parent, MessageIcon icon, MessageButtons buttons,
                                 const QString& text, const MessageOptions& options = {});
    // Gives a message box its buttons, its default and escape buttons and
    // its place, as `message` shows it.
    static void prepareMessageBox(QMessageBox& box, MessageButtons buttons,
                                  const MessageOptions& options);
    static std::optional<QString> saveFileName(QWidget* parent, const FileDialogRequest& request);
    static std::optional<QString> openFileName(QWidget* parent, const FileDialogRequest& request);
    static std::optional<QColor> color(QWidget* parent, const QColor& initial);
    // The print dialog: true when the examiner chose to print with `printer`.
    static bool print(QWidget* parent, QPrinter& printer);
    // Shows a window modally and returns its result code.
    static int showModal(QDialog* window);
    // Runs `work` while a progress window with a Cancel button shows
    // `text` and the count that `work` reports through its callback. The
    // callback keeps the program's windows painted and returns false once
    // the examiner has cancelled; the window closes when `work` returns or
    // throws.
    using ProgressReport = std::function<bool(qint64 done)>;
    static void progress(QWidget* parent, const QString& text,
                         const std::function<void(const ProgressReport&)>& work);
    // The same with a bar that runs to `total` (the count `work` reports
    // at its end); 0 shows a busy bar.
    static void progress(QWidget* parent, const QString& text, qint64 total,
                         const std::function<void(const ProgressReport&)>& work);
    // The same, but `work` runs on a thread of its own while this thread's
    // event loop keeps turning: the windows stay painted and answer even
    // when `work` waits for a long time without reporting (a server that
    // stalls). When the examiner cancels, the callback returns false and
    // `cancel` runs on this thread at once, to end a wait. An exception
    // that `work` throws is thrown again here once its thread has ended.
    // `work` must not touch widgets.
    static void progressInBackground(QWidget* parent, const QString& text,
                                     const std::function<void(const ProgressReport&)>& work,
                                     const std::function<void()>& cancel = {});
    // The same, where `work` learns the count its end comes at only once it
    // runs (a count on the server's connection): it gives it through its
    // second callback, and the bar then runs to it.
    using ProgressTotal = std::function<void(qint64 total)>;
    static void progressInBackground(QWidget* parent, const QString& text,
                                     const std::function<void(const ProgressReport&, const ProgressTotal&)>& work,
                                     const std::function<void()>& cancel = {});
};

// A test's answers, given in advance. While one exists every dialog is
// answered from it and recorded in `shown`; nothing is shown on screen.
// A question with no answer queued is answered No (or cancelled) and
// counted in `unanswered`.
class DialogScript {
public:
    DialogScript();
    ~DialogScript();
    DialogScript(const DialogScript&) = delete;
    DialogScript& operator=(const DialogScript&) = delete;

    std::deque<MessageAnswer> answers;
    std::deque<std::optional<QString>> files;  // std::nullopt: cancelled
    // The filter the examiner picks in each file dialog; without one the
    // filter selected when the dialog opened stays.
    std::deque<QString> filters;
    std::deque<std::optional<QColor>> colors;
    // Each prepares the printer (a PDF file, say) and returns whether to print.
    std::deque<std::function<bool(QPrinter&)>> prints;
    // For each progress window, the count at which the examiner cancels;
    // without one the task runs to its end. The counts reported are
    // recorded in `progressReports`.
    std::deque<qint64> cancelAt;
    QList<qint64> progressReports;
    // Presses Cancel in the progress window running in the background now,
    // as the examiner does; false when none runs.
    bool cancelProgress();
    // Whether a progress window runs in the background now.
    bool progressRunning() const { return static_cast<bool>(cancel_running_); }
    // Called for each window shown modally, with the window; returns its
    // result code. Without one the window is recorded and not shown.
    std::function<int(QDialog*)> onWindow;

    QList<ShownDialog> shown;
    int unanswered = 0;

    // The texts of the message boxes shown, in order.
    QStringList messages() const;
    // The class names of the windows shown modally, in order.
    QStringList windows() const;
    void clear();

    static DialogScript* active();

private:
    friend class Dialogs;
    std::function<void()> cancel_running_;
};

} // namespace vemra
