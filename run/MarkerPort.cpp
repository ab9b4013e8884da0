/*
 * Writes one-byte event codes to a serial port from a writer thread and records the outcome.
 * Open() starts the thread, which opens the port and answers through `answered_`. Send() then adds
 * a record and a queue entry under `mutex_`, and Run() takes the entries in order, writes them and
 * fills in their records. `wake_` tells the thread of work or a stop and tells Open() of the
 * answer; `idle_` tells Close() and EndRun() that a marker is done. A run goes BeginRun(), Send(),
 * EndRun(), with times counted from the start given to BeginRun().
 */
#include "run/MarkerPort.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <QStringList>

#include <chrono>
#include <cerrno>
#include <cstring>

#if defined(Q_OS_UNIX)
#include <QFile>

#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vemra {

// Defined here so that the header needs no QSerialPort. Run() creates and destroys it on the
// writer thread.
struct MarkerPort::Serial {
    QSerialPort port;
};

MarkerPort::MarkerPort() = default;

MarkerPort::~MarkerPort()
{
    // Joins the writer before the members it uses are destroyed. With a drain of 0, markers still
    // queued are dropped.
    Close(0);
}

// The steady clock does not jump when the system's time is set, so differences between two
// readings stay valid.
std::uint64_t MarkerPort::NowUs()
{
    using namespace std::chrono;
    return std::uint64_t(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

namespace {

#if defined(Q_OS_UNIX)
// The device's path: a bare name is a device of /dev, as the serial port
// takes it.
QByteArray SystemLocation(const QString& device)
{
    // "ttyUSB0" becomes "/dev/ttyUSB0", while "/dev/ttyS0" and "./port" are taken as they stand.
    const bool path = device.startsWith(QLatin1Char('/')) || device.startsWith(QLatin1String("./")) ||
                      device.startsWith(QLatin1String("../"));
    return QFile::encodeName(path ? device : QStringLiteral("/dev/") + device);
}
#endif

// Why `device` is no serial port, where what it names can be seen not to be
// one (a file, a folder or a named pipe chosen by mistake): it is then not
// opened at all. Empty otherwise.
QString NotASerialPort(const QString& device)
{
#if defined(Q_OS_UNIX)
    struct stat st {};
    // stat follows links, so a link to a character device passes. A path that cannot be examined
    // passes too: opening it then gives the system's own reason.
    if (::stat(SystemLocation(device).constData(), &st) != 0 || S_ISCHR(st.st_mode)) {
        return QString();
    }
    if (S_ISDIR(st.st_mode)) {
        return QStringLiteral("it is a folder, not a serial port.");
    }
    if (S_ISFIFO(st.st_mode)) {
        return QStringLiteral("it is a named pipe, not a serial port.");
    }
    if (S_ISREG(st.st_mode)) {
        return QStringLiteral("it is a file, not a serial port.");
    }
    return QStringLiteral("it is not a serial port.");
#else
    Q_UNUSED(device);
    return QString();
#endif
}

} // namespace

bool MarkerPort::Open(const QString& device, int baud, int pulse_ms, QString* error)
{
    // Ends an earlier writer first, so that two threads do not share the queue and the port. It
    // also leaves `open_` false for the failure returns below.
    Close(0);
    device_ = device;
    if (const QString not_a_port = NotASerialPort(device); !not_a_port.isEmpty()) {
        if (error) {
            *error = not_a_port;
        }
        return false;
    }
    baud_ = baud;
    // A negative pulse counts as 0, which means no 0 byte after the code.
    pulse_ms_ = std::max(0, pulse_ms);
    {
        // The answer of an earlier Open() is cleared before the new thread starts; a leftover
        // `answered_` would end the wait below at once.
        std::lock_guard lock(mutex_);
        stop_ = false;
        answered_ = false;
        opened_ = false;
        open_error_.clear();
    }
    // The port lives on the thread that writes to it.
    thread_.reset(QThread::create([this] { Run(); }));
    thread_->start(QThread::TimeCriticalPriority);
    std::unique_lock lock(mutex_);
    // The predicate covers a thread that answers before this wait begins, as well as spurious
    // wake-ups.
    wake_.wait(lock, [this] { return answered_; });
    if (!opened_) {
        lock.unlock();
        // After a failed open Run() returns by itself, so this wait is short and needs no `stop_`.
        // `open_error_` is read once the thread has ended.
        thread_->wait();
        thread_.reset();
        if (error) {
            *error = open_error_;
        }
        return false;
    }
    open_ = true;
    return true;
}

void MarkerPort::Close(int drain_ms)
{
    if (!thread_) {
        open_ = false;
        return;
    }
    {
        std::unique_lock lock(mutex_);
        // The wait releases the mutex, so the writer can go on and Send() can still add markers.
        // With `drain_ms` 0 the condition is only checked once.
        idle_.wait_for(lock, std::chrono::milliseconds(drain_ms),
                       [this] { return queue_.empty() && !busy_; });
        // What the port has not taken by now is not sent.
        for (const Pending& p : queue_) {
            // The entry may belong to an earlier run, or its records may have been handed out by
            // EndRun(); its index then refers to nothing here.
            if (p.run == run_ && p.index < records_.size()) {
                records_[p.index].failure = QStringLiteral("The port was closed before it took the marker.");
            }
        }
        queue_.clear();
        stop_ = true;
        // Under the lock: a marker sent meanwhile from another thread (the
        // frame watcher) finds the port closed instead of the writer being
        // taken away beneath it.
        open_ = false;
    }
    wake_.notify_all();
    // Waits without the lock, because the writer needs it to finish its marker. `stop_` is seen
    // only between markers, so even Close(0) can last as long as the gap, write and pulse in
    // progress.
    thread_->wait();
    std::lock_guard lock(mutex_);
    thread_.reset();
    in_run_ = false;
}

void MarkerPort::BeginRun(std::uint64_t start_us)
{
    std::lock_guard lock(mutex_);
    start_us_ = start_us;
    // A new number disowns a marker the writer still has in hand. If run 3's marker is being
    // written when run 4 begins, Run() sees 3 != 4 and leaves the new records alone.
    ++run_;
    records_.clear();
    // What an earlier run left queued belongs to it: not sent into this one.
    queue_.clear();
    in_run_ = true;
}

void MarkerPort::Send(MarkerEvent event, int code, int item, std::optional<std::uint64_t> frame_us,
                      int gap_ms)
{
    {
        std::lock_guard lock(mutex_);
        MarkerRecord record;
        // Numbers start from 1: the first marker finds no records and becomes 1, although its
        // index in `records_` is 0.
        record.marker = int(records_.size()) + 1;
        record.item = item;
        record.event = event;
        record.code = code;
        if (frame_us) {
            // Converted to double before subtracting, so a frame completed before the start gives
            // a negative time instead of wrapping round. A start of 1000000 and a frame at 1016700
            // give 16.7 ms.
            record.frame_ms = (double(*frame_us) - double(start_us_)) / 1000.0;
        }
        records_.push_back(record);
        // The record is added before this check, so a marker sent to a closed port still appears
        // in the run, with its reason.
        if (!open_ || !thread_) {
            records_.back().failure = QStringLiteral("The marker port is not open.");
            return;
        }
        // The queue holds an index, not a pointer, since `records_` may move its elements as it
        // grows.
        queue_.push_back(Pending{records_.size() - 1, std::uint8_t(code), gap_ms, run_});
    }
    wake_.notify_one();
}

std::vector<MarkerRecord> MarkerPort::EndRun(int timeout_ms)
{
    std::unique_lock lock(mutex_);
    // `busy_` counts as well as the queue: the last marker has left the queue while it is still
    // being written.
    idle_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return queue_.empty() && !busy_; });
    for (const Pending& p : queue_) {
        if (p.run == run_ && p.index < records_.size()) {
            records_[p.index].failure =
                QStringLiteral("The port had not taken the markers before it by the end of the run.");
        }
    }
    queue_.clear();
    in_run_ = false;
    std::vector<MarkerRecord> records;
    // The swap hands over the records and leaves `records_` empty, so the writer's bounds check
    // rejects late results.
    records.swap(records_);
    return records;
}

// Runs on the writer thread only and needs a non-null `error`, which it sets when it returns
// false.
bool MarkerPort::WriteByte(std::uint8_t byte, QString* error)
{
    QSerialPort& port = serial_->port;
    const char c = char(byte);
    const QString timed_out = QStringLiteral("The port did not take the marker within %1 ms.").arg(write_timeout_ms);
    QElapsedTimer waited;
    waited.start();
#if defined(Q_OS_UNIX)
    // Straight to the device (opened non-blocking): a byte the system did
    // not take is not queued anywhere, so none goes out late, and nothing
    // is flushed that was taken before.
    const int fd = int(port.handle());
    for (;;) {
        const ssize_t n = ::write(fd, &c, 1);
        if (n == 1) {
            return true;
        }
        // A signal interrupted the call before the byte was taken, so it is tried again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The limit covers the whole call, not one wait: with 1000 ms allowed and 400 ms gone,
            // poll gets at most 600 ms.
            const int left = write_timeout_ms - int(waited.elapsed());
            if (left <= 0) {
                *error = timed_out;
                return false;
            }
            // Sleeps until the device can take a byte or the time is up. Either way the loop tries
            // the write again, and that result decides.
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, left);
            continue;
        }
        *error = QString::fromLocal8Bit(std::strerror(n < 0 ? errno : EIO));
        return false;
    }
#else
    if (port.write(&c, 1) != 1) {
        *error = port.errorString();
        port.clearError();
        return false;
    }
    // Here write() only fills the port's buffer, so the byte counts as taken once the buffer is
    // empty.
    while (port.bytesToWrite() > 0) {
        const int left = write_timeout_ms - int(waited.elapsed());
        if (left <= 0 || !port.waitForBytesWritten(left)) {
            *error = port.error() != QSerialPort::NoError && port.error() != QSerialPort::TimeoutError
                         ? port.errorString()
                         : timed_out + QStringLiteral(" It may still go out later.");
            port.clearError();
            return false;
        }
    }
    return true;
#endif
}

void MarkerPort::Run()
{
    serial_ = std::make_unique<Serial>();
    QSerialPort& port = serial_->port;
    port.setPortName(device_);
    bool ok = port.open(QIODevice::WriteOnly);
    if (ok) {
        ok = port.setBaudRate(baud_) && port.setDataBits(QSerialPort::Data8) &&
             port.setParity(QSerialPort::NoParity) && port.setStopBits(QSerialPort::OneStop) &&
             port.setFlowControl(QSerialPort::NoFlowControl);
    }
    {
        std::lock_guard lock(mutex_);
        answered_ = true;
        opened_ = ok;
        if (!ok) {
            open_error_ = port.errorString();
#if defined(Q_OS_UNIX)
            if (port.error() == QSerialPort::PermissionError) {
                const QByteArray location = SystemLocation(device_);
                struct stat st {};
                // A permission error on a device this account may write to points to the lock;
                // otherwise the device's own rights are examined.
                if (::access(location.constData(), W_OK) == 0) {
                    // The port's lock, not the device's rights: a second
                    // copy of the program, or the recorder's own software,
                    // has the port.
                    open_error_ = QStringLiteral("another program is using it (%1).").arg(open_error_);
                } else if (::stat(location.constData(), &st) == 0 && S_ISCHR(st.st_mode)) {
                    // The device's rights: on Linux the serial ports belong
                    // to a group (dialout) whose members may use them.
                    open_error_ += QStringLiteral(": this account may not write to it.");
                    const group* owner = ::getgrgid(st.st_gid);
                    // The advice is given only if the group has write permission and its name can
                    // be looked up.
                    if ((st.st_mode & S_IWGRP) && owner) {
                        open_error_ += QStringLiteral(" Members of its group %1 may: add the account to that group "
                                                      "(on Linux: sudo usermod -aG %1 followed by the account's "
                                                      "name) and log in again.")
                                           .arg(QString::fromLocal8Bit(owner->gr_name));
                    }
                }
            }
#endif
        }
    }
    wake_.notify_all();
    if (!ok) {
        port.close();
        serial_.reset();
        return;
    }

    // 0 means nothing has been written yet, so the first marker does not wait for its gap.
    std::uint64_t last_write_us = 0;
    for (;;) {
        Pending next{};
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            if (stop_) {
                break;
            }
            next = queue_.front();
            queue_.pop_front();
            // Set under the same lock as the removal, so that no waiter sees an empty queue and an
            // idle writer while a marker is in hand.
            busy_ = true;
        }
        // The gap runs from the previous code, not from the 0 after it. With a 100 ms gap and a
        // code at 5000000, a marker taken at 5030000 sleeps 70000 µs. The sleep is outside the
        // lock, so Send() is not held up.
        if (next.gap_ms > 0 && last_write_us > 0) {
            const std::uint64_t due = last_write_us + std::uint64_t(next.gap_ms) * 1000;
            const std::uint64_t now = NowUs();
            if (due > now) {
                QThread::usleep(static_cast<unsigned long>(due - now));
            }
        }
        QString error;
        const bool sent = WriteByte(next.code, &error);
        // Read before the pulse, so the recorded time is that of the code and not of its 0.
        const std::uint64_t written = NowUs();
        QString pulse_error;
        if (sent && pulse_ms_ > 0) {
            // The lines low again once the pulse has lasted its time.
            const std::uint64_t due = written + std::uint64_t(pulse_ms_) * 1000;
            const std::uint64_t now = NowUs();
            if (due > now) {
                QThread::usleep(static_cast<unsigned long>(due - now));
            }
            if (!WriteByte(0, &pulse_error)) {
                pulse_error = QStringLiteral("The 0 after the code was not sent: ") + pulse_error;
            }
        }
        {
            std::lock_guard lock(mutex_);
            // The size is checked besides the run because EndRun() empties `records_` without
            // changing `run_`.
            if (next.run == run_ && next.index < records_.size()) {
                MarkerRecord& record = records_[next.index];
                if (sent) {
                    record.written_ms = (double(written) - double(start_us_)) / 1000.0;
                    // If only the 0 failed, the record has both a written time and a failure, and
                    // MarkersNotSent() counts it as sent.
                    record.failure = pulse_error;
                } else {
                    record.failure = error;
                }
            }
            busy_ = false;
        }
        last_write_us = written;
        idle_.notify_all();
    }
    port.close();
    serial_.reset();
}

// Goes through the same Open(), Send() and EndRun() as a run, on a local port. `ok` may be null;
// it is set to false first and to true only at the end.
QString TestMarkerCodes(const MarkerStation& station, int gap_ms, bool* ok)
{
    if (ok) {
        *ok = false;
    }
    if (station.device.isEmpty()) {
        return QStringLiteral("Choose the marker port first.");
    }
    MarkerPort port;
    QString error;
    if (!port.Open(station.device, station.baud, station.pulse ? station.pulse_ms : 0, &error)) {
        return QStringLiteral("The marker port %1 cannot be opened: %2").arg(station.device, error);
    }
    port.BeginRun(MarkerPort::NowUs());
    QStringList codes;
    for (int i = 0; i < marker_event_count; ++i) {
        const int code = station.codes[std::size_t(i)];
        port.Send(MarkerEventAt(i), code, 0, std::nullopt, gap_ms);
        codes << QString::number(code);
    }
    // Allows a gap, a pulse and a write timeout per code: a 100 ms gap, 10 ms pulse and 1000 ms
    // timeout give 12 * 1110 = 13320 ms. It returns earlier once the queue is done.
    const std::vector<MarkerRecord> records =
        port.EndRun(marker_event_count * (gap_ms + station.pulse_ms + port.write_timeout_ms));
    port.Close();
    const int missing = MarkersNotSent(records);
    if (missing > 0) {
        // Section 1 is the message's second line, the one with the first reason; this depends on
        // the line order in MarkersNotSentMessage().
        return QStringLiteral("%1 of %2 codes were not sent to %3.\n%4")
            .arg(missing)
            .arg(records.size())
            .arg(station.device, MarkersNotSentMessage(records, station.device).section(QLatin1Char('\n'), 1, 1));
    }
    if (ok) {
        *ok = true;
    }
    return QStringLiteral("The port %1 took all %2 codes: %3.")
        .arg(station.device)
        .arg(records.size())
        .arg(codes.join(QLatin1Char(' ')));
}

MarkerPort& RunMarkerPort()
{
    // Made at the first call and shared by all callers; its destructor closes the port when the
    // program exits.
    static MarkerPort port;
    return port;
}

} // namespace vemra
