// Bounded waits on an open PostgreSQL connection. libpq waits for the
// server without limit once a connection is made: a server that stalls, a
// network that stops forwarding or a reply that never comes would hold the
// program forever. Every operation on the server runs under a ServerWait:
// when it makes no progress for DatabaseWaitSeconds(), the connection's
// socket is shut down, so that the blocked call returns with an error, and
// the wait counts as expired. The connection is then made again at the
// next operation. The TCP keepalives, tcp_user_timeout and the server's
// statement and idle-in-transaction time-outs (ResearchDatabase.cpp) end
// the same waits on the network's and the server's side.
#pragma once

#include <QString>

#include <memory>

class QSqlDatabase;
class QSqlError;

namespace vemra {

// How long an operation on the server may go without progress, in
// seconds: 30. Tests set a shorter time.
int DatabaseWaitSeconds();
void SetDatabaseWaitSeconds(int seconds);

// Whether a PostgreSQL connection is no longer usable (the server closed
// it, the network failed, a wait expired). False for SQLite and for a
// connection that works.
bool ConnectionLost(const QSqlDatabase& db);

class ServerWait {
public:
    // Starts the watch on the connection of `db`; for SQLite it does
    // nothing.
    explicit ServerWait(const QSqlDatabase& db, int seconds = DatabaseWaitSeconds());
    ~ServerWait();
    ServerWait(const ServerWait&) = delete;
    ServerWait& operator=(const ServerWait&) = delete;

    // Something arrived: the time starts again.
    void progress();
    // Whether the time ran out and the connection was cut.
    bool expired() const;
    int seconds() const { return seconds_; }

    struct Watch;

private:
    std::shared_ptr<Watch> watch_;
    int seconds_;
};

// Ends at once, from another thread, what a thread's PostgreSQL
// connections wait for (the examiner's Cancel). While a ServerCut::Scope
// lives on a thread, every ServerWait that thread starts answers to the
// cut: cut() ends the waits running as an expired wait does (their
// connection's socket is shut down, so that the blocked call returns with
// an error), and every wait started after it ends at once. The sockets are
// reached only through their running waits, so that a connection made
// again meanwhile is cut as well and a closed one never is.
class ServerCut {
public:
    ServerCut();
    ~ServerCut();
    ServerCut(const ServerCut&) = delete;
    ServerCut& operator=(const ServerCut&) = delete;

    class Scope {
    public:
        explicit Scope(ServerCut& cut);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        std::shared_ptr<void> previous_;
    };

    // From any thread.
    void cut();
    bool wasCut() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

// One reason for a failed database operation: the database's own message
// (libpq's or SQLite's) on one line, without the driver's note of the step
// that failed, which only repeats it, and without an empty "()" where the
// server gave no error code.
QString DatabaseReason(const QSqlError& e);

// The examiner's reason for an expired wait, naming the server.
QString WaitExpiredText(const QString& server, int seconds);

} // namespace vemra
