// Driving the task window through a research on its manual task timer
// (TimerVemra->SetManualForTesting(true)).
#pragma once

#include "run/ResearchState.h"
#include "run/SuperTimer.h"
#include "run/Unit2.h"

#include <QPoint>
#include <QTest>

namespace vemra::test {

// Runs the timer up to the response phase of the current item; returns the
// events it took.
inline int RunToResponse(TForm2* form)
{
    int events = 0;
    while (form->TimerVemra->Enabled() && events < 100000) {
        form->TimerVemra->Step();
        ++events;
    }
    return events;
}

// Clicks the current item's stimulus, where the person answers it exactly.
inline void ClickOnStimulus(TForm2* form)
{
    const Point s = Research().stimulus[std::size_t(Research().item_index)];
    QTest::mouseClick(form, Qt::LeftButton, {}, QPoint(s.x, s.y));
}

// Runs the current item to its response and answers it on its stimulus.
inline void AnswerOnStimulus(TForm2* form)
{
    RunToResponse(form);
    ClickOnStimulus(form);
    QTest::keyClick(form, Qt::Key_Return);
}

} // namespace vemra::test
