// A research of 24 items presented through the X Present extension on
// Xvfb, with its event markers written to a pseudo-terminal that the test
// reads with time stamps of its own: every code in order on the wire and in
// VemraMarkers, each presented event's marker on the frame the item's
// timing record has for it. How long after its frame's completion each
// marker was written is printed, not asserted: the figures are the
// benchmark's (bench_presentation --markers).
#include "support/AppFixture.h"
#include "support/PseudoTerminal.h"

#include "app/Unit1.h"
#include "run/FramePresenter.h"
#include "run/MarkerPort.h"
#include "run/Random.h"
#include "run/Unit2.h"
#include "settings/Unit5.h"

#include <QPushButton>
#include <QSqlQuery>
#include <QToolButton>
#include <QtTest>

#include <algorithm>
#include <cmath>

using namespace vemra;

namespace {

// Runs the event loop as the program's own does until `done` holds or
// `timeout_ms` has passed. (QTRY_* sleeps 10 ms between its rounds of
// events, which would hold every completion of the display back by up to
// that long.)
template <typename Done>
bool RunUntil(Done done, int timeout_ms)
{
    QEventLoop loop;
    QTimer check;
    check.setInterval(20);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) {
            loop.quit();
        }
    });
    QTimer::singleShot(timeout_ms, &loop, &QEventLoop::quit);
    check.start();
    loop.exec();
    return done();
}

} // namespace

class TestMarkersX11 : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyEventOnItsFrame();
};

void TestMarkersX11::everyEventOnItsFrame()
{
    test::PseudoTerminal pty;
    QVERIFY(pty.ok());
    pty.StartReading();
    QTemporaryDir dir;
    UseStationSettingsForTesting(dir.filePath(QStringLiteral("station.ini")));
    RunMarkerStation().enabled = true;
    RunMarkerStation().device = pty.device();
    FixRandomSeedForTesting(3u);
    test::AppFixture app;
    QVERIFY(app.createDatabase());
    app.start();
    ResearchSettings& settings = Form5->settings;
    settings.second = NoSecondTask;
    settings.items = 24;
    settings.timer1 = 1000;
    settings.timer2 = 50;
    settings.timer3 = 200;
    TForm2* form = Form2;
    QVERIFY(form->Frames->Available());

    QVERIFY(form->PrepareMarkers());
    QVERIFY(form->MarkersOn());
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    QTest::mouseClick(form->Next, Qt::LeftButton);
    QTest::mouseClick(form->StartTask, Qt::LeftButton);
    QVERIFY(form->FrameLocked());
    // The completions are waited for on a thread of their own, which marks
    // the phases; the window has the same completions for its record.
    QVERIFY(form->Frames->Watching());
    const int items = Research().item_count;
    QCOMPARE(items, 24);
    for (int i = 0; i < items; ++i) {
        QVERIFY(RunUntil([&] { return !form->Frames->Running() && form->cursor().shape() == Qt::CrossCursor; },
                         10000));
        QTest::mouseClick(form, Qt::LeftButton, {}, QPoint(40, 40 + i));
        QTest::keyClick(form, Qt::Key_Return);
    }
    QTRY_VERIFY(form->isHidden());

    const MarkerCodes codes = DefaultMarkerCodes();
    const auto code = [&](MarkerEvent e) { return codes[std::size_t(e)]; };
    std::vector<int> expected{code(MarkerEvent::ResearchStart)};
    for (int i = 0; i < items; ++i) {
        for (MarkerEvent e : {MarkerEvent::ItemStart, MarkerEvent::StimulusOnset, MarkerEvent::StimulusOffset,
                              MarkerEvent::ResponsePhase, MarkerEvent::Click, MarkerEvent::Answer}) {
            expected.push_back(code(e));
        }
    }
    expected.push_back(code(MarkerEvent::ResearchEnd));
    QTRY_COMPARE(pty.Values(), expected);

    // VemraMarkers holds the same, each presented event with its frame.
    QSqlQuery q(Form1->con.database());
    QVERIFY(q.exec(QStringLiteral("SELECT \"marker\", \"item\", \"event\", \"code\", \"written_ms\", \"frame_ms\", "
                                  "\"failure\" FROM VemraMarkers ORDER BY \"marker\"")));
    struct Row {
        int item;
        QString event;
        int code;
        double written;
        std::optional<double> frame;
    };
    std::vector<Row> rows;
    while (q.next()) {
        QCOMPARE(q.value(0).toInt(), int(rows.size()) + 1);
        QVERIFY2(q.value(6).isNull(), qPrintable(q.value(6).toString()));
        rows.push_back(Row{q.value(1).toInt(), q.value(2).toString(), q.value(3).toInt(), q.value(4).toDouble(),
                           q.value(5).isNull() ? std::nullopt : std::optional<double>(q.value(5).toDouble())});
    }
    QCOMPARE(rows.size(), expected.size());
    std::vector<double> latency;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        QCOMPARE(rows[k].code, expected[k]);
        if (rows[k].frame) {
            latency.push_back(rows[k].written - *rows[k].frame);
            QVERIFY(latency.back() >= 0.0);
        }
    }
    QCOMPARE(latency.size(), std::size_t(4 * items));
    // Each item's onset and offset markers carry the frames its timing
    // record measured the stimulus by.
    for (int i = 0; i < items; ++i) {
        const Row& start = rows[std::size_t(1 + 6 * i)];
        const Row& onset = rows[std::size_t(2 + 6 * i)];
        const Row& offset = rows[std::size_t(3 + 6 * i)];
        QCOMPARE(start.event, QStringLiteral("item_start"));
        QCOMPARE(start.item, i + 1);
        const ItemTiming& t = Research().item_timing[std::size_t(i)];
        QCOMPARE(t.timing_source, timing_source_vblank);
        QVERIFY(std::abs(*onset.frame - *start.frame - *t.stimulus_onset_ms) < 1e-6);
        QVERIFY(std::abs(*offset.frame - *onset.frame - *t.stimulus_ms) < 1e-6);
    }
    std::sort(latency.begin(), latency.end());
    const auto at = [&](double share) { return latency[std::size_t(share * double(latency.size() - 1))]; };
    qInfo("marker written after its frame's completion: median %.3f ms, 95th %.3f ms, max %.3f ms "
          "(%zu presented events)",
          at(0.5), at(0.95), latency.back(), latency.size());
    FixRandomSeedForTesting(std::nullopt);
    UseStationSettingsForTesting(QString());
}

QTEST_MAIN(TestMarkersX11)
#include "tst_markers_x11.moc"
