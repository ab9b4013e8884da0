// What the screen showed: a research of 24 items at the default times (no
// second task) presented frame-locked through the X Present extension and,
// in the same run and on the same display, by the task timer; each once on
// an idle machine and once with every other core busy. The benchmark starts
// an Xvfb of its own (60 Hz simulated blank) with a window manager.
//
//   bench_presentation [items]
//
// Per run: the share of stimuli shown for exactly the planned frames, the
// spread of the measured stimulus time, the frames missed, and the response
// time of a click sent through XTEST a known time after the response phase
// began against the response_ms the item stored.
//
// The frame-locked figures are the display's own completion events. For the
// task timer they are measured the same way: a second connection logs every
// blank of the display (Present completion events of its own), and the
// circle counts as shown for the blanks that fall between the moment the
// timer put it on the surface and the moment it took it off, which is what
// a display scanning out at those blanks would show.
#include "OwnXServer.h"
#include "support/AppFixture.h"

#include "run/FramePresenter.h"
#include "run/SuperTimer.h"
#include "run/Unit2.h"
#include "settings/ResearchSettings.h"
#include "settings/Unit5.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <xcb/present.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace vemra;

namespace {

std::uint64_t NowUs()
{
    using namespace std::chrono;
    return std::uint64_t(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

// Every blank of the display, from a connection of its own.
class BlankLog {
public:
    BlankLog()
    {
        c_ = xcb_connect(nullptr, nullptr);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        window_ = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        const std::uint32_t eid = xcb_generate_id(c_);
        xcb_present_select_input(c_, eid, window_, XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY);
        special_ = xcb_register_for_special_xge(c_, &xcb_present_id, eid, nullptr);
        xcb_flush(c_);
        thread_ = std::thread([this] { Run(); });
    }
    ~BlankLog()
    {
        stop_ = true;
        thread_.join();
        xcb_disconnect(c_);
    }
    // The blanks whose time lies in (from, to].
    int Between(std::uint64_t from, std::uint64_t to)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return int(std::count_if(ust_.begin(), ust_.end(),
                                 [&](std::uint64_t u) { return u > from && u <= to; }));
    }

private:
    void Run()
    {
        std::uint64_t target = 0;
        std::uint32_t serial = 0;
        while (!stop_) {
            xcb_present_notify_msc(c_, window_, ++serial, target, 0, 0);
            xcb_flush(c_);
            xcb_generic_event_t* event = xcb_wait_for_special_event(c_, special_);
            if (!event) {
                return;
            }
            const auto* done = reinterpret_cast<const xcb_present_complete_notify_event_t*>(event);
            if (serial > 1) {
                std::lock_guard<std::mutex> lock(mutex_);
                ust_.push_back(done->ust);
            }
            target = done->msc + 1;
            std::free(event);
        }
    }
    xcb_connection_t* c_ = nullptr;
    xcb_window_t window_ = 0;
    xcb_special_event_t* special_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::uint64_t> ust_;
};

// Input through XTEST, as a person's mouse gives it.
class FakeInput {
public:
    FakeInput()
    {
        c_ = xcb_connect(nullptr, nullptr);
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    }
    ~FakeInput() { xcb_disconnect(c_); }
    // Clicks at the root position at `when` (monotonic µs); returns the
    // moment the click left for the server.
    std::uint64_t ClickAt(QPoint p, std::uint64_t when)
    {
        xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, std::int16_t(p.x()),
                            std::int16_t(p.y()), 0);
        xcb_flush(c_);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        while (NowUs() + 1500 < when) {
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        while (NowUs() < when) {
        }
        xcb_test_fake_input(c_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, root_, 0, 0, 0);
        xcb_test_fake_input(c_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, root_, 0, 0, 0);
        xcb_flush(c_);
        const std::uint64_t sent = NowUs();
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        return sent;
    }

private:
    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
};

struct Figures {
    int items = 0;
    int planned = 0;
    int exact = 0;
    std::vector<double> stimulus_ms;
    int missed = 0;
    std::vector<double> response_error;  // stored response_ms less the click's intended time
    double start_to_first_frame_ms = -1;  // Start Task to the first item frame on the screen
};

void Wait(const std::function<bool()>& done, int timeout_ms = 20000)
{
    const std::uint64_t until = NowUs() + std::uint64_t(timeout_ms) * 1000;
    while (!done() && NowUs() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
}

Figures RunResearch(bool frame_locked, bool busy, int items, BlankLog& blanks)
{
    test::AppFixture app;
    app.createDatabase();
    app.start();
    ResearchSettings& settings = Form5->settings;
    settings.second = NoSecondTask;
    settings.items = items;
    TForm2* form = Form2;
    form->Frames->allowed = frame_locked;

    // The timer path's moments: when the circle went on and off the surface,
    // and when the response phase began.
    std::uint64_t circle_on = 0, circle_off = 0, response_start = 0;
    const auto on_timer = form->TimerVemra->OnTimer;
    form->TimerVemra->OnTimer = [&] {
        const bool before = !form->Shape1->isHidden();
        on_timer();
        const bool after = !form->Shape1->isHidden();
        if (!before && after) {
            circle_on = NowUs();
        } else if (before && !after) {
            circle_off = NowUs();
        }
        if (!form->TimerVemra->Enabled()) {
            response_start = NowUs();
        }
    };

    std::atomic<bool> stop{false};
    std::vector<std::thread> load;
    if (busy) {
        const unsigned others = std::max(1u, std::thread::hardware_concurrency()) - 1;
        for (unsigned i = 0; i < others; ++i) {
            load.emplace_back([&stop] {
                volatile std::uint64_t x = 0;
                while (!stop) {
                    x = x + 1;
                }
            });
        }
    }

    form->show();
    if (!QTest::qWaitForWindowExposed(form)) {
        std::fprintf(stderr, "bench_presentation: the task window was not shown\n");
    }
    QTest::mouseClick(form->Next, Qt::LeftButton);
    // The instructions are read for a while before Start.
    Wait([&] { return frame_locked && form->Frames->PeriodMs() > 0.0; }, 3000);
    const std::uint64_t start_click = NowUs();
    QTest::mouseClick(form->StartTask, Qt::LeftButton);
    const double period = frame_locked ? form->Frames->PeriodMs() : 1000.0 / 60.0;
    FakeInput input;
    Figures f;
    if (frame_locked) {
        Wait([&] { return !form->Frames->AllCompletions().empty(); }, 5000);
        if (!form->Frames->AllCompletions().empty()) {
            f.start_to_first_frame_ms = double(form->Frames->AllCompletions().front().ust - start_click) / 1000.0;
        }
    }
    f.planned = FramesFor(settings.timer2, period);
    for (int i = 0; i < items; ++i) {
        Wait([&] {
            return !form->Frames->Running() && !form->TimerVemra->Enabled()
                   && form->cursor().shape() == Qt::CrossCursor;
        });
        if (frame_locked) {
            const auto& all = form->Frames->AllCompletions();
            response_start = all.empty() ? 0 : all.back().ust;
            form->Frames->ClearCompletions();
        }
        const std::uint64_t intended = response_start + 300'000 + std::uint64_t(i) * 37'000;
        const QPoint at = form->mapToGlobal(QPoint(60 + 10 * i, 80));
        const std::uint64_t sent = input.ClickAt(at, intended);
        Wait([&] { return !form->Shape1->isHidden(); }, 3000);
        QTest::keyClick(form, Qt::Key_Return);
        const ItemTiming& t = Research().item_timing[std::size_t(i)];
        ++f.items;
        if (frame_locked) {
            f.exact += t.stimulus_frames == f.planned ? 1 : 0;
            if (t.stimulus_ms) {
                f.stimulus_ms.push_back(*t.stimulus_ms);
            }
            f.missed += t.frames_missed;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(40));  // the blank after it
            f.exact += blanks.Between(circle_on, circle_off) == f.planned ? 1 : 0;
            f.stimulus_ms.push_back(double(circle_off - circle_on) / 1000.0);
        }
        if (t.response_ms) {
            f.response_error.push_back(*t.response_ms - double(sent - response_start) / 1000.0);
        }
    }
    stop = true;
    for (std::thread& t : load) {
        t.join();
    }
    return f;
}

void Print(const char* what, const Figures& f)
{
    double mean = 0, sd = 0;
    for (double v : f.stimulus_ms) {
        mean += v;
    }
    mean /= std::max<std::size_t>(1, f.stimulus_ms.size());
    for (double v : f.stimulus_ms) {
        sd += (v - mean) * (v - mean);
    }
    sd = f.stimulus_ms.size() > 1 ? std::sqrt(sd / double(f.stimulus_ms.size() - 1)) : 0.0;
    const auto [lo, hi] = std::minmax_element(f.stimulus_ms.begin(), f.stimulus_ms.end());
    double worst = 0;
    for (double e : f.response_error) {
        worst = std::max(worst, std::abs(e));
    }
    std::printf("%-22s exact %d frames: %2d of %2d (%5.1f %%); stimulus_ms mean %.2f sd %.2f "
                "min %.2f max %.2f; frames missed %s; response_ms vs. XTEST click: worst %.3f ms "
                "(%zu clicks)\n",
                what, f.planned, f.exact, f.items, 100.0 * f.exact / std::max(1, f.items), mean, sd,
                f.stimulus_ms.empty() ? 0.0 : *lo, f.stimulus_ms.empty() ? 0.0 : *hi,
                what[0] == 't' ? "(not counted by the timer)" : QByteArray::number(f.missed).constData(),
                worst, f.response_error.size());
    if (f.start_to_first_frame_ms >= 0) {
        std::printf("%-22s Start Task to the first item frame on the screen: %.1f ms\n", what,
                    f.start_to_first_frame_ms);
    }
    std::fflush(stdout);
}

int RunAll(int argc, char** argv)
{
    QApplication application(argc, argv);
    const int items = argc > 1 ? std::max(4, std::atoi(argv[1]) / 4 * 4) : 24;
    BlankLog blanks;
    std::printf("bench_presentation: %d items at 3000/100/2000 ms, no second task, Xvfb 60 Hz\n", items);
    for (bool busy : {false, true}) {
        const Figures locked = RunResearch(true, busy, items, blanks);
        Print(busy ? "frame-locked, busy" : "frame-locked, idle", locked);
        const Figures timer = RunResearch(false, busy, items, blanks);
        Print(busy ? "timer, busy" : "timer, idle", timer);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    return RunOnOwnXServer("bench_presentation", RunAll, argc, argv);
}
