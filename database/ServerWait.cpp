/*
 * Bounds the time that a blocked libpq call may take. A ServerWait starts a thread that sleeps
 * until a deadline and then shuts the connection's socket down, which makes the call in the other
 * thread return. ServerCut reaches the same threads from outside: its Scope puts a shared state in
 * a thread-local slot, each watched wait started there registers with it, and cut() moves their
 * deadlines to now. Where both mutexes are needed, the cut's is locked before the watch's.
 */
#include "database/ServerWait.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QVariant>

#include <libpq-fe.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace vemra {

namespace {

std::atomic<int>& WaitSeconds()
{
    static std::atomic<int> seconds{30};
    return seconds;
}

// The libpq connection behind a Qt SQL connection, or null.
PGconn* Connection(const QSqlDatabase& db)
{
    if (!db.isValid() || db.driverName() != QLatin1String("QPSQL") || !db.driver()) {
        return nullptr;
    }
    // The variant holds a pointer to the connection, so its data is the address of that pointer
    // and is dereferenced once more below. The cast checks nothing, hence the comparison of type
    // names before it.
    const QVariant handle = db.driver()->handle();
    // The driver names libpq's type by its struct tag.
    if (!handle.isValid() ||
        (qstrcmp(handle.typeName(), "pg_conn*") != 0 && qstrcmp(handle.typeName(), "PGconn*") != 0)) {
        return nullptr;
    }
    return *static_cast<PGconn* const*>(handle.constData());
}

} // namespace

int DatabaseWaitSeconds()
{
    return WaitSeconds().load();
}

void SetDatabaseWaitSeconds(int seconds)
{
    // Zero or a negative number brings back the 30 seconds.
    WaitSeconds().store(seconds > 0 ? seconds : 30);
}

bool ConnectionLost(const QSqlDatabase& db)
{
    if (!db.isValid() || db.driverName() != QLatin1String("QPSQL")) {
        return false;
    }
    PGconn* connection = Connection(db);
    return !db.isOpen() || !connection || PQstatus(connection) != CONNECTION_OK;
}

// Shared by the waiting thread, the watch thread and a cut. `mutex` guards `deadline`, `done` and
// `cut`; `expired` is atomic because it is read without the lock.
struct ServerWait::Watch {
    std::mutex mutex;
    std::condition_variable wake;
    std::chrono::steady_clock::time_point deadline;
    bool done = false;
    bool cut = false;  // the deadline is now, whatever progress comes
    std::atomic<bool> expired{false};
    std::thread thread;
};

struct ServerCut::State {
    mutable std::mutex mutex;
    bool cut = false;
    std::vector<std::weak_ptr<ServerWait::Watch>> watches;
};

namespace {

// The cut that the waits of this thread answer to, or null.
std::shared_ptr<ServerCut::State>& CurrentCut()
{
    thread_local std::shared_ptr<ServerCut::State> cut;
    return cut;
}

// Moves a watch's deadline to now; its thread then cuts the connection,
// unless the wait has ended.
void EndNow(ServerWait::Watch& watch)
{
    {
        std::lock_guard<std::mutex> lock(watch.mutex);
        watch.cut = true;
        watch.deadline = std::chrono::steady_clock::now();
    }
    watch.wake.notify_all();
}

} // namespace

// Without a live PostgreSQL connection `watch_` stays null, and the other methods then do nothing.
ServerWait::ServerWait(const QSqlDatabase& db, int seconds)
    : seconds_(seconds)
{
    PGconn* connection = Connection(db);
    if (!connection || PQstatus(connection) != CONNECTION_OK) {
        return;
    }
    const int socket = PQsocket(connection);
    if (socket < 0) {
        return;
    }
    watch_ = std::make_shared<Watch>();
    watch_->deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds_);
    watch_->thread = std::thread([watch = watch_, socket] {
        std::unique_lock<std::mutex> lock(watch->mutex);
        // progress() moves the deadline without waking this thread. With 30 seconds and progress
        // after 20, it wakes at 30, finds the deadline at 50 and sleeps again. After EndNow the
        // next turn finds the deadline passed.
        while (!watch->done) {
            if (watch->wake.wait_until(lock, watch->deadline) == std::cv_status::timeout &&
                !watch->done && std::chrono::steady_clock::now() >= watch->deadline) {
                // The blocked receive or send returns at once; libpq then
                // reports the connection as lost. The socket itself stays
                // libpq's to close.
                watch->expired = true;
#ifdef _WIN32
                ::shutdown(static_cast<SOCKET>(socket), SD_BOTH);
#else
                ::shutdown(socket, SHUT_RDWR);
#endif
                return;
            }
        }
    });
    // A cut of this thread ends this wait too, at once when it came already.
    if (const std::shared_ptr<ServerCut::State>& cut = CurrentCut()) {
        // Checking and registering under one lock leaves no gap: a cut from another thread either
        // finds this watch in the list or is seen here.
        std::lock_guard<std::mutex> lock(cut->mutex);
        if (cut->cut) {
            EndNow(*watch_);
        } else {
            // Ended waits are dropped here, or the list would grow with every operation under a
            // long-lived scope.
            std::erase_if(cut->watches, [](const std::weak_ptr<Watch>& w) { return w.expired(); });
            cut->watches.push_back(watch_);
        }
    }
}

ServerWait::~ServerWait()
{
    if (!watch_) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(watch_->mutex);
        watch_->done = true;
    }
    watch_->wake.notify_all();
    // Once joined, the thread can no longer shut down a socket whose wait is over.
    watch_->thread.join();
}

void ServerWait::progress()
{
    if (!watch_) {
        return;
    }
    std::lock_guard<std::mutex> lock(watch_->mutex);
    // After a cut, data still arriving must not push the deadline back.
    if (!watch_->cut) {
        watch_->deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds_);
    }
}

bool ServerWait::expired() const
{
    return watch_ && watch_->expired.load();
}

ServerCut::ServerCut()
    : state_(std::make_shared<State>())
{
}

ServerCut::~ServerCut() = default;

// Scopes nest: the former cut is kept and put back at the end, so they must end in reverse order
// on the thread that made them.
ServerCut::Scope::Scope(ServerCut& cut)
    : previous_(std::move(CurrentCut()))
{
    CurrentCut() = cut.state_;
}

ServerCut::Scope::~Scope()
{
    CurrentCut() = std::static_pointer_cast<ServerCut::State>(previous_);
}

void ServerCut::cut()
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Never reset, so a ServerCut serves for one cancellation.
    state_->cut = true;
    for (const std::weak_ptr<ServerWait::Watch>& weak : state_->watches) {
        // A wait that has already ended may give null here and is skipped.
        if (const std::shared_ptr<ServerWait::Watch> watch = weak.lock()) {
            EndNow(*watch);
        }
    }
    state_->watches.clear();
}

bool ServerCut::wasCut() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->cut;
}

// A text such as "ERROR: no access ()" becomes "ERROR: no access". If nothing remains, the
// driver's text is used, then a fixed sentence, so the result is never empty.
QString DatabaseReason(const QSqlError& e)
{
    QString text = e.databaseText().simplified();
    if (text.endsWith(QLatin1String("()"))) {
        text.chop(2);
        text = text.trimmed();
    }
    if (text.isEmpty()) {
        text = e.driverText().simplified();
    }
    return text.isEmpty() ? QStringLiteral("Unknown database error.") : text;
}

QString WaitExpiredText(const QString& server, int seconds)
{
    return QStringLiteral("The database server %1 did not answer within %2 seconds.").arg(server).arg(seconds);
}

} // namespace vemra
