/*
 * Turns one research into a self-checking file, reads such files back, and moves them from a
 * folder into the database. KeepInOutbox writes what OutboxEntry builds; SendOutbox walks the list
 * from OutboxEntries, passes the bytes through ReadOutboxEntry and hands the row to StoreResearch,
 * then removes the file, moves it aside or leaves it. The writer and the reader must stay in step:
 * a key added to one has to be handled in the other, with a presence test if older entries lack
 * it. The folder is the only state shared between calls, and a lock file in it lets one sender
 * work at a time. The functions at the end turn an OutboxDelivery or a count into text and touch
 * no files.
 */
#include "database/Outbox.h"

#include "base/NewFile.h"
#include "database/ResearchDatabase.h"
#include "database/ResearchUuid.h"
#include "run/Journal.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>

#include <cmath>

namespace vemra {

namespace {

const QString entry_kind = QStringLiteral("vemra-outbox");
constexpr int entry_version = 1;
// OutboxEntry puts this label before the digest and ReadOutboxEntry searches for it, using its
// length of 7 characters to find where the digest starts. Entries already on disk carry it, so a
// changed label would make them read as cut short.
const QByteArray digest_label = QByteArrayLiteral("sha256:");

// An absent value is written as an explicit JSON null and its key is kept. The reader relies on
// that difference: null means no value, while a key that is not there at all makes the entry
// damaged.
QJsonValue Real(const std::optional<double>& value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QJsonValue Whole(const std::optional<int>& value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// Keeps a null string apart from an empty one: null becomes JSON null and comes back through
// maybeText as null, "" stays "". A null string inserted without this helper is written as "" and
// the difference is lost.
QJsonValue Text(const QString& value)
{
    return value.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(value);
}

// Reads the values of an entry; the first value missing or of the wrong
// kind makes it damaged.
class Reader {
public:
    explicit Reader(QString* error)
        : error_(error)
    {
    }
    bool ok() const { return ok_; }

    // JSON has one kind of number, so a whole number has to be proved from a double. 12 and 12.0
    // pass, 12.5 fails on the floor test, and a string, a null or a missing key fails on isDouble.
    int whole(const QJsonObject& o, const char* key)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        const double d = v.toDouble(std::nan(""));
        // The range test must come before the cast below, since converting a double that does not
        // fit an int is undefined in C++. Accepted values run from -2147483647 to 2147483647.
        if (!v.isDouble() || d != std::floor(d) || std::fabs(d) > 2147483647.0) {
            return fail(key), 0;
        }
        return static_cast<int>(d);
    }
    double real(const QJsonObject& o, const char* key)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isDouble()) {
            return fail(key), 0.0;
        }
        return v.toDouble();
    }
    // Null gives an empty optional without an error. A missing key is Undefined in Qt, not null,
    // so it goes on to real() and is recorded as a failure there.
    std::optional<double> maybeReal(const QJsonObject& o, const char* key)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isNull()) {
            return std::nullopt;
        }
        return real(o, key);
    }
    std::optional<int> maybeWhole(const QJsonObject& o, const char* key)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isNull()) {
            return std::nullopt;
        }
        return whole(o, key);
    }
    // For values that must be present. The result is never null when the value is a string, so
    // callers that need null for "nothing" turn the empty text back themselves, as ReadOutboxEntry
    // does for size_source and failure.
    QString text(const QJsonObject& o, const char* key)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isString()) {
            return fail(key), QString();
        }
        // An empty text stays empty, never null.
        return v.toString().isNull() ? QStringLiteral("") : v.toString();
    }
    QString maybeText(const QJsonObject& o, const char* key)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isNull()) {
            return QString();
        }
        return text(o, key);
    }

private:
    // Only the first failure writes the text, because ok_ is still true then. Later reads go on
    // and return 0, empty or null, so a caller may read a whole group of values and test ok()
    // once, provided it discards the values when ok() is false.
    void fail(const char* key)
    {
        if (ok_ && error_) {
            *error_ = QStringLiteral("the value %1 is missing or not of its kind").arg(QLatin1String(key));
        }
        ok_ = false;
    }
    QString* error_;
    bool ok_ = true;
};

// The measures in degrees, present only where the research has them; an
// entry of the version before them has none.
const char* const item_degree_keys[] = {"stimulus_eccentricity_deg", "response_eccentricity_deg", "distance_deg",
                                        "error_deg", "radial_error_deg", "gain", "angular_error_deg",
                                        "offset_x_deg", "offset_y_deg"};
// The order must match the pointers in ResearchDegrees, as the order of the item keys above must
// match ItemDegrees. Swapping two names in one list alone would still compile and would store one
// measure under the name of another.
const char* const research_degree_keys[] = {"px_per_deg_x", "px_per_deg_y", "mean_distance_deg",
                                            "systematic_x_deg", "systematic_y_deg", "systematic_error_deg",
                                            "variable_error_deg", "mean_abs_angular_error_deg", "mean_gain"};

// Gives the field that belongs to item_degree_keys[k], so that writing and reading share one loop
// over the keys. k must be below the number of keys, as nothing checks it here. The pointer leads
// into `a`, not into the local array, and stays usable as long as `a` lives.
std::optional<double>* ItemDegrees(ItemAngles& a, std::size_t k)
{
    std::optional<double>* fields[] = {&a.stimulus_eccentricity_deg, &a.response_eccentricity_deg,
                                       &a.distance_deg, &a.error_deg, &a.radial_error_deg, &a.gain,
                                       &a.angular_error_deg, &a.offset_x_deg, &a.offset_y_deg};
    return fields[k];
}

std::optional<double>* ResearchDegrees(ResearchAngles& a, std::size_t k)
{
    std::optional<double>* fields[] = {&a.px_per_deg_x, &a.px_per_deg_y, &a.mean_distance_deg,
                                       &a.systematic_x_deg, &a.systematic_y_deg, &a.systematic_error_deg,
                                       &a.variable_error_deg, &a.mean_abs_angular_error_deg, &a.mean_gain};
    return fields[k];
}

// Moves an entry that cannot be stored into damaged/, under a name that no
// file there has yet: an entry copied back to be tried again leaves its
// first copy aside as it was. Its new path, or empty when it cannot move.
QString SetAside(const QString& folder, const QString& entry)
{
    const QDir aside_folder(QDir(folder).filePath(QStringLiteral("damaged")));
    if (!QDir().mkpath(aside_folder.path())) {
        return QString();
    }
    // For an entry X.json the names tried are X.json, X-2.json, X-3.json and so on, until one is
    // not taken.
    const QString base = QFileInfo(entry).completeBaseName();
    for (int n = 1;; ++n) {
        const QString aside = aside_folder.filePath(
            n == 1 ? base + QStringLiteral(".json") : QStringLiteral("%1-%2.json").arg(base).arg(n));
        const QFileInfo info(aside);
        // exists() follows a symbolic link and is false for one whose target is gone, so the link
        // itself is tested too. Otherwise a name that is in use would be taken for a free one.
        if (info.exists() || info.isSymLink()) {
            continue;
        }
        if (!QFile::rename(entry, aside)) {
            return QString();
        }
        // The move changes two folders, the one that gains the name and the one that loses it, so
        // both are synced.
        SyncFolder(aside_folder.path());
        SyncFolder(folder);
        return aside;
    }
}

// Returns false so that a caller can record the reason and leave in one statement. `error` may be
// null when the caller does not want the text.
bool Fail(QString* error, const QString& text)
{
    if (error) {
        *error = text;
    }
    return false;
}

} // namespace

// An empty result means there is no place to keep anything. It has to stay empty and not become a
// relative "outbox", because KeepInOutbox, OutboxEntries and SendOutbox take an empty folder as
// the sign to do nothing.
QString OutboxFolder()
{
    const QString data = ResearchDataFolder();
    return data.isEmpty() ? QString() : QDir(data).filePath(QStringLiteral("outbox"));
}

// Builds the bytes in memory and cannot report a failure. Parts that a research may not have
// (degrees, display, markers) are left out whole, while single absent values inside a part are
// written as null; ReadOutboxEntry treats the two cases differently.
QByteArray OutboxEntry(const ResearchRow& row)
{
    QJsonObject r;
    r.insert(QStringLiteral("name_"), row.name_);
    r.insert(QStringLiteral("surname"), row.surname);
    r.insert(QStringLiteral("age"), row.age);
    r.insert(QStringLiteral("gender"), row.gender);
    r.insert(QStringLiteral("field1"), row.field1);
    r.insert(QStringLiteral("field2"), row.field2);
    r.insert(QStringLiteral("field3"), row.field3);
    r.insert(QStringLiteral("form"), row.form);
    r.insert(QStringLiteral("items"), row.items);
    r.insert(QStringLiteral("diameter"), row.diameter);
    r.insert(QStringLiteral("timer1"), row.timer1);
    r.insert(QStringLiteral("timer2"), row.timer2);
    r.insert(QStringLiteral("timer3"), row.timer3);
    r.insert(QStringLiteral("width"), row.width);
    r.insert(QStringLiteral("height"), row.height);
    r.insert(QStringLiteral("second"), row.second);
    r.insert(QStringLiteral("second_cnt"), row.second_cnt);
    r.insert(QStringLiteral("second_error"), row.second_error);
    QJsonArray bins;
    for (int bin : row.bins) {
        bins.append(bin);
    }
    r.insert(QStringLiteral("bins"), bins);
    r.insert(QStringLiteral("M"), Real(row.M));
    r.insert(QStringLiteral("SD"), Real(row.SD));
    r.insert(QStringLiteral("ML"), Real(row.ML));
    r.insert(QStringLiteral("SDL"), Real(row.SDL));
    r.insert(QStringLiteral("MR"), Real(row.MR));
    r.insert(QStringLiteral("SDR"), Real(row.SDR));
    r.insert(QStringLiteral("MU"), Real(row.MU));
    r.insert(QStringLiteral("SDU"), Real(row.SDU));
    r.insert(QStringLiteral("MD"), Real(row.MD));
    r.insert(QStringLiteral("SDD"), Real(row.SDD));
    r.insert(QStringLiteral("t_p_LR"), Real(row.t_p_LR));
    r.insert(QStringLiteral("t_p_UD"), Real(row.t_p_UD));
    r.insert(QStringLiteral("ANOVA_p_LR"), Real(row.ANOVA_p_LR));
    r.insert(QStringLiteral("ANOVA_p_UD"), Real(row.ANOVA_p_UD));
    // An invalid time stands for no duration and is written as null. A valid one is kept to the
    // second, so one hour, two minutes and three seconds becomes "01:02:03"; the reader parses it
    // with the same format string.
    r.insert(QStringLiteral("duration"), row.duration.isValid()
                                              ? QJsonValue(row.duration.toString(QStringLiteral("HH:mm:ss")))
                                              : QJsonValue(QJsonValue::Null));
    QJsonArray items;
    for (const ItemRow& item : row.item_rows) {
        QJsonObject i;
        i.insert(QStringLiteral("item"), item.item);
        i.insert(QStringLiteral("stimulus_x"), item.stimulus_x);
        i.insert(QStringLiteral("stimulus_y"), item.stimulus_y);
        i.insert(QStringLiteral("response_x"), item.response_x);
        i.insert(QStringLiteral("response_y"), item.response_y);
        i.insert(QStringLiteral("error"), Real(item.error));
        i.insert(QStringLiteral("error_class"), item.error_class);
        i.insert(QStringLiteral("side_lr"), Text(item.side_lr));
        i.insert(QStringLiteral("side_ud"), Text(item.side_ud));
        i.insert(QStringLiteral("second_stimulus"), Text(item.second_stimulus));
        i.insert(QStringLiteral("second_answer"), Text(item.second_answer));
        i.insert(QStringLiteral("second_result"), Text(item.second_result));
        const ItemTiming& t = item.timing;
        i.insert(QStringLiteral("timing_source"), Text(t.timing_source));
        i.insert(QStringLiteral("refresh_hz"), t.refresh_hz);
        i.insert(QStringLiteral("stimulus_onset_ms"), Real(t.stimulus_onset_ms));
        i.insert(QStringLiteral("stimulus_ms"), Real(t.stimulus_ms));
        i.insert(QStringLiteral("stimulus_frames"), Whole(t.stimulus_frames));
        i.insert(QStringLiteral("frames_missed"), t.frames_missed);
        i.insert(QStringLiteral("response_ms"), Real(t.response_ms));
        i.insert(QStringLiteral("final_response_ms"), Real(t.final_response_ms));
        i.insert(QStringLiteral("answer_ms"), Real(t.answer_ms));
        i.insert(QStringLiteral("item_start_ms"), Real(t.item_start_ms));
        i.insert(QStringLiteral("response_onset_ms"), Real(t.response_onset_ms));
        // Angles equal to a default ItemAngles are left out. The reader then leaves the item's
        // angles at their default, so the item comes back equal to what was written.
        if (item.angles != ItemAngles{}) {
            // ItemDegrees hands out pointers that can be written through and so needs an object
            // that is not const; the row is const, hence the copy. The display's angles below are
            // copied for the same reason.
            ItemAngles angles = item.angles;
            QJsonObject degrees;
            for (std::size_t k = 0; k < std::size(item_degree_keys); ++k) {
                degrees.insert(QLatin1String(item_degree_keys[k]), Real(*ItemDegrees(angles, k)));
            }
            i.insert(QStringLiteral("degrees"), degrees);
        }
        items.append(i);
    }
    QJsonObject entry;
    entry.insert(QStringLiteral("kind"), entry_kind);
    entry.insert(QStringLiteral("version"), entry_version);
    entry.insert(QStringLiteral("uuid"), row.uuid);
    entry.insert(QStringLiteral("research"), r);
    entry.insert(QStringLiteral("items"), items);
    if (row.display) {
        const DisplayGeometry& g = *row.display;
        QJsonObject display;
        display.insert(QStringLiteral("width_px"), g.width_px);
        display.insert(QStringLiteral("height_px"), g.height_px);
        display.insert(QStringLiteral("width_mm"), g.width_mm);
        display.insert(QStringLiteral("height_mm"), g.height_mm);
        display.insert(QStringLiteral("viewing_distance_mm"), g.viewing_distance_mm);
        display.insert(QStringLiteral("size_source"), g.size_source);
        ResearchAngles angles = row.display_angles;
        for (std::size_t k = 0; k < std::size(research_degree_keys); ++k) {
            display.insert(QLatin1String(research_degree_keys[k]), Real(*ResearchDegrees(angles, k)));
        }
        entry.insert(QStringLiteral("display"), display);
    }
    // Without markers the key is absent. The reader gets an empty array for an absent key, so its
    // loop adds nothing and the list stays empty.
    if (!row.marker_rows.empty()) {
        // The research's event markers, as they were written to the port.
        QJsonArray markers;
        for (const MarkerRecord& m : row.marker_rows) {
            QJsonObject one;
            one.insert(QStringLiteral("marker"), m.marker);
            one.insert(QStringLiteral("item"), m.item);
            one.insert(QStringLiteral("event"), MarkerEventName(m.event));
            one.insert(QStringLiteral("code"), m.code);
            one.insert(QStringLiteral("written_ms"), Real(m.written_ms));
            one.insert(QStringLiteral("frame_ms"), Real(m.frame_ms));
            one.insert(QStringLiteral("failure"), m.failure);
            markers.append(one);
        }
        entry.insert(QStringLiteral("markers"), markers);
    }
    // The compact form holds no raw line break, since JSON escapes those inside strings. The line
    // break that follows it is therefore the only one before the digest line.
    const QByteArray json = QJsonDocument(entry).toJson(QJsonDocument::Compact);
    // The digest covers the JSON bytes alone, without the line break after them. With 100 bytes of
    // JSON the break is at offset 100, the label at 101 to 107, the 64 hexadecimal digits at 108
    // to 171 and the last break at 172.
    return json + '\n' + digest_label + QCryptographicHash::hash(json, QCryptographicHash::Sha256).toHex() + '\n';
}

// Checks from the outside in: the frame, the digest, the JSON, kind and version, the id, and then
// the single values. `result` is assigned only at the very end, so on false it still holds what
// the caller put there.
bool ReadOutboxEntry(const QByteArray& bytes, ResearchRow* result, QString* error)
{
    const qsizetype mark = bytes.lastIndexOf('\n' + digest_label);
    // The closing line break is the last byte written, so its absence shows that the tail is
    // missing even when the label can be found.
    if (mark < 0 || !bytes.endsWith('\n')) {
        return Fail(error, QStringLiteral("the entry is cut short"));
    }
    const QByteArray json = bytes.left(mark);
    const QByteArray digest = bytes.mid(mark + 1 + digest_label.size()).trimmed();
    // Compared before parsing, so the code below works on exactly the bytes that were hashed. What
    // it can still meet is an entry with a valid digest but other contents, such as another kind,
    // another version or a missing value.
    if (QCryptographicHash::hash(json, QCryptographicHash::Sha256).toHex() != digest) {
        return Fail(error, QStringLiteral("its content does not match its digest"));
    }
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parse);
    if (!doc.isObject()) {
        return Fail(error, QStringLiteral("it is not an outbox entry: %1").arg(parse.errorString()));
    }
    const QJsonObject entry = doc.object();
    if (entry.value(QStringLiteral("kind")).toString() != entry_kind) {
        return Fail(error, QStringLiteral("it is not an outbox entry"));
    }
    // A missing or non-numeric version reads as 0, which differs from entry_version, and is
    // reported as version 0. SendOutbox moves such an entry aside like other damaged ones, so
    // raising entry_version also turns away the entries already waiting.
    if (entry.value(QStringLiteral("version")).toInt() != entry_version) {
        return Fail(error, QStringLiteral("it was written by another version of the program (version %1)")
                               .arg(entry.value(QStringLiteral("version")).toInt()));
    }
    ResearchRow row;
    row.uuid = entry.value(QStringLiteral("uuid")).toString();
    if (!IsResearchUuid(row.uuid)) {
        return Fail(error, QStringLiteral("its research id is missing"));
    }
    // The reader writes into the same `error` as the Fail calls, so a caller finds the reason in
    // one place whichever check refused the entry.
    Reader read(error);
    // If "research" is missing or not an object, this is an empty object and the first read, of
    // name_, records the failure.
    const QJsonObject r = entry.value(QStringLiteral("research")).toObject();
    row.name_ = read.text(r, "name_");
    row.surname = read.text(r, "surname");
    row.age = read.whole(r, "age");
    row.gender = read.text(r, "gender");
    row.field1 = read.text(r, "field1");
    row.field2 = read.text(r, "field2");
    row.field3 = read.text(r, "field3");
    row.form = read.whole(r, "form");
    row.items = read.whole(r, "items");
    row.diameter = read.whole(r, "diameter");
    row.timer1 = read.whole(r, "timer1");
    row.timer2 = read.whole(r, "timer2");
    row.timer3 = read.whole(r, "timer3");
    row.width = read.whole(r, "width");
    row.height = read.whole(r, "height");
    row.second = read.whole(r, "second");
    row.second_cnt = read.whole(r, "second_cnt");
    row.second_error = read.whole(r, "second_error");
    const QJsonArray bins = r.value(QStringLiteral("bins")).toArray();
    // The count must match exactly, because the loop below fills every element of row.bins from
    // the array. A missing key gives an array of length 0 and is refused here as well.
    if (bins.size() != static_cast<qsizetype>(row.bins.size())) {
        return Fail(error, QStringLiteral("the value bins is missing or not of its kind"));
    }
    for (std::size_t i = 0; i < row.bins.size(); ++i) {
        // Reader looks values up by key in an object, so each element is wrapped in a small object
        // to pass through the same whole-number check as the other values.
        const QJsonObject one{{QStringLiteral("bin"), bins.at(static_cast<qsizetype>(i))}};
        row.bins[i] = read.whole(one, "bin");
    }
    row.M = read.maybeReal(r, "M");
    row.SD = read.maybeReal(r, "SD");
    row.ML = read.maybeReal(r, "ML");
    row.SDL = read.maybeReal(r, "SDL");
    row.MR = read.maybeReal(r, "MR");
    row.SDR = read.maybeReal(r, "SDR");
    row.MU = read.maybeReal(r, "MU");
    row.SDU = read.maybeReal(r, "SDU");
    row.MD = read.maybeReal(r, "MD");
    row.SDD = read.maybeReal(r, "SDD");
    row.t_p_LR = read.maybeReal(r, "t_p_LR");
    row.t_p_UD = read.maybeReal(r, "t_p_UD");
    row.ANOVA_p_LR = read.maybeReal(r, "ANOVA_p_LR");
    row.ANOVA_p_UD = read.maybeReal(r, "ANOVA_p_UD");
    const QString duration = read.maybeText(r, "duration");
    row.duration = duration.isNull() ? QTime() : QTime::fromString(duration, QStringLiteral("HH:mm:ss"));
    // A text that is there but is no time, such as "25:00:00", parses to an invalid QTime. Without
    // this test it would look the same as a research that has no duration.
    if (!duration.isNull() && !row.duration.isValid()) {
        return Fail(error, QStringLiteral("the value duration is missing or not of its kind"));
    }
    for (const QJsonValue& value : entry.value(QStringLiteral("items")).toArray()) {
        // An element that is not an object becomes an empty one, and its first required value then
        // marks the entry damaged.
        const QJsonObject i = value.toObject();
        ItemRow item;
        item.item = read.whole(i, "item");
        item.stimulus_x = read.whole(i, "stimulus_x");
        item.stimulus_y = read.whole(i, "stimulus_y");
        item.response_x = read.whole(i, "response_x");
        item.response_y = read.whole(i, "response_y");
        item.error = read.maybeReal(i, "error");
        item.error_class = read.whole(i, "error_class");
        item.side_lr = read.maybeText(i, "side_lr");
        item.side_ud = read.maybeText(i, "side_ud");
        item.second_stimulus = read.maybeText(i, "second_stimulus");
        item.second_answer = read.maybeText(i, "second_answer");
        item.second_result = read.maybeText(i, "second_result");
        ItemTiming& t = item.timing;
        t.timing_source = read.maybeText(i, "timing_source");
        t.refresh_hz = read.real(i, "refresh_hz");
        t.stimulus_onset_ms = read.maybeReal(i, "stimulus_onset_ms");
        t.stimulus_ms = read.maybeReal(i, "stimulus_ms");
        t.stimulus_frames = read.maybeWhole(i, "stimulus_frames");
        t.frames_missed = read.whole(i, "frames_missed");
        t.response_ms = read.maybeReal(i, "response_ms");
        t.final_response_ms = read.maybeReal(i, "final_response_ms");
        t.answer_ms = read.maybeReal(i, "answer_ms");
        // An entry of an earlier version has no place of the item in its research.
        for (const auto& [key, field] : {std::pair{"item_start_ms", &t.item_start_ms},
                                         std::pair{"response_onset_ms", &t.response_onset_ms}}) {
            if (i.contains(QLatin1String(key))) {
                *field = read.maybeReal(i, key);
            }
        }
        // The group may be absent, but once it is there it must hold every key of
        // item_degree_keys, with null for a measure the item lacks.
        if (i.contains(QStringLiteral("degrees"))) {
            const QJsonObject degrees = i.value(QStringLiteral("degrees")).toObject();
            for (std::size_t k = 0; k < std::size(item_degree_keys); ++k) {
                *ItemDegrees(item.angles, k) = read.maybeReal(degrees, item_degree_keys[k]);
            }
        }
        row.item_rows.push_back(item);
    }
    if (entry.contains(QStringLiteral("display"))) {
        const QJsonObject display = entry.value(QStringLiteral("display")).toObject();
        DisplayGeometry g;
        g.width_px = read.whole(display, "width_px");
        g.height_px = read.whole(display, "height_px");
        g.width_mm = read.real(display, "width_mm");
        g.height_mm = read.real(display, "height_mm");
        g.viewing_distance_mm = read.real(display, "viewing_distance_mm");
        g.size_source = read.text(display, "size_source");
        // OutboxEntry writes a null size_source as "", so an empty text is turned back into null
        // here. The marker's failure is restored in the same way below, which makes null and empty
        // the same for these two.
        if (g.size_source.isEmpty()) {
            g.size_source = QString();
        }
        row.display = g;
        for (std::size_t k = 0; k < std::size(research_degree_keys); ++k) {
            *ResearchDegrees(row.display_angles, k) = read.maybeReal(display, research_degree_keys[k]);
        }
    }
    for (const QJsonValue& value : entry.value(QStringLiteral("markers")).toArray()) {
        const QJsonObject one = value.toObject();
        MarkerRecord m;
        m.marker = read.whole(one, "marker");
        m.item = read.whole(one, "item");
        // The event is stored by name, not by number. A name that MarkerEventNamed does not know
        // ends the reading at once, since there is no event to put into the record.
        const std::optional<MarkerEvent> event = MarkerEventNamed(read.text(one, "event"));
        if (!event) {
            return Fail(error, QStringLiteral("the value event is missing or not of its kind"));
        }
        m.event = *event;
        m.code = read.whole(one, "code");
        m.written_ms = read.maybeReal(one, "written_ms");
        m.frame_ms = read.maybeReal(one, "frame_ms");
        m.failure = read.text(one, "failure");
        if (m.failure.isEmpty()) {
            m.failure = QString();
        }
        row.marker_rows.push_back(m);
    }
    if (!read.ok()) {
        return false;
    }
    *result = row;
    return true;
}

// Safe to repeat for one research: a second call returns true with the path of the entry already
// there and does not write the row again, even if its values have changed since.
bool KeepInOutbox(const QString& folder, const ResearchRow& row, QString* path, QString* error)
{
    if (folder.isEmpty()) {
        return Fail(error, QStringLiteral("no data folder is set"));
    }
    if (!IsResearchUuid(row.uuid)) {
        return Fail(error, QStringLiteral("the research has no id"));
    }
    if (!QDir().mkpath(folder)) {
        return Fail(error, QStringLiteral("the folder %1 cannot be made").arg(QDir::toNativeSeparators(folder)));
    }
    // The same research kept again keeps its first entry.
    for (const QString& entry : OutboxEntries(folder)) {
        if (QFileInfo(entry).completeBaseName().endsWith(row.uuid)) {
            if (path) {
                *path = entry;
            }
            return true;
        }
    }
    // The time comes first and has a fixed width, eight digits, a hyphen and nine digits down to
    // the millisecond, so sorting by name is sorting by time. The uuid at the end is what the
    // search above compares, and it keeps apart two researches kept in the same millisecond.
    const QString name = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmsszzz")) +
                         QLatin1Char('-') + row.uuid + QStringLiteral(".json");
    const QString target = QDir(folder).filePath(name);
    QString create_error;
    // The temporary file lies in the same folder, so taking the final name is a rename and not a
    // copy between file systems. Its name ends in .tmp, which keeps a half-written file out of
    // OutboxEntries.
    const QString temp = CreateFileBeside(target, QStringLiteral(".keeping-"), QStringLiteral(".tmp"), &create_error);
    if (temp.isEmpty()) {
        return Fail(error, create_error);
    }
    QFile file(temp);
    const QByteArray bytes = OutboxEntry(row);
    // The contents are synced before the rename. In the other order a power cut could leave a
    // proper entry name on a file whose contents never reached the disk.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !SyncFile(file)) {
        // The reason is fetched before close(), which resets the file's error text.
        const QString why = file.errorString();
        file.close();
        QFile::remove(temp);
        return Fail(error, QStringLiteral("%1 cannot be written: %2").arg(QDir::toNativeSeparators(temp), why));
    }
    file.close();
    if (!QFile::rename(temp, target)) {
        QFile::remove(temp);
        return Fail(error, QStringLiteral("%1 cannot be put in place").arg(QDir::toNativeSeparators(target)));
    }
    // Syncing the file does not cover its name, which belongs to the folder, so the folder is
    // synced after the rename.
    SyncFolder(folder);
    if (path) {
        *path = target;
    }
    return true;
}

QStringList OutboxEntries(const QString& folder)
{
    // An empty path would make QDir use the current directory, and unrelated .json files there
    // would be taken for entries.
    if (folder.isEmpty()) {
        return {};
    }
    QStringList entries;
    const QDir dir(folder);
    // Looks at files directly in the folder, so damaged/ is not searched and what was set aside is
    // not sent again. The pattern also passes over sending.lock and the .tmp files.
    for (const QString& name : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        entries << dir.filePath(name);
    }
    return entries;
}

// Every entry met ends in one of these ways: stored and removed, moved aside, left in place as
// unreadable, or left in place because sending stopped. An example with five entries: the first is
// stored, the second is damaged, the third cannot be opened and the database is lost at the
// fourth. Then stored, damaged and unreadable hold one each, error is set and waiting is 3.
OutboxDelivery SendOutbox(ResearchDatabase& database, const QString& folder)
{
    OutboxDelivery delivery;
    QStringList entries = OutboxEntries(folder);
    if (entries.isEmpty()) {
        return delivery;
    }
    // The lock of a program that died is taken over at once.
    QLockFile lock(QDir(folder).filePath(QStringLiteral("sending.lock")));
    // Zero turns off expiry by age, so a sending that takes long does not lose its lock while its
    // program lives. The lock is released when `lock` goes out of scope, on every way out of this
    // function.
    lock.setStaleLockTime(0);
    // Does not wait. The caller gets busy and the count from the first listing, and error stays
    // empty because nothing went wrong with the database.
    if (!lock.tryLock(0)) {
        delivery.busy = true;
        delivery.waiting = static_cast<int>(entries.size());
        return delivery;
    }
    // Read again under the lock: another program may have sent some.
    entries = OutboxEntries(folder);
    qsizetype next = 0;
    for (; next < entries.size(); ++next) {
        const QString& entry = entries.at(next);
        QFile file(entry);
        if (!file.open(QIODevice::ReadOnly)) {
            // An entry that vanished after the listing is no failure and is passed over without a
            // report. One that exists but cannot be opened is reported and does not stop the
            // entries after it.
            if (!file.exists()) {
                continue;
            }
            delivery.unreadable << QStringLiteral("%1 cannot be read: %2")
                                       .arg(QDir::toNativeSeparators(entry), file.errorString());
            continue;
        }
        const QByteArray bytes = file.readAll();
        file.close();
        ResearchRow row;
        QString damage;
        if (!ReadOutboxEntry(bytes, &row, &damage)) {
            const QString aside = SetAside(folder, entry);
            if (aside.isEmpty()) {
                // Sending stops here because a damaged entry that stays in place would be met
                // again each time; the error names both the damage and the failed move.
                delivery.error = QStringLiteral("%1 is damaged (%2) and cannot be moved aside")
                                     .arg(QDir::toNativeSeparators(entry), damage);
                break;
            }
            delivery.damaged << QStringLiteral("%1 (%2)").arg(QDir::toNativeSeparators(aside), damage);
            continue;
        }
        const InsertResult stored = StoreResearch(database, row);
        // This test must come before the next one, which also has a negative id. An unreachable
        // database says nothing about the research, so the entry stays where it is and the rest
        // are not tried; a refusal concerns this entry alone.
        if (stored.id < 0 && stored.unreachable) {
            delivery.error = stored.error;
            break;
        }
        if (stored.id < 0) {
            // The database refuses this research (a constraint, a column it
            // lacks): it is set aside with the reason, so that it does not
            // hold up the researches after it.
            const QString aside = SetAside(folder, entry);
            if (aside.isEmpty()) {
                delivery.error = stored.error;
                break;
            }
            delivery.damaged << QStringLiteral("%1 (the database refused it: %2)")
                                    .arg(QDir::toNativeSeparators(aside), stored.error);
            continue;
        }
        // Committed: the entry goes. A program that dies just here leaves
        // it, and the next sending finds its id stored.
        QFile::remove(entry);
        // Makes the removal durable. Should it be lost all the same, the entry is sent once more
        // and StoreResearch reports it with was_stored.
        SyncFolder(folder);
        delivery.stored.push_back({row.uuid, stored.id, stored.was_stored});
    }
    // Counted from the folder and not from the loop, so it includes unreadable entries, those not
    // reached after a stop and any kept by another program in the meantime.
    delivery.waiting = static_cast<int>(OutboxEntries(folder).size());
    return delivery;
}

QString KeptInOutboxMessage(const QString& error, const QString& folder)
{
    // Both texts go into one arg() call, which replaces the places in a single pass. With chained
    // calls a "%2" inside the database's error text would be taken for the place of the folder.
    return QStringLiteral("Sending data to the database failed. Error Description: %1\n\n"
                          "The research is kept on this computer, in %2, and will be stored in the "
                          "database when it can be reached again: at the next start, when the Database "
                          "window is opened, before the next research is stored, or by vemra --send-outbox.")
        .arg(error, QDir::toNativeSeparators(folder));
}

QString NotKeptMessage(const QString& error, const QString& keep_error)
{
    return QStringLiteral("Sending data to the database failed. Error Description: %1\n\n"
                          "The research could not be kept on this computer either (%2). Save it to an "
                          "archive file now; its journal stays for the next start.")
        .arg(error, keep_error);
}

// Counts the researches found in the database already along with the new rows, since both are in
// `stored`. Ids 41 and 42 give a count of 2 and "id= 41, 42".
QString DeliveredMessage(const OutboxDelivery& delivery)
{
    if (delivery.stored.empty()) {
        return QString();
    }
    QStringList ids;
    for (const OutboxDelivery::Stored& s : delivery.stored) {
        ids << QString::number(s.id);
    }
    const int count = static_cast<int>(delivery.stored.size());
    if (count == 1) {
        return QStringLiteral("A research kept while the database could not be reached is now stored in "
                              "the database.\n\nid= %1")
            .arg(ids.first());
    }
    return QStringLiteral("%1 researches kept while the database could not be reached are now stored in "
                          "the database.\n\nid= %2")
        .arg(count)
        .arg(ids.join(QStringLiteral(", ")));
}

QString DamagedEntriesMessage(const OutboxDelivery& delivery)
{
    if (delivery.damaged.isEmpty()) {
        return QString();
    }
    return QStringLiteral("These researches kept in the outbox are damaged or were refused by the database, "
                          "and could not be stored. They were moved aside and left as they are:\n\n") +
           delivery.damaged.join(QLatin1Char('\n'));
}

QString UnreadableEntriesMessage(const OutboxDelivery& delivery)
{
    if (delivery.unreadable.isEmpty()) {
        return QString();
    }
    return QStringLiteral("These researches kept in the outbox cannot be read, and were left where they are. "
                          "They are not stored in the database until a program that can read them stores "
                          "them:\n\n") +
           delivery.unreadable.join(QLatin1Char('\n'));
}

// The order of the tests sets which reason is shown: nothing left wins over everything, then the
// error that stopped the sending, then the other program.
QString OutboxHoldsUp(const OutboxDelivery& delivery, int left)
{
    if (left <= 0) {
        return QString();
    }
    if (!delivery.error.isEmpty()) {
        return delivery.error;
    }
    if (delivery.busy) {
        return QStringLiteral("another program is storing the researches kept on this computer");
    }
    // With 2 unreadable entries and 2 left, only those remain and the new research need not wait.
    // With 3 left, at least one could still be stored before it, so a reason is given.
    if (left <= static_cast<int>(delivery.unreadable.size())) {
        return QString();
    }
    return QStringLiteral("the database cannot be reached");
}

QString OutboxStatusText(int waiting)
{
    if (waiting <= 0) {
        return QString();
    }
    return waiting == 1 ? QStringLiteral("1 research waits to be stored in the database.")
                        : QStringLiteral("%1 researches wait to be stored in the database.").arg(waiting);
}

} // namespace vemra
