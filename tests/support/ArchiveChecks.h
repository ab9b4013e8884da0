// What any archive the loader reads must leave behind, whatever the file:
// shared by the corpus test and the fuzz target.
#pragma once

#include "run/ResearchState.h"
#include "scoring/Archive.h"
#include "scoring/ResearchResults.h"
#include "scoring/ResultFormat.h"

#include <QString>

#include <cmath>

namespace vemra::test {

inline QString GridShapeViolation(const char* name, const ResultGrid& grid, int rows, int columns)
{
    if (grid.rowCount() == rows && grid.columnCount() == columns) {
        return QString();
    }
    return QStringLiteral("%1 is %2 x %3, not %4 x %5")
        .arg(QLatin1String(name))
        .arg(grid.rowCount())
        .arg(grid.columnCount())
        .arg(rows)
        .arg(columns);
}

// The research loaded from `text` written again as archive text: the head
// as the file has it (the name as loaded, that is cut), the rest from what
// was loaded.
inline QString RewrittenArchive(const QString& text, const ResearchResults& results,
                                const ResearchState& state)
{
    ArchiveReader reader(text);
    reader.next();  // the magic
    ArchiveHead head;
    QString* fields[] = {&head.subject_name, &head.age, &head.gender, &head.field1, &head.field2,
                         &head.field3, &head.form, &head.items, &head.diameter, &head.second,
                         &head.second_cnt, &head.timer1, &head.timer2, &head.timer3, &head.width,
                         &head.height, &head.date, &head.duration};
    for (QString* field : fields) {
        *field = reader.next();
    }
    head.subject_name = state.subject_name;
    return ArchiveHeadText(head) + ArchiveTailText(results, state);
}

// The values a research is judged by, as they would be written.
inline QString ResearchValuesText(const ResearchResults& results, const ResearchState& state)
{
    QString values = state.subject_name + QLatin1Char('|') + QString::number(state.item_count) +
                     QLatin1Char('|') + QString::number(state.circle_diameter) + QLatin1Char('|') +
                     results.header + QLatin1Char('|') + FormatResult(state.total_error);
    return values + QLatin1Char('|') + ArchiveTailText(results, state);
}

// An empty text when `state` and `results`, after OpenArchiveText(text)
// gave `outcome`, are as a load must leave them; otherwise what is wrong.
// A loaded research must also open again, to the same values, from the
// archive text it would be written as.
inline QString ArchiveLoadViolation(const QString& text, ArchiveLoadOutcome outcome,
                                    const ResearchResults& results, const ResearchState& state)
{
    const int n = state.item_count;
    if (n < 0 || n > max_archive_items) {
        return QStringLiteral("item count %1 out of bounds").arg(n);
    }
    if (outcome != ArchiveLoadOutcome::Loaded) {
        return QString();
    }
    if (n < 1) {
        return QStringLiteral("loaded with item count %1").arg(n);
    }
    const auto size = std::size_t(n);
    if (state.stimulus.size() != size || state.response.size() != size ||
        state.item_error.size() != size || results.Chart1.points.size() != size) {
        return QStringLiteral("a list of the items is not %1 long").arg(n);
    }
    if (state.circle_diameter <= 0) {
        return QStringLiteral("diameter %1").arg(state.circle_diameter);
    }
    const int columns = results.grid1.columnCount();
    for (const QString& shape :
         {GridShapeViolation("grid1", results.grid1, n + 2, columns == 2 ? 2 : 5),
          GridShapeViolation("grid1b", results.grid1b, 2, 6),
          GridShapeViolation("Grid2", results.Grid2, 6, 5),
          GridShapeViolation("Grid3", results.Grid3, 3, 7)}) {
        if (!shape.isEmpty()) {
            return shape;
        }
    }
    double total = 0.0;
    for (const double e : state.item_error) {
        if (!std::isfinite(e) || e < 0.0) {
            return QStringLiteral("item error %1").arg(e);
        }
        total += e;
    }
    if (total != state.total_error) {
        return QStringLiteral("total error %1, the errors add up to %2").arg(state.total_error).arg(total);
    }
    for (const double sum : {state.sum_up_left, state.sum_up_right, state.sum_down_left, state.sum_down_right}) {
        if (!std::isfinite(sum) || sum < 0.0) {
            return QStringLiteral("quadrant sum %1").arg(sum);
        }
    }

    const QString rewritten = RewrittenArchive(text, results, state);
    ResearchResults again_results;
    ResearchState again;
    const ArchiveLoadOutcome again_outcome = OpenArchiveText(rewritten, again_results, again);
    if (again_outcome != ArchiveLoadOutcome::Loaded) {
        return QStringLiteral("the research written again does not open: %1")
            .arg(ArchiveLoadMessage(again_outcome));
    }
    if (ResearchValuesText(again_results, again) != ResearchValuesText(results, state)) {
        return QStringLiteral("the research written again opens to other values");
    }
    return QString();
}

} // namespace vemra::test
