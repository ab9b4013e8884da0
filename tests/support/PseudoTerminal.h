// A pseudo-terminal pair standing in for a trigger interface: the program
// writes its markers to the slave's device, and a thread of the test reads
// the master's end, stamping every byte with the monotonic clock on
// arrival.
#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <pty.h>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vemra::test {

class PseudoTerminal {
public:
    struct Byte {
        std::uint8_t value;
        std::uint64_t time_us;
    };

    PseudoTerminal()
    {
        char name[256] = {};
        if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
            master_ = slave_ = -1;
            return;
        }
        device_ = QString::fromLocal8Bit(name);
        termios raw{};
        tcgetattr(slave_, &raw);
        cfmakeraw(&raw);
        tcsetattr(slave_, TCSANOW, &raw);
    }
    ~PseudoTerminal()
    {
        CloseMaster();
        if (slave_ >= 0) {
            ::close(slave_);
        }
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool ok() const { return master_ >= 0; }
    // The device the program opens, e.g. /dev/pts/7.
    QString device() const { return device_; }

    // Reads the master's end until destroyed.
    void StartReading()
    {
        reader_ = std::thread([this] {
            while (!stop_) {
                pollfd p{master_, POLLIN, 0};
                if (::poll(&p, 1, 20) <= 0) {
                    continue;
                }
                std::uint8_t buffer[256];
                const ssize_t n = ::read(master_, buffer, sizeof buffer);
                const std::uint64_t now = NowUs();
                if (n <= 0) {
                    continue;
                }
                std::lock_guard lock(mutex_);
                for (ssize_t i = 0; i < n; ++i) {
                    bytes_.push_back(Byte{buffer[i], now});
                }
            }
        });
    }

    std::vector<Byte> Bytes()
    {
        std::lock_guard lock(mutex_);
        return bytes_;
    }
    std::vector<int> Values()
    {
        std::vector<int> values;
        for (const Byte& b : Bytes()) {
            values.push_back(b.value);
        }
        return values;
    }

    // The trigger interface unplugged: writes to the slave fail from now.
    void CloseMaster()
    {
        stop_ = true;
        if (reader_.joinable()) {
            reader_.join();
        }
        if (master_ >= 0) {
            ::close(master_);
            master_ = -1;
        }
    }

    static std::uint64_t NowUs()
    {
        using namespace std::chrono;
        return std::uint64_t(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
    }

private:
    int master_ = -1;
    int slave_ = -1;
    QString device_;
    std::thread reader_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Byte> bytes_;
};

} // namespace vemra::test
