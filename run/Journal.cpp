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

namespace vemra {

namespace {

constexpr int journal_format = 1;
const QString journal_suffix = QStringLiteral(".journal");
const QString lock_suffix = QStringLiteral(".lock");
const QString date_time_format = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz");

QString& DataFolder()
{
    static QString folder;
    return folder;
}

QByteArray Digest(const QByteArray& payload)
{
    return QCryptographicHash::hash(payload, QCryptographicHash::Sha256).toHex().left(16);
}

QByteArray Line(const QJsonObject& object)
{
    const QByteArray payload = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return payload + '\t' + Digest(payload) + '\n';
}

// The record of a whole line, or an empty object when it is damaged.
QJsonObject Record(const QByteArray& line)
{
    const qsizetype tab = line.lastIndexOf('\t');
    if (tab < 0) {
        return {};
    }
    const QByteArray payload = line.left(tab);
    if (Digest(payload) != line.mid(tab + 1)) {
        return {};
    }
    const QJsonDocument document = QJsonDocument::fromJson(payload);
    return document.isObject() ? document.object() : QJsonObject();
}

bool ReadHeader(const QJsonObject& o, JournalHeader* h)
{
    if (o.value(QLatin1String("record")).toString() != QLatin1String("research")
        || o.value(QLatin1String("format")).toInt() != journal_format) {
        return false;
    }
    const auto text = [&](const char* key) { return o.value(QLatin1String(key)).toString(); };
    const auto number = [&](const char* key) { return o.value(QLatin1String(key)).toInt(); };
    h->subject = {text("name_"), text("surname"), text("age"), text("gender"),
                  text("field1"), text("field2"), text("field3")};
    h->form = number("form");
    h->items = number("items");
    h->diameter = number("diameter");
    h->circle_diameter = number("circle_diameter");
    h->timer1 = number("timer1");
    h->timer2 = number("timer2");
    h->timer3 = number("timer3");
    h->second = number("second");
    h->second_cnt = number("second_cnt");
    h->m_click = o.value(QLatin1String("m_click")).toBool();
    h->client_width = number("width");
    h->client_height = number("height");
    h->centre_x = number("centre_x");
    h->centre_y = number("centre_y");
    h->start = QDateTime::fromString(text("start"), date_time_format);
    // The display's geometry; absent from a journal of an earlier version.
    const QJsonObject display = o.value(QLatin1String("display")).toObject();
    h->display.width_px = display.value(QLatin1String("width_px")).toInt();
    h->display.height_px = display.value(QLatin1String("height_px")).toInt();
    h->display.width_mm = display.value(QLatin1String("width_mm")).toDouble();
    h->display.height_mm = display.value(QLatin1String("height_mm")).toDouble();
    h->display.viewing_distance_mm = display.value(QLatin1String("viewing_distance_mm")).toDouble();
    h->display.size_source = display.value(QLatin1String("size_source")).toString();
    return true;
}

bool ReadItem(const QJsonObject& o, JournalItem* item)
{
    if (o.value(QLatin1String("record")).toString() != QLatin1String("item")) {
        return false;
    }
    const auto number = [&](const char* key) { return o.value(QLatin1String(key)).toInt(); };
    item->item = number("item");
    item->stimulus = {number("stimulus_x"), number("stimulus_y")};
    item->response = {number("response_x"), number("response_y")};
    item->error = o.value(QLatin1String("error")).toDouble();
    item->second_stimulus = o.value(QLatin1String("second_stimulus")).toString();
    item->second_answer = o.value(QLatin1String("second_answer")).toString();
    return item->item >= 1;
}

// A CSV field: quoted when it holds a quote, a comma or a line break.
QString CsvField(const QString& value)
{
    if (!value.contains(QLatin1Char('"')) && !value.contains(QLatin1Char(','))
        && !value.contains(QLatin1Char('\n')) && !value.contains(QLatin1Char('\r'))) {
        return value;
    }
    QString quoted = value;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

void AppendCsvRow(QByteArray& out, const QStringList& fields)
{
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
    if (gender == QLatin1String("Female")) {
        return QStringLiteral("F");
    }
    return gender == QLatin1String("Male") ? QStringLiteral("M") : QString();
}

QString Number(int value)
{
    return QString::number(value);
}

// A real as the shortest text that reads back as the same double, with a
// point.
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
    const auto i = static_cast<std::size_t>(index);
    JournalItem item;
    item.item = index + 1;
    item.stimulus = i < state.stimulus.size() ? state.stimulus[i] : Point{};
    item.response = i < state.response.size() ? state.response[i] : Point{};
    item.error = i < state.item_error.size() ? state.item_error[i] : 0.0;
    if (second != NoSecondTask) {
        item.second_stimulus = SecondTaskStimulus(state, second, index);
        item.second_answer = index < state.answers.size() ? state.answers.at(index) : QString();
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
    o.insert(QLatin1String("start"), h.start.toString(date_time_format));
    // What is missing is left out, never written as 0.
    QJsonObject display;
    if (h.display.width_px > 0 && h.display.height_px > 0) {
        display.insert(QLatin1String("width_px"), h.display.width_px);
        display.insert(QLatin1String("height_px"), h.display.height_px);
    }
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
    o.insert(QLatin1String("second_stimulus"), item.second_stimulus);
    o.insert(QLatin1String("second_answer"), item.second_answer);
    return Line(o);
}

// ---------------------------------------------------------------- writing

struct ResearchJournal::Files {
    explicit Files(const QString& path) : lock(path + lock_suffix), file(path) {}
    QLockFile lock;
    QFile file;
};

ResearchJournal::ResearchJournal(QString path, JournalHeader header, std::unique_ptr<Files> files)
    : path_(std::move(path)), header_(std::move(header)), files_(std::move(files))
{
}

ResearchJournal::~ResearchJournal() = default;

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
        return fail(QStringLiteral("The folder %1 cannot be created.").arg(QDir::toNativeSeparators(folder)));
    }
    const QString stamp = header.start.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString name = QStringLiteral("research-%1-%2%3")
                                 .arg(stamp)
                                 .arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'))
                                 .arg(journal_suffix);
        const QString path = QDir(folder).filePath(name);
        auto files = std::make_unique<Files>(path);
        // The lock comes first: a journal is never seen without it.
        files->lock.setStaleLockTime(0);
        if (!files->lock.tryLock(0)) {
            continue;
        }
        if (!files->file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
            if (files->file.exists()) {
                continue;
            }
            return fail(QStringLiteral("The file %1 cannot be created: %2")
                            .arg(QDir::toNativeSeparators(path), files->file.errorString()));
        }
        const QByteArray record = JournalRecord(header);
        if (files->file.write(record) != record.size() || !SyncFile(files->file)) {
            const QString reason = files->file.errorString();
            files->file.close();
            files->file.remove();
            return fail(QStringLiteral("The file %1 cannot be written: %2")
                            .arg(QDir::toNativeSeparators(path), reason));
        }
        SyncFolder(folder);
        return std::unique_ptr<ResearchJournal>(new ResearchJournal(path, header, std::move(files)));
    }
    return fail(QStringLiteral("No new file can be made in the folder %1.").arg(QDir::toNativeSeparators(folder)));
}

bool ResearchJournal::Append(const JournalItem& item, QString* error)
{
    if (failed_ || !files_->file.isOpen()) {
        return false;
    }
    const QByteArray record = JournalRecord(item);
    if (files_->file.write(record) != record.size() || !SyncFile(files_->file)) {
        failed_ = true;
        if (error) {
            *error = files_->file.errorString();
        }
        return false;
    }
    return true;
}

void ResearchJournal::Remove()
{
    files_->file.close();
    QFile::remove(path_);
    files_->lock.unlock();
}

// ---------------------------------------------------------------- reading

JournalContents ReadJournal(const QByteArray& bytes)
{
    JournalContents contents;
    std::vector<JournalItem> last;  // by item number - 1
    qsizetype from = 0;
    while (from < bytes.size()) {
        const qsizetype end = bytes.indexOf('\n', from);
        const QJsonObject record = end < 0 ? QJsonObject() : Record(bytes.mid(from, end - from));
        bool whole = false;
        if (!record.isEmpty()) {
            if (!contents.has_header) {
                whole = contents.has_header = ReadHeader(record, &contents.header);
            } else {
                JournalItem item;
                whole = ReadItem(record, &item) && item.item <= contents.header.items;
                if (whole) {
                    const auto k = static_cast<std::size_t>(item.item - 1);
                    if (last.size() <= k) {
                        last.resize(k + 1);
                    }
                    last[k] = item;
                }
            }
        }
        if (!whole) {
            contents.damaged = true;
            break;
        }
        ++contents.whole_records;
        from = end + 1;
    }
    for (const JournalItem& item : last) {
        if (item.item > 0) {
            contents.items.push_back(item);
        }
    }
    return contents;
}

QStringList RecoveredColumns()
{
    // The subject entry's and the settings' columns of the research table,
    // from the person's name to the count of second-task stimuli.
    const QStringList research = ResearchColumnNames();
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

    const bool with_second = h.second != NoSecondTask;
    QHash<QString, QString> research{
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
    const double diagonal = ScreenDiagonal(h.client_width, h.client_height);
    for (const JournalItem& item : contents.items) {
        // research_id stays empty: the research has no row in the database.
        QHash<QString, QString> values = research;
        values.insert(QStringLiteral("item"), Number(item.item));
        values.insert(QStringLiteral("stimulus_x"), Number(item.stimulus.x));
        values.insert(QStringLiteral("stimulus_y"), Number(item.stimulus.y));
        values.insert(QStringLiteral("response_x"), Number(item.response.x));
        values.insert(QStringLiteral("response_y"), Number(item.response.y));
        values.insert(QStringLiteral("error"), ErrorText(item.error));
        values.insert(QStringLiteral("error_class"), Number(DiagonalBin(item.error, diagonal)));
        values.insert(QStringLiteral("side_lr"), item.stimulus.x < h.centre_x ? QStringLiteral("L")
                                                                              : QStringLiteral("R"));
        values.insert(QStringLiteral("side_ud"), item.stimulus.y < h.centre_y ? QStringLiteral("U")
                                                                              : QStringLiteral("D"));
        const ItemAngles angles = MeasureItem(g, ItemPositions{h.centre_x, h.centre_y, item.stimulus.x,
                                                               item.stimulus.y, item.response.x,
                                                               item.response.y, h.circle_diameter / 2});
        const std::pair<const char*, std::optional<double>> degrees[] = {
            {"stimulus_eccentricity_deg", angles.stimulus_eccentricity_deg},
            {"response_eccentricity_deg", angles.response_eccentricity_deg},
            {"distance_deg", angles.distance_deg},
            {"error_deg", angles.error_deg},
            {"radial_error_deg", angles.radial_error_deg},
            {"gain", angles.gain},
            {"angular_error_deg", angles.angular_error_deg}};
        for (const auto& [column, value] : degrees) {
            if (value) {
                values.insert(QLatin1String(column), Real(*value));
            }
        }
        if (with_second) {
            values.insert(QStringLiteral("second_stimulus"), item.second_stimulus);
            values.insert(QStringLiteral("second_answer"), item.second_answer);
            values.insert(QStringLiteral("second_result"), item.second_answer == item.second_stimulus
                                                               ? QStringLiteral("OK")
                                                               : QStringLiteral("Error"));
        }
        QStringList row;
        for (const QString& column : columns) {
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
    return DataFolder().isEmpty() ? QString() : QDir(DataFolder()).filePath(QStringLiteral("journal"));
}

QString RecoveredFolder()
{
    return DataFolder().isEmpty() ? QString() : QDir(DataFolder()).filePath(QStringLiteral("recovered"));
}

std::vector<RecoveredResearch> RecoverJournals(const QString& data_folder)
{
    std::vector<RecoveredResearch> found;
    if (data_folder.isEmpty()) {
        return found;
    }
    const QDir journals(QDir(data_folder).filePath(QStringLiteral("journal")));
    const QString recovered = QDir(data_folder).filePath(QStringLiteral("recovered"));
    const QStringList names = journals.entryList({QLatin1Char('*') + journal_suffix}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        const QString path = journals.filePath(name);
        QLockFile lock(path + lock_suffix);
        lock.setStaleLockTime(0);
        if (!lock.tryLock(0)) {
            continue;  // a research in progress in a running program
        }
        RecoveredResearch r;
        r.journal = path;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            r.error = file.errorString();
            found.push_back(r);
            continue;
        }
        r.contents = ReadJournal(file.readAll());
        file.close();
        if (r.contents.has_header) {
            QSaveFile csv(QDir(recovered).filePath(QFileInfo(name).completeBaseName()
                                                   + QStringLiteral(".csv")));
            // commit() does not see its own flush of the last bytes fail (a
            // full disk): the flush is checked first, and tried once more
            // after a short write, which then fails with the system's reason.
            const QByteArray bytes = RecoveredCsv(r.contents);
            if (!QDir().mkpath(recovered) || !csv.open(QIODevice::WriteOnly)
                || csv.write(bytes) != bytes.size() || (!csv.flush() && !csv.flush()) || !csv.commit()) {
                r.error = csv.errorString();
                found.push_back(r);
                continue;
            }
            r.csv = csv.fileName();
            // The recovered file's name is on the disk before the journal goes.
            SyncFolder(recovered);
        }
        QFile::remove(path);
        found.push_back(r);
    }
    return found;
}

QString RecoveryMessage(const RecoveredResearch& r)
{
    const JournalContents& c = r.contents;
    const QString file = QDir::toNativeSeparators(r.journal);
    if (!r.error.isEmpty()) {
        return QStringLiteral("The journal of an interrupted research could not be recovered:\n%1\n%2\n"
                              "It is kept and will be tried again at the next start.")
            .arg(file, r.error);
    }
    if (!c.has_header) {
        return QStringLiteral("The journal of a research interrupted before its first item was found "
                              "damaged; it held no finished item and has been removed:\n%1")
            .arg(file);
    }
    const JournalHeader& h = c.header;
    const QString person = (h.subject.name + QLatin1Char(' ') + h.subject.surname).trimmed();
    const int items = static_cast<int>(c.items.size());
    QString text = QStringLiteral("The research of %1, started on %2 at %3, was interrupted after %4 of %5 items.\n")
                       .arg(person.isEmpty() ? QStringLiteral("a person without a name") : person,
                            h.start.date().toString(Qt::ISODate), h.start.time().toString(QStringLiteral("HH:mm:ss")))
                       .arg(items)
                       .arg(h.items);
    if (c.damaged) {
        text += QStringLiteral("Its journal was cut off by the interruption: the %1 whole records before "
                               "the damage were kept (the research and %2 items).\n")
                    .arg(c.whole_records)
                    .arg(items);
    }
    text += QStringLiteral("The finished items are kept in the file:\n%1\n"
                           "An interrupted research is not scored: scoring needs every item.")
                .arg(QDir::toNativeSeparators(r.csv));
    return text;
}

} // namespace vemra
