// The serial port that event markers are written to, 8N1 at the station's
// speed. Every write happens on a thread of the port's own: Send() only
// queues the marker and returns, so that a slow or blocked port delays the
// markers, never the presentation. The thread stamps each marker with the
// time its byte was handed to the system, on the monotonic clock of the
// timing record, or records why it was not sent.
#pragma once

#include "run/Markers.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vemra {

class MarkerPort {
public:
    MarkerPort();
    ~MarkerPort();
    MarkerPort(const MarkerPort&) = delete;
    MarkerPort& operator=(const MarkerPort&) = delete;

    // Opens `device` at `baud`, 8N1, without flow control. With `pulse_ms`
    // above 0 every code is followed by a 0 once that time has passed. On
    // failure `error` holds the system's reason and nothing was written.
    bool Open(const QString& device, int baud, int pulse_ms, QString* error);
    // Writes what is queued (waiting up to `drain_ms`) and closes the port.
    void Close(int drain_ms = 1000);
    bool IsOpen() const { return open_; }
    QString Device() const { return device_; }

    // The longest a write may wait for the port to take its byte; a marker
    // not taken by then is recorded as not sent.
    int write_timeout_ms = 1000;

    // Starts the markers of a run whose times count from `start_us`.
    void BeginRun(std::uint64_t start_us);
    // Queues a marker of the run; `frame_us` is the completion of the frame
    // it marks. `gap_ms` holds its write back that long after the previous
    // one (the test of the codes).
    void Send(MarkerEvent event, int code, int item, std::optional<std::uint64_t> frame_us = {},
              int gap_ms = 0);
    // Waits up to `timeout_ms` for the queued markers and returns every
    // marker of the run in order; one still queued is recorded as not sent.
    std::vector<MarkerRecord> EndRun(int timeout_ms);
    // Whether a run's markers are being kept.
    bool InRun() const { return in_run_; }

    // Microseconds on the monotonic clock (the clock of the frames' times).
    static std::uint64_t NowUs();

private:
    struct Pending {
        std::size_t index;
        std::uint8_t code;
        int gap_ms;
        unsigned run;  // the run it belongs to
    };
    void Run();
    bool WriteByte(std::uint8_t byte, QString* error);

    struct Serial;
    std::unique_ptr<Serial> serial_;
    std::unique_ptr<QThread> thread_;
    bool opened_ = false;  // the thread's answer to Open
    bool answered_ = false;
    QString open_error_;
    int baud_ = 0;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Pending> queue_;
    std::vector<MarkerRecord> records_;
    bool busy_ = false;
    bool stop_ = false;
    // Read by the thread that marks the frames as well.
    std::atomic<bool> open_{false};
    std::atomic<bool> in_run_{false};
    QString device_;
    int pulse_ms_ = 0;
    std::uint64_t start_us_ = 0;
    unsigned run_ = 0;
};

// The settings window's "Test markers": writes every code of `station` once,
// in the order of the events, `gap_ms` apart, on a port opened for the test
// alone, and says whether the port took them. `ok` tells whether all were.
QString TestMarkerCodes(const MarkerStation& station, int gap_ms, bool* ok = nullptr);

// The program's marker port: open from Start until the task window closes,
// when the station has markers on.
MarkerPort& RunMarkerPort();

} // namespace vemra
