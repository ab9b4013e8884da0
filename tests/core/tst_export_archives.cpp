// The table vemra export makes from a folder of archives says whose
// research each row is and when it was done: the person's name as the one
// text the archive holds, and the archive's date as DateStamp. R reads it
// back (haven for SPSS, readr for CSV; r-cran-haven, r-cran-readr:
// scripts/install-deps --test installs them).
#include "app/ExportCommand.h"
#include "scoring/ArchiveRows.h"

#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

using namespace vemra;

class TestExportArchives : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void archiveDates_data();
    void archiveDates();
    void nameAndDateReadBackByR();
};

void TestExportArchives::archiveDates_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QDate>("date");
    const QDate christmas(2026, 12, 24);
    // Written where the archive was saved, read here in the C locale.
    QTest::newRow("day first with dots") << "C" << "24.12.2026" << christmas;
    QTest::newRow("two-digit year") << "C" << "24.12.26" << christmas;
    QTest::newRow("ISO 8601") << "C" << "2026-12-24" << christmas;
    QTest::newRow("day first with dashes") << "C" << "24-12-2026" << christmas;
    QTest::newRow("year first with dots") << "C" << "2026.12.24." << christmas;
    QTest::newRow("slashes, day above 12") << "C" << "24/12/2026" << christmas;
    QTest::newRow("slashes, day second above 12") << "C" << "12/24/2026" << christmas;
    QTest::newRow("no such day") << "C" << "31.02.2026" << QDate();
    QTest::newRow("not a date") << "C" << "yesterday" << QDate();
    QTest::newRow("empty") << "C" << "" << QDate();
    // Day and month that either could be: only this computer's own order
    // decides, and without one nothing is guessed.
    QTest::newRow("slashes, either order, no order here") << "C" << "05/06/2026" << QDate();
    QTest::newRow("slashes in the order here (US)") << "en_US" << "5/6/26" << QDate(2026, 5, 6);
    QTest::newRow("slashes in the order here (UK)") << "en_GB" << "05/06/2026" << QDate(2026, 6, 5);
    QTest::newRow("this computer's own format")
        << "sr_Latn_RS" << QLocale(QStringLiteral("sr_Latn_RS")).toString(christmas, QLocale::ShortFormat)
        << christmas;
}

void TestExportArchives::archiveDates()
{
    QFETCH(QString, locale);
    QFETCH(QString, field);
    QFETCH(QDate, date);
    const QLocale before;
    QLocale::setDefault(QLocale(locale));
    const QDate got = ArchiveDate(field);
    QLocale::setDefault(before);
    QCOMPARE(got, date);
}

void TestExportArchives::nameAndDateReadBackByR()
{
    QLocale::setDefault(QLocale::c());
    const QString corpus = qEnvironmentVariable("VEMRA_TEST_DATA") + QStringLiteral("/archive-corpus/");
    QFile source(corpus + QStringLiteral("loaded-24-point.txt"));
    QVERIFY(source.open(QIODevice::ReadOnly));
    const QByteArray text = source.readAll();
    QVERIFY(text.startsWith("_Vemra_3;ANA PERIC;") && text.contains(";22.12.2026;00:05:01;"));

    // A folder of archives of three people; the third archive's date is
    // no date.
    QTemporaryDir dir;
    struct Archive {
        const char* file;
        const char* name;
        const char* date_field;
        const char* date;  // as R must read it, "" for none
    };
    const Archive archives[] = {
        {"s01.txt", "ANA PERIC", "22.12.2026", "2026-12-22"},
        {"s02.txt", "MARIJA VAN DER BERG", "2027-01-05", "2027-01-05"},
        {"s03.txt", "S017", "Tuesday", ""},
    };
    QStringList arguments{dir.filePath(QStringLiteral("merged.sav"))};
    QString expected = QStringLiteral("archive,name,date\n");
    for (const Archive& a : archives) {
        QByteArray archive = text;
        archive.replace("ANA PERIC;", QByteArray(a.name) + ';');
        archive.replace(";22.12.2026;", ';' + QByteArray(a.date_field) + ';');
        const QString path = dir.filePath(QLatin1String(a.file));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(archive);
        out.close();
        arguments << path;
        // The archive is named by its path as the command was given it.
        expected += QStringLiteral("%1,%2,%3\n").arg(path, QLatin1String(a.name), QLatin1String(a.date));
    }
    QFile expectation(dir.filePath(QStringLiteral("expected.csv")));
    QVERIFY(expectation.open(QIODevice::WriteOnly));
    expectation.write(expected.toUtf8());
    expectation.close();

    for (const QString& table : {QStringLiteral("merged.sav"), QStringLiteral("merged.csv")}) {
        arguments[0] = dir.filePath(table);
        QString out_text, err_text;
        QTextStream out(&out_text), err(&err_text);
        QCOMPARE(RunExportCommand(arguments, dir.filePath(QStringLiteral("none.db")), out, err), 0);
        QVERIFY2(err_text.isEmpty(), qPrintable(err_text));
    }

    const QString rscript = QStandardPaths::findExecutable(QStringLiteral("Rscript"));
    QVERIFY2(!rscript.isEmpty(), "Rscript is not installed: scripts/install-deps --test installs r-base-core");
    QProcess r;
    r.start(rscript, {qEnvironmentVariable("VEMRA_TEST_DATA") + QStringLiteral("/readers/archive_export.R"),
                      dir.filePath(QStringLiteral("merged.sav")), dir.filePath(QStringLiteral("merged.csv")),
                      expectation.fileName()});
    QVERIFY(r.waitForFinished(120000));
    QVERIFY2(r.exitStatus() == QProcess::NormalExit && r.exitCode() == 0,
             qPrintable(QString::fromUtf8(r.readAllStandardError())));
    QLocale::setDefault(QLocale::system());
}

QTEST_GUILESS_MAIN(TestExportArchives)
#include "tst_export_archives.moc"
