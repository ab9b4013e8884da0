// What the export, backup and create commands refuse to write over, and
// the locations they refuse to read: each command line of the table runs
// in a folder of research files, and afterwards every file there is as it
// was (bytes, kind, link target), nothing was added, and no password was
// printed.
#include "database/export/ADOExport.h"
#include "support/CommandRun.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

using namespace vemra;
using namespace vemra::test;

namespace {

// Everything in the folder: each entry's kind, link target and bytes.
QMap<QString, QByteArray> Snapshot(const QString& folder)
{
    QMap<QString, QByteArray> entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        QByteArray what;
        if (info.isSymLink()) {
            what = "link to " + info.symLinkTarget().toUtf8();
        } else if (info.isDir()) {
            what = "folder";
        } else if (info.isFile()) {
            what = "file " + ReadAll(path);
        } else {
            what = "special";
        }
        entries.insert(QDir(folder).relativeFilePath(path), what);
    }
    return entries;
}

const char* const secret = "SECRET";

} // namespace

class TestCommandRefusals : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void refusals_data();
    void refusals();
    void archivesNamedTwiceOrAlike();
    void replacedFileKeepsItsRights();
    void vanishedFinishedFileFailsTheExport();
};

void TestCommandRefusals::refusals_data()
{
    // @DIR holds: research.db (a research database), a.txt and b.txt
    // (archives), existing.csv, the folder d.csv, old.db-wal (left by a
    // deleted database), earlier.db (a database of the version before the
    // item table), the link dangling.db to nothing, fifo (a named
    // pipe), null-link (a link to /dev/null) and, where the system lets the
    // test make one, the character device device.csv.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("said");

    const QStringList db{"--database", "@DIR/research.db"};
    // The file to write forgotten or named among the archives.
    QTest::newRow("OUT forgotten: the first archive") << QStringList{"export", "@DIR/a.txt", "@DIR/b.txt"} << 1
                                                      << "a.txt is a research archive";
    QTest::newRow("OUT among the archives")
        << QStringList{"export", "@DIR/new.txt", "@DIR/new.txt", "@DIR/b.txt"} << 2 << "which is the archive";
    QTest::newRow("OUT is an archive under another name")
        << QStringList{"export", "@DIR/out.csv", "@DIR/./out.csv"} << 2 << "which is the archive";
    QTest::newRow("the file written is an archive")
        << QStringList{"export", "--format", "txt", "@DIR/b.out", "@DIR/b.txt"} << 2 << "b.txt, which is the archive";
    // Files that are not regular files are never replaced.
    QTest::newRow("OUT a folder") << QStringList{"export", "@DIR/d.csv"} + db << 1 << "d.csv is a folder";
    QTest::newRow("OUT a named pipe") << QStringList{"export", "@DIR/fifo", "--format", "csv"} + db << 1
                                      << "not a regular file";
    QTest::newRow("OUT a link to a device, csv")
        << QStringList{"export", "@DIR/null-link", "--format", "csv"} + db << 1 << "not a regular file";
    QTest::newRow("OUT a link to a device, dbf")
        << QStringList{"export", "@DIR/null-link", "--format", "dbf"} + db << 1 << "not a regular file";
    QTest::newRow("OUT a device") << QStringList{"export", "@DIR/device.csv", "--format", "csv"} + db << 1
                                        << "not a regular file";
    // A file that may be a research database and cannot be checked.
    QTest::newRow("OUT an SQLite file that cannot be read")
        << QStringList{"export", "@DIR/damaged.db"} + db << 1 << "Cannot check whether";
    // No archive could be read: OUT stays as it was.
    QTest::newRow("no archive readable")
        << QStringList{"export", "@DIR/existing.csv", "@DIR/archive/*.txt"} << 1 << "No archive could be read";
    QTest::newRow("items of a database made before the item table")
        << QStringList{"export", "@DIR/o.csv", "--items", "--database", "@DIR/earlier.db"} << 1
        << "has no table VemraItems yet";
    QTest::newRow("missing database") << QStringList{"export", "@DIR/o.csv", "--database", "@DIR/nothere.db"} << 1
                                      << "nothere.db: the file does not exist.";
    // A database that is no regular file is refused, not waited on.
    QTest::newRow("export from a named pipe")
        << QStringList{"export", "@DIR/o.csv", "--database", "@DIR/fifo"} << 1 << "not a regular file";
    QTest::newRow("backup of a named pipe")
        << QStringList{"--database", "@DIR/fifo", "--backup-database", "@DIR/copy.db"} << 1 << "not a regular file";
    QTest::newRow("export from a folder")
        << QStringList{"export", "@DIR/o.csv", "--database", "@DIR/d.csv"} << 1 << "not a regular file";
    QTest::newRow("format and extension differ")
        << QStringList{"export", "@DIR/o.csv", "--format", "xlsx"} + db << 2 << "named as a .csv file";
    // A backup or a new database where SQLite keeps a database's files.
    QTest::newRow("backup onto the database's log")
        << db + QStringList{"--backup-database", "@DIR/research.db-wal"} << 1 << "where SQLite keeps a file";
    QTest::newRow("backup onto the database's journal")
        << db + QStringList{"--backup-database", "@DIR/research.db-journal"} << 1 << "where SQLite keeps a file";
    QTest::newRow("backup beside a deleted database's log")
        << db + QStringList{"--backup-database", "@DIR/old.db"} << 1 << "old.db-wal lies beside";
    QTest::newRow("create beside a deleted database's log") << QStringList{"--create-database", "@DIR/old.db"} << 1
                                                            << "old.db-wal lies beside";
    QTest::newRow("create on a dangling link") << QStringList{"--create-database", "@DIR/dangling.db"} << 1
                                               << "already exists";
    QTest::newRow("backup of a missing database")
        << QStringList{"--database", "@DIR/nothere.db", "--backup-database", "@DIR/copy.db"} << 1
        << "the file does not exist";
    // Command-line slips.
    QTest::newRow("file name like an option")
        << QStringList{"export", "@DIR/o.csv", "-rf.txt"} << 2 << "Unknown option -rf.txt. To name a file";
    QTest::newRow("misspelt option holding a URL")
        << QStringList{"export", "@DIR/o.csv", "--databse=postgresql://lab:SECRET@h/db"} << 2 << "databse";
    QTest::newRow("export after an option")
        << QStringList{"--database", "@DIR/research.db", "export", "@DIR/o.csv"} << 2 << "comes first";
    QTest::newRow("export after its own option")
        << QStringList{"--format", "csv", "export", "@DIR/o.csv"} << 2 << "comes first";
    // Anything that looks like a URL is one, and its user information is
    // never printed.
    const QStringList urls{" postgresql://lab:SECRET@h/db", "postgresql:/lab:SECRET@h/db",
                           "postgresq://lab:SECRET@h/db", "pgsql://lab:SECRET@h/db", "file:///lab:SECRET@h/db"};
    const QStringList saids{"must not hold a password", "must be followed by //", "of the kind postgresq:",
                            "of the kind pgsql:", "of the kind file:"};
    for (qsizetype i = 0; i < urls.size(); ++i) {
        const QString& url = urls.at(i);
        const QByteArray name = saids.at(i).toUtf8();
        QTest::newRow(("run: " + name).constData()) << QStringList{"--database", url} << 2 << saids.at(i);
        QTest::newRow(("create: " + name).constData()) << QStringList{"--create-database", url} << 2 << saids.at(i);
        QTest::newRow(("backup: " + name).constData())
            << QStringList{"--database", url, "--backup-database", "@DIR/copy.db"} << 2 << saids.at(i);
        QTest::newRow(("export: " + name).constData())
            << QStringList{"export", "@DIR/o.csv", "--database", url} << 2 << saids.at(i);
    }
    QTest::newRow("stray URL") << QStringList{"postgresq://lab:SECRET@h/db"} << 2 << "Unexpected argument: postgresq:";
    QTest::newRow("URL as OUT") << QStringList{"export", "postgresq://lab:SECRET@h/o.csv"} << 2 << "are files";
    QTest::newRow("URL as an archive")
        << QStringList{"export", "@DIR/o.csv", "pgsql://lab:SECRET@h/a.txt"} << 2 << "are files";
    QTest::newRow("backup to a URL")
        << db + QStringList{"--backup-database", "postgresq://lab:SECRET@h/db"} << 2 << "not a URL";
    QTest::newRow("URL key given twice")
        << QStringList{"--database", "postgresql://lab@h/db?sslmode=require&sslmode=disable"} << 2
        << "sets sslmode more than once";
}

void TestCommandRefusals::refusals()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, said);
    QTemporaryDir dir;
    const QString corpus = qEnvironmentVariable("VEMRA_TEST_DATA") + QStringLiteral("/archive-corpus/");
    QString error;
    QVERIFY2(MakeResearchDatabase(dir.filePath(QStringLiteral("research.db")), 1, &error), qPrintable(error));
    QVERIFY(QFile::copy(corpus + QStringLiteral("loaded-24-point.txt"), dir.filePath(QStringLiteral("a.txt"))));
    QVERIFY(QFile::copy(corpus + QStringLiteral("loaded-8-digits.txt"), dir.filePath(QStringLiteral("b.txt"))));
    QVERIFY(WriteFile(dir.filePath(QStringLiteral("existing.csv")), "precious"));
    QVERIFY(QFile::copy(qEnvironmentVariable("VEMRA_TEST_DATA") + QStringLiteral("/previous-version/Vemra.db"),
                        dir.filePath(QStringLiteral("earlier.db"))));
    QVERIFY(WriteFile(dir.filePath(QStringLiteral("old.db-wal")), "the log of a deleted database"));
    // An SQLite file whose schema cannot be read.
    QVERIFY(WriteFile(dir.filePath(QStringLiteral("damaged.db")), QByteArray("SQLite format 3\0", 16) + QByteArray(84, '\xff')));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("d.csv")));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("nowhere.db")), dir.filePath(QStringLiteral("dangling.db"))));
#ifdef Q_OS_UNIX
    QCOMPARE(mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("fifo"))).constData(), 0600), 0);
    // A link is replaced, if at all, in this folder: the device it points
    // to is never at risk.
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), dir.filePath(QStringLiteral("null-link"))));
    const bool device = mknod(QFile::encodeName(dir.filePath(QStringLiteral("device.csv"))).constData(),
                              S_IFCHR | 0600, makedev(1, 3)) == 0;
    if (!device && args.contains(QStringLiteral("@DIR/device.csv"))) {
        QSKIP("Only the superuser may make a device node; the links and the pipe stand for it here.");
    }
#endif
    const QMap<QString, QByteArray> before = Snapshot(dir.path());

    args.replaceInStrings(QStringLiteral("@DIR"), dir.path());
    const Run run = RunCommandLine(args);
    // Nothing was written, replaced or removed.
    QCOMPARE(Snapshot(dir.path()), before);
    QVERIFY(!run.err.contains(QLatin1String(secret)) && !run.out.contains(QLatin1String(secret)));
    QVERIFY(run.options.exit);
    QVERIFY2(run.err.contains(said), qPrintable(run.err));
    QCOMPARE(run.options.exit_code, code);
    QVERIFY2(run.out.isEmpty(), qPrintable(run.out));
}

// An archive named again under another name is read once; archives of one
// file name in different folders are told apart by their paths, and a
// control character in a name is printed as an escape on one line.
void TestCommandRefusals::archivesNamedTwiceOrAlike()
{
    const QString corpus = qEnvironmentVariable("VEMRA_TEST_DATA") + QStringLiteral("/archive-corpus/");
    QTemporaryDir dir;
    QDir folder(dir.path());
    QVERIFY(folder.mkdir(QStringLiteral("s1")) && folder.mkdir(QStringLiteral("s2")));
    QVERIFY(QFile::copy(corpus + QStringLiteral("loaded-24-point.txt"), dir.filePath(QStringLiteral("r.txt"))));
    QVERIFY(QFile::copy(corpus + QStringLiteral("loaded-8-digits.txt"), dir.filePath(QStringLiteral("s1/r.txt"))));
    QVERIFY(QFile::copy(corpus + QStringLiteral("loaded-24-point.txt"), dir.filePath(QStringLiteral("s2/r.txt"))));
    const QString odd = dir.filePath(QStringLiteral("bad\nname.txt"));
    QVERIFY(WriteFile(odd, "not an archive"));
    const QString cwd = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));

    const QString out = dir.filePath(QStringLiteral("merged.txt"));
    const Run run = RunCommandLine({QStringLiteral("export"), out, QStringLiteral("r.txt"), QStringLiteral("./r.txt"),
                                    dir.filePath(QStringLiteral("r.txt")), QStringLiteral("s1/r.txt"),
                                    QStringLiteral("s2/r.txt"), odd});
    QDir::setCurrent(cwd);
    QCOMPARE(run.options.exit_code, 1);  // the odd file is no archive
    QCOMPARE(run.out, QStringLiteral("Exported 3 researches from 3 of 4 archives to %1\n").arg(out));
    QCOMPARE(run.err.count(QStringLiteral("the same file as r.txt, named before; read once")), 2);
    const QStringList lines = run.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    QVERIFY2(lines.at(2).startsWith(QStringLiteral("vemra: %1: ").arg(dir.filePath(QStringLiteral("bad\\nname.txt")))),
             qPrintable(lines.at(2)));

    QStringList keys;
    const QStringList rows = QString::fromUtf8(ReadAll(out)).split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts);
    for (const QString& row : rows.mid(1)) {
        keys << row.section(QLatin1Char(','), 0, 0).remove(QLatin1Char('"'));
    }
    QCOMPARE(keys, (QStringList{"r.txt", "s1/r.txt", "s2/r.txt"}));
}

// Research data is personal data: an export that replaces a private file
// leaves a private file, and the backup of a private database is private.
void TestCommandRefusals::replacedFileKeepsItsRights()
{
#ifndef Q_OS_UNIX
    QSKIP("Access rights as modes are a Unix matter.");
#else
    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("lab.db"));
    QString error;
    QVERIFY2(CreateDatabase(database, &error), qPrintable(error));
    QVERIFY(QFile::setPermissions(database, QFile::ReadOwner | QFile::WriteOwner));
    const mode_t mask = umask(022);
    QStringList outs;
    for (const char* name : {"private.csv", "private.dbf", "private.xls"}) {
        const QString out = dir.filePath(QLatin1String(name));
        QVERIFY(WriteFile(out, "old"));
        QCOMPARE(chmod(QFile::encodeName(out).constData(), 0600), 0);
        outs << out;
    }
    QList<Run> runs;
    for (const QString& out : outs) {
        runs << RunCommandLine({QStringLiteral("export"), out, QStringLiteral("--database"), database});
    }
    const QString copy = dir.filePath(QStringLiteral("copy.db"));
    const Run backup = RunCommandLine({QStringLiteral("--database"), database, QStringLiteral("--backup-database"), copy});
    umask(mask);
    for (qsizetype i = 0; i < outs.size(); ++i) {
        QVERIFY2(runs.at(i).options.exit_code == 0, qPrintable(runs.at(i).err));
        QVERIFY(ReadAll(outs.at(i)) != "old");
        struct stat info {};
        QCOMPARE(stat(QFile::encodeName(outs.at(i)).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
    }
    QVERIFY2(backup.options.exit_code == 0, qPrintable(backup.err));
    struct stat info {};
    QCOMPARE(stat(QFile::encodeName(copy).constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, mode_t(0600));
#endif
}

// The finished file is gone before it takes the target's name (another
// program cleaned the folder): the export fails, and the target keeps its
// bytes instead of becoming an empty file.
void TestCommandRefusals::vanishedFinishedFileFailsTheExport()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("out.csv"));
    QVERIFY(WriteFile(target, "the last export"));
    for (const bool replace : {true, false}) {
        const QString gone = dir.filePath(QStringLiteral(".vemra-export-gone.csv"));
        QString message;
        try {
            MoveExportIntoPlace(gone, replace ? target : dir.filePath(QStringLiteral("new.csv")), replace);
        } catch (const ExportError& e) {
            message = e.message();
        }
        QVERIFY2(message.contains(QStringLiteral("could not be written")), qPrintable(message));
        QCOMPARE(ReadAll(target), QByteArray("the last export"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("out.csv")});
    }
}

QTEST_GUILESS_MAIN(TestCommandRefusals)
#include "tst_command_refusals.moc"
