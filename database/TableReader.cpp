/*
 * Runs queries on a thread of their own and hands back whole results, so the caller does not wait
 * for the database. TableReader::read numbers a request and queues it to the worker, whose done
 * signal brings the same number back with the rows or an error. The two share a generation
 * counter, by which cancelPending drops reads that have not started.
 */
#include "database/TableReader.h"

#include "database/ResearchDatabase.h"
#include "database/ServerWait.h"

#include <QAtomicInteger>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace vemra {

namespace {

QString ReadError(const QSqlQuery& q, const ServerWait& wait, const QString& server)
{
    if (wait.expired()) {
        return WaitExpiredText(server, wait.seconds());
    }
    return DatabaseReason(q.lastError());
}

} // namespace

TableReadWorker::TableReadWorker(QString location, QString connection,
                                 std::shared_ptr<std::atomic<quint64>> generation)
    : location_(std::move(location))
    , connection_(std::move(connection))
    , generation_(std::move(generation))
{
}

TableReadWorker::~TableReadWorker() = default;

void TableReadWorker::read(quint64 ticket, quint64 generation, const QString& sql, const QVariantList& values)
{
    // A read sent at generation 3 is dropped once cancelPending has made it 4. No done follows for
    // its ticket.
    if (generation < generation_->load()) {
        return;
    }
    QList<QVariantList> rows;
    if (!db_) {
        // Opened here and not in the constructor, because Qt allows a connection to be used only
        // on the thread that created it.
        db_ = std::make_unique<ResearchDatabase>(connection_);
        if (!db_->open(location_)) {
            const QString error = db_->lastError();
            db_.reset();
            Q_EMIT done(ticket, rows, error);
            return;
        }
    } else if (ConnectionLost(db_->database()) && !db_->reconnect()) {
        Q_EMIT done(ticket, rows, db_->lastError());
        return;
    }
    const QSqlDatabase db = db_->database();
    QString error;
    {
        ServerWait wait(db);
        QSqlQuery q(db);
        q.setForwardOnly(true);
        bool ok = q.prepare(sql);
        for (const QVariant& v : values) {
            q.addBindValue(v);
        }
        ok = ok && q.exec();
        if (ok) {
            const int columns = q.record().count();
            while (q.next()) {
                QVariantList row;
                row.reserve(columns);
                for (int c = 0; c < columns; ++c) {
                    row << q.value(c);
                }
                rows << row;
                wait.progress();
            }
            // next() returns false both at the end and on a failure; the error tells them apart.
            // Rows read before a failure are discarded below.
            ok = !q.lastError().isValid();
        }
        if (!ok) {
            error = ReadError(q, wait, db_->displayName());
            rows.clear();
        }
    }
    Q_EMIT done(ticket, rows, error);
}

void TableReadWorker::stop()
{
    if (db_) {
        db_->close();
        db_.reset();
    }
}

TableReader::TableReader(const QString& location, QObject* parent)
    : QObject(parent)
{
    static QAtomicInteger<int> readers;
    // The number keeps connection names distinct, since Qt replaces a connection whose name is
    // used again.
    worker_ = new TableReadWorker(location, QStringLiteral("vemra-table-reader-%1").arg(++readers), generation_);
    worker_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    connect(this, &TableReader::requested, worker_, &TableReadWorker::read, Qt::QueuedConnection);
    connect(worker_, &TableReadWorker::done, this, &TableReader::done, Qt::QueuedConnection);
    thread_.start();
}

TableReader::~TableReader()
{
    // The connection is closed on its own thread before the thread ends. A
    // read still running ends within the stated wait; those not started
    // are dropped.
    cancelPending();
    // Needs the worker's event loop still running, so it comes before quit(); the blocking call
    // would deadlock on the worker's own thread.
    QMetaObject::invokeMethod(worker_, &TableReadWorker::stop, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

quint64 TableReader::read(const QString& sql, const QVariantList& values)
{
    const quint64 ticket = ++next_;
    Q_EMIT requested(ticket, generation_->load(), sql, values);
    return ticket;
}

void TableReader::cancelPending()
{
    // A read already running is not interrupted and still reports its result.
    ++*generation_;
}

} // namespace vemra
