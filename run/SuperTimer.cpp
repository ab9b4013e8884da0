#include "run/SuperTimer.h"

#include <QCoreApplication>
#include <QEvent>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

const QEvent::Type tick_event_type = static_cast<QEvent::Type>(QEvent::registerEventType());

class TickEvent : public QEvent {
public:
    explicit TickEvent(std::uint64_t of_generation)
        : QEvent(tick_event_type), generation(of_generation)
    {
    }
    const std::uint64_t generation;
};

} // namespace

// Waits for the deadlines and posts one event per deadline to the timer.
// All of its state is guarded by `mutex`.
class TSuperTimer::Worker : public QThread {
public:
    explicit Worker(TSuperTimer* owner) : owner_(owner) {}

    ~Worker() override
    {
        {
            std::lock_guard lock(mutex);
            quit = true;
        }
        wake.notify_all();
        wait();
    }

    // Starts a new period: the first event is due one interval from now.
    void Restart(bool on, int interval_ms)
    {
        {
            std::lock_guard lock(mutex);
            enabled = on;
            interval = std::chrono::milliseconds(interval_ms);
            deadline = Clock::now() + interval;
            ++generation;
            pending = false;
        }
        wake.notify_all();
    }

    // Called before the handler runs: false when the event belongs to a
    // period that has been stopped or restarted since it was posted.
    bool IsCurrent(std::uint64_t event_generation)
    {
        std::lock_guard lock(mutex);
        return enabled && event_generation == generation;
    }

    // Called after the handler has returned.
    void Handled(std::uint64_t event_generation)
    {
        {
            std::lock_guard lock(mutex);
            if (event_generation != generation) {
                return;
            }
            pending = false;
        }
        wake.notify_all();
    }

    std::mutex mutex;
    std::condition_variable wake;
    bool quit = false;
    bool enabled = false;
    bool pending = false;   // an event is posted and its handler has not returned yet
    bool late = false;      // the due event waits for the previous handler
    std::uint64_t generation = 0;
    Clock::duration interval = std::chrono::milliseconds(1000);
    Clock::time_point deadline;

protected:
    void run() override
    {
#ifdef __linux__
        // The kernel may otherwise defer wake-ups by 50 us to batch them.
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
        std::unique_lock lock(mutex);
        while (!quit) {
            if (!enabled) {
                wake.wait(lock);
                continue;
            }
            const Clock::time_point now = Clock::now();
            if (now < deadline) {
                wake.wait_until(lock, deadline);
                continue;
            }
            if (pending) {
                late = true;
                wake.wait(lock);
                continue;
            }
            deadline = TSuperTimer::NextDeadline(deadline, now, interval, late);
            late = false;
            pending = true;
            QCoreApplication::postEvent(owner_, new TickEvent(generation), Qt::HighEventPriority);
        }
    }

private:
    TSuperTimer* owner_;
};

Clock::time_point TSuperTimer::NextDeadline(Clock::time_point due, Clock::time_point now,
                                            Clock::duration interval, bool handler_was_late)
{
    if (handler_was_late || now - due >= interval) {
        return now + interval;
    }
    return due + interval;
}

TSuperTimer::TSuperTimer(QObject* parent)
    : QObject(parent), worker_(std::make_unique<Worker>(this))
{
    worker_->start(priority_);
}

TSuperTimer::~TSuperTimer()
{
    worker_.reset();
    QCoreApplication::removePostedEvents(this, tick_event_type);
}

void TSuperTimer::setInterval(int ms)
{
    interval_ms_ = ms > 0 ? ms : 1;
    if (enabled_) {
        worker_->Restart(!manual_, interval_ms_);
    }
}

void TSuperTimer::setEnabled(bool enabled)
{
    enabled_ = enabled;
    worker_->Restart(enabled_ && !manual_, interval_ms_);
}

void TSuperTimer::setThreadPriority(QThread::Priority priority)
{
    priority_ = priority;
    worker_->setPriority(priority_);
}

void TSuperTimer::SetManualForTesting(bool manual)
{
    manual_ = manual;
    worker_->Restart(enabled_ && !manual_, interval_ms_);
}

bool TSuperTimer::Step()
{
    if (!enabled_) {
        return false;
    }
    Deliver();
    return true;
}

void TSuperTimer::Deliver()
{
    if (OnTimer) {
        OnTimer();
    }
}

void TSuperTimer::customEvent(QEvent* event)
{
    if (event->type() != tick_event_type) {
        QObject::customEvent(event);
        return;
    }
    const std::uint64_t generation = static_cast<TickEvent*>(event)->generation;
    if (!enabled_ || manual_ || !worker_->IsCurrent(generation)) {
        return;
    }
    Deliver();
    worker_->Handled(generation);
}
