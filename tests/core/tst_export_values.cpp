// The conversions every exported value goes through, which the writers do
// without Qt's general formatting and parsing for speed: they must give
// exactly what Qt gives (the files' contents stay as they were), and the
// read-back of a workbook must still find a damaged sheet.
#include "core/tst_export_fixture.h"

#include "database/export/ADOExport.h"
#include "database/export/ExportData.h"
#include "database/export/ExportWriters.h"

#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <cmath>
#include <cstring>
#include <random>

using namespace vemra;

class TestExportValues : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void realsAreLaidOutAsQtLaysThemOut();
    void timesAndDatesReadAsBefore_data();
    void timesAndDatesReadAsBefore();
    void cellsFromSqliteMatchTheGeneralReading();
    void workbookReadBackFindsDamage_data();
    void workbookReadBackFindsDamage();
};

void TestExportValues::realsAreLaidOutAsQtLaysThemOut()
{
    // Random bit patterns cover every exponent; the decimal values and
    // powers of ten are where the choice between "0.0001" and "1e-04",
    // "10000" and "1e+05" falls.
    std::mt19937_64 random(20270102);
    std::vector<double> values{0.0, -0.0, 0.1 + 0.2, 1e-4, 1.2e-3, 1e4, 1e5, 123456.0, 1e15, 1e16, 1e21,
                               1.7976931348623157e308, 5e-324, 2.2250738585072014e-308, -12.34567};
    for (int i = 0; i < 100000; ++i) {
        const quint64 bits = random();
        double x = 0;
        std::memcpy(&x, &bits, sizeof x);
        if (std::isfinite(x)) {
            values.push_back(x);
        }
        values.push_back(double(qint64(random() % 2000001) - 1000000) / std::pow(10.0, double(random() % 9)));
    }
    for (int e = -25; e <= 25; ++e) {
        for (const double m : {1.0, 5.0, 12.0, 123.0, 12345.0, 1234567.0}) {
            values.push_back(m * std::pow(10.0, e));
            values.push_back(-m * std::pow(10.0, e));
        }
    }
    int wrong = 0;
    for (const double x : values) {
        char text[40];
        const QString got = QString::fromLatin1(text, ShortestRealText(x, text));
        const QString expected = QString::number(x, 'g', QLocale::FloatingPointShortest);
        const QString fixed = QString::number(x, 'f', QLocale::FloatingPointShortest);
        const qsizetype point = fixed.indexOf(QLatin1Char('.'));
        const int decimals = point < 0 ? 0 : int(fixed.size() - point - 1);
        if (got != expected || ShortestDecimals(x) != decimals) {
            if (++wrong <= 5) {
                qWarning("%.17g: %s (Qt %s), %d decimals (Qt %d)", x, qPrintable(got), qPrintable(expected),
                         ShortestDecimals(x), decimals);
            }
        }
    }
    QCOMPARE(wrong, 0);
}

void TestExportValues::timesAndDatesReadAsBefore_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QDateTime>("dateTime");
    const QDate day(2024, 2, 29);
    QTest::newRow("hh:mm:ss") << "00:12:34" << QTime(0, 12, 34) << QDateTime();
    QTest::newRow("h:mm:ss") << "7:05:09" << QTime(7, 5, 9) << QDateTime();
    QTest::newRow("milliseconds") << "23:59:59.999" << QTime(23, 59, 59, 999) << QDateTime();
    QTest::newRow("hh:mm") << "12:30" << QTime(12, 30) << QDateTime();
    QTest::newRow("blanks around") << " 08:00:00 " << QTime(8, 0) << QDateTime();
    QTest::newRow("hour 24") << "24:00:00" << QTime() << QDateTime();
    QTest::newRow("minute 60") << "12:60:00" << QTime() << QDateTime();
    QTest::newRow("not a time") << "ab:cd:ef" << QTime() << QDateTime();
    QTest::newRow("date-time") << "2024-02-29 13:14:15" << QTime(13, 14, 15) << QDateTime(day, QTime(13, 14, 15));
    QTest::newRow("with T and ms") << "2024-02-29T13:14:15.250" << QTime(13, 14, 15, 250)
                                   << QDateTime(day, QTime(13, 14, 15, 250));
    QTest::newRow("no such day") << "2023-02-29 13:14:15" << QTime() << QDateTime();
    QTest::newRow("date only") << "2024-02-29" << QTime(0, 0) << QDateTime(day, QTime(0, 0));
    QTest::newRow("hour 24 of a date") << "2024-02-29 24:00:00" << QTime(0, 0) << QDateTime(day.addDays(1), QTime(0, 0));
}

void TestExportValues::timesAndDatesReadAsBefore()
{
    QFETCH(QString, text);
    QFETCH(QTime, time);
    QFETCH(QDateTime, dateTime);
    QCOMPARE(ToTimeOfDay(text), time);
    QCOMPARE(ToDateTime(text), dateTime);
}

namespace {

// The rows as the general reading gives them (QSqlQuery and QVariant), held
// in memory, so that a writer reads them without SQLite's interface.
struct GeneralRows {
    ExportData data;
    explicit GeneralRows(const QSqlDatabase& db, const QString& select)
    {
        QueryRows rows(db, select);
        data.columns = rows.columns();
        ExportRow row;
        while (rows.next(row)) {
            data.rows.push_back(row);
        }
    }
};

QByteArray Sheet(const QString& xlsx)
{
    QProcess unzip;
    unzip.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral("-c"),
                 QStringLiteral("import sys, zipfile; sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1])"
                                ".read('xl/worksheets/sheet1.xml'))"),
                 xlsx});
    unzip.waitForFinished(30000);
    return unzip.readAllStandardOutput();
}

QByteArray Contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

void TestExportValues::cellsFromSqliteMatchTheGeneralReading()
{
    // Values as an older program or another tool may have stored them: a
    // text in a number's column, a real in an integer's, an integer in a
    // real's, bytes that are no UTF-8, control characters, a quotation
    // mark, letters beyond the BMP, a time and a date-time in unusual
    // layouts. Read through SQLite's interface, every format for analysis
    // must come out as the general reading makes it.
    test::ExportFixture fx;
    QSqlQuery q(fx.con.database());
    QVERIFY2(q.exec(QStringLiteral(
                 "INSERT INTO Vemra (id, age, items, M, SD, name_, surname, field1, duration, DateStamp) VALUES "
                 "(20, 'forty', 2.75, 3, '1.5e3', CAST(X'5A6FEB' AS TEXT), 'tab' || char(9) || 'line' || char(10) "
                 "|| 'bell' || char(7), '\"q\" ' || char(128512), '7:05', '2024-03-31T02:30:00'), "
                 "(21, 41, 24, -0.000125, 1e21, '', ' lead', 'x' || char(65534) || 'y', '23:59:59.999', "
                 "'2024-02-29 13:14:15.250'), "
                 "(22, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)")),
             qPrintable(q.lastError().text()));
    const QString select = QStringLiteral("select * from Vemra order by id");
    GeneralRows general(fx.con.database(), select);
    MemoryRows memory(general.data);
    {
        QueryRows direct(fx.con.database(), select);
        WriteCsv(fx.path(QStringLiteral("direct.csv")), direct);
    }
    WriteCsv(fx.path(QStringLiteral("general.csv")), memory);
    const QByteArray csv = Contents(fx.path(QStringLiteral("direct.csv")));
    const QList<QByteArray> lines = csv.split('\n');
    const QList<QByteArray> expected = Contents(fx.path(QStringLiteral("general.csv"))).split('\n');
    QCOMPARE(lines.size(), expected.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QCOMPARE(lines[i], expected[i]);
    }
    QVERIFY(csv.contains("\"\"\"q\"\" \xF0\x9F\x98\x80\""));
    {
        QueryRows direct(fx.con.database(), select);
        WriteXlsx(fx.path(QStringLiteral("direct.xlsx")), QStringLiteral("data"), direct);
    }
    memory.rewind();
    WriteXlsx(fx.path(QStringLiteral("general.xlsx")), QStringLiteral("data"), memory);
    const QByteArray sheet = Sheet(fx.path(QStringLiteral("direct.xlsx")));
    QVERIFY(sheet.contains("<sheetData>"));
    QCOMPARE(sheet, Sheet(fx.path(QStringLiteral("general.xlsx"))));
    // The SPSS file's header holds the time it was written: the rest must match.
    {
        QueryRows direct(fx.con.database(), select);
        WriteSav(fx.path(QStringLiteral("direct.sav")), direct);
    }
    memory.rewind();
    WriteSav(fx.path(QStringLiteral("general.sav")), memory);
    const QByteArray sav = Contents(fx.path(QStringLiteral("direct.sav")));
    const QByteArray other = Contents(fx.path(QStringLiteral("general.sav")));
    QCOMPARE(sav.size(), other.size());
    QVERIFY(sav.size() > 176);
    QCOMPARE(sav.mid(176), other.mid(176));
}

void TestExportValues::workbookReadBackFindsDamage_data()
{
    // What python's zipfile makes of the sheet of a sound workbook: the
    // zip stays sound (sizes and checksums match), only the XML is amiss,
    // as when a sheet's temporary file was cut short by a full disk.
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("reason");
    QTest::newRow("sound") << "s" << "";
    QTest::newRow("cut in a tag") << "s[:len(s) - 200]" << "cut short";
    QTest::newRow("cut between rows") << "s[:s.rindex(b'</row>') + 6]" << "cut short";
    QTest::newRow("a piece missing") << "s[:len(s) // 3] + s[len(s) // 3 + 1000:]" << "not well-formed";
    QTest::newRow("an end tag astray") << "s.replace(b'</sheetData>', b'</row></sheetData>')" << "not well-formed";
    QTest::newRow("text after the root") << "s + b'<x/>'" << "not well-formed";
}

void TestExportValues::workbookReadBackFindsDamage()
{
    QFETCH(QString, damage);
    QFETCH(QString, reason);
    test::ExportFixture fx;
    for (int id = 10; id < 400; ++id) {
        fx.insert(id, {{"name_", QStringLiteral("N\u00e4me %1").arg(id)}, {"M", id / 7.0}, {"duration", "00:01:05"}});
    }
    const QString sound = fx.path(QStringLiteral("sound.xlsx"));
    ExportQuery(fx.con.database(), QStringLiteral("select * from Vemra"), sound, export_xlsx, QStringLiteral("data"));
    const QString damaged = fx.path(QStringLiteral("damaged.xlsx"));
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, zipfile\n"
                                 "src = zipfile.ZipFile(sys.argv[1])\n"
                                 "with zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED) as out:\n"
                                 "    for info in src.infolist():\n"
                                 "        s = src.read(info.filename)\n"
                                 "        if info.filename == 'xl/worksheets/sheet1.xml':\n"
                                 "            s = %1\n"
                                 "        out.writestr(info.filename, s)\n")
                      .arg(damage),
                  sound, damaged});
    QVERIFY(python.waitForFinished(30000));
    QCOMPARE(python.exitCode(), 0);
    QString error;
    try {
        CheckWorkbook(damaged, 2);
    } catch (const ExportError& e) {
        error = e.message();
    }
    if (reason.isEmpty()) {
        QVERIFY2(error.isEmpty(), qPrintable(error));
    } else {
        QVERIFY2(error.contains(QStringLiteral("xl/worksheets/sheet1.xml")) && error.contains(reason),
                 qPrintable(error));
    }
}

QTEST_GUILESS_MAIN(TestExportValues)
#include "tst_export_values.moc"
