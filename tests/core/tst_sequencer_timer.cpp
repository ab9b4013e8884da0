// The task timer's delivery rules: events arrive on the timer's own
// thread, one at a time, never queued up behind a slow handler; stopping
// takes effect at once, also for an event already on its way; the test
// mode delivers nothing by itself.
#include "run/SuperTimer.h"

#include <QCoreApplication>
#include <QThread>
#include <QtTest>

class TimerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void delivers_on_own_thread_one_at_a_time()
    {
        TSuperTimer timer;
        timer.setInterval(5);
        int count = 0;
        bool inside = false;
        bool reentered = false;
        bool wrong_thread = false;
        timer.OnTimer = [&] {
            reentered = reentered || inside;
            inside = true;
            wrong_thread = wrong_thread || QThread::currentThread() != QCoreApplication::instance()->thread();
            ++count;
            QCoreApplication::processEvents();  // a handler that lets messages run
            inside = false;
        };
        timer.setEnabled(true);
        QTRY_VERIFY_WITH_TIMEOUT(count >= 20, 5000);
        timer.setEnabled(false);
        QVERIFY(!reentered);
        QVERIFY(!wrong_thread);
    }

    void slow_handler_gets_no_backlog()
    {
        // Each of four handlers takes six intervals and then lets pending
        // messages run. A timer that queued its events while a handler ran
        // would have posted several by then, and letting messages run would
        // deliver one inside the handler. This one posts nothing while a
        // handler runs, whatever the machine's load: when the next event is
        // due after an overrun is NextDeadline's rule (next_deadline), and
        // how soon it comes is measured in the timer benchmark.
        TSuperTimer timer;
        timer.setInterval(5);
        int slow = 4;
        int stops = 0;
        bool inside = false;
        bool reentered = false;
        timer.OnTimer = [&] {
            reentered = reentered || inside;
            inside = true;
            if (slow > 0) {
                --slow;
                QThread::msleep(30);
                QCoreApplication::processEvents();
            } else {
                ++stops;
                timer.setEnabled(false);
            }
            inside = false;
        };
        timer.setEnabled(true);
        QTRY_VERIFY_WITH_TIMEOUT(!timer.Enabled(), 5000);
        QCOMPARE(slow, 0);
        QVERIFY(!reentered);
        // stopped from the handler: nothing follows
        QTest::qWait(30);
        QCOMPARE(stops, 1);
    }

    void stopping_drops_an_event_on_its_way()
    {
        TSuperTimer timer;
        timer.setInterval(1);
        int count = 0;
        timer.OnTimer = [&] { ++count; };
        timer.setEnabled(true);
        QThread::msleep(20);  // an event is posted by now but not delivered
        timer.setEnabled(false);
        QCoreApplication::processEvents();
        QTest::qWait(30);
        QCOMPARE(count, 0);
    }

    void next_deadline_data()
    {
        QTest::addColumn<int>("late_us");  // how long after its deadline the event was posted
        QTest::addColumn<bool>("handler_was_late");
        QTest::addColumn<int>("next_us");  // the next deadline, after the one just due
        // On time or a little late: the grid of deadlines holds, nothing drifts.
        QTest::newRow("on time") << 0 << false << 10000;
        QTest::newRow("woken 0.3 ms late") << 300 << false << 10000;
        QTest::newRow("woken 9.9 ms late") << 9900 << false << 10000;
        // A whole interval or more late: no burst to make up the missed
        // events, the next one is an interval after this one.
        QTest::newRow("woken one interval late") << 10000 << false << 20000;
        QTest::newRow("woken 35 ms late") << 35000 << false << 45000;
        QTest::newRow("after a handler that overran") << 2000 << true << 12000;
    }

    void next_deadline()
    {
        QFETCH(int, late_us);
        QFETCH(bool, handler_was_late);
        QFETCH(int, next_us);
        using namespace std::chrono;
        const steady_clock::time_point due = steady_clock::now();
        const steady_clock::time_point next = TSuperTimer::NextDeadline(
            due, due + microseconds(late_us), milliseconds(10), handler_was_late);
        QCOMPARE(duration_cast<microseconds>(next - due).count(), qint64(next_us));
    }

    void restart_and_test_mode()
    {
        TSuperTimer timer;
        timer.setInterval(1);
        int count = 0;
        timer.OnTimer = [&] { ++count; };
        timer.SetManualForTesting(true);
        timer.setEnabled(true);
        QTest::qWait(30);
        QCOMPARE(count, 0);
        QVERIFY(timer.Step());
        QCOMPARE(count, 1);
        timer.setEnabled(false);
        QVERIFY(!timer.Step());
        QCOMPARE(count, 1);
        // leaving test mode while enabled starts real delivery
        timer.setEnabled(true);
        timer.SetManualForTesting(false);
        QTRY_VERIFY_WITH_TIMEOUT(count >= 5, 5000);
        timer.setEnabled(false);
        QCOMPARE(timer.Interval(), 1);
        QCOMPARE(timer.ThreadPriority(), QThread::HighPriority);
    }
};

QTEST_GUILESS_MAIN(TimerTest)
#include "tst_sequencer_timer.moc"
