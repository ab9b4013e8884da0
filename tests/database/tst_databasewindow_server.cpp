// The Database window on a PostgreSQL server that goes away, stalls and
// comes back, reached through the loopback proxy: the window says that the
// server cannot be reached, keeps the rows it showed, and reads again on
// Refresh and on reopening once the server is back.
#include "app/Unit1.h"
#include "database/PagedTableModel.h"
#include "database/ResearchDatabase.h"
#include "database/ServerWait.h"
#include "database/Unit6.h"
#include "support/AppFixture.h"
#include "support/PgProxy.h"

#include <QFile>
#include <QLabel>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace vemra;

class DatabaseWindowServerTest : public QObject {
    Q_OBJECT

    QString url_;
    QString password_;
    const QString database_ = QStringLiteral("vemra_window");
    QTemporaryDir dir_;

    bool adminExec(const QString& sql, const QString& database)
    {
        bool ok = false;
        {
            QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("admin"));
            PostgresLocation pg;
            ParsePostgresLocation(url_, &pg, nullptr);
            admin.setHostName(pg.host);
            admin.setPort(pg.port);
            admin.setUserName(pg.user);
            admin.setDatabaseName(database);
            if (admin.open()) {
                QSqlQuery q(admin);
                ok = q.exec(sql);
                if (!ok) {
                    qWarning() << sql << q.lastError().text();
                }
                q.finish();
                admin.close();
            } else {
                qWarning() << admin.lastError().text();
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("admin"));
        return ok;
    }

    QString status() const { return Form6->statusText->text(); }
    QString cell(int row, int column) const { return Form6->table->index(row, column).data().toString(); }

private Q_SLOTS:
    void initTestCase()
    {
        const QString state = qEnvironmentVariable("VEMRA_TEST_PG_STATE");
        QFile url(state + QStringLiteral("/url"));
        QFile password(state + QStringLiteral("/password"));
        QVERIFY2(url.open(QIODevice::ReadOnly) && password.open(QIODevice::ReadOnly),
                 "the PostgreSQL test server is not running (see the pg_server_start test)");
        url_ = QString::fromUtf8(url.readAll()).trimmed();
        password_ = QString::fromUtf8(password.readAll()).trimmed();
        qputenv("PGPASSWORD", password_.toUtf8());
        qputenv("PGPASSFILE", dir_.filePath(QStringLiteral("no-pgpass")).toUtf8());
        QVERIFY(adminExec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(database_),
                          QStringLiteral("postgres")));
        QVERIFY(adminExec(QStringLiteral("CREATE DATABASE %1").arg(database_), QStringLiteral("postgres")));
        url_ = url_.left(url_.lastIndexOf(QLatin1Char('/')) + 1) + database_;
        QString error;
        QVERIFY2(CreateDatabase(url_, &error), qPrintable(error));
        QVERIFY(adminExec(QStringLiteral("INSERT INTO Vemra (name_, age) SELECT 'P' || g, g FROM "
                                         "generate_series(1, 5) g"),
                          database_));
        SetDatabaseWaitSeconds(2);
    }
    void cleanupTestCase()
    {
        adminExec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(database_), QStringLiteral("postgres"));
    }

    void saysWhenTheServerIsAwayAndReadsAgainWhenBack()
    {
        PostgresLocation pg;
        QVERIFY(ParsePostgresLocation(url_, &pg, nullptr));
        test::PgProxy proxy;
        QVERIFY(proxy.start(pg.port));
        test::AppFixture app;
        const QString proxied = QStringLiteral("postgresql://%1@127.0.0.1:%2/%3").arg(pg.user).arg(proxy.port).arg(database_);
        SetDatabaseLocation(proxied);
        app.start();
        QVERIFY2(Form1->con.isOpen(), qPrintable(app.script.messages().join(QLatin1Char('\n'))));
        Form6->show();
        QTRY_COMPARE(status(), QStringLiteral("Record count: 5"));
        QTRY_COMPARE(cell(4, 1), QStringLiteral("P5"));
        Form6->hide();

        // The server stopped: reopening says so and keeps the rows.
        QVERIFY(proxy.command(QStringLiteral("down")));
        Form6->show();
        QTRY_VERIFY2(status().startsWith(QStringLiteral("The database %1 cannot be reached: ").arg(Form1->con.displayName())),
                     qPrintable(status()));
        QCOMPARE(Form6->table->rowCount(), 5);
        QCOMPARE(cell(4, 1), QStringLiteral("P5"));
        // Refresh while it is away says so again.
        Form6->statusText->clear();
        QTest::mouseClick(Form6->navRefresh, Qt::LeftButton);
        QTRY_VERIFY2(status().contains(QStringLiteral("cannot be reached")), qPrintable(status()));

        // Back, with a row stored meanwhile: Refresh connects again.
        QVERIFY(proxy.command(QStringLiteral("up")));
        QVERIFY(adminExec(QStringLiteral("INSERT INTO Vemra (name_, age) VALUES ('P6', 6)"), database_));
        QTest::mouseClick(Form6->navRefresh, Qt::LeftButton);
        QTRY_COMPARE(status(), QStringLiteral("Record count: 6"));
        QTRY_COMPARE(cell(5, 1), QStringLiteral("P6"));
        Form6->hide();

        // A stall: the window is shown at once and its event loop runs
        // while the read waits; after the stated wait it names the server,
        // with the rows kept. Reopening once it passes reads again.
        QVERIFY(proxy.command(QStringLiteral("stall")));
        Form6->show();
        QVERIFY(Form6->table->reading());
        bool timer_ran = false;
        QTimer::singleShot(0, this, [&] { timer_ran = true; });
        QTRY_VERIFY(timer_ran);
        QVERIFY(Form6->table->reading());
        QTRY_VERIFY_WITH_TIMEOUT(status().contains(QStringLiteral("did not answer within 2 seconds")), 15000);
        QVERIFY2(status().contains(Form1->con.displayName()), qPrintable(status()));
        QCOMPARE(Form6->table->rowCount(), 6);
        QCOMPARE(cell(0, 1), QStringLiteral("P1"));
        Form6->hide();
        QVERIFY(proxy.command(QStringLiteral("pass")));
        Form6->show();
        QTRY_COMPARE(status(), QStringLiteral("Record count: 6"));
        Form6->hide();
    }
};

QTEST_MAIN(DatabaseWindowServerTest)
#include "tst_databasewindow_server.moc"
