// Cost of the measures in degrees of visual angle against scoring itself:
// scoring a 256-item research (classification, statistics, results tables,
// archive text, and the rows of the database with its items) without a
// display geometry and with one, whose only difference is the measures of
// every item and of the research and the results line; and the measures
// alone.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>
#include <cstdio>
#include <random>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "database/ResearchDatabase.h"
#include "database/ResearchRow.h"
#include "run/ResearchState.h"
#include "scoring/ResearchResults.h"
#include "scoring/ResearchScore.h"
#include "scoring/VisualAngle.h"

using namespace vemra;

namespace {

using Clock = std::chrono::steady_clock;

// A finished research of 256 items on a 1920 x 1080 client area, each
// quadrant holding a quarter of the stimuli, the responses scattered.
ResearchState MakeResearch(bool with_geometry)
{
    ResearchState s;
    s.item_count = 256;
    s.centre_x = 960;
    s.centre_y = 540;
    s.circle_diameter = 26;
    s.circle_radius = 13;
    s.start_time = 10.0 / 24;
    AllocateItemArrays(s);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> dx(100, 900);
    std::uniform_int_distribution<int> dy(60, 500);
    std::normal_distribution<double> scatter(0.0, 25.0);
    for (int i = 0; i < s.item_count; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const int sign_x = (i % 4 == 0 || i % 4 == 3) ? -1 : 1;
        const int sign_y = i % 4 < 2 ? -1 : 1;
        s.stimulus[k] = Point{960 + sign_x * dx(random), 540 + sign_y * dy(random)};
        s.response[k] = Point{s.stimulus[k].x + static_cast<int>(scatter(random)),
                              s.stimulus[k].y + static_cast<int>(scatter(random))};
        const double ex = s.response[k].x - s.stimulus[k].x;
        const double ey = s.response[k].y - s.stimulus[k].y;
        const double d = std::sqrt(ex * ex + ey * ey);
        s.item_error[k] = d > 13.0 ? d - 13.0 : 0.0;
    }
    s.left_errors.assign(128, 0.0);
    s.right_errors.assign(128, 0.0);
    s.up_errors.assign(128, 0.0);
    s.down_errors.assign(128, 0.0);
    if (with_geometry) {
        s.display_geometry = DisplayGeometry{1920, 1080, 531.0, 298.7, 570.0, size_source_entered};
    }
    return s;
}

ScoreInput Input()
{
    ScoreInput in;
    in.name = QStringLiteral("ANA");
    in.surname = QStringLiteral("PERIC");
    in.age = QStringLiteral("30");
    in.gender = QStringLiteral("Female");
    in.form = 2;
    in.client_width = 1920;
    in.client_height = 1080;
    in.date = QDate(2026, 12, 22);
    in.end_time = 10.5 / 24;
    return in;
}

// Median time of one run of `work`, in microseconds, over `runs` runs.
template <typename Work>
double MedianMicroseconds(int runs, Work work)
{
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        const auto start = Clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

volatile std::size_t sink = 0;

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const ScoreInput input = Input();
    const int runs = 201;
    auto score = [&](bool with_geometry) {
        return MedianMicroseconds(runs, [&] {
            ResearchState state = MakeResearch(with_geometry);
            ResearchResults results;
            ScoreResearchData(state, results, input);
            // The rows it stores, items included.
            ResearchRow row;
            QString error;
            MakeResearchRow(state, results, input, 26, &row, &error);
            sink = sink + static_cast<std::size_t>(results.geometry_line.size() + row.item_rows.size());
        });
    };
    // Warm up, then alternate so that the machine's load falls on both alike.
    score(false);
    score(true);
    double plain = 0.0;
    double degrees = 0.0;
    for (int round = 0; round < 5; ++round) {
        plain += score(false) / 5.0;
        degrees += score(true) / 5.0;
    }

    // The measures alone, as scoring and the database rows compute them.
    const ResearchState state = MakeResearch(true);
    const double measures = MedianMicroseconds(runs * 5, [&] {
        std::vector<ItemAngles> items;
        items.reserve(256);
        for (int i = 0; i < state.item_count; ++i) {
            items.push_back(MeasureItem(state.display_geometry, ItemPositionsOf(state, i)));
        }
        const ResearchAngles research = MeasureResearch(state.display_geometry, items);
        sink = sink + static_cast<std::size_t>(GeometryLine(state.display_geometry, research).size());
    });

    const double items_only = MedianMicroseconds(runs * 5, [&] {
        double total = 0.0;
        for (int i = 0; i < state.item_count; ++i) {
            total += *MeasureItem(state.display_geometry, ItemPositionsOf(state, i)).distance_deg;
        }
        sink = sink + static_cast<std::size_t>(total);
    });
    // Scoring as the program does it, the research stored in an SQLite
    // database with its items (and its display) in one transaction.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Vemra.db"));
    QString error;
    double stored_plain = 0.0;
    double stored_degrees = 0.0;
    if (CreateDatabase(path, &error)) {
        ResearchDatabase con(QStringLiteral("bench"));
        if (con.open(path)) {
            auto stored = [&](bool with_geometry) {
                return MedianMicroseconds(41, [&] {
                    ResearchState st = MakeResearch(with_geometry);
                    ResearchResults results;
                    ScoreResearchData(st, results, input);
                    ResearchRow row;
                    QString e;
                    MakeResearchRow(st, results, input, 26, &row, &e);
                    sink = sink + static_cast<std::size_t>(InsertResearch(con, row, &e));
                });
            };
            stored(false);
            for (int round = 0; round < 3; ++round) {
                stored_plain += stored(false) / 3.0;
                stored_degrees += stored(true) / 3.0;
            }
        }
    }

    std::printf("Scoring a 256-item research and making its rows (median of %d runs, mean of 5 rounds)\n", runs);
    std::printf("  without a display geometry:   %9.1f us\n", plain);
    std::printf("  with one (the measures added): %9.1f us  (%+.2f %%)\n", degrees,
                100.0 * (degrees - plain) / plain);
    std::printf("  the measures of 256 items and the research, alone: %.1f us = %.2f %% of scoring\n",
                measures, 100.0 * measures / plain);
    std::printf("  of which the 256 items' measures: %.1f us\n", items_only);
    std::printf("Scoring with the research stored in an SQLite database (median of 41, mean of 3 rounds)\n");
    std::printf("  without a display geometry:   %9.1f us\n", stored_plain);
    std::printf("  with one:                     %9.1f us  (%+.2f %%)\n", stored_degrees,
                100.0 * (stored_degrees - stored_plain) / stored_plain);
    return 0;
}
