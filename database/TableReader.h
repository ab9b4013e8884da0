// Reads for a view of a table on a database server, on a thread of their
// own with a connection of their own, so that the window showing the view
// never waits for the network: a read is asked for, and its rows arrive
// later as a signal on the asking thread. Each read is bounded by the
// stated wait (ServerWait.h); a connection that was lost is made again at
// the next read.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QThread>
#include <QVariant>

#include <atomic>
#include <memory>

namespace vemra {

class ResearchDatabase;

// The worker, living on the reader's thread.
class TableReadWorker : public QObject {
    Q_OBJECT
public:
    TableReadWorker(QString location, QString connection, std::shared_ptr<std::atomic<quint64>> generation);
    ~TableReadWorker() override;

public Q_SLOTS:
    void read(quint64 ticket, quint64 generation, const QString& sql, const QVariantList& values);
    void stop();

Q_SIGNALS:
    void done(quint64 ticket, const QList<QVariantList>& rows, const QString& error);

private:
    QString location_;
    QString connection_;
    std::shared_ptr<std::atomic<quint64>> generation_;
    std::unique_ptr<ResearchDatabase> db_;
};

class TableReader : public QObject {
    Q_OBJECT
public:
    // Reads from the database at `location` (a PostgreSQL URL).
    explicit TableReader(const QString& location, QObject* parent = nullptr);
    ~TableReader() override;

    // Asks for the rows of `sql` with `values` bound; the answer comes as
    // done() with the ticket returned.
    quint64 read(const QString& sql, const QVariantList& values);
    // The reads asked for until now that have not started are dropped: no
    // answer comes for them.
    void cancelPending();

Q_SIGNALS:
    void done(quint64 ticket, const QList<QVariantList>& rows, const QString& error);
    void requested(quint64 ticket, quint64 generation, const QString& sql, const QVariantList& values);

private:
    QThread thread_;
    TableReadWorker* worker_ = nullptr;
    quint64 next_ = 0;
    std::shared_ptr<std::atomic<quint64>> generation_ = std::make_shared<std::atomic<quint64>>(0);
};

} // namespace vemra
