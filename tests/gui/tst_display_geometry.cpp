// The settings window's display geometry group: each field refuses what is
// out of range, keeps what it accepts for the screen in the configuration
// file, asks once about a size far from the display's report, and draws the
// size check at the entered size.
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

#include "support/AppFixture.h"

#include "app/Unit1.h"
#include "base/Dialogs.h"
#include "run/Unit2.h"
#include "settings/DisplayGeometryGroup.h"
#include "settings/StationGeometry.h"

using namespace vemra;

class TestDisplayGeometry : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void refusesValuesOutOfRangeInTheField_data();
    void refusesValuesOutOfRangeInTheField();
    void keepsAcceptedValuesForTheScreen();
    void asksOnceAboutASizeFarFromTheReport();
    void sizeCheckDrawsAtTheEnteredSize();
    void startWithoutAGeometrySaysSoOnce();

private:
    void type(QLineEdit* field, const QString& text)
    {
        field->setText(text);
        Q_EMIT field->editingFinished();
    }
    QTemporaryDir dir_;
    QString file_;
    std::unique_ptr<DisplayGeometryGroup> group_;
};

void TestDisplayGeometry::init()
{
    file_ = dir_.filePath(QStringLiteral("station-%1.conf").arg(QTest::currentTestFunction()));
    QFile::remove(file_);
    UseStationSettings(file_);
    group_ = std::make_unique<DisplayGeometryGroup>();
    group_->ShowScreen(QGuiApplication::primaryScreen());
}

void TestDisplayGeometry::cleanup()
{
    group_.reset();
    StopUsingStationSettings();
}

void TestDisplayGeometry::refusesValuesOutOfRangeInTheField_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    const QString distance = QStringLiteral("The viewing distance must be from 250 to 3000 mm.");
    const QString size = QStringLiteral("The screen's width and height must be from 100 to 5000 mm.");
    QTest::newRow("distance too near") << "viewing_distance_mm" << "249" << distance;
    QTest::newRow("distance too far") << "viewing_distance_mm" << "3001" << distance;
    QTest::newRow("distance negative") << "viewing_distance_mm" << "-570" << distance;
    QTest::newRow("width below 100") << "width_mm" << "99" << size;
    QTest::newRow("height of words") << "height_mm" << "about 300"
                                     << "\"about 300\" is not a number of millimetres.";
}

void TestDisplayGeometry::refusesValuesOutOfRangeInTheField()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, message);
    auto* edit = group_->findChild<QLineEdit*>(field);
    QVERIFY(edit);
    type(group_->viewing_distance_mm, QStringLiteral("600"));
    const DisplayGeometry before = group_->Geometry();
    const QString shown = edit->text();
    type(edit, text);
    QCOMPARE(group_->problem->text(), message);
    // The field shows its previous value again and nothing changed.
    QCOMPARE(edit->text(), shown);
    QCOMPARE(group_->Geometry(), before);
    QSettings settings(file_, QSettings::IniFormat);
    QCOMPARE(LoadStationGeometry(settings, IdentifyScreen(QGuiApplication::primaryScreen())), before);
    // A value in range clears the message.
    type(group_->viewing_distance_mm, QStringLiteral("650"));
    QVERIFY(group_->problem->text().isEmpty());
}

void TestDisplayGeometry::keepsAcceptedValuesForTheScreen()
{
    const ScreenIdentity screen = IdentifyScreen(QGuiApplication::primaryScreen());
    // No distance yet: no degrees.
    QVERIFY(!group_->Geometry().isComplete());
    QCOMPARE(group_->viewing_distance_mm->placeholderText(), QStringLiteral("needed"));
    type(group_->viewing_distance_mm, QStringLiteral("570"));
    // An entered size far from the display's report, confirmed as right
    // once for both sides.
    DialogScript script;
    script.answers = {MessageAnswer::Yes};
    const double width = 400.0;
    const double height = 400.0 * screen.height_px / screen.width_px;
    type(group_->width_mm, QString::number(width));
    type(group_->height_mm, QString::number(height, 'f', 1));
    QVERIFY(group_->Geometry().isComplete());
    QCOMPARE(group_->Geometry().size_source, size_source_entered);
    QCOMPARE(script.messages().size(), 1);
    QCOMPARE(group_->viewing_distance_mm->placeholderText(), QString());
    // Kept for the next start, as the run will take it.
    const DisplayGeometry kept = StationGeometryOf(QGuiApplication::primaryScreen());
    QCOMPARE(kept, group_->Geometry());
    QCOMPARE(kept.viewing_distance_mm, 570.0);
    QCOMPARE(kept.width_mm, 400.0);
    QCOMPARE(kept.height_mm, std::round(height * 10.0) / 10.0);
    DisplayGeometryGroup again;
    again.ShowScreen(QGuiApplication::primaryScreen());
    QCOMPARE(again.viewing_distance_mm->text(), QStringLiteral("570"));
    QCOMPARE(again.width_mm->text(), QStringLiteral("400"));
    // Emptying the distance leaves the station without one.
    type(group_->viewing_distance_mm, QString());
    QVERIFY(!StationGeometryOf(QGuiApplication::primaryScreen()).isComplete());
}

void TestDisplayGeometry::asksOnceAboutASizeFarFromTheReport()
{
    const ScreenIdentity screen = IdentifyScreen(QGuiApplication::primaryScreen());
    if (!UsableReportedSize(screen)) {
        // The offscreen platform reports the size its resolution gives.
        QFAIL(qPrintable(QStringLiteral("the test screen reports no usable size: %1 x %2 mm")
                             .arg(screen.reported_mm.width()).arg(screen.reported_mm.height())));
    }
    QCOMPARE(group_->Geometry().size_source, size_source_display);
    const QSizeF reported = *UsableReportedSize(screen);
    DialogScript script;
    script.answers = {MessageAnswer::No};
    type(group_->width_mm, MillimetreText(reported.width() * 1.2));
    QCOMPARE(script.messages().size(), 1);
    QVERIFY2(script.messages().at(0).endsWith(QStringLiteral("differs by more than 10 %.\nIs the entered size right?")),
             qPrintable(script.messages().at(0)));
    // No: the display's size again.
    QCOMPARE(group_->Geometry().width_mm, reported.width());
    QCOMPARE(group_->Geometry().size_source, size_source_display);
    // Within 10 % nothing is asked and the size is the entered one.
    type(group_->width_mm, MillimetreText(reported.width() * 1.05));
    QCOMPARE(script.messages().size(), 1);
    QCOMPARE(group_->Geometry().size_source, size_source_entered);
}

void TestDisplayGeometry::sizeCheckDrawsAtTheEnteredSize()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    DialogScript script;
    script.answers = {MessageAnswer::Yes};
    type(group_->width_mm, QStringLiteral("500"));
    type(group_->height_mm, QStringLiteral("250"));
    QVERIFY(group_->check->isEnabled());
    group_->check->click();
    QVERIFY(group_->check_view);
    QCOMPARE(group_->check_view->screen(), screen);
    QCOMPARE(group_->check_view->pixelsPerMmX(), screen->geometry().width() / 500.0);
    QCOMPARE(group_->check_view->pixelsPerMmY(), screen->geometry().height() / 250.0);
    QTest::keyClick(group_->check_view, Qt::Key_Escape);
    QTRY_VERIFY(!group_->check_view);
}

// Without a viewing distance a research starts in pixels, and the examiner
// is told so at the first Start only; with one nothing is said.
void TestDisplayGeometry::startWithoutAGeometrySaysSoOnce()
{
    group_.reset();
    test::AppFixture app;
    QVERIFY(app.createDatabase());
    app.start();
    QVERIFY(!StationGeometryOf(Form2->screen()).isComplete());
    QTest::mouseClick(Form1->btn1, Qt::LeftButton);
    QTest::mouseClick(Form1->btn1, Qt::LeftButton);
    QCOMPARE(app.script.messages(), QStringList{PixelsOnlyMessage()});
    QCOMPARE(app.script.windows(), (QStringList{QStringLiteral("TForm2"), QStringLiteral("TForm2")}));
}

QTEST_MAIN(TestDisplayGeometry)
#include "tst_display_geometry.moc"
