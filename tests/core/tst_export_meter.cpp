// The export's progress on standard error, with a clock the test sets: what
// each line says, how often a line comes, and the line redrawn in place on
// a terminal.
#include "database/export/ADOExport.h"
#include "database/export/ExportMeter.h"

#include <QTest>

#include <cstdio>

using namespace vemra;

namespace {

// What the meter wrote to its file.
QByteArray Written(std::FILE* f)
{
    // The file is read through the same stream the meter wrote to. The position after the last
    // write serves as the size, and rewind makes the switch from writing to reading valid.
    std::fflush(f);
    const long size = std::ftell(f);
    QByteArray bytes(size, Qt::Uninitialized);
    std::rewind(f);
    const size_t n = std::fread(bytes.data(), 1, size_t(size), f);
    // The array starts uninitialised, so a short read has to cut it to the n bytes that came.
    bytes.resize(qsizetype(n));
    return bytes;
}

} // namespace

class TestExportMeter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void text_data();
    void text();
    void plainLinesComeAtMostEveryFiveSeconds();
    void terminalLineIsRedrawnInPlace();
    void quietShowsNothing();
};

// The count done runs on over all passes, while total is the rows of one pass. In "second pass"
// 1,500,000 of 2 x 1,000,000 is 75%, the rows written are what lies beyond the first pass,
// 500,000, and the rest at 500,000 rows/s takes 1 second. "hours left" has 9,999,000 rows to go at
// 1,000 rows/s, which is 9,999 seconds or 2:46:39, and its 0.01% is cut to 0%. After 3 ms no rate
// is shown yet, and a total of 0 drops both the percentage and the time left.
void TestExportMeter::text_data()
{
    QTest::addColumn<qint64>("done");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<int>("passes");
    QTest::addColumn<qint64>("elapsed");
    QTest::addColumn<QString>("expected");
    QTest::newRow("one pass") << qint64(250000) << qint64(1000000) << 1 << qint64(2000)
                              << "250,000 of 1,000,000 rows written, 25%, 125,000 rows/s, 0:06 left";
    QTest::newRow("survey pass") << qint64(500000) << qint64(1000000) << 2 << qint64(1000)
                                 << "checking the rows, 25%, 500,000 rows/s, 0:03 left";
    QTest::newRow("second pass") << qint64(1500000) << qint64(1000000) << 2 << qint64(3000)
                                 << "500,000 of 1,000,000 rows written, 75%, 500,000 rows/s, 0:01 left";
    QTest::newRow("hours left") << qint64(1000) << qint64(10000000) << 1 << qint64(1000)
                                << "1,000 of 10,000,000 rows written, 0%, 1,000 rows/s, 2:46:39 left";
    QTest::newRow("just begun") << qint64(1) << qint64(5000) << 1 << qint64(3) << "1 of 5,000 rows written, 0%";
    QTest::newRow("done") << qint64(5000) << qint64(5000) << 1 << qint64(10)
                          << "5,000 of 5,000 rows written, 100%, 500,000 rows/s";
    QTest::newRow("total unknown") << qint64(700) << qint64(0) << 1 << qint64(1000) << "700 rows written, 700 rows/s";
}

void TestExportMeter::text()
{
    QFETCH(qint64, done);
    QFETCH(qint64, total);
    QFETCH(int, passes);
    QFETCH(qint64, elapsed);
    QFETCH(QString, expected);
    QCOMPARE(ExportMeter::Text(done, total, passes, elapsed), expected);
}

void TestExportMeter::plainLinesComeAtMostEveryFiveSeconds()
{
    std::FILE* f = std::tmpfile();
    QVERIFY(f);
    // The meter's clock reads this variable by reference, so the test moves time by assigning to
    // it.
    qint64 now = 0;
    ExportMeter meter(f, ExportMeter::Mode::Plain, 12000, 1, [&] { return now; });
    // A report every second for 12 seconds: lines at 5 and 10 seconds.
    for (now = 0; now <= 12000; now += 1000) {
        // The time doubles as the row count, one row per millisecond: 5,000 of 12,000 rows is
        // 41.7%, cut to 41%.
        meter.report(now);
    }
    // The loop leaves the clock at 13,000, three seconds after the last line, and a successful
    // finish adds no plain line of its own.
    meter.finish(true);
    const QList<QByteArray> lines = Written(f).split('\n');
    std::fclose(f);
    QCOMPARE(lines.size(), 3);
    QVERIFY2(lines[0].startsWith("vemra: 5,000 of 12,000 rows written, 41%"), lines[0].constData());
    QVERIFY2(lines[1].startsWith("vemra: 10,000 of 12,000 rows written, 83%"), lines[1].constData());
    QCOMPARE(lines[2], QByteArray());  // nothing after the last line end
}

void TestExportMeter::terminalLineIsRedrawnInPlace()
{
    std::FILE* f = std::tmpfile();
    QVERIFY(f);
    qint64 now = 0;
    ExportMeter meter(f, ExportMeter::Mode::Terminal, 2000000, 1, [&] { return now; });
    meter.report(1);                 // drawn at once
    now = 50;
    meter.report(256);               // too soon: not drawn
    now = 1000;
    meter.report(1000000);
    now = 2000;
    // The last report stood at 1,000,000 rows; a successful finish draws the full total, 2,000,000
    // rows in 2 seconds.
    meter.finish(true);
    meter.finish(false);  // a failure reported after the end adds nothing
    const QByteArray shown = Written(f);
    std::fclose(f);
    const QList<QByteArray> draws = shown.split('\r');
    QCOMPARE(draws.size(), 4);  // before the first carriage return nothing
    QCOMPARE(draws[0], QByteArray());
    QCOMPARE(draws[1], QByteArray("vemra: 1 of 2,000,000 rows written, 0%"));
    QVERIFY2(draws[2].startsWith("vemra: 1,000,000 of 2,000,000 rows written, 50%, 1,000,000 rows/s, 0:01 left"),
             draws[2].constData());
    // The last draw is complete, blanks over the longer line before, and ends the line.
    QVERIFY2(draws[3].startsWith("vemra: 2,000,000 of 2,000,000 rows written, 100%, 1,000,000 rows/s"),
             draws[3].constData());
    // "100%" is one character longer than "50%", and the dropped ", 0:01 left" is eleven, so ten
    // blanks pad the text to the old length; the line end is the one byte more.
    QCOMPARE(draws[3].size(), draws[2].size() + 1);
    QVERIFY(draws[3].endsWith(" \n"));
}

void TestExportMeter::quietShowsNothing()
{
    std::FILE* f = std::tmpfile();
    QVERIFY(f);
    qint64 now = 0;
    {
        // The inner block destroys the meter before the file is read, so the check covers its
        // destructor as well. The 20 seconds go well past the five after which a plain meter
        // writes.
        ExportMeter meter(f, ExportMeter::Mode::Quiet, 100, 2, [&] { return now; });
        for (; now < 20000; now += 1000) {
            meter.report(now / 100);
        }
        meter.finish(true);
    }
    QCOMPARE(Written(f), QByteArray());
    std::fclose(f);
    QCOMPARE(ExportPasses(export_sav), 2);
    QCOMPARE(ExportPasses(export_xlsx), 1);
}

QTEST_GUILESS_MAIN(TestExportMeter)
#include "tst_export_meter.moc"
