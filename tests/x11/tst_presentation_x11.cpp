// A research presented through the X Present extension on Xvfb's simulated
// display: every item locked to frames, every presented frame's completion
// event kept, and the stored stimulus frames and duration agreeing with the
// completions of the frames that showed the circle.
#include "support/AppFixture.h"

#include "run/FramePresenter.h"
#include "run/Random.h"
#include "run/Unit2.h"
#include "settings/ResearchSettings.h"
#include "settings/Unit5.h"

#include <QScreen>
#include <QToolButton>
#include <QPushButton>
#include <QtTest>

#include <cmath>
#include <ctime>
#include <map>

using namespace vemra;

class TestPresentationX11 : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void researchLockedToFrames_data();
    void researchLockedToFrames();
    void nextResearchInItsOwnColours();
    void startShowsRunSurfaceAtOnce();
    void screenShowsEachPicture_data();
    void screenShowsEachPicture();
};

void TestPresentationX11::researchLockedToFrames_data()
{
    QTest::addColumn<int>("stimulus_ms");
    QTest::newRow("100 ms") << 100;
    QTest::newRow("2000 ms") << 2000;
}

void TestPresentationX11::researchLockedToFrames()
{
    QFETCH(int, stimulus_ms);
    FixRandomSeedForTesting(3u);
    test::AppFixture app;
    QVERIFY(app.createDatabase());
    app.start();
    ResearchSettings& settings = Form5->settings;
    settings.second = NoSecondTask;
    settings.items = 4;
    settings.timer1 = 1000;
    settings.timer2 = stimulus_ms;
    settings.timer3 = 500;
    TForm2* form = Form2;
    QVERIFY(form->Frames->Available());

    // What each presented frame showed, as the window stepped it.
    std::map<int, bool> circle_in_frame;
    const auto step = form->Frames->step;
    form->Frames->step = [&](int frame) {
        const FrameStep s = step(frame);
        circle_in_frame[frame] = !form->Shape1->isHidden();
        return s;
    };

    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    QTest::mouseClick(form->Next, Qt::LeftButton);
    QTest::mouseClick(form->StartTask, Qt::LeftButton);
    QVERIFY(form->FrameLocked());
    const double period = form->Frames->PeriodMs();
    // Xvfb's simulated blank is 60 Hz.
    QVERIFY2(period > 15.0 && period < 18.5, qPrintable(QString::number(period)));

    const int items = Research().item_count;
    std::uint64_t research_start_us = 0;  // item 1's first frame
    for (int i = 0; i < items; ++i) {
        QTRY_VERIFY_WITH_TIMEOUT(!form->Frames->Running() && form->cursor().shape() == Qt::CrossCursor,
                                 10000);
        const std::vector<FrameCompletion> completions = form->Frames->AllCompletions();
        form->Frames->ClearCompletions();
        const std::map<int, bool> circle = circle_in_frame;
        circle_in_frame.clear();
        QTest::mouseClick(form, Qt::LeftButton, {}, QPoint(40, 40 + i));
        QTest::keyClick(form, Qt::Key_Return);

        // One completion for every presented frame, each frame once, the
        // frame counter never going back (a late frame may complete at the
        // counter of the next one).
        QVERIFY(!completions.empty());
        std::map<int, FrameCompletion> by_frame;
        for (const FrameCompletion& c : completions) {
            QVERIFY(by_frame.emplace(c.frame, c).second);
        }
        QCOMPARE(by_frame.size(), circle.size());
        const FrameCompletion* last = nullptr;
        for (const auto& [frame, c] : by_frame) {
            QVERIFY(circle.count(frame));
            QVERIFY(c.msc >= c.target_msc);
            if (last) {
                QVERIFY(c.msc > last->msc || (c.msc == last->msc && last->msc > last->target_msc));
            }
            last = &c;
        }
        // The circle's frames, and the time from its first frame's
        // completion to the completion of the first frame without it.
        int first = -1;
        int after = -1;
        for (const auto& [frame, shown] : circle) {
            if (shown && first < 0) {
                first = frame;
            }
            if (!shown && first >= 0 && after < 0) {
                after = frame;
            }
        }
        QVERIFY(first > 0 && after > first);
        const ItemTiming& t = Research().item_timing[std::size_t(i)];
        QCOMPARE(t.timing_source, timing_source_vblank);
        QCOMPARE(t.stimulus_frames, std::optional<int>(int(by_frame.at(after).msc - by_frame.at(first).msc)));
        QCOMPARE(*t.stimulus_ms, double(by_frame.at(after).ust - by_frame.at(first).ust) / 1000.0);
        QCOMPARE(after - first, FramesFor(stimulus_ms, period));
        // The frames of the measured period come to the set time within half
        // a frame of the display's true one, also for a long stimulus.
        QVERIFY2(std::abs(*t.stimulus_ms - stimulus_ms) < period / 2.0,
                 qPrintable(QStringLiteral("%1 ms in %2 frames").arg(*t.stimulus_ms).arg(after - first)));
        int missed = 0;
        for (const auto& [frame, c] : by_frame) {
            missed += c.msc > c.target_msc ? 1 : 0;
        }
        QVERIFY(t.frames_missed >= missed);
        QVERIFY(t.response_ms && *t.response_ms >= 0.0);
        QVERIFY(t.answer_ms && *t.answer_ms >= *t.response_ms);
        QVERIFY(t.stimulus_onset_ms && *t.stimulus_onset_ms > 900.0);
        // Its place in the research: its first frame from item 1's, and its
        // response phase (the last frame presented) from its first frame.
        const std::uint64_t item_start_us = by_frame.begin()->second.ust;
        if (i == 0) {
            research_start_us = item_start_us;
        }
        QCOMPARE(t.item_start_ms, std::optional<double>(double(item_start_us - research_start_us) / 1000.0));
        QCOMPARE(t.response_onset_ms,
                 std::optional<double>(double(by_frame.rbegin()->second.ust - item_start_us) / 1000.0));
    }
    FixRandomSeedForTesting(std::nullopt);
}

// A research started again in other colours after the first was closed
// mid-item: the screen shows the new colours from the first frame, also
// where a frame has the same content as one of the closed research.
void TestPresentationX11::nextResearchInItsOwnColours()
{
    FixRandomSeedForTesting(5u);
    test::AppFixture app;
    QVERIFY(app.createDatabase());
    app.start();
    ResearchSettings& settings = Form5->settings;
    settings.second = NoSecondTask;
    settings.items = 4;
    settings.timer1 = 1000;
    TForm2* form = Form2;
    for (const QColor& background : {QColor(Qt::white), QColor(0, 0, 160)}) {
        settings.background_color = background;
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        QTest::mouseClick(form->Next, Qt::LeftButton);
        QTest::mouseClick(form->StartTask, Qt::LeftButton);
        QVERIFY(form->FrameLocked());
        // Well before the circle: the cross blinks on the background.
        QTRY_VERIFY(form->Frames->AllCompletions().size() >= 3);
        const QImage screen = form->screen()->grabWindow(0).toImage();
        const QPoint corner = form->mapToGlobal(QPoint(form->width() - 3, form->height() - 3));
        QCOMPARE(screen.pixelColor(corner), background);
        app.script.answers = {MessageAnswer::Yes};
        form->close();
        QCOMPARE(app.script.messages().takeLast(), QStringLiteral("Cancel research?"));
        QVERIFY(form->isHidden() && !form->Frames->Running());
        form->Frames->ClearCompletions();
    }
    FixRandomSeedForTesting(std::nullopt);
}

// The frame period is measured while the instructions are shown: Start
// Task presents the first item on the period measured before it, without
// waiting a second for the display's frames, and so does the next research
// on the same display.
void TestPresentationX11::startShowsRunSurfaceAtOnce()
{
    test::AppFixture app;
    QVERIFY(app.createDatabase());
    app.start();
    Form5->settings.second = NoSecondTask;
    Form5->settings.items = 4;
    TForm2* form = Form2;
    std::uint64_t first_measure_ust = 0;
    for (int research = 0; research < 2; ++research) {
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        QTest::mouseClick(form->Next, Qt::LeftButton);
        QVERIFY(form->StartTask->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(form->Frames->PeriodMs() > 0.0, 5000);
        const std::vector<FrameCompletion> measured = form->Frames->PeriodFrames();
        QCOMPARE(measured.size(), std::size_t(60));
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const std::uint64_t before_start_us = std::uint64_t(now.tv_sec) * 1000000u + std::uint64_t(now.tv_nsec / 1000);

        QTest::mouseClick(form->StartTask, Qt::LeftButton);
        QVERIFY(form->FrameLocked());
        QVERIFY(form->Frames->Running());
        QVERIFY(!form->StartTask->isVisible());
        // No frame was waited for between the click and the first item.
        QCOMPARE(form->Frames->PeriodFrames().back().ust, measured.back().ust);
        QVERIFY(measured.back().ust < before_start_us);
        if (research == 1) {
            QCOMPARE(measured.back().ust, first_measure_ust);
        }
        first_measure_ust = measured.back().ust;

        app.script.answers = {MessageAnswer::Yes};
        form->close();
        QCOMPARE(app.script.messages().takeLast(), QStringLiteral("Cancel research?"));
        QVERIFY(form->isHidden() && !form->Frames->Running());
    }
}

void TestPresentationX11::screenShowsEachPicture_data()
{
    QTest::addColumn<bool>("everywhere");
    QTest::newRow("the frames that start a phase in part") << false;
    // Whatever one copy left out stays on the screen to the end.
    QTest::newRow("every frame in part") << true;
}

// Frames copied only where they differ from the frame before them: when
// the item's last frame (the response phase) has reached the screen, the
// screen shows exactly that frame's picture, and the frames copied in part
// are the first one shown of each phase.
void TestPresentationX11::screenShowsEachPicture()
{
    QFETCH(bool, everywhere);
    FixRandomSeedForTesting(11u);
    test::AppFixture app;
    QVERIFY(app.createDatabase());
    app.start();
    ResearchSettings& settings = Form5->settings;
    settings.second = NoSecondTask;
    settings.items = 4;
    settings.timer1 = 600;
    settings.timer2 = 100;
    settings.timer3 = 300;
    settings.background_color = QColor(40, 90, 40);
    TForm2* form = Form2;
    QVERIFY(form->Frames->Available());
    form->Frames->by_parts_everywhere = everywhere;

    std::vector<int> presented;  // the frames of the item
    int response_frame = -1;
    const auto step = form->Frames->step;
    form->Frames->step = [&](int frame) {
        const FrameStep s = step(frame);
        presented.push_back(frame);
        if (s.response_phase) {
            response_frame = frame;
        }
        return s;
    };
    QImage on_screen;
    QImage expected;
    const auto completed = form->Frames->frame_completed;
    form->Frames->frame_completed = [&](const FrameCompletion& c) {
        if (c.frame == response_frame) {
            // Nothing is queued after it: the screen holds it until the
            // presentation stops.
            const QPoint at = form->mapToGlobal(QPoint(0, 0));
            on_screen = form->screen()->grabWindow(0, at.x(), at.y(), form->width(), form->height()).toImage();
            expected = form->Frames->picture();
        }
        completed(c);
    };

    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    QTest::mouseClick(form->Next, Qt::LeftButton);
    int in_part_before = form->Frames->FramesCopiedInPart();
    QTest::mouseClick(form->StartTask, Qt::LeftButton);
    QVERIFY(form->FrameLocked());
    for (int i = 0; i < Research().item_count; ++i) {
        QTRY_VERIFY_WITH_TIMEOUT(!form->Frames->Running() && form->cursor().shape() == Qt::CrossCursor, 10000);
        QVERIFY2(!on_screen.isNull(), qPrintable(QStringLiteral("item %1").arg(i + 1)));
        QCOMPARE(on_screen.size(), expected.size());
        const QImage a = on_screen.convertToFormat(QImage::Format_RGB32);
        const QImage b = expected.convertToFormat(QImage::Format_RGB32);
        int differ = 0;
        QPoint first;
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x) {
                if ((a.pixel(x, y) & 0xffffffu) != (b.pixel(x, y) & 0xffffffu) && differ++ == 0) {
                    first = QPoint(x, y);
                }
            }
        }
        QVERIFY2(differ == 0, qPrintable(QStringLiteral("item %1: %2 pixels unlike the frame's picture, the first at %3,%4")
                                             .arg(i + 1).arg(differ).arg(first.x()).arg(first.y())));
        // Which frames were copied in part: the first presented at or
        // after each phase's start, or every one.
        const PhaseFrames phases = form->Frames->Phases();
        int expected_in_part = 0;
        int previous = -1;
        for (const int f : presented) {
            bool starts = everywhere;
            for (const int s : {0, phases.onset, phases.offset, phases.response}) {
                starts = starts || (previous < s && s <= f);
            }
            expected_in_part += starts ? 1 : 0;
            previous = f;
        }
        QCOMPARE(form->Frames->FramesCopiedInPart() - in_part_before, expected_in_part);
        if (!everywhere) {
            QCOMPARE(expected_in_part, 4);
        }
        presented.clear();
        on_screen = QImage();
        in_part_before = form->Frames->FramesCopiedInPart();
        QTest::mouseClick(form, Qt::LeftButton, {}, QPoint(60, 60 + i));
        QTest::keyClick(form, Qt::Key_Return);
    }
    form->Frames->by_parts_everywhere = false;
    FixRandomSeedForTesting(std::nullopt);
}

QTEST_MAIN(TestPresentationX11)
#include "tst_presentation_x11.moc"
