// The outbox and storing a research exactly once. On SQLite files: the
// entries, their order, damage, a locked or unreadable file. On the tests'
// PostgreSQL server, reached through a loopback proxy (pg-proxy) that stops
// forwarding, drops a connection at COMMIT or swallows COMMIT's reply on
// command: after each fault and one delivery every research is in the
// database once, every cell as a research stored without a fault has it,
// and nothing is left in the outbox.
#include "app/ExportCommand.h"
#include "database/Outbox.h"
#include "database/ResearchDatabase.h"
#include "database/ResearchRow.h"
#include "database/ResearchUuid.h"
#include "database/ServerWait.h"
#include "support/PgAdmin.h"
#include "support/PgProxy.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace vemra;

namespace {

// A research with items, a second task, values without a number and an
// answer typed empty.
ResearchRow KeptRow(int n)
{
    // The number n makes the rows of a test tell apart: KeptRow(3) has age 23, gender M, timer3
    // 3003 and a duration of 00:07:03. The uuid is new at each call, so KeptRow(1) called twice
    // gives two researches, not the same one again.
    ResearchRow row;
    row.uuid = NewResearchUuid();
    row.name_ = QString::fromUtf8("Zo\xC3\xAB %1").arg(n);
    row.surname = QStringLiteral("Abcdefghij").repeated(5);
    // Quotes and a semicolon, which a writer that does not escape its texts would break on.
    row.field1 = QStringLiteral("group \"B\"; 2");
    row.age = 20 + n;
    row.gender = n % 2 ? QStringLiteral("M") : QStringLiteral("F");
    row.form = 2;
    row.items = 8;
    row.diameter = 40;
    row.timer1 = 1000;
    row.timer2 = 200;
    row.timer3 = 3000 + n;
    row.width = 1920;
    row.height = 1080;
    row.second = 1;
    row.second_cnt = 5;
    row.second_error = 1;
    row.bins = {1, 2, 3, 1, 1, 0};
    row.M = 12.34567;
    // In binary this sum is 0.30000000000000004, not 0.3. An entry or a column that keeps fewer
    // than 17 significant digits changes it, and the comparisons of the entry bytes and of Cells()
    // show that.
    row.SD = 0.1 + 0.2;
    row.ML = 1e-5;
    row.MR = 123456.78901;
    row.t_p_LR = 0.04321;
    row.ANOVA_p_UD = 1.0;
    row.duration = QTime(0, 7, n % 60);
    // 531 times 1080 / 1920 is 298.6875, a number that a double holds exactly.
    row.display = DisplayGeometry{1920, 1080, 531.0, 298.6875, 570.0, size_source_display};
    row.display_angles = ResearchAngles{35.975, 35.975, 0.3, 0.125, -1e-9, 0.125, 0.7, 2.5, 0.94};
    // The three markers cover the optional values: both numbers there, both there and different,
    // and none with an error text in their place. The first has one of the two missing.
    row.marker_rows = {
        MarkerRecord{1, 0, MarkerEvent::ResearchStart, 250, 0.125, std::nullopt, QString()},
        MarkerRecord{2, 1, MarkerEvent::StimulusOnset, 20, 1017.5, 1017.25, QString()},
        MarkerRecord{3, 1, MarkerEvent::Click, 50, std::nullopt, std::nullopt, QStringLiteral("Input/output error")},
    };
    // Three items, each with different gaps, so that a value missing in one item cannot be hidden
    // by its neighbours: item 1 has all its timing values, item 2 an empty answer and no start,
    // item 3 no error, gain or direction. Tests that count item rows or JSON keys rely on the
    // number three.
    for (int i = 1; i <= 3; ++i) {
        ItemRow item;
        item.item = i;
        item.stimulus_x = 100 * i;
        item.stimulus_y = 50 + i;
        item.response_x = 100 * i + 7;
        item.response_y = 40;
        item.error = i == 3 ? std::nullopt : std::optional<double>(11.62278 * i);
        item.error_class = i;
        // In degrees, the last item with neither gain nor direction.
        item.angles = ItemAngles{12.5 + i, 11.75, 0.1 + 0.2, 0.25, -0.75, i == 3 ? std::nullopt : std::optional<double>(0.94),
                                 i == 3 ? std::nullopt : std::optional<double>(-2.5), 0.125, -1e-9};
        item.side_lr = QStringLiteral("L");
        item.side_ud = QStringLiteral("D");
        item.second_stimulus = QStringLiteral("40213");
        // An empty string that is not null: the answer was typed empty, which differs from no
        // answer. entryKeepsEveryValue checks that the two are still told apart after reading.
        item.second_answer = i == 2 ? QStringLiteral("") : QStringLiteral("40213");
        item.second_result = i == 2 ? QStringLiteral("Error") : QStringLiteral("OK");
        item.timing.timing_source = i == 1 ? timing_source_vblank : timing_source_timer;
        item.timing.refresh_hz = 59.94;
        item.timing.stimulus_onset_ms = 3002.625;
        item.timing.stimulus_ms = i == 1 ? std::optional<double>(100.125) : std::nullopt;
        item.timing.stimulus_frames = i == 1 ? std::optional<int>(6) : std::nullopt;
        item.timing.frames_missed = i == 1 ? 1 : 0;
        item.timing.response_ms = 812.5;
        item.timing.answer_ms = 1500.0;
        // Gives 0 for item 1, nothing for item 2 and 14033.334 for item 3, so a start of zero and
        // an unknown start stand side by side and must not be mixed up.
        item.timing.item_start_ms = i == 2 ? std::nullopt : std::optional<double>(7016.667 * (i - 1));
        item.timing.response_onset_ms = 5100.125 + i;
        row.item_rows.push_back(item);
    }
    return row;
}

QString Cell(const QVariant& v)
{
    // Asked before the types, because a null of a number type would convert to 0 and one of a text
    // type to an empty string. The word NULL keeps it apart from both.
    if (v.isNull()) {
        return QStringLiteral("NULL");
    }
    if (v.typeId() == QMetaType::QTime) {
        return v.toTime().toString(QStringLiteral("HH:mm:ss"));
    }
    // With 17 significant digits two different doubles give two different texts: 0.1 + 0.2 becomes
    // 0.30000000000000004, while 0.3 becomes 0.29999999999999999. Comparing the texts is thus an
    // exact comparison.
    if (v.typeId() == QMetaType::Double) {
        return QString::number(v.toDouble(), 'g', 17);
    }
    return v.toString();
}

// Every cell of a research's row and of its item rows, but those the
// database gives (its id, the research id of its items, the date stamp).
QStringList Cells(const QSqlDatabase& db, qint64 id)
{
    // Each cell is written as name=value, so a failed comparison shows the column that differs.
    // The tables read here are Vemra and VemraItems; the display and the markers are compared in
    // entryKeepsEveryValue.
    QStringList cells;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT * FROM Vemra WHERE id = ?"));
    q.addBindValue(id);
    if (!q.exec() || !q.next()) {
        // A failed lookup gives a list of one line with the id in it, so two failed lookups of
        // different ids do not compare as equal.
        return {QStringLiteral("no row %1: %2").arg(id).arg(q.lastError().text())};
    }
    for (int i = 0; i < q.record().count(); ++i) {
        const QString name = q.record().fieldName(i);
        // DateStamp is matched whatever the case of its letters. Both columns differ between two
        // stored copies of one research, and leaving them in would fail the comparison each time.
        if (name != QLatin1String("id") && name.compare(QLatin1String("DateStamp"), Qt::CaseInsensitive) != 0) {
            cells << name + QLatin1Char('=') + Cell(q.value(i));
        }
    }
    QSqlQuery items(db);
    // The fixed order of the items is needed because the lists are compared position by position;
    // without it the same rows could arrive in another order.
    items.prepare(QStringLiteral("SELECT * FROM VemraItems WHERE research_id = ? ORDER BY item"));
    items.addBindValue(id);
    if (!items.exec()) {
        return {items.lastError().text()};
    }
    while (items.next()) {
        for (int i = 0; i < items.record().count(); ++i) {
            const QString name = items.record().fieldName(i);
            if (name != QLatin1String("research_id")) {
                cells << name + QLatin1Char('=') + Cell(items.value(i));
            }
        }
    }
    return cells;
}

// Gives -1 when the statement fails. No count is negative, so a failed query matches neither an
// expected number nor the 0 that noTransactionLeft() waits for.
int Count(const QSqlDatabase& db, const QString& sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql) || !q.next()) {
        qWarning() << sql << q.lastError().text();
        return -1;
    }
    return q.value(0).toInt();
}

// The research with this uuid as the database holds it: its rows and
// VemraUuid rows, and its id.
struct Stored {
    int researches = 0;
    int uuid_rows = 0;
    // Stays -1 when the database has no VemraUuid row for the uuid.
    qint64 id = -1;
};
Stored Find(const QSqlDatabase& db, const QString& uuid)
{
    Stored s;
    QSqlQuery q(db);
    // COUNT and MIN without GROUP BY give one row even for an unknown uuid: the count is then 0
    // and the minimum null, which becomes the id -1.
    q.prepare(QStringLiteral("SELECT COUNT(*), MIN(research_id) FROM VemraUuid WHERE uuid = ?"));
    q.addBindValue(uuid);
    if (q.exec() && q.next()) {
        s.uuid_rows = q.value(0).toInt();
        s.id = q.value(1).isNull() ? -1 : q.value(1).toLongLong();
    }
    // Counts the whole table, not the rows of this uuid. A result of 1 means "stored once" just
    // when nothing else has been stored, so callers start from an empty table and ask before they
    // add a research of their own.
    s.researches = Count(db, QStringLiteral("SELECT COUNT(*) FROM Vemra"));
    return s;
}

} // namespace

// The test functions share one temporary folder but not their data: newDatabase() raises files_,
// and outbox() names the folder with the same number. A test calls newDatabase() first; outbox()
// alone would name the folder of the test before it.
class tst_outbox : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    int files_ = 0;

    QString newDatabase()
    {
        // The first call gives Vemra1.db, the second Vemra2.db. A failure to create the file is
        // logged and the path returned all the same, so the caller has to check its open().
        const QString path = dir_.filePath(QStringLiteral("Vemra%1.db").arg(++files_));
        QString error;
        if (!CreateDatabase(path, &error)) {
            qWarning() << error;
        }
        return path;
    }
    // Only names the folder. The tests call KeepInOutbox before they put a file of their own, such
    // as a lock, into it.
    QString outbox() { return dir_.filePath(QStringLiteral("outbox%1").arg(files_)); }

private Q_SLOTS:
    void entryKeepsEveryValue()
    {
        const ResearchRow row = KeptRow(3);
        const QByteArray bytes = OutboxEntry(row);
        ResearchRow back;
        QString error;
        QVERIFY2(ReadOutboxEntry(bytes, &back, &error), qPrintable(error));
        // Written again, the entry is the same to the byte: nothing was lost
        // or changed on the way.
        QCOMPARE(OutboxEntry(back), bytes);
        // Equal bytes alone would not show a value that the writer leaves out, since it would be
        // absent from both entries. Hence the values are also compared with the row they came
        // from.
        QCOMPARE(back.uuid, row.uuid);
        QCOMPARE(back.item_rows, row.item_rows);
        QCOMPARE(back.SD, row.SD);
        // KeptRow does not set SDL, and it must come back as no value rather than as 0.
        QCOMPARE(back.SDL, std::optional<double>());
        QCOMPARE(back.duration, row.duration);
        QVERIFY(!back.item_rows[1].second_answer.isNull());
        QVERIFY(back.item_rows[1].second_answer.isEmpty());
        // The display and the degrees come back as well; a research without
        // them stays without.
        QCOMPARE(back.display, row.display);
        QCOMPARE(back.display_angles, row.display_angles);
        // And the event markers, sent or not.
        QCOMPARE(back.marker_rows, row.marker_rows);
        // The same kind of research without display, angles and markers. Its entry must not even
        // name them.
        ResearchRow plain = KeptRow(4);
        plain.display.reset();
        plain.display_angles = ResearchAngles{};
        plain.marker_rows.clear();
        for (ItemRow& item : plain.item_rows) {
            item.angles = ItemAngles{};
        }
        const QByteArray plain_bytes = OutboxEntry(plain);
        QVERIFY(!plain_bytes.contains("degrees") && !plain_bytes.contains("display") &&
                !plain_bytes.contains("markers"));
        // back still holds the first research here. A reader that sets only what it finds in the
        // entry would leave the old display and markers in it, and the checks below would fail.
        QVERIFY2(ReadOutboxEntry(plain_bytes, &back, &error), qPrintable(error));
        QVERIFY(!back.display);
        QVERIFY(back.marker_rows.empty());
        QCOMPARE(back.item_rows, plain.item_rows);

        // An entry of an earlier version, without the items' place in the
        // research, is read with it unknown.
        QByteArray json = bytes.left(bytes.indexOf("\nsha256:"));
        // One key for each of the three items. Item 2 has no start and is counted too, so a
        // missing value is written with its key rather than left out.
        QCOMPARE(json.count("\"item_start_ms\":"), 3);
        // The pattern takes the key, its value up to the next comma or brace, and the comma after
        // it. It does not take a comma before the key, so it suits keys that are not the last in
        // their object; otherwise the JSON would end in a stray comma.
        json = QString::fromUtf8(json)
                   .remove(QRegularExpression(QStringLiteral("\"(item_start_ms|response_onset_ms)\":[^,}]*,?")))
                   .toUtf8();
        QVERIFY(!json.contains("response_onset_ms"));
        // The digest covers the JSON up to the line break before it, and has to be made again for
        // the shortened text. With the old one the entry would be refused for its digest before
        // its values were looked at.
        const QByteArray earlier =
            json + "\nsha256:" + QCryptographicHash::hash(json, QCryptographicHash::Sha256).toHex() + '\n';
        QVERIFY2(ReadOutboxEntry(earlier, &back, &error), qPrintable(error));
        for (std::size_t k = 0; k < row.item_rows.size(); ++k) {
            ItemRow expected = row.item_rows[k];
            expected.timing.item_start_ms.reset();
            expected.timing.response_onset_ms.reset();
            QCOMPARE(back.item_rows[k], expected);
        }
    }

    void damagedEntriesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        const QByteArray whole = OutboxEntry(KeptRow(1));
        // Half of the entry has lost the digest line at its end, which is how the reader knows
        // that it was cut short.
        QTest::newRow("cut short") << whole.left(whole.size() / 2) << "cut short";
        QByteArray flipped = whole;
        // Picks a letter that differs from the one there, whatever it is: an a becomes b, anything
        // else becomes a. The length stays the same, so the digest alone can show the change.
        flipped[20] = flipped[20] == 'a' ? 'b' : 'a';
        QTest::newRow("a byte changed") << flipped << "digest";
        // A well-formed entry that lacks a value.
        const QByteArray json = whole.left(whole.indexOf("\nsha256:")).replace("\"timer2\":200,", "");
        // Sealed with a digest that fits the shortened JSON, so that the reader gets past the
        // digest and has to notice the missing timer2 itself. The text removed above must match
        // what KeptRow writes, with its 200; if it does not, nothing is removed and the entry is
        // whole.
        const QByteArray unsealed =
            json + "\nsha256:" + QCryptographicHash::hash(json, QCryptographicHash::Sha256).toHex() + '\n';
        QTest::newRow("a value missing") << unsealed << "timer2";
        QTest::newRow("empty") << QByteArray() << "cut short";
    }
    void damagedEntriesAreRefused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        ResearchRow row;
        QString error;
        QVERIFY(!ReadOutboxEntry(bytes, &row, &error));
        // The reason is looked for as a part of the message, so each kind of damage must be
        // refused for its own cause and not by some other check.
        QVERIFY2(error.contains(reason), qPrintable(error));
    }

    void deliversInOrderOnceAndSetsDamageAside()
    {
        const QString location = newDatabase();
        const QString folder = outbox();
        ResearchDatabase con;
        QVERIFY2(con.open(location), qPrintable(con.lastError()));
        const ResearchRow first = KeptRow(1), damaged = KeptRow(2), committed = KeptRow(3);
        QString first_path, damaged_path, committed_path, error;
        QVERIFY2(KeepInOutbox(folder, first, &first_path, &error), qPrintable(error));
        // Lets the clock move on, so that the entries are not kept in the same millisecond and
        // their order is not left to chance.
        QTest::qWait(2);
        QVERIFY2(KeepInOutbox(folder, damaged, &damaged_path, &error), qPrintable(error));
        QTest::qWait(2);
        QVERIFY2(KeepInOutbox(folder, committed, &committed_path, &error), qPrintable(error));
        QCOMPARE(OutboxEntries(folder), QStringList({first_path, damaged_path, committed_path}));
        // Kept again, a research keeps its one entry.
        QVERIFY(KeepInOutbox(folder, first, &first_path, &error));
        QCOMPARE(OutboxEntries(folder).size(), 3);
        // The second entry loses its end; the third was committed by a
        // program that died before removing its entry.
        QFile cut(damaged_path);
        QVERIFY(cut.open(QIODevice::ReadWrite));
        // The first 100 bytes are remembered before the file is cut to that length, to compare
        // them later with the entry in damaged/.
        const QByteArray cut_bytes = cut.readAll().left(100);
        QVERIFY(cut.resize(100));
        cut.close();
        // Stores the third research directly while its entry stays in the outbox, the state left
        // by a program that stopped between COMMIT and removing the entry.
        const InsertResult before = StoreResearch(con, committed);
        QVERIFY2(before.id > 0, qPrintable(before.error));

        const OutboxDelivery delivery = SendOutbox(con, folder);
        QVERIFY2(delivery.error.isEmpty(), qPrintable(delivery.error));
        // The entry set aside no longer counts as waiting.
        QCOMPARE(delivery.waiting, 0);
        QCOMPARE(delivery.stored.size(), std::size_t(2));
        QCOMPARE(delivery.stored[0].uuid, first.uuid);
        QVERIFY(!delivery.stored[0].was_stored);
        QCOMPARE(delivery.stored[1].uuid, committed.uuid);
        QVERIFY(delivery.stored[1].was_stored);
        QCOMPARE(delivery.stored[1].id, before.id);
        // The ids follow the order of storing, not of keeping: the first research was kept
        // earliest but goes in after the third, which StoreResearch had already put there.
        QVERIFY(delivery.stored[0].id > before.id);
        QCOMPARE(Count(con.database(), QStringLiteral("SELECT COUNT(*) FROM Vemra")), 2);
        // Two researches with three items each. Nine would mean that the research stored already
        // had its items written again.
        QCOMPARE(Count(con.database(), QStringLiteral("SELECT COUNT(*) FROM VemraItems")), 6);
        // The damaged entry is kept, as it was, and named.
        QCOMPARE(delivery.damaged.size(), 1);
        const QString aside = QDir(folder).filePath(QStringLiteral("damaged/") + QFileInfo(damaged_path).fileName());
        QVERIFY2(delivery.damaged.first().startsWith(QDir::toNativeSeparators(aside)),
                 qPrintable(delivery.damaged.first()));
        QFile kept(aside);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), cut_bytes);
        QVERIFY(DamagedEntriesMessage(delivery).contains(QDir::toNativeSeparators(aside)));
        // The ids are listed in the order of delivery. With 1 for the research stored before and 2
        // for the one just sent, the last line reads "id= 2, 1".
        QCOMPARE(DeliveredMessage(delivery),
                 QStringLiteral("2 researches kept while the database could not be reached are now stored in "
                                "the database.\n\nid= %1, %2")
                     .arg(delivery.stored[0].id)
                     .arg(before.id));
        // Stored through the outbox, a research has the cells of one stored
        // at once.
        const ResearchRow reference = [&] {
            // A copy with a uuid of its own, because under the same uuid it would be the research
            // that is stored already.
            ResearchRow r = first;
            r.uuid = NewResearchUuid();
            return r;
        }();
        const qint64 reference_id = InsertResearch(con, reference, &error);
        QVERIFY2(reference_id > 0, qPrintable(error));
        QCOMPARE(Cells(con.database(), delivery.stored[0].id), Cells(con.database(), reference_id));
    }

    // A research the database refuses does not hold up those after it.
    void refusedEntryIsSetAside()
    {
        const QString location = newDatabase();
        const QString folder = outbox();
        ResearchDatabase con;
        QVERIFY(con.open(location));
        QSqlQuery q(con.database());
        // The trigger refuses one age and lets the others in, so the database itself is reachable
        // and the fault belongs to the one research. Its text must reach the message of the entry
        // set aside.
        QVERIFY(q.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON Vemra WHEN NEW.age = 999 "
                                      "BEGIN SELECT RAISE(ABORT, 'age refused'); END")));
        ResearchRow refused = KeptRow(1);
        refused.age = 999;
        const ResearchRow next = KeptRow(2);
        QString error, refused_path;
        QVERIFY(KeepInOutbox(folder, refused, &refused_path, &error));
        QTest::qWait(2);
        QVERIFY(KeepInOutbox(folder, next, nullptr, &error));
        const OutboxDelivery delivery = SendOutbox(con, folder);
        QCOMPARE(delivery.stored.size(), std::size_t(1));
        QCOMPARE(delivery.stored[0].uuid, next.uuid);
        // The refused entry is not waiting either: sent again it would be refused again, so it
        // leaves the queue.
        QCOMPARE(delivery.waiting, 0);
        QCOMPARE(delivery.damaged.size(), 1);
        QVERIFY2(delivery.damaged.first().contains(QStringLiteral("age refused")), qPrintable(delivery.damaged.first()));
        QVERIFY(QFile::exists(QDir(folder).filePath(QStringLiteral("damaged/") + QFileInfo(refused_path).fileName())));
    }

    // An entry copied back from damaged/ to be tried again, and damaged or
    // refused once more, goes aside beside its first copy: neither is
    // overwritten, and the researches after it are not held up.
    void entrySetAsideAgainKeepsTheFirstCopy()
    {
        const QString location = newDatabase();
        const QString folder = outbox();
        ResearchDatabase con;
        QVERIFY(con.open(location));
        const ResearchRow next = KeptRow(2);
        QString error, damaged_path;
        QVERIFY(KeepInOutbox(folder, KeptRow(1), &damaged_path, &error));
        QTest::qWait(2);
        QVERIFY(KeepInOutbox(folder, next, nullptr, &error));
        QFile cut(damaged_path);
        QVERIFY(cut.resize(100));
        const QString damaged_folder = QDir(folder).filePath(QStringLiteral("damaged"));
        QVERIFY(QDir().mkpath(damaged_folder));
        const QString first_copy = QDir(damaged_folder).filePath(QFileInfo(damaged_path).fileName());
        // Takes the name in damaged/ that the cut entry would get, with other contents, to stand
        // for the copy set aside the first time.
        QFile earlier(first_copy);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("set aside earlier\n");
        earlier.close();

        const OutboxDelivery delivery = SendOutbox(con, folder);
        QVERIFY2(delivery.error.isEmpty(), qPrintable(delivery.error));
        QCOMPARE(delivery.stored.size(), std::size_t(1));
        QCOMPARE(delivery.stored[0].uuid, next.uuid);
        QCOMPARE(delivery.waiting, 0);
        QVERIFY(earlier.open(QIODevice::ReadOnly));
        QCOMPARE(earlier.readAll(), QByteArray("set aside earlier\n"));
        // The number goes before the suffix: x.json, already in damaged/, gives x-2.json for the
        // second copy.
        const QString second_copy =
            QDir(damaged_folder).filePath(QFileInfo(damaged_path).completeBaseName() + QStringLiteral("-2.json"));
        // The size of a file that does not exist is 0, so 100 shows both that the copy is there
        // and that it has the length of the cut entry.
        QCOMPARE(QFileInfo(second_copy).size(), qint64(100));
        QCOMPARE(delivery.damaged.size(), 1);
        QVERIFY2(delivery.damaged.first().startsWith(QDir::toNativeSeparators(second_copy)),
                 qPrintable(delivery.damaged.first()));
    }

    void anotherProgramSendingIsLeftAlone()
    {
        const QString location = newDatabase();
        const QString folder = outbox();
        ResearchDatabase con;
        QVERIFY(con.open(location));
        QString error;
        QVERIFY(KeepInOutbox(folder, KeptRow(1), nullptr, &error));
        // The lock that SendOutbox takes while it works, held here by a second QLockFile as
        // another program would hold it. The entry is kept before this, since the folder must
        // exist for the lock file to be made in it.
        QLockFile other(QDir(folder).filePath(QStringLiteral("sending.lock")));
        QVERIFY(other.tryLock(0));
        const OutboxDelivery delivery = SendOutbox(con, folder);
        QVERIFY(delivery.busy);
        // The entry is left where it is and reported as waiting, and nothing reaches the database
        // until the lock is free.
        QCOMPARE(delivery.waiting, 1);
        QCOMPARE(Count(con.database(), QStringLiteral("SELECT COUNT(*) FROM Vemra")), 0);
        other.unlock();
        QCOMPARE(SendOutbox(con, folder).stored.size(), std::size_t(1));
    }

    // An entry this account cannot read (one left by another account, as a
    // run with sudo leaves it) stays where it is and is named; the entries
    // after it are sent. `vemra --send-outbox`, as nobody where the tests
    // run as the superuser, who reads every file.
    void unreadableEntryDoesNotHoldUpTheOthers()
    {
        QTemporaryDir top;
        // QTemporaryDir makes a folder that its owner alone may enter, and the program may run as
        // another account below.
        QCOMPARE(chmod(QFile::encodeName(top.path()).constData(), 0755), 0);
        const QString data = top.filePath(QStringLiteral("data"));
        // The program finds its outbox at Vemra/outbox below XDG_DATA_HOME, which is set to data
        // when it is started.
        const QString folder = data + QStringLiteral("/Vemra/outbox");
        const QString location = data + QStringLiteral("/lab.db");
        QVERIFY(QDir().mkpath(folder));
        QString error;
        QVERIFY2(CreateDatabase(location, &error), qPrintable(error));
        std::vector<ResearchRow> rows;
        for (int n = 1; n <= 3; ++n) {
            rows.push_back(KeptRow(n));
            QVERIFY2(KeepInOutbox(folder, rows.back(), nullptr, &error), qPrintable(error));
            QTest::qWait(2);
        }
        const QStringList entries = OutboxEntries(folder);
        QCOMPARE(entries.size(), 3);
        // The entry of rows[0], the first in the order of sending, so that a sender stopping at it
        // would leave the other two unsent.
        const QString unreadable = entries.first();
        QStringList command{qEnvironmentVariable("VEMRA_PROGRAM"), QStringLiteral("--send-outbox"),
                            QStringLiteral("--database"), location};
        // File modes do not stop the superuser from reading, so under that account the program has
        // to be started as another one. An ordinary account just takes its own right to read away.
        if (geteuid() == 0) {
            // From a copy of the program where nobody may run it.
            const QString copy = top.filePath(QStringLiteral("vemra"));
            QVERIFY(QFile::copy(command.first(), copy));
            QCOMPARE(chmod(QFile::encodeName(copy).constData(), 0755), 0);
            command[0] = copy;
            // The whole data folder goes to the other account, which must write to the database
            // and remove entries. This comes before the single entry is given back to the
            // superuser; the other way round the recursive chown would make it readable again.
            QVERIFY(QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("65534:65534"), data})
                    == 0);
            QCOMPARE(chown(QFile::encodeName(unreadable).constData(), 0, 0), 0);
            QCOMPARE(chmod(QFile::encodeName(unreadable).constData(), 0600), 0);
            // Without --clear-groups the process would keep the superuser's supplementary groups,
            // and with them rights that the account does not have.
            command = QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"),
                                  QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups")} + command;
        } else {
            QCOMPARE(chmod(QFile::encodeName(unreadable).constData(), 0), 0);
        }
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), data);
        env.insert(QStringLiteral("HOME"), data);
        process.setProcessEnvironment(env);
        process.start(command.first(), command.mid(1));
        // Also false when the program could not be started at all, as without setpriv, hence the
        // message.
        QVERIFY2(process.waitForFinished(60000), "setpriv (util-linux) runs the sending as nobody");
        const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
        const QString said = QString::fromLocal8Bit(process.readAllStandardError());
        // The exit code tells of the entry left behind, though the other two were stored.
        QCOMPARE(process.exitCode(), 1);
        QVERIFY2(said.contains(QStringLiteral("vemra: left in the outbox: %1 cannot be read: ").arg(unreadable)),
                 qPrintable(said));
        QVERIFY2(!said.contains(QLatin1String("sending stopped")), qPrintable(said));
        QVERIFY2(out.contains(QStringLiteral("Stored research %1 as id").arg(rows[1].uuid))
                     && out.contains(QStringLiteral("Stored research %1 as id").arg(rows[2].uuid)),
                 qPrintable(out + said));
        // The entry is still in its place, not in damaged/: its contents may be whole, and it can
        // be sent once it can be read.
        QCOMPARE(OutboxEntries(folder), QStringList{unreadable});
        // Gives the owner the right to read back, so that SendOutbox in this process can take the
        // entry.
        chmod(QFile::encodeName(unreadable).constData(), 0600);
        ResearchDatabase con(QStringLiteral("unreadable-check"));
        QVERIFY2(con.open(location), qPrintable(con.lastError()));
        QCOMPARE(Find(con.database(), rows[0].uuid).uuid_rows, 0);
        QCOMPARE(Find(con.database(), rows[1].uuid).uuid_rows, 1);
        QCOMPARE(Find(con.database(), rows[2].uuid).uuid_rows, 1);
        QCOMPARE(Count(con.database(), QStringLiteral("SELECT COUNT(*) FROM Vemra")), 2);
        // Readable again, it goes in as well.
        const OutboxDelivery delivery = SendOutbox(con, folder);
        QVERIFY(delivery.unreadable.isEmpty());
        QCOMPARE(delivery.stored.size(), std::size_t(1));
        QCOMPARE(delivery.stored[0].uuid, rows[0].uuid);
    }

    // What a research that ends after a sending waits for: nothing when the
    // entries left are only those that cannot be read.
    void whatHoldsUpTheNextResearch()
    {
        // The second argument is the number of entries in the outbox. They hold up the next
        // research when there are more of them than the unreadable ones: with one unreadable, 1
        // entry holds up nothing and 2 entries do.
        OutboxDelivery sent;
        QCOMPARE(OutboxHoldsUp(sent, 0), QString());
        QCOMPARE(OutboxHoldsUp(sent, 1), QStringLiteral("the database cannot be reached"));
        OutboxDelivery unreadable;
        unreadable.unreadable << QStringLiteral("/o/a.json cannot be read: Permission denied");
        QCOMPARE(OutboxHoldsUp(unreadable, 1), QString());
        QCOMPARE(OutboxHoldsUp(unreadable, 2), QStringLiteral("the database cannot be reached"));
        QVERIFY(UnreadableEntriesMessage(unreadable).endsWith(QLatin1String("\n\n/o/a.json cannot be read: Permission denied")));
        QCOMPARE(UnreadableEntriesMessage(sent), QString());
        // An error that stopped the sending is given as the reason even though the one entry left
        // is unreadable, a case that by the count alone would hold up nothing.
        OutboxDelivery stopped = unreadable;
        stopped.error = QStringLiteral("the server closed the connection");
        QCOMPARE(OutboxHoldsUp(stopped, 1), stopped.error);
        OutboxDelivery busy;
        busy.busy = true;
        QCOMPARE(OutboxHoldsUp(busy, 1), QStringLiteral("another program is storing the researches kept on this computer"));
    }

    // A file locked by another program or unreadable keeps the research for
    // later; a row that the database refuses does not.
    void sqliteFaults_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("unreachable");
        QTest::newRow("locked") << "locked" << true;
        QTest::newRow("not a database") << "not a database" << true;
        QTest::newRow("refused") << "refused" << false;
    }
    void sqliteFaults()
    {
        QFETCH(QString, fault);
        QFETCH(bool, unreachable);
        const QString location = newDatabase();
        ResearchDatabase con;
        QVERIFY(con.open(location));
        QFile original(location);
        QVERIFY(original.open(QIODevice::ReadOnly));
        const QByteArray sound = original.readAll();
        original.close();
        // A second connection needs a name of its own, since Qt replaces a connection that is
        // added under a name in use.
        auto other = std::make_unique<ResearchDatabase>(QStringLiteral("other"));
        QVERIFY(other->open(location));
        QSqlQuery hold(other->database());
        if (fault == "locked") {
            // Takes SQLite's write lock at once, without writing anything. The other connection
            // can still read, but its insert finds the database locked until the ROLLBACK below.
            QVERIFY(hold.exec(QStringLiteral("BEGIN IMMEDIATE")));
        } else if (fault == "refused") {
            QVERIFY(hold.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON Vemra "
                                             "BEGIN SELECT RAISE(ABORT, 'refused'); END")));
        } else {
            // The second connection is given up before the file is overwritten, its query first.
            // The program's connection is opened anew and stays open, so that the damage happens
            // underneath it.
            hold.finish();
            other.reset();
            con.close();
            QVERIFY(con.open(location));
            QFile file(location);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Long enough to cover the header of the file, where SQLite looks for its signature.
            file.write(QByteArray(8192, 'x'));
            file.close();
            // Pages still in the write-ahead log could otherwise be read in place of the
            // overwritten ones.
            QFile::remove(location + QStringLiteral("-wal"));
        }
        const ResearchRow row = KeptRow(1);
        const InsertResult result = StoreResearch(con, row);
        QCOMPARE(result.id, qint64(-1));
        QVERIFY2(result.unreachable == unreachable, qPrintable(result.error));
        // Words that Qt's SQLite driver puts in front of the database's own message; the user is
        // to see the reason without them.
        QVERIFY(!result.error.contains(QLatin1String("Unable to")));
        // A refused row would be refused again later, so it is not kept and the test ends here.
        if (!unreachable) {
            return;
        }
        QString error;
        QVERIFY(KeepInOutbox(outbox(), row, nullptr, &error));
        // The file back as it was: the kept research goes in once.
        if (fault == "locked") {
            QVERIFY(hold.exec(QStringLiteral("ROLLBACK")));
        } else {
            // The connection is closed before the bytes read at the start are put back, and opened
            // again on the restored file.
            con.close();
            QFile file(location);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(sound);
            file.close();
            QVERIFY2(con.open(location), qPrintable(con.lastError()));
        }
        const OutboxDelivery delivery = SendOutbox(con, outbox());
        QVERIFY2(delivery.error.isEmpty(), qPrintable(delivery.error));
        QCOMPARE(delivery.stored.size(), std::size_t(1));
        QCOMPARE(Find(con.database(), row.uuid).uuid_rows, 1);
        // The table was empty before, so one row in all means that the failed attempt left nothing
        // behind.
        QCOMPARE(Find(con.database(), row.uuid).researches, 1);
    }
};

// The faults of a server and a network, through the proxy.
class tst_outbox_server : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Names the server's own database at first; initTestCase changes it to the test's database
    // once that exists.
    QString url_;       // the server, directly
    QString proxied_;   // the same database through the proxy
    QString password_;
    QString database_ = QStringLiteral("vemra_outbox");
    std::unique_ptr<test::PgProxy> proxy_;
    // Made by openThroughProxy(), not by init(), so it is null in the tests that do not call that.
    std::unique_ptr<ResearchDatabase> con_;     // the program's, through the proxy
    std::unique_ptr<ResearchDatabase> direct_;  // the checks', direct
    int folders_ = 0;

    // Connects to the database postgres unless told otherwise. url_ leads to the test's own
    // database after initTestCase, and PostgreSQL does not drop a database from a session inside
    // it.
    bool adminExec(const QString& sql, const QString& database = QStringLiteral("postgres"))
    {
        return test::PgAdminExec(url_, sql, database);
    }

    bool proxySays(const QString& start, int ms = 20000) { return proxy_->says(start, ms); }
    bool proxy(const QString& command) { return proxy_->command(command); }

    // The backends of this database that are in a transaction.
    int inTransaction()
    {
        // The pattern also matches "idle in transaction (aborted)", and the asking connection
        // leaves itself out. A backend that is running a statement is in the state active and is
        // not counted.
        return Count(direct_->database(),
                     QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE datname = '%1' AND "
                                    "state LIKE 'idle in transaction%' AND pid <> pg_backend_pid()")
                         .arg(database_));
    }
    bool noTransactionLeft()
    {
        // Asks up to 100 times with 100 ms between, so it gives the server about ten seconds to
        // end an open transaction.
        for (int i = 0; i < 100; ++i) {
            if (inTransaction() == 0) {
                return true;
            }
            QTest::qWait(100);
        }
        return false;
    }

    // Names a folder without making it. The counter runs on through the whole class, so no test
    // meets the outbox of another.
    QString newFolder() { return dir_.filePath(QStringLiteral("data%1").arg(++folders_)); }

    // After a fault and one delivery: the research is in the database once,
    // with the cells of the same research stored without a fault, and the
    // outbox is empty.
    void checkStoredOnce(const ResearchRow& row, const QString& folder)
    {
        // Sends through con_, so a test must have called openThroughProxy() and lifted the fault
        // before it comes here.
        const OutboxDelivery delivery = SendOutbox(*con_, folder);
        QVERIFY2(delivery.error.isEmpty(), qPrintable(delivery.error));
        QCOMPARE(delivery.waiting, 0);
        QVERIFY(OutboxEntries(folder).isEmpty());
        // Asked before the reference below is inserted: Find() counts all of Vemra, and the second
        // research would make it 2.
        const Stored stored = Find(direct_->database(), row.uuid);
        QCOMPARE(stored.uuid_rows, 1);
        QCOMPARE(stored.researches, 1);
        ResearchRow reference = row;
        reference.uuid = NewResearchUuid();
        QString error;
        // Inserted over the direct connection, which no fault of the proxy touches, to show what
        // the cells look like when nothing goes wrong.
        const qint64 reference_id = InsertResearch(*direct_, reference, &error);
        QVERIFY2(reference_id > 0, qPrintable(error));
        QCOMPARE(Cells(direct_->database(), stored.id), Cells(direct_->database(), reference_id));
    }

    // `vemra --send-outbox` on the outbox of the data folder `data`.
    std::unique_ptr<QProcess> startSending(const QString& data, const QString& location)
    {
        // Returns as soon as the program is started; the caller waits for it or kills it. Both
        // output channels are merged, so one readAll() gives its messages as well.
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The data folder is XDG_DATA_HOME/Vemra.
        env.insert(QStringLiteral("XDG_DATA_HOME"), data);
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->start(qEnvironmentVariable("VEMRA_PROGRAM"),
                 {QStringLiteral("--send-outbox"), QStringLiteral("--database"), location});
        return p;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        const QString state = qEnvironmentVariable("VEMRA_TEST_PG_STATE");
        QVERIFY2(!state.isEmpty(), "VEMRA_TEST_PG_STATE names no server");
        QFile url(state + QStringLiteral("/url"));
        QFile password(state + QStringLiteral("/password"));
        QVERIFY2(url.open(QIODevice::ReadOnly) && password.open(QIODevice::ReadOnly),
                 "the PostgreSQL test server is not running (see the pg_server_start test)");
        url_ = QString::fromUtf8(url.readAll()).trimmed();
        password_ = QString::fromUtf8(password.readAll()).trimmed();
        qputenv("PGPASSWORD", password_.toUtf8());
        qputenv("PGPASSFILE", dir_.filePath(QStringLiteral("no-pgpass")).toUtf8());
        // FORCE ends sessions that are still connected, such as one left by a program that was
        // killed; a plain DROP would fail on them.
        QVERIFY(adminExec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(database_)));
        QVERIFY(adminExec(QStringLiteral("CREATE DATABASE %1").arg(database_)));
        // From here on url_ leads to the new database. adminExec() still reaches the server,
        // because it names its database itself.
        url_ = url_.left(url_.lastIndexOf(QLatin1Char('/')) + 1) + database_;
        QString error;
        QVERIFY2(CreateDatabase(url_, &error), qPrintable(error));
        // Short waits, so that the faults end soon.
        SetDatabaseWaitSeconds(2);
    }

    void cleanupTestCase() { adminExec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(database_)); }

    void init()
    {
        // The password case of the test before may have left a wrong one in the environment, where
        // libpq looks at each new connection.
        qputenv("PGPASSWORD", password_.toUtf8());
        direct_ = std::make_unique<ResearchDatabase>(QStringLiteral("direct"));
        QVERIFY2(direct_->open(url_), qPrintable(direct_->lastError()));
        QSqlQuery q(direct_->database());
        // Gives each test empty tables, on which the row counts of Find() rest. The ids go on from
        // where they were, since TRUNCATE does not restart them here, so no test expects a fixed
        // id.
        QVERIFY(q.exec(QStringLiteral("TRUNCATE Vemra, VemraItems, VemraUuid, VemraDisplay, VemraMarkers")));
        PostgresLocation pg;
        QVERIFY(ParsePostgresLocation(url_, &pg, nullptr));
        // A new proxy for each test, so that a fault set by one does not reach into the next. It
        // forwards to the port taken from the server's URL.
        proxy_ = std::make_unique<test::PgProxy>();
        QVERIFY(proxy_->start(pg.port));
        const QString port = QString::number(proxy_->port);
        // The same user and database, with the proxy's port instead of the server's. The password
        // is not in the URL; libpq takes it from PGPASSWORD.
        proxied_ = QStringLiteral("postgresql://%1@127.0.0.1:%2/%3").arg(pg.user, port, database_);
    }

    void cleanup()
    {
        // The connections are closed while the proxy they may run through still exists, and the
        // proxy goes last.
        con_.reset();
        direct_.reset();
        proxy_.reset();
        qputenv("PGPASSWORD", password_.toUtf8());
    }

    void faultsEndWithEveryResearchOnce_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("stored");  // at once, rather than kept
        QTest::addColumn<QString>("reason");
        QTest::newRow("server stopped") << "down" << false << "";
        QTest::newRow("backend gone before COMMIT") << "drop-commit" << false << "";
        // The one fault after which the research counts as stored at once: the server has
        // committed and just the answer is missing. StoreResearch must find that out and give the
        // id, not store the research again or report it as unreachable.
        QTest::newRow("reply to COMMIT lost") << "lose-reply" << true << "";
        // The 2 is the wait set in initTestCase; the two must be changed together.
        QTest::newRow("network stalls") << "stall" << false << "did not answer within 2 seconds";
        QTest::newRow("COMMIT held, server left in a transaction")
            << "hold-commit" << false << "did not answer within 2 seconds";
        QTest::newRow("wrong password") << "password" << false << "password authentication failed";
    }
    void faultsEndWithEveryResearchOnce()
    {
        QFETCH(QString, fault);
        QFETCH(bool, stored);
        QFETCH(QString, reason);
        // The connection is made before the fault, so the fault strikes a program already at work
        // and not its first login.
        QVERIFY(!openThroughProxy().isEmpty());
        if (fault == "password") {
            // The connection is dropped, and the login refused when it is
            // made again.
            QVERIFY(adminExec(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE "
                                             "datname = '%1' AND pid <> pg_backend_pid() AND "
                                             "application_name = 'vemra' AND client_port <> %2")
                                  .arg(database_)
                                  .arg(directPort())));
            // Read when a connection is made, so it does not disturb direct_, whose connection was
            // spared by its port and is needed for the checks.
            qputenv("PGPASSWORD", "not-the-password");
        } else {
            QVERIFY(proxy(fault));
        }
        const ResearchRow row = KeptRow(1);
        const InsertResult result = StoreResearch(*con_, row);
        if (stored) {
            QVERIFY2(result.id > 0, qPrintable(result.error));
            // The id reported must be the one that the database has for this uuid, seen over the
            // direct connection.
            QCOMPARE(Find(direct_->database(), row.uuid).id, result.id);
        } else {
            QCOMPARE(result.id, qint64(-1));
            QVERIFY2(result.unreachable, qPrintable(result.error));
            // An empty reason is contained in any message, so the cases without one are checked
            // for the rest alone.
            QVERIFY2(result.error.contains(reason), qPrintable(result.error));
            if (!reason.isEmpty() && reason.startsWith(QLatin1String("did not"))) {
                QVERIFY2(result.error.contains(con_->displayName()), qPrintable(result.error));
            }
            // One reason, not the driver's notes run together.
            QVERIFY2(!result.error.contains(QLatin1String("QPSQL")) && !result.error.contains(QLatin1String("()")),
                     qPrintable(result.error));
            QString error;
            const QString folder = newFolder();
            QVERIFY(KeepInOutbox(folder, row, nullptr, &error));
            // The server back.
            qputenv("PGPASSWORD", password_.toUtf8());
            // Each fault has its own way back: a stopped server is started with "up", the others
            // are lifted with "release", and the wrong password was no fault of the proxy.
            if (fault == "down") {
                QVERIFY(proxy(QStringLiteral("up")));
            } else if (fault != "password") {
                QVERIFY(proxy(QStringLiteral("release")));
            }
            // The server ends the transaction a stalled program left open.
            QVERIFY(noTransactionLeft());
            checkStoredOnce(row, folder);
            return;
        }
        // The stored case has no entry to deliver; the research must be there once without a
        // second attempt.
        QVERIFY(noTransactionLeft());
        const Stored once = Find(direct_->database(), row.uuid);
        QCOMPARE(once.uuid_rows, 1);
        QCOMPARE(once.researches, 1);
    }

    // The program killed while it sends: before its COMMIT reached the
    // server, or after the server committed but before the entry went.
    void killedWhileSending_data()
    {
        QTest::addColumn<QString>("hold");
        QTest::newRow("before COMMIT") << "hold-commit";
        QTest::newRow("after COMMIT") << "hold-reply";
    }
    void killedWhileSending()
    {
        QFETCH(QString, hold);
        QVERIFY(!openThroughProxy().isEmpty());
        const QString data = newFolder();
        const QString folder = data + QStringLiteral("/Vemra/outbox");
        const ResearchRow row = KeptRow(2);
        QString error;
        QVERIFY(KeepInOutbox(folder, row, nullptr, &error));
        // Set before the program starts, so that its COMMIT cannot pass before the proxy holds it.
        QVERIFY(proxy(hold));
        auto sending = startSending(data, proxied_);
        // Waits until the proxy reports the COMMIT, so that the kill falls at a known point and
        // not by chance before or after it.
        QVERIFY(proxySays(QStringLiteral("commit")));
        sending->kill();
        sending->waitForFinished();
        // What was held back never arrives.
        QVERIFY(proxy(QStringLiteral("down")));
        QVERIFY(proxy(QStringLiteral("up")));
        // The entry is there in both cases, since the program removes it after the reply to
        // COMMIT, which it did not get.
        QCOMPARE(OutboxEntries(folder).size(), 1);
        QVERIFY(noTransactionLeft());
        // With hold-reply the server had the COMMIT and the research is stored; with hold-commit
        // the transaction ended without it and nothing is. The delivery below must end in the same
        // state from either.
        QCOMPARE(Find(direct_->database(), row.uuid).uuid_rows, hold == "hold-reply" ? 1 : 0);
        checkStoredOnce(row, folder);
    }

    // Two programs send the same research at the same moment (an outbox
    // copied to a second computer): the second waits for the first's
    // COMMIT and then stores nothing.
    void twoProgramsSendingTheSameResearch()
    {
        QVERIFY(!openThroughProxy().isEmpty());
        const QString first = newFolder(), second = newFolder();
        const ResearchRow row = KeptRow(3);
        QString error;
        // The same row in two outboxes, so both entries have the same uuid, by which the database
        // can tell that it is one research.
        QVERIFY(KeepInOutbox(first + QStringLiteral("/Vemra/outbox"), row, nullptr, &error));
        QVERIFY(KeepInOutbox(second + QStringLiteral("/Vemra/outbox"), row, nullptr, &error));
        QVERIFY(proxy(QStringLiteral("hold-commit")));
        auto a = startSending(first, proxied_);
        QVERIFY(proxySays(QStringLiteral("commit")));
        // Goes to the server directly, because the proxy is holding a COMMIT. Still running after
        // the second that follows, it shows that it waits instead of storing a copy.
        auto b = startSending(second, url_);
        // b's insert waits on the research id that a has not committed.
        QVERIFY(!b->waitForFinished(1000));
        QVERIFY(proxy(QStringLiteral("release")));
        QVERIFY(a->waitForFinished(20000));
        QVERIFY(b->waitForFinished(20000));
        const QString b_output = QString::fromUtf8(b->readAll());
        QCOMPARE(a->exitCode(), 0);
        QCOMPARE(b->exitCode(), 0);
        // The second program succeeds without storing: it reports the research as stored already
        // and ends with 0, like the first.
        QVERIFY2(b_output.contains(QLatin1String("(it was stored already)")), qPrintable(b_output));
        QVERIFY(OutboxEntries(first + QStringLiteral("/Vemra/outbox")).isEmpty());
        const Stored once = Find(direct_->database(), row.uuid);
        QCOMPARE(once.uuid_rows, 1);
        QCOMPARE(once.researches, 1);
    }

    // `vemra export` on a connection that stops answering: it ends after
    // the stated wait, naming the server, writes nothing, and the server
    // ends the transaction it left.
    void exportEndsWhenTheServerStopsAnswering()
    {
        // The proxy acts when this text passes, so it must be the statement that the export sends,
        // letter for letter.
        QVERIFY(proxy(QStringLiteral("stall-at select * from Vemra order by id")));
        QString out_text, err_text;
        QTextStream out(&out_text), err(&err_text);
        const QString file = dir_.filePath(QStringLiteral("stalled.csv"));
        // Run inside this process and not as a program of its own, so the wait of 2 seconds set in
        // initTestCase holds for it too.
        QCOMPARE(RunExportCommand({file, QStringLiteral("--database"), proxied_}, QString(), out, err), 1);
        QVERIFY2(err_text.contains(WaitExpiredText(DisplayNameOf(proxied_), 2)), qPrintable(err_text));
        QVERIFY(!QFile::exists(file));
        QVERIFY(proxy(QStringLiteral("pass")));
        QVERIFY(noTransactionLeft());
    }

    // The number announced is the number written, though another computer
    // stores researches between the count and the rows.
    void exportCountsInsideItsSnapshot()
    {
        // Uses the direct connection, which the proxy does not hold up, both for these 10000 rows
        // and for the five added during the export.
        QSqlQuery q(direct_->database());
        QVERIFY(q.exec(QStringLiteral("INSERT INTO Vemra (age) SELECT g FROM generate_series(1, 10000) g")));
        QVERIFY(proxy(QStringLiteral("hold-at select * from Vemra order by id")));
        QString out_text, err_text;
        const QString file = dir_.filePath(QStringLiteral("counted.csv"));
        // RunExportCommand does not return while the proxy holds its statement, so it needs a
        // thread of its own; this one adds rows and releases it. The two texts are read after
        // join(), when the streams have written out what they held and the thread is done with
        // them.
        std::thread exporting([&] {
            QTextStream out(&out_text), err(&err_text);
            RunExportCommand({file, QStringLiteral("--database"), proxied_}, QString(), out, err);
        });
        // Kept in a variable and tested after the join: leaving the function while the thread can
        // still be joined would end the whole test program.
        const bool held = proxySays(QStringLiteral("held"));
        if (held) {
            // The table now has 10005 rows. An export that counted and read in two separate views
            // of the data would announce 10000 and write 10005.
            QVERIFY(q.exec(QStringLiteral("INSERT INTO Vemra (age) SELECT g FROM generate_series(1, 5) g")));
        }
        // Sent whether or not the statement was held, so that the export can finish and join()
        // returns.
        proxy(QStringLiteral("release"));
        exporting.join();
        QVERIFY(held);
        QVERIFY2(err_text.contains(QStringLiteral("writing 10000 rows")), qPrintable(err_text));
        QVERIFY2(out_text.contains(QStringLiteral("Exported 10000 researches")), qPrintable(out_text));
    }

private:
    // The port from which the server sees direct_ connected. The password case uses it to end the
    // program's sessions and leave this one alone.
    int directPort()
    {
        QSqlQuery q(direct_->database());
        return q.exec(QStringLiteral("SELECT inet_client_port()")) && q.next() ? q.value(0).toInt() : -1;
    }

    // The program's connection, made through the proxy; the proxy's URL.
    QString openThroughProxy()
    {
        // cleanup() has dropped the connection of the test before, so con_ is empty here. On
        // failure the reason is logged and an empty string returned, for which the callers test.
        con_ = std::make_unique<ResearchDatabase>();
        if (!con_->open(proxied_)) {
            qWarning() << con_->lastError();
            return QString();
        }
        return proxied_;
    }
};

// Written out because two test classes run in one program, which the QTest macros do not do. Each
// qExec() gives 0 when its class passed, and joining the results with "or" keeps a failure of the
// first when the second passes. The blocks destroy the first class, with its temporary folder,
// before the second is made.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    int status = 0;
    {
        tst_outbox files;
        status |= QTest::qExec(&files, argc, argv);
    }
    {
        tst_outbox_server server;
        status |= QTest::qExec(&server, argc, argv);
    }
    return status;
}

#include "tst_outbox.moc"
