// The task timer against Qt's own timers in the same run: the spread of
// the intervals between events (deviation from 10 ms) and the wall-clock
// length of research items of 510 events (5,100 ms with the default times),
// once on an idle machine and once with every other core busy.
//
//   bench_timer [items] [qt_items]
//
// items: items per load for the task timer (default 20); qt_items: items
// per load for each of the two Qt timers (default 5, to keep the whole run
// near five minutes). Each line shows the 1-minute load average from just
// before its measurement, since other work on the machine shows in the
// figures.
#include "run/SuperTimer.h"
#include "settings/ResearchSettings.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int events_per_item = 510;  // 3000 + 100 + 2000 ms of the default times

struct Figures {
    std::size_t intervals = 0;
    double median_dev = 0, p99_dev = 0, max_dev = 0, within_1ms = 0;
    double item_mean = 0, item_worst_dev = 0;
};

// A timer under test: the handler to call, start and stop.
struct TimerUnderTest {
    const char* name;
    int items;
    std::function<void(std::function<void()>)> set_handler;
    std::function<void()> start;
    std::function<void()> stop;
};

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

Figures Measure(TimerUnderTest& timer)
{
    std::vector<double> deviations;
    std::vector<double> item_lengths;
    deviations.reserve(std::size_t(timer.items) * events_per_item);
    QEventLoop loop;
    int item = 0;
    int count = 0;
    Clock::time_point item_start;
    Clock::time_point previous;

    timer.set_handler([&] {
        const Clock::time_point now = Clock::now();
        if (count > 0) {
            deviations.push_back(std::abs(Ms(now - previous) - vemra::tick_ms));
        }
        previous = now;
        if (++count == events_per_item) {
            // The end of an item: the response phase stops the timer; here
            // the next item starts it again at once, as an answer would.
            timer.stop();
            item_lengths.push_back(Ms(now - item_start));
            count = 0;
            if (++item == timer.items) {
                loop.quit();
                return;
            }
            item_start = Clock::now();
            timer.start();
        }
    });
    item_start = Clock::now();
    timer.start();
    loop.exec();

    Figures f;
    f.intervals = deviations.size();
    std::sort(deviations.begin(), deviations.end());
    const auto at = [&](double q) { return deviations[std::size_t(q * double(deviations.size() - 1))]; };
    f.median_dev = at(0.5);
    f.p99_dev = at(0.99);
    f.max_dev = deviations.back();
    f.within_1ms = 100.0 * double(std::count_if(deviations.begin(), deviations.end(),
                                                [](double d) { return d <= 1.0; }))
                   / double(deviations.size());
    double sum = 0;
    for (double len : item_lengths) {
        sum += len;
        f.item_worst_dev = std::max(f.item_worst_dev, std::abs(len - events_per_item * vemra::tick_ms));
    }
    f.item_mean = sum / double(item_lengths.size());
    return f;
}

QByteArray LoadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly)) {
        return "?";
    }
    return file.readAll().split(' ').value(0, "?");
}

void Run(const char* load, TimerUnderTest& timer)
{
    const QByteArray average = LoadAverage();
    const Figures f = Measure(timer);
    std::printf("%-4s load %-5s %-15s %2d items: deviation median %.3f ms, p99 %.3f ms, max %.3f ms, "
                "%.2f %% within 1 ms; item mean %.2f ms, worst item off by %.2f ms\n",
                load, average.constData(), timer.name, timer.items, f.median_dev, f.p99_dev,
                f.max_dev, f.within_1ms, f.item_mean, f.item_worst_dev);
    std::fflush(stdout);
}

// A handler that overruns six intervals, `rounds` times: how long after it
// returns the next event comes, and how many events fall into the three
// intervals after that one. A timer that queued its events would deliver
// a burst of about six at once.
void RunOverrun(const char* load, TSuperTimer& timer, int rounds)
{
    const QByteArray average = LoadAverage();
    std::vector<double> first_delays;
    int worst_burst = 0;
    QEventLoop loop;
    int round = 0;
    int phase = 0;  // 0: the slow handler is next; 1: its follower; 2: counting
    int burst = 0;
    Clock::time_point returned;
    Clock::time_point follower;
    timer.OnTimer = [&] {
        const Clock::time_point now = Clock::now();
        if (phase == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(6 * vemra::tick_ms));
            returned = Clock::now();
            phase = 1;
        } else if (phase == 1) {
            first_delays.push_back(Ms(now - returned));
            follower = now;
            burst = 0;
            phase = 2;
        } else if (now - follower < std::chrono::milliseconds(3 * vemra::tick_ms)) {
            ++burst;
        } else {
            worst_burst = std::max(worst_burst, burst);
            phase = 0;
            if (++round == rounds) {
                timer.setEnabled(false);
                loop.quit();
            }
        }
    };
    timer.setEnabled(true);
    loop.exec();
    std::sort(first_delays.begin(), first_delays.end());
    std::printf("%-4s load %-5s overrun of 6 intervals, %d rounds: next event after %.3f ms "
                "(median), %.3f ms (max); at most %d events in the 3 intervals after it\n",
                load, average.constData(), rounds, first_delays[first_delays.size() / 2],
                first_delays.back(), worst_burst);
    std::fflush(stdout);
}

// Keeps every core but one busy until destroyed.
class Load {
public:
    Load()
    {
        const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i + 1 < cores; ++i) {
            threads_.emplace_back([this] {
                volatile double x = 1.0;
                while (!stop_.load(std::memory_order_relaxed)) {
                    x = x * 1.0000001 + 1e-9;
                }
            });
        }
    }
    ~Load()
    {
        stop_ = true;
        for (auto& t : threads_) {
            t.join();
        }
    }
    std::size_t size() const { return threads_.size(); }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

} // namespace

int main(int argc, char* argv[])
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // The task timer delivers to the user-interface thread of a widget
    // application, as in the program.
    QApplication app(argc, argv);
    const int items = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const int qt_items = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    TSuperTimer super;
    super.setInterval(vemra::tick_ms);
    QTimer coarse;
    coarse.setInterval(vemra::tick_ms);
    QTimer precise;
    precise.setInterval(vemra::tick_ms);
    precise.setTimerType(Qt::PreciseTimer);

    std::vector<TimerUnderTest> timers = {
        {"TSuperTimer", items, [&](std::function<void()> h) { super.OnTimer = std::move(h); },
         [&] { super.setEnabled(true); }, [&] { super.setEnabled(false); }},
        {"QTimer", qt_items,
         [&](std::function<void()> h) {
             QObject::disconnect(&coarse, nullptr, nullptr, nullptr);
             QObject::connect(&coarse, &QTimer::timeout, h);
         },
         [&] { coarse.start(); }, [&] { coarse.stop(); }},
        {"QTimer precise", qt_items,
         [&](std::function<void()> h) {
             QObject::disconnect(&precise, nullptr, nullptr, nullptr);
             QObject::connect(&precise, &QTimer::timeout, h);
         },
         [&] { precise.start(); }, [&] { precise.stop(); }},
    };

    std::printf("items of %d events of %d ms; deviation of each interval from %d ms; "
                "goal on an idle machine: 99 %% within 1 ms, items within 2 ms of %d ms\n",
                events_per_item, vemra::tick_ms, vemra::tick_ms, events_per_item * vemra::tick_ms);
    for (auto& t : timers) {
        Run("idle", t);
    }
    RunOverrun("idle", super, 30);
    {
        Load load;
        std::printf("busy: %zu spinning threads beside the timer\n", load.size());
        for (auto& t : timers) {
            Run("busy", t);
        }
        RunOverrun("busy", super, 30);
    }
    return 0;
}
