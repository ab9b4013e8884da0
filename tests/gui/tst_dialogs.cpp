// The message boxes as the examiner meets them, with no script answering:
// which button Enter and Esc press in a question, and where a question
// placed at the top of an area appears; the progress window of work that
// runs on a thread of its own.
#include "base/Dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <stdexcept>

using namespace vemra;

class TestDialogs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void questionKeys_data();
    void questionKeys();
    void questionAtTheTop();
    void progressInBackground();
};

void TestDialogs::questionKeys_data()
{
    QTest::addColumn<MessageAnswer>("defaultAnswer");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("pressed");
    QTest::newRow("default No, Enter") << MessageAnswer::No << int(Qt::Key_Return) << int(QMessageBox::No);
    QTest::newRow("default No, Esc") << MessageAnswer::No << int(Qt::Key_Escape) << int(QMessageBox::No);
    QTest::newRow("default Yes, Enter") << MessageAnswer::Yes << int(Qt::Key_Return) << int(QMessageBox::Yes);
    QTest::newRow("default Yes, Esc") << MessageAnswer::Yes << int(Qt::Key_Escape) << int(QMessageBox::No);
}

void TestDialogs::questionKeys()
{
    QFETCH(MessageAnswer, defaultAnswer);
    QFETCH(int, key);
    QFETCH(int, pressed);
    QMessageBox box(QMessageBox::Information, QStringLiteral("Vemra"), QStringLiteral("Cancel research?"));
    MessageOptions options;
    options.defaultAnswer = defaultAnswer;
    Dialogs::prepareMessageBox(box, MessageButtons::YesNo, options);
    box.open();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &box, Qt::Key(key));
    QVERIFY(box.isHidden());
    QVERIFY(box.clickedButton());
    QCOMPARE(int(box.standardButton(box.clickedButton())), pressed);
}

void TestDialogs::questionAtTheTop()
{
    const QRect area(100, 50, 1280, 1024);
    QMessageBox box(QMessageBox::Information, QStringLiteral("Vemra"), QStringLiteral("Cancel research?"));
    MessageOptions options;
    options.topOf = area;
    Dialogs::prepareMessageBox(box, MessageButtons::YesNo, options);
    box.open();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    const QRect frame = box.frameGeometry();
    QCOMPARE(frame.top(), area.top());
    // centred, to the few pixels by which the box settles its width when shown
    QVERIFY2(std::abs(frame.center().x() - area.center().x()) <= 8,
             qPrintable(QStringLiteral("%1 vs %2").arg(frame.center().x()).arg(area.center().x())));
    box.reject();
}

void TestDialogs::progressInBackground()
{
    // The work runs on another thread while this one's timers fire; the
    // Cancel button of the window runs the cancel action at once and the
    // work's report then says to stop.
    QThread* work_thread = nullptr;
    std::atomic<int> cancels{0};
    int rounds = 0;
    qint64 reported = 0;
    bool modal_from_the_start = false;
    QTimer timer;
    timer.setInterval(10);
    connect(&timer, &QTimer::timeout, this, [&] {
        ++rounds;
        // From the first round on, a modal window keeps the examiner's
        // input from the other windows while the work waits.
        if (rounds == 1) {
            modal_from_the_start = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget()) != nullptr;
        }
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QProgressDialog*>(w);
            if (dialog && dialog->isVisible() && rounds > 5) {
                if (auto* cancel = dialog->findChild<QPushButton*>()) {
                    QTest::mouseClick(cancel, Qt::LeftButton);
                }
            }
        }
    });
    timer.start();
    Dialogs::progressInBackground(
        nullptr, QStringLiteral("Working..."),
        [&](const Dialogs::ProgressReport& report) {
            work_thread = QThread::currentThread();
            // Ends by the examiner's Cancel only; the bound keeps a fault
            // from holding the test.
            while (reported < 100000 && report(++reported)) {
                QThread::msleep(1);
            }
        },
        [&] { ++cancels; });
    QVERIFY(work_thread && work_thread != QThread::currentThread());
    QCOMPARE(cancels.load(), 1);
    QVERIFY(reported < 100000);
    QVERIFY(rounds > 5);
    QVERIFY(modal_from_the_start);

    // What the work throws is thrown here, after its thread ended.
    bool thrown = false;
    try {
        Dialogs::progressInBackground(nullptr, QStringLiteral("Working..."), [](const Dialogs::ProgressReport&) {
            throw std::runtime_error("the server went away");
        });
    } catch (const std::runtime_error& e) {
        thrown = QString::fromUtf8(e.what()) == QStringLiteral("the server went away");
    }
    QVERIFY(thrown);
}

QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
