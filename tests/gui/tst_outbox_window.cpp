// A research whose database cannot be reached at its end, driven through
// the windows: it is kept in the outbox before the examiner is told, its
// journal goes only once it is kept, the main window's status line counts
// what waits, and the next start, the Database window and the next
// research store it and say so once.
#include "support/TaskRun.h"
#include "support/AppFixture.h"

#include "app/Unit1.h"
#include "database/Outbox.h"
#include "database/ResearchRow.h"
#include "database/ResearchUuid.h"
#include "run/Journal.h"
#include "run/Random.h"
#include "run/Sequencer.h"
#include "run/SuperTimer.h"
#include "run/Unit2.h"
#include "settings/Unit5.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QSqlQuery>
#include <QtTest>

using namespace vemra;

namespace {

class OutboxFixture {
public:
    OutboxFixture()
    {
        FixRandomSeedForTesting(5u);
        data = app.dir.filePath(QStringLiteral("data"));
        SetResearchDataFolder(data);
        app.createDatabase();
        start();
    }
    ~OutboxFixture()
    {
        app.windows.reset();
        CloseRunJournal();
        SetResearchDataFolder(QString());
        FixRandomSeedForTesting(std::nullopt);
    }

    void start()
    {
        app.windows.reset();
        app.script.clear();
        app.start();
        form = Form2;
        form->TimerVemra->SetManualForTesting(true);
        form->Sleep = [](int) {};
        Form5->settings.second = NoSecondTask;
        Form5->settings.items = 4;
    }

    void begin()
    {
        form->show();
        form->name_->setText(QStringLiteral("Ana"));
        QTest::mouseClick(form->Next, Qt::LeftButton);
        QTest::mouseClick(form->StartTask, Qt::LeftButton);
    }

    void answer() { test::AnswerOnStimulus(form); }

    // A research of 4 items whose database becomes unreadable before its
    // last answer: only what its end shows is left in the script.
    void runWithTheDatabaseGoneAtItsEnd()
    {
        begin();
        for (int i = 0; i < 3; ++i) {
            answer();
        }
        spoilDatabase();
        app.script.clear();
        answer();
    }
    // The database file made unreadable, and put back.
    void spoilDatabase()
    {
        QFile file(app.database_path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        sound_ = file.readAll();
        file.seek(0);
        file.write(QByteArray(sound_.size(), 'x'));
        file.close();
    }
    void mendDatabase()
    {
        QFile file(app.database_path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(sound_);
        file.close();
    }

    QStringList journals() const
    {
        return QDir(QDir(data).filePath(QStringLiteral("journal"))).entryList({QStringLiteral("*.journal")});
    }
    int rows()
    {
        QSqlQuery q(Form1->con.database());
        return q.exec(QStringLiteral("SELECT COUNT(*) FROM Vemra")) && q.next() ? q.value(0).toInt() : -1;
    }

    test::AppFixture app;
    QString data;
    TForm2* form = nullptr;
    QByteArray sound_;
};

} // namespace

class OutboxWindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keptAndStoredAtTheNextStart()
    {
        OutboxFixture f;
        f.runWithTheDatabaseGoneAtItsEnd();
        QCOMPARE(f.app.script.shown.size(), 1);
        const ShownDialog& box = f.app.script.shown.first();
        QCOMPARE(box.icon, MessageIcon::Warning);
        QVERIFY2(box.text.startsWith(QStringLiteral("Sending data to the database failed. Error Description: ")),
                 qPrintable(box.text));
        QVERIFY2(box.text.contains(QStringLiteral("The research is kept on this computer, in ") +
                                   QDir::toNativeSeparators(OutboxFolder())),
                 qPrintable(box.text));
        // Kept, so its journal went; the status line counts it.
        const QStringList kept = OutboxEntries(OutboxFolder());
        QCOMPARE(kept.size(), 1);
        QVERIFY(f.journals().isEmpty());
        QCOMPARE(Form1->outbox_status->text(), QStringLiteral("1 research waits to be stored in the database."));
        QVERIFY(kept.first().contains(Research().research_uuid));

        f.mendDatabase();
        f.start();
        QCOMPARE(f.app.script.messages(),
                 QStringList{QStringLiteral("A research kept while the database could not be reached is now "
                                            "stored in the database.\n\nid= 1")});
        QVERIFY(OutboxEntries(OutboxFolder()).isEmpty());
        QCOMPARE(Form1->outbox_status->text(), QString());
        QSqlQuery q(Form1->con.database());
        QVERIFY(q.exec(QStringLiteral("SELECT name_, items FROM Vemra")) && q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("ANA"));
        QCOMPARE(q.value(1).toInt(), 4);
        // Told once: the next start has nothing to say.
        f.start();
        QCOMPARE(f.app.script.messages(), QStringList{});
    }

    // While earlier researches cannot be sent, a new one waits behind them,
    // and they go in in the order they ended.
    void waitsBehindResearchesKeptEarlier()
    {
        OutboxFixture f;
        ResearchRow earlier;
        earlier.uuid = NewResearchUuid();
        earlier.name_ = QStringLiteral("EARLIER");
        earlier.items = 4;
        QString error;
        QVERIFY(KeepInOutbox(OutboxFolder(), earlier, nullptr, &error));
        QTest::qWait(2);
        f.runWithTheDatabaseGoneAtItsEnd();
        QCOMPARE(f.app.script.shown.size(), 1);
        QCOMPARE(f.app.script.shown.first().icon, MessageIcon::Warning);
        const QStringList kept = OutboxEntries(OutboxFolder());
        QCOMPARE(kept.size(), 2);
        QVERIFY(kept.first().contains(earlier.uuid));
        QCOMPARE(Form1->outbox_status->text(), QStringLiteral("2 researches wait to be stored in the database."));
        f.mendDatabase();
        f.start();
        QSqlQuery q(Form1->con.database());
        QVERIFY(q.exec(QStringLiteral("SELECT name_ FROM Vemra ORDER BY id")));
        QStringList names;
        while (q.next()) {
            names << q.value(0).toString();
        }
        QCOMPARE(names, (QStringList{"EARLIER", "ANA"}));
    }

    // Neither stored nor kept: the examiner is told and the journal stays.
    void notKeptLeavesTheJournal()
    {
        OutboxFixture f;
        QFile blocker(OutboxFolder());
        QVERIFY(QDir().mkpath(f.data) && blocker.open(QIODevice::WriteOnly));
        blocker.close();
        f.runWithTheDatabaseGoneAtItsEnd();
        QCOMPARE(f.app.script.shown.size(), 1);
        QCOMPARE(f.app.script.shown.first().icon, MessageIcon::Error);
        QVERIFY2(f.app.script.shown.first().text.contains(QStringLiteral("could not be kept on this computer")),
                 qPrintable(f.app.script.shown.first().text));
        QCOMPARE(f.journals().size(), 1);
        f.mendDatabase();
    }

    // Kept researches go in when the Database window opens and before the
    // next research's row, in the order they were kept.
    void sentBeforeTheWindowAndTheNextRow()
    {
        OutboxFixture f;
        ResearchRow earlier;
        earlier.uuid = NewResearchUuid();
        earlier.name_ = QStringLiteral("EARLIER");
        earlier.items = 4;
        QString error;
        QVERIFY(KeepInOutbox(OutboxFolder(), earlier, nullptr, &error));
        Form1->ShowOutboxStatus();
        QCOMPARE(Form1->outbox_status->text(), QStringLiteral("1 research waits to be stored in the database."));
        f.app.script.clear();
        Form1->btn6Click();
        QCOMPARE(f.app.script.messages().size(), 1);
        QCOMPARE(f.app.script.windows(), QStringList{QStringLiteral("TForm6")});
        QCOMPARE(f.rows(), 1);
        QCOMPARE(Form1->outbox_status->text(), QString());

        earlier.uuid = NewResearchUuid();
        earlier.name_ = QStringLiteral("KEPT");
        QVERIFY(KeepInOutbox(OutboxFolder(), earlier, nullptr, &error));
        f.begin();
        for (int i = 0; i < 4; ++i) {
            f.answer();
        }
        QSqlQuery q(Form1->con.database());
        QVERIFY(q.exec(QStringLiteral("SELECT name_ FROM Vemra ORDER BY id")));
        QStringList names;
        while (q.next()) {
            names << q.value(0).toString();
        }
        QCOMPARE(names, (QStringList{"EARLIER", "KEPT", "ANA"}));
        QVERIFY(OutboxEntries(OutboxFolder()).isEmpty());
    }
};

QTEST_MAIN(OutboxWindowTest)
#include "tst_outbox_window.moc"
