// What the desktop knows the running program by: the name of its desktop
// file, which must be the menu entry that is installed, and its icon in
// every size of the icon theme that is installed beside it.
#include "app/AppWindows.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QTest>

class TestApplication : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void desktopFileAndIcon();
};

void TestApplication::desktopFileAndIcon()
{
    vemra::NameApplication();
    QCOMPARE(QApplication::applicationName(), QStringLiteral("Vemra"));

    const QDir dist(qEnvironmentVariable("VEMRA_TEST_DATA") + QStringLiteral("/../../dist"));
    QVERIFY2(QFileInfo::exists(dist.filePath(QGuiApplication::desktopFileName() + QStringLiteral(".desktop"))),
             qPrintable(QGuiApplication::desktopFileName()));

    // The icon has each size that is installed in the icon theme, and
    // draws it (a missing resource gives an empty image).
    const QStringList folders = QDir(dist.filePath(QStringLiteral("icons")))
                                    .entryList(QStringList{QStringLiteral("*x*")}, QDir::Dirs);
    QVERIFY(folders.size() >= 5);
    const QIcon icon = QApplication::windowIcon();
    for (const QString& folder : folders) {
        const int size = folder.section(QLatin1Char('x'), 0, 0).toInt();
        QVERIFY2(icon.availableSizes().contains(QSize(size, size)), qPrintable(folder));
        const QImage image = icon.pixmap(size, size).toImage();
        QCOMPARE(image.size(), QSize(size, size));
        QVERIFY2(image.pixelColor(size / 2, size / 2).alpha() > 0, qPrintable(folder));
    }
}

QTEST_MAIN(TestApplication)
#include "tst_application.moc"
