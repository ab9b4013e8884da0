/*
 * Keeps a research on the disk while it runs, one JSON record with a checksum to a line, and turns
 * what an interrupted run left into a CSV file. Create writes the header record under a lock file;
 * Append then adds an item and syncs it before returning, and the first failure ends the journal
 * with a record of the stop. RecoverJournals later takes the journals whose locks are free,
 * ReadJournal sorts their lines into whole and skipped, and RecoveredCsv makes the table, which is
 * written before the journal is removed or moved aside. RecoveryMessage words the outcome. The two
 * JournalRecord functions and ReadHeader and ReadItem share field names and have to change
 * together.
 */
#include "run/Journal.h"

#include "base/Locale.h"
#include "base/NewFile.h"
#include "database/TableColumns.h"
#include "scoring/ResearchScore.h"
#include "scoring/ResultFormat.h"
#include "settings/ResearchSettings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QLockFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStorageInfo>
#include <QSysInfo>

#include <functional>

#include <cerrno>
#if defined(Q_OS_LINUX)
#include <fcntl.h>
#endif
#include <cmath>
#include <limits>
#include <map>

namespace vemra {

namespace {

// ReadJournal takes a header with exactly this number. A higher one makes it give up the whole
// journal as a later program's, a lower one counts as a damaged header. A field that the reader
// may find absent, as maybeReal allows, needs no new number.
constexpr int journal_format = 1;
// The room a record of a stop takes at most, and the room reserved at a time.
constexpr qint64 stop_room = 512;
constexpr qint64 reserve_step = 4096;
const QString journal_suffix = QStringLiteral(".journal");
const QString lock_suffix = QStringLiteral(".lock");
// Keeps the milliseconds but no time zone, so a start is read back as local time of the computer
// that recovers it.
const QString date_time_format = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz");

QString& DataFolder()
{
    // Made on the first call, so it does not depend on the order in which static objects are
    // built. The reference lets SetResearchDataFolder assign to it.
    static QString folder;
    return folder;
}

QByteArray Digest(const QByteArray& payload)
{
    // Sixteen hexadecimal digits are the first 8 bytes of the hash, enough to tell a torn or
    // altered line from a whole one while keeping lines short.
    return QCryptographicHash::hash(payload, QCryptographicHash::Sha256).toHex().left(16);
}

QByteArray Line(const QJsonObject& object)
{
    // Compact JSON has no line breaks of its own, and a tab or line break inside a text is written
    // as an escape. So a raw tab can part the payload from its digest and a raw line feed can end
    // the record.
    const QByteArray payload = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return payload + '\t' + Digest(payload) + '\n';
}

// The record of a whole line (its line break taken away, a CR before it
// too), or an empty object when it is damaged.
QJsonObject Record(QByteArray line)
{
    if (line.endsWith('\r')) {
        line.chop(1);
    }
    // The last tab is the separator, since the digest after it is hexadecimal digits.
    const qsizetype tab = line.lastIndexOf('\t');
    if (tab < 0) {
        return {};
    }
    const QByteArray payload = line.left(tab);
    // The digest is taken over the bytes as they stand in the file, before parsing, so neither the
    // order of the keys nor the way numbers are written matters to the check.
    if (Digest(payload) != line.mid(tab + 1)) {
        return {};
    }
    const QJsonDocument document = QJsonDocument::fromJson(payload);
    return document.isObject() ? document.object() : QJsonObject();
}

// The fields of a record, each of its own type: a record that lacks one or
// holds another type is damaged.
class Fields {
public:
    // Keeps a reference, so the object must outlive the reader. A field that fails clears ok_ for
    // good while reading goes on, so a caller reads its fields in a row and asks ok() once at the
    // end; until then the values prove nothing.
    explicit Fields(const QJsonObject& o) : o_(o) {}
    int number(const char* key, int low = std::numeric_limits<int>::min(),
               int high = std::numeric_limits<int>::max())
    {
        const QJsonValue v = o_.value(QLatin1String(key));
        // A JSON number is a double, so 12.5 and numbers outside the limits are refused before the
        // cast, which has no defined result for a value an int cannot hold. Both limits belong to
        // the range.
        const double d = v.toDouble();
        if (!v.isDouble() || d != std::floor(d) || d < low || d > high) {
            ok_ = false;
            return 0;
        }
        return static_cast<int>(d);
    }
    double real(const char* key)
    {
        const QJsonValue v = o_.value(QLatin1String(key));
        if (!v.isDouble() || !std::isfinite(v.toDouble()) || v.toDouble() < 0) {
            ok_ = false;
        }
        return v.toDouble();
    }
    QString text(const char* key)
    {
        const QJsonValue v = o_.value(QLatin1String(key));
        ok_ = ok_ && v.isString();
        return v.toString();
    }
    // A real that may be absent (a record of an earlier version) or null.
    std::optional<double> maybeReal(const char* key)
    {
        const QJsonValue v = o_.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull()) {
            return std::nullopt;
        }
        // A value of another type, such as a text, is not taken as absent: real() refuses it and
        // the whole record counts as damaged.
        return real(key);
    }
    bool flag(const char* key)
    {
        const QJsonValue v = o_.value(QLatin1String(key));
        ok_ = ok_ && v.isBool();
        return v.toBool();
    }
    bool ok() const { return ok_; }

private:
    const QJsonObject& o_;
    bool ok_ = true;
};

QString Kind(const QJsonObject& o)
{
    // Empty for the empty object that Record gives for a damaged line, so such a line matches no
    // kind in ReadJournal and is skipped.
    return o.value(QLatin1String("record")).toString();
}

bool ReadHeader(const QJsonObject& o, JournalHeader* h)
{
    // The header is filled as the fields are read, also when the result is false. What it holds
    // counts once has_header is set.
    Fields f(o);
    h->subject = {f.text("name_"), f.text("surname"), f.text("age"), f.text("gender"),
                  f.text("field1"), f.text("field2"), f.text("field3")};
    h->form = f.number("form");
    // The count limits the item numbers ReadItem accepts afterwards, so a header with 0 items or
    // more than journal_max_items is refused as damaged.
    h->items = f.number("items", 1, journal_max_items);
    h->diameter = f.number("diameter");
    h->circle_diameter = f.number("circle_diameter");
    h->timer1 = f.number("timer1");
    h->timer2 = f.number("timer2");
    h->timer3 = f.number("timer3");
    h->second = f.number("second");
    h->second_cnt = f.number("second_cnt");
    h->m_click = f.flag("m_click");
    h->client_width = f.number("width", 1);
    h->client_height = f.number("height", 1);
    h->centre_x = f.number("centre_x");
    h->centre_y = f.number("centre_y");
    // A start that cannot be read leaves the research's time unknown.
    h->start = QDateTime::fromString(o.value(QLatin1String("start")).toString(), date_time_format);
    // The display's geometry, where the run had one (a journal of an
    // earlier version has none); what is missing stays 0.
    const QJsonObject display = o.value(QLatin1String("display")).toObject();
    // The display is read past the Fields checks: a wrong type here gives 0 or an empty text and
    // leaves the header whole, since the items can be recovered without angles.
    h->display.width_px = display.value(QLatin1String("width_px")).toInt();
    h->display.height_px = display.value(QLatin1String("height_px")).toInt();
    h->display.width_mm = display.value(QLatin1String("width_mm")).toDouble();
    h->display.height_mm = display.value(QLatin1String("height_mm")).toDouble();
    h->display.viewing_distance_mm = display.value(QLatin1String("viewing_distance_mm")).toDouble();
    h->display.size_source = display.value(QLatin1String("size_source")).toString();
    return f.ok();
}

bool ReadItem(const QJsonObject& o, int items, JournalItem* item)
{
    Fields f(o);
    // Item numbers start at 1. With a header of 20 items, number 21 makes the record damaged even
    // though its digest is right.
    item->item = f.number("item", 1, items);
    item->stimulus = {f.number("stimulus_x"), f.number("stimulus_y")};
    item->response = {f.number("response_x"), f.number("response_y")};
    item->error = f.real("error");
    item->second_stimulus = f.text("second_stimulus");
    item->second_answer = f.text("second_answer");
    item->item_start_ms = f.maybeReal("item_start_ms");
    item->response_onset_ms = f.maybeReal("response_onset_ms");
    return f.ok();
}

QByteArray StopRecord(bool for_space, const QString& reason)
{
    // The flag for space is stored beside the reason because the reason is the system's text,
    // which RecoveryMessage can show but not judge. The finished line has to fit in stop_room, the
    // space Append keeps free for it.
    QJsonObject o;
    o.insert(QLatin1String("record"), QLatin1String("stopped"));
    o.insert(QLatin1String("space"), for_space);
    o.insert(QLatin1String("reason"), reason);
    return Line(o);
}

// Whether a failed write ran out of space on the disk.
bool LackOfSpace(const QFileDevice& file)
{
    // A full disk or a used-up quota can also be reported as a plain write error, so the text is
    // compared with the system's text for those two conditions. The error must be asked for before
    // another operation on the file replaces it.
    const QString reason = file.errorString();
    return file.error() == QFileDevice::ResourceError || reason == qt_error_string(ENOSPC)
#ifdef EDQUOT
           || reason == qt_error_string(EDQUOT)
#endif
        ;
}

// Writes all of `bytes`; after a short write the rest once more, so that
// the write that fails carries the system's reason.
bool WriteAll(QFileDevice& file, const QByteArray& bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const qint64 written = file.write(bytes.constData() + done, bytes.size() - done);
        // Zero bytes written counts as a failure too, otherwise the loop would not end. An empty
        // array succeeds without a write.
        if (written <= 0) {
            return false;
        }
        done += written;
    }
    return true;
}

// A CSV field: quoted when it holds a quote, a comma or a line break.
QString CsvField(const QString& value)
{
    if (!value.contains(QLatin1Char('"')) && !value.contains(QLatin1Char(','))
        && !value.contains(QLatin1Char('\n')) && !value.contains(QLatin1Char('\r'))) {
        return value;
    }
    QString quoted = value;
    // Inner quotes are doubled before the outer ones are added, or the outer ones would be doubled
    // as well: a"b becomes "a""b".
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

void AppendCsvRow(QByteArray& out, const QStringList& fields)
{
    // Fields are quoted one by one before the join, so the commas between them stay bare. Rows end
    // with CR LF on every platform.
    QStringList quoted;
    for (const QString& f : fields) {
        quoted << CsvField(f);
    }
    out += quoted.join(QLatin1Char(',')).toUtf8();
    out += "\r\n";
}

// The error as an item's result cell shows it, with "." for the decimals.
QString ErrorText(double error)
{
    QString text = FormatResult(error);
    return text.replace(DecimalSeparator(), QLatin1String("."));
}

QString GenderLetter(const QString& gender)
{
    // The journal keeps the word from the subject's entry, the CSV one letter; a text other than
    // these two gives an empty cell.
    if (gender == QLatin1String("Female")) {
        return QStringLiteral("F");
    }
    return gender == QLatin1String("Male") ? QStringLiteral("M") : QString();
}

QString Number(int value)
{
    return QString::number(value);
}

// A real as the shortest text that reads back as the same double.
QString Real(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

} // namespace

// ---------------------------------------------------------------- records

JournalHeader MakeJournalHeader(const ResearchState& state, const ResearchSettings& settings,
                                const SubjectEntry& subject, int client_width, int client_height,
                                const QDateTime& start)
{
    JournalHeader h;
    h.subject = subject;
    h.form = settings.form;
    // The item count, the circle's diameter, the centre and the display come from the state of the
    // run, the timers and the other choices from the settings. Recovery computes sides and angles
    // from the former, so they must be the values the items were shown with.
    h.items = state.item_count;
    h.diameter = settings.diameter;
    h.circle_diameter = state.circle_diameter;
    h.timer1 = settings.timer1;
    h.timer2 = settings.timer2;
    h.timer3 = settings.timer3;
    h.second = settings.second;
    h.second_cnt = settings.second_cnt;
    h.m_click = settings.m_click;
    h.client_width = client_width;
    h.client_height = client_height;
    h.centre_x = state.centre_x;
    h.centre_y = state.centre_y;
    h.start = start;
    h.display = state.display_geometry;
    return h;
}

JournalItem MakeJournalItem(const ResearchState& state, int second, int index)
{
    // The index starts at 0, the item number at 1. A list too short for the index gives a default
    // instead of a read past its end: with three responses, index 3 becomes item 4 with an empty
    // Point.
    const auto i = static_cast<std::size_t>(index);
    JournalItem item;
    item.item = index + 1;
    item.stimulus = i < state.stimulus.size() ? state.stimulus[i] : Point{};
    item.response = i < state.response.size() ? state.response[i] : Point{};
    item.error = i < state.item_error.size() ? state.item_error[i] : 0.0;
    // Without a second task both texts stay empty, and JournalRecord writes them as empty strings.
    if (second != NoSecondTask) {
        item.second_stimulus = SecondTaskStimulus(state, second, index);
        item.second_answer = index < state.answers.size() ? state.answers.at(index) : QString();
    }
    if (i < state.item_timing.size()) {
        item.item_start_ms = state.item_timing[i].item_start_ms;
        item.response_onset_ms = state.item_timing[i].response_onset_ms;
    }
    return item;
}

QByteArray JournalRecord(const JournalHeader& h)
{
    QJsonObject o;
    o.insert(QLatin1String("record"), QLatin1String("research"));
    o.insert(QLatin1String("format"), journal_format);
    o.insert(QLatin1String("name_"), h.subject.name);
    o.insert(QLatin1String("surname"), h.subject.surname);
    o.insert(QLatin1String("age"), h.subject.age);
    o.insert(QLatin1String("gender"), h.subject.gender);
    o.insert(QLatin1String("field1"), h.subject.field1);
    o.insert(QLatin1String("field2"), h.subject.field2);
    o.insert(QLatin1String("field3"), h.subject.field3);
    o.insert(QLatin1String("form"), h.form);
    o.insert(QLatin1String("items"), h.items);
    o.insert(QLatin1String("diameter"), h.diameter);
    o.insert(QLatin1String("circle_diameter"), h.circle_diameter);
    o.insert(QLatin1String("timer1"), h.timer1);
    o.insert(QLatin1String("timer2"), h.timer2);
    o.insert(QLatin1String("timer3"), h.timer3);
    o.insert(QLatin1String("second"), h.second);
    o.insert(QLatin1String("second_cnt"), h.second_cnt);
    o.insert(QLatin1String("m_click"), h.m_click);
    o.insert(QLatin1String("width"), h.client_width);
    o.insert(QLatin1String("height"), h.client_height);
    o.insert(QLatin1String("centre_x"), h.centre_x);
    o.insert(QLatin1String("centre_y"), h.centre_y);
    // An invalid start is written as an empty text, which ReadHeader turns back into an invalid
    // time without refusing the header.
    o.insert(QLatin1String("start"), h.start.toString(date_time_format));
    // What is missing is left out, never written as 0.
    QJsonObject display;
    if (h.display.width_px > 0 && h.display.height_px > 0) {
        display.insert(QLatin1String("width_px"), h.display.width_px);
        display.insert(QLatin1String("height_px"), h.display.height_px);
    }
    // A length is of use for the angles together with the other one, so the two are written as a
    // pair or not at all, and size_source goes with them.
    if (h.display.width_mm > 0.0 && h.display.height_mm > 0.0) {
        display.insert(QLatin1String("width_mm"), h.display.width_mm);
        display.insert(QLatin1String("height_mm"), h.display.height_mm);
        display.insert(QLatin1String("size_source"), h.display.size_source);
    }
    if (h.display.viewing_distance_mm > 0.0) {
        display.insert(QLatin1String("viewing_distance_mm"), h.display.viewing_distance_mm);
    }
    if (!display.isEmpty()) {
        o.insert(QLatin1String("display"), display);
    }
    return Line(o);
}

QByteArray JournalRecord(const JournalItem& item)
{
    QJsonObject o;
    o.insert(QLatin1String("record"), QLatin1String("item"));
    o.insert(QLatin1String("item"), item.item);
    o.insert(QLatin1String("stimulus_x"), item.stimulus.x);
    o.insert(QLatin1String("stimulus_y"), item.stimulus.y);
    o.insert(QLatin1String("response_x"), item.response.x);
    o.insert(QLatin1String("response_y"), item.response.y);
    // JSON numbers keep a double exactly (shortest round-trip form).
    o.insert(QLatin1String("error"), item.error);
    // Written even when empty, because ReadItem takes an absent text as damage. The two times
    // below may be left out, since it reads them with maybeReal.
    o.insert(QLatin1String("second_stimulus"), item.second_stimulus);
    o.insert(QLatin1String("second_answer"), item.second_answer);
    if (item.item_start_ms) {
        o.insert(QLatin1String("item_start_ms"), *item.item_start_ms);
    }
    if (item.response_onset_ms) {
        o.insert(QLatin1String("response_onset_ms"), *item.response_onset_ms);
    }
    return Line(o);
}

// ---------------------------------------------------------------- writing

struct ResearchJournal::Files {
    explicit Files(const QString& path) : lock(path + lock_suffix), file(path) {}
    // Declared before the file and so destroyed after it: the journal is closed before its lock is
    // released. In the other order another start could take up a journal that is still open here.
    QLockFile lock;
    QFile file;
};

ResearchJournal::ResearchJournal(QString path, JournalHeader header, std::unique_ptr<Files> files)
    : path_(std::move(path)), header_(std::move(header)), files_(std::move(files))
{
}

// Defined here, where Files is a complete type. Destroying the object without Remove leaves the
// journal on the disk and frees its lock, so the next recovery picks it up.
ResearchJournal::~ResearchJournal() = default;

namespace {

// Why a file cannot be made in its folder, in the system's words: making
// it is tried, and what was made is taken away again.
QString CreationFailure(const QString& path)
{
    // QLockFile and mkpath report no system reason, so a file is made in the same place to get
    // one. NewOnly keeps an existing file from being emptied; the open then fails and its error is
    // the answer.
    QFile probe(path);
    if (probe.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        probe.close();
        probe.remove();
        return QStringLiteral("the reason is not known");
    }
    return probe.errorString();
}

QString Native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

} // namespace

std::unique_ptr<ResearchJournal> ResearchJournal::Create(const QString& folder,
                                                         const JournalHeader& header, QString* error)
{
    const auto fail = [&](const QString& reason) {
        if (error) {
            *error = reason;
        }
        return std::unique_ptr<ResearchJournal>();
    };
    if (!QDir().mkpath(folder)) {
        return fail(QStringLiteral("The folder %1 cannot be created.").arg(Native(folder)));
    }
    // The name starts with the time, so that RecoverJournals, which goes by name, handles older
    // researches first.
    const QString stamp = header.start.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // A new round is for a name that is already taken; other failures end the call at once with
    // their reason, as another name would not help.
    for (int attempt = 0; attempt < 16; ++attempt) {
        // The random number is padded to eight hexadecimal digits, 48879 as 0000beef, so that two
        // programs started in the same second still get different names.
        const QString name = QStringLiteral("research-%1-%2%3")
                                 .arg(stamp)
                                 .arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'))
                                 .arg(journal_suffix);
        const QString path = QDir(folder).filePath(name);
        auto files = std::make_unique<Files>(path);
        // The lock comes first: a journal is never seen without it.
        files->lock.setStaleLockTime(0);
        // A stale time of 0 keeps the lock from expiring by age, so a long research does not lose
        // its journal to another start. tryLock(0) does not wait.
        if (!files->lock.tryLock(0)) {
            if (files->lock.error() == QLockFile::LockFailedError) {
                continue;  // that name is taken
            }
            return fail(QStringLiteral("The lock file %1 cannot be created: %2")
                            .arg(Native(path + lock_suffix), CreationFailure(path + lock_suffix)));
        }
        {
            // The lock's owner is on the disk before the journal is.
            QFile lock_file(path + lock_suffix);
            // QLockFile does not hand out its file, so it is opened a second time for the sync.
            // When that fails the journal is still made.
            if (lock_file.open(QIODevice::ReadOnly)) {
                SyncFile(lock_file);
            }
        }
        // NewOnly refuses to overwrite a journal that lies there without a lock; the next round
        // then drops this round's lock and tries another name. Unbuffered writes reach the system
        // at once, so that a full disk shows in the write itself.
        if (!files->file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
            if (files->file.exists()) {
                continue;
            }
            return fail(QStringLiteral("The file %1 cannot be created: %2")
                            .arg(Native(path), files->file.errorString()));
        }
        const QByteArray record = JournalRecord(header);
        if (!WriteAll(files->file, record) || !SyncFile(files->file)) {
            // Taken before close() and remove(), which can replace the file's error.
            const QString reason = files->file.errorString();
            files->file.close();
            files->file.remove();
            return fail(QStringLiteral("The file %1 cannot be written: %2").arg(Native(path), reason));
        }
        // Syncing the file secures its contents; its name is an entry of the folder and needs a
        // sync of its own, or a power cut could lose the whole journal.
        SyncFolder(folder);
        auto journal = std::unique_ptr<ResearchJournal>(new ResearchJournal(path, header, std::move(files)));
        // The length of the whole records, not of whatever lies in the file: Append moves it on
        // after a sync, and Stop cuts the file back to it.
        journal->size_ = record.size();
        // The result is not looked at: a refusal here does not keep the research from having its
        // journal, since the header is already on the disk.
        journal->Reserve(0);
        return journal;
    }
    return fail(QStringLiteral("No new file can be made in the folder %1.").arg(Native(folder)));
}

bool ResearchJournal::Reserve(qint64 bytes)
{
#if defined(Q_OS_LINUX)
    // Room beyond the end of the file, which keeps its size: some records
    // ahead, or on a disk that is nearly full this record's alone.
    for (const qint64 length : {bytes + stop_room + reserve_step, bytes + stop_room}) {
        // After an error other than lack of space the second, shorter try is pointless, and this
        // ends the loop.
        if (!reserving_) {
            break;
        }
        // FALLOC_FL_KEEP_SIZE matters: a file grown by the reservation would end in zero bytes,
        // which ReadJournal would take for a cut-off line. With size_ 1000 and a record of 200
        // bytes the first try asks for 4808 bytes, up to 5808, and the second for 712, up to 1712:
        // the record and 512 for a stop.
        if (::fallocate(files_->file.handle(), FALLOC_FL_KEEP_SIZE, size_, length) == 0) {
            reserved_end_ = size_ + length;
            return true;
        }
        // Any other error, as from a file system without this call, turns reserving off for this
        // journal, and writes then go ahead without it.
        if (errno != ENOSPC && errno != EDQUOT) {
            reserving_ = false;  // not offered here
        }
    }
    // Still reserving means that both tries ran out of space, the one case that returns false.
    // Where reserving is off the answer is true, and a full disk shows in the write.
    if (reserving_) {
        return false;
    }
#else
    Q_UNUSED(bytes);
    reserving_ = false;
#endif
    return true;
}

void ResearchJournal::Stop(const QString& reason, bool for_space)
{
    // Set first and not cleared again here, so no item can follow the record of the stop.
    failed_ = true;
    stop_reason_ = reason;
    stopped_for_space_ = for_space;
    QFile& file = files_->file;
    // The part of a record that was written goes, so that the journal holds
    // whole records; the record of the stop goes into the room reserved for
    // it, or into what the disk already gave the file.
    const QByteArray stop = StopRecord(for_space, reason);
    // The steps depend on their order: cut back to the whole records, go to their end, write,
    // sync. The cut also takes an item that was written whole but whose sync failed, because size_
    // had not moved on.
    const bool written = (file.size() == size_ || file.resize(size_)) && file.seek(size_)
                         && WriteAll(file, stop) && SyncFile(file);
    if (!written) {
        // A half-written stop would read as a line cut by an interruption, so it is taken away and
        // the journal ends with its last whole record.
        file.resize(size_);
        SyncFile(file);
    }
}

bool ResearchJournal::Append(const JournalItem& item, QString* error)
{
    // A stopped or closed journal refuses further items and leaves `error` untouched, so a caller
    // that shows it reports the reason with the first failure.
    if (failed_ || !files_->file.isOpen()) {
        return false;
    }
    QFile& file = files_->file;
    const QByteArray record = JournalRecord(item);
    // The item must leave room for a stop record behind it. With size_ 5000, a record of 300 and
    // reserved_end_ 5808 the sum is 5812, so more is reserved first. When that is refused the item
    // is not even tried, and the room left over goes to the stop.
    if (reserving_ && size_ + record.size() + stop_room > reserved_end_ && !Reserve(record.size())) {
        Stop(qt_error_string(ENOSPC), true);
    } else if (WriteAll(file, record) && SyncFile(file)) {
        size_ += record.size();
        return true;
    } else {
        // Both arguments are worked out before Stop runs, whose own writes may change the file's
        // error.
        Stop(file.errorString(), LackOfSpace(file));
    }
    if (error) {
        *error = stop_reason_;
    }
    return false;
}

void ResearchJournal::Remove()
{
    // Closed first, because Windows does not delete an open file. The lock goes last: with the
    // lock gone and the journal still there, another start would recover a research that ended
    // normally.
    files_->file.close();
    QFile::remove(path_);
    files_->lock.unlock();
}

// ---------------------------------------------------------------- reading

JournalContents ReadJournal(const QByteArray& bytes)
{
    JournalContents c;
    // A later record of the same item replaces the earlier one, and the map returns the items in
    // ascending order. Records of items 1, 2, 3 and 2 again give three items, the second from the
    // last record, while whole_records counts all four.
    std::map<int, JournalItem> last;  // by item number
    bool first = true;
    bool foreign = false;  // after the first record of another research
    int line = 0;
    for (qsizetype from = 0; from < bytes.size(); ++line) {
        const qsizetype end = bytes.indexOf('\n', from);
        if (end < 0) {
            // The write that the interruption cut.
            c.cut_off = c.damaged = true;
            // The cut piece is not put into `skipped`: RecoverJournals keeps a journal with
            // skipped lines as damaged, while one that was simply interrupted can be removed after
            // recovery.
            break;
        }
        const QJsonObject record = Record(bytes.mid(from, end - from));
        from = end + 1;
        const bool is_first = first;
        first = false;
        const QString kind = Kind(record);
        bool whole = false;
        if (foreign || (!is_first && kind == QLatin1String("research"))) {
            // Another research's records do not belong to this one.
            foreign = true;
        } else if (is_first && kind == QLatin1String("research")) {
            const QJsonValue format = record.value(QLatin1String("format"));
            // The upper limit makes sure the number fits newer_format. A larger one falls through
            // to the check below and counts as a damaged header.
            if (format.isDouble() && format.toDouble() > journal_format
                && format.toDouble() <= std::numeric_limits<int>::max()) {
                // A later program's journal: nothing of it is taken.
                c.newer_format = format.toInt();
                c.damaged = true;
                c.items.clear();
                c.whole_records = 0;
                return c;
            }
            // Needs both the exact format and a header whose fields all pass. Otherwise the line
            // is skipped, and the items after it are still kept, without person or settings.
            whole = c.has_header = format.isDouble() && format.toDouble() == journal_format
                                   && ReadHeader(record, &c.header);
        } else if (kind == QLatin1String("item")) {
            JournalItem item;
            // Without a header the number of items is unknown, so the general maximum stands in as
            // the limit.
            whole = ReadItem(record, c.has_header ? c.header.items : journal_max_items, &item);
            if (whole) {
                last[item.item] = item;
            }
        } else if (kind == QLatin1String("stopped") && !is_first) {
            const QJsonValue space = record.value(QLatin1String("space"));
            const QJsonValue reason = record.value(QLatin1String("reason"));
            whole = space.isBool() && reason.isString();
            if (whole) {
                c.stopped = true;
                c.stopped_for_space = space.toBool();
                c.stop_reason = reason.toString();
            }
        }
        if (whole) {
            // A stop record is whole but not counted, so the figure RecoveryMessage shows is the
            // header and the item records.
            c.whole_records += kind == QLatin1String("stopped") ? 0 : 1;
        } else {
            c.skipped.push_back(line + 1);
            c.damaged = true;
        }
    }
    for (const auto& [number, item] : last) {
        c.items.push_back(item);
    }
    return c;
}

QStringList RecoveredColumns()
{
    // The subject entry's and the settings' columns of the research table,
    // from the person's name to the count of second-task stimuli.
    const QStringList research = ResearchColumnNames();
    // Both names must exist in the table, since mid() cuts between their positions: positions 2
    // and 5 give four columns. A column added between them appears in the CSV by itself, but stays
    // empty until RecoveredCsv gives it a value.
    const qsizetype first = research.indexOf(QLatin1String("name_"));
    const qsizetype last = research.indexOf(QLatin1String("second_cnt"));
    // Then the display's geometry, the columns of VemraDisplay from width_px
    // to size_source.
    const QStringList display = ColumnNames(DisplayColumns());
    const qsizetype display_first = display.indexOf(QLatin1String("width_px"));
    const qsizetype display_last = display.indexOf(QLatin1String("size_source"));
    return ColumnNames(ItemColumns()) + research.mid(first, last - first + 1)
           + QStringList{QStringLiteral("circle_diameter"), QStringLiteral("start")}
           + display.mid(display_first, display_last - display_first + 1);
}

QByteArray RecoveredCsv(const JournalContents& contents)
{
    const JournalHeader& h = contents.header;
    const QStringList columns = RecoveredColumns();
    QByteArray out;
    AppendCsvRow(out, columns);

    // Without its first record the items keep only what their own records
    // hold: the person, the settings and what follows from the screen stay empty.
    const bool known = contents.has_header;
    const bool with_second = known && h.second != NoSecondTask;
    // Values are held by column name and put in order when a row is written, so RecoveredColumns
    // alone decides the order. A name that is not among the columns is dropped without a sign, so
    // the spellings must agree.
    QHash<QString, QString> research;
    if (known) {
        research = {
            {QStringLiteral("name_"), h.subject.name},
            {QStringLiteral("surname"), h.subject.surname},
            {QStringLiteral("age"), h.subject.age},
            {QStringLiteral("gender"), GenderLetter(h.subject.gender)},
            {QStringLiteral("field1"), h.subject.field1},
            {QStringLiteral("field2"), h.subject.field2},
            {QStringLiteral("field3"), h.subject.field3},
            {QStringLiteral("form"), Number(h.form)},
            {QStringLiteral("items"), Number(h.items)},
            {QStringLiteral("diameter"), Number(h.diameter)},
            {QStringLiteral("timer1"), Number(h.timer1)},
            {QStringLiteral("timer2"), Number(h.timer2)},
            {QStringLiteral("timer3"), Number(h.timer3)},
            {QStringLiteral("width"), Number(h.client_width)},
            {QStringLiteral("height"), Number(h.client_height)},
            {QStringLiteral("second"), Number(h.second)},
            {QStringLiteral("second_cnt"), with_second ? Number(h.second_cnt) : QString()},
            {QStringLiteral("circle_diameter"), Number(h.circle_diameter)},
            {QStringLiteral("start"), h.start.toString(Qt::ISODate)},
        };
        const DisplayGeometry& g = h.display;
        if (g.width_px > 0 && g.height_px > 0) {
            research.insert(QStringLiteral("width_px"), Number(g.width_px));
            research.insert(QStringLiteral("height_px"), Number(g.height_px));
        }
        if (g.width_mm > 0.0 && g.height_mm > 0.0) {
            research.insert(QStringLiteral("width_mm"), Real(g.width_mm));
            research.insert(QStringLiteral("height_mm"), Real(g.height_mm));
            research.insert(QStringLiteral("size_source"), g.size_source);
        }
        if (g.viewing_distance_mm > 0.0) {
            research.insert(QStringLiteral("viewing_distance_mm"), Real(g.viewing_distance_mm));
        }
    }
    const double diagonal = ScreenDiagonal(h.client_width, h.client_height);
    // Each item starts from a fresh copy of the research's values, so that an optional value, such
    // as a gain, cannot carry over into the next row.
    for (const JournalItem& item : contents.items) {
        // research_id stays empty: the research has no row in the database.
        QHash<QString, QString> values = research;
        values.insert(QStringLiteral("item"), Number(item.item));
        values.insert(QStringLiteral("stimulus_x"), Number(item.stimulus.x));
        values.insert(QStringLiteral("stimulus_y"), Number(item.stimulus.y));
        values.insert(QStringLiteral("response_x"), Number(item.response.x));
        values.insert(QStringLiteral("response_y"), Number(item.response.y));
        values.insert(QStringLiteral("error"), ErrorText(item.error));
        if (known) {
            // The class and the sides need the window's size and centre from the header. A
            // stimulus exactly on the centre counts as right and down: with centre_x 640, 639 is L
            // and 640 is R. Rows count from the top, so a smaller y is up.
            values.insert(QStringLiteral("error_class"), Number(DiagonalBin(item.error, diagonal)));
            values.insert(QStringLiteral("side_lr"), item.stimulus.x < h.centre_x ? QStringLiteral("L")
                                                                                  : QStringLiteral("R"));
            values.insert(QStringLiteral("side_ud"), item.stimulus.y < h.centre_y ? QStringLiteral("U")
                                                                                  : QStringLiteral("D"));
            // In degrees, where the run had the display's geometry.
            const ItemAngles angles =
                MeasureItem(h.display, ItemPositions{h.centre_x, h.centre_y, item.stimulus.x, item.stimulus.y,
                                                     item.response.x, item.response.y, h.circle_diameter / 2});
            const std::pair<const char*, std::optional<double>> degrees[] = {
                {"stimulus_eccentricity_deg", angles.stimulus_eccentricity_deg},
                {"response_eccentricity_deg", angles.response_eccentricity_deg},
                {"distance_deg", angles.distance_deg},
                {"error_deg", angles.error_deg},
                {"radial_error_deg", angles.radial_error_deg},
                {"gain", angles.gain},
                {"angular_error_deg", angles.angular_error_deg}};
            for (const auto& [column, value] : degrees) {
                // A measure that could not be taken leaves its cell empty; a 0 would read as a
                // perfect result.
                if (value) {
                    values.insert(QLatin1String(column), Real(*value));
                }
            }
        } else {
            // Whether there was a second task is not known here, so the texts are passed on as
            // recorded and second_result stays empty.
            values.insert(QStringLiteral("second_stimulus"), item.second_stimulus);
            values.insert(QStringLiteral("second_answer"), item.second_answer);
        }
        if (with_second) {
            values.insert(QStringLiteral("second_stimulus"), item.second_stimulus);
            values.insert(QStringLiteral("second_answer"), item.second_answer);
            // An exact comparison of texts: an empty answer to a stimulus that has a text is an
            // Error.
            values.insert(QStringLiteral("second_result"), item.second_answer == item.second_stimulus
                                                               ? QStringLiteral("OK")
                                                               : QStringLiteral("Error"));
        }
        if (item.item_start_ms) {
            values.insert(QStringLiteral("item_start_ms"), Real(*item.item_start_ms));
        }
        if (item.response_onset_ms) {
            values.insert(QStringLiteral("response_onset_ms"), Real(*item.response_onset_ms));
        }
        QStringList row;
        for (const QString& column : columns) {
            // A column without a value gives an empty cell, which keeps the rows as long as the
            // heading.
            row << values.value(column);
        }
        AppendCsvRow(out, row);
    }
    return out;
}

// ---------------------------------------------------------------- recovery

void SetResearchDataFolder(const QString& folder)
{
    DataFolder() = folder;
}

QString ResearchDataFolder()
{
    return DataFolder();
}

QString JournalFolder()
{
    // Empty while no data folder is set; otherwise the path would be relative and the journal
    // would land in the working directory. The folder's name must match the one RecoverJournals
    // looks in.
    return DataFolder().isEmpty() ? QString() : QDir(DataFolder()).filePath(QStringLiteral("journal"));
}

QString RecoveredFolder()
{
    return DataFolder().isEmpty() ? QString() : QDir(DataFolder()).filePath(QStringLiteral("recovered"));
}

namespace {

// An unreadable lock younger than this may be one that its program is
// writing at this moment.
constexpr qint64 lock_in_making_ms = 10000;

// Taken: the caller holds the lock. InUse: the journal is passed over without a message. Refused:
// the lock could not be made or cleared away, and the reason is shown to the user.
enum class LockTaken { Taken, InUse, Refused };

// Takes a journal's lock for its recovery. The lock of a program that runs
// on this computer holds (Qt takes a lock whose program has ended on this
// computer as stale); a lock whose owner cannot be shown alive here (an
// empty or unreadable lock, one of another computer) is stale and is taken.
LockTaken TakeLock(QLockFile& lock, const QString& lock_path, QString* reason)
{
    lock.setStaleLockTime(0);
    // The first pass may find a lock that nobody owns and delete it; the second then tries to take
    // the free name.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (lock.tryLock(0)) {
            return LockTaken::Taken;
        }
        if (lock.error() != QLockFile::LockFailedError) {
            *reason = QStringLiteral("Its lock file %1 cannot be created: %2")
                          .arg(Native(lock_path), CreationFailure(lock_path));
            return LockTaken::Refused;
        }
        if (attempt > 0) {
            return LockTaken::InUse;  // another start took it meanwhile
        }
        qint64 pid = 0;
        QString host;
        QString application;
        if (lock.getLockInfo(&pid, &host, &application)) {
            // tryLock has already checked for a process of this computer that has ended, so a lock
            // it still refuses has a living owner. A lock without a host name is treated as one of
            // this computer.
            if (host.isEmpty() || host == QSysInfo::machineHostName()) {
                return LockTaken::InUse;
            }
        } else {
            const QDateTime changed = QFileInfo(lock_path).lastModified();
            // The distance is taken without its sign, so a time 3 seconds ahead, after a change of
            // the clock, also counts as young. A lock that has vanished meanwhile has no time and
            // gives 0, so its journal waits for the next start.
            if (qAbs(changed.msecsTo(QDateTime::currentDateTime())) < lock_in_making_ms) {
                return LockTaken::InUse;
            }
        }
        QFile stale(lock_path);
        // A failed removal counts if the file is still there; if something else removed it, the
        // aim is reached.
        if (!stale.remove() && stale.exists()) {
            *reason = QStringLiteral("Its lock file %1, of a program that is not running on this "
                                     "computer, cannot be removed: %2")
                          .arg(Native(lock_path), stale.errorString());
            return LockTaken::Refused;
        }
    }
    return LockTaken::InUse;
}

// A name in `folder` for a file named after `base`: base + suffix, or,
// when a file of that name holds something else, base-2 + suffix and so on.
// `same` says whether an existing file already holds what is to be written.
QString FreeName(const QDir& folder, const QString& base, const QString& suffix,
                 const std::function<bool(const QString&)>& same)
{
    for (int n = 1;; ++n) {
        const QString path = folder.filePath(
            n == 1 ? base + suffix : QStringLiteral("%1-%2%3").arg(base).arg(n).arg(suffix));
        const QFileInfo info(path);
        // exists() follows a link and is false when its target is gone, so links are asked for
        // separately and such a name is not taken as free.
        if (!info.exists() && !info.isSymLink()) {
            return path;
        }
        if (same && info.isFile() && same(path)) {
            return path;
        }
    }
}

bool HoldsBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // Sizes are compared first, which saves reading a file that cannot be equal. A file that does
    // not exist has size 0 and then fails to open, so it does not pass for an empty one.
    return file.size() == bytes.size() && file.open(QIODevice::ReadOnly) && file.readAll() == bytes;
}

// Writes the recovered file and puts it and its name on the disk. Its path,
// or an empty text and the reason in `error`.
QString WriteRecovered(const QString& folder, const QString& base, const QByteArray& bytes, QString* error)
{
    if (!QDir().mkpath(folder)) {
        const QFileInfo info(folder);
        *error = info.exists() && !info.isDir()
                     ? QStringLiteral("The folder %1 cannot be created: a file of that name is in its place.")
                           .arg(Native(folder))
                     : QStringLiteral("The folder %1 cannot be created: %2")
                           .arg(Native(folder), CreationFailure(folder + QStringLiteral(".probe")));
        return QString();
    }
    const QString path = FreeName(QDir(folder), base, QStringLiteral(".csv"),
                                  [&](const QString& existing) { return HoldsBytes(existing, bytes); });
    // FreeName returns either an unused path or a file that already holds these bytes, and this
    // tells the two apart.
    if (HoldsBytes(path, bytes)) {
        // A recovery cut short wrote it already.
        SyncFolder(folder);
        return path;
    }
    // QSaveFile writes under a temporary name and renames on commit, so an interruption leaves the
    // whole CSV or none, not a partial one under the final name.
    QSaveFile csv(path);
    // Unbuffered and written whole, so that a full disk fails with its own reason.
    const bool ok = csv.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && WriteAll(csv, bytes)
                    && csv.commit();
    if (!ok) {
        *error = QStringLiteral("The file %1 cannot be written in the folder %2: %3")
                     .arg(QFileInfo(path).fileName(), Native(folder), csv.errorString());
        csv.cancelWriting();
        return QString();
    }
    // The recovered file's name is on the disk before the journal goes.
    SyncFolder(folder);
    return path;
}

// Moves a damaged journal into journal/damaged/. Its new path, or an empty
// text and the reason in `error`.
QString MoveAside(const QString& path, QString* error)
{
    const QFileInfo info(path);
    // Inside the journal folder, but RecoverJournals lists plain files of that folder alone, so a
    // journal moved here is not recovered a second time.
    const QString folder = QDir(info.absolutePath()).filePath(QStringLiteral("damaged"));
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("The folder %1 cannot be created: %2")
                     .arg(Native(folder), CreationFailure(folder + QStringLiteral(".probe")));
        return QString();
    }
    // No comparison is given, so even an equal file is not reused and each damaged journal keeps a
    // file of its own: name, name-2, name-3.
    const QString target = FreeName(QDir(folder), info.completeBaseName(), journal_suffix, {});
    QFile file(path);
    if (!file.rename(target)) {
        *error = QStringLiteral("The journal cannot be moved to the folder %1: %2")
                     .arg(Native(folder), file.errorString());
        return QString();
    }
    // The move changes two folders. The new name is synced before the loss of the old one, so the
    // journal does not vanish from both.
    SyncFolder(folder);
    SyncFolder(info.absolutePath());
    return target;
}

} // namespace

std::vector<RecoveredResearch> RecoverJournals(const QString& data_folder)
{
    std::vector<RecoveredResearch> found;
    // An empty path would turn the two folders below into relative ones and search the working
    // directory.
    if (data_folder.isEmpty()) {
        return found;
    }
    const QDir journals(QDir(data_folder).filePath(QStringLiteral("journal")));
    const QString recovered = QDir(data_folder).filePath(QStringLiteral("recovered"));
    const QStringList names = journals.entryList({QLatin1Char('*') + journal_suffix}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        const QString path = journals.filePath(name);
        RecoveredResearch r;
        r.journal = path;
        // Held to the end of this round, past the removal or move of the journal, so that two
        // programs starting together do not recover the same research. Each `continue` releases it
        // too.
        QLockFile lock(path + lock_suffix);
        switch (TakeLock(lock, path + lock_suffix, &r.error)) {
        case LockTaken::Taken:
            break;
        case LockTaken::InUse:
            continue;  // a research in progress, or being recovered, in a running program
        case LockTaken::Refused:
            found.push_back(r);
            continue;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            if (!file.exists()) {
                continue;  // recovered by another start meanwhile
            }
            r.error = QStringLiteral("The journal cannot be read: %1").arg(file.errorString());
            found.push_back(r);
            continue;
        }
        const QByteArray bytes = file.readAll();
        // A read that breaks off would look like a journal cut short, and the journal would be
        // deleted after a partial recovery, so the error is asked for separately.
        const bool read = file.error() == QFileDevice::NoError;
        file.close();
        if (!read) {
            r.error = QStringLiteral("The journal cannot be read: %1").arg(file.errorString());
            found.push_back(r);
            continue;
        }
        r.contents = ReadJournal(bytes);
        const JournalContents& c = r.contents;
        // Only the interruption's own cut is no damage.
        const bool aside = !c.skipped.empty() || c.newer_format > 0 || (!c.has_header && c.whole_records > 0);
        // A header without items still gets a CSV, holding just the column names. Items without a
        // header are written too.
        if (c.has_header || !c.items.empty()) {
            r.csv = WriteRecovered(recovered, QFileInfo(name).completeBaseName(), RecoveredCsv(c), &r.error);
            // The journal stays where it is, being the one copy of the data, and the next start
            // tries again.
            if (r.csv.isEmpty()) {
                found.push_back(r);
                continue;
            }
        }
        // The CSV is on the disk by now. A damaged journal is kept, because its skipped lines may
        // still be of use; an empty one, or one that holds a cut-off first line and nothing else,
        // is removed. If this step fails, both r.csv and r.error are set, and the next start finds
        // the same CSV through HoldsBytes.
        if (aside) {
            r.aside = MoveAside(path, &r.error);
        } else if (QFile done(path); !done.remove() && done.exists()) {
            r.error = QStringLiteral("The journal cannot be removed: %1").arg(done.errorString());
        }
        found.push_back(r);
    }
    return found;
}

namespace {

// "3, 5-8, 11" for the line numbers, the first few of them.
QString LineList(const std::vector<int>& lines)
{
    QStringList parts;
    std::size_t i = 0;
    // The limit is eight numbers or ranges, while the rest is counted in lines: nine lines without
    // neighbours give eight numbers and "and 1 more".
    for (; i < lines.size() && parts.size() < 8; ++i) {
        std::size_t j = i;
        while (j + 1 < lines.size() && lines[j + 1] == lines[j] + 1) {
            ++j;
        }
        parts << (j == i ? QString::number(lines[i])
                         : QStringLiteral("%1-%2").arg(lines[i]).arg(lines[j]));
        // j is the last line of the run, and the loop's own step moves past it.
        i = j;
    }
    QString text = parts.join(QStringLiteral(", "));
    if (i < lines.size()) {
        text += QStringLiteral(" and %1 more").arg(lines.size() - i);
    }
    return text;
}

QString ItemCount(int n)
{
    return n == 1 ? QStringLiteral("1 item") : QStringLiteral("%1 items").arg(n);
}

} // namespace

QString RecoveryMessage(const RecoveredResearch& r)
{
    const JournalContents& c = r.contents;
    const QString file = Native(r.journal);
    const int items = static_cast<int>(c.items.size());
    const QString kept_aside = r.aside.isEmpty()
                                   ? QString()
                                   : QStringLiteral("The journal is kept in:\n%1\n").arg(Native(r.aside));
    // Comes before the other cases, because after an error the contents may not have been read and
    // would look like a damaged journal. The CSV may exist all the same, when the last step on the
    // journal failed.
    if (!r.error.isEmpty()) {
        QString text = QStringLiteral("The journal of an interrupted research could not be recovered:\n%1\n%2\n")
                           .arg(file, r.error);
        if (!r.csv.isEmpty()) {
            text += QStringLiteral("Its finished items are kept in the file:\n%1\n").arg(Native(r.csv));
        }
        return text + QStringLiteral("It is kept and will be tried again at the next start.");
    }
    if (c.newer_format > 0) {
        return QStringLiteral("The journal of an interrupted research was written by a later version of "
                              "the program (journal format %1), which this version cannot read:\n%2\n%3"
                              "Nothing of it was recovered.")
            .arg(c.newer_format)
            .arg(file, kept_aside);
    }
    const QString skipped =
        c.skipped.empty()
            ? QString()
            : c.skipped.size() == 1
                  ? QStringLiteral("Line %1 of the journal is not a whole record of this research and was "
                                   "skipped.\n")
                        .arg(LineList(c.skipped))
                  : QStringLiteral("Lines %1 of the journal are not whole records of this research and were "
                                   "skipped.\n")
                        .arg(LineList(c.skipped));
    if (!c.has_header) {
        // No item and no skipped line means that no whole line was found, the case in which
        // RecoverJournals removes the journal instead of moving it aside.
        if (items == 0 && c.skipped.empty()) {
            return QStringLiteral("The journal of a research interrupted before its first item was found "
                                  "damaged; it held no finished item and has been removed:\n%1")
                .arg(file);
        }
        QString text = QStringLiteral("The journal of an interrupted research was found damaged: its first "
                                      "record, which names the person and the settings, could not be "
                                      "read:\n%1\n")
                           .arg(file)
                       + skipped;
        text += items == 0 ? QStringLiteral("No whole item record was found in it.\n")
                           : QStringLiteral("The %1 it holds whole %2 kept, without the person's data "
                                            "and the settings, in the file:\n%3\n")
                                 .arg(ItemCount(items), items == 1 ? QStringLiteral("is") : QStringLiteral("are"),
                                      Native(r.csv));
        text += kept_aside;
        // Each piece above ends its own line, so the last line break is taken off here.
        text.chop(text.endsWith(QLatin1Char('\n')) ? 1 : 0);
        return text;
    }
    const JournalHeader& h = c.header;
    // Trimmed, so that a person with one of the two names has no stray space, and one with neither
    // gives an empty text, which is replaced below.
    const QString person = (h.subject.name + QLatin1Char(' ') + h.subject.surname).trimmed();
    const QString started = h.start.isValid()
                                ? QStringLiteral("started on %1 at %2")
                                      .arg(h.start.date().toString(Qt::ISODate),
                                           h.start.time().toString(QStringLiteral("HH:mm:ss")))
                                : QStringLiteral("started at a time the journal does not hold");
    QString text = QStringLiteral("The research of %1, %2, was interrupted after %3 of %4 items.\n")
                       .arg(person.isEmpty() ? QStringLiteral("a person without a name") : person, started)
                       .arg(items)
                       .arg(h.items);
    if (c.stopped) {
        text += c.stopped_for_space
                    ? QStringLiteral("Its journal had stopped before for lack of space on the disk (%1): "
                                     "items finished after that are not in it.\n")
                          .arg(c.stop_reason)
                    : QStringLiteral("Its journal had stopped before (%1): items finished after that are "
                                     "not in it.\n")
                          .arg(c.stop_reason);
    }
    if (!c.skipped.empty()) {
        // Skipped lines and a cut-off end can occur together, so the cut is told in a sentence of
        // its own below.
        text += skipped
                + QStringLiteral("The %1 whole records of the journal were kept (the research and %2).\n")
                      .arg(c.whole_records)
                      .arg(ItemCount(items));
        if (c.cut_off) {
            text += QStringLiteral("Its last line was cut off by the interruption.\n");
        }
    } else if (c.cut_off) {
        // whole_records counts the header as well: a header, four different items and a torn line
        // give 5 whole records, the research and 4 items.
        text += QStringLiteral("Its journal was cut off by the interruption: the %1 whole records before "
                               "the damage were kept (the research and %2 items).\n")
                    .arg(c.whole_records)
                    .arg(items);
    }
    text += QStringLiteral("The finished items are kept in the file:\n%1\n").arg(Native(r.csv)) + kept_aside;
    return text + QStringLiteral("An interrupted research is not scored: scoring needs every item.");
}

} // namespace vemra
