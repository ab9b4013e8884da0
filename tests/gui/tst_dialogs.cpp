// The message boxes as the examiner meets them, with no script answering:
// which button Enter and Esc press in a question, and where a question
// placed at the top of an area appears.
#include "base/Dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

using namespace vemra;

class TestDialogs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void questionKeys_data();
    void questionKeys();
    void questionAtTheTop();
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

QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
