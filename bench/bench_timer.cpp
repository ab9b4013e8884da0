// The task timer against Qt's own timers in the same run: the spread of
// the intervals between events (deviation from 10 ms) and the wall-clock
// length of research items of 510 events (5,100 ms with the default times),
// once on an idle machine and once with every other core busy.
//
//   bench_timer [items]     (default 20 items per timer and load)
#include "run/SuperTimer.h"
#include "settings/ResearchSettings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int events_per_item = 510;  // 3000 + 100 + 2000 ms of the default times

struct Figures {
    double median_dev = 0, p99_dev = 0, max_dev = 0, within_1ms = 0;
    double item_mean = 0, item_worst_dev = 0;
};

// A timer under test: start, stop and the handler to call.
struct TimerUnderTest {
    const char* name;
    std::function<void(std::function<void()>)> set_handler;
    std::function<void()> start;
    std::function<void()> stop;
};

Figures Measure(TimerUnderTest& timer, int items)
{
    std::vector<double> deviations;
    std::vector<double> item_lengths;
    QEventLoop loop;
    int item = 0;
    int count = 0;
    Clock::time_point item_start;
    Clock::time_point previous;

    timer.set_handler([&] {
        const Clock::time_point now = Clock::now();
        if (count > 0) {
            const double ms = std::chrono::duration<double, std::milli>(now - previous).count();
            deviations.push_back(std::abs(ms - vemra::tick_ms));
        }
        previous = now;
        if (++count == events_per_item) {
            // End of an item: the response phase stops the timer; the next
            // item starts it again at once here.
            timer.stop();
            item_lengths.push_back(std::chrono::duration<double, std::milli>(now - item_start).count());
            count = 0;
            if (++item == items) {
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

void Report(const char* load, const char* name, const Figures& f)
{
    std::printf("%-6s %-18s median %.3f ms  p99 %.3f ms  max %.3f ms  within 1 ms %.2f %%  "
                "item mean %.2f ms  worst item off by %.2f ms\n",
                load, name, f.median_dev, f.p99_dev, f.max_dev, f.within_1ms, f.item_mean,
                f.item_worst_dev);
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
    QCoreApplication app(argc, argv);
    const int items = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;

    TSuperTimer super;
    super.setInterval(vemra::tick_ms);
    QTimer coarse;
    coarse.setInterval(vemra::tick_ms);
    QTimer precise;
    precise.setInterval(vemra::tick_ms);
    precise.setTimerType(Qt::PreciseTimer);

    std::vector<TimerUnderTest> timers = {
        {"TSuperTimer", [&](std::function<void()> h) { super.OnTimer = std::move(h); },
         [&] { super.setEnabled(true); }, [&] { super.setEnabled(false); }},
        {"QTimer", [&](std::function<void()> h) {
             QObject::disconnect(&coarse, nullptr, nullptr, nullptr);
             QObject::connect(&coarse, &QTimer::timeout, h);
         },
         [&] { coarse.start(); }, [&] { coarse.stop(); }},
        {"QTimer precise", [&](std::function<void()> h) {
             QObject::disconnect(&precise, nullptr, nullptr, nullptr);
             QObject::connect(&precise, &QTimer::timeout, h);
         },
         [&] { precise.start(); }, [&] { precise.stop(); }},
    };

    std::printf("%d items of %d events of %d ms per timer and load; deviations of the "
                "intervals from %d ms\n",
                items, events_per_item, vemra::tick_ms, vemra::tick_ms);
    for (auto& t : timers) {
        Report("idle", t.name, Measure(t, items));
    }
    {
        Load load;
        std::printf("busy: %zu spinning threads\n", load.size());
        for (auto& t : timers) {
            Report("busy", t.name, Measure(t, items));
        }
    }
    return 0;
}
