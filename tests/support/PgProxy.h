// The loopback proxy of the database tests (tests/database/pg-proxy) in
// front of the tests' PostgreSQL server: started on a free port, driven by
// its commands (pass, stall, down, up, drop-commit, lose-reply,
// hold-commit, hold-reply, hold-at TEXT, stall-at TEXT, release).
#pragma once

#include <QDebug>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

namespace vemra::test {

class PgProxy {
public:
    // Starts the proxy (VEMRA_PG_PROXY) before the server at `server_port`.
    bool start(int server_port)
    {
        process_ = std::make_unique<QProcess>();
        process_->start(qEnvironmentVariable("VEMRA_PG_PROXY"), {QString::number(server_port)});
        if (!process_->waitForStarted()) {
            qWarning() << "the proxy does not start (python3 runs it):" << process_->errorString();
            return false;
        }
        const QString line = waitFor(QStringLiteral("port "));
        port = line.mid(5).toInt();
        return port > 0;
    }
    ~PgProxy()
    {
        if (!process_) {
            return;
        }
        process_->closeWriteChannel();
        if (!process_->waitForFinished(3000)) {
            process_->kill();
            process_->waitForFinished();
        }
    }

    // Waits for a line that starts with `start` and gives it (empty after
    // `ms` without one).
    QString waitFor(const QString& start, int ms = 20000)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) {
            while (process_->canReadLine()) {
                const QString line = QString::fromUtf8(process_->readLine()).trimmed();
                if (line.startsWith(start)) {
                    return line;
                }
            }
            process_->waitForReadyRead(100);
        }
        qWarning() << "the proxy did not say" << start;
        return QString();
    }
    bool says(const QString& start, int ms = 20000) { return !waitFor(start, ms).isEmpty(); }
    // Whether a line that starts with `start` has come by now, without
    // waiting (for a timer of a test whose event loop turns meanwhile).
    bool heard(const QString& start)
    {
        while (process_->canReadLine()) {
            if (QString::fromUtf8(process_->readLine()).trimmed().startsWith(start)) {
                return true;
            }
        }
        return false;
    }
    // Sends a command and waits until it is in force.
    bool command(const QString& text)
    {
        process_->write(text.toUtf8() + '\n');
        return says(QStringLiteral("ok ") + text);
    }

    int port = 0;

private:
    std::unique_ptr<QProcess> process_;
};

} // namespace vemra::test
