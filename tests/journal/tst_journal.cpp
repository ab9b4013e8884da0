// The journal of a real research: a research run in a child process killed
// with SIGKILL after k items is recovered at the next start with exactly
// those items as the run had them (a corrected item with its correction),
// the recovered CSV read back by Python's csv module; a journal cut at any
// byte keeps the whole records before the cut; a journal still open in a
// running program is left alone; damaged journals are kept aside with every
// whole record recovered; a journal that stopped on a failed write says so.
#include "run/Journal.h"
#include "run/Sequencer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <csignal>
#ifdef Q_OS_UNIX
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>
#endif
#include <cerrno>
#include <cmath>
#include <functional>

using namespace vemra;

namespace {

// Every row of a CSV file as Python's csv module reads it: column name to text.
QList<QJsonObject> ReadCsvWithPython(const QString& path)
{
    // The script prints one JSON object with the header, the rows keyed by column name and the
    // field count of each row. strict=True makes the csv module raise on bad quoting, and an empty
    // file raises at rows[0]; both end Python with a non-zero code, so the caller gets an empty
    // list and its size check fails.
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import csv, json, sys\n"
                                 "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                                 "    rows = list(csv.reader(f, strict=True))\n"
                                 "print(json.dumps({'header': rows[0], 'rows': [dict(zip(rows[0], r)) for r in rows[1:]],"
                                 " 'widths': [len(r) for r in rows]}))\n"),
                  path});
    // waitForFinished is also false when python3 could not be started, so a missing interpreter
    // and a run of over 30 seconds end here as well as a script error.
    if (!python.waitForFinished(30000) || python.exitCode() != 0) {
        qWarning() << "python3 failed:" << python.readAllStandardError();
        return {};
    }
    const QJsonObject all = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    const int columns = static_cast<int>(all.value(QLatin1String("header")).toArray().size());
    QList<QJsonObject> rows;
    // Python's zip stops at the shorter of header and row, so a row with a field too few or too
    // many would still look normal as a dictionary. The widths carry the true field counts and
    // give that away.
    for (const QJsonValue& w : all.value(QLatin1String("widths")).toArray()) {
        if (w.toInt() != columns) {
            qWarning() << "a row of" << w.toInt() << "fields under" << columns << "columns";
            return {};
        }
    }
    for (const QJsonValue& row : all.value(QLatin1String("rows")).toArray()) {
        rows << row.toObject();
    }
    // The header goes in front of the rows, so data row n is at index n and the list is one longer
    // than the number of items: a file without items gives a list of size 1.
    rows.prepend(QJsonObject{{QStringLiteral("header"), all.value(QLatin1String("header"))}});
    return rows;
}

// What the child reported before it was killed.
struct ChildReport {
    // The fields stay as the texts the child printed. Stimulus and answer hold "-" where there was
    // no text, which Dash turns back into an empty string.
    QList<QStringList> items;  // item, sx, sy, rx, ry, error, stimulus, answer
    Point first_response;      // of the corrected item, before the correction
    // True if the child printed READY and was then ended by a signal. Reading this before the
    // items tells a child that failed from one that ran no items.
    bool ready = false;
};

// Runs the child until it prints READY, kills it, and only then sorts its output into item lines
// and the line of the first response. A child that does not start gives an empty report with ready
// still false, which the caller checks.
ChildReport RunAndKill(const QString& folder, int items, int second, int k, int corrected)
{
    ChildReport report;
    QProcess child;
    // The program to run comes from the environment variable VEMRA_JOURNAL_CHILD, so these tests
    // need it set to the child's path. The order of the arguments is folder, items, second task,
    // finished items, corrected item.
    child.start(qEnvironmentVariable("VEMRA_JOURNAL_CHILD"),
                {folder, QString::number(items), QString::number(second), QString::number(k),
                 QString::number(corrected)});
    if (!child.waitForStarted(10000)) {
        return report;
    }
    QByteArray out;
    // Output is gathered across reads because READY can arrive in pieces or behind several item
    // lines. The state check ends the loop for a child that stops by itself without printing it.
    while (!out.contains("READY\n") && child.state() == QProcess::Running) {
        child.waitForReadyRead(30000);
        out += child.readAllStandardOutput();
    }
    // Set before the kill, since the exit status below may still take it back.
    report.ready = out.contains("READY\n");
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    child.waitForFinished(10000);
    // QProcess reports a process ended by a signal as CrashExit. A normal exit means the child
    // finished by itself, so its journal would not be that of a killed run and the report is
    // marked as not ready.
    if (child.exitStatus() != QProcess::CrashExit) {
        report.ready = false;
        qWarning() << "the child was not killed:" << child.readAllStandardError();
    }
    for (const QByteArray& line : out.split('\n')) {
        const QStringList fields = QString::fromUtf8(line).split(QLatin1Char(' '));
        // The number of fields tells the lines apart: eight make an item, four starting with
        // "first" hold the response before the correction. READY and the empty text after the last
        // newline have one field and fall through.
        if (fields.size() == 8) {
            report.items << fields;
        } else if (fields.size() == 4 && fields.at(0) == QLatin1String("first")) {
            report.first_response = {fields.at(2).toInt(), fields.at(3).toInt()};
        }
    }
    return report;
}

// The place in the research the child gives item `index` (0-based).
double ChildItemStart(int index)
{
    // The step is a whole number of eighths, which a double holds exactly: index 3 gives
    // 18750.375. The 17-digit text compared with the CSV therefore depends on no rounding in the
    // test itself.
    return 6250.125 * index;
}
double ChildResponseOnset(int index)
{
    // Eighths again, so the value is exact: index 3 gives 1250.375.
    return 1250.0 + index / 8.0;
}

// The error class on the 1024 x 768 client area: its diagonal is 1280.
QString ErrorClass(double e)
{
    // A response without error has a class of its own. Above it, each limit belongs to the next
    // class: with a diagonal of 1280 the limits are 128, 256, 384 and 640, so an error of 200 is
    // class 2, 128 is already class 2, and 640 or more is class 5.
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
    // The child's lines are split at single spaces and counted, so an empty text has to travel as
    // a visible mark. The CSV has an empty cell there instead.
    return text == QLatin1String("-") ? QString() : text;
}

// A header whose texts strain the journal and the CSV: letters outside ASCII, a tab, a semicolon,
// an empty field and a line break. Other tests compare against its values literally, so a change
// here has to be carried into their expected messages and cells.
JournalHeader SampleHeader()
{
    JournalHeader h;
    h.subject = {QStringLiteral("ZOË"), QStringLiteral("MÜLLER\tTAB"), QStringLiteral("30"),
                 QStringLiteral("Female"), QStringLiteral("a;b"), QString(), QStringLiteral("x\ny")};
    h.form = 2;
    // Four items, where EightItems raises the count to eight. This also makes the two headers tell
    // apart when both stand in one journal.
    h.items = 4;
    h.diameter = 30;
    // Different from the diameter above, so that a CSV with the two columns swapped is caught by
    // the checks for 26 and 30.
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
    // The start has milliseconds, but the message is expected to show whole seconds: 23:59:58.
    h.start = QDateTime(QDate(2026, 1, 2), QTime(23, 59, 58, 125));
    // An area of 800 x 600 pixels measuring 400 x 300 mm, seen from 600 mm: half a millimetre per
    // pixel. The expected degrees in cutJournalKeepsWholeRecords follow from these numbers.
    h.display = DisplayGeometry{800, 600, 400.0, 300.0, 600.0, size_source_entered};
    return h;
}

// Builds an item from its number alone, so a test can rebuild what a row should hold from the item
// number in that row. Item 2 has its stimulus at (200, 100) and its response at (203, 96), 5
// pixels away.
JournalItem SampleItem(int item)
{
    // A third has no exact binary form, so the error comes back equal only if the journal writes
    // enough digits. Both %1 marks are replaced by the same number: item 2 gets the stimulus "122"
    // and the answer "12", which differ, so its second result is "Error".
    return {item, {100 * item, 50 * item}, {100 * item + 3, 50 * item - 4}, 1.0 / 3 + item,
            QStringLiteral("1%1%1").arg(item), QStringLiteral("1%1").arg(item), std::nullopt, std::nullopt};
}

// A journal line of `payload` with its digest, as the program writes it.
QByteArray Signed(const QByteArray& payload)
{
    // The line is the payload, a tab, the first 16 hex digits of its SHA-256 and a newline. The
    // payload must not contain a raw newline, or it would become two lines of which neither
    // matches its digest.
    return payload + '\t' + QCryptographicHash::hash(payload, QCryptographicHash::Sha256).toHex().left(16) + '\n';
}

// A whole line of the program's, changed and signed again: a record whose
// digest matches but whose content does not.
QByteArray Changed(const QByteArray& line, const std::function<void(QJsonObject&)>& change)
{
    // The last tab is the one before the digest: JSON writes a tab inside a string as an escape,
    // and hex digits contain none. Everything to its left is the payload.
    QJsonObject o = QJsonDocument::fromJson(line.left(line.lastIndexOf('\t'))).object();
    change(o);
    // Compact output keeps the record on one line, which an indented document would break up.
    return Signed(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

JournalHeader EightItems()
{
    // With eight items, item numbers up to 8 belong to the research and 9 lies just outside it,
    // which the damaged journals make use of.
    JournalHeader h = SampleHeader();
    h.items = 8;
    return h;
}

QByteArray Head()
{
    // The first line of the handmade journals. Items() follows it, so item n stands on line n + 1
    // when the items run in order from 1; the line numbers expected in the messages are counted
    // this way.
    return JournalRecord(EightItems());
}

QByteArray Items(std::initializer_list<int> items)
{
    // The records are joined in the order given and without a first record, so a test can leave
    // out, repeat or misplace items, or start a journal without its header.
    QByteArray bytes;
    for (int item : items) {
        bytes += JournalRecord(SampleItem(item));
    }
    return bytes;
}

bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    // The parent folder is made first, so tests can write into journal/ or recovered/ of a fresh
    // temporary folder directly. An existing file is replaced, and a short write gives false.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

#ifdef Q_OS_UNIX
// Dates a file's or folder's last change `seconds` back.
bool SetAge(const QString& path, int seconds)
{
    // An age of 0 dates the path to the current second. Writing to the file afterwards would renew
    // its date, so this has to be the last step of preparing it.
    const QDateTime when = QDateTime::currentDateTime().addSecs(-seconds);
    struct timeval times[2] = {{time_t(when.toSecsSinceEpoch()), 0}, {time_t(when.toSecsSinceEpoch()), 0}};
    return utimes(QFile::encodeName(path).constData(), times) == 0;
}
#endif

QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, which fails a comparison with any expected
    // content that is not empty itself.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Each test works in a temporary folder of its own, where the program keeps journal/,
// journal/damaged/ and recovered/. Tests that need another process start the child program or
// system tools. Those that lower a resource limit change it for this whole process and must put it
// back before their checks, because a failed check returns from the function at once.
class JournalTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void killedRunIsRecovered_data()
    {
        // The value 0 stands for no second task, 1 for digits and 2 for flashes.
        QTest::addColumn<int>("second");
        QTest::addColumn<int>("k");
        // The number of the item answered a second time, or 0 for none. A correction adds a record
        // to the journal but no item.
        QTest::addColumn<int>("corrected");
        QTest::newRow("digits, killed before the first item") << 1 << 0 << 0;
        QTest::newRow("digits, after item 1") << 1 << 1 << 0;
        QTest::newRow("flashes, after item 5") << 2 << 5 << 0;
        QTest::newRow("no second task, after item 7") << 0 << 7 << 0;
        // All eight items are finished here, but the research was not ended, so its journal is
        // still there and has to be recovered like the others.
        QTest::newRow("digits, after the last item") << 1 << 8 << 0;
        QTest::newRow("digits, item 3 corrected, killed after item 5") << 1 << 5 << 3;
        QTest::newRow("no second task, killed right after correcting item 4") << 0 << 4 << 4;
    }

    void killedRunIsRecovered()
    {
        QFETCH(int, second);
        QFETCH(int, k);
        QFETCH(int, corrected);
        // The message checked below has "of 8 items" written out, so this count and that text go
        // together.
        constexpr int items = 8;
        QTemporaryDir dir;
        const ChildReport report = RunAndKill(dir.path(), items, second, k, corrected);
        QVERIFY2(report.ready, "the child did not run its items");
        // If the child's report were short, the comparison with the recovered rows would cover
        // fewer items than the row claims.
        QCOMPARE(report.items.size(), k);

        const std::vector<RecoveredResearch> found = RecoverJournals(dir.path());
        QCOMPARE(found.size(), std::size_t(1));
        const RecoveredResearch& r = found.front();
        QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
        QVERIFY(r.contents.has_header);
        // The child is killed after it has reported READY, so all its records are complete: a kill
        // between two records is an interruption but no damage.
        QVERIFY(!r.contents.damaged);
        // One record for the research, one for each item and one for a correction. Killed after
        // item 5 with item 3 corrected, the journal holds 1 + 5 + 1 = 7 records but still 5 items.
        QCOMPARE(r.contents.whole_records, 1 + k + (corrected > 0 ? 1 : 0));
        QCOMPARE(int(r.contents.items.size()), k);
        // The journal and its lock are gone; the file is in recovered/.
        QCOMPARE(QDir(dir.filePath(QStringLiteral("journal"))).entryList(QDir::Files), QStringList());
        QCOMPARE(QFileInfo(r.csv).absolutePath(), QDir(dir.filePath(QStringLiteral("recovered"))).absolutePath());
        const QString message = RecoveryMessage(r);
        // The name contains a comma and quotes, which the message shows as they are, while the CSV
        // has to quote them for Python to read back the same text.
        QVERIFY2(message.contains(QStringLiteral("ANA, \"MARIJA\" ĐORĐEVIĆ, started on 2026-12-24 at 10:15:30, "
                                                 "was interrupted after %1 of 8 items").arg(k)),
                 qPrintable(message));
        QVERIFY(message.contains(QDir::toNativeSeparators(r.csv)));
        QVERIFY(!message.contains(QStringLiteral("cut off")));

        const QList<QJsonObject> csv = ReadCsvWithPython(r.csv);
        // With k = 0 the file still exists and holds just its header line.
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
            // The CSV has the error with five decimals, so the child's text is read as a number
            // and written again in that form before it is compared.
            QCOMPARE(cell("error"), QString::number(error, 'f', 5));
            QCOMPARE(cell("error_class"), ErrorClass(error));
            // The sides are split at the middle of the 1024 x 768 area, and the middle itself
            // counts as right and down: x = 511 is L, x = 512 is R, and y = 384 is D.
            QCOMPARE(cell("side_lr"), QString(x.at(1).toInt() < 512 ? "L" : "R"));
            QCOMPARE(cell("side_ud"), QString(x.at(2).toInt() < 384 ? "U" : "D"));
            QCOMPARE(cell("second_stimulus"), Dash(x.at(6)));
            QCOMPARE(cell("second_answer"), Dash(x.at(7)));
            // Without a second task the result stays empty rather than "OK", although the two
            // empty texts would be equal.
            QCOMPARE(cell("second_result"), second == 0 ? QString() : x.at(6) == x.at(7) ? QString("OK") : QString("Error"));
            QCOMPARE(cell("name_"), QString("ANA, \"MARIJA\""));
            QCOMPARE(cell("surname"), QString("ĐORĐEVIĆ"));
            QCOMPARE(cell("age"), QString("35"));
            QCOMPARE(cell("gender"), QString("M"));
            QCOMPARE(cell("field1"), QString("GROUP B"));
            // Text that a spreadsheet would take for a formula is expected back unchanged, with
            // nothing put in front of it.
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
            // Where the item lies in the research, as the run measured it.
            QCOMPARE(cell("item_start_ms"), QString::number(ChildItemStart(i), 'g', 17));
            QCOMPARE(cell("response_onset_ms"), QString::number(ChildResponseOnset(i), 'g', 17));
        }
        // The recovered row must hold the second response. It must also differ from the first one,
        // for if both were at the same place, a recovery that ignored the correction would pass
        // unnoticed.
        if (corrected > 0) {
            const QStringList& x = report.items.at(corrected - 1);
            // The same item has two indexes: the header takes place 0 in csv, so item 3 is at csv
            // index 3 but at index 2 in the child's report.
            const Point recovered{csv.at(corrected).value(QLatin1String("response_x")).toString().toInt(),
                                  csv.at(corrected).value(QLatin1String("response_y")).toString().toInt()};
            QCOMPARE(recovered, (Point{x.at(3).toInt(), x.at(4).toInt()}));
            QVERIFY(!(recovered == report.first_response));
        }
        // Told once: the next start finds nothing.
        QVERIFY(RecoverJournals(dir.path()).empty());
    }

    void damagedJournals_data()
    {
        QTest::addColumn<QByteArray>("journal");
        QTest::addColumn<QList<int>>("rows");      // the items recovered; none: no file
        QTest::addColumn<bool>("aside");           // kept in journal/damaged/, else removed
        // The class depends on the diagonal of the client area, 1000 for 800 x 600, so the sample
        // errors of a few pixels are class 1. It is empty where the first record is unusable and
        // the size of the area is unknown.
        QTest::addColumn<QString>("error_class");  // of the first row
        QTest::addColumn<QStringList>("says");
        QTest::addColumn<QStringList>("never");
        // Damage in the middle of a journal must not be put down to the interruption, and a
        // journal with recovered items must not be called empty.
        const QStringList no_cut{QStringLiteral("cut off"), QStringLiteral("held no finished item")};
        const QString first_lost = QStringLiteral("its first record, which names the person and the settings, "
                                                  "could not be read");
        QByteArray flipped = Head();
        // The choice between two letters makes sure that the byte really changes, whatever stood
        // there; the digest of the line then no longer matches.
        flipped[30] = flipped[30] == 'a' ? 'b' : 'a';

        // Each line has a digest of its own, so a broken first line does not cost the items after
        // it. What is lost with it is what the CSV would say about the person and the settings.
        QTest::newRow("the first line with a changed byte, then five items")
            << flipped + Items({1, 2, 3, 4, 5}) << QList<int>{1, 2, 3, 4, 5} << true << QString()
            << QStringList{first_lost, QStringLiteral("Line 1 of the journal is not a whole record"),
                           QStringLiteral("The 5 items it holds whole are kept")}
            << no_cut;
        QTest::newRow("items without the first record")
            << Items({1, 2, 3}) << QList<int>{1, 2, 3} << true << QString()
            << QStringList{first_lost, QStringLiteral("The 3 items it holds whole")} << no_cut;
        // The digest is right, so this is no damage: the format number alone stops the reading.
        // Nothing is recovered, not even the items that look familiar, and the journal is kept for
        // a program that knows the format.
        QTest::newRow("a later program's journal")
            << Changed(Head(), [](QJsonObject& o) { o.insert(QStringLiteral("format"), 2); }) + Items({1, 2})
            << QList<int>{} << true << QString()
            << QStringList{QStringLiteral("later version of the program (journal format 2)"),
                           QStringLiteral("Nothing of it was recovered.")}
            << no_cut;
        QByteArray crlf = Head() + Items({1, 2, 3});
        // Each line now has a carriage return after its digest. The records still count as whole,
        // so the journal is neither reported as damaged nor kept aside.
        crlf.replace("\n", "\r\n");
        QTest::newRow("CRLF line ends") << crlf << QList<int>{1, 2, 3} << false << QStringLiteral("1")
                                        << QStringList{QStringLiteral("interrupted after 3 of 8 items")}
                                        << no_cut + QStringList{QStringLiteral("skipped")};
        QTest::newRow("a junk line between items 2 and 3")
            << Head() + Items({1, 2}) + "junk\n" + Items({3, 4, 5, 6}) << QList<int>{1, 2, 3, 4, 5, 6} << true
            << QStringLiteral("1")
            << QStringList{QStringLiteral("interrupted after 6 of 8 items"),
                           QStringLiteral("Line 4 of the journal is not a whole record of this research and was "
                                          "skipped."),
                           QStringLiteral("The 7 whole records of the journal were kept (the research and 6 items)")}
            << no_cut;
        QTest::newRow("a second research's first record after item 2")
            << Head() + Items({1, 2}) + JournalRecord(SampleHeader()) + Items({1, 2, 3}) << QList<int>{1, 2}
            << true << QStringLiteral("1")
            << QStringList{QStringLiteral("interrupted after 2 of 8 items"), QStringLiteral("Lines 4-7 of the journal")}
            << no_cut;
        QTest::newRow("item 9 of 8, then item 3")
            << Head() + Items({1, 2, 9, 3}) << QList<int>{1, 2, 3} << true << QStringLiteral("1")
            << QStringList{QStringLiteral("after 3 of 8 items"), QStringLiteral("Line 4 ")} << no_cut;
        // A value of the wrong type makes the whole first record unusable even though its digest
        // matches. Taken as a number the text could become 0, hence the check that the message
        // does not say "0 of 0".
        QTest::newRow("the item count as a string")
            << Changed(Head(), [](QJsonObject& o) { o.insert(QStringLiteral("items"), QStringLiteral("8")); })
                   + Items({1, 2, 3})
            << QList<int>{1, 2, 3} << true << QString() << QStringList{first_lost}
            << no_cut + QStringList{QStringLiteral("0 of 0")};
        QTest::newRow("the width as a string")
            << Changed(Head(), [](QJsonObject& o) { o.insert(QStringLiteral("width"), QStringLiteral("1024")); })
                   + Items({1, 2})
            << QList<int>{1, 2} << true << QString() << QStringList{first_lost} << no_cut;
        QTest::newRow("a stimulus position as a string")
            << Head() + Items({1})
                   + Changed(JournalRecord(SampleItem(2)),
                             [](QJsonObject& o) { o.insert(QStringLiteral("stimulus_x"), QStringLiteral("902")); })
                   + Items({3})
            << QList<int>{1, 3} << true << QStringLiteral("1") << QStringList{QStringLiteral("Line 3 ")} << no_cut;
        // One value of the wrong type costs the whole record: item 2 is missing from the rows, not
        // kept without its start.
        QTest::newRow("an item's start in the research as a string")
            << Head() + Items({1})
                   + Changed(JournalRecord(SampleItem(2)),
                             [](QJsonObject& o) { o.insert(QStringLiteral("item_start_ms"), QStringLiteral("7016.5")); })
                   + Items({3})
            << QList<int>{1, 3} << true << QStringLiteral("1") << QStringList{QStringLiteral("Line 3 ")} << no_cut;
        // Values that are missing are treated like values of the wrong type. Item 2 is not
        // recovered with zeros in their place.
        QTest::newRow("an item without its response and error")
            << Head() + Items({1})
                   + Changed(JournalRecord(SampleItem(2)),
                             [](QJsonObject& o) {
                                 for (const char* key : {"response_x", "response_y", "error"}) {
                                     o.remove(QLatin1String(key));
                                 }
                             })
            << QList<int>{1} << true << QStringLiteral("1") << QStringList{QStringLiteral("Line 3 ")} << no_cut;
        QTest::newRow("an item count beyond what a research holds")
            << Changed(Head(), [](QJsonObject& o) { o.insert(QStringLiteral("items"), 2000000000); })
                   + Items({1})
                   + Changed(JournalRecord(SampleItem(1)), [](QJsonObject& o) { o.insert(QStringLiteral("item"), 2000000000); })
            << QList<int>{1} << true << QString()
            << QStringList{first_lost, QStringLiteral("Lines 1, 3 of the journal"),
                           QStringLiteral("The 1 item it holds whole is kept")}
            << no_cut;
        // The last record ends after 50 bytes, without its digest and newline. This is what an
        // interrupted write leaves, so the journal is not kept aside. The three whole records are
        // the research and two items.
        QTest::newRow("cut off by the interruption")
            << Head() + Items({1, 2}) + Items({3}).left(50) << QList<int>{1, 2} << false << QStringLiteral("1")
            << QStringList{QStringLiteral("Its journal was cut off by the interruption: the 3 whole records")}
            << QStringList{QStringLiteral("skipped")};
        // The last line is a signed record that gives the reason for the stop, and "space":true
        // brings in the words about the disk. It is neither an item nor damage, so the message
        // must not speak of a cut or a skipped line.
        QTest::newRow("stopped for lack of space")
            << Head() + Items({1, 2})
                   + Signed(R"({"reason":"No space left on device","record":"stopped","space":true})")
            << QList<int>{1, 2} << false << QStringLiteral("1")
            << QStringList{QStringLiteral("after 2 of 8 items.\nIts journal had stopped before for lack of space "
                                          "on the disk (No space left on device)")}
            << no_cut + QStringList{QStringLiteral("skipped")};
        // A missing start does not make the first record unusable, unlike a width of the wrong
        // type: the name, the count and the error class are still there, and only the message
        // changes.
        QTest::newRow("the first record without its start")
            << Changed(Head(), [](QJsonObject& o) { o.remove(QStringLiteral("start")); }) + Items({1})
            << QList<int>{1} << false << QStringLiteral("1")
            << QStringList{QStringLiteral("ZOË MÜLLER\tTAB, started at a time the journal does not hold, was "
                                          "interrupted after 1 of 8 items")}
            << no_cut + QStringList{QStringLiteral("started on")};
    }

    void damagedJournals()
    {
        QFETCH(QByteArray, journal);
        QFETCH(QList<int>, rows);
        QFETCH(bool, aside);
        QFETCH(QString, error_class);
        QFETCH(QStringList, says);
        QFETCH(QStringList, never);
        QTemporaryDir dir;
        // The file name is fixed because the name of the copy in damaged/ is expected to be the
        // same.
        const QString path = dir.filePath(QStringLiteral("journal/research-x.journal"));
        QVERIFY(WriteBytes(path, journal));

        const std::vector<RecoveredResearch> found = RecoverJournals(dir.path());
        QCOMPARE(found.size(), std::size_t(1));
        const RecoveredResearch& r = found.front();
        // Damage is not an error of the recovery. The error field is for a journal that could not
        // be dealt with and has to wait for the next start.
        QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
        const QString message = RecoveryMessage(r);
        for (const QString& text : says) {
            QVERIFY2(message.contains(text), qPrintable(message));
        }
        for (const QString& text : never) {
            QVERIFY2(!message.contains(text), qPrintable(message));
        }
        // Never left in journal/ to be told again; kept whole when damaged.
        QVERIFY(!QFile::exists(path));
        const QString damaged = dir.filePath(QStringLiteral("journal/damaged/research-x.journal"));
        QCOMPARE(QFile::exists(damaged), aside);
        QCOMPARE(r.aside.isEmpty(), !aside);
        if (aside) {
            // The journal kept aside is the original byte for byte, not a cleaned version holding
            // just the whole records.
            QCOMPARE(ReadBytes(damaged), journal);
            QVERIFY(message.contains(QDir::toNativeSeparators(damaged)));
        }
        QCOMPARE(r.csv.isEmpty(), rows.isEmpty());
        if (rows.isEmpty()) {
            // If there is nothing to write, the folder for recovered files is not even created.
            QVERIFY(!QDir(dir.filePath(QStringLiteral("recovered"))).exists());
            return;
        }
        QVERIFY(message.contains(QDir::toNativeSeparators(r.csv)));
        const QList<QJsonObject> csv = ReadCsvWithPython(r.csv);
        QList<int> items;
        // Index 0 holds the header object, so the items start at 1.
        for (qsizetype i = 1; i < csv.size(); ++i) {
            const int item = csv.at(i).value(QLatin1String("item")).toString().toInt();
            items << item;
            // The expected values are rebuilt from the item number in the row, so a row that joins
            // one item's number to another item's values fails.
            const JournalItem expected = SampleItem(item);
            QCOMPARE(csv.at(i).value(QLatin1String("stimulus_x")).toString(), QString::number(expected.stimulus.x));
            QCOMPARE(csv.at(i).value(QLatin1String("response_y")).toString(), QString::number(expected.response.y));
            QCOMPARE(csv.at(i).value(QLatin1String("second_answer")).toString(), expected.second_answer);
        }
        QCOMPARE(items, rows);
        QCOMPARE(csv.at(1).value(QLatin1String("error_class")).toString(), error_class);
        // What the first record holds, or nothing of it.
        QCOMPARE(csv.at(1).value(QLatin1String("width")).toString(),
                 error_class.isEmpty() ? QString() : QStringLiteral("800"));
    }

    void staleLocksAreTaken_data()
    {
        QTest::addColumn<QByteArray>("lock");  // "other host": a live lock of this process, moved to another computer
        // The age is that of the lock file, not of the journal. An empty lock is ambiguous, as it
        // may be left over or just being written, and its age decides between the two.
        QTest::addColumn<int>("age_s");
        QTest::addColumn<bool>("recovered");
        QTest::newRow("empty, two days old") << QByteArray() << 2 * 86400 << true;
        QTest::newRow("NUL bytes, two days old") << QByteArray(64, '\0') << 2 * 86400 << true;
        QTest::newRow("another computer's, two days old") << QByteArray("other host") << 2 * 86400 << true;
        // A lock this young may belong to a program that has created the file but not yet filled
        // it, so its journal is neither recovered nor reported.
        QTest::newRow("empty, being written now") << QByteArray() << 0 << false;
    }

    void staleLocksAreTaken()
    {
        QFETCH(QByteArray, lock);
        QFETCH(int, age_s);
        QFETCH(bool, recovered);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("journal/research-x.journal"));
        QVERIFY(WriteBytes(path, Head() + Items({1, 2})));
        if (lock == "other host") {
            // The lock of this running process, as if taken on another computer.
            QLockFile live(path + QStringLiteral(".lock"));
            // A real lock is taken to get the exact layout of the file. Its process number is that
            // of this running test, so that number alone would make the lock look alive.
            QVERIFY(live.tryLock(0));
            // The bytes have to be read before unlock(), which removes the file.
            const QByteArray bytes = ReadBytes(path + QStringLiteral(".lock"));
            live.unlock();
            QList<QByteArray> lines = bytes.split('\n');
            QVERIFY(lines.size() > 2);
            // The third line holds the name of the computer. This check stops the test if the
            // layout is different, instead of letting it change some other line.
            QCOMPARE(QString::fromUtf8(lines[2]), QSysInfo::machineHostName());
            lines[2] = "elsewhere.example";
            QVERIFY(WriteBytes(path + QStringLiteral(".lock"), lines.join('\n')));
        } else {
            QVERIFY(WriteBytes(path + QStringLiteral(".lock"), lock));
        }
        // Set after the lock is written, because writing gives the file the current time.
        QVERIFY(SetAge(path + QStringLiteral(".lock"), age_s));

        const std::vector<RecoveredResearch> found = RecoverJournals(dir.path());
        QCOMPARE(found.size(), std::size_t(recovered ? 1 : 0));
        QCOMPARE(QFile::exists(path), !recovered);
        if (recovered) {
            QVERIFY2(found.front().error.isEmpty(), qPrintable(found.front().error));
            QCOMPARE(int(found.front().contents.items.size()), 2);
        }
    }

    void lockThatCannotBeTakenIsReported()
    {
        // Something the lock cannot replace: the examiner is told that the
        // journal waits, at every start until it can be recovered.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("journal/research-x.journal"));
        QVERIFY(WriteBytes(path, Head() + Items({1})));
        // A folder with something in it stands where the lock file belongs. It can neither be
        // opened as a lock nor removed like a stale file.
        QVERIFY(QDir().mkpath(path + QStringLiteral(".lock/inside")));
        // Two days old, as in the cases above where a stale lock is taken over, so that it is not
        // passed over silently as a lock being written now.
        QVERIFY(SetAge(path + QStringLiteral(".lock"), 2 * 86400));
        // The second round shows that the report is repeated while the journal waits, unlike the
        // message of a finished recovery, which is given once.
        for (int start = 0; start < 2; ++start) {
            const std::vector<RecoveredResearch> found = RecoverJournals(dir.path());
            QCOMPARE(found.size(), std::size_t(1));
            const QString message = RecoveryMessage(found.front());
            QVERIFY2(message.contains(QStringLiteral("Its lock file %1").arg(QDir::toNativeSeparators(path + ".lock")))
                         && message.endsWith(QStringLiteral("It is kept and will be tried again at the next start.")),
                     qPrintable(message));
            QVERIFY(QFile::exists(path));
        }
        // With the obstacle gone the same journal is recovered at the next start, so the failed
        // attempts have not changed it.
        QVERIFY(QDir(path + QStringLiteral(".lock")).removeRecursively());
        QCOMPARE(RecoverJournals(dir.path()).size(), std::size_t(1));
        QVERIFY(!QFile::exists(path));
    }

    void unwritableFoldersAreReported_data()
    {
        // In the expected text %1 is the path of the read-only folder and %2 the system's words
        // for the refusal.
        QTest::addColumn<QString>("locked");  // the folder made read-only
        QTest::addColumn<QString>("says");
        QTest::newRow("the journal folder") << "journal" << "Its lock file %1/research-x.journal.lock cannot be created: %2";
        QTest::newRow("the recovered folder") << "recovered" << "The file research-x.csv cannot be written in the folder %1: %2";
    }

    void unwritableFoldersAreReported()
    {
        // Read-only folders, for a user whom their rights bind (root is not
        // bound: the recovery then runs as nobody): the journal waits, and
        // the examiner is told which folder refused and why.
        QFETCH(QString, locked);
        QFETCH(QString, says);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("journal/research-x.journal"));
        QVERIFY(WriteBytes(path, Head() + Items({1, 2})));
        // The folder has to exist already, so that it can be made read-only.
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("recovered"))));
        const auto all = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                         | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                         | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        const auto read_only = QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                               | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
        // The empty name is the temporary folder itself, which is created for its owner alone.
        // Without this step another user could not even reach the folders inside, and the recovery
        // would fail for a different reason than the one tested.
        for (const char* folder : {"", "journal", "recovered"}) {
            QVERIFY(QFile::setPermissions(dir.filePath(QLatin1String(folder)), all));
        }
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther
                                                | QFileDevice::WriteOther));
        const QString folder = dir.filePath(locked);
        // Done after all folders have been opened, so that exactly one of them refuses. A folder
        // without write permission can still be listed, but no file can be created in it.
        QVERIFY(QFile::setPermissions(folder, read_only));
        QProcess recovery;
        const QString child = qEnvironmentVariable("VEMRA_JOURNAL_CHILD");
        // Permission bits do not stop root, so a recovery run as root would succeed here. setpriv
        // starts the child with another user and group number and without additional groups.
        if (::geteuid() == 0) {
            recovery.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                                       QStringLiteral("--clear-groups"), child,
                                                       QStringLiteral("--recover"), dir.path()});
        } else {
            recovery.start(child, {QStringLiteral("--recover"), dir.path()});
        }
        QVERIFY2(recovery.waitForFinished(30000), "setpriv (util-linux) or the child did not run");
        // Given back before the checks: a failed one returns at once, and the temporary folder
        // could then not be emptied by an ordinary user.
        QFile::setPermissions(folder, all);
        // A journal that has to wait is reported in the output and is not a failure of the child.
        QCOMPARE(recovery.exitCode(), 0);
        const QString out = QString::fromUtf8(recovery.readAllStandardOutput());
        QVERIFY2(out.contains(says.arg(QDir::toNativeSeparators(folder), qt_error_string(EACCES)))
                     && out.contains(QStringLiteral("It is kept and will be tried again at the next start.")),
                 qPrintable(out + QString::fromUtf8(recovery.readAllStandardError())));
        QVERIFY(QFile::exists(path));
        // A refused write leaves no partial file behind in recovered/.
        QCOMPARE(QDir(dir.filePath(QStringLiteral("recovered"))).entryList(QDir::Files), QStringList());
    }

    void existingRecoveredFilesAreKept()
    {
        // Another file, or a folder, of the recovered file's name stays as
        // it is; the same file written by a recovery cut short is used again.
        QTemporaryDir dir;
        const QByteArray journal = Head() + Items({1, 2});
        const QString recovered = dir.filePath(QStringLiteral("recovered"));
        // The three names cover three cases: a file with other content, a folder, and a file with
        // exactly the content the recovery would write.
        QVERIFY(WriteBytes(QDir(recovered).filePath(QStringLiteral("research-a.csv")), "someone else's\r\n"));
        QVERIFY(QDir().mkpath(QDir(recovered).filePath(QStringLiteral("research-b.csv"))));
        // The expected file can be made here from the journal's bytes alone, as the same two calls
        // give the same content as the recovery.
        QVERIFY(WriteBytes(QDir(recovered).filePath(QStringLiteral("research-c.csv")),
                           RecoveredCsv(ReadJournal(journal))));
        for (const char* name : {"a", "b", "c"}) {
            QVERIFY(WriteBytes(dir.filePath(QStringLiteral("journal/research-%1.journal").arg(QLatin1String(name))),
                               journal));
        }
        const std::vector<RecoveredResearch> found = RecoverJournals(dir.path());
        QCOMPARE(found.size(), std::size_t(3));
        QStringList written;
        for (const RecoveredResearch& r : found) {
            QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
            written << QFileInfo(r.csv).fileName();
            QCOMPARE(ReadBytes(r.csv), RecoveredCsv(ReadJournal(journal)));
        }
        // A taken name gets "-2" before its ending, while the file with equal content is used
        // again under its own name. The list also fixes the order: the journals are recovered in
        // the order of their names.
        QCOMPARE(written, (QStringList{QStringLiteral("research-a-2.csv"), QStringLiteral("research-b-2.csv"),
                                       QStringLiteral("research-c.csv")}));
        QCOMPARE(ReadBytes(QDir(recovered).filePath(QStringLiteral("research-a.csv"))), QByteArray("someone else's\r\n"));
        QVERIFY(QFileInfo(QDir(recovered).filePath(QStringLiteral("research-b.csv"))).isDir());
    }

    void twoStartsAtOnce()
    {
        // Two programs started together over many journals recover each
        // journal once, and neither reports a journal the other took.
        QTemporaryDir dir;
        // Enough journals that the two programs are still at work at the same time; with a few,
        // the first could be done before the second has started.
        constexpr int journals = 300;
        for (int j = 0; j < journals; ++j) {
            QVERIFY(WriteBytes(dir.filePath(QStringLiteral("journal/research-%1.journal").arg(j, 3, 10, QLatin1Char('0'))),
                               Head() + Items({1, 2, 3})));
        }
        QProcess first;
        QProcess second;
        // Both are started before either is waited for, or they would run one after the other.
        for (QProcess* p : {&first, &second}) {
            p->start(qEnvironmentVariable("VEMRA_JOURNAL_CHILD"), {QStringLiteral("--recover"), dir.path()});
        }
        int recovered = 0;
        for (QProcess* p : {&first, &second}) {
            QVERIFY(p->waitForFinished(120000));
            QCOMPARE(p->exitCode(), 0);
            const QString out = QString::fromUtf8(p->readAllStandardOutput());
            // A program that finds a journal already taken has to pass over it in silence. To
            // report it as a failure would alarm the user about a research the other program has
            // just recovered.
            QVERIFY2(!out.contains(QStringLiteral("could not be recovered")), qPrintable(out.left(2000)));
            recovered += int(out.count(QStringLiteral("was interrupted after 3 of 8 items")));
        }
        // The two outputs together name 300 recoveries. A sum could hide one journal told twice
        // and another lost, which the empty journal folder and the 300 files below rule out.
        QCOMPARE(recovered, journals);
        QCOMPARE(QDir(dir.filePath(QStringLiteral("journal"))).entryList(QDir::Files), QStringList());
        QCOMPARE(QDir(dir.filePath(QStringLiteral("recovered"))).entryList(QDir::Files).size(), journals);
    }

#ifdef Q_OS_UNIX
    void fullDiskStopsTheJournal()
    {
        // A research of 40 items on a disk with room for about 15 of them
        // (a small tmpfs of a mount namespace of its own): the run warns,
        // the journal ends with the reason, and the recovery says that the
        // journal stopped for lack of space, not that it was cut off.
        QTemporaryDir dir;
        const QString child = qEnvironmentVariable("VEMRA_JOURNAL_CHILD");
        // The file system has 65536 bytes and the filler takes 57344, so 8192 remain for what the
        // child writes. The filler is removed before the recovery, which needs room for its CSV.
        // The line of dashes separates the two outputs, and set -e ends the script at the first
        // step that fails.
        const QString script = QStringLiteral(
            "set -e\n"
            "mount -t tmpfs -o size=64k tmpfs \"$1\"\n"
            "head -c 57344 /dev/zero > \"$1/filler\"\n"
            "\"$2\" \"$1/data\" 40 1 40 < /dev/null\n"
            "rm \"$1/filler\"\n"
            "echo ----\n"
            "\"$2\" --recover \"$1/data\"\n");
        // In a mount namespace of its own the small disk is not seen by the rest of the system,
        // and it disappears with the last process using it.
        QStringList args{QStringLiteral("--mount")};
        // An ordinary user may not mount anything. Mapped to root in a user namespace, the script
        // may do so within its own mount namespace.
        if (::geteuid() != 0) {
            args << QStringLiteral("--map-root-user");
        }
        // The second "sh" becomes $0 of the script, so the folder is $1 and the child is $2.
        args << QStringLiteral("sh") << QStringLiteral("-c") << script << QStringLiteral("sh") << dir.path() << child;
        QProcess run;
        run.start(QStringLiteral("unshare"), args);
        QVERIFY2(run.waitForFinished(60000), "unshare (util-linux) did not run");
        const QString out = QString::fromUtf8(run.readAllStandardOutput());
        QVERIFY2(run.exitCode() == 0, qPrintable(out + QString::fromUtf8(run.readAllStandardError())));
        const QString during = out.section(QStringLiteral("----\n"), 0, 0);
        const QString recovery = out.section(QStringLiteral("----\n"), 1, 1);
        const QString space = QStringLiteral("for lack of space on the disk (%1)").arg(qt_error_string(ENOSPC));
        // One warning for the whole run: the items after the stop do not warn again.
        QCOMPARE(during.count(QStringLiteral("WARNING ")), 1);
        QVERIFY2(during.contains(QStringLiteral("WARNING The journal that keeps this research's finished items "
                                                "stopped at item "))
                     && during.contains(space),
                 qPrintable(during));
        // The item number is cut from the warning. If the text is not found, toInt gives 0 and the
        // lower bound below fails.
        const int stopped_at = during.section(QStringLiteral("stopped at item "), 1).section(QLatin1Char(' '), 0, 0).toInt();
        QVERIFY2(stopped_at > 5 && stopped_at < 40, qPrintable(during));
        // The item at which the journal stopped was not kept, so a stop at item 16 has to be
        // recovered as 15 of 40 items.
        QVERIFY2(recovery.contains(QStringLiteral("was interrupted after %1 of 40 items.\nIts journal had stopped "
                                                  "before %2")
                                       .arg(stopped_at - 1)
                                       .arg(space)),
                 qPrintable(recovery));
        QVERIFY(!recovery.contains(QStringLiteral("cut off")));
        QVERIFY(!recovery.contains(QStringLiteral("skipped")));
    }

    void lockThatCannotBeMadeGivesTheReason()
    {
        // No file can be opened: the journal's start says which file and why.
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("journal"));
        QVERIFY(QDir().mkpath(folder));
        // dup returns the lowest free number, so all numbers below it are in use.
        const int lowest_free = ::dup(0);  // every new descriptor would be this one or a higher one
        QVERIFY(lowest_free > 0);
        ::close(lowest_free);
        struct rlimit old_limit {};
        QCOMPARE(getrlimit(RLIMIT_NOFILE, &old_limit), 0);
        struct rlimit limit = old_limit;
        // The limit is one more than the highest number allowed. If 7 is the lowest free one, a
        // limit of 7 allows 0 to 6, which are all taken, and the next open fails with EMFILE.
        limit.rlim_cur = rlim_t(lowest_free);
        QCOMPARE(setrlimit(RLIMIT_NOFILE, &limit), 0);
        QString error;
        // The result is kept in a variable so that the limit can be restored before the first
        // check; with no free descriptor the test could not open any other file either.
        const bool made = ResearchJournal::Create(folder, SampleHeader(), &error) != nullptr;
        setrlimit(RLIMIT_NOFILE, &old_limit);
        QVERIFY(!made);
        QVERIFY2(error.startsWith(QStringLiteral("The lock file %1").arg(QDir::toNativeSeparators(folder)))
                     && error.endsWith(QStringLiteral("cannot be created: %1").arg(qt_error_string(EMFILE))),
                 qPrintable(error));
        // The failed start leaves neither a lock nor an empty journal, which a later start would
        // take for an interrupted research.
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList());
    }

    void failedAppendStopsTheJournal()
    {
        // A write that fails inside an item's record: the journal keeps its
        // whole records and the reason it stopped, writes nothing more, and
        // its recovery says so rather than blaming the interruption.
        QTemporaryDir dir;
        QString error;
        auto journal = ResearchJournal::Create(dir.filePath(QStringLiteral("journal")), EightItems(), &error);
        QVERIFY2(journal, qPrintable(error));
        QVERIFY(journal->Append(SampleItem(1), &error));
        // Taken after Append has returned: the limit below counts from here, so the record must
        // already be in the file and not in a buffer.
        const qint64 size = QFileInfo(journal->path()).size();
        struct rlimit old_limit {};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
        // By default this signal ends the process when a write passes the file size limit.
        // Ignored, it lets the write fail with EFBIG, which is the error the journal has to
        // handle.
        auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = old_limit;
        // The record of item 2 fits in part, so its beginning reaches the file. The record of the
        // stop has to fit into the same 100 bytes, which it can once that beginning has been
        // removed.
        limit.rlim_cur = rlim_t(size + 100);  // room for a part of the item, and for the stop
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
        const bool appended = journal->Append(SampleItem(2), &error);
        setrlimit(RLIMIT_FSIZE, &old_limit);
        std::signal(SIGXFSZ, old_handler);
        QVERIFY(!appended);
        QVERIFY(journal->stopped());
        QCOMPARE(error, qt_error_string(EFBIG));
        // EFBIG is a limit on the file and not a full disk, so the message gives the bare reason
        // without the words about space.
        QVERIFY(!journal->stopped_for_space());
        // The limit has been lifted by now, so this write could succeed. It is refused because the
        // journal remembers that it has stopped; an item after a gap would otherwise pass for an
        // unbroken record.
        QVERIFY(!journal->Append(SampleItem(3), &error));

        const QByteArray bytes = ReadBytes(journal->path());
        const JournalContents c = ReadJournal(bytes);
        QVERIFY(c.stopped);
        QCOMPARE(c.stop_reason, qt_error_string(EFBIG));
        // Neither cut off nor with a skipped line: the part of item 2 that was written is gone
        // from the file, and the record of the stop stands on a line of its own.
        QVERIFY(!c.cut_off);
        QVERIFY(c.skipped.empty());
        QCOMPARE(c.items, std::vector<JournalItem>{SampleItem(1)});
        // Closing the journal releases its lock. While the object lives, the recovery takes the
        // research for one in progress and leaves it alone.
        journal.reset();
        const std::vector<RecoveredResearch> found = RecoverJournals(dir.path());
        QCOMPARE(found.size(), std::size_t(1));
        const QString message = RecoveryMessage(found.front());
        QVERIFY2(message.contains(QStringLiteral("interrupted after 1 of 8 items.\nIts journal had stopped before (%1)")
                                      .arg(qt_error_string(EFBIG))),
                 qPrintable(message));
        QVERIFY(!message.contains(QStringLiteral("cut off")));
    }
#endif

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
            // The path is needed after this block, whose end closes the journal and releases its
            // lock; the file itself stays on the disk.
            path = journal->path();
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            bytes = file.readAll();
        }
        const qsizetype header_end = bytes.indexOf('\n') + 1;
        // The search starts before the final newline and so finds the end of the last record but
        // one. The byte after it begins the record of item 3.
        const qsizetype last_start = bytes.lastIndexOf('\n', bytes.size() - 2) + 1;

        const JournalContents whole = ReadJournal(bytes);
        QVERIFY(!whole.damaged);
        // The research and four appended items. Item 1 was written twice but appears once below,
        // in its first place, so three items come from four item records.
        QCOMPARE(whole.whole_records, 5);
        QCOMPARE(whole.header, header);
        JournalItem corrected = SampleItem(1);
        QCOMPARE(whole.items, (std::vector<JournalItem>{SampleItem(1), SampleItem(2), SampleItem(3)}));
        QCOMPARE(whole.items.front().error, corrected.error);  // the double, exactly

        // Each length is tried from no byte of the last record up to all but its newline. Even
        // that last case counts as cut, since a record is whole only with its newline.
        for (qsizetype cut = last_start; cut < bytes.size(); ++cut) {
            const JournalContents c = ReadJournal(bytes.left(cut));
            QCOMPARE(c.whole_records, 4);
            // A cut exactly between two records cannot be seen in the file, so it does not count
            // as damage.
            QCOMPARE(c.damaged, cut > last_start);
            QCOMPARE(c.items, (std::vector<JournalItem>{SampleItem(1), SampleItem(2)}));
        }
        // The same for the first record. The loop starts at one byte, as an empty journal has
        // nothing that could be damaged.
        for (qsizetype cut = 1; cut < header_end; ++cut) {
            const JournalContents c = ReadJournal(bytes.left(cut));
            QVERIFY(!c.has_header);
            QVERIFY(c.damaged);
            QVERIFY(c.items.empty());
        }
        // A changed byte inside the second item's record skips that line
        // only: the records after it are whole.
        QByteArray flipped = bytes;
        const qsizetype second_item = bytes.indexOf('\n', header_end) + 1;
        flipped[second_item + 20] = flipped[second_item + 20] == '1' ? '2' : '1';
        const JournalContents f = ReadJournal(flipped);
        QCOMPARE(f.whole_records, 4);
        QVERIFY(f.damaged);
        QVERIFY(!f.cut_off);
        QCOMPARE(f.skipped, std::vector<int>{3});
        QCOMPARE(f.items, (std::vector<JournalItem>{SampleItem(1), SampleItem(3)}));

        // Recovered from the disk, the cut journal says how many whole records it kept.
        QFile cut(path);
        // The file is written again at the path of the closed journal, with four whole records and
        // seven bytes of the fifth.
        QVERIFY(cut.open(QIODevice::WriteOnly | QIODevice::Truncate));
        cut.write(bytes.left(last_start + 7));
        cut.close();
        const std::vector<RecoveredResearch> found = RecoverJournals(dir.path());
        QCOMPARE(found.size(), std::size_t(1));
        const QString message = RecoveryMessage(found.front());
        // Four whole records make just two items here: the research, item 1, item 2 and item 1
        // again.
        QVERIFY2(message.contains(QStringLiteral("ZOË MÜLLER\tTAB, started on 2026-01-02 at 23:59:58, was "
                                                 "interrupted after 2 of 4 items.\nIts journal was cut off by "
                                                 "the interruption: the 4 whole records before the damage were "
                                                 "kept (the research and 2 items).")),
                 qPrintable(message));
        const QList<QJsonObject> csv = ReadCsvWithPython(found.front().csv);
        QCOMPARE(csv.size(), 3);
        QCOMPARE(csv.at(1).value(QLatin1String("field3")).toString(), QString("x\ny"));
        // The subject has "Female" written out, while the CSV has one letter.
        QCOMPARE(csv.at(1).value(QLatin1String("gender")).toString(), QString("F"));
        QCOMPARE(csv.at(1).value(QLatin1String("error")).toString(), QString("1.33333"));
        // Item 2 has the stimulus "122" and the answer "12".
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
        // One line per item, in the order of the columns named below. Item 1 at (100, 50) is 300
        // and 250 pixels from the centre (400, 300), which is 150 and 125 mm, or 195.256 mm in
        // all. From 600 mm that is atan(195.256 / 600) = 18.026 degrees.
        const double expected[2][3] = {{18.02629047070246, 18.038722764405986, 0.2269701918761542},
                                       {13.262676008304846, 13.296610230415707, 0.23221091418889794}};
        for (int row = 1; row <= 2; ++row) {
            const char* columns[] = {"stimulus_eccentricity_deg", "response_eccentricity_deg", "distance_deg"};
            for (int c = 0; c < 3; ++c) {
                const double got = csv.at(row).value(QLatin1String(columns[c])).toString().toDouble();
                // The tolerance allows for a different last digit between two math libraries and
                // is far below any real difference in position.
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
        // The first 40 bytes of the first record, without digest or newline: a program interrupted
        // while starting its journal. No person and no item can be read from it.
        empty.write(JournalRecord(SampleHeader()).left(40));
        empty.close();
        const std::vector<RecoveredResearch> found = RecoverJournals(dir.path());
        QCOMPARE(found.size(), std::size_t(1));
        // There is nothing to put in a file, so the examiner gets just a message, and the journal
        // is removed instead of being told again at each start.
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
        // The lock is held by this very process, and the recovery respects it all the same. It
        // returns no entry for the journal, not even one with an error.
        QVERIFY(RecoverJournals(dir.path()).empty());
        QVERIFY(QFile::exists(path));
        // Destroying the object closes the journal but does not end the research, so the file
        // stays behind and counts as interrupted from now on.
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
            // The journal holds its first record and no item. That is enough for a recovered file,
            // so the recovery has something to write and can fail at it.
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
        // The message tells the examiner what is in the way, a file where a folder is needed, so
        // that it can be removed.
        QVERIFY2(found.front().error.contains(QStringLiteral("The folder %1 cannot be created: a file of that name")
                                                  .arg(QDir::toNativeSeparators(blocker.fileName()))),
                 qPrintable(found.front().error));
        QVERIFY(QFile::exists(path));
        // Removed so that the next attempt gets as far as writing the file and meets the second
        // kind of failure.
        QVERIFY(blocker.remove());
#ifdef Q_OS_UNIX
        // A disk that takes all of the file but its last byte.
        {
            QFile journal_file(path);
            QVERIFY(journal_file.open(QIODevice::ReadOnly));
            // The size is worked out with the same calls the recovery uses, so the limit can be
            // set exactly one byte below it.
            const qsizetype size = RecoveredCsv(ReadJournal(journal_file.readAll())).size();
            struct rlimit old_limit {};
            QCOMPARE(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
            // As in failedAppendStopsTheJournal, the signal must be ignored or it would end the
            // test program at the write.
            auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit = old_limit;
            limit.rlim_cur = rlim_t(size - 1);
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
            found = RecoverJournals(dir.path());
            // Restored before the checks, so that neither a failed check nor the last recovery
            // below runs under the limit.
            setrlimit(RLIMIT_FSIZE, &old_limit);
            std::signal(SIGXFSZ, old_handler);
            QCOMPARE(found.size(), std::size_t(1));
            QVERIFY2(!found.front().error.isEmpty(), "a recovered file cut short was taken as written");
            // The file, its folder and the system's reason.
            QVERIFY2(found.front().error.contains(QStringLiteral("in the folder %1: %2")
                                                      .arg(QDir::toNativeSeparators(blocker.fileName()),
                                                           qt_error_string(EFBIG))),
                     qPrintable(found.front().error));
            QVERIFY(QFile::exists(path));
        }
#endif
        // Third attempt, with nothing in the way: the two failures have left the journal whole,
        // and it is removed once its file has been written.
        found = RecoverJournals(dir.path());
        QCOMPARE(found.size(), std::size_t(1));
        QVERIFY(found.front().error.isEmpty());
        QVERIFY(!QFile::exists(path));
    }
};

// Runs the tests with a core application and without a GUI, so no display is needed. The moc file
// included after it holds the code generated for Q_OBJECT, which is needed because the class is
// declared in a source file and not in a header.
QTEST_GUILESS_MAIN(JournalTest)
#include "tst_journal.moc"
