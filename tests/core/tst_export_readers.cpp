// The exported files opened by independent readers from Debian's
// packages: xlrd (python3-xlrd) for Excel 3.0 and 8.0, dbfread
// (python3-dbfread) for dBASE, and libwps's wks2csv (libwps-tools) for
// Lotus WK3 (the office suites' own readers are in tst_export_office). A
// missing reader fails
// the test with the name of its package: scripts/install-deps --test installs them.
#include "core/tst_export_fixture.h"

#include "database/export/ADOExport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlQuery>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>

using namespace vemra;

namespace {

const QString statement = QStringLiteral("select * from Vemra order by id");

// A text of the fixture with letters beyond Latin-1: every text of the
// fixture fits the Central European code page, which the 8-bit formats
// that can name their code page then take.
const QString accented = QStringLiteral("\u0160u\u0161a \u2013 \u017Ee\u017Eelj \u20AC \u0107");

// Debian's own interpreter, where the Debian modules are.
QString Python()
{
    if (QFile::exists(QStringLiteral("/usr/bin/python3"))) {
        return QStringLiteral("/usr/bin/python3");
    }
    return QStandardPaths::findExecutable(QStringLiteral("python3"));
}

// Runs `script` with the file (and `extra`) as its arguments and returns
// the JSON it prints.
QJsonObject RunReader(const QString& script, const QString& file, QString* problem,
                      const QStringList& extra = {})
{
    QProcess p;
    p.start(Python(), QStringList{QStringLiteral("-c"), script, file} + extra);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit) {
        *problem = QStringLiteral("the reader did not finish");
        return {};
    }
    if (p.exitCode() == 3) {
        *problem = QStringLiteral("missing");
        return {};
    }
    if (p.exitCode() != 0) {
        *problem = QString::fromLocal8Bit(p.readAllStandardError());
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

const char* const xls_script = R"(
import json, sys
try:
    import xlrd
except ImportError:
    sys.exit(3)
book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
sheet = book.sheet_by_index(0)
rows = []
for r in range(sheet.nrows):
    row = []
    for c in range(sheet.ncols):
        cell = sheet.cell(r, c)
        if cell.ctype == xlrd.XL_CELL_EMPTY:
            row.append(None)
        elif cell.ctype == xlrd.XL_CELL_DATE:
            fmt = book.format_map[book.xf_list[cell.xf_index].format_key].format_str
            row.append({"date": cell.value, "format": fmt})
        else:
            row.append(cell.value)
    rows.append(row)
    if len(sys.argv) > 2 and r >= 3:
        break  # a large sheet: its size, and its first and last rows
if len(sys.argv) > 2:
    rows.append([sheet.cell_value(sheet.nrows - 1, c) for c in range(sheet.ncols)])
widths = [sheet.colinfo_map[c].width if c in sheet.colinfo_map else None for c in range(sheet.ncols)]
print(json.dumps({"biff": book.biff_version, "sheets": book.sheet_names(), "nrows": sheet.nrows,
                  "widths": widths, "rows": rows}))
)";

const char* const dbf_script = R"(
import json, sys
try:
    import dbfread
except ImportError:
    sys.exit(3)
table = dbfread.DBF(sys.argv[1])  # in the code page its language driver names
rows = [[record[name] for name in table.field_names] for record in table]
print(json.dumps({"fields": table.field_names, "rows": rows}))
)";

} // namespace

class TestExportReaders : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void excelOpensInXlrd_data();
    void excelOpensInXlrd();
    void excel8HoldsTheFormatsLastRow();
    void dbaseOpensInDbfread();
    void lotusOpensInWks2csv();
};

void TestExportReaders::initTestCase()
{
    QVERIFY2(!Python().isEmpty(),
             "python3 is not installed: scripts/install-deps --test installs python3, python3-xlrd and python3-dbfread");
}

void TestExportReaders::excelOpensInXlrd_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("biff");
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QString>("time_format");
    QTest::newRow("Excel 3.0") << int(export_excel3) << 30 << "" << "hh:mm:ss";
    QTest::newRow("Excel 8.0") << int(export_excel8) << 80 << "data" << "h:mm:ss";
}

void TestExportReaders::excelOpensInXlrd()
{
    QFETCH(int, code);
    QFETCH(int, biff);
    QFETCH(QString, sheet);
    QFETCH(QString, time_format);
    test::ExportFixture fx;
    const QString file = fx.path(QStringLiteral("res.xls"));
    QCOMPARE(ExportQuery(fx.con.database(), statement, file, code, "data"), 3);
    QString problem;
    const QJsonObject book = RunReader(QString::fromLatin1(xls_script), file, &problem);
    QVERIFY2(problem != QLatin1String("missing"),
             "python3-xlrd is not installed: scripts/install-deps --test installs it");
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(book.value(QLatin1String("biff")).toInt(), biff);
    if (!sheet.isEmpty()) {
        QCOMPARE(book.value(QLatin1String("sheets")).toArray().first().toString(), sheet);
    }
    const QJsonArray rows = book.value(QLatin1String("rows")).toArray();
    QCOMPARE(rows.size(), 4);
    const QStringList names = ResearchColumnNames();
    const QJsonArray header = rows[0].toArray();
    QCOMPARE(header.size(), int(names.size()));
    for (int c = 0; c < names.size(); ++c) {
        QCOMPARE(header[c].toString(), names[c]);
    }
    for (int r = 1; r <= 3; ++r) {
        QCOMPARE(rows[r].toArray()[0].toDouble(), double(r));
    }
    QCOMPARE(rows[1].toArray()[1].toString(), QStringLiteral("Anna"));
    QCOMPARE(rows[3].toArray()[1].toString(), QStringLiteral("Zo\u00eb"));
    QCOMPARE(rows[3].toArray()[2].toString(), QStringLiteral("O'Brien \"Bee\""));
    QCOMPARE(rows[3].toArray()[6].toString(), accented);
    QCOMPARE(rows[3].toArray()[25].toDouble(), 12.34567);
    QVERIFY(rows[2].toArray()[1].isNull());
    const QJsonObject duration = rows[3].toArray()[39].toObject();
    QCOMPARE(duration.value(QLatin1String("date")).toDouble(), 65.0 / 86400.0);
    QCOMPARE(duration.value(QLatin1String("format")).toString(), time_format);
    // The time stamp the database gave the row is today.
    const double stamp = rows[3].toArray()[40].toObject().value(QLatin1String("date")).toDouble();
    QCOMPARE(int(stamp), int(QDate(1899, 12, 30).daysTo(QDate::currentDate())));
    // Every column has a width, and a date-time's 19 characters fit (in
    // 1/256 of a character).
    const QJsonArray widths = book.value(QLatin1String("widths")).toArray();
    QCOMPARE(widths.size(), int(names.size()));
    for (int c = 0; c < names.size(); ++c) {
        QVERIFY2(widths[c].toInt() >= 10 * 256, qPrintable(names[c]));
    }
    QVERIFY(widths[40].toInt() >= 19 * 256);
}

void TestExportReaders::excel8HoldsTheFormatsLastRow()
{
    // 65,535 rows below the names, the most a sheet holds: a Workbook
    // stream of many megabytes, whose FAT needs DIFAT sectors.
    test::ExportFixture fx;
    QSqlDatabase db = fx.con.database();
    QVERIFY(db.transaction());
    QSqlQuery q(db);
    QVERIFY(q.exec(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 4 UNION ALL SELECT i + 1 FROM n WHERE i < 65535) "
        "INSERT INTO Vemra (id, name_, surname, age, gender, field1, form, items, M, SD, duration) "
        "SELECT i, 'Zo\u00eb ' || i, 'M\u00fcller', 30, 'F', 'left, handed', 0, 24, i / 4.0, 0.5, '00:01:05' FROM n")));
    QVERIFY(db.commit());
    const QString file = fx.path(QStringLiteral("big.xls"));
    QCOMPARE(ExportQuery(db, statement, file, export_excel8, "data"), 65535);
    QVERIFY(QFileInfo(file).size() > 109 * 128 * 512);  // more than the header's 109 FAT sectors map
    QString problem;
    const QJsonObject book = RunReader(QString::fromLatin1(xls_script), file, &problem, {QStringLiteral("large")});
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(book.value(QLatin1String("nrows")).toInt(), 65536);
    const QJsonArray last = book.value(QLatin1String("rows")).toArray().last().toArray();
    QCOMPARE(last[0].toDouble(), 65535.0);
    QCOMPARE(last[1].toString(), QStringLiteral("Zo\u00eb 65535"));
    QCOMPARE(last[25].toDouble(), 65535 / 4.0);
}

void TestExportReaders::dbaseOpensInDbfread()
{
    test::ExportFixture fx;
    const QString file = fx.path(QStringLiteral("res.dbf"));
    QCOMPARE(ExportQuery(fx.con.database(), statement, file, export_dbase5, "data"), 3);
    QString problem;
    const QJsonObject table = RunReader(QString::fromLatin1(dbf_script), file, &problem);
    QVERIFY2(problem != QLatin1String("missing"),
             "python3-dbfread is not installed: scripts/install-deps --test installs it");
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const QJsonArray fields = table.value(QLatin1String("fields")).toArray();
    QCOMPARE(fields.size(), int(ResearchColumns().size()));
    QCOMPARE(fields[18].toString(), QStringLiteral("second_err"));  // names hold 10 characters
    const QJsonArray rows = table.value(QLatin1String("rows")).toArray();
    QCOMPARE(rows.size(), 3);
    for (int r = 0; r < 3; ++r) {
        QCOMPARE(rows[r].toArray()[0].toInt(), r + 1);
    }
    QCOMPARE(rows[0].toArray()[5].toString(), QStringLiteral("left, handed"));
    QCOMPARE(rows[0].toArray()[17].toInt(), 5);
    QVERIFY(rows[1].toArray()[17].isNull());
    QCOMPARE(rows[2].toArray()[1].toString(), QStringLiteral("Zo\u00eb"));
    QCOMPARE(rows[2].toArray()[6].toString(), accented);
    QCOMPARE(rows[2].toArray()[25].toDouble(), 12.34567);
    QCOMPARE(rows[2].toArray()[39].toString(), QStringLiteral("00:01:05"));
}

void TestExportReaders::lotusOpensInWks2csv()
{
    const QString wks2csv = QStandardPaths::findExecutable(QStringLiteral("wks2csv"));
    QVERIFY2(!wks2csv.isEmpty(), "wks2csv is not installed: scripts/install-deps --test installs libwps-tools");
    test::ExportFixture fx;
    const QString file = fx.path(QStringLiteral("res.wk3"));
    QCOMPARE(ExportQuery(fx.con.database(), statement, file, export_lotus_wk3, "data"), 3);
    QProcess p;
    // The file's own character set, as the reader guesses it for office suites.
    p.start(wks2csv, {QStringLiteral("-f"), QStringLiteral(";"), file});
    QVERIFY2(p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit, "wks2csv did not finish");
    QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
    const QStringList lines =
        QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The reader puts a line of its own column names ("Col1;Col2;...")
    // before the sheet's rows.
    QVERIFY2(lines.size() == 5 && lines[0].startsWith(QLatin1String("Col1;")),
             qPrintable(lines.join(QLatin1Char('\n'))));
    auto cells = [&lines](int row) {
        QStringList out;
        for (QString cell : lines[row + 1].split(QLatin1Char(';'))) {
            cell = cell.trimmed();
            if (cell.size() >= 2 && cell.startsWith(QLatin1Char('"')) && cell.endsWith(QLatin1Char('"'))) {
                cell = cell.mid(1, cell.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
            }
            out << cell;
        }
        return out;
    };
    const QStringList header = cells(0);
    QCOMPARE(header.mid(0, ResearchColumnNames().size()), ResearchColumnNames());
    for (int r = 1; r <= 3; ++r) {
        QCOMPARE(cells(r).value(0), QString::number(r));  // id order
    }
    QCOMPARE(cells(1).value(1), QStringLiteral("Anna"));
    QCOMPARE(cells(1).value(5), QStringLiteral("left, handed"));
    QCOMPARE(cells(1).value(17), QStringLiteral("5"));
    QCOMPARE(cells(1).value(25), QStringLiteral("7.25"));
    QCOMPARE(cells(2).value(1), QString());
    QCOMPARE(cells(2).value(17), QString());
    QCOMPARE(cells(2).value(25), QStringLiteral("-1.5"));
    // libwps takes a label's single bytes as Windows 1252, where the
    // office suites take them as code page 437 or 850: the letters beyond
    // ASCII are checked with those (tst_export_office).
    QCOMPARE(cells(3).value(2), QStringLiteral("O'Brien \"Bee\""));
    // The reader prints numbers with six significant digits: 12.34567 comes
    // out as 12.3457 only when the cell holds the number, not its text.
    QCOMPARE(cells(3).value(25), QStringLiteral("12.3457"));
    QCOMPARE(cells(3).value(35), QStringLiteral("0.00012"));
    QCOMPARE(cells(3).value(39), QStringLiteral("00:01:05"));
}

QTEST_GUILESS_MAIN(TestExportReaders)
#include "tst_export_readers.moc"
