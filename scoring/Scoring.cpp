#include "scoring/Scoring.h"

#include "run/Unit2.h"

void ScoreResearch()
{
    if (Form2) {
        Form2->close();
    }
}
