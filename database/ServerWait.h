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

private:
    struct Watch;
    std::shared_ptr<Watch> watch_;
    int seconds_;
};

// One reason for a failed database operation: the database's own message
// (libpq's or SQLite's) on one line, without the driver's note of the step
// that failed, which only repeats it, and without an empty "()" where the
// server gave no error code.
QString DatabaseReason(const QSqlError& e);

// The examiner's reason for an expired wait, naming the server.
QString WaitExpiredText(const QString& server, int seconds);

} // namespace vemra
