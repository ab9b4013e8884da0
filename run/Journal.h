// The journal of a real research: every finished item is appended to a file
// of its own and synced to the disk before the next item starts, so that a
// research survives the program's death (a kill, a power cut, a logout).
// The research's planned end removes the journal; at the next start the
// program turns every journal left behind into a CSV file of its finished
// items. A recovered file is data, never a research: nothing is scored from
// it.
//
// A journal is a text file of records, one a line: the record as compact
// JSON (UTF-8), a tab, and the first 16 hexadecimal digits of the record's
// SHA-256. The first record identifies the research; every further record
// is one finished item. An item finished again after going back gets a new
// record, and the last record of an item is the one that counts. A line
// without its line break or whose digest does not match is damage: reading
// stops there and keeps the whole records before it.
#pragma once

#include "run/ResearchState.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace vemra {

struct ResearchSettings;

// The person's data as the subject entry holds it when a real run starts.
struct SubjectEntry {
    QString name;
    QString surname;
    QString age;     // the age edit's text
    QString gender;  // "Female" or "Male"
    QString field1;
    QString field2;
    QString field3;
    friend bool operator==(const SubjectEntry&, const SubjectEntry&) = default;
};

// What identifies a research: the journal's first record.
struct JournalHeader {
    SubjectEntry subject;
    // The settings of the run.
    int form = 0;
    int items = 0;
    int diameter = 0;         // the setting
    int circle_diameter = 0;  // the circle the run uses (the setting, or reduced)
    int timer1 = 0;
    int timer2 = 0;
    int timer3 = 0;
    int second = 0;
    int second_cnt = 0;
    bool m_click = false;
    // The task window's client area and its centre.
    int client_width = 0;
    int client_height = 0;
    int centre_x = 0;
    int centre_y = 0;
    QDateTime start;  // local date and time of the run's start
    // The station's display geometry of the run; incomplete without one
    // (and in a journal of an earlier version, which holds none).
    DisplayGeometry display;
    friend bool operator==(const JournalHeader&, const JournalHeader&) = default;
};

// One finished item as the run has it.
struct JournalItem {
    int item = 0;  // from 1
    Point stimulus;
    Point response;
    double error = 0.0;
    QString second_stimulus;  // the digits or the flash count; empty without a second task
    QString second_answer;
    friend bool operator==(const JournalItem&, const JournalItem&) = default;
};

JournalHeader MakeJournalHeader(const ResearchState& state, const ResearchSettings& settings,
                                const SubjectEntry& subject, int client_width, int client_height,
                                const QDateTime& start);
// The item at 0-based `index` of the run.
JournalItem MakeJournalItem(const ResearchState& state, int second, int index);

// The lines of the file.
QByteArray JournalRecord(const JournalHeader& header);
QByteArray JournalRecord(const JournalItem& item);

// An open journal. Its file is locked while it is open, so that another
// instance of the program never takes a research in progress for an
// interrupted one.
class ResearchJournal {
public:
    // Creates a new journal in `folder` (made if missing) and writes its
    // first record durably. Null, with the reason in `error`, on failure.
    static std::unique_ptr<ResearchJournal> Create(const QString& folder, const JournalHeader& header,
                                                   QString* error);
    // Closes the file and leaves it where it is.
    ~ResearchJournal();
    ResearchJournal(const ResearchJournal&) = delete;
    ResearchJournal& operator=(const ResearchJournal&) = delete;

    // Appends the item's record and syncs it to the disk. After a failure
    // the journal writes nothing more and keeps what it has.
    bool Append(const JournalItem& item, QString* error);
    // Removes the file: the research needs no recovery.
    void Remove();

    const QString& path() const { return path_; }
    const JournalHeader& header() const { return header_; }

private:
    struct Files;
    ResearchJournal(QString path, JournalHeader header, std::unique_ptr<Files> files);
    QString path_;
    JournalHeader header_;
    std::unique_ptr<Files> files_;
    bool failed_ = false;
};

// A journal's content as read back.
struct JournalContents {
    bool has_header = false;
    JournalHeader header;
    std::vector<JournalItem> items;  // the last record of each item, in item order
    int whole_records = 0;           // every whole record, the first one included
    bool damaged = false;            // something after the last whole record
};
JournalContents ReadJournal(const QByteArray& bytes);

// The recovered file's columns: those of the item table (research_id left
// empty), then the subject entry's and the settings' columns of the
// research table, the circle diameter the run used and the start (ISO 8601).
QStringList RecoveredColumns();
// The recovered file: a header row of column names, then one row per item;
// UTF-8, comma-separated, RFC 4180 quoting, CRLF line ends, "." as decimal
// separator, an empty field for a missing value (the second task's columns
// without a second task).
QByteArray RecoveredCsv(const JournalContents& contents);

// The data folder of journals (journal/) and recovered files (recovered/).
// Empty, as in tests of other things, keeps no journal and recovers nothing.
void SetResearchDataFolder(const QString& folder);
QString ResearchDataFolder();
QString JournalFolder();    // empty without a data folder
QString RecoveredFolder();  // likewise

// One journal found at start.
struct RecoveredResearch {
    QString journal;  // the journal's path
    JournalContents contents;
    QString csv;      // the file written; empty when none was
    QString error;    // why the journal was kept; empty when it was removed
};

// Turns every journal of the data folder that no running program holds
// into a CSV file in recovered/ (named after the journal, so that a
// recovery cut short writes the same file again) and removes it. A journal
// whose file cannot be written stays for the next start; one without a
// whole first record held nothing of a research and is removed.
std::vector<RecoveredResearch> RecoverJournals(const QString& data_folder);

// What the examiner is told of one of them.
QString RecoveryMessage(const RecoveredResearch& recovered);

} // namespace vemra
