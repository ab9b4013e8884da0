// The exported files as the office suites read them: LibreOffice Calc
// (libreoffice-calc-nogui, and libreoffice-base-drivers for dBASE) and
// gnumeric's ssconvert (gnumeric), each
// converting every file to CSV once for the whole test. The table holds
// names beyond ASCII, empty probabilities, quotes and ";" in texts. A
// missing reader fails the test with the name of its package:
// scripts/install-deps --test installs them.
#include "core/tst_export_fixture.h"

#include "database/export/ADOExport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>
#include <QStandardPaths>
#include <QTest>

using namespace vemra;

namespace {

const QString statement = QStringLiteral("select * from Vemra order by id");

// RFC 4180 rows of a CSV text.
QList<QStringList> ParseCsv(const QString& text)
{
    QList<QStringList> rows;
    QStringList row;
    QString cell;
    bool quoted = false;
    bool any = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('"') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                cell += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                cell += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            any = true;
        } else if (c == QLatin1Char(',')) {
            row << cell;
            cell.clear();
            any = true;
        } else if (c == QLatin1Char('\n')) {
            if (cell.endsWith(QLatin1Char('\r'))) {
                cell.chop(1);
            }
            row << cell;
            rows << row;
            row.clear();
            cell.clear();
            any = false;
        } else {
            cell += c;
            any = true;
        }
    }
    if (any) {
        row << cell;
        rows << row;
    }
    return rows;
}

struct Export {
    const char* name;
    int code;
    const char* file;
};

// Every format of the database window's list, and HTML.
const Export exports[] = {
    {"Lotus WK3", export_lotus_wk3, "lotus.wk3"},
    {"dBASE 5", export_dbase5, "dbase.dbf"},
    {"Paradox 5.x", export_paradox5, "paradox.db"},
    {"Excel 3.0", export_excel3, "e3.xls"},
    {"Excel 8.0", export_excel8, "e8.xls"},
    {"HTML", export_html, "page.htm"},
};

} // namespace

class TestExportOffice : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void readsBack_data();
    void readsBack();

private:
    test::ExportFixture fx;
    // The CSV text each reader made of each file, by reader and file.
    QMap<QString, QString> csv;
    QString problems;
};

void TestExportOffice::initTestCase()
{
    fx.insert(4, {{"name_", "\u0110or\u0111evi\u0107"}, {"surname", "a;b \"c\""}, {"age", 22}, {"gender", "M"},
                  {"form", 0}, {"items", 24}, {"M", 3.5}, {"t_p_LR", 0.5}, {"duration", "00:00:59"}});
    fx.insert(5, {{"name_", "Zo\u00eb M\u00fcller"}, {"age", 23}, {"gender", "F"}, {"form", 1},
                  {"items", 24}, {"M", 4.0}});
    fx.insert(6, {{"name_", "\u0141ukasz"}, {"age", 24}, {"gender", "M"}, {"form", 2}, {"items", 24}});
    fx.insert(7, {{"name_", "\u00d8rsted"}, {"age", 25}, {"gender", "F"}, {"form", 0}, {"items", 24}});
    const QString out = fx.path(QStringLiteral("csv"));
    QVERIFY(QDir().mkpath(out + QStringLiteral("/lo")) && QDir().mkpath(out + QStringLiteral("/gn")));
    QStringList office_files;
    QStringList html_files;
    QStringList dbase_files;
    for (const Export& e : exports) {
        const QString file = fx.path(QLatin1String(e.file));
        QCOMPARE(ExportQuery(fx.con.database(), statement, file, e.code, "data"), 7);
        (e.code == export_html ? html_files : e.code == export_dbase5 ? dbase_files : office_files) << file;
    }

    // LibreOffice, once for the spreadsheets, once for the page (which it
    // would otherwise open as a text document) and once for the dBASE
    // table: it asks for a dBASE table's character set on opening it, and
    // is answered as an examiner would, with the code page the table names
    // (Central European here, 33 in LibreOffice's numbering).
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    QVERIFY2(!soffice.isEmpty(), "soffice is not installed: scripts/install-deps --test installs libreoffice-calc-nogui");
    const QString profile = QUrl::fromLocalFile(fx.path(QStringLiteral("lo-profile"))).toString();
    const QString csv_filter = QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1");
    for (const QStringList& files : {office_files, html_files, dbase_files}) {
        QStringList args{QStringLiteral("-env:UserInstallation=") + profile, QStringLiteral("--headless"),
                         QStringLiteral("--convert-to"), csv_filter, QStringLiteral("--outdir"),
                         out + QStringLiteral("/lo")};
        if (files == html_files) {
            args << QStringLiteral("--infilter=calc_HTML_WebQuery");
        } else if (files == dbase_files) {
            args << QStringLiteral("--infilter=dBase:33");
        }
        QProcess p;
        p.start(soffice, args + files);
        QVERIFY2(p.waitForFinished(120000) && p.exitCode() == 0, p.readAllStandardError().constData());
    }
    const QString ssconvert = QStandardPaths::findExecutable(QStringLiteral("ssconvert"));
    QVERIFY2(!ssconvert.isEmpty(), "ssconvert is not installed: scripts/install-deps --test installs gnumeric");
    for (const Export& e : exports) {
        QStringList args;
        if (e.code == export_lotus_wk3) {
            // gnumeric takes a Release 3 file for Lotus only when told.
            args << QStringLiteral("-I") << QStringLiteral("Gnumeric_lotus:lotus");
        } else if (e.code == export_html) {
            args << QStringLiteral("-I") << QStringLiteral("Gnumeric_html:html");
        }
        args << QStringLiteral("--export-type=Gnumeric_stf:stf_csv") << fx.path(QLatin1String(e.file))
             << out + QStringLiteral("/gn/") + QLatin1String(e.file) + QStringLiteral(".csv");
        // gnumeric's Paradox import fails now and then on opening a file
        // (the read of its header goes wrong by where memory lies), never
        // on a file's content: it gets a few tries.
        const int tries = e.code == export_paradox5 ? 8 : 1;
        QByteArray error;
        for (int t = 0; t < tries; ++t) {
            QProcess p;
            p.start(ssconvert, args);
            if (p.waitForFinished(60000) && p.exitCode() == 0) {
                error.clear();
                break;
            }
            error = p.readAllStandardError();
        }
        QVERIFY2(error.isEmpty(), error.constData());
    }
    for (const Export& e : exports) {
        const QString base = QFileInfo(QLatin1String(e.file)).completeBaseName();
        for (const auto& [reader, path] : {std::pair{QStringLiteral("LibreOffice"), out + QStringLiteral("/lo/") + base + QStringLiteral(".csv")},
                                           std::pair{QStringLiteral("gnumeric"), out + QStringLiteral("/gn/") + QLatin1String(e.file) + QStringLiteral(".csv")}}) {
            QFile f(path);
            if (f.open(QIODevice::ReadOnly)) {
                csv.insert(reader + QLatin1Char('/') + QLatin1String(e.name), QString::fromUtf8(f.readAll()));
            }
        }
    }
}

void TestExportOffice::readsBack_data()
{
    QTest::addColumn<QString>("reader");
    QTest::addColumn<QString>("format");
    for (const Export& e : exports) {
        for (const char* reader : {"LibreOffice", "gnumeric"}) {
            // LibreOffice reads no Paradox table.
            if (e.code != export_paradox5 || QLatin1String(reader) == QLatin1String("gnumeric")) {
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(reader), QLatin1String(e.name))))
                    << QString::fromLatin1(reader) << QString::fromLatin1(e.name);
            }
        }
    }
}

void TestExportOffice::readsBack()
{
    QFETCH(QString, reader);
    QFETCH(QString, format);
    const QString key = reader + QLatin1Char('/') + format;
    QVERIFY2(csv.contains(key), qPrintable(reader + QStringLiteral(" wrote nothing for ") + format));
    const QList<QStringList> rows = ParseCsv(csv.value(key));
    QCOMPARE(rows.size(), 8);

    // The header row first: the column names (cut to the format's length;
    // gnumeric adds a Paradox field's type and length).
    const int name_length = format == QLatin1String("dBASE 5") ? 10 : 25;
    const QStringList names = ResearchColumnNames();
    QCOMPARE(rows[0].size(), names.size());
    for (int c = 0; c < names.size(); ++c) {
        QCOMPARE(rows[0][c].section(QLatin1Char(','), 0, 0), names[c].left(name_length));
    }

    // The names as each format can hold them: all of them in Unicode
    // formats; a code page's 8-bit formats lose what the chosen page (here
    // the Central European one) lacks; a Lotus sheet keeps what code pages
    // 437 and 850 place alike.
    QStringList expected_names{QStringLiteral("Anna"), QString(), QStringLiteral("Zo\u00eb"),
                               QStringLiteral("\u0110or\u0111evi\u0107"), QStringLiteral("Zo\u00eb M\u00fcller"),
                               QStringLiteral("\u0141ukasz"), QStringLiteral("\u00d8rsted")};
    QString field2 = QStringLiteral("\u0160u\u0161a \u2013 \u017Ee\u017Eelj \u20AC \u0107");
    if (format == QLatin1String("Lotus WK3")) {
        expected_names[3] = QStringLiteral("?or?evi?");
        expected_names[5] = QStringLiteral("?ukasz");
        expected_names[6] = QStringLiteral("?rsted");
        field2 = QStringLiteral("?u?a ? ?e?elj ? ?");
    } else if (format != QLatin1String("Excel 8.0") && format != QLatin1String("HTML")) {
        expected_names[6] = QStringLiteral("?rsted");
    }
    // gnumeric decodes an Excel 3.0 sheet as Western European whatever
    // code page the sheet names: the Central European letters are not
    // compared there.
    const bool western_only = reader == QLatin1String("gnumeric") && format == QLatin1String("Excel 3.0");
    // gnumeric reads every dBASE number field as a number, a blank one as
    // 0; the blank field is dBASE's empty value, which the other readers
    // take as empty.
    const bool blank_is_zero = reader == QLatin1String("gnumeric") && format == QLatin1String("dBASE 5");

    const int name_ = 1, surname = 2, age = 3, field2_ = 6, second_cnt = 17, M = 25, t_p_LR = 35;
    for (int r = 1; r <= 7; ++r) {
        const QStringList& row = rows[r];
        QCOMPARE(row.size(), names.size());
        QCOMPARE(row[0].toInt(), r);  // id order
        const bool latin = !expected_names[r - 1].contains(QRegularExpression(QStringLiteral("[^\\x00-\\xff]")));
        if (!western_only || latin) {
            QCOMPARE(row[name_], expected_names[r - 1]);
        }
        QCOMPARE(row[age].toInt(), 20 + (r == 1 ? 10 : r == 2 ? 35 : r == 3 ? 21 : r - 2));
    }
    QCOMPARE(rows[1][surname], QStringLiteral("Berg"));
    QCOMPARE(rows[3][surname], QStringLiteral("O'Brien \"Bee\""));
    QCOMPARE(rows[4][surname], QStringLiteral("a;b \"c\""));
    if (!western_only) {
        QCOMPARE(rows[3][field2_], field2);
    }
    QCOMPARE(rows[1][second_cnt].toInt(), 5);
    QCOMPARE(rows[3][M].toDouble(), 12.34567);
    QCOMPARE(rows[2][M].toDouble(), -1.5);
    QCOMPARE(rows[3][t_p_LR].toDouble(), 0.00012);
    QCOMPARE(rows[4][t_p_LR].toDouble(), 0.5);
    // Empty values read as empty: no probability of 0 that never was.
    if (!blank_is_zero) {
        for (int r : {1, 2, 5, 6, 7}) {
            QCOMPARE(rows[r][t_p_LR], QString());
        }
        QCOMPARE(rows[2][second_cnt], QString());
    }
    QCOMPARE(rows[2][name_], QString());
}

QTEST_GUILESS_MAIN(TestExportOffice)
#include "tst_export_office.moc"
