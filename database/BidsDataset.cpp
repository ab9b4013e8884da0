#include "database/BidsDataset.h"

#include "base/NewFile.h"
#include "database/ExportData.h"
#include "database/TableColumns.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

namespace vemra {

bool IsBidsLabel(const QString& text)
{
    if (text.isEmpty()) {
        return false;
    }
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
        if (!ok) {
            return false;
        }
    }
    return true;
}

namespace {

struct Person {
    QString field1;  // empty: recognised by name
    QString name;
    QString surname;
    QString gender;
    std::vector<int> ages;
    bool by_name = false;
    std::vector<std::size_t> researches;  // in date order
};

bool AgesMatch(const std::vector<int>& ages, int age)
{
    if (age < 0) {
        return std::all_of(ages.begin(), ages.end(), [](int a) { return a < 0; });
    }
    return std::any_of(ages.begin(), ages.end(), [age](int a) { return a >= 0 && std::abs(a - age) <= 1; });
}

} // namespace

std::vector<BidsPlace> AssignBidsPlaces(const std::vector<BidsResearchKey>& researches)
{
    std::vector<std::size_t> order(researches.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const BidsResearchKey& x = researches[a];
        const BidsResearchKey& y = researches[b];
        if (x.date.isValid() != y.date.isValid()) {
            return x.date.isValid();
        }
        if (x.date.isValid() && x.date != y.date) {
            return x.date < y.date;
        }
        return x.order < y.order;
    });

    std::vector<Person> persons;
    for (const std::size_t r : order) {
        const BidsResearchKey& key = researches[r];
        const QString field1 = key.field1.trimmed();
        const QString name = key.name.trimmed();
        const QString surname = key.surname.trimmed();
        const QString gender = key.gender.trimmed().toUpper();
        Person* found = nullptr;
        if (!field1.isEmpty()) {
            for (Person& p : persons) {
                if (!p.by_name && p.field1 == field1) {
                    found = &p;
                    break;
                }
            }
        } else if (!name.isEmpty() || !surname.isEmpty()) {
            for (Person& p : persons) {
                if (p.by_name && p.name == name && p.surname == surname && p.gender == gender &&
                    AgesMatch(p.ages, key.age)) {
                    found = &p;
                    break;
                }
            }
        }
        if (found == nullptr) {
            Person p;
            p.field1 = field1;
            p.by_name = field1.isEmpty() && (!name.isEmpty() || !surname.isEmpty());
            p.name = name;
            p.surname = surname;
            p.gender = gender;
            persons.push_back(p);
            found = &persons.back();
        }
        found->ages.push_back(key.age);
        found->researches.push_back(r);
    }

    // Field 1 labels first, so that no number takes one of them; labels
    // are compared without letter case, as some file systems do.
    QSet<QString> taken;
    std::vector<QString> labels(persons.size());
    for (std::size_t i = 0; i < persons.size(); ++i) {
        const QString& code = persons[i].field1;
        if (IsBidsLabel(code) && !taken.contains(code.toLower())) {
            labels[i] = code;
            taken.insert(code.toLower());
        }
    }
    const int width = std::max(3, static_cast<int>(QString::number(persons.size()).size()));
    int next = 1;
    for (std::size_t i = 0; i < persons.size(); ++i) {
        if (!labels[i].isEmpty()) {
            continue;
        }
        QString label;
        do {
            label = QStringLiteral("%1").arg(next++, width, 10, QLatin1Char('0'));
        } while (taken.contains(label.toLower()));
        labels[i] = label;
        taken.insert(label.toLower());
    }

    const bool sessions = std::any_of(persons.begin(), persons.end(),
                                      [](const Person& p) { return p.researches.size() > 1; });
    std::vector<BidsPlace> places(researches.size());
    for (std::size_t i = 0; i < persons.size(); ++i) {
        for (std::size_t s = 0; s < persons[i].researches.size(); ++s) {
            places[persons[i].researches[s]] = {labels[i], sessions ? static_cast<int>(s) + 1 : 0};
        }
    }
    return places;
}

namespace {

// Seconds to the microsecond: the frames' and the input's times are
// microseconds.
double Seconds(double ms)
{
    return std::round(ms * 1000.0) / 1e6;
}

} // namespace

std::vector<BidsEvent> BidsEvents(const std::vector<BidsItemTimes>& items)
{
    std::vector<BidsEvent> events;
    for (const BidsItemTimes& t : items) {
        if (!t.item_start_ms) {
            continue;
        }
        const double start = *t.item_start_ms;
        if (t.stimulus_onset_ms) {
            events.push_back({Seconds(start + *t.stimulus_onset_ms),
                              t.stimulus_ms ? std::optional<double>(Seconds(*t.stimulus_ms)) : std::nullopt,
                              QStringLiteral("stimulus"), t.item});
        }
        if (!t.response_onset_ms) {
            continue;
        }
        const double response = start + *t.response_onset_ms;
        events.push_back({Seconds(response),
                          t.answer_ms ? std::optional<double>(Seconds(*t.answer_ms)) : std::nullopt,
                          QStringLiteral("response_phase"), t.item});
        if (t.response_ms && (!t.final_response_ms || *t.final_response_ms != *t.response_ms)) {
            events.push_back({Seconds(response + *t.response_ms), 0.0, QStringLiteral("first_response"), t.item});
        }
        if (t.final_response_ms) {
            events.push_back({Seconds(response + *t.final_response_ms), 0.0, QStringLiteral("response"), t.item});
        }
    }
    // In time order; events at the same moment in the order above.
    std::stable_sort(events.begin(), events.end(),
                     [](const BidsEvent& a, const BidsEvent& b) { return a.onset < b.onset; });
    return events;
}

namespace {

// The legend's description of a column: its text after "name = ", on one line.
QString LegendDescription(const ResearchColumn& column)
{
    QString text = QString::fromUtf8(column.legend);
    const QString prefix = QString::fromUtf8(column.name) + QStringLiteral(" = ");
    if (text.startsWith(prefix)) {
        text = text.mid(prefix.size());
    }
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text.simplified();
}

// The coded values a legend lists in brackets at its end, "[0=No error;
// 1=...]" or "[OK; Error]": value → meaning.
QJsonObject LegendLevels(const ResearchColumn& column)
{
    QJsonObject levels;
    const QString text = LegendDescription(column);
    const qsizetype open = text.indexOf(QLatin1Char('['));
    const qsizetype close = text.lastIndexOf(QLatin1Char(']'));
    if (open < 0 || close < open) {
        return levels;
    }
    const QStringList entries = text.mid(open + 1, close - open - 1).split(QLatin1Char(';'));
    for (const QString& entry : entries) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        const QString value = (eq < 0 ? entry : entry.left(eq)).trimmed();
        const QString meaning = (eq < 0 ? entry : entry.mid(eq + 1)).trimmed();
        if (!value.isEmpty()) {
            levels.insert(value, meaning);
        }
    }
    return levels;
}

QString UnitsOf(const QString& name)
{
    static const QStringList pixels = {QStringLiteral("stimulus_x"), QStringLiteral("stimulus_y"),
                                       QStringLiteral("response_x"), QStringLiteral("response_y"),
                                       QStringLiteral("error")};
    if (pixels.contains(name)) {
        return QStringLiteral("px");
    }
    if (name.endsWith(QLatin1String("_ms"))) {
        return QStringLiteral("ms");
    }
    if (name.endsWith(QLatin1String("_hz"))) {
        return QStringLiteral("Hz");
    }
    if (name.endsWith(QLatin1String("_deg"))) {
        return QStringLiteral("deg");
    }
    return QString();
}

// "Column x" as a long name: the column's name with words for underscores.
QString LongNameOf(const QString& name)
{
    QString text = name;
    text.replace(QLatin1Char('_'), QLatin1Char(' '));
    if (!text.isEmpty()) {
        text[0] = text.at(0).toUpper();
    }
    return text;
}

// A value as a cell: "n/a" for none; texts on one line without tabs.
QString Cell(const QVariant& value, ColumnKind kind)
{
    if (value.isNull() || !value.isValid()) {
        return QStringLiteral("n/a");
    }
    switch (kind) {
    case ColumnKind::Integer: {
        bool ok = false;
        const qlonglong n = value.toLongLong(&ok);
        return ok ? QString::number(n) : QStringLiteral("n/a");
    }
    case ColumnKind::Real: {
        bool ok = false;
        const double x = value.toDouble(&ok);
        return ok && std::isfinite(x) ? QString::number(x, 'g', QLocale::FloatingPointShortest)
                                      : QStringLiteral("n/a");
    }
    case ColumnKind::Time: {
        const QTime t = ToTimeOfDay(value);
        return t.isValid() ? t.toString(QStringLiteral("hh:mm:ss")) : QStringLiteral("n/a");
    }
    case ColumnKind::DateTime: {
        const QDateTime d = ToDateTime(value);
        return d.isValid() ? d.toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")) : QStringLiteral("n/a");
    }
    case ColumnKind::Text:
        break;
    }
    QString text = value.toString();
    for (QChar& c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            c = QLatin1Char(' ');
        }
    }
    text = text.trimmed();
    return text.isEmpty() ? QStringLiteral("n/a") : text;
}

// One research as the dataset needs it.
struct Research {
    qint64 id = 0;
    QString archive;  // the file it came from, for the key only
    BidsResearchKey key;
    QSqlRecord row;   // the whole row of Vemra
    QJsonObject display;  // from VemraDisplay, where there is a row
    BidsPlace place;
};

class Writer {
public:
    Writer(const QSqlDatabase& db, const BidsOptions& options) : db_(db), options_(options) {}

    bool run(BidsSummary* summary, QString* error)
    {
        error_ = error;
        if (!checkTargets() || !readResearches() || !makeFolder()) {
            return false;
        }
        if (!writeDescription() || !writeParticipants() || !writeResearches() || !finish()) {
            return false;
        }
        if (summary != nullptr) {
            summary->researches = static_cast<int>(researches_.size());
            summary->participants = participants_;
            summary->items = items_;
            summary->without_items = without_items_;
        }
        return true;
    }

private:
    bool fail(const QString& text)
    {
        if (error_ != nullptr) {
            *error_ = text;
        }
        return false;
    }

    bool checkTargets()
    {
        if (options_.dir.trimmed().isEmpty()) {
            return fail(QStringLiteral("The dataset needs a folder name."));
        }
        const QFileInfo dir(options_.dir);
        target_ = dir.absoluteFilePath();
        if (dir.exists() || dir.isSymLink()) {
            if (!dir.isDir() || dir.isSymLink()) {
                return fail(QStringLiteral("%1 exists and is not a folder.").arg(options_.dir));
            }
            if (!QDir(target_).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
                return fail(QStringLiteral("The folder %1 is not empty: the dataset is written to a new or "
                                           "empty folder.")
                                .arg(options_.dir));
            }
            replace_empty_ = true;
        }
        if (!QFileInfo(dir.absolutePath()).isDir()) {
            return fail(QStringLiteral("The folder %1 does not exist.").arg(QDir::toNativeSeparators(dir.absolutePath())));
        }
        if (!options_.key_file.isEmpty()) {
            const QFileInfo key(options_.key_file);
            const QString path = key.absoluteFilePath();
            const QString inside = QDir::cleanPath(target_) + QLatin1Char('/');
            if (QDir::cleanPath(path).startsWith(inside) || QDir::cleanPath(path) == QDir::cleanPath(target_)) {
                return fail(QStringLiteral("The key file %1 must lie outside the dataset: it holds the persons' "
                                           "names.")
                                .arg(options_.key_file));
            }
            if (key.exists() || key.isSymLink()) {
                return fail(QStringLiteral("The key file %1 already exists.").arg(options_.key_file));
            }
            if (!QFileInfo(key.absolutePath()).isDir()) {
                return fail(QStringLiteral("The folder %1 does not exist.")
                                .arg(QDir::toNativeSeparators(key.absolutePath())));
            }
        }
        return true;
    }

    bool readResearches()
    {
        QSqlQuery q(db_);
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT * FROM Vemra ORDER BY %1").arg(QuotedColumn(QStringLiteral("id"))))) {
            return fail(QStringLiteral("Cannot read the researches: %1").arg(q.lastError().text()));
        }
        while (q.next()) {
            Research r;
            r.row = q.record();
            r.id = r.row.value(QStringLiteral("id")).toLongLong();
            r.archive = r.row.indexOf(QStringLiteral("archive")) >= 0 ? r.row.value(QStringLiteral("archive")).toString()
                                                                       : QString();
            r.key.field1 = r.row.value(QStringLiteral("field1")).toString();
            // An archive holds the person's name as one text ("name").
            const bool one_name = r.row.indexOf(QStringLiteral("name")) >= 0;
            r.key.name = r.row.value(one_name ? QStringLiteral("name") : QStringLiteral("name_")).toString();
            r.key.surname = one_name ? QString() : r.row.value(QStringLiteral("surname")).toString();
            r.key.gender = r.row.value(QStringLiteral("gender")).toString();
            const QVariant age = r.row.value(QStringLiteral("age"));
            r.key.age = age.isNull() ? -1 : age.toInt();
            r.key.date = ToDateTime(r.row.value(QStringLiteral("DateStamp")));
            r.key.order = r.id;
            researches_.push_back(r);
        }
        if (researches_.empty()) {
            return fail(QStringLiteral("There is no research to write."));
        }
        // A research whose items the database does not hold (one stored
        // before it kept them) has no recording to write.
        std::map<qint64, qint64> item_counts;
        if (db_.tables().contains(QStringLiteral("VemraItems"), Qt::CaseInsensitive)) {
            QSqlQuery count(db_);
            count.setForwardOnly(true);
            if (!count.exec(QStringLiteral("SELECT %1, COUNT(*) FROM VemraItems GROUP BY %1")
                                .arg(QuotedColumn(QStringLiteral("research_id"))))) {
                return fail(QStringLiteral("Cannot read the items: %1").arg(count.lastError().text()));
            }
            while (count.next()) {
                item_counts[count.value(0).toLongLong()] = count.value(1).toLongLong();
            }
        }
        const auto before = researches_.size();
        researches_.erase(std::remove_if(researches_.begin(), researches_.end(),
                                         [&](const Research& r) { return item_counts[r.id] == 0; }),
                          researches_.end());
        without_items_ = static_cast<int>(before - researches_.size());
        if (researches_.empty()) {
            return fail(QStringLiteral("None of the %1 researches has its items stored (they were stored before "
                                       "the database kept items): there is no recording to write.")
                            .arg(before));
        }
        std::vector<BidsResearchKey> keys;
        for (const Research& r : researches_) {
            keys.push_back(r.key);
        }
        const std::vector<BidsPlace> places = AssignBidsPlaces(keys);
        QSet<QString> subjects;
        for (std::size_t i = 0; i < researches_.size(); ++i) {
            researches_[i].place = places[i];
            subjects.insert(places[i].subject);
        }
        participants_ = static_cast<int>(subjects.size());
        return readDisplays();
    }

    // VemraDisplay, where the database has it: the physical display of each research.
    bool readDisplays()
    {
        if (!db_.tables().contains(QStringLiteral("VemraDisplay"), Qt::CaseInsensitive)) {
            return true;
        }
        QSqlQuery q(db_);
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT * FROM VemraDisplay"))) {
            return fail(QStringLiteral("Cannot read the displays of the researches: %1").arg(q.lastError().text()));
        }
        std::map<qint64, QJsonObject> displays;
        while (q.next()) {
            const QSqlRecord rec = q.record();
            QJsonObject d;
            for (int c = 0; c < rec.count(); ++c) {
                const QString name = rec.fieldName(c);
                if (name == QLatin1String("research_id") || rec.isNull(c)) {
                    continue;
                }
                const QVariant v = rec.value(c);
                bool ok = false;
                const double x = v.toDouble(&ok);
                if (name == QLatin1String("size_source") || !ok) {
                    d.insert(name, v.toString());
                } else {
                    d.insert(name, x);
                }
            }
            displays[rec.value(QStringLiteral("research_id")).toLongLong()] = d;
        }
        for (Research& r : researches_) {
            const auto it = displays.find(r.id);
            if (it != displays.end()) {
                r.display = it->second;
            }
        }
        return true;
    }

    bool makeFolder()
    {
        // Made beside the target, so that the last step is one rename.
        staging_ = std::make_unique<QTemporaryDir>(target_ + QStringLiteral(".vemra-bids-XXXXXX"));
        if (!staging_->isValid()) {
            return fail(QStringLiteral("Cannot make a folder beside %1: %2")
                            .arg(options_.dir, staging_->errorString()));
        }
        return true;
    }

    bool writeFile(const QString& relative, const QByteArray& data)
    {
        const QString path = staging_->filePath(relative);
        if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
            return fail(QStringLiteral("Cannot make the folder %1.").arg(QFileInfo(target_ + QLatin1Char('/') + relative).absolutePath()));
        }
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
            return fail(QStringLiteral("Cannot write %1: %2")
                            .arg(QDir::toNativeSeparators(target_ + QLatin1Char('/') + relative), file.errorString()));
        }
        return true;
    }

    bool writeJson(const QString& relative, const QJsonObject& object)
    {
        return writeFile(relative, QJsonDocument(object).toJson(QJsonDocument::Indented));
    }

    bool writeDescription()
    {
        QJsonObject generated{{QStringLiteral("Name"), QStringLiteral("Vemra")},
                              {QStringLiteral("Version"), QStringLiteral(VEMRA_VERSION)},
                              {QStringLiteral("Description"),
                               QStringLiteral("Oculomotor delayed response task: presentation, scoring and "
                                              "this dataset's export.")}};
        QJsonObject description{
            {QStringLiteral("Name"), QStringLiteral("Oculomotor delayed response task")},
            {QStringLiteral("BIDSVersion"), QStringLiteral("1.8.0")},
            {QStringLiteral("DatasetType"), QStringLiteral("raw")},
            {QStringLiteral("GeneratedBy"), QJsonArray{generated}},
        };
        if (!writeJson(QStringLiteral("dataset_description.json"), description)) {
            return false;
        }
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        const QString readme =
            QStringLiteral(
                "Oculomotor delayed response task\n"
                "================================\n\n"
                "This dataset holds %1 researches of %2 participants, written by Vemra %3 from %4 on %5.\n\n"
                "In each item of a research the person looks at a fixation cross in the centre of a full-screen "
                "window; a circle (the stimulus) is shown briefly in the periphery; after a delay the centre "
                "display disappears and the person clicks where the circle was, may drag the placed circle to "
                "correct the answer, and confirms it with Enter. An optional second task (memorising digits, or "
                "counting the flashes of a square) keeps the gaze in the centre during the delay. The error of "
                "an item is the distance in pixels from the response point to the edge of the stimulus circle "
                "(0 inside it).\n\n"
                "Each research is one beh recording: sub-<label>[/ses-<n>]/beh/*_task-odr_beh.tsv holds one row "
                "per item, and its .json sidecar describes every column, the research's settings and the "
                "display. Positions are pixels of the task window's client area, from its top left corner. Where the "
                "items have their place in the research (researches run by versions that record it), "
                "*_task-odr_events.tsv beside the table lists each item's stimulus, response phase and "
                "responses in seconds from the research's first frame, to line the research up with "
                "recordings.\n\n"
                "Participants are labelled by their Field 1 code where it is one of letters and digits, "
                "otherwise by a number in order of first appearance. The researches of one participant (the "
                "same Field 1, or the same name, surname and gender with ages at most a year apart) are "
                "sessions in the order of their dates. No names, dates or file names of the original records "
                "are part of this dataset.\n")
                .arg(researches_.size())
                .arg(participants_)
                .arg(QStringLiteral(VEMRA_VERSION), options_.source.isEmpty() ? QStringLiteral("its records")
                                                                                 : options_.source,
                     today);
        if (!writeFile(QStringLiteral("README"), readme.toUtf8())) {
            return false;
        }
        const QString changes = QStringLiteral("1.0.0 %1\n  - Dataset written by Vemra %2 from %3 researches.\n")
                                    .arg(today, QStringLiteral(VEMRA_VERSION))
                                    .arg(researches_.size());
        return writeFile(QStringLiteral("CHANGES"), changes.toUtf8());
    }

    static QJsonObject ColumnSidecar(const QString& name)
    {
        const ResearchColumn* column = FindColumn(name);
        QJsonObject entry{{QStringLiteral("LongName"), LongNameOf(name)}};
        if (column != nullptr) {
            entry.insert(QStringLiteral("Description"), LegendDescription(*column));
            const QJsonObject levels = LegendLevels(*column);
            if (!levels.isEmpty() && column->kind != ColumnKind::Real) {
                entry.insert(QStringLiteral("Levels"), levels);
            }
        }
        const QString units = UnitsOf(name);
        if (!units.isEmpty()) {
            entry.insert(QStringLiteral("Units"), units);
        }
        return entry;
    }

    static QString SexOf(const QString& gender)
    {
        const QString g = gender.trimmed().toUpper();
        return g == QLatin1String("F") || g == QLatin1String("M") ? g : QStringLiteral("n/a");
    }

    bool writeParticipants()
    {
        static const QStringList fields = {QStringLiteral("field1"), QStringLiteral("field2"),
                                           QStringLiteral("field3")};
        QString tsv = QStringLiteral("participant_id\tage\tsex\t") + fields.join(QLatin1Char('\t')) + QLatin1Char('\n');
        QSet<QString> written;
        // The first research of each person (in date order: session 1, or
        // the only one) gives the person's row.
        std::vector<const Research*> first;
        for (const Research& r : researches_) {
            if (r.place.session <= 1 && !written.contains(r.place.subject)) {
                written.insert(r.place.subject);
                first.push_back(&r);
            }
        }
        std::sort(first.begin(), first.end(),
                  [](const Research* a, const Research* b) { return a->place.subject < b->place.subject; });
        for (const Research* r : first) {
            QStringList cells = {QStringLiteral("sub-") + r->place.subject,
                                 Cell(r->row.value(QStringLiteral("age")), ColumnKind::Integer),
                                 SexOf(r->key.gender)};
            for (const QString& f : fields) {
                cells << Cell(r->row.value(f), ColumnKind::Text);
            }
            tsv += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
        }
        if (!writeFile(QStringLiteral("participants.tsv"), tsv.toUtf8())) {
            return false;
        }
        QJsonObject sidecar{
            {QStringLiteral("participant_id"),
             QJsonObject{{QStringLiteral("Description"),
                          QStringLiteral("The participant's label: Field 1 where it is a code of letters and "
                                         "digits, otherwise a number in order of first appearance.")}}},
            {QStringLiteral("age"),
             QJsonObject{{QStringLiteral("Description"),
                          LegendDescription(*FindColumn(QStringLiteral("age"))) +
                              QStringLiteral(" At the participant's first research.")},
                         {QStringLiteral("Units"), QStringLiteral("year")}}},
            {QStringLiteral("sex"),
             QJsonObject{{QStringLiteral("Description"), QStringLiteral("The participant's gender as the examiner entered it.")},
                         {QStringLiteral("Levels"), QJsonObject{{QStringLiteral("F"), QStringLiteral("female")},
                                                                {QStringLiteral("M"), QStringLiteral("male")}}}}},
        };
        for (const QString& f : fields) {
            sidecar.insert(f, QJsonObject{{QStringLiteral("Description"),
                                           LegendDescription(*FindColumn(f)) +
                                               QStringLiteral(" At the participant's first research.")}});
        }
        return writeJson(QStringLiteral("participants.json"), sidecar);
    }

    static QString Stem(const BidsPlace& place)
    {
        QString stem = QStringLiteral("sub-") + place.subject;
        if (place.session > 0) {
            stem += QStringLiteral("_ses-%1").arg(place.session);
        }
        return stem;
    }

    static QString Folder(const BidsPlace& place)
    {
        QString folder = QStringLiteral("sub-") + place.subject;
        if (place.session > 0) {
            folder += QStringLiteral("/ses-%1").arg(place.session);
        }
        return folder + QStringLiteral("/beh/");
    }

    QJsonObject settingsOf(const Research& r) const
    {
        QJsonObject settings;
        static const char* const names[] = {"form", "items", "diameter", "timer1", "timer2", "timer3",
                                            "second", "second_cnt"};
        for (const char* name : names) {
            const QVariant v = r.row.value(QString::fromLatin1(name));
            if (!v.isNull()) {
                settings.insert(QString::fromLatin1(name),
                                QJsonObject{{QStringLiteral("Value"), v.toLongLong()},
                                            {QStringLiteral("Description"),
                                             LegendDescription(*FindColumn(QString::fromLatin1(name)))}});
            }
        }
        return settings;
    }

    bool writeResearches()
    {
        QStringList item_columns = ColumnNames(ItemColumns());
        item_columns.removeAll(QStringLiteral("research_id"));
        // The columns this database's item table has (an older one may lack some).
        const QSqlRecord table = db_.record(QStringLiteral("VemraItems"));
        QStringList columns;
        for (const QString& c : item_columns) {
            if (table.indexOf(c) >= 0) {
                columns << c;
            }
        }
        QStringList select;
        for (const QString& c : columns) {
            select << QuotedColumn(c);
        }
        QString key = QStringLiteral("participant_id\tsession_id\tresearch\tname\tsurname\tdate\n");
        std::map<QString, QString> sessions_tsv;
        for (const Research& r : researches_) {
            if (options_.cancelled && options_.cancelled()) {
                return fail(QStringLiteral("The dataset was cancelled."));
            }
            QSqlQuery q(db_);
            q.setForwardOnly(true);
            q.prepare(QStringLiteral("SELECT %1 FROM VemraItems WHERE %2 = ? ORDER BY %3")
                          .arg(select.join(QStringLiteral(", ")), QuotedColumn(QStringLiteral("research_id")),
                               QuotedColumn(QStringLiteral("item"))));
            q.addBindValue(r.id);
            if (!q.exec()) {
                return fail(QStringLiteral("Cannot read the items of research %1: %2").arg(r.id).arg(q.lastError().text()));
            }
            QString tsv = columns.join(QLatin1Char('\t')) + QLatin1Char('\n');
            QString timing_source;
            std::vector<double> refresh;
            std::vector<BidsItemTimes> times;
            const auto real = [&q, &columns](const char* name) -> std::optional<double> {
                const int at = static_cast<int>(columns.indexOf(QLatin1String(name)));
                if (at < 0 || q.value(at).isNull()) {
                    return std::nullopt;
                }
                bool ok = false;
                const double x = q.value(at).toDouble(&ok);
                return ok && std::isfinite(x) ? std::optional<double>(x) : std::nullopt;
            };
            while (q.next()) {
                times.push_back({q.value(static_cast<int>(columns.indexOf(QStringLiteral("item")))).toInt(),
                                 real("item_start_ms"), real("stimulus_onset_ms"), real("stimulus_ms"),
                                 real("response_onset_ms"), real("response_ms"), real("final_response_ms"),
                                 real("answer_ms")});
                QStringList cells;
                for (int c = 0; c < columns.size(); ++c) {
                    const ResearchColumn* column = FindColumn(columns.at(c));
                    cells << Cell(q.value(c), column != nullptr ? column->kind : ColumnKind::Text);
                }
                const int source = static_cast<int>(columns.indexOf(QStringLiteral("timing_source")));
                if (source >= 0 && !q.value(source).isNull() && timing_source.isEmpty()) {
                    timing_source = q.value(source).toString();
                }
                const int hz = static_cast<int>(columns.indexOf(QStringLiteral("refresh_hz")));
                if (hz >= 0 && !q.value(hz).isNull()) {
                    refresh.push_back(q.value(hz).toDouble());
                }
                tsv += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
                ++items_;
            }
            const QString stem = Folder(r.place) + Stem(r.place) + QStringLiteral("_task-odr_beh");
            if (!writeFile(stem + QStringLiteral(".tsv"), tsv.toUtf8())) {
                return false;
            }
            QJsonObject sidecar{
                {QStringLiteral("TaskName"), QStringLiteral("odr")},
                {QStringLiteral("TaskDescription"),
                 QStringLiteral("Oculomotor delayed response task: a circle is shown briefly in the periphery "
                                "while the person fixates a cross in the centre; after a delay the person clicks "
                                "where the circle was.")},
                {QStringLiteral("ResearchSettings"), settingsOf(r)},
            };
            QJsonObject display{
                {QStringLiteral("WindowWidth"), r.row.value(QStringLiteral("width")).toLongLong()},
                {QStringLiteral("WindowHeight"), r.row.value(QStringLiteral("height")).toLongLong()},
                {QStringLiteral("WindowSizeUnits"), QStringLiteral("px")},
            };
            if (!refresh.empty()) {
                std::sort(refresh.begin(), refresh.end());
                display.insert(QStringLiteral("RefreshRate"), refresh[refresh.size() / 2]);
                display.insert(QStringLiteral("RefreshRateUnits"), QStringLiteral("Hz"));
            }
            if (!timing_source.isEmpty()) {
                display.insert(QStringLiteral("TimingSource"), timing_source);
            }
            // The physical display, where the research has one: its own
            // values (VemraDisplay) and the structure's names for the
            // screen, in metres and pixels.
            for (auto it = r.display.begin(); it != r.display.end(); ++it) {
                display.insert(it.key(), it.value());
            }
            const auto number = [&r](const char* name) { return r.display.value(QLatin1String(name)).toDouble(0.0); };
            if (number("width_mm") > 0 && number("height_mm") > 0) {
                display.insert(QStringLiteral("ScreenSize"),
                               QJsonArray{number("width_mm") / 1000.0, number("height_mm") / 1000.0});
            }
            if (number("width_px") > 0 && number("height_px") > 0) {
                display.insert(QStringLiteral("ScreenResolution"),
                               QJsonArray{qRound64(number("width_px")), qRound64(number("height_px"))});
            }
            if (number("viewing_distance_mm") > 0) {
                display.insert(QStringLiteral("ScreenDistance"), number("viewing_distance_mm") / 1000.0);
            }
            sidecar.insert(QStringLiteral("Display"), display);
            for (const QString& c : columns) {
                sidecar.insert(c, ColumnSidecar(c));
            }
            if (!writeJson(stem + QStringLiteral(".json"), sidecar)) {
                return false;
            }
            if (!writeEvents(Folder(r.place) + Stem(r.place) + QStringLiteral("_task-odr_events"), times)) {
                return false;
            }
            if (r.place.session > 0) {
                QString& s = sessions_tsv[r.place.subject];
                if (s.isEmpty()) {
                    s = QStringLiteral("session_id\tage\tfield1\tfield2\tfield3\n");
                }
                s += QStringList{QStringLiteral("ses-%1").arg(r.place.session),
                                 Cell(r.row.value(QStringLiteral("age")), ColumnKind::Integer),
                                 Cell(r.row.value(QStringLiteral("field1")), ColumnKind::Text),
                                 Cell(r.row.value(QStringLiteral("field2")), ColumnKind::Text),
                                 Cell(r.row.value(QStringLiteral("field3")), ColumnKind::Text)}
                         .join(QLatin1Char('\t')) +
                     QLatin1Char('\n');
            }
            key += QStringList{QStringLiteral("sub-") + r.place.subject,
                               r.place.session > 0 ? QStringLiteral("ses-%1").arg(r.place.session) : QStringLiteral("n/a"),
                               r.archive.isEmpty() ? QString::number(r.id) : Cell(r.archive, ColumnKind::Text),
                               Cell(r.key.name, ColumnKind::Text), Cell(r.key.surname, ColumnKind::Text),
                               Cell(r.row.value(QStringLiteral("DateStamp")), ColumnKind::DateTime)}
                       .join(QLatin1Char('\t')) +
                   QLatin1Char('\n');
        }
        QJsonObject sessions_sidecar{
            {QStringLiteral("session_id"),
             QJsonObject{{QStringLiteral("Description"),
                          QStringLiteral("The participant's researches in the order of their dates.")}}},
            {QStringLiteral("age"), QJsonObject{{QStringLiteral("Description"),
                                                 LegendDescription(*FindColumn(QStringLiteral("age")))},
                                                {QStringLiteral("Units"), QStringLiteral("year")}}},
        };
        for (const char* f : {"field1", "field2", "field3"}) {
            sessions_sidecar.insert(QString::fromLatin1(f),
                                    QJsonObject{{QStringLiteral("Description"),
                                                 LegendDescription(*FindColumn(QString::fromLatin1(f)))}});
        }
        for (const auto& [subject, tsv] : sessions_tsv) {
            const QString stem = QStringLiteral("sub-%1/sub-%1_sessions").arg(subject);
            if (!writeFile(stem + QStringLiteral(".tsv"), tsv.toUtf8()) ||
                !writeJson(stem + QStringLiteral(".json"), sessions_sidecar)) {
                return false;
            }
        }
        key_ = key;
        return true;
    }

    // The research's events, where its items have their place in it.
    bool writeEvents(const QString& stem, const std::vector<BidsItemTimes>& times)
    {
        const std::vector<BidsEvent> events = BidsEvents(times);
        if (events.empty()) {
            return true;
        }
        const auto seconds = [](double x) {
            QString text = QString::number(x, 'f', 6);
            while (text.endsWith(QLatin1Char('0'))) {
                text.chop(1);
            }
            if (text.endsWith(QLatin1Char('.'))) {
                text.chop(1);
            }
            return text;
        };
        QString tsv = QStringLiteral("onset\tduration\ttrial_type\titem\n");
        for (const BidsEvent& e : events) {
            tsv += QStringList{seconds(e.onset), e.duration ? seconds(*e.duration) : QStringLiteral("n/a"),
                               e.trial_type, QString::number(e.item)}
                       .join(QLatin1Char('\t')) +
                   QLatin1Char('\n');
        }
        if (!writeFile(stem + QStringLiteral(".tsv"), tsv.toUtf8())) {
            return false;
        }
        const QJsonObject sidecar{
            {QStringLiteral("onset"),
             QJsonObject{{QStringLiteral("LongName"), QStringLiteral("Onset")},
                         {QStringLiteral("Description"),
                          QStringLiteral("From the research's first frame (the first frame of item 1) to the "
                                         "event, on the clock of the display's frames: item_start_ms of the item "
                                         "plus the event's time within the item. Items presented on another "
                                         "path than item 1 have no events.")},
                         {QStringLiteral("Units"), QStringLiteral("s")}}},
            {QStringLiteral("duration"),
             QJsonObject{{QStringLiteral("LongName"), QStringLiteral("Duration")},
                         {QStringLiteral("Description"),
                          QStringLiteral("stimulus: the measured time the circle was on the screen (stimulus_ms); "
                                         "response_phase: to the Enter that accepted the item (answer_ms); 0 for "
                                         "a response.")},
                         {QStringLiteral("Units"), QStringLiteral("s")}}},
            {QStringLiteral("trial_type"),
             QJsonObject{
                 {QStringLiteral("LongName"), QStringLiteral("Event")},
                 {QStringLiteral("Description"), QStringLiteral("What happened.")},
                 {QStringLiteral("Levels"),
                  QJsonObject{
                      {QStringLiteral("stimulus"),
                       QStringLiteral("The stimulus circle's first frame on the screen (stimulus_onset_ms).")},
                      {QStringLiteral("response_phase"),
                       QStringLiteral("The first frame of the response phase, or the return to the item after "
                                      "going back (response_onset_ms), to the Enter that accepted the item.")},
                      {QStringLiteral("first_response"),
                       QStringLiteral("The first accepted click (response_ms), where a later click or drop set "
                                      "another response.")},
                      {QStringLiteral("response"),
                       QStringLiteral("The click or drop that set the response (final_response_ms).")}}}}},
            {QStringLiteral("item"),
             QJsonObject{{QStringLiteral("LongName"), QStringLiteral("Item")},
                         {QStringLiteral("Description"),
                          QStringLiteral("The item (row item of the _beh.tsv table) the event belongs to.")}}},
        };
        return writeJson(stem + QStringLiteral(".json"), sidecar);
    }

    bool finish()
    {
        if (options_.cancelled && options_.cancelled()) {
            return fail(QStringLiteral("The dataset was cancelled."));
        }
        // The key first: a dataset without its key would have lost the link
        // to the persons. It is made as a new file (never over one that
        // appeared meanwhile, another export's), readable by its owner only.
        std::unique_ptr<QFile> key;
        if (!options_.key_file.isEmpty()) {
            key = std::make_unique<QFile>(options_.key_file);
            if (!key->open(QIODevice::WriteOnly | QIODevice::NewOnly,
                           QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
                return fail(QStringLiteral("Cannot write the key file %1: %2").arg(options_.key_file, key->errorString()));
            }
            const QByteArray data = key_.toUtf8();
            if (key->write(data) != data.size() || !SyncFile(*key)) {
                const QString reason = key->errorString();
                key->close();
                key->remove();
                return fail(QStringLiteral("Cannot write the key file %1: %2").arg(options_.key_file, reason));
            }
            key->close();
        }
        const QByteArray from = QFile::encodeName(staging_->path());
        const QByteArray to = QFile::encodeName(target_);
#ifdef Q_OS_WIN
        // Elsewhere the new folder takes the place of an empty one at once.
        if (replace_empty_) {
            QDir().rmdir(target_);
        }
#endif
        if (std::rename(from.constData(), to.constData()) != 0) {
            const QString reason = QString::fromLocal8Bit(std::strerror(errno));
            if (key) {
                key->remove();
            }
            return fail(QStringLiteral("Cannot give the dataset its name %1 (another program may have made it "
                                       "meanwhile): %2")
                            .arg(options_.dir, reason));
        }
        SyncFolder(QFileInfo(target_).absolutePath());
        staging_->setAutoRemove(false);
        // The staging folder was made private; the dataset is for sharing.
        QFile::setPermissions(target_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                           QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                           QFileDevice::ReadOther | QFileDevice::ExeOther);
        return true;
    }

    QSqlDatabase db_;
    const BidsOptions& options_;
    QString* error_ = nullptr;
    QString target_;
    bool replace_empty_ = false;
    std::vector<Research> researches_;
    int participants_ = 0;
    int items_ = 0;
    int without_items_ = 0;
    std::unique_ptr<QTemporaryDir> staging_;
    QString key_;
};

} // namespace

bool WriteBidsDataset(const QSqlDatabase& db, const BidsOptions& options, BidsSummary* summary, QString* error)
{
    Writer writer(db, options);
    return writer.run(summary, error);
}

} // namespace vemra
