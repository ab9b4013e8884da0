// Event markers while a research is presented frame-locked through the X
// Present extension: a research of 24 items (1000/100/500 ms, no second
// task) with markers off and with markers on a pseudo-terminal that stands
// in for the trigger interface, each once on an idle machine and once with
// every other core busy. The benchmark starts an Xvfb of its own (60 Hz
// simulated blank).
//
//   bench_markers [items]
//
// Per run: the presentation's frame timing (stimuli shown for exactly the
// planned frames, the measured stimulus time, frames missed), so that the
// runs with markers on and off can be set side by side; with markers on,
// the distribution of (written_ms - frame_ms) over every presented event
// (item start, stimulus onset and offset, response phase), split into the
// time the display's completion event took to reach the program and the
// time from there to the write; and, by the benchmark's own reader of the
// pseudo-terminal's other end, when each byte arrived there, as a recorder
// would take it.
#include "OwnXServer.h"
#include "support/AppFixture.h"
#include "support/PseudoTerminal.h"

#include "app/Unit1.h"
#include "run/FramePresenter.h"
#include "run/MarkerPort.h"
#include "run/Unit2.h"
#include "settings/ResearchSettings.h"
#include "settings/Unit5.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace vemra;

namespace {

// The program's own event loop until `done` (QTest's waits sleep between
// their rounds of events, which would delay every frame's completion).
template <typename Done>
void RunUntil(Done done, int timeout_ms = 20000)
{
    QEventLoop loop;
    QTimer check;
    check.setInterval(20);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) {
            loop.quit();
        }
    });
    QTimer::singleShot(timeout_ms, &loop, &QEventLoop::quit);
    check.start();
    if (!done()) {
        loop.exec();
    }
}

struct Figures {
    int items = 0;
    int planned = 0;
    int exact = 0;
    std::vector<double> stimulus_ms;
    int missed = 0;
    std::vector<double> after_frame;  // written_ms - frame_ms
    std::vector<double> delivery;     // the completion's arrival at the program - its time
    std::vector<double> other_end;    // the byte's arrival at the port's other end - the frame's time
    int out_of_order = 0;             // bytes read that are not the recorded markers, in order
    std::vector<double> after_seen;   // written - the completion's arrival
    int markers = 0;
    int not_sent = 0;
    bool watched = false;  // the completions were waited for on a thread of their own
};

Figures RunResearch(bool markers, bool busy, int items)
{
    QTemporaryDir dir;
    UseStationSettingsForTesting(dir.filePath(QStringLiteral("station.ini")));
    test::PseudoTerminal pty;
    pty.StartReading();
    RunMarkerStation().enabled = markers;
    RunMarkerStation().device = pty.device();
    test::AppFixture app;
    app.createDatabase();
    app.start();
    ResearchSettings& settings = Form5->settings;
    settings.second = NoSecondTask;
    settings.items = items;
    settings.timer1 = 1000;
    settings.timer2 = 100;
    settings.timer3 = 500;
    TForm2* form = Form2;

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
    Figures f;
    if (!form->PrepareMarkers() || form->MarkersOn() != markers) {
        std::fprintf(stderr, "bench_markers: the marker port %s did not open\n", qPrintable(pty.device()));
    }
    form->show();
    if (!QTest::qWaitForWindowExposed(form)) {
        std::fprintf(stderr, "bench_markers: the task window was not shown\n");
    }
    QTest::mouseClick(form->Next, Qt::LeftButton);
    // When each completion first reached the program, by its time (UST):
    // on the frame watcher's thread or, without one, on the window's.
    std::mutex seen_mutex;
    std::map<std::uint64_t, std::uint64_t> seen;
    const auto note_seen = [&](const FrameCompletion& c) {
        const std::uint64_t now = test::PseudoTerminal::NowUs();
        std::lock_guard lock(seen_mutex);
        seen.emplace(c.ust, now);
    };
    const auto completed = form->Frames->frame_completed;
    form->Frames->frame_completed = [&](const FrameCompletion& c) {
        note_seen(c);
        completed(c);
    };
    const auto completed_at_once = form->Frames->frame_completed_at_once;
    form->Frames->frame_completed_at_once = [&](const FrameCompletion& c) {
        note_seen(c);
        completed_at_once(c);
    };
    QTest::mouseClick(form->StartTask, Qt::LeftButton);
    if (!form->FrameLocked()) {
        std::fprintf(stderr, "bench_markers: the research is not frame-locked\n");
    }
    f.watched = form->Frames->Watching();
    f.planned = FramesFor(settings.timer2, form->Frames->PeriodMs());
    for (int i = 0; i < items; ++i) {
        RunUntil([&] { return !form->Frames->Running() && form->cursor().shape() == Qt::CrossCursor; });
        QTest::mouseClick(form, Qt::LeftButton, {}, QPoint(60 + 10 * i, 80));
        QTest::keyClick(form, Qt::Key_Return);
        const ItemTiming& t = Research().item_timing[std::size_t(i)];
        ++f.items;
        f.exact += t.stimulus_frames == f.planned ? 1 : 0;
        if (t.stimulus_ms) {
            f.stimulus_ms.push_back(*t.stimulus_ms);
        }
        f.missed += t.frames_missed;
    }
    RunUntil([&] { return form->isHidden(); });
    form->Frames->frame_completed = completed;
    form->Frames->frame_completed_at_once = completed_at_once;
    stop = true;
    for (std::thread& t : load) {
        t.join();
    }
    if (markers) {
        QSqlQuery q(Form1->con.database());
        q.exec(QStringLiteral("SELECT \"written_ms\", \"frame_ms\", \"code\" FROM VemraMarkers ORDER BY \"marker\""));
        double start_us = -1.0;
        // What the recorder's end read, without the lines set low between
        // markers, in the order written.
        std::vector<test::PseudoTerminal::Byte> bytes;
        for (const test::PseudoTerminal::Byte& b : pty.Bytes()) {
            if (b.value != 0) {
                bytes.push_back(b);
            }
        }
        std::size_t next_byte = 0;
        while (q.next()) {
            ++f.markers;
            if (q.value(0).isNull()) {
                ++f.not_sent;
                continue;
            }
            const test::PseudoTerminal::Byte* read = nullptr;
            if (next_byte < bytes.size() && bytes[next_byte].value == q.value(2).toInt()) {
                read = &bytes[next_byte];
            } else {
                ++f.out_of_order;
            }
            ++next_byte;
            if (!q.value(1).isNull()) {
                const double written = q.value(0).toDouble();
                const double frame = q.value(1).toDouble();
                f.after_frame.push_back(written - frame);
                // The first framed marker is the first completion of the
                // run: that fixes the run's start on the completions' clock.
                if (start_us < 0 && !seen.empty()) {
                    start_us = double(seen.begin()->first) - frame * 1000.0;
                }
                const auto at = seen.lower_bound(std::uint64_t(std::llround(start_us + frame * 1000.0)) - 2);
                if (at != seen.end() && std::abs(double(at->first) - (start_us + frame * 1000.0)) < 3.0) {
                    const double delivered = double(at->second - at->first) / 1000.0;
                    f.delivery.push_back(delivered);
                    f.after_seen.push_back(written - frame - delivered);
                    if (read) {
                        f.other_end.push_back(double(std::int64_t(read->time_us) - std::int64_t(at->first)) / 1000.0);
                    }
                }
            }
        }
    }
    UseStationSettingsForTesting(QString());
    return f;
}

QString Distribution(std::vector<double> v)
{
    if (v.empty()) {
        return QStringLiteral("-");
    }
    std::sort(v.begin(), v.end());
    const auto at = [&](double share) { return v[std::size_t(share * double(v.size() - 1) + 0.5)]; };
    const auto within = std::count_if(v.begin(), v.end(), [](double x) { return x <= 1.0; });
    return QStringLiteral("median %1 p95 %2 p99 %3 max %4 ms; within 1 ms %5 of %6")
        .arg(at(0.5), 0, 'f', 3)
        .arg(at(0.95), 0, 'f', 3)
        .arg(at(0.99), 0, 'f', 3)
        .arg(v.back(), 0, 'f', 3)
        .arg(within)
        .arg(v.size());
}

void Print(const char* what, const Figures& f)
{
    double mean = 0, sd = 0;
    for (double v : f.stimulus_ms) {
        mean += v;
    }
    mean /= double(std::max<std::size_t>(1, f.stimulus_ms.size()));
    for (double v : f.stimulus_ms) {
        sd += (v - mean) * (v - mean);
    }
    sd = f.stimulus_ms.size() > 1 ? std::sqrt(sd / double(f.stimulus_ms.size() - 1)) : 0.0;
    std::printf("%-24s exact %d frames: %2d of %2d; stimulus_ms mean %.3f sd %.3f; frames missed %d\n", what,
                f.planned, f.exact, f.items, mean, sd, f.missed);
    if (f.markers > 0) {
        std::printf("%-24s %d markers, %d not sent; written - frame completion: %s\n", "", f.markers, f.not_sent,
                    qPrintable(Distribution(f.after_frame)));
        std::printf("%-24s of which the display's event reaching the program (%s): %s\n", "",
                    f.watched ? "frame watcher" : "event loop",
                    qPrintable(Distribution(f.delivery)));
        std::printf("%-24s and from there to the write: %s\n", "", qPrintable(Distribution(f.after_seen)));
        std::printf("%-24s read at the port's other end - frame completion: %s; bytes not in order %d\n", "",
                    qPrintable(Distribution(f.other_end)), f.out_of_order);
    }
    std::fflush(stdout);
}

int RunAll(int argc, char** argv)
{
    QApplication application(argc, argv);
    const int items = argc > 1 ? std::max(4, std::atoi(argv[1]) / 4 * 4) : 24;
    std::printf("bench_markers: %d items at 1000/100/500 ms, no second task, Xvfb 60 Hz, frame-locked\n", items);
    for (bool busy : {false, true}) {
        Print(busy ? "markers off, busy" : "markers off, idle", RunResearch(false, busy, items));
        Print(busy ? "markers on, busy" : "markers on, idle", RunResearch(true, busy, items));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    return RunOnOwnXServer("bench_markers", RunAll, argc, argv);
}
