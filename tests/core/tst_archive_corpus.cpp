// Replays the regression corpus of archive files (tests/data/archive-corpus):
// each file's name says the outcome the loader must reach; files found by the
// fuzzer (any-...) must load or fail cleanly. Under both decimal separators.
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

    ResearchResults results;
    ResearchState state;
    const ArchiveLoadOutcome outcome = OpenArchiveText(text, results, state);
    SetDecimalSeparatorForTesting(QString());

    const QString name = QFileInfo(path).fileName();
    const QString expected = name.section(QLatin1Char('-'), 0, 0);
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
