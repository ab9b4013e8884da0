// A finished research ready for scoring, without the windows: a 1024 x 768
// client area (diagonal 1280, centre 512, 384) whose i-th stimulus lies in
// the quadrants in turn (up left, up right, down right, down left), each
// response on its stimulus and each item's error as given, started at 10:00
// and ended at 10:30 on 22 December 2026; the subject ANA PERIĆ, 30, Female,
// pseudorandom form. Change any part before score().
#pragma once

#include "run/ResearchState.h"
#include "scoring/ResearchResults.h"
#include "scoring/ResearchScore.h"

#include <QDate>
#include <QString>

#include <vector>

namespace vemra::test {

struct ScoredResearch {
    ResearchState state;
    ResearchResults results;
    ScoreInput input;

    void score() { ScoreResearchData(state, results, input); }
};

inline ScoredResearch MakeScoredResearch(const std::vector<double>& errors, int second = 0)
{
    ScoredResearch r;
    ResearchState& s = r.state;
    s.item_count = int(errors.size());
    s.centre_x = 512;
    s.centre_y = 384;
    s.circle_diameter = 26;
    s.start_time = 10.0 / 24;
    AllocateItemArrays(s);
    const Point corners[4] = {{200, 100}, {800, 100}, {800, 600}, {200, 600}};
    for (std::size_t i = 0; i < errors.size(); ++i) {
        s.stimulus[i] = corners[i % 4];
        s.response[i] = corners[i % 4];
        s.item_error[i] = errors[i];
    }
    ScoreInput& in = r.input;
    in.name = QStringLiteral("ANA");
    in.surname = QStringLiteral("PERIĆ");
    in.age = QStringLiteral("30");
    in.gender = QStringLiteral("Female");
    in.form = 2;
    in.second = second;
    in.client_width = 1024;
    in.client_height = 768;
    in.date = QDate(2026, 12, 22);
    in.end_time = 10.5 / 24;
    return r;
}

} // namespace vemra::test
