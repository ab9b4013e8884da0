/*
 * Turns the answers and errors held in a ResearchState into a ResearchResults and then into rows
 * for storage. ScoreResearchData goes first: it resets the sums and lists in the state, classifies
 * the items, fills the tables and charts and builds ArchiveText. MakeResearchRow afterwards reads
 * the figures back from the cell texts of Grid2 and Grid3 and, through MakeItemRows, of grid1. The
 * row and column numbers written by the one therefore have to match those read by the other. Both
 * take their error classes from DiagonalBin with the diagonal from ScreenDiagonal.
 */
#include "scoring/ResearchScore.h"

#include "database/ResearchRow.h"
#include "results/Statistics.h"
#include "run/FrameTiming.h"
#include "run/ResearchState.h"
#include "scoring/Archive.h"
#include "scoring/ResearchResults.h"
#include "scoring/ResultFormat.h"

#include <cmath>

namespace vemra {

namespace {

// Stands in a cell whose value could not be computed, as the last line of the legend explains.
const QString kStar = QStringLiteral("*");

// Fills columns 1 to 4 of one Grid2 row: mean, standard deviation, skewness and standard error.
// With 16 items and a deviation of 8, the last is 8 / 4 = 2, also in the LEFT row, whose list may
// hold just 8 values.
void FillDescriptiveRow(ResearchResults& results, int row, const std::vector<double>& values,
                        int item_count)
{
    const long double m = Mean(values);
    const long double sd = SampleStandardDeviation(values);
    results.Grid2.setCell(row, 1, FormatResult(m));
    results.Grid2.setCell(row, 2, FormatResult(sd));
    // With mean and deviation both 0 there is no spread whose asymmetry could be measured, so the
    // cell gets the star and Skewness is not called.
    results.Grid2.setCell(row, 3, (m == 0.0L && sd == 0.0L) ? kStar : FormatResult(Skewness(values)));
    // The standard error divides by the square root of the whole research's
    // item count, in the half-screen rows as well.
    results.Grid2.setCell(row, 4, FormatResult(sd / std::sqrt(static_cast<long double>(item_count))));
}

// Fills columns 1 to 6 of one Grid3 row. The t-test takes its degrees of freedom from the caller,
// while the F-test derives its own from the sizes of the two lists.
void FillInferentialRow(ResearchResults& results, int row, const std::vector<double>& first,
                        const std::vector<double>& second, int df)
{
    bool failed = false;
    // This call sets failed, so it has to run before the cells below test it. After a failure t is
    // not used, and columns 1 and 3 both show the star.
    const long double t = PairedTTest(first, second, failed);
    results.Grid3.setCell(row, 1, failed ? kStar : FormatResult(t));
    results.Grid3.setCell(row, 2, QString::number(df));
    results.Grid3.setCell(row, 3, failed ? kStar : FormatResult(TTestProbability(df, t)));

    // Each list's own size minus one: equal to df when both halves hold half
    // of the items, as the layouts place them.
    const int df1 = static_cast<int>(first.size()) - 1;
    // The size becomes an int before 1 is taken off, so an empty list gives -1 and not a huge
    // unsigned number.
    const int df2 = static_cast<int>(second.size()) - 1;
    const long double v1 = SampleVariance(first);
    const long double v2 = SampleVariance(second);
    // The second variance is the divisor, so F and its probability exist only when it is above 0.
    // Variances of 12 and 4 give F = 3. The degrees of freedom in column 5 are written in either
    // case, for instance "7/7" for two lists of 8.
    if (v2 > 0.0L) {
        const long double f = v1 / v2;
        results.Grid3.setCell(row, 4, FormatResult(f));
        results.Grid3.setCell(row, 6, FormatResult(FTestProbability(df1, df2, f)));
    } else {
        results.Grid3.setCell(row, 4, kStar);
        results.Grid3.setCell(row, 6, kStar);
    }
    results.Grid3.setCell(row, 5, QStringLiteral("%1/%2").arg(df1).arg(df2));
}

} // namespace

// Takes a zero-based item and gathers what MeasureItem needs: the centre, the stimulus, the
// response and the circle radius.
ItemPositions ItemPositionsOf(const ResearchState& state, int item)
{
    // A negative item turns into a very large index here, so the size checks below catch it as
    // well and use a default Point.
    const auto k = static_cast<std::size_t>(item);
    const Point s = k < state.stimulus.size() ? state.stimulus[k] : Point{};
    const Point p = k < state.response.size() ? state.response[k] : Point{};
    return ItemPositions{state.centre_x, state.centre_y, s.x, s.y, p.x, p.y, state.circle_radius};
}

// Measures from the stored positions without changing the state, for a research whose item angles
// were not kept by ScoreResearchData.
ResearchAngles MeasureResearch(const ResearchState& state)
{
    // Nothing is measured without a complete geometry; the caller gets a value-initialised result.
    if (!state.display_geometry.isComplete()) {
        return {};
    }
    std::vector<ItemAngles> items;
    items.reserve(static_cast<std::size_t>(std::max(0, state.item_count)));
    for (int i = 0; i < state.item_count; ++i) {
        items.push_back(MeasureItem(state.display_geometry, ItemPositionsOf(state, i)));
    }
    // This is the overload that takes a geometry and the item list, not a recursive call.
    return MeasureResearch(state.display_geometry, items);
}

// Length of the window's diagonal in pixels: 1600 by 1200 gives 2560000 + 1440000 = 4000000 and so
// 2000. The sum is made in 32-bit integers and has to fit in them.
double ScreenDiagonal(int width, int height)
{
    const std::int32_t squares = static_cast<std::int32_t>(width) * width +
                                 static_cast<std::int32_t>(height) * height;
    return std::sqrt(static_cast<double>(squares));
}

// Gives the class number 0 to 5 that indexes diagonal_bins, the columns of grid1b and the classes
// of FillBinChart.
int DiagonalBin(double error, double diagonal)
{
    // Only an error of exactly 0 is a hit; the smallest positive one already belongs to class 1.
    if (error == 0.0) {
        return 0;
    }
    const long double e = error;
    const long double d = diagonal;
    // The limits are tested in rising order, so each test relies on the earlier ones having
    // failed. With a diagonal of 2000, an error of 650 passes 200, 400 and 600 and stops below
    // 1000, which is class 4. An error equal to a limit goes to the class above, and class 5 has
    // no upper limit.
    if (e < 0.1L * d) {
        return 1;
    }
    if (e < 0.2L * d) {
        return 2;
    }
    if (e < 0.3L * d) {
        return 3;
    }
    if (e < 0.5L * d) {
        return 4;
    }
    return 5;
}

double RunDuration(double start_time, double end_time)
{
    // Whole units are dropped, so a difference of 1.25 gives 0.25. fmod keeps the sign of the
    // difference, so an end before the start needs the step below: from 0.75 to 0.25 is -0.5,
    // which becomes 0.5.
    double duration = std::fmod(end_time - start_time, 1.0);
    if (duration < 0.0) {
        duration += 1.0;
    }
    return duration;
}

// Gives the expected answer as text, because scoring compares it with the answer text. Task 1 uses
// the digit strings and task 2 the flash counts in decimal; another task number or an item without
// data gives a null text.
QString SecondTaskStimulus(const ResearchState& state, int second, int item)
{
    const auto k = static_cast<std::size_t>(item);
    if (second == 1) {
        return item < state.digit_strings.size() ? state.digit_strings.at(item) : QString();
    }
    if (second == 2) {
        return k < state.flash_counts.size() ? QString::number(state.flash_counts[k]) : QString();
    }
    return QString();
}

// The order of the steps matters: the subject name is needed by the chart titles, the headings are
// written before the cells, and the archive tail is added once the tables are complete.
void ScoreResearchData(ResearchState& state, ResearchResults& results, const ScoreInput& input)
{
    const int n = state.item_count;
    // n stays signed for the table rows, while count is the size for vectors, where a negative
    // number would turn into a huge one.
    const auto count = static_cast<std::size_t>(std::max(0, n));
    const bool with_second = input.second == 1 || input.second == 2;

    // Clocks and flags.
    state.running = false;
    state.research_saved = false;
    // Stored before the next line, which computes the duration from the state's own start and end.
    state.end_time = input.end_time;
    state.duration = RunDuration(state.start_time, state.end_time);

    // Header and archive head.
    results.header.clear();
    results.timing_line = TimingLine(state.item_timing, input.timer2);
    // The measures in degrees, kept for the research's rows.
    state.item_angles.clear();
    // The list ends with one entry per item or, without a complete geometry, with none.
    // MakeResearchRow and MakeItemRows compare its size with the item count to tell whether these
    // measures can be used.
    if (state.display_geometry.isComplete()) {
        state.item_angles.reserve(count);
        for (int i = 0; i < n; ++i) {
            state.item_angles.push_back(MeasureItem(state.display_geometry, ItemPositionsOf(state, i)));
        }
    }
    state.research_angles = MeasureResearch(state.display_geometry, state.item_angles);
    results.geometry_line = GeometryLine(state.display_geometry, state.research_angles);
    state.ArchiveText.clear();
    // Set before the head and the charts, which all take the name from here and so show the same
    // shortened text.
    state.subject_name = CutToCharacters(input.name + QLatin1Char(' ') + input.surname, max_text_length);
    ArchiveHead head;
    head.subject_name = state.subject_name;
    head.age = input.age;
    head.gender = input.gender;
    head.field1 = input.field1;
    head.field2 = input.field2;
    head.field3 = input.field3;
    head.form = QString::number(input.form);
    head.items = QString::number(n);
    head.diameter = QString::number(state.circle_diameter);
    head.second = QString::number(input.second);
    head.second_cnt = QString::number(input.second_cnt);
    head.timer1 = QString::number(input.timer1);
    head.timer2 = QString::number(input.timer2);
    head.timer3 = QString::number(input.timer3);
    head.width = QString::number(input.client_width);
    head.height = QString::number(input.client_height);
    head.date = ShortDateText(input.date);
    head.duration = LongTimeText(state.duration);
    AddArchiveHeaderLines(results, head);
    // Only the head so far. The tail is appended at the very end, since it is made from the
    // finished results and state.
    state.ArchiveText = ArchiveHeadText(head);

    // Headings, then the item chart.
    SetUpHeadings(results);
    // Always has count entries, so the loops below can index it without a check. An item without a
    // recorded error counts as 0 and therefore as a hit.
    std::vector<double> errors(count, 0.0);
    for (std::size_t i = 0; i < count && i < state.item_error.size(); ++i) {
        errors[i] = state.item_error[i];
    }
    FillItemChart(results, n, errors, state.subject_name);

    // Classification by diagonal bin, quadrant and half. The direction
    // lists hold every item of their side, however many the layout put there.
    const double diagonal = ScreenDiagonal(input.client_width, input.client_height);
    const int cx = state.centre_x;
    const int cy = state.centre_y;
    // The sums, bins and lists are reset here because the loop only adds to them; scoring the same
    // state again would otherwise count its items twice.
    state.total_error = 0.0;
    state.diagonal_bins = {};
    state.sum_up_left = state.sum_up_right = state.sum_down_left = state.sum_down_right = 0.0;
    state.left_errors.clear();
    state.right_errors.clear();
    state.up_errors.clear();
    state.down_errors.clear();
    for (std::size_t i = 0; i < count; ++i) {
        const double e = errors[i];
        const Point s = i < state.stimulus.size() ? state.stimulus[i] : Point{};
        state.total_error += e;
        ++state.diagonal_bins[static_cast<std::size_t>(DiagonalBin(e, diagonal))];
        // All four tests are strict, so a stimulus exactly on a centre line adds to no quadrant
        // sum, though it counts in the total and in the lists below. With the centre at (500,
        // 400), a stimulus at (500, 100) goes to no quadrant but to right_errors and up_errors.
        if (s.x < cx && s.y < cy) {
            state.sum_up_left += e;
        } else if (s.x > cx && s.y < cy) {
            state.sum_up_right += e;
        } else if (s.x < cx && s.y > cy) {
            state.sum_down_left += e;
        } else if (s.x > cx && s.y > cy) {
            state.sum_down_right += e;
        }
        (s.x < cx ? state.left_errors : state.right_errors).push_back(e);
        (s.y < cy ? state.up_errors : state.down_errors).push_back(e);
    }
    FillQuadrantChart(results, state.sum_up_left, state.sum_up_right, state.sum_down_left,
                      state.sum_down_right, state.subject_name);

    // The item table and the second task.
    const int columns = with_second ? 5 : 2;
    // One heading row, n item rows and one row for the total: 12 items need 14 rows, with the
    // total in row 13. SetUpHeadings has already emptied the table, so a larger earlier research
    // leaves no old texts behind.
    results.grid1.resize(n + 2, columns);
    state.second_task_errors = 0;
    if (with_second) {
        // Columns 2 to 4 exist only after the resize to 5 columns, so their headings cannot be
        // written any earlier.
        for (int c = 2; c < 5; ++c) {
            results.grid1.setCell(0, c, SecondTaskHeadings().at(c - 2));
        }
    }
    for (int i = 0; i < n; ++i) {
        results.grid1.setCell(i + 1, 0, QString::number(i + 1));
        results.grid1.setCell(i + 1, 1, FormatResult(errors[static_cast<std::size_t>(i)]));
        if (with_second) {
            const QString stimulus = SecondTaskStimulus(state, input.second, i);
            // A missing answer is an empty text and takes part in the comparison. The texts have
            // to match exactly: "07" is an error where "7" is expected.
            const QString answer = i < state.answers.size() ? state.answers.at(i) : QString();
            const bool ok = answer == stimulus;
            if (!ok) {
                ++state.second_task_errors;
            }
            results.grid1.setCell(i + 1, 2, stimulus);
            results.grid1.setCell(i + 1, 3, answer);
            results.grid1.setCell(i + 1, 4, ok ? QStringLiteral("OK") : QStringLiteral("Error"));
        }
    }
    results.grid1.setCell(n + 1, 0, QStringLiteral("Total error:"));
    results.grid1.setCell(n + 1, 1, FormatResult(state.total_error));
    if (with_second) {
        results.grid1.setCell(n + 1, 4, QString::number(state.second_task_errors));
        // Appended after the archive header lines, because the count is known only after the item
        // loop.
        AddHeaderLine(results, QStringLiteral("Items count with error in second task"),
                      QString::number(state.second_task_errors));
    }

    // The bin chart and table.
    FillBinChart(results, state.diagonal_bins, state.subject_name);
    // The class number is also the column of grid1b, whose row 0 holds the class headings.
    for (int c = 0; c < 6; ++c) {
        results.grid1b.setCell(1, c, QString::number(state.diagonal_bins[static_cast<std::size_t>(c)]));
    }

    // Descriptive statistics.
    FillDescriptiveRow(results, 1, state.left_errors, n);
    // The row numbers follow the headings set by SetUpHeadings: 1 LEFT, 2 RIGHT, 3 UP, 4 DOWN and
    // 5 TOTAL, which takes all errors.
    FillDescriptiveRow(results, 2, state.right_errors, n);
    FillDescriptiveRow(results, 3, state.up_errors, n);
    FillDescriptiveRow(results, 4, state.down_errors, n);
    FillDescriptiveRow(results, 5, errors, n);

    // Inferential statistics.
    const int df = n / 2 - 1;
    // Row 1 is LEFT-RIGHT and row 2 is UP-DOWN. Both use n / 2 - 1 degrees of freedom, as for n /
    // 2 pairs: 16 items give 7.
    FillInferentialRow(results, 1, state.left_errors, state.right_errors, df);
    FillInferentialRow(results, 2, state.up_errors, state.down_errors, df);

    // The archive tail.
    state.ArchiveText += ArchiveTailText(results, state);
}

// Builds the row in a local value and copies it out only at the end, so *row is untouched when the
// result is false. Both pointers may be null.
bool MakeResearchRow(const ResearchState& state, const ResearchResults& results,
                     const ScoreInput& input, int diameter_setting, ResearchRow* row,
                     QString* error)
{
    ResearchRow r;
    r.uuid = state.research_uuid;
    r.name_ = input.name;
    r.surname = input.surname;
    r.field1 = input.field1;
    r.field2 = input.field2;
    r.field3 = input.field3;
    // Has to follow the assignments of the text fields above, which it works on.
    TrimSubjectTexts(r);
    // An age that is not a whole number is stored as 0, since toInt reports no failure here.
    r.age = input.age.trimmed().toInt();
    r.gender = input.gender == QLatin1String("Female") ? QStringLiteral("F") : QStringLiteral("M");
    r.form = input.form;
    r.items = state.item_count;
    // The diameter comes from the caller's setting, not from circle_diameter in the state, which
    // the archive head uses.
    r.diameter = diameter_setting;
    r.timer1 = input.timer1;
    r.timer2 = input.timer2;
    r.timer3 = input.timer3;
    r.width = input.client_width;
    r.height = input.client_height;
    r.second = input.second;
    r.second_cnt = input.second_cnt;
    r.second_error = state.second_task_errors;
    r.bins = state.diagonal_bins;
    r.duration = DurationTimeOfDay(state.duration);

    bool all_numbers = true;
    QString bad_cell;
    // Reads one figure back from its shown text. Only a cell that clears ok is a failure; an empty
    // value with ok still set is stored as it is. After the first bad cell the reading goes on,
    // but bad_cell keeps that first text.
    auto cell = [&](const ResultGrid& grid, int rowIndex, int column) {
        bool ok = true;
        const QString text = grid.cell(rowIndex, column);
        std::optional<double> value = ResultCellValue(text, &ok);
        if (!ok && all_numbers) {
            all_numbers = false;
            bad_cell = text;
        }
        return value;
    };
    // Column 1 holds the mean and column 2 the deviation, as FillDescriptiveRow wrote them. Moving
    // a column there means changing the numbers here too.
    const ResultGrid& g2 = results.Grid2;
    r.ML = cell(g2, 1, 1);
    r.SDL = cell(g2, 1, 2);
    r.MR = cell(g2, 2, 1);
    r.SDR = cell(g2, 2, 2);
    r.MU = cell(g2, 3, 1);
    r.SDU = cell(g2, 3, 2);
    r.MD = cell(g2, 4, 1);
    r.SDD = cell(g2, 4, 2);
    r.M = cell(g2, 5, 1);
    r.SD = cell(g2, 5, 2);
    // Only the probabilities are stored: column 3 of the t-test and column 6 of the F-test.
    const ResultGrid& g3 = results.Grid3;
    r.t_p_LR = cell(g3, 1, 3);
    r.t_p_UD = cell(g3, 2, 3);
    r.ANOVA_p_LR = cell(g3, 1, 6);
    r.ANOVA_p_UD = cell(g3, 2, 6);
    r.item_rows = MakeItemRows(state, results, input.client_width, input.client_height,
                               state.centre_x, state.centre_y);
    r.marker_rows = state.markers;
    // A run's display, with whatever of its geometry the station has; an
    // opened archive has none unless its display is given.
    if (state.display_geometry.width_px > 0 && state.display_geometry.height_px > 0) {
        r.display = state.display_geometry;
        // A full list means that scoring measured every item, so its summary is reused; otherwise
        // the research is measured now. With an incomplete geometry that gives an empty result.
        r.display_angles = state.item_angles.size() == static_cast<std::size_t>(state.item_count)
                               ? state.research_angles
                               : MeasureResearch(state);
    }
    // Stricter than the statistics above: an item has to have an error value, so an empty one
    // makes the whole row fail. The item number starts at 1 and is therefore also its row in
    // grid1.
    for (const ItemRow& item : r.item_rows) {
        if (!item.error && all_numbers) {
            all_numbers = false;
            bad_cell = results.grid1.cell(item.item, 1);
        }
    }
    if (!all_numbers) {
        if (error) {
            *error = QStringLiteral("The result \"%1\" is not a number.").arg(bad_cell);
        }
        return false;
    }
    if (row) {
        *row = r;
    }
    return true;
}

// Makes one row per item from the state's positions and the texts of grid1, which therefore has to
// be filled first. Window size and centre are parameters, so the caller decides which ones the
// classes and sides refer to.
std::vector<ItemRow> MakeItemRows(const ResearchState& state, const ResearchResults& results,
                                  int client_width, int client_height, int centre_x, int centre_y)
{
    const double diagonal = ScreenDiagonal(client_width, client_height);
    // The table's width tells whether there was a second task: scoring gives it 5 columns with one
    // and 2 without.
    const bool with_second = results.grid1.columnCount() >= 5;
    std::vector<ItemRow> rows;
    const int n = state.item_count;
    for (int i = 0; i < n; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const Point s = k < state.stimulus.size() ? state.stimulus[k] : Point{};
        const Point p = k < state.response.size() ? state.response[k] : Point{};
        ItemRow item;
        item.item = i + 1;
        item.stimulus_x = s.x;
        item.stimulus_y = s.y;
        item.response_x = p.x;
        item.response_y = p.y;
        item.error = ResultCellValue(results.grid1.cell(i + 1, 1));
        // The class comes from the error in the state, not from the cell text, so it is found from
        // the same number as in scoring. A missing error counts as 0 here as well.
        item.error_class = DiagonalBin(k < state.item_error.size() ? state.item_error[k] : 0.0, diagonal);
        // A stimulus exactly on the centre line is "R" and, below, "D", which matches the lists
        // ScoreResearchData fills.
        item.side_lr = s.x < centre_x ? QStringLiteral("L") : QStringLiteral("R");
        item.side_ud = s.y < centre_y ? QStringLiteral("U") : QStringLiteral("D");
        // An item without recorded timing keeps the default timing of a new ItemRow.
        if (k < state.item_timing.size()) {
            item.timing = state.item_timing[k];
        }
        // As scoring measured it, or measured here for a research that was
        // not scored (an archive given its display).
        item.angles = k < state.item_angles.size() && state.item_angles.size() == static_cast<std::size_t>(n)
                          ? state.item_angles[k]
                          : MeasureItem(state.display_geometry, ItemPositionsOf(state, i));
        // Without a second task the three texts stay as a new ItemRow has them, which keeps that
        // case apart from an answer left empty.
        if (with_second) {
            // A cell left empty (no answer typed) is an empty text, not NULL.
            auto cell = [&](int column) {
                const QString text = results.grid1.cell(i + 1, column);
                return text.isNull() ? QStringLiteral("") : text;
            };
            item.second_stimulus = cell(2);
            item.second_answer = cell(3);
            item.second_result = cell(4);
        }
        rows.push_back(item);
    }
    return rows;
}

} // namespace vemra
