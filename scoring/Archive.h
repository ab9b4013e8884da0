// The research archive: one text of ";"-terminated fields, identified only
// by position, written at the end of a research and read back by Open.
//
//   1        "_Vemra_3"
//   2 .. 19  the person, the settings, the screen, the date and the duration
//   then     every cell of grid1, grid1b, Grid2 and Grid3, row by row
//   then     five fields per item: stimulus x, y, response x, y, error
//   last 4   quadrant sums: up left, up right, down right, down left
#pragma once

#include <QLatin1String>
#include <QString>

#include <array>

class QDate;

namespace vemra {

struct ResearchResults;
struct ResearchState;

inline constexpr QLatin1String archive_magic{"_Vemra_3"};

// Files larger than this are not archives of this program. The largest
// archive it writes (256 items, a second task, every text at its longest)
// is some tens of KiB; the bound keeps a padded file from taking seconds and
// hundreds of megabytes to lay out in the results header.
inline constexpr qint64 max_archive_file_size = 1024 * 1024;
// The largest item count of a research.
inline constexpr int max_archive_items = 256;

// Fields 2 to 19, as the texts that are stored and shown in header lines 2
// to 19. `form` and `second` hold the index of the choice ("0", "1", "2").
struct ArchiveHead {
    QString subject_name;
    QString age;
    QString gender;
    QString field1;
    QString field2;
    QString field3;
    QString form;
    QString items;
    QString diameter;
    QString second;
    QString second_cnt;
    QString timer1;
    QString timer2;
    QString timer3;
    QString width;
    QString height;
    QString date;
    QString duration;
};

// The head's fields 2 to 19 in the order the archive holds them; `Head` is
// ArchiveHead or const ArchiveHead.
template <typename Head>
auto ArchiveHeadFields(Head& head)
{
    return std::array{&head.subject_name, &head.age,      &head.gender,     &head.field1,
                      &head.field2,       &head.field3,   &head.form,       &head.items,
                      &head.diameter,     &head.second,   &head.second_cnt, &head.timer1,
                      &head.timer2,       &head.timer3,   &head.width,      &head.height,
                      &head.date,         &head.duration};
}

// Header lines 1 to 19: "File version" 3, then the head's values; the
// stimulus set and the second task by name. A stimulus set that is not 0,
// 1 or 2 makes line 8 "Unknown: "; a second task that is not 0, 1 or 2
// leaves line 11's value empty.
void AddArchiveHeaderLines(ResearchResults& results, const ArchiveHead& head);

// Appends one field and the ";" that ends it.
void AppendArchiveField(QString& text, const QString& field);

// Fields 1 to 19.
QString ArchiveHeadText(const ArchiveHead& head);
// Fields 20 to the end: the cells of the four tables, the items of `state`
// (item_count of them) and its quadrant sums.
QString ArchiveTailText(const ResearchResults& results, const ResearchState& state);

// The date in the system's short date format; a time of day (a fraction of
// a day, taken modulo one day) as hours, minutes and seconds on a 24-hour
// clock with the system's time separator ("00:20:00").
QString ShortDateText(const QDate& date);
QString LongTimeText(double day_fraction);

// Takes fields from the front of an archive text.
class ArchiveReader {
public:
    explicit ArchiveReader(const QString& text);

    // The next field: characters up to code 32 are first removed from both
    // ends of the remaining text; the field is the text before the next
    // ";", which is removed with it. Without a ";" the field is empty and
    // nothing is removed. With `numeric`, every character that is neither a
    // digit nor the system's decimal separator becomes that separator.
    QString next(bool numeric = false);

    // How many fields the remaining text can still give.
    qsizetype remainingFields() const;

private:
    void trimFront();
    QString text_;
    qsizetype begin_ = 0;
    qsizetype end_ = 0;  // the remaining text is [begin_, end_)
};

// The same on a text, removing the field from its front.
QString NextArchiveField(QString& text, bool numeric);

enum class ArchiveLoadOutcome {
    Loaded,
    Unsupported,        // not an archive of this program, or damaged
    NumericParameters,  // item count or diameter is not a number
    Coordinates,        // a position or error of an item is missing or not a number
    QuadrantSums,       // a quadrant sum is missing or not a number
};

// The message of an outcome that is not Loaded, exactly as the examiner
// reads it; Unsupported is a warning, the others are errors.
QString ArchiveLoadMessage(ArchiveLoadOutcome outcome);

// Reads the fields after the magic into `results` and `state`, in the
// order of the archive. A load that ends early leaves what it had already
// replaced. The item count is checked before any list is sized: above 256,
// below 1 or more than the text can hold is refused as Unsupported.
ArchiveLoadOutcome LoadArchive(ArchiveReader& reader, ResearchResults& results,
                               ResearchState& state);

// The person an archive text belongs to (field 2), or an empty text when it
// is not an archive.
QString ArchiveSubjectName(const QString& archive_text);

// The magic, then LoadArchive.
ArchiveLoadOutcome OpenArchiveText(const QString& text, ResearchResults& results,
                                   ResearchState& state);

enum class ArchiveReadOutcome { Read, TooLarge, Failed };

// Reads an archive file whole: UTF-8, or the 8-bit code page of the
// locale's language where it is not valid UTF-8, its lines joined without
// separators. A file larger than max_archive_file_size is not read
// (TooLarge); a file that cannot be read gives Failed and the
// system's description in `error`.
ArchiveReadOutcome ReadArchiveFile(const QString& path, QString* text, QString* error);

} // namespace vemra
