// The journal of a research driven through the task window: which ends of
// a run remove it and which leave it for the next start (a scored research
// keeps it until it is stored or its archive saved), the next start telling
// the examiner once per journal left behind, and the warning between items
// when the journal stops.
#include "support/TaskRun.h"
#include "support/AppFixture.h"

#include "run/Journal.h"
#include "run/Random.h"
#include "run/Sequencer.h"
#include "run/SuperTimer.h"
#include "run/Unit2.h"
#include "scoring/Scoring.h"
#include "settings/Unit5.h"
#include "app/Unit1.h"

#include <QDir>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

using namespace vemra;

namespace {

class JournalFixture {
public:
    JournalFixture()
    {
        FixRandomSeedForTesting(5u);
        data = app.dir.filePath(QStringLiteral("data"));
        SetResearchDataFolder(data);
        app.createDatabase();
        start();
    }
    ~JournalFixture()
    {
        app.windows.reset();
        CloseRunJournal();
        ReleaseScoredJournal();
        SetInsertForTesting({});
        SetResearchDataFolder(QString());
        FixRandomSeedForTesting(std::nullopt);
    }

    // The program started (again): the windows made anew, after the end of
    // the program before, which closes the journal of the research it held.
    void start()
    {
        ReleaseScoredJournal();
        app.windows.reset();
        app.script.clear();
        app.start();
        form = Form2;
        form->TimerVemra->SetManualForTesting(true);
        form->Sleep = [](int) {};
        Form5->settings.second = NoSecondTask;
        Form5->settings.items = 4;
    }

    void begin(bool real)
    {
        form->show();
        QTest::mouseClick(form->Next, Qt::LeftButton);
        QTest::mouseClick(real ? form->StartTask : form->Training, Qt::LeftButton);
    }

    // Runs the current item to its response and answers it on its stimulus.
    void answer() { test::AnswerOnStimulus(form); }

    QStringList journals() const
    {
        return QDir(QDir(data).filePath(QStringLiteral("journal"))).entryList({QStringLiteral("*.journal")});
    }

    QStringList recovered() const
    {
        return QDir(QDir(data).filePath(QStringLiteral("recovered"))).entryList(QDir::Files);
    }

    test::AppFixture app;
    QString data;
    TForm2* form = nullptr;
};

} // namespace

class RunJournalTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void endsOfARun_data()
    {
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("journal_left");
        QTest::addColumn<QString>("told");  // at the next start
        QTest::newRow("scored and stored") << "scored" << false << QString();
        QTest::newRow("scored, the store fails") << "store fails" << true
                                                  << QStringLiteral("interrupted after 4 of 4 items");
        QTest::newRow("scored without database saving")
            << "not stored" << true << QStringLiteral("interrupted after 4 of 4 items");
        QTest::newRow("cancelled by the examiner's Yes") << "cancelled" << false << QString();
        QTest::newRow("training") << "training" << false << QString();
        QTest::newRow("closed without a question (save_w off)")
            << "closed" << true << QStringLiteral("interrupted after 2 of 4 items");
    }

    void endsOfARun()
    {
        QFETCH(QString, end);
        QFETCH(bool, journal_left);
        QFETCH(QString, told);
        JournalFixture f;
        const bool training = end == QLatin1String("training");
        Form5->settings.save_w = end != QLatin1String("closed");
        Form5->settings.save_db = end != QLatin1String("not stored");
        if (end == QLatin1String("store fails")) {
            SetInsertForTesting([](ResearchDatabase&, const ResearchRow&, QString* error) -> qint64 {
                *error = QStringLiteral("disk I/O error");
                return -1;
            });
        }
        f.begin(!training);
        f.answer();
        f.answer();
        // Two items in, a real research has its journal, a training run none.
        QCOMPARE(f.journals().size(), training ? 0 : 1);
        if (end == QLatin1String("cancelled")) {
            f.app.script.answers = {MessageAnswer::No};
            f.form->close();
            QVERIFY(f.form->isVisible());
            QCOMPARE(f.journals().size(), 1);
            f.app.script.answers = {MessageAnswer::Yes};
            f.form->close();
        } else if (end == QLatin1String("closed")) {
            f.form->close();
        } else {
            f.answer();
            f.answer();
        }
        QVERIFY(f.form->isHidden());
        QCOMPARE(f.journals().size(), journal_left ? 1 : 0);
        QVERIFY(RunJournal() == nullptr);

        // The next start tells of a journal left behind, once.
        f.start();
        QCOMPARE(f.app.script.messages().size(), journal_left ? 1 : 0);
        QCOMPARE(f.recovered().size(), journal_left ? 1 : 0);
        QVERIFY(f.journals().isEmpty());
        if (journal_left) {
            QVERIFY2(f.app.script.messages().first().contains(told), qPrintable(f.app.script.messages().first()));
            QCOMPARE(f.app.script.shown.first().icon, MessageIcon::Warning);
        }
        f.start();
        QVERIFY(f.app.script.messages().isEmpty());
    }

    void scoredResearchKeepsItsJournalUntilItsArchiveIsSaved()
    {
        // The store fails: the research is only in memory, and its journal
        // stays until the examiner saves its archive.
        JournalFixture f;
        SetInsertForTesting([](ResearchDatabase&, const ResearchRow&, QString* error) -> qint64 {
            *error = QStringLiteral("disk I/O error");
            return -1;
        });
        f.begin(true);
        for (int i = 0; i < 4; ++i) {
            f.answer();
        }
        QVERIFY(f.form->isHidden());
        QVERIFY(f.app.script.messages().join(QLatin1Char('\n')).contains(QStringLiteral("disk I/O error")));
        QCOMPARE(f.journals().size(), 1);
        QVERIFY(ScoredResearchJournal() != nullptr);
        // Another program started meanwhile leaves it alone: it is in use.
        QVERIFY(RecoverJournals(f.data).empty());

        const QString archive = f.app.dir.filePath(QStringLiteral("saved.txt"));
        f.app.script.files = {archive};
        Form1->btn5->click();
        QVERIFY(QFile::exists(archive));
        QVERIFY(f.journals().isEmpty());
        QVERIFY(ScoredResearchJournal() == nullptr);
    }

    void journalThatStopsIsReportedBetweenItems()
    {
        // The journal's disk refuses item 2's record: the examiner is told
        // once, when item 2 ends and before item 3 starts; the research
        // runs to its end and is stored.
        JournalFixture f;
        f.begin(true);
        f.answer();
        QCOMPARE(f.journals().size(), 1);
        const QString journal = QDir(QDir(f.data).filePath(QStringLiteral("journal"))).filePath(f.journals().first());
        struct rlimit old_limit {};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
        auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = old_limit;
        limit.rlim_cur = rlim_t(QFileInfo(journal).size() + 40);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
        f.answer();
        setrlimit(RLIMIT_FSIZE, &old_limit);
        std::signal(SIGXFSZ, old_handler);
        QCOMPARE(f.app.script.messages().size(), 1);
        const QString warning = f.app.script.messages().first();
        QVERIFY2(warning.startsWith(QStringLiteral("The journal that keeps this research's finished items stopped "
                                                   "at item 2 (%1):\n%2\n")
                                        .arg(qt_error_string(EFBIG), QDir::toNativeSeparators(journal))),
                 qPrintable(warning));
        QCOMPARE(f.app.script.shown.first().icon, MessageIcon::Warning);
        QCOMPARE(Research().item_index, 2);
        QVERIFY(f.form->TimerVemra->Enabled());  // item 3 runs after the warning
        f.answer();
        f.answer();
        QVERIFY(f.form->isHidden());
        QCOMPARE(f.app.script.messages().filter(QStringLiteral("The journal that keeps")).size(), 1);
        QVERIFY(f.app.script.messages().last().contains(QStringLiteral("successfully stored")));
        QVERIFY(f.journals().isEmpty());
    }

    void journalThatCannotBeMadeIsReported()
    {
        // A file where the journal folder belongs: the examiner is warned
        // before the first item, and the research runs to its end.
        JournalFixture f;
        QVERIFY(QDir().mkpath(f.data));
        QFile blocker(QDir(f.data).filePath(QStringLiteral("journal")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        f.begin(true);
        QCOMPARE(f.app.script.messages().size(), 1);
        QVERIFY(f.app.script.messages().first().startsWith(
            QStringLiteral("The journal that keeps this research's finished items")));
        QCOMPARE(f.app.script.shown.first().icon, MessageIcon::Warning);
        QVERIFY(f.form->TimerVemra->Enabled());
        for (int i = 0; i < 4; ++i) {
            f.answer();
        }
        QVERIFY(f.form->isHidden());
        QCOMPARE(Research().item_index, 4);
    }
};

QTEST_MAIN(RunJournalTest)
#include "tst_run_journal.moc"
