// The formats for analysis (CSV, Excel workbook, SPSS) of both tables, read
// back by independent readers: pandas and openpyxl (python3-pandas,
// python3-openpyxl) for the CSV and the workbook, R's haven and readr
// (r-cran-haven, r-cran-readr, r-cran-jsonlite) for the SPSS file and the
// CSV. All files are written first and each reader runs once over all of
// them; scripts/install-deps --test installs the readers.
#include "core/tst_export_fixture.h"

#include "database/ADOExport.h"
#include "database/ExportWriters.h"
#include "database/TableColumns.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTest>

using namespace vemra;

namespace {

// The names become the "kind" of each column in the JSON that the reader scripts are given, so a
// renamed or added kind has to be followed there. Text leaves the switch by break and shares the
// last return, which also serves a value outside the enumeration.
QString KindName(ColumnKind kind)
{
    switch (kind) {
    case ColumnKind::Integer: return QStringLiteral("integer");
    case ColumnKind::Real: return QStringLiteral("real");
    case ColumnKind::Time: return QStringLiteral("time");
    case ColumnKind::DateTime: return QStringLiteral("datetime");
    case ColumnKind::Text: break;
    }
    return QStringLiteral("text");
}

// The rows as the database holds them, with the column kinds of the
// table's definition: what every reader must find.
QJsonObject TableAsStored(const QSqlDatabase& db, const QString& select)
{
    QSqlQuery q(db);
    if (!q.exec(select)) {
        // qFatal ends the whole test program. QVERIFY cannot stand here, since it returns nothing
        // from a function that must return an object.
        qFatal("%s", qPrintable(q.lastError().text()));
    }
    // The record is known before the first next(), so the columns and their meanings are listed
    // even when the select finds no rows.
    const QSqlRecord record = q.record();
    QJsonArray columns, meanings, rows;
    std::vector<ColumnKind> kinds;
    for (int i = 0; i < record.count(); ++i) {
        const ResearchColumn* c = FindColumn(record.fieldName(i));
        // A column that the definitions do not know counts as text. kinds runs parallel to the
        // columns of the record, so the row loop below can index it with the same i.
        kinds.push_back(c ? c->kind : ColumnKind::Text);
        columns.append(QJsonObject{{"name", record.fieldName(i)}, {"kind", KindName(kinds.back())}});
        meanings.append(ColumnMeaning(record.fieldName(i)));
    }
    while (q.next()) {
        QJsonArray row;
        for (int i = 0; i < record.count(); ++i) {
            const QVariant v = q.value(i);
            if (v.isNull()) {
                row.append(QJsonValue::Null);
            } else if (kinds[i] == ColumnKind::Integer) {
                row.append(v.toLongLong());
            } else if (kinds[i] == ColumnKind::Real) {
                row.append(v.toDouble());
            } else if (kinds[i] == ColumnKind::DateTime) {
                // The readers are given the date and time joined by a T: "2024-02-29 23:59:58"
                // becomes "2024-02-29T23:59:58".
                row.append(v.toString().replace(QLatin1Char(' '), QLatin1Char('T')));
            } else {
                // Times and texts pass through exactly as the database returns them.
                row.append(v.toString());
            }
        }
        rows.append(row);
    }
    return {{"columns", columns}, {"meanings", meanings}, {"rows", rows}};
}

QJsonArray Labels(std::initializer_list<std::pair<const char*, const char*>> pairs)
{
    QJsonArray labels;
    for (const auto& [value, label] : pairs) {
        // Each pair becomes an array [value, label], which keeps the order of the call. The value
        // is a text even where the column holds numbers, as in "0" for "None".
        labels.append(QJsonArray{QLatin1String(value), QLatin1String(label)});
    }
    return labels;
}

// Runs a reader over the expected data; its complaints, or empty.
QString RunReader(const QString& program, const QString& script, const QString& expected)
{
    // A missing reader is a complaint like any other, so the test fails instead of passing with
    // nothing checked.
    if (program.isEmpty()) {
        return QStringLiteral("%1 is not installed").arg(script);
    }
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    p.setProcessEnvironment(env);
    p.start(program, {QString::fromLocal8Bit(qgetenv("VEMRA_TEST_DATA")) + QStringLiteral("/readers/") + script,
                      expected});
    // waitForFinished() is also false when the program could not be started, so that case, a run
    // of over two minutes and a crash share one message.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit) {
        return QStringLiteral("%1 did not finish").arg(script);
    }
    // What the reader wrote to its error output is handed on only when its exit code is not 0;
    // warnings of a successful run are dropped.
    const QString err = QString::fromUtf8(p.readAllStandardError());
    return p.exitCode() == 0 ? QString() : err;
}

} // namespace

// Each test builds its own fixture, so no rows or files pass from one to the next. They watch
// ExportQuery from three sides: through foreign readers, through the bytes written, and through
// what stays behind after a cancelled run.
class TestExportAnalysis : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readersFindEveryCellOfBothTables();
    void textsNeverBecomeFormulasOrLoseDigits();
    void aCancelledWorkbookLeavesNoOpenFile();
};

void TestExportAnalysis::readersFindEveryCellOfBothTables()
{
    test::ExportFixture fx;
    // One row gathers the hard cases: letters outside Latin-1, a text that looks like a formula,
    // separators and quotes inside a text, a double with no short decimal form, a NULL and a leap
    // day.
    fx.insert(4, {{"name_", "\u0110or\u0111e"}, {"surname", "\u0110or\u0111evi\u0107"}, {"age", 28},
                  {"gender", "M"}, {"field1", "=1+2"}, {"field2", "a;b \"c\", d"}, {"form", 1},
                  {"second", 2}, {"M", 0.1 + 0.2}, {"t_p_LR", QVariant()}, {"duration", "00:00:59"},
                  {"DateStamp", "2024-02-29 23:59:58"}});
    // 1e-300 would turn into 0 if written with a fixed number of decimals, and -123456789.125
    // would lose its fraction if rounded to few digits.
    fx.insert(5, {{"name_", "Zo\u00eb"}, {"surname", "M\u00fcller"}, {"gender", "F"}, {"field3", ""},
                  {"M", 1e-300}, {"SD", -123456789.125}, {"DateStamp", "1999-12-31 00:00:00"}});
    fx.insert(6, {{"name_", "\u0141ukasz"}, {"surname", "\u00d8rsted"}, {"second", 1}, {"error_10", 7}});
    QSqlQuery q(fx.con.database());
    // The insert names no columns, so each row must give all 31 values in the order of the table;
    // a column added to the table makes this statement fail until a value is added here. The last
    // row is NULL wherever it can show how empty cells of many columns are read back.
    QVERIFY(q.exec(QStringLiteral(
        "INSERT INTO VemraItems VALUES "
        "(1, 1, 100, 200, 110, 190, 0, 0, 'L', 'U', '1234', '1243', 'Error', "
        "'vblank', 59.94, 3003.2, 100.1, 6, 1, 812.5, 900.25, 1500, "
        "12.050987420003198, 11.51818765362267, 0.532799766380527, 0.1867146257879771, "
        "-0.5327997663805277, 0.9557878746519854, 0.0, 0.0, 5083.333),"
        "(1, 2, 700, 500, 650, 520, 23.853, 2, 'R', 'D', '=1+2', ';\"', 'OK', "
        "'timer', 60, 2990.0, 116.0, 7, NULL, 390.0, NULL, NULL, "
        "0.0, 1.243048061974521, 1.243048061974521, 0.8816559558938982, 1.243048061974521, NULL, NULL, "
        "7016.5, NULL),"
        "(4, 1, 10, 20, NULL, NULL, NULL, NULL, 'L', 'U', NULL, NULL, NULL, "
        "NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
        "NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)")));
    QVERIFY(q.exec(QStringLiteral(
        "INSERT INTO VemraDisplay VALUES "
        "(1, 1920, 1080, 531.0, 298.6875, 570.0, 'display', 35.97518466561455, 35.97518466561455, "
        "3.117299957480592, 2.1905414036916913, 1.0749699665946777, 2.440088537403536, 6.80416542804098, "
        "0.3731451882257251, 0.846468088891795),"
        "(4, 1280, 1024, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)")));

    QJsonArray tables;
    // 0 is the researches, 1 the items and 2 the display table.
    for (const int which : {0, 1, 2}) {
        const bool items = which == 1;
        const bool display = which == 2;
        // The same select feeds both the expected rows and the export, and its order by keeps the
        // two in step for a comparison row by row.
        const QString select = items     ? QStringLiteral("select * from VemraItems order by research_id, item")
                               : display ? QStringLiteral("select * from VemraDisplay order by research_id")
                                         : QStringLiteral("select * from Vemra order by id");
        QJsonObject table = TableAsStored(fx.con.database(), select);
        const QString base = items     ? QStringLiteral("items")
                             : display ? QStringLiteral("display")
                                       : QStringLiteral("researches");
        // The key serves as file extension and as JSON key: the items go to items.csv, items.xlsx
        // and items.sav, and the JSON holds each path under "csv", "xlsx" and "sav".
        for (const auto& [key, code] : {std::pair{"csv", export_csv}, std::pair{"xlsx", export_xlsx},
                                        std::pair{"sav", export_sav}}) {
            const QString file = fx.path(base + QLatin1Char('.') + QLatin1String(key));
            // ExportQuery returns the number of rows written, 3 for the items. The cast is there
            // because QCOMPARE wants both sides of one type.
            QCOMPARE(ExportQuery(fx.con.database(), select, file, code, QStringLiteral("data")),
                     int(table[QStringLiteral("rows")].toArray().size()));
            table[QLatin1String(key)] = file;
        }
        // These labels are written out by hand and not fetched from the program, so a label
        // reworded there must be changed here too. Some, such as "entered", belong to values that
        // no row above holds.
        table[QStringLiteral("value_labels")] =
            display ? QJsonArray{QJsonObject{{"column", "size_source"},
                                             {"labels", Labels({{"display", "reported by the display"},
                                                                {"entered", "entered by the examiner"}})}}}
            : items ? QJsonArray{QJsonObject{{"column", "error_class"},
                                           {"labels", Labels({{"0", "No error"},
                                                              {"5", "50% - 100% of the screen diagonal"}})}},
                               QJsonObject{{"column", "side_lr"}, {"labels", Labels({{"L", "LEFT"}})}}}
                  : QJsonArray{QJsonObject{{"column", "gender"},
                                           {"labels", Labels({{"F", "Female"}, {"M", "Male"}})}},
                               QJsonObject{{"column", "form"},
                                           {"labels", Labels({{"0", "Form A"}, {"1", "Form B"},
                                                              {"2", "Pseudorandom"}})}},
                               QJsonObject{{"column", "second"},
                                           {"labels", Labels({{"0", "None"}, {"2", "Shape counting"}})}}};
        tables.append(table);
    }
    const QString expected = fx.path(QStringLiteral("expected.json"));
    QFile json(expected);
    QVERIFY(json.open(QIODevice::WriteOnly));
    json.write(QJsonDocument(QJsonObject{{"tables", tables}}).toJson());
    // Closing writes out the buffered data; the readers are separate processes and could otherwise
    // find an incomplete file.
    json.close();

    // The system's interpreter comes first because the packages python3-pandas and
    // python3-openpyxl install for it; another python3 earlier in the PATH, such as one of a
    // virtual environment, may not see them.
    const QString python = QFile::exists(QStringLiteral("/usr/bin/python3"))
                               ? QStringLiteral("/usr/bin/python3")
                               : QStandardPaths::findExecutable(QStringLiteral("python3"));
    // A complaint here ends the test, so R runs only once Python has accepted the files.
    const QString by_python = RunReader(python, QStringLiteral("analysis_files.py"), expected);
    QVERIFY2(by_python.isEmpty(), qPrintable(by_python));
    const QString by_r = RunReader(QStandardPaths::findExecutable(QStringLiteral("Rscript")),
                                   QStringLiteral("analysis_sav.R"), expected);
    QVERIFY2(by_r.isEmpty(), qPrintable(by_r));
}

void TestExportAnalysis::textsNeverBecomeFormulasOrLoseDigits()
{
    // The bytes themselves, where a reader would hide the fault: the
    // workbook holds "=1+2" as an inline text and no formula, the CSV
    // keeps the 17 digits of 0.1 + 0.2 and quotes the texts.
    test::ExportFixture fx;
    fx.insert(4, {{"field1", "=1+2"}, {"M", 0.1 + 0.2}, {"field2", "a;b \"c\""}});
    const QString select = QStringLiteral("select id, field1, M, field2 from Vemra where id = 4");
    const QString csv = fx.path(QStringLiteral("r.csv"));
    QCOMPARE(ExportQuery(fx.con.database(), select, csv, export_csv, QStringLiteral("data")), 1);
    QFile f(csv);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The comparison covers the whole file: quoted column names, bare numbers, CRLF after each
    // line, and quotes doubled inside a text, so that a;b "c" is written as "a;b ""c""". With 15
    // digits the number would read 0.3.
    QCOMPARE(f.readAll(), QByteArray("\"id\",\"field1\",\"M\",\"field2\"\r\n"
                                     "4,\"=1+2\",0.30000000000000004,\"a;b \"\"c\"\"\"\r\n"));
    const QString xlsx = fx.path(QStringLiteral("r.xlsx"));
    QCOMPARE(ExportQuery(fx.con.database(), select, xlsx, export_xlsx, QStringLiteral("data")), 1);
    QProcess unzip;
    // A workbook is a zip archive; Python's zipfile unpacks the first sheet, whose XML is then
    // searched as plain text.
    unzip.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral("-c"),
                 QStringLiteral("import sys, zipfile; sys.stdout.write(zipfile.ZipFile(sys.argv[1])"
                                ".read('xl/worksheets/sheet1.xml').decode())"),
                 xlsx});
    QVERIFY(unzip.waitForFinished(30000));
    const QString sheet = QString::fromUtf8(unzip.readAllStandardOutput());
    // This check must accompany the next one: if unpacking failed, the output would be empty and
    // the absence of <f> would prove nothing.
    QVERIFY2(sheet.contains(QStringLiteral("=1+2")), qPrintable(sheet));
    QVERIFY2(!sheet.contains(QStringLiteral("<f>")), qPrintable(sheet));
}

void TestExportAnalysis::aCancelledWorkbookLeavesNoOpenFile()
{
    // The window stays open for many exports: one cancelled must not keep
    // the temporary files of its sheets open (nor their space on disk).
    test::ExportFixture fx;
    // On Linux this directory has an entry for each open descriptor, even for a file already
    // deleted from its folder. Listing it may open a descriptor of its own, which counts equally
    // before and after.
    auto open_files = [] {
        return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size();
    };
    // Counted after the fixture has opened its database, so that the fixture's own files belong to
    // the baseline.
    const qsizetype before = open_files();
    for (int i = 0; i < 3; ++i) {
        // The callback answers true to reports 1 and 2 and false to the third, which cancels the
        // export. The count starts anew in each round, and an export that ends before a third
        // report runs into QFAIL.
        int reports = 0;
        try {
            ExportQuery(fx.con.database(), QStringLiteral("select * from Vemra order by id"),
                        fx.path(QStringLiteral("c.xlsx")), export_xlsx, QStringLiteral("data"),
                        [&](qint64) { return ++reports < 3; });
            QFAIL("the export was not cancelled");
        } catch (const ExportCancelled&) {
        }
    }
    // Three rounds make a leak add up: one file left open per export would show as before + 3.
    QCOMPARE(open_files(), before);
    // Nor may a cancelled export leave a workbook under the name that was asked for.
    QVERIFY(!QFile::exists(fx.path(QStringLiteral("c.xlsx"))));
}

// The guiless main creates a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(TestExportAnalysis)
#include "tst_export_analysis.moc"
