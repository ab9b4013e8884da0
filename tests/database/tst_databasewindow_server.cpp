// The Database window on a PostgreSQL server that goes away, stalls and
// comes back, reached through the loopback proxy: the window says that the
// server cannot be reached, keeps the rows it showed, and reads again on
// Refresh and on reopening once the server is back. Its export, the
// sending of the outbox when it opens and Refresh's reconnection wait for
// the server beside the event loop, which keeps turning while the server
// stalls, and Cancel ends them.
#include "app/Unit1.h"
#include "database/Outbox.h"
#include "database/ResearchRow.h"
#include "database/ResearchUuid.h"
#include "database/PagedTableModel.h"
#include "database/ResearchDatabase.h"
#include "database/ServerWait.h"
#include "database/Unit6.h"
#include "support/TaskRun.h"
#include "support/PgAdmin.h"
#include "support/AppFixture.h"
#include "support/PgProxy.h"
#include "run/Journal.h"
#include "run/Random.h"
#include "run/Sequencer.h"
#include "run/SuperTimer.h"
#include "run/Unit2.h"
#include "settings/Unit5.h"

#include <QFile>
#include <QLabel>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QPushButton>
#include <QToolButton>

#include <functional>
#include <memory>
#include <tuple>

using namespace vemra;

class DatabaseWindowServerTest : public QObject {
    Q_OBJECT

    QString url_;
    QString password_;
    const QString database_ = QStringLiteral("vemra_window");
    QTemporaryDir dir_;

    bool adminExec(const QString& sql, const QString& database) { return test::PgAdminExec(url_, sql, database); }

    // The number a statement of the test database counts, or -1.
    int adminCount(const QString& sql) { return test::PgAdminCount(url_, sql, database_); }

    // The windows started on the server through `proxy`.
    bool startThroughProxy(test::PgProxy& proxy, test::AppFixture& app)
    {
        PostgresLocation pg;
        if (!ParsePostgresLocation(url_, &pg, nullptr) || !proxy.start(pg.port)) {
            return false;
        }
        SetDatabaseLocation(
            QStringLiteral("postgresql://%1@127.0.0.1:%2/%3").arg(pg.user).arg(proxy.port).arg(database_));
        app.start();
        return Form1->con.isOpen();
    }

    // A timer of the GUI thread that watches for the proxy's stall and then
    // counts its own rounds while a progress window runs in the background,
    // calling `during` at each.
    struct StallWatch {
        QTimer timer;
        bool stalled = false;
        int rounds_during_stall = 0;
        StallWatch(test::PgProxy& proxy, DialogScript& script, std::function<void(int)> during = {})
        {
            timer.setInterval(10);
            QObject::connect(&timer, &QTimer::timeout, [this, &proxy, &script, during] {
                if (!stalled) {
                    stalled = proxy.heard(QStringLiteral("held"));
                } else if (script.progressRunning()) {
                    ++rounds_during_stall;
                    if (during) {
                        during(rounds_during_stall);
                    }
                }
            });
            timer.start();
        }
    };

    // The one research kept in the outbox is stored now, once (the count
    // `stored_once` gives 1), and the examiner is told so once.
    void storedOnceAndSaidOnce(const DialogScript& script, const QString& stored_once)
    {
        QCOMPARE(script.messages().size(), 1);
        QVERIFY2(script.messages()[0].startsWith(QStringLiteral("A research kept while the database could not be "
                                                                "reached is now stored in the database.")),
                 qPrintable(script.messages()[0]));
        QCOMPARE(OutboxEntries(OutboxFolder()).size(), 0);
        QCOMPARE(adminCount(stored_once), 1);
    }

    // A research of one item, as the outbox keeps it.
    static ResearchRow KeptResearch()
    {
        ResearchRow row;
        row.uuid = NewResearchUuid();
        row.name_ = QStringLiteral("Kept");
        row.age = 30;
        row.gender = QStringLiteral("F");
        row.form = 1;
        row.items = 1;
        ItemRow item;
        item.item = 1;
        row.item_rows.push_back(item);
        return row;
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

    void exportsBesideTheEventLoopAndCancels()
    {
        test::PgProxy proxy;
        test::AppFixture app;
        QVERIFY2(startThroughProxy(proxy, app), qPrintable(app.script.messages().join(QLatin1Char('\n'))));
        Form6->show();
        QTRY_VERIFY(status().startsWith(QStringLiteral("Record count: ")));
        const int rows = Form6->table->rowCount();
        QVERIFY(rows > 0);
        const QString csv = dir_.filePath(QStringLiteral("table.csv"));
        const auto export_to = [&](const QString& file) {
            app.script.filters.push_back(QStringLiteral("CSV (*.csv)"));
            app.script.files.push_back(file);
            Form6->btnSave->click();
        };

        // The server stalls inside the export: the window's timers keep
        // firing, and the stated wait ends it with the server's name and
        // no file.
        QVERIFY(proxy.command(QStringLiteral("stall-at ISOLATION LEVEL REPEATABLE READ")));
        {
            StallWatch watch(proxy, app.script);
            export_to(csv);
            QVERIFY(watch.stalled);
            QVERIFY(watch.rounds_during_stall > 0);
        }
        QCOMPARE(app.script.messages(),
                 QStringList{QStringLiteral("Failed to transfer data. Error Description:\n\n") +
                             WaitExpiredText(Form1->con.displayName(), 2)});
        QVERIFY(!QFile::exists(csv));
        QVERIFY(Form6->btnSave->isEnabled());
        QVERIFY(proxy.command(QStringLiteral("pass")));

        // Cancel during a stall, while the export's connection starts its
        // session or inside its reading, ends the export at once, without
        // a message or a file: the wait alone would outlast the test.
        SetDatabaseWaitSeconds(600);
        for (const QString& at : {QStringLiteral("set_config('TimeZone'"),
                                  QStringLiteral("ISOLATION LEVEL REPEATABLE READ")}) {
            app.script.clear();
            QVERIFY(proxy.command(QStringLiteral("stall-at ") + at));
            {
                StallWatch watch(proxy, app.script, [&](int round) {
                    if (round == 3) {
                        QVERIFY(app.script.cancelProgress());
                    }
                });
                export_to(csv);
                QVERIFY2(watch.rounds_during_stall >= 3, qPrintable(at));
            }
            QCOMPARE(app.script.messages(), QStringList());
            QVERIFY(!QFile::exists(csv));
            QVERIFY(proxy.command(QStringLiteral("pass")));
        }
        SetDatabaseWaitSeconds(2);

        // The server goes away inside the export: the message names it.
        app.script.clear();
        QVERIFY(proxy.command(QStringLiteral("stall-at ISOLATION LEVEL REPEATABLE READ")));
        {
            StallWatch watch(proxy, app.script, [&](int round) {
                if (round == 3) {
                    QVERIFY(proxy.command(QStringLiteral("down")));
                }
            });
            export_to(csv);
            QVERIFY(watch.rounds_during_stall >= 3);
        }
        QCOMPARE(app.script.messages().size(), 1);
        QVERIFY2(app.script.messages()[0].startsWith(
                     QStringLiteral("Failed to transfer data. Error Description:\n\nThe database %1 cannot be reached: ")
                         .arg(Form1->con.displayName())),
                 qPrintable(app.script.messages()[0]));
        QVERIFY(!QFile::exists(csv));
        QVERIFY(proxy.command(QStringLiteral("up")));
        QVERIFY(proxy.command(QStringLiteral("pass")));
        app.script.clear();

        // Then an export writes every row.
        export_to(csv);
        QCOMPARE(app.script.messages(), QStringList());
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
        QCOMPARE(lines.size(), rows + 1);
        QVERIFY(lines.last().contains(cell(rows - 1, 1).toUtf8()));
        QCOMPARE(Form6->writtenText->text().isEmpty(), false);
        // Its bar ran to the rows counted in the export's own snapshot, over
        // every pass the format makes.
        for (const auto& [filter, target, passes] :
             {std::tuple{QStringLiteral("CSV (*.csv)"), csv, 1},
              std::tuple{QStringLiteral("SPSS (*.sav)"), dir_.filePath(QStringLiteral("table.sav")), 2}}) {
            app.script.clear();
            app.script.filters.push_back(filter);
            app.script.files.push_back(target);
            Form6->btnSave->click();
            QCOMPARE(app.script.messages(), QStringList());
            QCOMPARE(app.script.shown.last().kind, ShownDialog::Kind::Progress);
            QCOMPARE(app.script.shown.last().progressTotal, qint64(rows * passes));
            QCOMPARE(app.script.progressReports.last(), app.script.shown.last().progressTotal);
        }

        // Refresh after the connection was lost connects again on the
        // reader's thread: the window answers while the server stalls.
        QVERIFY(proxy.command(QStringLiteral("down")));
        QTest::mouseClick(Form6->navRefresh, Qt::LeftButton);
        QTRY_VERIFY2(status().contains(QStringLiteral("cannot be reached")), qPrintable(status()));
        QVERIFY(proxy.command(QStringLiteral("up")));
        QVERIFY(proxy.command(QStringLiteral("stall")));
        QTest::mouseClick(Form6->navRefresh, Qt::LeftButton);
        QVERIFY(Form6->table->reading());
        bool timer_ran = false;
        QTimer::singleShot(0, this, [&] { timer_ran = true; });
        QTRY_VERIFY(timer_ran);
        QVERIFY(Form6->table->reading());
        QVERIFY(proxy.command(QStringLiteral("pass")));
        QTRY_COMPARE(status(), QStringLiteral("Record count: %1").arg(rows));
        Form6->hide();
    }

    void sendsTheOutboxBesideTheEventLoopOnOpening()
    {
        QTemporaryDir data;
        SetResearchDataFolder(data.path());
        test::PgProxy proxy;
        test::AppFixture app;
        QVERIFY2(startThroughProxy(proxy, app), qPrintable(app.script.messages().join(QLatin1Char('\n'))));
        const ResearchRow row = KeptResearch();
        QString error;
        QVERIFY2(KeepInOutbox(OutboxFolder(), row, nullptr, &error), qPrintable(error));
        const QString stored_once =
            QStringLiteral("SELECT COUNT(*) FROM VemraUuid WHERE uuid = '%1'").arg(row.uuid);

        // The server stalls at the entry's COMMIT: the timers keep firing,
        // and Cancel leaves the entry waiting, not stored.
        QVERIFY(proxy.command(QStringLiteral("stall-at COMMIT")));
        {
            StallWatch watch(proxy, app.script, [&](int round) {
                if (round == 3) {
                    QVERIFY(app.script.cancelProgress());
                }
            });
            QTest::mouseClick(Form1->btn6, Qt::LeftButton);
            QVERIFY(watch.stalled);
            QVERIFY(watch.rounds_during_stall >= 3);
        }
        QCOMPARE(app.script.messages(), QStringList());
        QCOMPARE(app.script.windows(), QStringList{QStringLiteral("TForm6")});
        QCOMPARE(OutboxEntries(OutboxFolder()).size(), 1);
        QVERIFY(proxy.command(QStringLiteral("pass")));
        QCOMPARE(adminCount(stored_once), 0);

        // Opened again with the server back: stored once and said once.
        app.script.clear();
        QTest::mouseClick(Form1->btn6, Qt::LeftButton);
        storedOnceAndSaidOnce(app.script, stored_once);
        app.windows.reset();
        SetResearchDataFolder(QString());
    }

    // At the start the outbox is sent beside the event loop as well: a
    // server that stalls at the entry's insert does not hold the start up,
    // and Cancel leaves the entry waiting; the next start stores it.
    void sendsTheOutboxBesideTheEventLoopAtStart()
    {
        QTemporaryDir data;
        SetResearchDataFolder(data.path());
        const ResearchRow row = KeptResearch();
        QString error;
        QVERIFY2(KeepInOutbox(OutboxFolder(), row, nullptr, &error), qPrintable(error));
        const QString stored_once =
            QStringLiteral("SELECT COUNT(*) FROM VemraUuid WHERE uuid = '%1'").arg(row.uuid);
        test::PgProxy proxy;
        PostgresLocation pg;
        QVERIFY(ParsePostgresLocation(url_, &pg, nullptr) && proxy.start(pg.port));
        const QString location =
            QStringLiteral("postgresql://%1@127.0.0.1:%2/%3").arg(pg.user).arg(proxy.port).arg(database_);
        {
            test::AppFixture app;
            SetDatabaseLocation(location);
            QVERIFY(proxy.command(QStringLiteral("stall-at INSERT INTO Vemra")));
            // The stall holds every connection: the windows made after the
            // sending read from the server again once it answers.
            StallWatch watch(proxy, app.script, [&](int round) {
                if (round == 3) {
                    QVERIFY(app.script.cancelProgress());
                    QVERIFY(proxy.command(QStringLiteral("pass")));
                }
            });
            app.start();
            QVERIFY2(Form1->con.isOpen(), qPrintable(app.script.messages().join(QLatin1Char('\n'))));
            QVERIFY(watch.stalled);
            QVERIFY(watch.rounds_during_stall >= 3);
            QCOMPARE(app.script.messages(), QStringList());
            QCOMPARE(OutboxEntries(OutboxFolder()).size(), 1);
            QCOMPARE(Form1->outbox_status->text(), QStringLiteral("1 research waits to be stored in the database."));
            QCOMPARE(adminCount(stored_once), 0);
        }
        test::AppFixture app;
        SetDatabaseLocation(location);
        app.start();
        storedOnceAndSaidOnce(app.script, stored_once);
        app.windows.reset();
        SetResearchDataFolder(QString());
    }

    // A research that ends while the server stalls at its COMMIT: its row
    // is stored beside the event loop, which keeps turning, and Cancel keeps
    // the research in the outbox, not stored. The next research, with the
    // server back, stores the kept one and then its own, each once.
    void storesAResearchBesideTheEventLoop()
    {
        QTemporaryDir data;
        SetResearchDataFolder(data.path());
        FixRandomSeedForTesting(5u);
        test::PgProxy proxy;
        test::AppFixture app;
        QVERIFY2(startThroughProxy(proxy, app), qPrintable(app.script.messages().join(QLatin1Char('\n'))));
        const QString count = QStringLiteral("SELECT COUNT(*) FROM Vemra");
        const QString once = QStringLiteral("SELECT COUNT(*) - COUNT(DISTINCT uuid) FROM VemraUuid");
        const int before = adminCount(count);
        QVERIFY(before >= 0);
        for (const bool stall : {true, false}) {
            TForm2* form = Form2;
            form->TimerVemra->SetManualForTesting(true);
            form->Sleep = [](int) {};
            Form5->settings.second = NoSecondTask;
            Form5->settings.items = 4;
            form->show();
            form->name_->setText(QStringLiteral("Ana"));
            QTest::mouseClick(form->Next, Qt::LeftButton);
            QTest::mouseClick(form->StartTask, Qt::LeftButton);
            app.script.clear();
            std::unique_ptr<StallWatch> watch;
            for (int i = 0; i < 4; ++i) {
                test::RunToResponse(form);
                test::ClickOnStimulus(form);
                if (i == 3 && stall) {
                    QVERIFY(proxy.command(QStringLiteral("stall-at COMMIT")));
                    watch = std::make_unique<StallWatch>(proxy, app.script, [&](int round) {
                        if (round == 3) {
                            QVERIFY(app.script.cancelProgress());
                        }
                    });
                }
                QTest::keyClick(form, Qt::Key_Return);
            }
            const QStringList said = app.script.messages();
            if (stall) {
                QVERIFY(watch->stalled);
                QVERIFY(watch->rounds_during_stall >= 3);
                watch.reset();
                QCOMPARE(said.size(), 1);
                QVERIFY2(said[0].startsWith(QStringLiteral("Sending data to the database failed. Error Description: "
                                                           "the storing was cancelled")),
                         qPrintable(said[0]));
                QVERIFY2(said[0].contains(QStringLiteral("The research is kept on this computer")), qPrintable(said[0]));
                QCOMPARE(OutboxEntries(OutboxFolder()).size(), 1);
                QVERIFY(proxy.command(QStringLiteral("pass")));
                QCOMPARE(adminCount(count), before);
            } else {
                QCOMPARE(said.size(), 2);
                QVERIFY2(said[0].startsWith(QStringLiteral("A research kept while the database could not be "
                                                           "reached is now stored in the database.")),
                         qPrintable(said[0]));
                QVERIFY2(said[1].startsWith(QStringLiteral("Your results have been successfully stored in the "
                                                           "database.")),
                         qPrintable(said[1]));
                QCOMPARE(OutboxEntries(OutboxFolder()).size(), 0);
                QCOMPARE(adminCount(count), before + 2);
                QCOMPARE(adminCount(once), 0);
            }
        }
        app.windows.reset();
        CloseRunJournal();
        SetResearchDataFolder(QString());
        FixRandomSeedForTesting(std::nullopt);
    }
};

QTEST_MAIN(DatabaseWindowServerTest)
#include "tst_databasewindow_server.moc"
