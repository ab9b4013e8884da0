// The journal of a real research: a research run in a child process killed
// with SIGKILL after k items is recovered at the next start with exactly
// those items as the run had them (a corrected item with its correction),
// the recovered CSV read back by Python's csv module; a journal cut at any
// byte keeps the whole records before the cut; a journal still open in a
// running program is left alone.
#include "run/Journal.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <csignal>
#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif
#include <cmath>

using namespace vemra;

namespace {

// Every row of a CSV file as Python's csv module reads it: column name to text.
QList<QJsonObject> ReadCsvWithPython(const QString& path)
{
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import csv, json, sys\n"
                                 "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                                 "    rows = list(csv.reader(f, strict=True))\n"
                                 "print(json.dumps({'header': rows[0], 'rows': [dict(zip(rows[0], r)) for r in rows[1:]],"
                                 " 'widths': [len(r) for r in rows]}))\n"),
                  path});
    if (!python.waitForFinished(30000) || python.exitCode() != 0) {
        qWarning() << "python3 failed:" << python.readAllStandardError();
        return {};
    }
    const QJsonObject all = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    const int columns = static_cast<int>(all.value(QLatin1String("header")).toArray().size());
    QList<QJsonObject> rows;
    for (const QJsonValue& w : all.value(QLatin1String("widths")).toArray()) {
        if (w.toInt() != columns) {
            qWarning() << "a row of" << w.toInt() << "fields under" << columns << "columns";
            return {};
        }
    }
    for (const QJsonValue& row : all.value(QLatin1String("rows")).toArray()) {
        rows << row.toObject();
    }
    rows.prepend(QJsonObject{{QStringLiteral("header"), all.value(QLatin1String("header"))}});
    return rows;
}

// What the child reported before it was killed.
struct ChildReport {
    QList<QStringList> items;  // item, sx, sy, rx, ry, error, stimulus, answer
    Point first_response;      // of the corrected item, before the correction
    bool ready = false;
};

ChildReport RunAndKill(const QString& folder, int items, int second, int k, int corrected)
{
    ChildReport report;
    QProcess child;
    child.start(qEnvironmentVariable("VEMRA_JOURNAL_CHILD"),
                {folder, QString::number(items), QString::number(second), QString::number(k),
                 QString::number(corrected)});
    if (!child.waitForStarted(10000)) {
        return report;
    }
    QByteArray out;
    while (!out.contains("READY\n") && child.state() == QProcess::Running) {
        child.waitForReadyRead(30000);
        out += child.readAllStandardOutput();
    }
    report.ready = out.contains("READY\n");
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    child.waitForFinished(10000);
    if (child.exitStatus() != QProcess::CrashExit) {
        report.ready = false;
        qWarning() << "the child was not killed:" << child.readAllStandardError();
    }
    for (const QByteArray& line : out.split('\n')) {
        const QStringList fields = QString::fromUtf8(line).split(QLatin1Char(' '));
        if (fields.size() == 8) {
            report.items << fields;
        } else if (fields.size() == 4 && fields.at(0) == QLatin1String("first")) {
            report.first_response = {fields.at(2).toInt(), fields.at(3).toInt()};
        }
    }
    return report;
}

// The error class on the 1024 x 768 client area: its diagonal is 1280.
QString ErrorClass(double e)
{
    if (e == 0) {
        return QStringLiteral("0");
    }
    const double shares[] = {0.1, 0.2, 0.3, 0.5};
    for (int c = 0; c < 4; ++c) {
        if (e < shares[c] * 1280) {
            return QString::number(c + 1);
        }
    }
    return QStringLiteral("5");
}

QString Dash(const QString& text)
{
    return text == QLatin1String("-") ? QString() : text;
}

JournalHeader SampleHeader()
{
    JournalHeader h;
    h.subject = {QStringLiteral("ZOË"), QStringLiteral("MÜLLER\tTAB"), QStringLiteral("30"),
                 QStringLiteral("Female"), QStringLiteral("a;b"), QString(), QStringLiteral("x\ny")};
    h.form = 2;
    h.items = 4;
    h.diameter = 30;
    h.circle_diameter = 26;
    h.timer1 = 3000;
    h.timer2 = 100;
    h.timer3 = 2000;
    h.second = 1;
    h.second_cnt = 3;
    h.client_width = 800;
    h.client_height = 600;
    h.centre_x = 400;
    h.centre_y = 300;
    h.start = QDateTime(QDate(2026, 1, 2), QTime(23, 59, 58, 125));
    h.display = DisplayGeometry{800, 600, 400.0, 300.0, 600.0, size_source_entered};
    return h;
}

JournalItem SampleItem(int item)
{
    return {item, {100 * item, 50 * item}, {100 * item + 3, 50 * item - 4}, 1.0 / 3 + item,
            QStringLiteral("1%1%1").arg(item), QStringLiteral("1%1").arg(item)};
}

} // namespace

class JournalTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void killedRunIsRecovered_data()
    {
        QTest::addColumn<int>("second");
        QTest::addColumn<int>("k");
        QTest::addColumn<int>("corrected");
        QTest::newRow("digits, killed before the first item") << 1 << 0 << 0;
        QTest::newRow("digits, after item 1") << 1 << 1 << 0;
        QTest::newRow("flashes, after item 5") << 2 << 5 << 0;
        QTest::newRow("no second task, after item 7") << 0 << 7 << 0;
        QTest::newRow("digits, after the last item") << 1 << 8 << 0;
        QTest::newRow("digits, item 3 corrected, killed after item 5") << 1 << 5 << 3;
        QTest::newRow("no second task, killed right after correcting item 4") << 0 << 4 << 4;
    }

    void killedRunIsRecovered()
    {
        QFETCH(int, second);
        QFETCH(int, k);
        QFETCH(int, corrected);
        constexpr int items = 8;
        QTemporaryDir dir;
        const ChildReport report = RunAndKill(dir.path(), items, second, k, corrected);
        QVERIFY2(report.ready, "the child did not run its items");
        QCOMPARE(report.items.size(), k);

        const std::vector<RecoveredResearch> found = RecoverJournals(dir.path());
        QCOMPARE(found.size(), std::size_t(1));
        const RecoveredResearch& r = found.front();
        QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
        QVERIFY(r.contents.has_header);
        QVERIFY(!r.contents.damaged);
        QCOMPARE(r.contents.whole_records, 1 + k + (corrected > 0 ? 1 : 0));
        QCOMPARE(int(r.contents.items.size()), k);
        // The journal and its lock are gone; the file is in recovered/.
        QCOMPARE(QDir(dir.filePath(QStringLiteral("journal"))).entryList(QDir::Files), QStringList());
        QCOMPARE(QFileInfo(r.csv).absolutePath(), QDir(dir.filePath(QStringLiteral("recovered"))).absolutePath());
        const QString message = RecoveryMessage(r);
        QVERIFY2(message.contains(QStringLiteral("ANA, \"MARIJA\" ĐORĐEVIĆ, started on 2026-12-24 at 10:15:30, "
                                                 "was interrupted after %1 of 8 items").arg(k)),
                 qPrintable(message));
        QVERIFY(message.contains(QDir::toNativeSeparators(r.csv)));
        QVERIFY(!message.contains(QStringLiteral("cut off")));

        const QList<QJsonObject> csv = ReadCsvWithPython(r.csv);
        QCOMPARE(csv.size(), 1 + k);
        for (int i = 0; i < k; ++i) {
            const QStringList& x = report.items.at(i);
            const QJsonObject& row = csv.at(i + 1);
            const auto cell = [&](const char* column) { return row.value(QLatin1String(column)).toString(); };
            const double error = x.at(5).toDouble();
            QCOMPARE(cell("research_id"), QString());
            QCOMPARE(cell("item"), x.at(0));
            QCOMPARE(cell("stimulus_x"), x.at(1));
            QCOMPARE(cell("stimulus_y"), x.at(2));
            QCOMPARE(cell("response_x"), x.at(3));
            QCOMPARE(cell("response_y"), x.at(4));
            QCOMPARE(cell("error"), QString::number(error, 'f', 5));
            QCOMPARE(cell("error_class"), ErrorClass(error));
            QCOMPARE(cell("side_lr"), QString(x.at(1).toInt() < 512 ? "L" : "R"));
            QCOMPARE(cell("side_ud"), QString(x.at(2).toInt() < 384 ? "U" : "D"));
            QCOMPARE(cell("second_stimulus"), Dash(x.at(6)));
            QCOMPARE(cell("second_answer"), Dash(x.at(7)));
            QCOMPARE(cell("second_result"), second == 0 ? QString() : x.at(6) == x.at(7) ? QString("OK") : QString("Error"));
            QCOMPARE(cell("name_"), QString("ANA, \"MARIJA\""));
            QCOMPARE(cell("surname"), QString("ĐORĐEVIĆ"));
            QCOMPARE(cell("age"), QString("35"));
            QCOMPARE(cell("gender"), QString("M"));
            QCOMPARE(cell("field1"), QString("GROUP B"));
            QCOMPARE(cell("field3"), QString("=1+2"));
            QCOMPARE(cell("items"), QString::number(items));
            QCOMPARE(cell("second"), QString::number(second));
            QCOMPARE(cell("second_cnt"), second == 0 ? QString() : QString("4"));
            QCOMPARE(cell("width"), QString("1024"));
            QCOMPARE(cell("height"), QString("768"));
            QCOMPARE(cell("timer1"), QString("1000"));
            QCOMPARE(cell("start"), QString("2026-12-24T10:15:30"));
            // A run without the station's geometry: no degrees.
            QCOMPARE(cell("error_deg"), QString());
            QCOMPARE(cell("viewing_distance_mm"), QString());
        }
        if (corrected > 0) {
            const QStringList& x = report.items.at(corrected - 1);
            const Point recovered{csv.at(corrected).value(QLatin1String("response_x")).toString().toInt(),
                                  csv.at(corrected).value(QLatin1String("response_y")).toString().toInt()};
            QCOMPARE(recovered, (Point{x.at(3).toInt(), x.at(4).toInt()}));
            QVERIFY(!(recovered == report.first_response));
        }
        // Told once: the next start finds nothing.
        QVERIFY(RecoverJournals(dir.path()).empty());
    }

    void cutJournalKeepsWholeRecords()
    {
        QTemporaryDir dir;
        const JournalHeader header = SampleHeader();
        QByteArray bytes;
        QString path;
        {
            QString error;
            auto journal = ResearchJournal::Create(dir.filePath(QStringLiteral("journal")), header, &error);
            QVERIFY2(journal, qPrintable(error));
            for (int item : {1, 2, 1, 3}) {  // item 1 corrected after item 2
                QVERIFY(journal->Append(SampleItem(item), &error));
            }
            path = journal->path();
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            bytes = file.readAll();
        }
        const qsizetype header_end = bytes.indexOf('\n') + 1;
        const qsizetype last_start = bytes.lastIndexOf('\n', bytes.size() - 2) + 1;

        const JournalContents whole = ReadJournal(bytes);
        QVERIFY(!whole.damaged);
        QCOMPARE(whole.whole_records, 5);
        QCOMPARE(whole.header, header);
        JournalItem corrected = SampleItem(1);
        QCOMPARE(whole.items, (std::vector<JournalItem>{SampleItem(1), SampleItem(2), SampleItem(3)}));
        QCOMPARE(whole.items.front().error, corrected.error);  // the double, exactly

        for (qsizetype cut = last_start; cut < bytes.size(); ++cut) {
            const JournalContents c = ReadJournal(bytes.left(cut));
            QCOMPARE(c.whole_records, 4);
            QCOMPARE(c.damaged, cut > last_start);
            QCOMPARE(c.items, (std::vector<JournalItem>{SampleItem(1), SampleItem(2)}));
        }
        for (qsizetype cut = 1; cut < header_end; ++cut) {
            const JournalContents c = ReadJournal(bytes.left(cut));
            QVERIFY(!c.has_header);
            QVERIFY(c.damaged);
            QVERIFY(c.items.empty());
        }
        // A changed byte inside the second item's record ends the whole records there.
        QByteArray flipped = bytes;
        const qsizetype second_item = bytes.indexOf('\n', header_end) + 1;
        flipped[second_item + 20] = flipped[second_item + 20] == '1' ? '2' : '1';
        const JournalContents f = ReadJournal(flipped);
        QCOMPARE(f.whole_records, 2);
        QVERIFY(f.damaged);
        QCOMPARE(f.items, std::vector<JournalItem>{SampleItem(1)});

        // Recovered from the disk, the cut journal says how many whole records it kept.
        QFile cut(path);
        QVERIFY(cut.open(QIODevice::WriteOnly | QIODevice::Truncate));
        cut.write(bytes.left(last_start + 7));
        cut.close();
        const std::vector<RecoveredResearch> found = RecoverJournals(dir.path());
        QCOMPARE(found.size(), std::size_t(1));
        const QString message = RecoveryMessage(found.front());
        QVERIFY2(message.contains(QStringLiteral("ZOË MÜLLER\tTAB, started on 2026-01-02 at 23:59:58, was "
                                                 "interrupted after 2 of 4 items.\nIts journal was cut off by "
                                                 "the interruption: the 4 whole records before the damage were "
                                                 "kept (the research and 2 items).")),
                 qPrintable(message));
        const QList<QJsonObject> csv = ReadCsvWithPython(found.front().csv);
        QCOMPARE(csv.size(), 3);
        QCOMPARE(csv.at(1).value(QLatin1String("field3")).toString(), QString("x\ny"));
        QCOMPARE(csv.at(1).value(QLatin1String("gender")).toString(), QString("F"));
        QCOMPARE(csv.at(1).value(QLatin1String("error")).toString(), QString("1.33333"));
        QCOMPARE(csv.at(2).value(QLatin1String("second_result")).toString(), QString("Error"));
        QCOMPARE(csv.at(2).value(QLatin1String("circle_diameter")).toString(), QString("26"));
        QCOMPARE(csv.at(2).value(QLatin1String("diameter")).toString(), QString("30"));
        // The display's geometry, and each item in degrees as computed with
        // Python's math module for these positions (the response inside the
        // circle: no error).
        QCOMPARE(csv.at(1).value(QLatin1String("viewing_distance_mm")).toString(), QString("600"));
        QCOMPARE(csv.at(1).value(QLatin1String("width_mm")).toString(), QString("400"));
        QCOMPARE(csv.at(1).value(QLatin1String("width_px")).toString(), QString("800"));
        QCOMPARE(csv.at(1).value(QLatin1String("size_source")).toString(), QString("entered"));
        const double expected[2][3] = {{18.02629047070246, 18.038722764405986, 0.2269701918761542},
                                       {13.262676008304846, 13.296610230415707, 0.23221091418889794}};
        for (int row = 1; row <= 2; ++row) {
            const char* columns[] = {"stimulus_eccentricity_deg", "response_eccentricity_deg", "distance_deg"};
            for (int c = 0; c < 3; ++c) {
                const double got = csv.at(row).value(QLatin1String(columns[c])).toString().toDouble();
                QVERIFY2(std::fabs(got - expected[row - 1][c]) <= 1e-9, columns[c]);
            }
            QCOMPARE(csv.at(row).value(QLatin1String("error_deg")).toString(), QString("0"));
        }
    }

    void journalWithoutItsFirstRecordIsRemoved()
    {
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("journal"))));
        QFile empty(dir.filePath(QStringLiteral("journal/research-x.journal")));
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.write(JournalRecord(SampleHeader()).left(40));
        empty.close();
        const std::vector<RecoveredResearch> found = RecoverJournals(dir.path());
        QCOMPARE(found.size(), std::size_t(1));
        QVERIFY(found.front().csv.isEmpty());
        QVERIFY(RecoveryMessage(found.front()).contains(QStringLiteral("held no finished item")));
        QVERIFY(!empty.exists());
    }

    void openJournalIsLeftAlone()
    {
        // A research in progress in a running program is not interrupted;
        // once its program has closed the journal without ending the
        // research, it is.
        QTemporaryDir dir;
        QString error;
        auto journal = ResearchJournal::Create(dir.filePath(QStringLiteral("journal")), SampleHeader(), &error);
        QVERIFY2(journal, qPrintable(error));
        QVERIFY(journal->Append(SampleItem(1), &error));
        const QString path = journal->path();
        QVERIFY(RecoverJournals(dir.path()).empty());
        QVERIFY(QFile::exists(path));
        journal.reset();
        const std::vector<RecoveredResearch> found = RecoverJournals(dir.path());
        QCOMPARE(found.size(), std::size_t(1));
        QCOMPARE(int(found.front().contents.items.size()), 1);
        QVERIFY(!QFile::exists(path));
    }

    void csvThatCannotBeWrittenKeepsTheJournal()
    {
        QTemporaryDir dir;
        QString error;
        QString path;
        {
            auto journal = ResearchJournal::Create(dir.filePath(QStringLiteral("journal")), SampleHeader(), &error);
            QVERIFY2(journal, qPrintable(error));
            path = journal->path();
        }
        QFile blocker(dir.filePath(QStringLiteral("recovered")));  // a file where the folder belongs
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        std::vector<RecoveredResearch> found = RecoverJournals(dir.path());
        QCOMPARE(found.size(), std::size_t(1));
        QVERIFY(!found.front().error.isEmpty());
        QVERIFY(RecoveryMessage(found.front()).contains(QStringLiteral("tried again at the next start")));
        QVERIFY(QFile::exists(path));
        QVERIFY(blocker.remove());
#ifdef Q_OS_UNIX
        // A disk that takes all of the file but its last byte.
        {
            QFile journal_file(path);
            QVERIFY(journal_file.open(QIODevice::ReadOnly));
            const qsizetype size = RecoveredCsv(ReadJournal(journal_file.readAll())).size();
            struct rlimit old_limit {};
            QCOMPARE(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
            auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit = old_limit;
            limit.rlim_cur = rlim_t(size - 1);
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
            found = RecoverJournals(dir.path());
            setrlimit(RLIMIT_FSIZE, &old_limit);
            std::signal(SIGXFSZ, old_handler);
            QCOMPARE(found.size(), std::size_t(1));
            QVERIFY2(!found.front().error.isEmpty(), "a recovered file cut short was taken as written");
            QVERIFY(QFile::exists(path));
        }
#endif
        found = RecoverJournals(dir.path());
        QCOMPARE(found.size(), std::size_t(1));
        QVERIFY(found.front().error.isEmpty());
        QVERIFY(!QFile::exists(path));
    }
};

QTEST_GUILESS_MAIN(JournalTest)
#include "tst_journal.moc"
