// Replays the regression corpus of archive files (tests/data/archive-corpus):
// each file's name says the outcome the loader must reach; files found by the
// fuzzer (any-...) must load or fail cleanly. Under both decimal separators,
// each file opened over a research already in memory: a file refused in its
// head leaves that research as it was, one damaged further on has replaced
// it, and a failure has its message.
#include "base/Locale.h"
#include "run/ResearchState.h"
#include "scoring/Archive.h"
#include "scoring/ResearchResults.h"
#include "support/ArchiveChecks.h"

#include <QDir>
#include <QTest>

using namespace vemra;

class TestArchiveCorpus : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void corpus_data();
    void corpus();
};

void TestArchiveCorpus::corpus_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("separator");
    const QDir dir(qEnvironmentVariable("VEMRA_TEST_DATA") + QStringLiteral("/archive-corpus"));
    const QStringList files = dir.entryList(QDir::Files, QDir::Name);
    QVERIFY2(files.size() >= 20, qPrintable(dir.path()));
    for (const QString& separator : {QStringLiteral("."), QStringLiteral(",")}) {
        for (const QString& name : files) {
            QTest::newRow(qPrintable(name + QStringLiteral(" ") + separator))
                << dir.filePath(name) << separator;
        }
    }
}

void TestArchiveCorpus::corpus()
{
    QFETCH(QString, path);
    QFETCH(QString, separator);
    SetDecimalSeparatorForTesting(separator);
    QString text;
    QString error;
    QCOMPARE(ReadArchiveFile(path, &text, &error), ArchiveReadOutcome::Read);

    // The research in memory before the file is opened: three items, a
    // count that no file of the corpus has.
    const std::vector<Point> earlier{{1, 1}, {2, 2}, {3, 3}};
    ResearchResults results;
    ResearchState state;
    state.item_count = int(earlier.size());
    state.stimulus = earlier;
    const ArchiveLoadOutcome outcome = OpenArchiveText(text, results, state);
    SetDecimalSeparatorForTesting(QString());

    const QString name = QFileInfo(path).fileName();
    const QString expected = name.section(QLatin1Char('-'), 0, 0);
    // Refused after the head: the item count and the items are already the
    // file's.
    const QStringList unsupported_past_head = {
        QStringLiteral("unsupported-bin-count.txt"),
        QStringLiteral("unsupported-bin-count-nul.txt"),
        QStringLiteral("unsupported-cut-in-item-table.txt"),
    };
    const QHash<QString, ArchiveLoadOutcome> outcomes = {
        {QStringLiteral("loaded"), ArchiveLoadOutcome::Loaded},
        {QStringLiteral("unsupported"), ArchiveLoadOutcome::Unsupported},
        {QStringLiteral("numeric"), ArchiveLoadOutcome::NumericParameters},
        {QStringLiteral("coordinates"), ArchiveLoadOutcome::Coordinates},
        {QStringLiteral("quadrants"), ArchiveLoadOutcome::QuadrantSums},
    };
    if (expected != QLatin1String("any")) {
        QVERIFY2(outcomes.contains(expected), qPrintable(name));
        QCOMPARE(outcome, outcomes.value(expected));
        const bool refused = outcome == ArchiveLoadOutcome::Unsupported ||
                             outcome == ArchiveLoadOutcome::NumericParameters;
        const bool replaced = !refused || unsupported_past_head.contains(name);
        QCOMPARE(state.item_count != int(earlier.size()), replaced);
        if (!replaced) {
            // Nothing was sized from a damaged count.
            QCOMPARE(state.stimulus, earlier);
            QCOMPARE(results.grid1.rowCount(), ResearchResults().grid1.rowCount());
        }
    }
    if (outcome != ArchiveLoadOutcome::Loaded) {
        QVERIFY(!ArchiveLoadMessage(outcome).isEmpty());
    }
    if (outcome == ArchiveLoadOutcome::Coordinates) {
        // The header and the tables already show the file's texts.
        ArchiveReader reader(text);
        reader.next();  // the magic
        QVERIFY(results.header.contains(QStringLiteral("Name and surname: ") + reader.next() +
                                        QLatin1Char('\n')));
        QCOMPARE(results.grid1.cell(0, 0), QStringLiteral("Item"));
    }
    // Whatever the file, the state stays consistent and bounded, and a
    // loaded research opens again from the text it would be saved as.
    SetDecimalSeparatorForTesting(separator);
    const QString violation = test::ArchiveLoadViolation(text, outcome, results, state);
    SetDecimalSeparatorForTesting(QString());
    QVERIFY2(violation.isEmpty(), qPrintable(violation));
}

QTEST_GUILESS_MAIN(TestArchiveCorpus)
#include "tst_archive_corpus.moc"
