// The task timer: a periodic timer whose worker thread waits for each
// deadline on the monotonic clock and hands the event to the thread the
// timer lives on (the user-interface thread), one event at a time.
//
// The next event is due one interval after the previous one was due, so
// nothing drifts while the handler keeps up. When a handler runs longer
// than an interval, one event follows as soon as it returns and the next
// is due one interval after that; events are never queued up. The same
// holds when the worker itself is woken a whole interval or more after a
// deadline: the missed events are not made up in a burst, which would
// shorten the phase on the screen (a stimulus shown for less than its
// time). Disabling
// takes effect at once (an event already on its way is dropped); enabling
// makes the first event due one interval later.
//
// Each event waits for two wake-ups (the worker's, then the user-interface
// thread's); on an idle machine that adds a few tens of microseconds. Posting
// early and spinning on the user-interface thread up to the deadline would
// save those, at the price of a fifth of a core, for nothing a screen shows.
#pragma once

#include <QObject>
#include <QThread>

#include <chrono>
#include <functional>
#include <memory>

class TSuperTimer : public QObject {
    Q_OBJECT
public:
    explicit TSuperTimer(QObject* parent = nullptr);
    ~TSuperTimer() override;

    int Interval() const { return interval_ms_; }
    // Restarts the period when the timer is enabled.
    void setInterval(int ms);

    bool Enabled() const { return enabled_; }
    void setEnabled(bool enabled);

    // The worker's priority, above normal by default. Where the system
    // schedules ordinary threads by fairness alone (Linux), Qt leaves the
    // priority as it is; a real-time worker measured no better there, since
    // every event still waits for the user-interface thread to be run.
    QThread::Priority ThreadPriority() const { return priority_; }
    void setThreadPriority(QThread::Priority priority);

    // Called on the timer's thread for every event.
    std::function<void()> OnTimer;

    // The deadline after an event due at `due` and posted at `now`: one
    // interval after `due` while events keep up, so nothing drifts; one
    // interval after `now` when the handler overran (`handler_was_late`) or
    // the event was posted a whole interval or more after it was due.
    static std::chrono::steady_clock::time_point NextDeadline(
        std::chrono::steady_clock::time_point due, std::chrono::steady_clock::time_point now,
        std::chrono::steady_clock::duration interval, bool handler_was_late);

    // For tests: while manual, the worker delivers nothing and each
    // Step() delivers one event at once when the timer is enabled.
    void SetManualForTesting(bool manual);
    bool Step();

protected:
    void customEvent(QEvent* event) override;

private:
    class Worker;
    void Deliver();

    int interval_ms_ = 1000;
    bool enabled_ = false;
    bool manual_ = false;
    QThread::Priority priority_ = QThread::HighPriority;
    std::unique_ptr<Worker> worker_;
};
