// vemra export --bids: who is who (labels and sessions), the dataset the
// structure's own validator accepts, every cell read back by R's readr
// equal to the database, no name anywhere in the dataset, and the targets
// it refuses.
#include "app/ExportCommand.h"
#include "database/BidsDataset.h"
#include "database/ResearchDatabase.h"
#include "database/ResearchRow.h"
#include "scoring/VisualAngle.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

#include <cmath>
#include <limits>

using namespace vemra;

namespace {

// What one run of the export command left behind: its return value and the texts of its two output
// streams. The status starts at -1, a value none of the tests expects, so a run that was never
// made can't pass for a result.
struct Run {
    int status = -1;
    QString out;
    QString err;
};

// Runs the command inside the test process and catches both streams in strings, so a test can
// compare messages to the letter. The fixed path names no real database; the tests that read one
// pass it themselves with --database.
Run Export(const QStringList& args)
{
    Run run;
    QTextStream out(&run.out);
    QTextStream err(&run.err);
    run.status = RunExportCommand(args, QStringLiteral("/nonexistent/Vemra.db"), out, err);
    return run;
}

// Builds item n from n alone, so a test can foresee each value and a swapped row or column shows
// up. Item 1 has its stimulus at (137, 91), its response at (144, 86) and the sides L and U. The
// fields need not agree with one another: item 3 answers 5 pixels off its stimulus and still has
// the error 0.0, because the error is made up and not measured.
ItemRow Item(int n, bool timing, bool second)
{
    ItemRow it;
    it.item = n;
    it.stimulus_x = 100 + 37 * n;
    it.stimulus_y = 80 + 11 * n;
    it.response_x = it.stimulus_x + (n % 3) * 7;
    it.response_y = it.stimulus_y - (n % 2) * 5;
    it.error = n % 3 == 0 ? 0.0 : 0.1 + n / 3.0;  // reals that need every digit
    it.error_class = n % 3 == 0 ? 0 : 1;
    it.side_lr = n % 2 ? QStringLiteral("L") : QStringLiteral("R");
    it.side_ud = n % 4 < 2 ? QStringLiteral("U") : QStringLiteral("D");
    // Without a second task these three texts keep their defaults. With one, item 2 is the odd
    // one: its stimulus is 482, its answer holds a tab that would split the cell if it reached a
    // tab-separated table as it is, and its result is Error.
    if (second) {
        it.second_stimulus = QStringLiteral("48%1").arg(n);
        it.second_answer = n == 2 ? QStringLiteral("4\t8") : QStringLiteral("48%1").arg(n);  // a tab typed
        it.second_result = n == 2 ? QStringLiteral("Error") : QStringLiteral("OK");
    }
    // The timing decides more than these columns: the researches filled here are the ones the
    // tests expect to have an events table, the others get the item table alone.
    if (timing) {
        it.timing.timing_source = QStringLiteral("vblank");
        it.timing.refresh_hz = 59.951;
        it.timing.stimulus_onset_ms = 3000.0 + n / 7.0;
        it.timing.stimulus_ms = 100.08;
        it.timing.stimulus_frames = 6;
        it.timing.frames_missed = n == 3 ? 1 : 0;
        it.timing.response_ms = 400.0 + n * 1.5;
        if (n != 4) {  // an item answered without a click of its own
            // Item 5's first click set its response.
            it.timing.final_response_ms = n == 5 ? *it.timing.response_ms : 500.25 + n;
        }
        // Item 7 has no answer time, so its response phase has a known onset and an unknown
        // length. The events table must then say NA for the duration and still keep the row.
        if (n != 7) {
            it.timing.answer_ms = 900.5 + n;
        }
        // Where the item lies in the research: item 6 on another path than
        // item 1 has no start; item 3, confirmed again after going back
        // from item 4, answered after item 4 had started.
        if (n != 6) {
            // Item 1 starts at 0, item 2 at about 6100.458 and item 4 at 18301.375 ms. The third
            // of a millisecond per item gives starts that don't end at the microsecond, which puts
            // the rounding of the onsets to the test.
            it.timing.item_start_ms = (n - 1) * 6100.125 + (n - 1) / 3.0;
        }
        // Counted from the start of the item. Item 3 starts near 12200.917, so its response phase
        // begins near 21200.917 ms and its first response comes near 21605.417, after the stimulus
        // of item 4 at about 21301.946. The events of the two items interleave, and a table
        // written item by item would be out of time order.
        it.timing.response_onset_ms = n == 3 ? 9000.0 : 5100.0 + n / 8.0;
    }
    return it;
}

// One research of the test data with the person it belongs to. The name, surname and Field 1 are
// UTF-8 and must be read as such. A nonzero second gives the research a second task, and timing
// gives it both the item times and a display geometry.
struct Person {
    const char* name;
    const char* surname;
    int age;
    const char* gender;
    const char* field1;
    const char* date;  // DateStamp
    bool timing;
    int second;
};

// The researches of the tests: Zdravka twice under the code P01 (stored
// in the opposite order of their dates), Željko under a Field 1 that is no
// label, Vesna without a Field 1 twice a year apart, and a person without
// a name or a code.
const Person people[] = {
    {"ZDRAVKA", "KOVAČEVIĆ", 30, "F", "P01", "2026-12-22 10:00:00", true, 0},
    {"ZDRAVKA", "KOVAČEVIĆ", 30, "F", "P01", "2026-11-02 09:30:00", false, 1},
    {"ŽELJKO", "ĆOSIĆ", 41, "M", "grupa b/ž", "2026-12-01 14:00:00", true, 2},
    {"VESNA", "LJUBIČIĆ", 25, "F", "", "2025-12-01 08:00:00", false, 0},
    {"VESNA", "LJUBIČIĆ", 26, "F", "", "2026-12-03 08:00:00", true, 1},
    {"", "", 50, "M", "", "2026-10-10 10:10:00", false, 0},
};

// Stores the researches in the order of the list, so in a new database they get the ids 1 to 6
// that the tests look for in the key. Each has 8 items, 48 in all. A failed check in here returns
// from this function only; a caller that must not go on has to ask QTest::currentTestFailed().
void FillDatabase(ResearchDatabase& con)
{
    for (const Person& p : people) {
        ResearchRow row;
        row.name_ = QString::fromUtf8(p.name);
        row.surname = QString::fromUtf8(p.surname);
        row.age = p.age;
        row.gender = QString::fromLatin1(p.gender);
        row.field1 = QString::fromUtf8(p.field1);
        row.field2 = QStringLiteral("Studija Čakovec");
        row.form = 2;
        row.items = 8;
        row.diameter = 26;
        row.timer1 = 3000;
        row.timer2 = 100;
        row.timer3 = 2000;
        row.width = 1024;
        row.height = 768;
        row.second = p.second;
        row.second_cnt = p.second ? 3 : 0;
        row.M = 1.0 / 3.0;
        for (int n = 1; n <= 8; ++n) {
            row.item_rows.push_back(Item(n, p.timing, p.second != 0));
        }
        // The pixels come out square: 340 / 1024 and 255 / 768 are both about 0.332 mm. At 570 mm,
        // 10 mm on the screen spans about one degree, which keeps the angles easy to check by
        // hand.
        if (p.timing) {  // a station with its geometry
            DisplayGeometry g;
            g.width_px = 1024;
            g.height_px = 768;
            g.width_mm = 340.0;
            g.height_mm = 255.0;
            g.viewing_distance_mm = 570.0;
            g.size_source = QStringLiteral("entered");
            row.display = g;
            std::vector<ItemAngles> angles;
            for (ItemRow& it : row.item_rows) {
                // The angles are measured before the row is stored, since they go into the
                // database with it. The point (512, 384) is the middle of the 1024 x 768 screen,
                // and 13 is half the diameter of 26 set above. The list of all item angles then
                // feeds the measures of the whole research.
                it.angles = MeasureItem(g, {512, 384, it.stimulus_x, it.stimulus_y, it.response_x, it.response_y, 13});
                angles.push_back(it.angles);
            }
            row.display_angles = MeasureResearch(g, angles);
        }
        QString error;
        const qint64 id = InsertResearch(con, row, &error);
        QVERIFY2(id > 0, qPrintable(error));
        QSqlQuery q(con.database());
        // The row built above carries no date, so the wanted one is written over the stored row
        // afterwards. The tests need fixed dates: the order of the sessions and the numbering of
        // the participants both follow from them.
        q.prepare(QStringLiteral("UPDATE Vemra SET \"DateStamp\" = ? WHERE \"id\" = ?"));
        q.addBindValue(QString::fromLatin1(p.date));
        q.addBindValue(id);
        QVERIFY(q.exec());
    }
}

// Lists the files at any depth, hidden ones too, as paths relative to the folder. An empty folder
// leaves no trace in the list. The sort is by character code, so capitals come first: README
// stands before dataset_description.json, and sub-003 before sub-P01.
QStringList FilesUnder(const QString& dir)
{
    QStringList files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files << QDir(dir).relativeFilePath(it.next());
    }
    files.sort();
    return files;
}

// Splits the file into rows and cells without treating the header apart, so row 0 holds the column
// names. Empty cells are kept and empty lines dropped, so the line break at the end adds no row. A
// file that can't be opened gives no rows, which the callers notice by the count.
QList<QStringList> ReadTsv(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    QList<QStringList> rows;
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        rows << line.split(QLatin1Char('\t'));
    }
    return rows;
}

// The validator's errors and warnings of a dataset (its JSON output).
QJsonObject Validate(const QString& dir)
{
    // The program to run is named by an environment variable. If it can't be started or needs more
    // than five minutes, the result is an empty object, the same as for output that is no JSON;
    // the callers take that as no report. The exit code is not looked at, as the verdict is read
    // from the report.
    QProcess p;
    p.start(qEnvironmentVariable("VEMRA_BIDS_VALIDATOR"), {dir, QStringLiteral("--json")});
    if (!p.waitForFinished(300000)) {
        return {};
    }
    // The report is the last line; the validator may say more before it.
    const QList<QByteArray> lines = p.readAllStandardOutput().trimmed().split('\n');
    return QJsonDocument::fromJson(lines.isEmpty() ? QByteArray() : lines.last()).object().value(QStringLiteral("issues")).toObject();
}

// Turns the issues of one severity into one line of text each: the key, the reason, then every
// file with its evidence, joined by semicolons. A severity missing from the object gives an empty
// list, just as no issues would, so a caller has to make sure first that there is a report at all.
QStringList IssueKeys(const QJsonObject& issues, const char* severity)
{
    QStringList keys;
    for (const QJsonValue& v : issues.value(QLatin1String(severity)).toArray()) {
        const QJsonObject issue = v.toObject();
        QStringList files;
        for (const QJsonValue& f : issue.value(QStringLiteral("files")).toArray()) {
            const QJsonObject o = f.toObject();
            files << o.value(QStringLiteral("file")).toObject().value(QStringLiteral("relativePath")).toString() +
                         QStringLiteral(" ") + o.value(QStringLiteral("evidence")).toString();
        }
        keys << issue.value(QStringLiteral("key")).toString() + QStringLiteral(": ") +
                    issue.value(QStringLiteral("reason")).toString() + QStringLiteral(" ") + files.join(QStringLiteral("; "));
    }
    return keys;
}

// Every table of the dataset as R's readr reads it.
QJsonObject ReadWithR(const QString& dir, const QString& scratch)
{
    // The result is written to the scratch folder, which must lie outside the dataset, or the
    // dataset would gain a file of the test's own. The returned object is keyed by the path of the
    // table within the dataset; each table has its columns and its rows, a cell being a text or
    // null.
    const QString out = scratch + QStringLiteral("/cells.json");
    QProcess p;
    p.start(QStringLiteral("Rscript"), {qEnvironmentVariable("VEMRA_BIDS_READER"), dir, out});
    // When the script doesn't finish within two minutes or ends with an error, what it said goes
    // to the test log and the caller gets an empty object.
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        qWarning() << p.readAllStandardError();
        return {};
    }
    QFile f(out);
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QJsonDocument::fromJson(f.readAll()).object();
}

// A database cell against the value readr read (a number as a text of 17
// significant digits): the same number, the same text (a tab or line break
// read as a blank), NA for a null. readr's own parser of reals may land one
// unit in the last place beside the nearest double of a text of 17 digits
// (base R's as.numeric reads the same text exactly), so a real may differ
// by that much.
bool SameCell(const QVariant& db, const QJsonValue& r, QString* why)
{
    // The null is settled first, because a null converted to a number or a text would look like a
    // real 0 or an empty text. From here on a cell read as NA can't pass: it is no string, and its
    // empty text is no number.
    if (db.isNull()) {
        *why = QStringLiteral("expected NA, got %1").arg(r.toString());
        return r.isNull();
    }
    const int type = db.metaType().id();
    if (type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::Double) {
        bool ok = false;
        const double x = r.toString().toDouble(&ok);
        *why = QStringLiteral("expected %1, got %2").arg(db.toDouble(), 0, 'g', 17).arg(r.toString());
        const double y = db.toDouble();
        // The bound grows with the value: about 4.4e-16 for 1, and twice a thousand times that for
        // 2000. For a stored 0 it is 0, so a zero must come back as exactly zero.
        return ok && (x == y || std::fabs(x - y) <= std::fabs(y) * 2 * std::numeric_limits<double>::epsilon());
    }
    // The tab typed in item 2 is expected as a blank: "4", tab, "8" must be read as "4 8". Blanks
    // at either end are dropped before comparing, and a text that is empty but not null must come
    // back as a text, not as NA.
    QString text = db.toString();
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    *why = QStringLiteral("expected \"%1\", got \"%2\"").arg(text, r.toString());
    return r.isString() && r.toString() == text.trimmed();
}

} // namespace

// Qt Test runs the private slots as tests and feeds each slot whose name has a twin ending in
// _data with the rows of that twin. Every test that writes files works in a temporary folder of
// its own. The environment must name the validator, the R script and the folder of test data, and
// Rscript must be found on the path.
class TestBids : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void places_data();
    void places();
    void datasetFromDatabase();
    void datasetFromArchives();
    void researchesWithoutItems();
    void refusedTargets_data();
    void refusedTargets();
};

// Each row gives researches in a short text form and the place each one should get, in the order
// of the source and not of the dates. A session of 0 means that the dataset has no sessions.
void TestBids::places_data()
{
    QTest::addColumn<QStringList>("researches");  // field1|name|surname|gender|age|date, in source order
    QTest::addColumn<QStringList>("places");      // subject/session of each
    // The digit put in is the last one of the day, so only the days 1 to 9 can be made this way.
    // The form with the T is the ISO one that places() parses.
    const QString day = QStringLiteral("2026-12-0%1T10:00:00");
    // The research of the 5th comes first in the source and still gets session 2, because the one
    // of the 2nd is earlier.
    QTest::newRow("one code, sessions by date")
        << QStringList{QStringLiteral("P01|A|B|F|30|") + day.arg(5), QStringLiteral("P01|A|B|F|30|") + day.arg(2)}
        << QStringList{QStringLiteral("P01/2"), QStringLiteral("P01/1")};
    // Sessions are for the dataset as a whole: as soon as one person comes twice, those with a
    // single research get session 1, as datasetFromDatabase shows for sub-002 and sub-003. The row
    // also shows that the code goes before the name: the same A B under P01 and P02 is two
    // participants.
    QTest::newRow("no sessions when no one comes twice")
        << QStringList{QStringLiteral("P01|A|B|F|30|") + day.arg(1), QStringLiteral("P02|A|B|F|30|") + day.arg(2)}
        << QStringList{QStringLiteral("P01/0"), QStringLiteral("P02/0")};
    // A label may hold only letters and digits of plain ASCII. The blank in the first code and the
    // accented letter in the second rule both out, and numbers of three digits take their place.
    QTest::newRow("a Field 1 that is no label is numbered")
        << QStringList{QStringLiteral("grupa 1|A|B|F|30|") + day.arg(1), QStringLiteral("Č7|C|D|M|40|") + day.arg(2)}
        << QStringList{QStringLiteral("001/0"), QStringLiteral("002/0")};
    // A birthday can fall between two visits, so the ages 30 and 31 two days apart must not split
    // one person in two.
    QTest::newRow("by name: ages a year apart are one person")
        << QStringList{QStringLiteral("|Ana|Bek|F|30|") + day.arg(1), QStringLiteral("|Ana|Bek|F|31|") + day.arg(3)}
        << QStringList{QStringLiteral("001/1"), QStringLiteral("001/2")};
    QTest::newRow("by name: ages three years apart are two")
        << QStringList{QStringLiteral("|Ana|Bek|F|30|") + day.arg(1), QStringLiteral("|Ana|Bek|F|33|") + day.arg(3)}
        << QStringList{QStringLiteral("001/0"), QStringLiteral("002/0")};
    QTest::newRow("by name: another gender is another person")
        << QStringList{QStringLiteral("|Ana|Bek|F|30|") + day.arg(1), QStringLiteral("|Ana|Bek|M|30|") + day.arg(3)}
        << QStringList{QStringLiteral("001/0"), QStringLiteral("002/0")};
    // Here the name, surname and gender are all empty and the ages equal. Empty fields that match
    // prove nothing about the person, so the two must not be joined.
    QTest::newRow("nameless researches without a code are persons of their own")
        << QStringList{QStringLiteral("||||30|") + day.arg(1), QStringLiteral("||||30|") + day.arg(3)}
        << QStringList{QStringLiteral("001/0"), QStringLiteral("002/0")};
    // The research without a code comes first and would be 001, but a later one holds that very
    // code. So the given codes have to be known before the first number is handed out.
    QTest::newRow("a number skips a code already taken")
        << QStringList{QStringLiteral("|X|Y|F|30|") + day.arg(1), QStringLiteral("001|C|D|M|40|") + day.arg(2)}
        << QStringList{QStringLiteral("002/0"), QStringLiteral("001/0")};
    // On a file system that ignores case, the folders sub-p01 and sub-P01 would be one and the
    // same. The first keeps its code and the second gets a number.
    QTest::newRow("codes differing only in case are not both labels")
        << QStringList{QStringLiteral("p01|A|B|F|30|") + day.arg(1), QStringLiteral("P01|C|D|M|40|") + day.arg(2)}
        << QStringList{QStringLiteral("p01/0"), QStringLiteral("001/0")};
    // The empty date of the first research parses to an invalid QDateTime. It must not be sorted
    // as if it were the earliest, so the dated research takes session 1.
    QTest::newRow("an unknown date comes last")
        << QStringList{QStringLiteral("P01|A|B|F|30|"), QStringLiteral("P01|A|B|F|30|") + day.arg(9)}
        << QStringList{QStringLiteral("P01/2"), QStringLiteral("P01/1")};
}

void TestBids::places()
{
    QFETCH(QStringList, researches);
    QFETCH(QStringList, places);
    std::vector<BidsResearchKey> keys;
    for (const QString& r : researches) {
        // The split keeps empty parts, so a row that ends in a bar still gives six fields with an
        // empty date. A row with fewer than five bars would make the indexing below read past the
        // end of the list.
        const QStringList f = r.split(QLatin1Char('|'));
        BidsResearchKey k;
        k.field1 = f[0];
        k.name = f[1];
        k.surname = f[2];
        k.gender = f[3];
        k.age = f[4].isEmpty() ? -1 : f[4].toInt();
        k.date = QDateTime::fromString(f[5], Qt::ISODate);
        // The place of the research in the source, counted from 1: the size is read before the key
        // is appended.
        k.order = static_cast<qint64>(keys.size()) + 1;
        keys.push_back(k);
    }
    QStringList got;
    for (const BidsPlace& p : AssignBidsPlaces(keys)) {
        got << QStringLiteral("%1/%2").arg(p.subject).arg(p.session);
    }
    QCOMPARE(got, places);
}

// Follows one database through the whole export. The key file is what ties it together: it maps
// each participant and session to a research id, and the later steps use that map to find the
// stored items behind each table.
void TestBids::datasetFromDatabase()
{
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString db_path = scratch.filePath(QStringLiteral("lab.db"));
    QString error;
    QVERIFY2(CreateDatabase(db_path, &error), qPrintable(error));
    {
        // The inner block ends the connection that fills the database before the export opens the
        // same file.
        ResearchDatabase con(QStringLiteral("bids-fill"));
        QVERIFY2(con.open(db_path), qPrintable(con.lastError()));
        FillDatabase(con);
        // A check that failed inside FillDatabase has left only that function; without this return
        // the test would go on with a database filled halfway.
        if (QTest::currentTestFailed()) {
            return;
        }
    }
    const QString dir = scratch.filePath(QStringLiteral("dataset"));
    const QString key = scratch.filePath(QStringLiteral("dataset-key.tsv"));
    const Run run = Export({QStringLiteral("--bids"), dir, QStringLiteral("--bids-key"), key,
                            QStringLiteral("--database"), db_path});
    QVERIFY2(run.status == 0, qPrintable(run.err));
    QCOMPARE(run.out, QStringLiteral("Wrote the dataset %1: 6 researches of 4 participants, 48 items; its key "
                                     "(with the names) is %2\n")
                          .arg(dir, key));

    // In the order of first appearance by date: Vesna (her two researches
    // recognised by name) 001, the nameless person 002, Željko 003 (his
    // Field 1 is no label); Zdravka's researches are sessions 1 and 2 of
    // P01 in the order of their dates, the second research first.
    const QStringList expected = {
        QStringLiteral("CHANGES"),
        QStringLiteral("README"),
        QStringLiteral("dataset_description.json"),
        QStringLiteral("participants.json"),
        QStringLiteral("participants.tsv"),
        QStringLiteral("sub-001/ses-1/beh/sub-001_ses-1_task-odr_beh.json"),
        QStringLiteral("sub-001/ses-1/beh/sub-001_ses-1_task-odr_beh.tsv"),
        QStringLiteral("sub-001/ses-2/beh/sub-001_ses-2_task-odr_beh.json"),
        QStringLiteral("sub-001/ses-2/beh/sub-001_ses-2_task-odr_beh.tsv"),
        QStringLiteral("sub-001/ses-2/beh/sub-001_ses-2_task-odr_events.json"),
        QStringLiteral("sub-001/ses-2/beh/sub-001_ses-2_task-odr_events.tsv"),
        QStringLiteral("sub-001/sub-001_sessions.json"),
        QStringLiteral("sub-001/sub-001_sessions.tsv"),
        QStringLiteral("sub-002/ses-1/beh/sub-002_ses-1_task-odr_beh.json"),
        QStringLiteral("sub-002/ses-1/beh/sub-002_ses-1_task-odr_beh.tsv"),
        QStringLiteral("sub-002/sub-002_sessions.json"),
        QStringLiteral("sub-002/sub-002_sessions.tsv"),
        QStringLiteral("sub-003/ses-1/beh/sub-003_ses-1_task-odr_beh.json"),
        QStringLiteral("sub-003/ses-1/beh/sub-003_ses-1_task-odr_beh.tsv"),
        QStringLiteral("sub-003/ses-1/beh/sub-003_ses-1_task-odr_events.json"),
        QStringLiteral("sub-003/ses-1/beh/sub-003_ses-1_task-odr_events.tsv"),
        QStringLiteral("sub-003/sub-003_sessions.json"),
        QStringLiteral("sub-003/sub-003_sessions.tsv"),
        QStringLiteral("sub-P01/ses-1/beh/sub-P01_ses-1_task-odr_beh.json"),
        QStringLiteral("sub-P01/ses-1/beh/sub-P01_ses-1_task-odr_beh.tsv"),
        QStringLiteral("sub-P01/ses-2/beh/sub-P01_ses-2_task-odr_beh.json"),
        QStringLiteral("sub-P01/ses-2/beh/sub-P01_ses-2_task-odr_beh.tsv"),
        QStringLiteral("sub-P01/ses-2/beh/sub-P01_ses-2_task-odr_events.json"),
        QStringLiteral("sub-P01/ses-2/beh/sub-P01_ses-2_task-odr_events.tsv"),
        QStringLiteral("sub-P01/sub-P01_sessions.json"),
        QStringLiteral("sub-P01/sub-P01_sessions.tsv"),
    };
    // The lists are compared in order, so the expected one has to keep the sorting of FilesUnder.
    // The events files stand only under the three researches that have timing.
    QCOMPARE(FilesUnder(dir), expected);

    // The key links every label and session to its research and person.
    const QList<QStringList> key_rows = ReadTsv(key);
    // The header and one row for each of the six researches.
    QCOMPARE(key_rows.size(), 7);
    QCOMPARE(key_rows.at(0), (QStringList{"participant_id", "session_id", "research", "name", "surname", "date"}));
    QMap<QString, qint64> research_of;  // "sub-X/ses-N" -> id
    for (int i = 1; i < key_rows.size(); ++i) {
        research_of[key_rows.at(i).at(0) + QLatin1Char('/') + key_rows.at(i).at(1)] = key_rows.at(i).at(2).toLongLong();
    }
    // The November research was stored second and the December one first, so the ids run against
    // the sessions here. A dataset numbered by id instead of by date would fail at this point.
    QCOMPARE(research_of.value(QStringLiteral("sub-P01/ses-1")), 2);
    QCOMPARE(research_of.value(QStringLiteral("sub-P01/ses-2")), 1);
    QCOMPARE(research_of.value(QStringLiteral("sub-001/ses-1")), 4);
    QCOMPARE(research_of.value(QStringLiteral("sub-001/ses-2")), 5);
    QCOMPARE(research_of.value(QStringLiteral("sub-002/ses-1")), 6);
    QCOMPARE(research_of.value(QStringLiteral("sub-003/ses-1")), 3);
    // The key holds the names, so neither the group nor others may read it. The mask leaves just
    // those two permissions, and the result must be the empty set.
    QCOMPARE(QFile::permissions(key) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());

    // No name enters the dataset, in any file.
    for (const QString& f : FilesUnder(dir)) {
        QFile file(dir + QLatin1Char('/') + f);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        for (const Person& p : people) {
            for (const char* name : {p.name, p.surname}) {
                // The nameless person has empty texts, and every text contains the empty one, so
                // without this test each file would seem to hold a name.
                if (*name) {
                    QVERIFY2(!text.contains(QString::fromUtf8(name), Qt::CaseInsensitive),
                             qPrintable(QStringLiteral("%1 holds %2").arg(f, QString::fromUtf8(name))));
                }
            }
        }
    }

    // The validator finds no error.
    const QJsonObject issues = Validate(dir);
    // Comes before the look at the errors, because an empty report has no errors either and would
    // pass.
    QVERIFY2(!issues.isEmpty(), "the validator gave no report");
    QVERIFY2(IssueKeys(issues, "errors").isEmpty(), qPrintable(IssueKeys(issues, "errors").join(QLatin1Char('\n'))));
    const QStringList warnings = IssueKeys(issues, "warnings");
    // Warnings are written to the log for whoever reads it and don't fail the test.
    for (const QString& w : warnings) {
        qInfo("validator warning: %s", qPrintable(w));
    }

    // Every cell of every item table, as readr reads it, equals the database.
    const QJsonObject tables = ReadWithR(dir, scratch.path());
    QVERIFY2(!tables.isEmpty(), "R could not read the dataset");
    ResearchDatabase con(QStringLiteral("bids-check"));
    QVERIFY(con.open(db_path));
    int cells = 0;
    for (auto it = research_of.cbegin(); it != research_of.cend(); ++it) {
        // From sub-P01/ses-2 the stem becomes sub-P01_ses-2 and the table
        // sub-P01/ses-2/beh/sub-P01_ses-2_task-odr_beh.tsv, the same path the reader uses as its
        // key.
        const QStringList place = it.key().split(QLatin1Char('/'));
        const QString stem = place.at(0) + QLatin1Char('_') + place.at(1);
        const QJsonObject table =
            tables.value(place.at(0) + QLatin1Char('/') + place.at(1) + QStringLiteral("/beh/") + stem +
                         QStringLiteral("_task-odr_beh.tsv"))
                .toObject();
        QVERIFY2(!table.isEmpty(), qPrintable(stem));
        const QJsonArray columns = table.value(QStringLiteral("columns")).toArray();
        const QJsonArray rows = table.value(QStringLiteral("rows")).toArray();
        QSqlQuery q(con.database());
        // Rows are matched by position, so the query has to give the items in the order in which
        // the table lists them.
        q.prepare(QStringLiteral("SELECT * FROM VemraItems WHERE \"research_id\" = ? ORDER BY \"item\""));
        q.addBindValue(it.value());
        QVERIFY(q.exec());
        int r = 0;
        while (q.next()) {
            QVERIFY(r < rows.size());
            const QSqlRecord rec = q.record();
            // The cells are looked up by the column's name, so the order of the columns is free;
            // the count makes sure that none was left out.
            QCOMPARE(columns.size(), rec.count() - 1);  // all but research_id
            const QJsonArray row = rows.at(r).toArray();
            for (int c = 0; c < columns.size(); ++c) {
                const QString name = columns.at(c).toString();
                QString why;
                QVERIFY2(SameCell(rec.value(name), row.at(c), &why),
                         qPrintable(QStringLiteral("%1 item %2 %3: %4").arg(stem).arg(r + 1).arg(name, why)));
                ++cells;
            }
            ++r;
        }
        // The check inside the loop catches a table with too few rows, this one a table with too
        // many.
        QCOMPARE(r, rows.size());
    }
    // Comes to 1440 cells. The total also guards the loops themselves: had one of them run over
    // nothing, no single comparison would have failed.
    QCOMPARE(cells, 6 * 8 * 30);  // every item column but research_id, the degrees included

    // The events of the researches with timing, as readr reads them, are
    // those of the item table: onsets from the research's first frame to
    // the microsecond, in time order.
    int events = 0;
    for (const char* place : {"sub-P01/ses-2", "sub-003/ses-1", "sub-001/ses-2"}) {
        const QStringList parts = QString::fromLatin1(place).split(QLatin1Char('/'));
        const QString path = QString::fromLatin1(place) + QStringLiteral("/beh/") + parts.at(0) + QLatin1Char('_') +
                             parts.at(1) + QStringLiteral("_task-odr_events.tsv");
        const QJsonObject table = tables.value(path).toObject();
        QVERIFY2(!table.isEmpty(), qPrintable(path));
        QCOMPARE(table.value(QStringLiteral("columns")).toArray(), (QJsonArray{"onset", "duration", "trial_type", "item"}));
        // An event as it should stand in the table, with times still in milliseconds. The duration
        // is a QVariant so that it can carry a null from the database, which the table shows as
        // NA.
        struct Expected {
            double onset_ms;
            QVariant duration_ms;
            QString type;
            int item;
        };
        std::vector<Expected> want;
        QSqlQuery q(con.database());
        q.prepare(QStringLiteral("SELECT * FROM VemraItems WHERE \"research_id\" = ? ORDER BY \"item\""));
        q.addBindValue(research_of.value(QString::fromLatin1(place)));
        QVERIFY(q.exec());
        while (q.next()) {
            const QSqlRecord rec = q.record();
            const auto v = [&rec](const char* name) { return rec.value(QLatin1String(name)); };
            // Without a start, item 6 has no place on the research's time line, so none of its
            // events can be given an onset and all of them are left out.
            if (v("item_start_ms").isNull()) {
                continue;
            }
            const int item = v("item").toInt();
            const double start = v("item_start_ms").toDouble();
            // The times are nested: the phase counts from the item's start, the responses from the
            // phase. For item 1 the phase begins at 5100.125 ms, the first response falls at
            // 5501.625 and the final one at 5601.375.
            const double phase = start + v("response_onset_ms").toDouble();
            want.push_back({start + v("stimulus_onset_ms").toDouble(), v("stimulus_ms"), "stimulus", item});
            want.push_back({phase, v("answer_ms"), "response_phase", item});
            // A first response gets a row of its own only when it differs from the final one. Item
            // 5 has the same time in both and gives one row; item 4 has no final time, so the two
            // differ and its first response is kept.
            if (v("response_ms") != v("final_response_ms")) {
                want.push_back({phase + v("response_ms").toDouble(), 0.0, "first_response", item});
            }
            if (!v("final_response_ms").isNull()) {
                want.push_back({phase + v("final_response_ms").toDouble(), 0.0, "response", item});
            }
        }
        // Puts the late answer of item 3 among the events of item 4. The sort is stable, so events
        // with the same onset keep the order in which they were added.
        std::stable_sort(want.begin(), want.end(),
                         [](const Expected& a, const Expected& b) { return a.onset_ms < b.onset_ms; });
        const QJsonArray rows = table.value(QStringLiteral("rows")).toArray();
        QCOMPARE(rows.size(), qsizetype(want.size()));
        // Seconds to the microsecond, as readr read them.
        const auto near = [](const QJsonValue& r, double ms) {
            // Half a microsecond is the most that rounding can shift a value; the tiny rest allows
            // for the arithmetic. The stimulus of item 1 at 3000.142857 ms is written as 3.000143
            // s, about 0.14 microseconds off.
            return std::fabs(r.toString().toDouble() - ms / 1000.0) <= 0.5e-6 + 1e-12;
        };
        for (std::size_t i = 0; i < want.size(); ++i) {
            const QJsonArray row = rows.at(qsizetype(i)).toArray();
            const Expected& e = want[i];
            const QString where = QStringLiteral("%1 row %2").arg(path).arg(i + 1);
            QVERIFY2(near(row.at(0), e.onset_ms), qPrintable(where + QStringLiteral(" onset ") + row.at(0).toString()));
            // A null duration must be read as NA, as for the response phase of item 7. The
            // responses are moments and have the duration 0, which is not the same as an unknown
            // one.
            QVERIFY2(e.duration_ms.isNull() ? row.at(1).isNull() : near(row.at(1), e.duration_ms.toDouble()),
                     qPrintable(where + QStringLiteral(" duration")));
            QCOMPARE(row.at(2).toString(), e.type);
            QCOMPARE(row.at(3).toString().toInt(), e.item);
            ++events;
        }
    }
    // Per research: 7 items with a start, each with its stimulus, response
    // phase and response but item 4 (no final response), and a first
    // response but for item 5 (its only click).
    QCOMPARE(events, 3 * (7 * 3 + 6 - 1 - 1 + 1));

    // participants.tsv: one row per person, age and sex of the first research.
    const QJsonArray participants =
        tables.value(QStringLiteral("participants.tsv")).toObject().value(QStringLiteral("rows")).toArray();
    QCOMPARE(participants.size(), 4);
    QStringList seen;
    for (const QJsonValue& v : participants) {
        const QJsonArray row = v.toArray();
        // The fourth cell is Field 1 as it was entered. It stays there even when it can't serve as
        // a label, as in sub-003, and is NA for those without one. Vesna is 25 here, her age at
        // the first of her two researches, not 26.
        seen << QStringLiteral("%1 %2 %3 %4").arg(row.at(0).toString()).arg(row.at(1).toString()).arg(row.at(2).toString(), row.at(3).isNull() ? QStringLiteral("NA") : row.at(3).toString());
    }
    QCOMPARE(seen, (QStringList{"sub-001 25 F NA", "sub-002 50 M NA", "sub-003 41 M grupa b/ž", "sub-P01 30 F P01"}));
}

// The same export fed with archive files in place of a database. The research column of the key
// then holds the path of the archive, since there is no id to give.
void TestBids::datasetFromArchives()
{
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString corpus = qEnvironmentVariable("VEMRA_TEST_DATA") + QStringLiteral("/archive-corpus/");
    const QString dir = scratch.filePath(QStringLiteral("from-archives"));
    const QString key = scratch.filePath(QStringLiteral("key.tsv"));
    // With the station's geometry given, as the archive export takes it.
    const Run run = Export({QStringLiteral("--bids"), dir, QStringLiteral("--bids-key"), key,
                            QStringLiteral("--viewing-distance"), QStringLiteral("570"), QStringLiteral("--screen-size"),
                            QStringLiteral("340x255"), QStringLiteral("--screen-pixels"), QStringLiteral("1024x768"),
                            corpus + QStringLiteral("loaded-24-point.txt"),
                            corpus + QStringLiteral("loaded-8-digits.txt")});
    QVERIFY2(run.status == 0, qPrintable(run.err));
    // Both archives hold the code G1: one participant, two sessions.
    QVERIFY2(QFile::exists(dir + QStringLiteral("/sub-G1/ses-1/beh/sub-G1_ses-1_task-odr_beh.tsv")),
             qPrintable(FilesUnder(dir).join(QLatin1Char(' '))));
    QVERIFY(QFile::exists(dir + QStringLiteral("/sub-G1/ses-2/beh/sub-G1_ses-2_task-odr_beh.tsv")));
    // The archive's file name and the name it holds stay in the key.
    for (const QString& f : FilesUnder(dir)) {
        QFile file(dir + QLatin1Char('/') + f);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY2(!text.contains("PERIC") && !text.contains("loaded-"), qPrintable(f));
    }
    const QList<QStringList> key_rows = ReadTsv(key);
    QCOMPARE(key_rows.size(), 3);
    // The archive as the command line named it.
    QCOMPARE(key_rows.at(1).at(2), corpus + QStringLiteral("loaded-24-point.txt"));
    QCOMPARE(key_rows.at(1).at(3), QStringLiteral("ANA PERIC"));

    const QJsonObject issues = Validate(dir);
    QVERIFY2(!issues.isEmpty(), "the validator gave no report");
    QVERIFY2(IssueKeys(issues, "errors").isEmpty(), qPrintable(IssueKeys(issues, "errors").join(QLatin1Char('\n'))));
    const QJsonObject tables = ReadWithR(dir, scratch.path());
    const QJsonArray rows = tables.value(QStringLiteral("sub-G1/ses-1/beh/sub-G1_ses-1_task-odr_beh.tsv"))
                                .toObject()
                                .value(QStringLiteral("rows"))
                                .toArray();
    const QJsonArray rows2 = tables.value(QStringLiteral("sub-G1/ses-2/beh/sub-G1_ses-2_task-odr_beh.tsv"))
                                 .toObject()
                                 .value(QStringLiteral("rows"))
                                 .toArray();
    // The sum is checked and not the two counts, so it doesn't matter which of the archives became
    // session 1.
    QCOMPARE(rows.size() + rows2.size(), 24 + 8);
    // The degrees are there, and the sidecar gives the display in the
    // structure's terms.
    const QJsonArray columns = tables.value(QStringLiteral("sub-G1/ses-1/beh/sub-G1_ses-1_task-odr_beh.tsv"))
                                   .toObject()
                                   .value(QStringLiteral("columns"))
                                   .toArray();
    // A missing column gives -1, which the next line stops before it is used as an index into the
    // row.
    const qsizetype distance = columns.toVariantList().indexOf(QStringLiteral("distance_deg"));
    QVERIFY(distance >= 0);
    QVERIFY(!rows.at(0).toArray().at(distance).isNull());
    QFile sidecar(dir + QStringLiteral("/sub-G1/ses-1/beh/sub-G1_ses-1_task-odr_beh.json"));
    QVERIFY(sidecar.open(QIODevice::ReadOnly));
    const QJsonObject json = QJsonDocument::fromJson(sidecar.readAll()).object();
    const QJsonObject display = json.value(QStringLiteral("Display")).toObject();
    // The command line takes millimetres and the sidecar gives metres: 570 becomes 0.57, and 340 x
    // 255 becomes 0.34 and 0.255.
    QCOMPARE(display.value(QStringLiteral("ScreenDistance")).toDouble(), 0.57);
    QCOMPARE(display.value(QStringLiteral("ScreenSize")).toArray(), (QJsonArray{0.34, 0.255}));
    QCOMPARE(json.value(QStringLiteral("distance_deg")).toObject().value(QStringLiteral("Units")).toString(),
             QStringLiteral("deg"));
}

// Researches stored before the database kept items have no recording: they
// are left out and counted, and a database of only such researches gives
// no dataset (an earlier version's database, opened for reading only).
void TestBids::researchesWithoutItems()
{
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString db_path = scratch.filePath(QStringLiteral("lab.db"));
    QString error;
    QVERIFY(CreateDatabase(db_path, &error));
    {
        ResearchDatabase con(QStringLiteral("bids-without-items"));
        QVERIFY(con.open(db_path));
        FillDatabase(con);
        // This research claims 8 items but has no item rows. What counts for the export is the
        // rows that are stored, not the number in the research.
        ResearchRow old;
        old.name_ = QStringLiteral("MARTA");
        old.items = 8;
        QVERIFY(InsertResearch(con, old, &error) > 0);
    }
    // The database now holds seven researches and six are written. Leaving one out is no failure:
    // the status stays 0 and the notice goes to the error stream.
    Run run = Export({QStringLiteral("--bids"), scratch.filePath(QStringLiteral("D")), QStringLiteral("--database"), db_path});
    QCOMPARE(run.status, 0);
    QVERIFY2(run.out.contains(QStringLiteral(": 6 researches of 4 participants")), qPrintable(run.out));
    QCOMPARE(run.err, QStringLiteral("vemra: 1 research was left out: the database holds no items of them (stored "
                                     "before it kept items).\n"));

    const QString old_db = scratch.filePath(QStringLiteral("old.db"));
    // Works on a copy, so the shared test data stays as it was whatever the export does.
    QVERIFY(QFile::copy(qEnvironmentVariable("VEMRA_TEST_DATA") + QStringLiteral("/previous-version/Vemra.db"), old_db));
    run = Export({QStringLiteral("--bids"), scratch.filePath(QStringLiteral("E")), QStringLiteral("--database"), old_db});
    QCOMPARE(run.status, 1);
    QVERIFY2(run.err.contains(QStringLiteral("has its items stored")), qPrintable(run.err));
    // The refusal must come without leaving even an empty target folder.
    QVERIFY(!QFileInfo::exists(scratch.filePath(QStringLiteral("E"))));
}

// Each row names a setup that refusedTargets() prepares by that word, an empty one meaning nothing
// extra. In the arguments D and K stand for paths in the scratch folder. The status is 2 where the
// options don't go together or a URL stands for the folder, and 1 in the other rows, where the
// target, the key or the database is refused.
void TestBids::refusedTargets_data()
{
    QTest::addColumn<QString>("setup");  // what is there before
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::newRow("a folder that is not empty") << QStringLiteral("dir-with-file") << QStringList{"--bids", "D"} << 1
                                                << QStringLiteral("is not empty");
    QTest::newRow("a file in the folder's place") << QStringLiteral("file") << QStringList{"--bids", "D"} << 1
                                                  << QStringLiteral("exists and is not a folder");
    // The key holds the names that the dataset must be free of, so it may not lie in the dataset's
    // folder.
    QTest::newRow("the key inside the dataset")
        << QString() << QStringList{"--bids", "D", "--bids-key", "D/key.tsv"} << 1 << QStringLiteral("outside the dataset");
    QTest::newRow("a key that exists") << QStringLiteral("key") << QStringList{"--bids", "D", "--bids-key", "K"} << 1
                                       << QStringLiteral("already exists");
    QTest::newRow("a table format") << QString() << QStringList{"--bids", "D", "--format", "csv"} << 2
                                    << QStringLiteral("--format does not go with --bids");
    QTest::newRow("a key without a dataset") << QString() << QStringList{"out.csv", "--bids-key", "K"} << 2
                                             << QStringLiteral("--bids-key goes with --bids");
    // The URL carries a password. The message may name the scheme but not repeat the rest, and
    // refusedTargets() looks for the password in both streams.
    QTest::newRow("a URL as the folder") << QString() << QStringList{"--bids", "postgresql://lab:SECRET@h/db"} << 2
                                         << QStringLiteral("a URL (postgresql:...)");
    // No setup makes K here, so the path leads to no file.
    QTest::newRow("a database that is not there")
        << QString() << QStringList{"--bids", "D", "--database", "K"} << 1 << QStringLiteral("the file does not exist");
    // The database is a proper one with its tables but without a single research, which sets this
    // case apart from a missing file.
    QTest::newRow("an empty database") << QStringLiteral("empty-db") << QStringList{"--bids", "D"} << 1
                                       << QStringLiteral("There is no research to write.");
}

void TestBids::refusedTargets()
{
    QFETCH(QString, setup);
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, message);
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString db_path = scratch.filePath(QStringLiteral("lab.db"));
    QString error;
    QVERIFY(CreateDatabase(db_path, &error));
    if (setup != QLatin1String("empty-db")) {
        ResearchDatabase con(QStringLiteral("bids-refuse"));
        QVERIFY(con.open(db_path));
        FillDatabase(con);
    }
    const QString d = scratch.filePath(QStringLiteral("D"));
    if (setup == QLatin1String("dir-with-file")) {
        QVERIFY(QDir().mkdir(d));
        QFile f(d + QStringLiteral("/notes.txt"));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("keep me") == 7);
    } else if (setup == QLatin1String("file")) {
        QFile f(d);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("keep me") == 7);
    } else if (setup == QLatin1String("key")) {
        QFile f(scratch.filePath(QStringLiteral("K")));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("keep me") == 7);
    }
    // Taken after the database and the setup are in place, so that any difference found later
    // comes from the export alone.
    const QStringList before = FilesUnder(scratch.path());
    QStringList full;
    for (const QString& a : args) {
        // Replaces just D, K and paths that begin with D/. Options, the URL and the other words
        // reach the command as they are written in the row.
        full << (a == QLatin1String("D") || a == QLatin1String("K") || a.startsWith(QLatin1String("D/"))
                     ? scratch.filePath(a)
                     : a);
    }
    // A row that names its own database keeps it; the others get the one made above, so that the
    // refusal comes from the target and not from a missing database.
    if (!args.contains(QStringLiteral("--database"))) {
        full << QStringLiteral("--database") << db_path;
    }
    const Run run = Export(full);
    QCOMPARE(run.status, status);
    QVERIFY(!(run.out + run.err).contains(QStringLiteral("SECRET")));
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    // Nothing written, nothing replaced, no half-made folder beside.
    QCOMPARE(FilesUnder(scratch.path()), before);
    // FilesUnder sees files only, so an empty working folder left behind would escape it. This
    // looks at the entries of every kind in the scratch folder for one with that text in its name.
    QCOMPARE(QDir(scratch.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).filter(QStringLiteral("vemra-bids")),
             QStringList());
}

// Starts the tests with a QCoreApplication, so they run on a machine without a display. The moc
// file is included below because the class with Q_OBJECT is defined in this source and not in a
// header.
QTEST_GUILESS_MAIN(TestBids)
#include "tst_bids.moc"
