// The journal of a real research: every finished item is appended to a file
// of its own and synced to the disk before the next item starts, so that a
// research survives the program's death (a kill, a power cut, a logout).
// The journal is removed once the research is safely somewhere else (stored
// in the database, or saved to an archive); at the next start the program
// turns every journal left behind into a CSV file of its finished items. A
// recovered file is data, never a research: nothing is scored from it.
//
// A journal is a text file of records, one a line: the record as compact
// JSON (UTF-8), a tab, and the first 16 hexadecimal digits of the record's
// SHA-256. The first record identifies the research; every further record
// is one finished item. An item finished again after going back gets a new
// record, and the last record of an item is the one that counts. The file
// keeps room reserved on the disk beyond its records where the file system
// allows it: when the disk has no room for the next record, the journal
// ends with a record saying why it stopped. When an append fails anyway, the
// journal cuts its last record back to the whole records and writes that
// record when the disk has room for it.
//
// Reading takes every whole record. A line whose digest does not match,
// whose keys or types are not those of a record, or that does not belong to
// the research (an item beyond its count, a second research) is skipped,
// and the journal is kept aside; only a last line without its line break is
// the interruption's own cut.
#pragma once

#include "run/ResearchState.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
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
    // Where the item lies in the research (run/ItemTiming.h); none where
    // not measured, and in a journal of an earlier version.
    std::optional<double> item_start_ms;
    std::optional<double> response_onset_ms;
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
    // the journal writes nothing more: it keeps its whole records and, when
    // the disk has room for it, the record of why it stopped.
    bool Append(const JournalItem& item, QString* error);
    // Whether an append failed, why (the system's reason) and whether for
    // lack of space on the disk.
    bool stopped() const { return failed_; }
    const QString& stop_reason() const { return stop_reason_; }
    bool stopped_for_space() const { return stopped_for_space_; }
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
    // Reserves room on the disk beyond the whole records, for `bytes` more
    // and for the record of a stop. False when the disk has no room left.
    bool Reserve(qint64 bytes);
    void Stop(const QString& reason, bool for_space);
    qint64 size_ = 0;          // the bytes of whole records
    qint64 reserved_end_ = 0;  // the disk's room for the file ends here
    bool reserving_ = true;    // while the file system reserves room
    bool failed_ = false;
    QString stop_reason_;
    bool stopped_for_space_ = false;
};

// The most items a research holds, and so a journal.
constexpr int journal_max_items = 256;

// A journal's content as read back.
struct JournalContents {
    bool has_header = false;
    JournalHeader header;
    std::vector<JournalItem> items;  // the last record of each item, in item order
    int whole_records = 0;           // every whole record, the first one included
    bool damaged = false;            // anything that is not a whole record
    bool cut_off = false;            // its last line ends without its line break
    std::vector<int> skipped;        // complete lines (from 1) that are not whole records of the research
    int newer_format = 0;            // the format of a later program's journal, which is not read
    bool stopped = false;            // the journal stopped before the research ended
    bool stopped_for_space = false;  // for lack of space on the disk
    QString stop_reason;             // the system's reason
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
    QString aside;    // where a damaged journal was moved (journal/damaged/); empty otherwise
    QString error;    // why the journal waits where it is for the next start; empty otherwise
};

// Turns every journal of the data folder that no running program on this
// computer holds into a CSV file in recovered/ of its whole records. The
// file is named after the journal; an existing file of that name with other
// content is kept and the new one gets a name of its own. Once the file is
// written and synced, a journal read whole (its last line perhaps cut by
// the interruption) is removed, and any other is moved to journal/damaged/.
// A journal whose lock, file or folder cannot be taken or written waits for
// the next start and is reported. Only a journal that held nothing but the
// cut start of its first record is removed without a file. A journal that
// another start has recovered meanwhile is passed over.
std::vector<RecoveredResearch> RecoverJournals(const QString& data_folder);

// What the examiner is told of one of them.
QString RecoveryMessage(const RecoveredResearch& recovered);

} // namespace vemra
