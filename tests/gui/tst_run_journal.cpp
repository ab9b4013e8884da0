// The journal of a research driven through the task window: which ends of
// a run remove it and which leave it for the next start, and the next
// start telling the examiner once per journal left behind.
#include "support/AppFixture.h"

#include "run/Journal.h"
#include "run/Random.h"
#include "run/Sequencer.h"
#include "run/SuperTimer.h"
#include "run/Unit2.h"
#include "settings/Unit5.h"

#include <QDir>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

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
        SetResearchDataFolder(QString());
        FixRandomSeedForTesting(std::nullopt);
    }

    // The program started (again): the windows made anew.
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

    void begin(bool real)
    {
        form->show();
        QTest::mouseClick(form->Next, Qt::LeftButton);
        QTest::mouseClick(real ? form->StartTask : form->Training, Qt::LeftButton);
    }

    // Runs the current item to its response and answers it on its stimulus.
    void answer()
    {
        for (int events = 0; form->TimerVemra->Enabled() && events < 100000; ++events) {
            form->TimerVemra->Step();
        }
        const Point s = Research().stimulus[std::size_t(Research().item_index)];
        QTest::mouseClick(form, Qt::LeftButton, {}, QPoint(s.x, s.y));
        QTest::keyClick(form, Qt::Key_Return);
    }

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
        QTest::newRow("scored") << "scored" << false;
        QTest::newRow("cancelled by the examiner's Yes") << "cancelled" << false;
        QTest::newRow("training") << "training" << false;
        QTest::newRow("closed without a question (save_w off)") << "closed" << true;
    }

    void endsOfARun()
    {
        QFETCH(QString, end);
        QFETCH(bool, journal_left);
        JournalFixture f;
        const bool training = end == QLatin1String("training");
        Form5->settings.save_w = end != QLatin1String("closed");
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
            QVERIFY2(f.app.script.messages().first().contains(QStringLiteral("interrupted after 2 of 4 items")),
                     qPrintable(f.app.script.messages().first()));
            QCOMPARE(f.app.script.shown.first().icon, MessageIcon::Warning);
        }
        f.start();
        QVERIFY(f.app.script.messages().isEmpty());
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
