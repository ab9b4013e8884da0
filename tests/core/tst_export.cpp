// The export facility: the statement it builds, its errors, the file
// deletions, the engine's handling of targets, and the text formats.
#include "core/tst_export_fixture.h"

#include "database/export/ADOExport.h"
#include "database/ExportFileTypes.h"

#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#endif

using namespace vemra;

namespace {

// Runs f and gives back the message of the ExportError it throws. The marker text for "nothing
// thrown" equals no real message, so a refusal that fails to come shows up in the comparison.
// Exceptions of other types pass through to Qt Test.
QString ErrorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const ExportError& e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

// A file that is missing or cannot be opened gives the same empty bytes as an empty file, so tests
// that must tell these apart also ask QFile::exists() or OtherFiles().
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces what the file held. A failing QVERIFY leaves only this helper: the failure is recorded,
// but the calling test runs on to its next line. The file is closed, and so flushed, when f goes
// out of scope.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The order by id fixes the sequence of the rows, which the tests that look at a line or row by
// its position rely on.
const QString statement = QStringLiteral("select * from Vemra order by id");

// The files in the fixture's folder besides the database's own.
QStringList OtherFiles(const test::ExportFixture& fx)
{
    QStringList files;
    // Hidden files are listed too, so that a temporary file with a leading dot left behind by an
    // export is noticed. Folders are not listed.
    for (const QString& f : QDir(fx.dir.path()).entryList(QDir::Files | QDir::Hidden)) {
        // The prefix also covers the -wal, -shm and -journal files that SQLite keeps beside the
        // database.
        if (!f.startsWith(QLatin1String("Vemra.db"))) {
            files << f;
        }
    }
    return files;
}

} // namespace

// The tests that touch a database each build their own ExportFixture, a folder with a database of
// three rows, so they can run in any order. Some also change settings of the whole process: the
// forced Excel answer, PATH, the creation mask, the file size limit and a signal handler. There is
// no cleanup() slot here, so each of these tests puts back what it changed.
class TestExport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void splitsTheStatement_data();
    void splitsTheStatement();
    void refusesAStatementWithoutSelectFrom();
    void runsOnlyOneQuery();
    void buildsTheStatementOfEachCode_data();
    void buildsTheStatementOfEachCode();
    void refusesUnsupportedCodesWithoutTouchingFiles_data();
    void refusesUnsupportedCodesWithoutTouchingFiles();
    void refusesIncompleteParameters();
    void neverExportsOntoAResearchDatabase_data();
    void neverExportsOntoAResearchDatabase();
    void reportsFormatsWithoutDriver_data();
    void reportsFormatsWithoutDriver();
    void deletesTheExistingTargetFirst();
    void cancelledOrFailedExportLeavesTheTargetAsItWas_data();
    void cancelledOrFailedExportLeavesTheTargetAsItWas();
    void aTableBeyondTheFormatsLimitIsRefused();
    void neverReplacesAnotherTable();
    void keepsTheConnectionStateAsItFoundIt();
    void reportsTheEngineError();
    void hostileFileNameExportsNormally();
#ifdef Q_OS_UNIX
    void exportedFilesGetTheUsualAccessRights();
#endif
    void writesDelimitedText();
    void writesHtml();
    void savesTheRecordSetAsXml();
    void offersTheFileTypes();
#ifdef Q_OS_LINUX
    void asksXdgMimeForAWorkbookApplication_data();
    void asksXdgMimeForAWorkbookApplication();
#endif
    void readsTimesAndDatesInEveryForm();
    void choosesTheCodePageThatKeepsTheTexts_data();
    void choosesTheCodePageThatKeepsTheTexts();
    void choosesTheFormatFromTheDescription_data();
    void choosesTheFormatFromTheDescription();
};

// The fields are the text between the words select and from; the source is all that follows, the
// order by included. Both keep the case they were written in.
void TestExport::splitsTheStatement_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("fields");
    QTest::addColumn<QString>("source");
    QTest::newRow("plain") << statement << "*" << "Vemra order by id";
    QTest::newRow("upper case") << "SELECT * FROM Vemra ORDER BY id" << "*" << "Vemra ORDER BY id";
    QTest::newRow("mixed case") << "Select id, age FrOm Vemra" << "id, age" << "Vemra";
    // Blanks at the ends of both parts go, but those inside stay as written: the two blanks
    // between Vemra and order are still there in the result.
    QTest::newRow("blanks") << " \t\r\n select \t id,name_ \r\n\t FROM \n\n  Vemra  order by id"
                            << "id,name_" << "Vemra  order by id";
    // Both column names contain the letters "from". Only the word standing by itself may split the
    // statement.
    QTest::newRow("from inside a name") << "select fromage, afrom from Vemra" << "fromage, afrom"
                                        << "Vemra";
    // Empty fields are no error at this stage. BuildExportStatement() turns them into "*", as
    // buildsTheStatementOfEachCode() shows.
    QTest::newRow("no fields") << "select from Vemra" << "" << "Vemra";
}

void TestExport::splitsTheStatement()
{
    QFETCH(QString, text);
    QFETCH(QString, fields);
    QFETCH(QString, source);
    const SelectParts parts = SplitSelect(text);
    QCOMPARE(parts.fields, fields);
    QCOMPARE(parts.source, source);
}

void TestExport::refusesAStatementWithoutSelectFrom()
{
    // The three texts fail for different reasons: the first has no select, the second has no blank
    // before from, and the last has no from at all.
    for (const char* text : {"update Vemra set age = 1", "select *from Vemra", "select id"}) {
        QCOMPARE(ErrorOf([&] { SplitSelect(QLatin1String(text)); }),
                 QStringLiteral("The statement must have the form SELECT fields FROM source."));
    }
}

// The first statement already fails on its form. The ones with a second statement after the
// semicolon do begin as SELECT fields FROM source, so a check of the form alone would not be sure
// to stop them.
void TestExport::runsOnlyOneQuery()
{
    test::ExportFixture fx;
    const QString form = QStringLiteral("The statement must have the form SELECT fields FROM source.");
    QCOMPARE(ErrorOf([&] { SaveQueryAsXml(fx.con.database(), QStringLiteral("DELETE FROM Vemra"),
                                          fx.path(QStringLiteral("a.xml"))); }), form);
    // A second statement after the query is refused, never run.
    const QString error = ErrorOf([&] {
        ExportQuery(fx.con.database(), QStringLiteral("select * from Vemra; DELETE FROM Vemra"),
                    fx.path(QStringLiteral("b.txt")), export_text, "data");
    });
    // The wording of this refusal is left open; the test asks only that there is one.
    QVERIFY(error != QStringLiteral("<no error>"));
    QVERIFY(ErrorOf([&] {
                SaveQueryAsXml(fx.con.database(), QStringLiteral("select * from Vemra; DELETE FROM Vemra"),
                               fx.path(QStringLiteral("c.xml")));
            }) != QStringLiteral("<no error>"));
    // Three rows show that no DELETE reached the table, and the empty file list that the refused
    // exports left no partly written file behind.
    QCOMPARE(fx.rowCount(), 3);
    QCOMPARE(OtherFiles(fx), QStringList());
}

void TestExport::buildsTheStatementOfEachCode_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    const QString f = QStringLiteral("/data/out/res.xyz");
    const QString tail = QStringLiteral(" FROM Vemra order by id");
    // Puts the expected text together. Code 6, for example, gives SELECT * INTO [res] IN
    // "/data/out/res.xyz" "Lotus WK3;" FROM Vemra order by id. Code 0 has no driver text, which
    // leaves two blanks before FROM.
    auto row = [&](int code, const char* into, const QString& in, const char* driver) {
        QTest::addRow("code %d", code)
            << code << QStringLiteral("SELECT * INTO [%1] IN \"%2\" %3").arg(QLatin1String(into), in,
                                                                            QLatin1String(driver)) +
                           tail;
    };
    // Codes 0, 3 and 4 name the table after the last argument, "data", while codes 1, 2 and 6 take
    // the base name of the file. All six give the whole path after IN.
    row(0, "data", f, "");
    row(1, "res", f, "\"Excel 3.0;\"");
    row(2, "res", f, "\"Excel 4.0;\"");
    row(3, "data", f, "\"Excel 5.0;\"");
    row(4, "data", f, "\"Excel 8.0;\"");
    // From here on, except for code 6, the format treats a folder as the database: IN names the
    // folder and INTO the base name, so the extension .xyz that the user chose drops out of the
    // statement. Code 7 has no row because it is refused.
    row(5, "res", QStringLiteral("/data/out"), "\"Lotus WK1;\"");
    row(6, "res", f, "\"Lotus WK3;\"");
    row(8, "res", QStringLiteral("/data/out"), "\"dBASE III;\"");
    row(9, "res", QStringLiteral("/data/out"), "\"dBASE IV;\"");
    row(10, "res", QStringLiteral("/data/out"), "\"dBASE 5.0;\"");
    row(11, "res", QStringLiteral("/data/out"), "\"Paradox 3.x;\"");
    row(12, "res", QStringLiteral("/data/out"), "\"Paradox 4.x;\"");
    row(13, "res", QStringLiteral("/data/out"), "\"Paradox 5.x;\"");
    row(14, "res", QStringLiteral("/data/out"), "\"Text;\"");
    row(15, "res", QStringLiteral("/data/out"), "\"HTML Export;\"");
}

// The fields are passed empty and come out as "*". text() is the full form with its target, while
// select() is the plain query without INTO and IN.
void TestExport::buildsTheStatementOfEachCode()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    const ExportStatement st = BuildExportStatement(QStringLiteral("Vemra order by id"), QString(),
                                                    QStringLiteral("/data/out/res.xyz"), code,
                                                    QStringLiteral("data"));
    QCOMPARE(st.text(), text);
    QCOMPARE(st.select(), QStringLiteral("SELECT * FROM Vemra order by id"));
}

void TestExport::refusesUnsupportedCodesWithoutTouchingFiles_data()
{
    QTest::addColumn<int>("code");
    QTest::newRow("Lotus WK4") << 7;
    QTest::newRow("20") << 20;
    QTest::newRow("100") << 100;
    QTest::newRow("negative") << -1;
}

// The code has to be checked before the target is touched, or a mistaken code would cost the user
// the file that is already there. ExportTable() and ExportQuery() give the same message, which
// names ExportTable in both cases.
void TestExport::refusesUnsupportedCodesWithoutTouchingFiles()
{
    QFETCH(int, code);
    test::ExportFixture fx;
    const QString target = fx.path(QStringLiteral("res.wk4"));
    WriteFile(target, "keep me");
    QCOMPARE(ErrorOf([&] { ExportTable(fx.con.database(), QStringLiteral("Vemra"), QStringLiteral("*"),
                                       target, code, QStringLiteral("data")); }),
             QStringLiteral("ExportTable: Fileformat not supported."));
    QCOMPARE(ErrorOf([&] { ExportQuery(fx.con.database(), statement, target, code,
                                       QStringLiteral("data")); }),
             QStringLiteral("ExportTable: Fileformat not supported."));
    QCOMPARE(ReadAll(target), QByteArray("keep me"));
}

// A missing connection, statement, table name or file name each gives the same message, for all
// three entry points. The target must not exist afterwards, so none of these calls got as far as
// creating it.
void TestExport::refusesIncompleteParameters()
{
    test::ExportFixture fx;
    const QString target = fx.path(QStringLiteral("res.dbf"));
    const QString incomplete = QStringLiteral("Incomplete parameters.");
    // A default-constructed QSqlDatabase is invalid and serves as the missing connection.
    const QSqlDatabase none;
    QCOMPARE(ErrorOf([&] { ExportQuery(fx.con.database(), QString(), target, 10, "data"); }), incomplete);
    QCOMPARE(ErrorOf([&] { ExportQuery(fx.con.database(), statement, QString(), 10, "data"); }), incomplete);
    QCOMPARE(ErrorOf([&] { ExportQuery(none, statement, target, 10, "data"); }), incomplete);
    QCOMPARE(ErrorOf([&] { ExportQuery(none, statement, target, 16, "data"); }), incomplete);
    QCOMPARE(ErrorOf([&] { ExportTable(fx.con.database(), QString(), "*", target, 10, "data"); }), incomplete);
    QCOMPARE(ErrorOf([&] { ExportTable(fx.con.database(), "Vemra", "*", QString(), 10, "data"); }), incomplete);
    QCOMPARE(ErrorOf([&] { SaveQueryAsXml(none, statement, target); }), incomplete);
    QVERIFY(!QFile::exists(target));
}

void TestExport::neverExportsOntoAResearchDatabase_data()
{
    QTest::addColumn<int>("code");
    // Codes 0, 2, 3 and 5 are among these although reportsFormatsWithoutDriver() shows that they
    // cannot be written. They too must give the refusal about the database, so that check has to
    // come before the one for a driver. Code 7 is left out because it is turned down as
    // unsupported.
    for (int code = 0; code <= 16; ++code) {
        if (code != export_lotus_wk4) {
            QTest::newRow(qPrintable(QStringLiteral("code %1").arg(code))) << code;
        }
    }
}

void TestExport::neverExportsOntoAResearchDatabase()
{
    QFETCH(int, code);
    test::ExportFixture fx;
    // Another research database, not open, in a folder of its own.
    QVERIFY(QDir(fx.dir.path()).mkdir(QStringLiteral("lab")));
    // The second database is not open in this program, so the refusal cannot rest on comparing the
    // target with the current connection; the file itself has to be looked at.
    const QString other = fx.path(QStringLiteral("lab/other.db"));
    QString error;
    QVERIFY2(CreateDatabase(other, &error), qPrintable(error));
    QVERIFY(QFile::link(fx.database_path, fx.path(QStringLiteral("link.db"))));
    // The open database, the files SQLite keeps beside it, the same file by
    // another path, and the other research database and its journal.
    const QStringList targets{fx.database_path,
                              fx.database_path + QStringLiteral("-wal"),
                              fx.database_path + QStringLiteral("-shm"),
                              fx.database_path + QStringLiteral("-journal"),
                              fx.path(QStringLiteral("lab/../Vemra.db")),
                              fx.path(QStringLiteral("link.db")),
                              other,
                              other + QStringLiteral("-journal")};
    // The log must exist by now, or comparing its bytes before and after would prove nothing.
    QVERIFY(QFile::exists(fx.database_path + QStringLiteral("-wal")));
    const QByteArray database = ReadAll(fx.database_path);
    // In SQLite's write-ahead mode the newest rows may stand in the log and not yet in the main
    // file, so an unchanged main file alone would not show that the data is whole.
    const QByteArray log = ReadAll(fx.database_path + QStringLiteral("-wal"));
    const QByteArray other_bytes = ReadAll(other);
    for (const QString& target : targets) {
        const QString refusal = ErrorOf([&] { ExportQuery(fx.con.database(), statement, target, code, "data"); });
        QVERIFY2(refusal.contains(QStringLiteral("An export never replaces it.")),
                 qPrintable(target + QStringLiteral(": ") + refusal));
        // There are two wordings: a database is named as such, while a file beside it is said to
        // belong to one. Both begin with the path exactly as the caller gave it, even for the link
        // and the path with "..".
        QVERIFY2(refusal.startsWith(target + QStringLiteral(" is ")) ||
                     refusal.startsWith(target + QStringLiteral(" belongs to the research database ")),
                 qPrintable(refusal));
    }
    QCOMPARE(ReadAll(fx.database_path), database);
    QCOMPARE(ReadAll(fx.database_path + QStringLiteral("-wal")), log);
    QCOMPARE(ReadAll(other), other_bytes);
    // This journal was one of the targets but did not exist before. A refused export must not
    // create it either.
    QVERIFY(!QFile::exists(fx.database_path + QStringLiteral("-journal")));
    QCOMPARE(fx.rowCount(), 3);
    QCOMPARE(OtherFiles(fx), QStringList{QStringLiteral("link.db")});
    QCOMPARE(QDir(fx.path(QStringLiteral("lab"))).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("other.db")});

    // An SQLite database of another program is no research database.
    const QString foreign = fx.path(QStringLiteral("foreign.db"));
    {
        // The inner block ends the life of the handle before removeDatabase() is called; Qt warns
        // that the connection is still in use if a handle is left.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("foreign"));
        db.setDatabaseName(foreign);
        QVERIFY(db.open());
        QVERIFY(QSqlQuery(db).exec(QStringLiteral("CREATE TABLE Other (x INTEGER)")));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("foreign"));
    // What happens to the foreign file depends on the code: some formats have no driver and fail
    // for that reason. Hence only the ground for an error is checked, not whether there was one.
    const QString written = ErrorOf([&] { ExportQuery(fx.con.database(), statement, foreign, code, "data"); });
    QVERIFY2(!written.contains(QStringLiteral("research database")), qPrintable(written));
}

void TestExport::reportsFormatsWithoutDriver_data()
{
    QTest::addColumn<int>("code");
    QTest::newRow("another database") << 0;
    QTest::newRow("Excel 4.0") << 2;
    QTest::newRow("Excel 5.0") << 3;
    QTest::newRow("Lotus WK1") << 5;
}

void TestExport::reportsFormatsWithoutDriver()
{
    QFETCH(int, code);
    test::ExportFixture fx;
    const QString target = fx.path(QStringLiteral("res.old"));
    // Exporting over an existing file shows that the missing driver is noticed before the target
    // is deleted. The list of files must then hold this one alone.
    WriteFile(target, "old");
    QCOMPARE(ErrorOf([&] { ExportQuery(fx.con.database(), statement, target, code, "data"); }),
             QStringLiteral("No installable driver for this format."));
    // A format that cannot be written leaves the file there as it was.
    QCOMPARE(ReadAll(target), QByteArray("old"));
    QCOMPARE(OtherFiles(fx).size(), 1);
}

void TestExport::deletesTheExistingTargetFirst()
{
    test::ExportFixture fx;
    // A folder format writes the table base.ext beside the chosen file.
    const QString chosen = fx.path(QStringLiteral("res.dbf"));
    WriteFile(chosen, "an old table");
    // The return value is the number of rows written, here the three of the fixture.
    QCOMPARE(ExportQuery(fx.con.database(), statement, chosen, export_dbase5, "data"), 3);
    // The old content had 12 bytes. A dBASE header takes 32 bytes and 32 more per field, so a real
    // table of this many columns is well beyond 100.
    QVERIFY(ReadAll(chosen).size() > 100);
    // 0x03 is the first byte of a dBASE table without a memo file.
    QCOMPARE(ReadAll(chosen).at(0), char(0x03));

    const QString sheet = fx.path(QStringLiteral("res.txt"));
    WriteFile(sheet, "old text");
    QCOMPARE(ExportQuery(fx.con.database(), statement, sheet, export_text, "data"), 3);
    QVERIFY(ReadAll(sheet).contains("\"Anna\""));
}

void TestExport::cancelledOrFailedExportLeavesTheTargetAsItWas_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("file");
    QTest::newRow("Excel 3.0") << int(export_excel3) << "res.xls";
    QTest::newRow("Excel 8.0") << int(export_excel8) << "res.xls";
    QTest::newRow("Lotus WK3") << int(export_lotus_wk3) << "res.wk3";
    QTest::newRow("dBASE 5") << int(export_dbase5) << "res.dbf";
    QTest::newRow("Paradox 5.x") << int(export_paradox5) << "res.db";
    QTest::newRow("text") << int(export_text) << "res.txt";
    QTest::newRow("HTML") << int(export_html) << "res.htm";
    QTest::newRow("XML") << int(export_xml) << "res.xml";
    QTest::newRow("CSV") << int(export_csv) << "res.csv";
    QTest::newRow("Excel workbook") << int(export_xlsx) << "res.xlsx";
    QTest::newRow("SPSS") << int(export_sav) << "res.sav";
}

// One target goes through four stages: two cancelled exports, a statement that fails, a successful
// export and, on Unix, a write that is cut short. After each of the failures the old bytes must be
// back or untouched and no other file may lie in the folder, which rules out deleting the target
// before the new file is complete.
void TestExport::cancelledOrFailedExportLeavesTheTargetAsItWas()
{
    QFETCH(int, code);
    QFETCH(QString, file);
    test::ExportFixture fx;
    const QString target = fx.path(file);
    WriteFile(target, "the examiner's old file");
    // Cancelled at the first report, and at the last (a writer that reads
    // twice reports again before its second pass).
    for (const bool at_first : {true, false}) {
        int reports = 0;
        // The export goes on while this function returns true. In the first round it says no at
        // once; in the second only when the count reaches 3, the last row of the fixture, when
        // nearly all the work is done.
        const ExportProgress cancel = [&](qint64 rows) {
            ++reports;
            return !(at_first || rows >= 3);
        };
        QCOMPARE(ErrorOf([&] { ExportQuery(fx.con.database(), statement, target, code, "data", cancel); }),
                 QStringLiteral("The export was cancelled."));
        // Guards against a cancellation that came from somewhere else: the function must really
        // have been asked.
        QVERIFY(reports > 0);
        QCOMPARE(ReadAll(target), QByteArray("the examiner's old file"));
        QCOMPARE(OtherFiles(fx), QStringList{file});
    }
    // A statement that fails while the rows are read changes nothing either.
    const QString failing = QStringLiteral("select id, abs(-9223372036854775807 - id) from Vemra order by id");
    QVERIFY(ErrorOf([&] { ExportQuery(fx.con.database(), failing, target, code, "data"); }).contains(
        QStringLiteral("overflow")));
    QCOMPARE(ReadAll(target), QByteArray("the examiner's old file"));
    QCOMPARE(OtherFiles(fx), QStringList{file});
    // Not cancelled, the new file replaces it, and every row was reported.
    qint64 last = 0;
    QCOMPARE(ExportQuery(fx.con.database(), statement, target, code, "data",
                         [&last](qint64 rows) { last = rows; return true; }), 3);
    QVERIFY(ReadAll(target) != QByteArray("the examiner's old file"));
    QVERIFY(last >= 1);
    QCOMPARE(OtherFiles(fx), QStringList{file});
#ifdef Q_OS_UNIX
    // A file system that takes all of the new file but its last byte
    // fails the export, whichever layer writes the file.
    const qint64 size = QFileInfo(target).size();
    WriteFile(target, "the examiner's old file");
    struct rlimit old_limit {};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that the export can report.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = old_limit;
    // Only the soft limit is lowered. The hard one stays, so the old value can be set again
    // without special rights.
    limit.rlim_cur = rlim_t(size - 1);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const QString error = ErrorOf([&] { ExportQuery(fx.con.database(), statement, target, code, "data"); });
    // Limit and handler are put back before the checks, because a failing check returns at once
    // and would leave the rest of the program unable to write larger files.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    QVERIFY2(error.contains(QLatin1String("could not be written")), qPrintable(error));
    QCOMPARE(ReadAll(target), QByteArray("the examiner's old file"));
    QCOMPARE(OtherFiles(fx), QStringList{file});
#endif
}

void TestExport::aTableBeyondTheFormatsLimitIsRefused()
{
    test::ExportFixture fx;
    QSqlDatabase db = fx.con.database();
    QVERIFY(db.transaction());
    QSqlQuery q(db);
    // The fixture already has the ids 1 to 3, so counting from 4 to 65536 makes exactly 65536
    // rows.
    QVERIFY(q.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 4 UNION ALL SELECT i + 1 FROM n WHERE i < 65536) "
                                  "INSERT INTO Vemra (id, age, gender, form, items, M) "
                                  "SELECT i, 30, 'F', 0, 24, i / 4.0 FROM n")));
    QVERIFY(db.commit());
    QCOMPARE(fx.rowCount(), 65536);
    const QString narrow = QStringLiteral("select id, M from Vemra order by id");
    // Each limit is the sheet's number of rows less one for the header: 8192, 16384 and 65536. The
    // table's 65536 rows are too many for all three, for Excel 8.0 by a single row, which tests
    // the edge itself.
    const struct {
        int code;
        const char* file;
        const char* limit;
    } cases[] = {
        {export_lotus_wk3, "big.wk3", "A Lotus WK3 sheet holds at most 8191 rows"},
        {export_excel3, "big.xls", "An Excel 3.0 sheet holds at most 16383 rows"},
        {export_excel8, "big.xls", "An Excel 8.0 sheet holds at most 65535 rows"},
    };
    // Checks one format: the message starts with its limit, the old file keeps its content, and
    // nothing else is left in the folder. The target is removed at the end because the next case
    // expects to find only its own file.
    auto refused = [&](int code, const QString& file, const QString& limit) {
        const QString target = fx.path(file);
        WriteFile(target, "old");
        const QString error = ErrorOf([&] { ExportQuery(db, narrow, target, code, "data"); });
        QVERIFY2(error.startsWith(limit), qPrintable(error));
        QCOMPARE(ReadAll(target), QByteArray("old"));
        QCOMPARE(OtherFiles(fx), QStringList{file});
        QFile::remove(target);
    };
    for (const auto& c : cases) {
        refused(c.code, QLatin1String(c.file), QLatin1String(c.limit));
    }
    // An Excel workbook's sheet: 1,048,576 rows with the header.
    QVERIFY(db.transaction());
    // Going on from 65537 to 1048576 brings the table to 1048576 rows, one more than fit below the
    // header row.
    QVERIFY(q.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 65537 UNION ALL SELECT i + 1 FROM n WHERE i < 1048576) "
                                  "INSERT INTO Vemra (id, M) SELECT i, i / 4.0 FROM n")));
    QVERIFY(db.commit());
    // Here the expected text also includes the number of rows the table has, which the shorter
    // texts above leave out.
    refused(export_xlsx, QStringLiteral("big.xlsx"),
            QStringLiteral("An Excel workbook sheet holds at most 1048575 rows below its header row; the table has 1048576."));
}

void TestExport::neverReplacesAnotherTable()
{
    test::ExportFixture fx;
    // The chosen file "res" has no extension: it is deleted, and the table
    // res.dbf, which the dialog did not ask about, is left alone.
    const QString chosen = fx.path(QStringLiteral("res"));
    const QString table = fx.path(QStringLiteral("res.dbf"));
    WriteFile(chosen, "x");
    WriteFile(table, "someone's table");
    // Code 10 is a folder format, so the chosen name "res" leads to the file res.dbf. The check
    // for an existing table has to look at that name and not only at the chosen one.
    const QString error = ErrorOf([&] { ExportQuery(fx.con.database(), statement, chosen, 10, "data"); });
    QVERIFY2(error.contains(QStringLiteral("already exists")), qPrintable(error));
    QVERIFY(!QFile::exists(chosen));
    QCOMPARE(ReadAll(table), QByteArray("someone's table"));
    QCOMPARE(OtherFiles(fx), QStringList{QStringLiteral("res.dbf")});
}

// An export opens a closed connection for its own use and closes it again, and leaves an open one
// open. The state is therefore the same before and after, whichever way the caller had it.
void TestExport::keepsTheConnectionStateAsItFoundIt()
{
    test::ExportFixture fx;
    // This is a handle on the fixture's connection and not a second one, so close() below closes
    // it for the fixture too.
    QSqlDatabase db = fx.con.database();
    QCOMPARE(ExportQuery(db, statement, fx.path(QStringLiteral("a.txt")), 14, "data"), 3);
    QVERIFY(db.isOpen());
    db.close();
    QCOMPARE(ExportQuery(db, statement, fx.path(QStringLiteral("b.txt")), 14, "data"), 3);
    QVERIFY(!db.isOpen());
    QCOMPARE(SaveQueryAsXml(db, statement, fx.path(QStringLiteral("c.xml"))), 3);
    QVERIFY(!db.isOpen());
}

// The engine's own message has to reach the user, here recognised by the unknown column's name,
// and no file may be left. A folder that does not exist gets a message of its own.
void TestExport::reportsTheEngineError()
{
    test::ExportFixture fx;
    const QString target = fx.path(QStringLiteral("res.dbf"));
    const QString error = ErrorOf([&] {
        ExportQuery(fx.con.database(), QStringLiteral("select nosuchcolumn from Vemra"), target, 10, "data");
    });
    QVERIFY2(error.contains(QStringLiteral("nosuchcolumn")), qPrintable(error));
    QCOMPARE(OtherFiles(fx), QStringList());
    const QString missing = ErrorOf([&] {
        ExportQuery(fx.con.database(), statement, fx.path(QStringLiteral("no/such/res.dbf")), 10, "data");
    });
    QVERIFY2(missing.contains(QStringLiteral("does not exist")), qPrintable(missing));
}

void TestExport::hostileFileNameExportsNormally()
{
    test::ExportFixture fx;
    // The name has both kinds of quote, brackets, a semicolon and an SQL comment mark. Put into a
    // statement unescaped, it could end a quoted name early; here it has to be treated as a plain
    // file name.
    const QString base = QStringLiteral("a'b\"c[d]]; DROP TABLE Vemra; --");
    for (int code : {export_dbase5, export_paradox5, export_text, export_lotus_wk3, export_excel8, export_xml}) {
        // The code in the name keeps the files of the formats apart, and .out is an extension that
        // none of them uses.
        const QString name = base + QStringLiteral(" %1.out").arg(code);
        const QString chosen = fx.path(name);
        QCOMPARE(ExportQuery(fx.con.database(), statement, chosen, code, "data"), 3);
        QCOMPARE(fx.rowCount(), 3);
        const bool folder_format = code == export_dbase5 || code == export_paradox5 || code == export_text;
        // Folder formats swap the extension for their own, so the name ending in " 10.out" is
        // written with " 10.dbf" at its end. The others write to the chosen path as it is.
        // completeBaseName() cuts at the last point only, and this name has just one.
        const QString written = folder_format
            ? fx.path(QFileInfo(name).completeBaseName() +
                      (code == export_dbase5 ? ".dbf" : code == export_paradox5 ? ".db" : ".txt"))
            : chosen;
        QVERIFY2(QFileInfo(written).size() > 0, qPrintable(written));
    }
    // The statement text shows the name; the engine never runs it as SQL.
    const ExportStatement st = BuildExportStatement("Vemra", "*", fx.path(base + ".dbf"), 10, "data");
    // The brackets inside the name are not doubled, which would matter if this text were run as
    // SQL. It is select() that carries the query, and it does not contain the name at all.
    QVERIFY(st.text().contains(QStringLiteral("INTO [a'b\"c[d]]; DROP TABLE Vemra; --]")));
    QCOMPARE(st.select(), QStringLiteral("SELECT * FROM Vemra"));
}

#ifdef Q_OS_UNIX
void TestExport::exportedFilesGetTheUsualAccessRights()
{
    // A new file is readable by everyone under the usual creation mask, so
    // that an export in a shared folder can be opened by colleagues.
    const mode_t mask = umask(022);
    test::ExportFixture fx;
    const struct {
        int code;
        const char* chosen;
        const char* written;
    } cases[] = {
        {export_lotus_wk3, "a.wk3", "a.wk3"}, {export_dbase5, "b.dbf", "b.dbf"},
        {export_paradox5, "c.db", "c.db"},    {export_excel3, "d.xls", "d.xls"},
        {export_excel8, "e.xls", "e.xls"},    {export_text, "f.txt", "f.txt"},
        {export_html, "g.htm", "g.htm"},      {export_xml, "h.xml", "h.xml"},
    };
    for (const auto& c : cases) {
        ExportQuery(fx.con.database(), statement, fx.path(QLatin1String(c.chosen)), c.code, "data");
        const QFile::Permissions rights = QFileInfo(fx.path(QLatin1String(c.written))).permissions();
        // A file first made as a private temporary and then renamed would keep rights for the
        // owner alone; asking for the read rights of group and others catches that.
        QVERIFY2(rights.testFlags(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                  QFile::ReadOther),
                 c.written);
        QVERIFY2(!rights.testAnyFlags(QFile::WriteGroup | QFile::WriteOther | QFile::ExeOwner), c.written);
    }
    umask(mask);
}
#endif

void TestExport::writesDelimitedText()
{
    test::ExportFixture fx;
    // The text format is a folder format as well: the chosen res.csv becomes res.txt, and that is
    // the file read back below.
    const QString chosen = fx.path(QStringLiteral("res.csv"));
    QCOMPARE(ExportQuery(fx.con.database(), statement, chosen, export_text, "data"), 3);
    // A byte order mark would stand before the first quote and spoil the comparison of the header
    // line, so it is taken out if present.
    const QStringList lines = QString::fromUtf8(ReadAll(fx.path(QStringLiteral("res.txt"))))
                                  .remove(QChar(0xFEFF))
                                  .split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), 5);  // header, three rows, the empty text after the last line end
    QVERIFY(lines[0].startsWith(QStringLiteral("\"id\",\"name_\",\"surname\",\"age\"")));
    QVERIFY(lines[0].endsWith(QStringLiteral("\"duration\",\"DateStamp\"")));
    // Texts stand in quotes, which keeps the comma in "left, handed" from splitting the field.
    // Numbers stand bare, and a null is nothing at all between two commas.
    QVERIFY(lines[1].startsWith(QStringLiteral("1,\"Anna\",\"Berg\",30,\"F\",\"left, handed\",,,0,40,30")));
    // Decimals are written with a point, since the comma already separates the fields.
    QVERIFY(lines[1].contains(QStringLiteral(",7.25,3.125,")));
    QVERIFY(lines[2].startsWith(QStringLiteral("2,,,55,\"M\"")));
    // Quotes inside a text are doubled: O'Brien "Bee" becomes "O'Brien ""Bee""" with its outer
    // quotes. The apostrophe needs no change.
    QVERIFY(lines[3].startsWith(QStringLiteral("3,\"Zo\u00eb\",\"O'Brien \"\"Bee\"\"\",41")));
    // The time may stand with or without quotes; only its form of hours, minutes and seconds is
    // fixed.
    QVERIFY(lines[3].contains(QStringLiteral(",\"00:01:05\",")) || lines[3].contains(QStringLiteral(",00:01:05,")));
}

void TestExport::writesHtml()
{
    test::ExportFixture fx;
    // The chosen page.html is written as page.htm, the extension this format uses.
    QCOMPARE(ExportQuery(fx.con.database(), statement, fx.path(QStringLiteral("page.html")), export_html,
                         "data"), 3);
    const QString html = QString::fromUtf8(ReadAll(fx.path(QStringLiteral("page.htm"))));
    // One row of headings and three of data make four. The headings are counted against the
    // table's own column list, so a new column needs no change here.
    QCOMPARE(html.count(QStringLiteral("<tr>")), 4);
    QCOMPARE(html.count(QStringLiteral("<th>")), int(ResearchColumns().size()));
    // Double quotes inside a text are written as an entity, while the apostrophe stays as it is.
    QVERIFY(html.contains(QStringLiteral("<td>O'Brien &quot;Bee&quot;</td>")));
    QVERIFY(html.indexOf(QStringLiteral("Anna")) < html.indexOf(QStringLiteral("Zo\u00eb")));
}

void TestExport::savesTheRecordSetAsXml()
{
    test::ExportFixture fx;
    const QString target = fx.path(QStringLiteral("set.xml"));
    WriteFile(target, "old");
    QCOMPARE(ExportQuery(fx.con.database(), statement, target, export_xml, "data"), 3);

    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    QStringList names;
    QStringList types;
    QList<QXmlStreamAttributes> rows;
    // One pass collects three lists: the column names and their types from the schema part, and
    // the attributes of each data row. They keep the order of the document, so the entries can be
    // compared by position.
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) {
            continue;
        }
        if (xml.qualifiedName() == QLatin1String("s:AttributeType")) {
            names << xml.attributes().value(QLatin1String("name")).toString();
        } else if (xml.qualifiedName() == QLatin1String("s:datatype")) {
            types << xml.attributes().value(QLatin1String("dt:type")).toString();
        } else if (xml.qualifiedName() == QLatin1String("z:row")) {
            rows << xml.attributes();
        }
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(names, ResearchColumnNames());
    QCOMPARE(types.at(0), QStringLiteral("int"));
    QCOMPARE(types.at(1), QStringLiteral("string"));
    // The numbers are positions in the order of ResearchColumnNames(), so a column inserted before
    // one of them moves it. With names equal to that list, a wrong type here points to the type
    // mapping and not to the order.
    QCOMPARE(types.at(25), QStringLiteral("float"));
    QCOMPARE(types.at(39), QStringLiteral("time"));
    QCOMPARE(types.at(40), QStringLiteral("dateTime"));
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows[0].value(QLatin1String("id")), QLatin1String("1"));
    QCOMPARE(rows[2].value(QLatin1String("surname")), QLatin1String("O'Brien \"Bee\""));
    // The value is written with a point and all its decimals, whatever the user's separator is.
    QCOMPARE(rows[2].value(QLatin1String("M")), QLatin1String("12.34567"));
    QCOMPARE(rows[2].value(QLatin1String("duration")), QLatin1String("00:01:05"));
    QVERIFY(!rows[1].hasAttribute(QLatin1String("name_")));  // null values are left out
    QVERIFY(rows[1].value(QLatin1String("DateStamp")).startsWith(QString::number(QDate::currentDate().year())));

    // A column whose name is no XML name gets a made-up one that no other
    // column has taken.
    file.close();
    QFile::remove(target);
    // "1x" starts with a digit, which XML names must not. The first column is called c2, so a
    // replacement made simply from a letter and the column's position could clash with it.
    QCOMPARE(ExportQuery(fx.con.database(), QStringLiteral("select id as c2, age as \"1x\" from Vemra order by id"),
                         target, export_xml, "data"), 3);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Setting a device also resets the reader, which stood at the end of the first document. The
    // names are cleared for the same reason.
    xml.setDevice(&file);
    names.clear();
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement &&
            xml.qualifiedName() == QLatin1String("s:AttributeType")) {
            names << xml.attributes().value(QLatin1String("name")).toString();
        }
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(names.size(), 2);
    // Two attributes of the same name in one row element would make the file malformed, so the
    // names must differ.
    QVERIFY2(names.at(0) != names.at(1), qPrintable(names.join(QLatin1Char(' '))));
}

void TestExport::offersTheFileTypes()
{
    // The formats for analysis follow, with or without Excel.
    const QString analysis = QStringLiteral("CSV (*.csv)|*.csv|Excel workbook (*.xlsx)|*.xlsx|SPSS (*.sav)|*.sav|");
    // The filter is a chain of description and pattern, each followed by a bar. The counts below
    // are of such pairs: three plus three without Excel, and two more with it.
    QCOMPARE(ExportFilter(false),
             QStringLiteral("Lotus WK3 (*.wk3)|*.wk3|dBase 5 (*.dbf)|*.dbf|Paradox 5.x (*.db)|*.db|") + analysis);
    QCOMPARE(ExportFilter(true),
             QStringLiteral("Lotus WK3 (*.wk3)|*.wk3|dBase 5 (*.dbf)|*.dbf|Paradox 5.x (*.db)|*.db|"
                            "Excel 3.0 (*.xls)|*.xls|Excel 8.0 (*.xls)|*.xls|") + analysis);
    QCOMPARE(FilterDescriptions(ExportFilter(false)).size(), 6);
    QCOMPARE(FilterDescriptions(ExportFilter(true)).size(), 8);
    // The index counts from 1: entry 2 is dBase 5, and entry 5 is Excel 8.0 in the longer list.
    // Entries put in front of these would shift the preselected format.
    QCOMPARE(ExportFilterIndex(false), 2);
    QCOMPARE(ExportFilterIndex(true), 5);
    QCOMPARE(FilterEntryDescription(ExportFilter(false), ExportFilterIndex(false)),
             QStringLiteral("dBase 5 (*.dbf)|"));
    QCOMPARE(FilterEntryDescription(ExportFilter(true), ExportFilterIndex(true)),
             QStringLiteral("Excel 8.0 (*.xls)|"));
    // There are six entries without Excel, so 7 is just past the end and gives an empty text.
    QCOMPARE(FilterEntryDescription(ExportFilter(false), 7), QString());
    QCOMPARE(ExportDefaultExtension(false), QString());
    QCOMPARE(ExportDefaultExtension(true), QStringLiteral("xls"));
    SetExcelAvailableForTesting(true);
    QVERIFY(ExcelAvailable());
    SetExcelAvailableForTesting(false);
    QVERIFY(!ExcelAvailable());
    // No value takes the forced answer away again, so that later tests get the one the system
    // gives.
    SetExcelAvailableForTesting(std::nullopt);
}

#ifdef Q_OS_LINUX
void TestExport::asksXdgMimeForAWorkbookApplication_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("available");
    // The answer xdg-mime gives for each type it is asked about.
    QTest::newRow("Excel workbooks registered")
        << "[ \"$3\" = application/vnd.ms-excel ] && echo calc.desktop; exit 0" << true;
    QTest::newRow("only newer workbooks registered")
        << "[ \"$3\" = application/vnd.openxmlformats-officedocument.spreadsheetml.sheet ] && "
           "echo sheets.desktop; exit 0"
        << true;
    QTest::newRow("nothing registered") << "exit 0" << false;
    // The script names an application but ends with an error, and the exit code decides.
    QTest::newRow("xdg-mime fails") << "echo calc.desktop; exit 4" << false;
    // A null text stands for no script at all: the folder put into PATH stays empty, so the
    // program cannot be found.
    QTest::newRow("no xdg-mime") << QString() << false;
}

void TestExport::asksXdgMimeForAWorkbookApplication()
{
    QFETCH(QString, script);
    QFETCH(bool, available);
    QTemporaryDir bin;
    if (!script.isNull()) {
        QFile f(bin.filePath(QStringLiteral("xdg-mime")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n[ \"$1 $2\" = \"query default\" ] || exit 2\n" + script.toUtf8() + "\n");
        f.close();
        // Without the right to execute, the script could not be started and each row would look
        // like a missing program.
        QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    const QByteArray path = qgetenv("PATH");
    // PATH holds this one folder, which keeps a real xdg-mime on the machine out of the test. The
    // script still runs, since its shell is given by full path and it uses only what the shell has
    // built in.
    qputenv("PATH", QFile::encodeName(bin.path()));
    SetExcelAvailableForTesting(std::nullopt);
    const bool answer = ExcelAvailable();
    // PATH is put back before the comparison, which returns at once if it fails.
    qputenv("PATH", path);
    QCOMPARE(answer, available);
}
#endif

// Each row expects the code page that loses fewer characters, with 1252 winning a tie. What the
// page cannot hold is written as a question mark.
void TestExport::choosesTheCodePageThatKeepsTheTexts_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<int>("code_page");
    QTest::addColumn<QByteArray>("first");  // the first text in that code page
    QTest::newRow("plain letters") << QStringList{"Anna"} << 1252 << QByteArray("Anna");
    // Both letters are in both pages, so nothing is lost either way and the tie goes to 1252.
    QTest::newRow("in both: Western") << QStringList{"Zo\u00eb \u0160"} << 1252 << QByteArray("Zo\xEB \x8A");
    // These letters are missing from 1252 but present in 1250. The expected bytes are split into
    // two literals because the "e" after \xF0 would otherwise be read as another hexadecimal
    // digit.
    QTest::newRow("Central European letters")
        << QStringList{"\u0110or\u0111evi\u0107", "\u010Coli\u0107"} << 1250
        << QByteArray("\xD0or\xF0" "evi\xE6");
    QTest::newRow("fewer lost in Central European")
        << QStringList{"\u00C5sa", "\u0110or\u0111e"} << 1250 << QByteArray("?sa");
    QTest::newRow("fewer lost in Western")
        << QStringList{"\u00C5sa \u00D8re", "\u0107"} << 1252 << QByteArray("\xC5sa \xD8re");
    // Neither page has these characters, so it is a tie again. The emoji becomes one question mark
    // although it takes two UTF-16 units.
    QTest::newRow("neither has it") << QStringList{"\u4E2D \U0001F600"} << 1252 << QByteArray("? ?");
}

void TestExport::choosesTheCodePageThatKeepsTheTexts()
{
    QFETCH(QStringList, texts);
    QFETCH(int, code_page);
    QFETCH(QByteArray, first);
    ExportData data;
    ExportColumn column;
    column.name = QStringLiteral("name_");
    column.kind = ExportKind::Text;
    data.columns.push_back(column);
    // An integer column stands beside the text to show that a survey copes with columns that have
    // no letters to count.
    ExportColumn number;
    number.name = QStringLiteral("age");
    number.kind = ExportKind::Integer;
    data.columns.push_back(number);
    for (const QString& text : texts) {
        data.rows.push_back({QVariant(text), QVariant(30)});
    }
    MemoryRows rows(data);
    const ExportSurvey survey = SurveyRows(rows);
    QCOMPARE(survey.code_page, code_page);
    QCOMPARE(survey.rows, qint64(texts.size()));
    // The survey leaves the rows to be read again from the first.
    ExportRow row;
    // The survey has to read all rows to count the losses. A writer then reads them a second time,
    // so the first call of next() afterwards must give the first row and not the end.
    QVERIFY(rows.next(row));
    QCOMPARE(row[0].toString(), texts.first());
    QCOMPARE(CodePageText(texts.first(), code_page), first);
}

void TestExport::readsTimesAndDatesInEveryForm()
{
    // A time of day as SQLite and PostgreSQL hand it over, or as a fraction of a day.
    const QTime t(0, 1, 5);
    QCOMPARE(ToTimeOfDay(QVariant(QStringLiteral("00:01:05"))), t);
    QCOMPARE(ToTimeOfDay(QVariant(QStringLiteral("00:01:05.000"))), t);
    QCOMPARE(ToTimeOfDay(QVariant(t)), t);
    // 65 seconds are 65 / 86400 of a day, about 0.00075. The result must be the exact second
    // despite the rounding of such a fraction.
    QCOMPARE(ToTimeOfDay(QVariant(65.0 / 86400.0)), t);
    // Whole days before the fraction are dropped, and so is the date in front of a time in the
    // line below.
    QCOMPARE(ToTimeOfDay(QVariant(2.0 + 65.0 / 86400.0)), t);
    QCOMPARE(ToTimeOfDay(QVariant(QStringLiteral("2026-12-22 00:01:05"))), t);
    // Text that is no time and a null value both give an invalid QTime, which a caller can tell
    // from midnight.
    QVERIFY(!ToTimeOfDay(QVariant(QStringLiteral("soon"))).isValid());
    QVERIFY(!ToTimeOfDay(QVariant()).isValid());
    QCOMPARE(DayFraction(t), 65.0 / 86400.0);

    const QDateTime stamp(QDate(2026, 12, 22), QTime(14, 30, 0));
    QCOMPARE(ToDateTime(QVariant(QStringLiteral("2026-12-22 14:30:00"))), stamp);
    QCOMPARE(ToDateTime(QVariant(QStringLiteral("2026-12-22T14:30:00"))), stamp);
    QCOMPARE(ToDateTime(QVariant(stamp)), stamp);
    // A date turned into its serial number and back must give the same moment, so the two
    // functions have to use the same day zero.
    QCOMPARE(ToDateTime(QVariant(SerialDate(stamp))), stamp);
    // Day zero is 30 December 1899: the last of December is 1, the end of January 32, the end of
    // February 60 and 1 March 61, with noon adding a half. From this date on the count agrees with
    // that of spreadsheets, which include a 29 February 1900.
    QCOMPARE(SerialDate(QDateTime(QDate(1900, 3, 1), QTime(12, 0))), 61.5);
    QVERIFY(!ToDateTime(QVariant(QStringLiteral("yesterday"))).isValid());
}

void TestExport::choosesTheFormatFromTheDescription_data()
{
    using O = ExportChoice::Outcome;
    QTest::addColumn<QString>("description");
    QTest::addColumn<bool>("excel");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("code");
    QTest::newRow("Lotus") << "Lotus WK3 (*.wk3)|" << false << int(O::Export) << 6;
    QTest::newRow("dBase") << "dBase 5 (*.dbf)|" << false << int(O::Export) << 10;
    QTest::newRow("Paradox") << "Paradox 5.x (*.db)|" << false << int(O::Export) << 13;
    // "*.dbf" contains "*.db", so the longer pattern has to be looked for first, or each dBase
    // export would be taken for Paradox.
    QTest::newRow("dbf before db") << "Both (*.db;*.dbf)|" << false << int(O::Export) << 10;
    QTest::newRow("unsupported") << "Text (*.txt)|" << true << int(O::Unsupported) << -1;
    QTest::newRow("empty") << "" << true << int(O::Unsupported) << -1;
    // A missing Excel is an outcome of its own, apart from an unknown format, so that the user can
    // be told the real reason. No code is given in either case.
    QTest::newRow("Excel without Excel") << "Excel 8.0 (*.xls)|" << false << int(O::NoExcel) << -1;
    QTest::newRow("Excel 3 without Excel") << "Excel 3.0 (*.xls)|" << false << int(O::NoExcel) << -1;
    QTest::newRow("Excel 3.0") << "Excel 3.0 (*.xls)|" << true << int(O::Export) << 1;
    QTest::newRow("Excel 8.0") << "Excel 8.0 (*.xls)|" << true << int(O::Export) << 4;
    // Only a description with "3.0" leads to the old format; an Excel entry without a version gets
    // code 4, the same as Excel 8.0.
    QTest::newRow("other Excel") << "Excel (*.xls)|" << true << int(O::Export) << 4;
    QTest::newRow("CSV") << "CSV (*.csv)|" << false << int(O::Export) << 17;
    // "*.xlsx" contains "*.xls"; the workbook needs no Excel.
    QTest::newRow("workbook without Excel") << "Excel workbook (*.xlsx)|" << false << int(O::Export) << 18;
    QTest::newRow("workbook with Excel") << "Excel workbook (*.xlsx)|" << true << int(O::Export) << 18;
    QTest::newRow("SPSS") << "SPSS (*.sav)|" << false << int(O::Export) << 19;
}

void TestExport::choosesTheFormatFromTheDescription()
{
    QFETCH(QString, description);
    QFETCH(bool, excel);
    QFETCH(int, outcome);
    QFETCH(int, code);
    const ExportChoice choice = ChooseExportFormat(description, excel);
    QCOMPARE(int(choice.outcome), outcome);
    // The code is compared for the refused descriptions too: it must be -1, which ExportTable()
    // and ExportQuery() turn down as unsupported.
    QCOMPARE(choice.code, code);
}

QTEST_GUILESS_MAIN(TestExport)
#include "tst_export.moc"
