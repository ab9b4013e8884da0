// The command line: creating an empty database, help, version, and the
// database of a run; and writing the archive text to a file.
#include "base/ArchiveFile.h"
#include "app/CommandLine.h"
#include "database/ResearchDatabase.h"
#include "database/ResearchRow.h"
#include "scoring/ArchiveRows.h"
#include "support/CommandRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#endif

using namespace vemra;
using namespace vemra::test;

namespace {

// Column names of the table Vemra, in table order, read back from the file.
QStringList TableColumns(const QString& path)
{
    // An empty list comes back if the file cannot be opened or holds no table Vemra, so a caller
    // sees a failed comparison and needs no check of its own.
    QStringList names;
    {
        // The connection has a name of its own, so it does not replace Qt's default connection.
        // The block around it ends the life of db and q before removeDatabase is called; Qt warns
        // that a connection is still in use, and its queries stop working, if a copy of it is
        // alive at that point.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            q.exec(QStringLiteral("PRAGMA table_info(Vemra)"));
            while (q.next()) {
                names << q.value(1).toString();
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    return names;
}

// The rows of a text export: its fields without quotes (the tables here
// hold no commas).
QList<QStringList> TextRows(const QString& path)
{
    QString text = QString::fromUtf8(ReadAll(path));
    // A byte order mark left in the text would become part of the first column name, and the
    // comparison of the header with "archive" or the names from ItemColumns would fail.
    if (text.startsWith(QChar(0xFEFF))) {
        text.remove(0, 1);
    }
    QList<QStringList> rows;
    // Both kinds of line end are accepted. Empty parts are dropped, so the break after the last
    // record adds no row, and the size of the result is the header plus the records.
    for (const QString& line : text.split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts)) {
        // Empty fields are kept here, unlike empty lines above: a value must stay at the same
        // index as its name in the header row.
        QStringList fields = line.split(QLatin1Char(','));
        for (QString& f : fields) {
            // Only the outer pair of quotes is taken off; quotes doubled inside a field stay as
            // they are. The field "" with its quotes becomes the empty string, equal to a field
            // with nothing between the commas.
            if (f.startsWith(QLatin1Char('"')) && f.endsWith(QLatin1Char('"'))) {
                f = f.mid(1, f.size() - 2);
            }
        }
        rows << fields;
    }
    return rows;
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// is not a test: it fills the table for the slot of the same name, which then runs once per row.
// The class has no fields; tests that need files make their own temporary folder. What does carry
// over from one test to the next is state of the process, such as the database location, the file
// creation mask and the resource limits, so a test that changes one of these puts it back.
class TestCommandLine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void createDatabaseMakesTheTableInOrder();
    void createDatabaseNamedWithDatabaseOption();
    void createDatabaseNeverTouchesAnExistingFile();
    void createDatabaseInMissingFolderLeavesNothing();
    void createdDatabaseAssignsIdsAndStamps();
    void helpVersionAndErrors();
    void usageErrors_data();
    void usageErrors();
    void databaseOfARun();
    void backupRefusals_data();
    void backupRefusals();
    void exportCommand_data();
    void exportCommand();
    void exportItemsOfTheDatabase();
    void exportFromArchives();
    void exportDegreesOfArchives();
    void archiveHoldsExactlyTheText();
    void failingArchiveKeepsTheOldFile();
    void defaultSuffix();
};

// Runs the command as a user would and then reads the file back through a separate connection, so
// the table is judged by what is on disk.
void TestCommandLine::createDatabaseMakesTheTableInOrder()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.db"));
    const Run run = RunCommandLine({QStringLiteral("--create-database"), path});
    // The exit flag says that the command line has been dealt with and the program has nothing
    // more to run; exit_code is then its result. A run that goes on has the flag unset, as
    // databaseOfARun checks.
    QVERIFY(run.options.exit);
    QCOMPARE(run.options.exit_code, 0);
    // The whole list is compared, so a column that is added, removed, renamed or moved makes the
    // test fail, and this list has to change together with the table.
    const QStringList expected = {
        "id", "name_", "surname", "age", "gender", "field1", "field2", "field3", "form",
        "items", "diameter", "timer1", "timer2", "timer3", "width", "height", "second",
        "second_cnt", "second_error", "no_error", "error_10", "error_20", "error_30",
        "error_50", "error_100", "M", "SD", "ML", "SDL", "MR", "SDR", "MU", "SDU", "MD",
        "SDD", "t_p_LR", "t_p_UD", "ANOVA_p_LR", "ANOVA_p_UD", "duration", "DateStamp"};
    QCOMPARE(TableColumns(path), expected);
    // Only the database is left in the folder: no temporary file stays behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("x.db")});

#ifdef Q_OS_UNIX
    // The file has the rights of any new file, so that the other accounts of
    // a testing computer can open it as the creation mask allows.
    const mode_t mask = umask(022);
    // With the mask 022 a file asked for with rights 0666 gets 0644: the owner reads and writes,
    // the group and others read. A temporary file that is made private and then renamed would keep
    // 0600 and fail the checks below.
    const QString shared = dir.filePath(QStringLiteral("shared.db"));
    const Run second = RunCommandLine({QStringLiteral("--create-database"), shared});
    // The mask belongs to the whole process and is put back before the first check, because a
    // failing QCOMPARE returns from the function at once.
    umask(mask);
    QCOMPARE(second.options.exit_code, 0);
    const QFile::Permissions rights = QFileInfo(shared).permissions();
    // testFlags asks for all four rights together, while testAnyFlags in the next check is true as
    // soon as one of the unwanted rights is set.
    QVERIFY(rights.testFlags(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    QVERIFY(!rights.testAnyFlags(QFile::WriteGroup | QFile::WriteOther | QFile::ExeOwner));
#endif
}

void TestCommandLine::createDatabaseNamedWithDatabaseOption()
{
    // --database names the file to create, as it names the database of a
    // run; the default database beside the program is not created instead.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lab.db"));
    const QString fallback = DatabaseLocation();
    // A database may already lie beside the test program, so the test compares with the state
    // before the command instead of demanding that no file is there.
    const bool fallback_existed = QFile::exists(fallback);
    Run run = RunCommandLine({QStringLiteral("--create-database"), QStringLiteral("--database"), path});
    QCOMPARE(run.options.exit_code, 0);
    // value(0) gives an empty string when the list is empty, so a file without the table shows up
    // as a failed comparison and not as an index out of range.
    QCOMPARE(TableColumns(path).value(0), QStringLiteral("id"));
    QCOMPARE(QFile::exists(fallback), fallback_existed);

    // Two locations at once are refused, and nothing is created.
    const QString other = dir.filePath(QStringLiteral("other.db"));
    const QString third = dir.filePath(QStringLiteral("third.db"));
    // One location is the argument of --create-database and the other the value of --database.
    // Each is valid alone, as the tests above show; the refusal comes from the pair.
    run = RunCommandLine({QStringLiteral("--create-database"), other, QStringLiteral("--database"), third});
    // The tests here keep two failure codes apart: 2 for a command line that is wrong in itself, 1
    // for a well-formed command that could not be carried out, such as creating a file that
    // already exists.
    QCOMPARE(run.options.exit_code, 2);
    QVERIFY(run.err.contains(QStringLiteral("not both")));
    QVERIFY(!QFile::exists(other) && !QFile::exists(third));
}

void TestCommandLine::createDatabaseNeverTouchesAnExistingFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Vemra.db"));
    {
        // The block closes the file before the command runs, which puts the buffered bytes on
        // disk; without it the command could meet an empty file.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("precious");
    }
    const Run run = RunCommandLine({QStringLiteral("--create-database"), path});
    QVERIFY(run.options.exit);
    QCOMPARE(run.options.exit_code, 1);
    QVERIFY(run.err.contains(QStringLiteral("already exists")));
    QCOMPARE(ReadAll(path), QByteArray("precious"));
}

void TestCommandLine::createDatabaseInMissingFolderLeavesNothing()
{
    QTemporaryDir dir;
    // Several levels are missing, so the command would have to create folders to succeed. The
    // expected result is code 1 with a message, and no file at the path.
    const QString path = dir.filePath(QStringLiteral("no/such/folder/Vemra.db"));
    const Run run = RunCommandLine({QStringLiteral("--create-database"), path});
    QCOMPARE(run.options.exit_code, 1);
    QVERIFY(!run.err.isEmpty());
    QVERIFY(!QFile::exists(path));
}

void TestCommandLine::createdDatabaseAssignsIdsAndStamps()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Vemra.db"));
    QString error;
    // CreateDatabase is called directly here, since the subject is how the table behaves and not
    // the command line that makes it.
    QVERIFY2(CreateDatabase(path, &error), qPrintable(error));
    ResearchDatabase con(QStringLiteral("created"));
    QVERIFY2(con.open(path), qPrintable(con.lastError()));
    QSqlQuery q(con.database());
    // Neither id nor DateStamp is given, so the values read back below must come from the table's
    // own definition.
    QVERIFY(q.exec(QStringLiteral("INSERT INTO Vemra (age) VALUES (30)")));
    QVERIFY(q.exec(QStringLiteral("INSERT INTO Vemra (age) VALUES (31)")));
    QVERIFY(q.exec(QStringLiteral("SELECT id, DateStamp FROM Vemra ORDER BY id")));
    QVERIFY(q.next());
    const int first = q.value(0).toInt();
    QVERIFY(!q.value(1).toString().isEmpty());
    QVERIFY(q.next());
    // Only the growth of the ids is required. The numbers themselves are left open, so the test
    // does not depend on where the counting starts.
    QVERIFY(q.value(0).toInt() > first);
}

void TestCommandLine::helpVersionAndErrors()
{
    Run run = RunCommandLine({QStringLiteral("--help")});
    QVERIFY(run.options.exit);
    QCOMPARE(run.options.exit_code, 0);
    QVERIFY(run.out.startsWith(QStringLiteral("Usage: vemra")));
    QVERIFY(run.out.contains(QStringLiteral("--create-database")));
    QVERIFY(run.out.contains(QStringLiteral("--database")));
    QVERIFY(run.out.contains(QStringLiteral("--backup-database <file>")));
    // What --database chooses is not remembered; research is stored there.
    QVERIFY(run.out.contains(QStringLiteral("The choice is not\n")) ||
            run.out.simplified().contains(QStringLiteral("The choice is not remembered")));
    QVERIFY(!run.out.contains(QStringLiteral("Nothing is stored")));
    // It names the default database this program uses: the test program's
    // folder can be written, so the database lies beside it.
    QVERIFY2(run.out.contains(QStringLiteral("The default database: %1\n(beside the program)")
                                  .arg(QDir::toNativeSeparators(DatabaseLocation()))),
             qPrintable(run.out));

    run = RunCommandLine({QStringLiteral("--version")});
    QVERIFY(run.options.exit);
    // The whole output is compared, line break included, so the text here must be changed whenever
    // the program's version changes.
    QCOMPARE(run.out, QStringLiteral("vemra 3.0\n"));

}

// Command lines that must be refused with code 2. The rows write @DIR for the temporary folder,
// because that folder does not exist yet when the table is filled; usageErrors puts in the real
// path. Apart from the fault it is named after, a row is kept as complete as it can be, so that
// the message looked for belongs to that fault.
void TestCommandLine::usageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("said");  // part of what stderr says
    QTest::newRow("unknown option") << QStringList{"--no-such-option"} << "no-such-option";
    QTest::newRow("stray argument") << QStringList{"stray.db"} << "stray.db";
    QTest::newRow("database without location") << QStringList{"--database"} << "database";
    QTest::newRow("database twice") << QStringList{"--database", "@DIR/a.db", "--database", "@DIR/b.db"}
                                    << "--database is given more than once";
    QTest::newRow("create twice") << QStringList{"--create-database", "--create-database", "@DIR/c.db"}
                                  << "--create-database is given more than once";
    QTest::newRow("export without a file") << QStringList{"export"} << "Name the file to write";
    // Without --format the extension of the output file chooses the format, so an extension that
    // stands for none is already an error in the command line.
    QTest::newRow("extension names no format") << QStringList{"export", "@DIR/x.ods"} << "names no format";
    QTest::newRow("unknown format") << QStringList{"export", "@DIR/x.dbf", "--format", "ods"} << "--format is one of";
    QTest::newRow("code 20") << QStringList{"export", "@DIR/x.dbf", "--format", "20"} << "--format is one of";
    // Codes without a writer of their own are refused before anything is
    // done, as unknown ones are.
    for (const char* code : {"0", "2", "3", "5", "7"}) {
        // The extension .out is of no matter in these rows: --format is given, and its value is
        // what the message must be about.
        QTest::newRow(qPrintable(QStringLiteral("code %1").arg(QLatin1String(code))))
            << QStringList{"export", "@DIR/x.out", "--format", code} << "--format is one of";
    }
    // An empty value must not be taken for a missing option. The file is named x.csv, so falling
    // back to the extension would hide the mistake.
    QTest::newRow("empty format") << QStringList{"export", "@DIR/x.csv", "--format", ""} << "--format needs a format";
    QTest::newRow("empty create path") << QStringList{"--create-database", ""} << "--create-database needs a path";
    QTest::newRow("format without export") << QStringList{"--format", "dbf"} << "format";
    QTest::newRow("export and backup")
        << QStringList{"export", "@DIR/x.dbf", "--backup-database", "@DIR/b.db"} << "backup-database";
    // The argument after the output file is an archive, so this line names two sources at once.
    // Neither a.db nor a.txt exists in the folder, yet the message is about the usage: the refusal
    // comes before either is missed.
    QTest::newRow("archives and a database")
        << QStringList{"export", "@DIR/x.dbf", "--database", "@DIR/a.db", "@DIR/a.txt"} << "not both";
    QTest::newRow("export option twice")
        << QStringList{"export", "@DIR/x.dbf", "--items", "--items"} << "--items is given more than once";
    // Distance, size and pixels of the screen are of use only together. One of the three is given
    // here, and the message must say that the others belong to it.
    QTest::newRow("distance alone")
        << QStringList{"export", "@DIR/x.csv", "--items", "--viewing-distance", "570", "@DIR/a.txt"} << "go together";
    // All three geometry options are given and valid, but no archive is named, so the items would
    // come from the database; there the options are refused.
    QTest::newRow("geometry without archives")
        << QStringList{"export", "@DIR/x.csv", "--items", "--viewing-distance", "570", "--screen-size", "531x299",
                       "--screen-pixels", "1920x1080"}
        << "the database holds its own";
    // The geometry is complete and only the distance is wrong: 200 lies below the lower limit of
    // 250.
    QTest::newRow("distance out of range")
        << QStringList{"export", "@DIR/x.csv", "--viewing-distance", "200", "--screen-size", "531x299",
                       "--screen-pixels", "1920x1080", "@DIR/a.txt"}
        << "The viewing distance must be from 250 to 3000 mm.";
    // The size lacks the part after the x, so there is a width but no height.
    QTest::newRow("size of one side")
        << QStringList{"export", "@DIR/x.csv", "--viewing-distance", "570", "--screen-size", "531",
                       "--screen-pixels", "1920x1080", "@DIR/a.txt"}
        << "--screen-size takes the width and height in millimetres";
    // Millimetres and pixels are read by different rules: a fraction such as 1920.5 is refused for
    // pixels, and the message says that whole numbers are wanted.
    QTest::newRow("fractional pixels")
        << QStringList{"export", "@DIR/x.csv", "--viewing-distance", "570", "--screen-size", "531x299",
                       "--screen-pixels", "1920.5x1080", "@DIR/a.txt"}
        << "--screen-pixels takes the width and height in whole pixels";
    QTest::newRow("display and items") << QStringList{"export", "@DIR/x.csv", "--display", "--items"} << "give one of them";
    // A display row is made from the geometry options when the source is an archive, so --display
    // without them has nothing to write.
    QTest::newRow("display of archives without geometry")
        << QStringList{"export", "@DIR/x.csv", "--display", "@DIR/a.txt"} << "--display from archives needs";
    QTest::newRow("create named twice")
        << QStringList{"--create-database", "--database", "@DIR/a.db", "--database", "@DIR/b.db"}
        << "--database is given more than once";
}

void TestCommandLine::usageErrors()
{
    QFETCH(QStringList, args);
    QFETCH(QString, said);
    QTemporaryDir dir;
    // The placeholder is replaced inside each argument, so @DIR/a.db becomes a path in this row's
    // own folder; arguments without it stay as they are.
    args.replaceInStrings(QStringLiteral("@DIR"), dir.path());
    const Run run = RunCommandLine(args);
    QVERIFY(run.options.exit);
    QCOMPARE(run.options.exit_code, 2);
    QVERIFY2(run.err.contains(said), qPrintable(run.err));
    // Messages about errors belong on the error stream. Standard output stays empty, so what reads
    // it does not take a message for a result.
    QVERIFY(run.out.isEmpty());
    // Nothing was created.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{});
}

// Archives with the display they were run on: the items' degree columns
// and one display row per archive. The expected values are computed with
// Python's math module for the archive's first item, (100, 50) answered at
// (110, 40) on a 1024 x 768 client area, a circle of 13 pixels, a 340 x
// 255 mm screen of 1024 x 768 pixels at 570 mm.
void TestCommandLine::exportDegreesOfArchives()
{
    // The archives are found through the environment variable VEMRA_TEST_DATA, which has to be set
    // before the test runs; if it is not, the path begins at /archive-corpus/ and the exports
    // below fail.
    const QString corpus = qEnvironmentVariable("VEMRA_TEST_DATA") + QStringLiteral("/archive-corpus/");
    const QString digits = corpus + QStringLiteral("loaded-8-digits.txt");
    const QString plain = corpus + QStringLiteral("loaded-24-point.txt");
    const QStringList geometry{QStringLiteral("--viewing-distance"), QStringLiteral("570"),
                               QStringLiteral("--screen-size"), QStringLiteral("340x255"),
                               QStringLiteral("--screen-pixels"), QStringLiteral("1024x768")};
    QTemporaryDir dir;
    const QString items = dir.filePath(QStringLiteral("items.csv"));
    Run run = RunCommandLine(QStringList{QStringLiteral("export"), items, QStringLiteral("--items")} + geometry +
                             QStringList{digits});
    QVERIFY2(run.options.exit_code == 0, qPrintable(run.err));
    QList<QStringList> rows = TextRows(items);
    QCOMPARE(rows.size(), 1 + 8);
    const QStringList names = rows.at(0);
    // The first value can be followed by hand. The centre of the area is (512, 384), so the item
    // lies 412 pixels to the left and 334 above, 530.38 pixels away. At 340 / 1024 = 0.33203 mm
    // per pixel that is 176.10 mm, and atan(176.10 / 570) is 17.1686 degrees. The radial error is
    // the response's eccentricity minus the stimulus's, 17.1294 - 17.1686 = -0.0391, and the gain
    // is their quotient, 0.9977. With y pointing up, the directions are 139.45 and 140.97 degrees,
    // which gives the angular error of -1.52.
    const std::pair<const char*, double> expected[] = {
        {"stimulus_eccentricity_deg", 17.168562579215727}, {"response_eccentricity_deg", 17.129444686337813},
        {"distance_deg", 0.4508547376065645},              {"error_deg", 0.036418325118198425},
        {"radial_error_deg", -0.039117892877914784},       {"gain", 0.9977215394301401},
        {"angular_error_deg", -1.5233345124339068}};
    for (const auto& [column, value] : expected) {
        // Columns are looked up by name, so this check does not depend on their order. A missing
        // name gives -1, which must be caught before it is used as an index.
        const qsizetype at = names.indexOf(QLatin1String(column));
        QVERIFY2(at >= 0, column);
        const double got = rows.at(1).at(at).toDouble();
        // The number has been through text and back, and was computed by another library, so a
        // small tolerance takes the place of exact equality.
        QVERIFY2(std::fabs(got - value) <= 1e-9,
                 qPrintable(QStringLiteral("%1: %2, expected %3").arg(QLatin1String(column)).arg(got, 0, 'g', 17).arg(value, 0, 'g', 17)));
    }
    // Every item has its degrees.
    for (int r = 1; r <= 8; ++r) {
        QVERIFY(!rows.at(r).at(names.indexOf(QLatin1String("distance_deg"))).isEmpty());
    }

    const QString display = dir.filePath(QStringLiteral("display.csv"));
    run = RunCommandLine(QStringList{QStringLiteral("export"), display, QStringLiteral("--display")} + geometry +
                         QStringList{digits, plain});
    QVERIFY2(run.options.exit_code == 0, qPrintable(run.err));
    QCOMPARE(run.out, QStringLiteral("Exported 2 displays from 2 of 2 archives to %1\n").arg(display));
    rows = TextRows(display);
    QCOMPARE(rows.size(), 3);
    // The first name of DisplayColumns gives way to "archive", because a row made from an archive
    // is identified by the path of that archive; the other names are those of the table.
    QCOMPARE(rows.at(0), QStringList{"archive"} + ColumnNames(DisplayColumns()).mid(1));
    QCOMPARE(rows.at(1).mid(0, 7), (QStringList{digits, "1024", "768", "340", "255", "570", "entered"}));
    // This value is the number of pixels in one degree at the centre of the screen: 570 * tan(1
    // degree) = 9.949 mm, divided by 0.33203 mm per pixel, gives 29.965.
    QVERIFY(std::fabs(rows.at(1).at(7).toDouble() - 29.96521263912365) <= 1e-9);
    QCOMPARE(rows.at(2).at(0), plain);
}

void TestCommandLine::databaseOfARun()
{
    // No arguments at all is a normal run. The empty database name stands for the default
    // location, not for an error.
    Run run = RunCommandLine({});
    QVERIFY(!run.options.exit);
    QVERIFY(run.options.database.isEmpty());

    // The path is only taken over from the command line here. The file need not exist, and no
    // database is opened.
    run = RunCommandLine({QStringLiteral("--database"), QStringLiteral("/data/lab.db")});
    QVERIFY(!run.options.exit);
    QCOMPARE(run.options.database, QStringLiteral("/data/lab.db"));

    // An empty location selects the default one. The default is shown by its bare file name, while
    // a chosen database is shown with its full path, so the user can tell which file is in use.
    SetDatabaseLocation(QString());
    QVERIFY(DatabaseLocationIsDefault());
    QCOMPARE(DatabaseDisplayName(), QStringLiteral("Vemra.db"));
    QCOMPARE(DatabaseLocation(), QDir(QCoreApplication::applicationDirPath()).filePath("Vemra.db"));
    SetDatabaseLocation(QStringLiteral("/data/lab.db"));
    QCOMPARE(DatabaseDisplayName(), QStringLiteral("/data/lab.db"));
    // The location outlives this test, so the default is set again for whatever runs afterwards in
    // the same process.
    SetDatabaseLocation(QString());
}

void TestCommandLine::backupRefusals_data()
{
    // @DIR is a folder holding the research database research.db, the
    // empty file empty.db and the file existing.db.
    QTest::addColumn<QStringList>("args");
    // The expected exit code is a column of its own, since this table mixes refusals of the
    // command line, code 2, with backups that fail when they are tried, code 1.
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("said");
    QTest::newRow("existing file")
        << QStringList{"--database", "@DIR/research.db", "--backup-database", "@DIR/existing.db"} << 1
        << "existing.db already exists; it was left as it is.";
    // Source and target are the same file. The rule that an existing file is not replaced covers
    // this case too, so the database cannot be overwritten by its own copy.
    QTest::newRow("the database itself")
        << QStringList{"--database", "@DIR/research.db", "--backup-database", "@DIR/research.db"} << 1
        << "research.db already exists";
    QTest::newRow("missing folder")
        << QStringList{"--database", "@DIR/research.db", "--backup-database", "@DIR/no/copy.db"} << 1
        << "does not exist";
    // SQLite by default creates a file that it is asked to open and does not find. The folder
    // listing in backupRefusals would show a missing.db left behind in this way.
    QTest::newRow("missing database")
        << QStringList{"--database", "@DIR/missing.db", "--backup-database", "@DIR/copy.db"} << 1
        << "Cannot open the database";
    // SQLite accepts a file of no bytes as a database without tables. Opening it therefore
    // succeeds, and the refusal comes from the missing table.
    QTest::newRow("not a research database")
        << QStringList{"--database", "@DIR/empty.db", "--backup-database", "@DIR/copy.db"} << 1
        << "no such table";
    // A database on a PostgreSQL server is not a file to copy; the message has to name the
    // server's own tool, pg_dump.
    QTest::newRow("PostgreSQL")
        << QStringList{"--database", "postgresql://lab@127.0.0.1/vemra", "--backup-database", "@DIR/copy.db"}
        << 1 << "pg_dump";
    QTest::newRow("with create")
        << QStringList{"--create-database", "@DIR/new.db", "--backup-database", "@DIR/copy.db"} << 2
        << "give one";
    QTest::newRow("no file") << QStringList{"--backup-database"} << 2 << "backup-database";
}

void TestCommandLine::backupRefusals()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, said);
    QTemporaryDir dir;
    QString error;
    QVERIFY2(CreateDatabase(dir.filePath(QStringLiteral("research.db")), &error), qPrintable(error));
    {
        // Opening for writing is enough to make the empty file. The block closes both files before
        // their contents are read into the map below.
        QFile empty(dir.filePath(QStringLiteral("empty.db")));
        QVERIFY(empty.open(QIODevice::WriteOnly));
        QFile existing(dir.filePath(QStringLiteral("existing.db")));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("an earlier backup");
    }
    QMap<QString, QByteArray> before;
    // The names are in alphabetical order because the list is also compared with entryList, which
    // sorts by name by default. A new file has to be put in at its sorted place.
    const QStringList files{QStringLiteral("empty.db"), QStringLiteral("existing.db"), QStringLiteral("research.db")};
    for (const QString& name : files) {
        before[name] = ReadAll(dir.filePath(name));
    }
    args.replaceInStrings(QStringLiteral("@DIR"), dir.path());
    const Run run = RunCommandLine(args);
    QVERIFY(run.options.exit);
    QCOMPARE(run.options.exit_code, code);
    QVERIFY2(run.err.contains(said), qPrintable(run.err));
    QVERIFY(run.out.isEmpty());
    // Nothing was written, and nothing that was there has changed.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), files);
    for (const QString& name : files) {
        QCOMPARE(ReadAll(dir.filePath(name)), before[name]);
    }
}

void TestCommandLine::exportCommand_data()
{
    QTest::addColumn<QString>("format");  // empty: by the file's extension
    QTest::addColumn<QString>("file");
    // Formats can be given by name or by number. Both kinds stand in one list, so they go through
    // the same checks in exportCommand.
    for (const char* format : {"wk3", "dbf", "db", "xls3", "xls8", "txt", "html", "xml", "csv", "xlsx", "sav",
                               "13", "16", "17", "18", "19"}) {
        // The extension .x is not the name of the format, so these rows also show that --format
        // decides over the extension. The rows db and 13 use out.db instead. The comparison needs
        // qstrcmp, since == on two const char* compares addresses and not text.
        QTest::newRow(format) << QString::fromLatin1(format)
                              << (qstrcmp(format, "db") == 0 || qstrcmp(format, "13") == 0 ? "out.db" : "out.x");
    }
    // The HTML driver names its own file: out.htm is written, and named.
    QTest::newRow("by extension .html") << QString() << "out.html";
    QTest::newRow("by extension .csv") << QString() << "out.csv";
    QTest::newRow("by extension .xlsx") << QString() << "out.xlsx";
    QTest::newRow("by extension .sav") << QString() << "out.sav";
}

void TestCommandLine::exportCommand()
{
    QFETCH(QString, format);
    QFETCH(QString, file);
    // With no format in the row the option is left out altogether. Passing it with an empty value
    // would be a usage error and not a choice by extension.
    const QStringList format_option =
        format.isEmpty() ? QStringList() : QStringList{QStringLiteral("--format"), format};
    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("Vemra.db"));
    QString error;
    QVERIFY2(CreateDatabase(database, &error), qPrintable(error));
    {
        // The block ends the connection before the bytes of the database are read, so the copy
        // kept in before holds the inserted row and no open connection can change the file later.
        ResearchDatabase con(QStringLiteral("fill"));
        QVERIFY(con.open(database));
        QVERIFY(QSqlQuery(con.database()).exec(QStringLiteral("INSERT INTO Vemra (name_, age) VALUES ('Ana', 30)")));
    }
    const QByteArray before = ReadAll(database);

    // Onto the database it exports (by the extension .db, Paradox): refused,
    // and the database is unchanged.
    Run run = RunCommandLine(QStringList{QStringLiteral("export"), database, QStringLiteral("--database"), database});
    // The command line is well formed, so the code is 1 and not 2: only the comparison of the
    // target with the database shows that it must be refused.
    QCOMPARE(run.options.exit_code, 1);
    QVERIFY2(run.err.contains(database + QStringLiteral(" is the research database.")), qPrintable(run.err));
    QCOMPARE(ReadAll(database), before);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Vemra.db")});

    // Elsewhere the format writes its file, and the message names the file
    // written.
    const QString target = dir.filePath(file);
    run = RunCommandLine(QStringList{QStringLiteral("export"), target, QStringLiteral("--database"), database} +
                         format_option);
    QVERIFY2(run.options.exit_code == 0, qPrintable(run.err));
    // The file is searched for by pattern because its name is not known beforehand: for out.html
    // the result is out.htm. The message is then compared with the name found and not with the one
    // asked for.
    const QStringList written = QDir(dir.path()).entryList({QStringLiteral("out.*")}, QDir::Files);
    QCOMPARE(written.size(), 1);
    QCOMPARE(run.out, QStringLiteral("Exported 1 research of %1 to %2\n").arg(database, dir.filePath(written.first())));
    QCOMPARE(ReadAll(database), before);
    // The same command again replaces the file it wrote.
    const Run again = RunCommandLine(
        QStringList{QStringLiteral("export"), target, QStringLiteral("--database"), database} + format_option);
    QVERIFY2(again.options.exit_code == 0, qPrintable(again.err));
    // The same message and the same listing mean that the second run wrote to the first run's file
    // and did not put another beside it.
    QCOMPARE(again.out, run.out);
    QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("out.*")}, QDir::Files), written);
}

void TestCommandLine::exportItemsOfTheDatabase()
{
    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("Vemra.db"));
    QString error;
    QVERIFY2(CreateDatabase(database, &error), qPrintable(error));
    ResearchRow row;
    // The count in the research row differs from the number of item rows on purpose of the check
    // below: the message must say 2, the items that are stored, and not 4.
    row.items = 4;
    for (int i = 1; i <= 2; ++i) {
        ItemRow item;
        item.item = i;
        item.stimulus_x = 10 * i;
        item.error = 1.5 * i;
        item.side_lr = QStringLiteral("L");
        item.side_ud = QStringLiteral("D");
        // Only the second item gets a timing record, so one export shows both a row with these
        // columns filled and a row with them empty.
        if (i == 2) {
            item.timing.timing_source = timing_source_vblank;
            item.timing.refresh_hz = 59.94;
            item.timing.stimulus_onset_ms = 3002.5;
            item.timing.stimulus_ms = 100.1;
            item.timing.stimulus_frames = 6;
            item.timing.frames_missed = 1;
            item.timing.response_ms = 812.0;
            item.timing.final_response_ms = 900.25;
            item.timing.answer_ms = 1500.0;
            item.timing.item_start_ms = 7016.5;
            item.timing.response_onset_ms = 5083.25;
        }
        row.item_rows.push_back(item);
    }
    qint64 id = -1;
    {
        // The connection lives only inside the block and is gone when the export opens the same
        // file. The id is kept outside it, because the database assigns it and the expected rows
        // need it.
        ResearchDatabase con(QStringLiteral("fill"));
        QVERIFY(con.open(database));
        id = InsertResearch(con, row, &error);
        QVERIFY2(id > 0, qPrintable(error));
    }
    // The format follows the extension.
    const QString target = dir.filePath(QStringLiteral("items.txt"));
    const Run run = RunCommandLine({QStringLiteral("export"), target, QStringLiteral("--items"),
                                    QStringLiteral("--database"), database});
    QVERIFY2(run.options.exit_code == 0, qPrintable(run.err));
    QCOMPARE(run.out, QStringLiteral("Exported 2 items of %1 to %2\n").arg(database, target));
    const QList<QStringList> rows = TextRows(target);
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.at(0), ColumnNames(ItemColumns()));
    const QString i = QString::number(id);
    // An item without a timing record or degrees leaves their columns empty.
    QCOMPARE(rows.at(1).mid(13), QStringList(18, QString()));
    // The second item has stimulus_x 10 * 2 = 20 and error 1.5 * 2 = 3, and whole numbers are
    // written without decimals, so 812.0 becomes 812. The row has 13 fields, then 9 of timing, 7
    // empty ones for the degrees and the last 2 of timing: 31 in all, which agrees with the 13 +
    // 18 of the first item.
    QCOMPARE(rows.at(2), (QStringList{i, "2", "20", "0", "0", "0", "3", "0", "L", "D", "", "", "", "vblank",
                                      "59.94", "3002.5", "100.1", "6", "1", "812", "900.25", "1500"}
                          + QStringList(7, QString()) + QStringList{"7016.5", "5083.25"}));
}

// Archives named on the command line: each read by the program's loader,
// a damaged one reported with its name while the others are written.
void TestCommandLine::exportFromArchives()
{
    const QString corpus = qEnvironmentVariable("VEMRA_TEST_DATA") + QStringLiteral("/archive-corpus/");
    const QString plain = corpus + QStringLiteral("loaded-24-point.txt");
    const QString digits = corpus + QStringLiteral("loaded-8-digits.txt");
    const QString damaged = corpus + QStringLiteral("coordinates-bad-position.txt");
    QTemporaryDir dir;

    const QString researches = dir.filePath(QStringLiteral("researches.txt"));
    // The damaged archive stands between the two good ones, so the test also shows that reading
    // goes on after a failure.
    Run run = RunCommandLine({QStringLiteral("export"), researches, plain, damaged, digits});
    // One failed archive is enough for code 1, although the other two are written; a script can
    // tell from the code that the export is not complete.
    QCOMPARE(run.options.exit_code, 1);
    QVERIFY2(run.err.contains(damaged + QStringLiteral(": Error loading numeric vector coordinates.")),
             qPrintable(run.err));
    QVERIFY(!run.err.contains(QStringLiteral("loaded-")));
    QCOMPARE(run.out, QStringLiteral("Exported 2 researches from 2 of 3 archives to %1\n").arg(researches));
    QList<QStringList> rows = TextRows(researches);
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.at(0), (QStringList{"archive", "name"} + ArchiveResearchColumns() + QStringList{"DateStamp"}));
    // Finds a field by its column name. An unknown name gives the index -1, for which value
    // returns an empty string. The lambda holds rows by reference, so after rows is filled again
    // further down it would read the new table.
    auto value = [&](int row, const char* column) {
        return rows.at(row).value(int(rows.at(0).indexOf(QLatin1String(column))));
    };
    // Each research is keyed by its archive's path as the command named it.
    QCOMPARE(value(1, "archive"), plain);
    QCOMPARE(value(1, "items"), QStringLiteral("24"));
    QCOMPARE(value(1, "gender"), QStringLiteral("F"));
    QCOMPARE(value(1, "second_error"), QString());  // no second task
    QCOMPARE(value(1, "duration"), QStringLiteral("00:05:01"));
    QCOMPARE(value(1, "name"), QStringLiteral("ANA PERIC"));
    QCOMPARE(value(1, "DateStamp"), QStringLiteral("2026-12-22 00:00:00"));
    QCOMPARE(value(2, "archive"), digits);
    QCOMPARE(value(2, "items"), QStringLiteral("8"));
    QCOMPARE(value(2, "second"), QStringLiteral("1"));
    QCOMPARE(value(2, "second_error"), QStringLiteral("4"));
    QCOMPARE(value(2, "M"), QStringLiteral("3.5"));

    const QString items = dir.filePath(QStringLiteral("items.txt"));
    run = RunCommandLine({QStringLiteral("export"), items, QStringLiteral("--items"), digits, plain});
    QVERIFY2(run.options.exit_code == 0, qPrintable(run.err));
    rows = TextRows(items);
    // One header, 8 items of the digits archive and 24 of the other. The rows follow the order of
    // the command line, where digits comes first this time, so rows 1 to 8 belong to it and row 9
    // is the first item of plain.
    QCOMPARE(rows.size(), 1 + 8 + 24);
    QCOMPARE(rows.at(0).mid(0, 2), (QStringList{"archive", "item"}));
    // The first item of the digits archive: 100,50 answered at 110,40, a hit.
    // An archive holds no timing, and without the display's geometry no
    // degrees: those columns stay empty.
    QCOMPARE(rows.at(1), (QStringList{digits, "1", "100", "50", "110", "40", "0", "0", "L",
                                      "U", "123", "12", "Error"}
                          + QStringList(18, QString())));
    QCOMPARE(rows.at(9).mid(0, 2), (QStringList{plain, "1"}));
    // The three fields that hold 123, 12 and Error for the digits archive are empty here, since
    // this archive has no second task.
    QCOMPARE(rows.at(9).mid(10, 3), (QStringList{"", "", ""}));

    run = RunCommandLine({QStringLiteral("export"), QStringLiteral("--help")});
    QCOMPARE(run.options.exit_code, 0);
    QVERIFY(run.out.startsWith(QStringLiteral("Usage: vemra export [options] OUT [ARCHIVE ...]")));
    QVERIFY(run.out.contains(QStringLiteral("--items")));
}

void TestCommandLine::archiveHoldsExactlyTheText()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    // The text has letters outside ASCII, which take two bytes each in UTF-8. Comparing bytes and
    // not strings therefore checks the encoding, and shows that no byte order mark is put in
    // front.
    const QString text = QStringLiteral("_Vemra_3;ČEDOMIR ĐURIĆ;12,50000;");
    QString error;
    QVERIFY(WriteArchiveText(path, text, &error));
    QCOMPARE(ReadAll(path), text.toUtf8());  // no line break added

    // The second text is shorter than the first, so bytes left over from the old content would
    // show at the end.
    QVERIFY(WriteArchiveText(path, QStringLiteral("short;"), &error));
    QCOMPARE(ReadAll(path), QByteArray("short;"));  // replaced, not appended
}

void TestCommandLine::failingArchiveKeepsTheOldFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    QString error;
    QVERIFY(WriteArchiveText(path, QStringLiteral("old;"), &error));

    // A folder that does not exist.
    error.clear();
    // The missing folder is not created for the caller: the function returns false and fills in
    // the message. The message was cleared before, so it must come from this call.
    QVERIFY(!WriteArchiveText(dir.filePath(QStringLiteral("missing/a.txt")), QStringLiteral("x"), &error));
    QVERIFY(!error.isEmpty());

#ifdef Q_OS_UNIX
    // A write that fails half way (the file size limit stands in for a full
    // disk): the old file stays as it was and no temporary file remains.
    // Texts above and below the size Qt writes through its buffer; the
    // error names the system's reason.
    struct rlimit old_limit {};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // By default SIGXFSZ ends the process that writes past the limit. When it is ignored, the
    // write fails with EFBIG instead, which is the error this test needs.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = old_limit;
    // Only the soft limit is lowered. The hard limit stays as it was, since a process without
    // special rights could not raise that one again afterwards.
    limit.rlim_cur = 1024;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
    QStringList errors;
    bool any_written = false;
    // Both sizes are above the limit of 1024 bytes, so both writes must fail. The letters are
    // ASCII, so the number of characters is also the number of bytes.
    for (const int size : {64 * 1024, 2000}) {
        error.clear();
        // The call stands to the left of || so that it is made on both passes; on the right it
        // would be skipped once any_written is true.
        any_written = WriteArchiveText(path, QString(size, QLatin1Char('x')), &error) || any_written;
        errors << error;
    }
    // The limit and the signal handler hold for the whole process, the test's own log included.
    // They are restored before the results are checked, because a failing check leaves the
    // function at once; this is why the results are collected first.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    QVERIFY(!any_written);
    const QString reason = QString::fromLocal8Bit(std::strerror(EFBIG));
    for (const QString& e : errors) {
        QVERIFY2(e.contains(reason), qPrintable(e));
    }
    QCOMPARE(ReadAll(path), QByteArray("old;"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("a.txt")});
#endif
}

void TestCommandLine::defaultSuffix()
{
    // A name without a suffix gets the default one, and a space in the name makes no difference.
    QCOMPARE(WithDefaultSuffix(QStringLiteral("/a/PERA PERIC"), QStringLiteral("txt")),
             QStringLiteral("/a/PERA PERIC.txt"));
    QCOMPARE(WithDefaultSuffix(QStringLiteral("/a/b.txt"), QStringLiteral("txt")), QStringLiteral("/a/b.txt"));
    // A suffix the user typed is kept even when it is not the default; the result is not
    // b.csv.txt.
    QCOMPARE(WithDefaultSuffix(QStringLiteral("/a/b.csv"), QStringLiteral("txt")), QStringLiteral("/a/b.csv"));
    // The dot belongs to the folder a.d and not to the file b, so the file still counts as having
    // no suffix.
    QCOMPARE(WithDefaultSuffix(QStringLiteral("/a.d/b"), QStringLiteral("txt")), QStringLiteral("/a.d/b.txt"));
}

// The macro supplies main with a QCoreApplication, which applicationDirPath in databaseOfARun
// relies on, and needs no display. The .moc file is included after it because the Q_OBJECT class
// is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
