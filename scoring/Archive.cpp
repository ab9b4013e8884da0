/*
 * Turns a finished research into one text of fields ended by ";" and rebuilds the results from
 * such a text. Writing joins ArchiveHeadText and ArchiveTailText. Reading goes from
 * ReadArchiveFile, which gives the decoded text, to OpenArchiveText, which checks the first field,
 * and on to LoadArchive, which takes the rest through one ArchiveReader. No field carries a name,
 * so the order of the reads is the format: a read added, dropped or moved shifts everything after
 * it. The header lines go through one caption table, and the numbers pass strict parsers before
 * they reach the state.
 */
#include "scoring/Archive.h"

#include "base/Locale.h"
#include "base/Text.h"
#include "run/ResearchState.h"
#include "scoring/ResearchResults.h"
#include "scoring/ResultFormat.h"
#include "settings/ResearchSettings.h"
#include "base/TextDecoding.h"

#include <QDate>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTime>

#include <cmath>
#include <iterator>

namespace vemra {

namespace {

// The captions of the research header's first nineteen lines, one per head
// field of the archive and in its order.
enum HeadLine {
    // The values index HeadCaptions() and are also stepped through by arithmetic in
    // AddArchiveHeaderLines and LoadArchive, so a new line belongs at its archive position.
    // head_lines stays last, as it is the count.
    line_version, line_name, line_age, line_gender, line_field1, line_field2, line_field3,
    line_form, line_items, line_diameter, line_second, line_second_cnt, line_timer1,
    line_timer2, line_timer3, line_width, line_height, line_date, line_duration, head_lines
};

const QStringList& HeadCaptions()
{
    // The same captions as the results window's initial header, which
    // shows them in another order.
    static const QStringList captions = [] {
        // Entry i is the place of HeadLine i in HeaderCaptions(). For example line_field3 is 6
        // here and takes caption 17, and line_width is 15 and takes caption 18. Caption 14 has no
        // head line and is left out.
        static constexpr int window_line[head_lines] = {0,  1,  2,  3,  4,  5,  17, 6,  7, 8,
                                                        9,  10, 11, 12, 13, 18, 19, 15, 16};
        QStringList list;
        for (const int i : window_line) {
            list << HeaderCaptions().at(i);
        }
        return list;
    }();
    return captions;
}

void AddHeadLine(ResearchResults& results, HeadLine line, const QString& value)
{
    AddHeaderLine(results, HeadCaptions().at(line), value);
}

// The caption of an extra header line that LoadArchive adds after the nineteen, when the item
// table has its five columns.
const QString kItemsWithError = QStringLiteral("Items count with error in second task");

// The separator as one character, since ReplaceNonNumeric exchanges characters in place. An empty
// system separator falls back to ".".
QChar SeparatorChar()
{
    const QString separator = DecimalSeparator();
    return separator.isEmpty() ? QLatin1Char('.') : separator.front();
}

// A whole number: an optional sign and decimal digits, nothing else (the
// conversion alone would stop at an embedded NUL and report success).
bool ToInt(const QString& field, int* value)
{
    // Blanks around the number are accepted, because a reader field can still end in blanks that
    // stood before its ";".
    const QString number = field.trimmed();
    qsizetype i = number.startsWith(QLatin1Char('-')) || number.startsWith(QLatin1Char('+')) ? 1 : 0;
    // Covers an empty field as well as a lone sign: in both cases no digit is left to read.
    if (i == number.size()) {
        return false;
    }
    for (; i < number.size(); ++i) {
        if (number.at(i) < QLatin1Char('0') || number.at(i) > QLatin1Char('9')) {
            return false;
        }
    }
    bool ok = false;
    // The digits can still be too many for an int. The conversion then reports failure, and the
    // caller's value stays as it was.
    const int v = number.toInt(&ok, 10);
    if (ok) {
        *value = v;
    }
    return ok;
}

// A real written with the system's decimal separator. The field has been
// through the numeric replacement, so it holds only digits and separators.
bool ToReal(const QString& field, double* value)
{
    if (field.isEmpty()) {
        return false;
    }
    QString c = field;
    c.replace(SeparatorChar(), QLatin1Char('.'));
    bool ok = false;
    const double v = c.toDouble(&ok);
    if (ok && std::isfinite(v)) {
        *value = v;
        return true;
    }
    return false;
}

// Every character that is neither a digit nor the decimal separator becomes
// the separator, so that "." and "," archives read alike.
void ReplaceNonNumeric(QString& field)
{
    // Taken once before the loop, as it is the same for the whole field. A minus sign is replaced
    // too, so fields that may be negative have to be read without this step.
    const QChar separator = SeparatorChar();
    for (QChar& c : field) {
        if (!(c >= QLatin1Char('0') && c <= QLatin1Char('9')) && c != separator) {
            c = separator;
        }
    }
}

// The comparison is exact: "01" or "1 " gives -1, just like an empty field. Callers must test for
// -1 before using the result as a list index.
int IndexOfChoice(const QString& field)
{
    if (field == QLatin1String("0")) {
        return 0;
    }
    if (field == QLatin1String("1")) {
        return 1;
    }
    if (field == QLatin1String("2")) {
        return 2;
    }
    return -1;
}

// Lines 1 to 7: the version and the person.
void AddPersonLines(ResearchResults& results, const ArchiveHead& head)
{
    // The version shown is fixed and not taken from the archive, whose first field is the magic
    // and no part of ArchiveHead.
    AddHeadLine(results, line_version, QStringLiteral("3"));
    AddHeadLine(results, line_name, head.subject_name);
    AddHeadLine(results, line_age, head.age);
    AddHeadLine(results, line_gender, head.gender);
    AddHeadLine(results, line_field1, head.field1);
    AddHeadLine(results, line_field2, head.field2);
    AddHeadLine(results, line_field3, head.field3);
}

} // namespace

void AddArchiveHeaderLines(ResearchResults& results, const ArchiveHead& head)
{
    const int form = IndexOfChoice(head.form);
    const int second = IndexOfChoice(head.second);
    AddPersonLines(results, head);
    if (form >= 0) {
        AddHeadLine(results, line_form, FormItemTexts().at(form));
    } else {
        // Appended directly, as this line replaces both the caption and the value of the stimulus
        // set. It begins with its own line break.
        results.header += QStringLiteral("\nUnknown: ");
    }
    AddHeadLine(results, line_items, head.items);
    AddHeadLine(results, line_diameter, head.diameter);
    AddHeadLine(results, line_second, second >= 0 ? SecondTaskItemTexts().at(second) : QString());
    // In the order of HeadLine from line_second_cnt on, because the loop derives the caption from
    // the index: i = 0 is line_second_cnt and i = 7 is line_duration. Reordering either list alone
    // would put values under the wrong captions.
    const QString* rest[] = {&head.second_cnt, &head.timer1, &head.timer2, &head.timer3,
                             &head.width, &head.height, &head.date, &head.duration};
    for (int i = 0; i < int(std::size(rest)); ++i) {
        AddHeadLine(results, HeadLine(line_second_cnt + i), *rest[i]);
    }
}

// The field is written as it is, without escaping, so it must hold no ";" of its own: the reader
// would end the field there and every later one would move by one place.
void AppendArchiveField(QString& text, const QString& field)
{
    text += field;
    text += QLatin1Char(';');
}

QString ArchiveHeadText(const ArchiveHead& head)
{
    QString text;
    AppendArchiveField(text, archive_magic);
    for (const QString* field : ArchiveHeadFields(head)) {
        AppendArchiveField(text, *field);
    }
    return text;
}

QString ArchiveTailText(const ResearchResults& results, const ResearchState& state)
{
    QString text;
    // LoadArchive fills the grids in this same order and sizes them itself, since neither rows nor
    // columns are stored. A grid of another shape would shift the items behind it.
    for (const ResultGrid* grid : {&results.grid1, &results.grid1b, &results.Grid2, &results.Grid3}) {
        for (const QString& cell : grid->cells()) {
            AppendArchiveField(text, cell);
        }
    }
    // A negative count is taken as 0 before the cast, which would otherwise make it a huge
    // unsigned number.
    const auto n = static_cast<std::size_t>(std::max(0, state.item_count));
    for (std::size_t i = 0; i < n; ++i) {
        // An item beyond the end of a list is written as zeros, so that each item still takes
        // exactly five fields and the quadrant sums stay where the reader expects them.
        const Point s = i < state.stimulus.size() ? state.stimulus[i] : Point{};
        const Point r = i < state.response.size() ? state.response[i] : Point{};
        const double e = i < state.item_error.size() ? state.item_error[i] : 0.0;
        AppendArchiveField(text, QString::number(s.x));
        AppendArchiveField(text, QString::number(s.y));
        AppendArchiveField(text, QString::number(r.x));
        AppendArchiveField(text, QString::number(r.y));
        AppendArchiveField(text, FormatResult(e));
    }
    // Stored clockwise from the upper left.
    AppendArchiveField(text, FormatResult(state.sum_up_left));
    AppendArchiveField(text, FormatResult(state.sum_up_right));
    AppendArchiveField(text, FormatResult(state.sum_down_right));
    AppendArchiveField(text, FormatResult(state.sum_down_left));
    return text;
}

QString ShortDateText(const QDate& date)
{
    return QLocale().toString(date, QLocale::ShortFormat);
}

QString LongTimeText(double day_fraction)
{
    // Whole seconds of the time rounded to the millisecond, the milliseconds
    // dropped, as a clock shows it: the header, the archive and the
    // database row show the same duration.
    constexpr qint64 ms_per_day = 24LL * 60 * 60 * 1000;
    // NaN and infinity count as zero, because llround has no defined result for them.
    if (!std::isfinite(day_fraction)) {
        day_fraction = 0.0;
    }
    // The remainder after rounding catches a fraction just below a whole day: 0.999999999 gives
    // 86399999.9 ms, rounds to 86400000 and so becomes 0 instead of a 24th hour.
    qint64 ms = std::llround(std::fmod(day_fraction, 1.0) * double(ms_per_day)) % ms_per_day;
    // fmod keeps the sign of its argument. From 23:50 to 00:10 the difference is about -0.98611 of
    // a day, or -85200000 ms; adding a day gives 1200000 ms, shown as 00:20:00.
    if (ms < 0) {
        ms += ms_per_day;  // a run past midnight
    }
    const qint64 seconds = ms / 1000;
    const QTime time = QTime(0, 0).addSecs(static_cast<int>(seconds));
    // Hours, minutes and seconds with the locale's time separator, on a
    // 24-hour clock: a duration has neither AM/PM nor a time zone.
    const QString format = QLocale().timeFormat(QLocale::LongFormat);
    QString separator = QStringLiteral(":");
    // Only the separator is taken from the locale's format: it is the character right after the
    // first run of hour letters, "." for "HH.mm.ss". Without such a run ":" stays.
    const qsizetype h = format.indexOf(QRegularExpression(QStringLiteral("[hH]+")));
    if (h >= 0) {
        qsizetype k = h;
        while (k < format.size() && (format.at(k) == QLatin1Char('h') || format.at(k) == QLatin1Char('H'))) {
            ++k;
        }
        // A letter here would be another part of the format and an apostrophe the start of quoted
        // text, so neither is taken as a separator. An apostrophe would also upset the quoting in
        // the format built below.
        if (k < format.size() && !format.at(k).isLetter() && format.at(k) != QLatin1Char('\'')) {
            separator = format.at(k);
        }
    }
    // The separator stands in apostrophes so that QTime copies it literally and never reads it as
    // part of the pattern.
    return time.toString(QStringLiteral("HH'%1'mm'%1'ss").arg(separator));
}

ArchiveReader::ArchiveReader(const QString& text)
    : text_(text)
    , end_(text.size())
{
}

// Narrows the window at both ends without changing text_. The subtraction of the two data pointers
// gives the number of characters skipped, which holds only while the trimmed view points into the
// same buffer.
void ArchiveReader::trimFront()
{
    const QStringView rest = QStringView(text_).sliced(begin_, end_ - begin_);
    const QStringView trimmed = TrimBlanksAndControls(rest);
    begin_ += trimmed.data() - rest.data();
    end_ = begin_ + trimmed.size();
}

// A field loses the blanks before it but keeps those before its ";". An exhausted text gives an
// empty field just as ";;" does, so a caller sees the end only where an empty field is not
// acceptable, as in ToInt and ToReal. Moving begin_ instead of cutting the text avoids shifting
// the remainder for every field.
QString ArchiveReader::next(bool numeric)
{
    trimFront();
    const qsizetype p = text_.indexOf(QLatin1Char(';'), begin_);
    if (p < 0 || p >= end_) {
        return QString();
    }
    QString field = text_.mid(begin_, p - begin_);
    begin_ = p + 1;
    if (numeric) {
        ReplaceNonNumeric(field);
    }
    return field;
}

// Counts the ";" left in the window, as each of them ends one field. It scans the whole remainder,
// so it suits a single check and not a loop.
qsizetype ArchiveReader::remainingFields() const
{
    qsizetype count = 0;
    for (qsizetype i = begin_; i < end_; ++i) {
        if (text_.at(i) == QLatin1Char(';')) {
            ++count;
        }
    }
    return count;
}

// Here the caller's text itself is the position, and removing a field shifts the rest of it. The
// trimming is kept even when no ";" is found and the result is empty.
QString NextArchiveField(QString& text, bool numeric)
{
    text = TrimBlanksAndControls(text);
    const qsizetype p = text.indexOf(QLatin1Char(';'));
    if (p < 0) {
        return QString();
    }
    QString field = text.left(p);
    if (numeric) {
        ReplaceNonNumeric(field);
    }
    text.remove(0, p + 1);
    return field;
}

QString ArchiveLoadMessage(ArchiveLoadOutcome outcome)
{
    switch (outcome) {
    case ArchiveLoadOutcome::Loaded:
        return QString();
    case ArchiveLoadOutcome::Unsupported:
        return QStringLiteral("Unsupported Vemra file.\nYou probably selected the wrong text file\n"
                              "Operation is aborted.");
    case ArchiveLoadOutcome::NumericParameters:
        return QStringLiteral("Error loading numeric parameters (Item count and/or Circle "
                              "diameter).\nFailed to load file");
    case ArchiveLoadOutcome::Coordinates:
        return QStringLiteral("Error loading numeric vector coordinates.\nOperation is canceled");
    case ArchiveLoadOutcome::QuadrantSums:
        return QStringLiteral("Error loading numeric screen quadrants error.\nOperation is canceled");
    }
    return QString();
}

// The reader must already stand behind the magic, as OpenArchiveText leaves it. Each stage is
// read, checked and stored before the next, so an early return keeps the earlier stages in
// `results` and `state`; only Loaded means that both are complete.
ArchiveLoadOutcome LoadArchive(ArchiveReader& reader, ResearchResults& results, ResearchState& state)
{
    // 1-4: the person.
    results.header.clear();
    results.timing_line.clear();
    results.geometry_line.clear();
    ArchiveHead head;
    head.subject_name = CutToCharacters(reader.next(), max_text_length);
    state.subject_name = head.subject_name;
    head.age = reader.next();
    head.gender = reader.next();
    head.field1 = reader.next();
    head.field2 = reader.next();
    head.field3 = reader.next();
    head.form = reader.next();

    // 5: item count and diameter, checked before anything is sized.
    head.items = reader.next();
    head.diameter = reader.next();
    int items = 0;
    int diameter = 0;
    // Both are parsed here but judged only after the header lines are written.
    const bool items_ok = ToInt(head.items, &items);
    const bool diameter_ok = ToInt(head.diameter, &diameter);

    // The header so far, in the order of its lines; written before the
    // numbers are judged, as a load that ends early leaves it.
    AddPersonLines(results, head);
    const int form = IndexOfChoice(head.form);
    if (form >= 0) {
        AddHeadLine(results, line_form, FormItemTexts().at(form));
    } else {
        results.header += QStringLiteral("\nUnknown: ");
    }

    if (!items_ok || !diameter_ok || diameter <= 0) {
        return ArchiveLoadOutcome::NumericParameters;
    }
    // Each item needs several fields, so a count above the number of fields left cannot be true.
    // An archive claiming 200 items with 60 fields left is refused before the tables are sized.
    if (items < 1 || items > max_archive_items || items > reader.remainingFields()) {
        return ArchiveLoadOutcome::Unsupported;
    }
    state.item_count = items;
    state.circle_diameter = diameter;
    AddHeadLine(results, line_items, head.items);
    AddHeadLine(results, line_diameter, head.diameter);

    // 6-7: the second task and the rest of the head.
    head.second = reader.next();
    const int second = IndexOfChoice(head.second);
    AddHeadLine(results, line_second, second >= 0 ? SecondTaskItemTexts().at(second) : QString());
    for (int line = line_second_cnt; line < head_lines; ++line) {
        AddHeadLine(results, HeadLine(line), reader.next());
    }

    // 8-9: the item table.
    const int columns = head.second == QLatin1String("0") ? 2 : 5;
    results.grid1.resize(0, 0);
    // Rows 1 to `items` belong to the items, with one row before and one after them. The last row
    // holds the error count of the second task in column 4.
    results.grid1.resize(items + 2, columns);
    for (int r = 0; r < items + 2; ++r) {
        for (int c = 0; c < columns; ++c) {
            results.grid1.setCell(r, c, reader.next());
        }
    }
    if (columns == 5) {
        AddHeaderLine(results, kItemsWithError, results.grid1.cell(items + 1, 4));
    }

    // 10-11: the error classes and their chart.
    results.grid1b.resize(2, 6);
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 6; ++c) {
            results.grid1b.setCell(r, c, reader.next());
        }
    }
    // The cells keep their text for display, while the chart needs numbers. One count that is not
    // a whole number refuses the archive, after the head and the first two tables have been
    // replaced.
    std::array<int, 6> counts{};
    for (int c = 0; c < 6; ++c) {
        if (!ToInt(results.grid1b.cell(1, c), &counts[static_cast<std::size_t>(c)])) {
            return ArchiveLoadOutcome::Unsupported;
        }
    }
    FillBinChart(results, counts, state.subject_name);

    // 12: the statistics tables.
    results.Grid2.resize(6, 5);
    for (int r = 0; r < 6; ++r) {
        for (int c = 0; c < 5; ++c) {
            results.Grid2.setCell(r, c, reader.next());
        }
    }
    results.Grid3.resize(3, 7);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 7; ++c) {
            results.Grid3.setCell(r, c, reader.next());
        }
    }

    // 13-14: the items.
    AllocateItemArrays(state);
    for (int i = 0; i < items; ++i) {
        const auto k = static_cast<std::size_t>(i);
        int sx = 0;
        int sy = 0;
        int rx = 0;
        int ry = 0;
        double e = 0.0;
        // The && runs from left to right, which keeps the five reads in stored order, and stops at
        // the first bad field. Positions are read without the numeric replacement, which would
        // destroy a minus sign; the error is read with it, so that "." and "," both work.
        const bool ok = ToInt(reader.next(), &sx) && ToInt(reader.next(), &sy) &&
                        ToInt(reader.next(), &rx) && ToInt(reader.next(), &ry) &&
                        ToReal(reader.next(true), &e);
        if (!ok) {
            return ArchiveLoadOutcome::Coordinates;
        }
        state.stimulus[k] = Point{sx, sy};
        state.response[k] = Point{rx, ry};
        state.item_error[k] = e;
    }

    // 15: the quadrant sums, in their stored order.
    double up_left = 0.0;
    double up_right = 0.0;
    double down_right = 0.0;
    double down_left = 0.0;
    // All four sums go into locals first, so a bad one leaves the sums in `state` untouched.
    if (!ToReal(reader.next(true), &up_left) || !ToReal(reader.next(true), &up_right) ||
        !ToReal(reader.next(true), &down_right) || !ToReal(reader.next(true), &down_left)) {
        return ArchiveLoadOutcome::QuadrantSums;
    }
    state.sum_up_left = up_left;
    state.sum_up_right = up_right;
    state.sum_down_right = down_right;
    state.sum_down_left = down_left;

    // 16-17: the item and quadrant charts.
    FillItemChart(results, items, state.item_error, state.subject_name);
    // The total is no field of the archive, so it is summed again from the item errors.
    state.total_error = 0.0;
    for (double e : state.item_error) {
        state.total_error += e;
    }
    // The chart takes down left before down right, the reverse of the stored order, so the
    // arguments must not be lined up with the reads above.
    FillQuadrantChart(results, up_left, up_right, down_left, down_right, state.subject_name);
    return ArchiveLoadOutcome::Loaded;
}

// Reads just two fields, so it also gives a name for an archive that LoadArchive would refuse
// further on. The name is not cut to max_text_length here.
QString ArchiveSubjectName(const QString& archive_text)
{
    ArchiveReader reader(archive_text);
    if (reader.next() != archive_magic) {
        return QString();
    }
    return reader.next();
}

ArchiveLoadOutcome OpenArchiveText(const QString& text, ResearchResults& results, ResearchState& state)
{
    ArchiveReader reader(text);
    // A text with another first field is refused before `results` or `state` is touched.
    if (reader.next() != archive_magic) {
        return ArchiveLoadOutcome::Unsupported;
    }
    return LoadArchive(reader, results, state);
}

ArchiveReadOutcome ReadArchiveFile(const QString& path, QString* text, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) {
            *error = file.errorString();
        }
        return ArchiveReadOutcome::Failed;
    }
    if (file.size() > max_archive_file_size) {
        return ArchiveReadOutcome::TooLarge;
    }
    // One byte more than allowed is requested, so that a file past the limit shows itself without
    // being read whole.
    QByteArray bytes = file.read(max_archive_file_size + 1);
    // An empty result alone could also be an empty file, so the error state decides.
    if (file.error() != QFileDevice::NoError) {
        if (error) {
            *error = file.errorString();
        }
        return ArchiveReadOutcome::Failed;
    }
    if (bytes.size() > max_archive_file_size) {
        return ArchiveReadOutcome::TooLarge;  // grew while being read, or not a plain file
    }
    // The lines are joined without separators.
    bytes.replace("\r", "");
    bytes.replace("\n", "");
    if (text) {
        *text = DecodeText(bytes);
    }
    return ArchiveReadOutcome::Read;
}

} // namespace vemra
