/*
 * Turns an archive file into the row that the database would hold for its research.
 * ReadArchiveResearch first runs the full loader, which checks the text and fills the results and
 * the state. It then reads the head a second time for the values the loader does not hand out,
 * restores what scoring would have known, and lets MakeResearchRow build the row. The helpers
 * before it bring numbers, durations and dates written on another computer into a form this one
 * can read.
 */
#include "scoring/ArchiveRows.h"

#include "base/Locale.h"
#include "base/Rounding.h"
#include "database/ResearchRow.h"
#include "run/ResearchState.h"
#include "scoring/Archive.h"
#include "scoring/ResearchResults.h"
#include "scoring/ResearchScore.h"

#include <QLocale>
#include <QRegularExpression>

namespace vemra {

namespace {

// Text that is not a number gives 0, without any report.
int Number(const QString& field)
{
    return field.trimmed().toInt();
}

// "hh:mm:ss" with any time separator, as the archive's header shows it.
QTime DurationOf(const QString& field)
{
    const QStringList parts = field.trimmed().split(QRegularExpression(QStringLiteral("\\D+")), Qt::SkipEmptyParts);
    // Exactly three groups of digits are required, so "00:20:00" and "00.20.00" are read while
    // "20:00" gives a null time.
    if (parts.size() != 3) {
        return QTime();
    }
    return QTime(parts[0].toInt(), parts[1].toInt(), parts[2].toInt());
}

// The result cells hold the decimal separator of the computer that wrote
// the archive; a number written with the other one is read as that number
// (the cells never group digits, so either separator is unambiguous).
void UseSystemSeparator(ResultGrid& grid, int first_row, int last_row, int first_column, int last_column)
{
    const QString separator = DecimalSeparator();
    const QString other = separator == QLatin1String(".") ? QStringLiteral(",") : QStringLiteral(".");
    for (int r = first_row; r <= last_row && r < grid.rowCount(); ++r) {
        for (int c = first_column; c <= last_column && c < grid.columnCount(); ++c) {
            bool ok = true;
            const QString cell = grid.cell(r, c);
            ResultCellValue(cell, &ok);
            // A cell that already reads as a number is left alone, and so is one without the other
            // separator, such as plain text.
            if (ok || !cell.contains(other)) {
                continue;
            }
            QString changed = cell;
            changed.replace(other, separator);
            ResultCellValue(changed, &ok);
            // Stored only if the exchange really made a number: with a system separator of ",",
            // "12.5" becomes "12,5", while a text that merely contains a point keeps it.
            if (ok) {
                grid.setCell(r, c, changed);
            }
        }
    }
}

QDate InThisCentury(QDate date, bool two_digit_year)
{
    if (date.isValid() && two_digit_year && date.year() < 2000) {
        // Adds the fewest whole centuries that reach 2000 or later. For 1924 it is (76 + 99) / 100
        // = 1 century, giving 2024; for a bare 24 it is (1976 + 99) / 100 = 20, also giving 2024.
        date = date.addYears(100 * ((2000 - date.year() + 99) / 100));
    }
    return date;
}

} // namespace

QDate ArchiveDate(const QString& field)
{
    const QString text = field.trimmed();
    if (text.isEmpty()) {
        return QDate();
    }
    const QLocale locale;
    // This computer's own formats come first, since a date saved here needs no guess about its
    // order. Only a text that fits neither goes on to the numeric pattern.
    for (const QLocale::FormatType type : {QLocale::ShortFormat, QLocale::LongFormat}) {
        const QString format = locale.dateFormat(type);
        const QDate d = locale.toDate(text, format);
        if (d.isValid()) {
            // A format without "yyyy" has a two-digit year, which QLocale places in the 1900s, so
            // it must be moved. A year written in full stays as it is.
            return InThisCentury(d, !format.contains(QLatin1String("yyyy")));
        }
    }
    // The \2 demands the same separator in both places, so "12.3/2024" does not match. Blanks
    // around the separators and one closing point are allowed.
    static const QRegularExpression numeric(
        QStringLiteral("^(\\d{1,4})\\s*([./-])\\s*(\\d{1,2})\\s*\\2\\s*(\\d{1,4})\\.?$"));
    const QRegularExpressionMatch m = numeric.match(text);
    if (!m.hasMatch()) {
        return QDate();
    }
    const QString first = m.captured(1);
    const QChar separator = m.captured(2).at(0);
    const QString last = m.captured(4);
    const int a = first.toInt();
    const int b = m.captured(3).toInt();
    const int c = last.toInt();
    // Four digits in front can only be the year, whatever the separator: "2024-05-17" is 17 May
    // 2024. The last number must then be a day of at most two digits.
    if (first.size() == 4) {
        return last.size() <= 2 ? QDate(a, b, c) : QDate();
    }
    if (last.size() != 2 && last.size() != 4) {
        return QDate();
    }
    int day = a;
    int month = b;
    if (separator == QLatin1Char('/')) {
        const QString own = locale.dateFormat(QLocale::ShortFormat);
        const bool own_slashed = own.contains(QLatin1Char('/'));
        bool month_first = false;
        // A number above 12 cannot be a month and settles the order: "25/03/2024" is day first and
        // "03/25/2024" month first. "03/04/2024" settles nothing and needs the locale's format, if
        // that uses "/" too; otherwise the date stays null.
        if (a > 12 && b <= 12) {
            month_first = false;
        } else if (b > 12 && a <= 12) {
            month_first = true;
        } else if (own_slashed) {
            // The order of the letters in the format decides: in "M/d/yy" the M stands at 0 and
            // the d at 2, so the month is first.
            month_first = own.indexOf(QLatin1Char('M')) < own.indexOf(QLatin1Char('d'));
        } else {
            return QDate();
        }
        if (month_first) {
            day = b;
            month = a;
        }
    }
    return InThisCentury(QDate(c, month, day), last.size() == 2);
}

// The order differs from the archive's: `second` and `second_cnt` follow `height` here, but stand
// before the timers in the file. The names therefore cannot be paired with head fields by
// position.
QStringList ArchiveResearchColumns()
{
    return {QStringLiteral("age"),          QStringLiteral("gender"),     QStringLiteral("field1"),
            QStringLiteral("field2"),       QStringLiteral("field3"),     QStringLiteral("form"),
            QStringLiteral("items"),        QStringLiteral("diameter"),   QStringLiteral("timer1"),
            QStringLiteral("timer2"),       QStringLiteral("timer3"),     QStringLiteral("width"),
            QStringLiteral("height"),       QStringLiteral("second"),     QStringLiteral("second_cnt"),
            QStringLiteral("second_error"), QStringLiteral("no_error"),   QStringLiteral("error_10"),
            QStringLiteral("error_20"),     QStringLiteral("error_30"),   QStringLiteral("error_50"),
            QStringLiteral("error_100"),    QStringLiteral("M"),          QStringLiteral("SD"),
            QStringLiteral("ML"),           QStringLiteral("SDL"),        QStringLiteral("MR"),
            QStringLiteral("SDR"),          QStringLiteral("MU"),         QStringLiteral("SDU"),
            QStringLiteral("MD"),           QStringLiteral("SDD"),        QStringLiteral("t_p_LR"),
            QStringLiteral("t_p_UD"),       QStringLiteral("ANOVA_p_LR"), QStringLiteral("ANOVA_p_UD"),
            QStringLiteral("duration")};
}

// The outputs `row` and `identity` are written only after every step has succeeded, so a false
// result leaves them as they were. Each pointer except `geometry` is an output and may be null.
bool ReadArchiveResearch(const QString& path, ResearchRow* row, QString* error, ArchiveIdentity* identity,
                         const DisplayGeometry* geometry)
{
    auto fail = [error](const QString& text) {
        if (error) {
            *error = text;
        }
        return false;
    };
    QString text;
    QString read_error;
    switch (ReadArchiveFile(path, &text, &read_error)) {
    case ArchiveReadOutcome::Read:
        break;
    case ArchiveReadOutcome::TooLarge:
        // A file over the size limit gets the same message as a text that is no archive.
        return fail(ArchiveLoadMessage(ArchiveLoadOutcome::Unsupported));
    case ArchiveReadOutcome::Failed:
        return fail(read_error);
    }
    ResearchResults results;
    ResearchState state;
    const ArchiveLoadOutcome outcome = OpenArchiveText(text, results, state);
    if (outcome != ArchiveLoadOutcome::Loaded) {
        return fail(ArchiveLoadMessage(outcome));
    }

    // The head, fields 2 to 19, in the order the archive writes them.
    ArchiveReader reader(text);
    reader.next();  // the magic
    ArchiveHead head;
    for (QString* field : ArchiveHeadFields(head)) {
        *field = reader.next();
    }
    ScoreInput input;
    input.gender = head.gender;
    input.age = head.age;
    input.field1 = head.field1;
    input.field2 = head.field2;
    input.field3 = head.field3;
    input.form = Number(head.form);
    input.second = Number(head.second);
    input.second_cnt = Number(head.second_cnt);
    input.timer1 = Number(head.timer1);
    input.timer2 = Number(head.timer2);
    input.timer3 = Number(head.timer3);
    input.client_width = Number(head.width);
    input.client_height = Number(head.height);

    // What scoring had counted, as the loaded tables show it.
    const int n = state.item_count;
    // Must come before MakeResearchRow, which is given these grids. Row 0 is left out in all
    // three, and in Grid2 and Grid3 column 0 as well.
    UseSystemSeparator(results.grid1, 1, n, 1, 1);
    UseSystemSeparator(results.Grid2, 1, results.Grid2.rowCount() - 1, 1, results.Grid2.columnCount() - 1);
    UseSystemSeparator(results.Grid3, 1, results.Grid3.rowCount() - 1, 1, results.Grid3.columnCount() - 1);
    // Column 4 exists only in the five-column table. A choice above 0 cannot have been stored as
    // "0", so the loader has made five columns whenever this cell is read.
    state.second_task_errors = input.second > 0 ? Number(results.grid1.cell(n + 1, 4)) : 0;
    for (int c = 0; c < 6; ++c) {
        state.diagonal_bins[static_cast<std::size_t>(c)] = Number(results.grid1b.cell(1, c));
    }
    // Divided by 2.0 so that the half of an odd size reaches the rounding: a width of 1365 gives
    // 682.5.
    state.centre_x = RoundHalfEven(input.client_width / 2.0);
    state.centre_y = RoundHalfEven(input.client_height / 2.0);
    // The circle's radius as scoring takes it, and the display the archive
    // was run on when the caller knows it: the positions are pixels of the
    // client area, centred on the cross.
    state.circle_radius = state.circle_diameter / 2;
    if (geometry) {
        state.display_geometry = *geometry;
    }

    ResearchRow r;
    QString cell_error;
    if (!MakeResearchRow(state, results, input, state.circle_diameter, &r, &cell_error)) {
        return fail(cell_error);
    }
    // Taken from the head's text and set on the finished row. A duration that cannot be read stays
    // a null time and does not fail the import.
    r.duration = DurationOf(head.duration);
    if (row) {
        *row = r;
    }
    if (identity) {
        // Trimmed because the reader keeps blanks before the ";". A date that cannot be read
        // leaves a null date, and the result is still true.
        identity->name = head.subject_name.trimmed();
        identity->date = ArchiveDate(head.date);
    }
    return true;
}

} // namespace vemra
