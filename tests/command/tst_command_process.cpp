// The export command run as the program itself, where what happens depends
// on the process: stopped by a signal half way, reading a named pipe, or run
// by another user on a colleague's database.
#include "support/CommandRun.h"

#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>
#endif

using namespace vemra;
using namespace vemra::test;

namespace {

QString Program()
{
    return qEnvironmentVariable("VEMRA_PROGRAM");
}

QString Corpus(const char* name)
{
    return qEnvironmentVariable("VEMRA_TEST_DATA") + QStringLiteral("/archive-corpus/") + QLatin1String(name);
}

QStringList Entries(const QString& folder, const QStringList& patterns = {})
{
    return QDir(folder).entryList(patterns, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Starts the program with TMPDIR in the scratch folder, with the signals
// of a terminal as they are there (a test run in the background of a
// script would have the program ignore SIGINT).
void Start(QProcess& process, const QStringList& args, const QString& tmp)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), tmp);
    process.setProcessEnvironment(env);
    if (!process.childProcessModifier()) {
        process.setChildProcessModifier([] {
            std::signal(SIGINT, SIG_DFL);
            std::signal(SIGTERM, SIG_DFL);
        });
    }
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(Program(), args);
}

// Waits until `ready` holds while the program still runs, then sends it
// the signal; false when the program ended first.
template <typename Ready>
bool SignalWhen(QProcess& process, int signal_number, Ready ready)
{
    for (int i = 0; i < 30000; ++i) {
        if (process.state() != QProcess::Running && i > 0) {
            return false;
        }
        if (ready()) {
            ::kill(pid_t(process.processId()), signal_number);
            return true;
        }
        QThread::usleep(500);
    }
    return false;
}

} // namespace

class TestCommandProcess : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void interruptedArchiveExportLeavesNothing_data();
    void interruptedArchiveExportLeavesNothing();
    void interruptedDatabaseExportLeavesNothing();
    void pipeAmongArchivesIsSkipped();
    void unreadableTargetIsRefused();
    void fullDiskNamesTheFileOnce_data();
    void fullDiskNamesTheFileOnce();
    void progressOnATerminal_data();
    void progressOnATerminal();
    void fullFolderIsNamed_data();
    void fullFolderIsNamed();
};

void TestCommandProcess::initTestCase()
{
    QVERIFY2(QFileInfo(Program()).isExecutable(), "VEMRA_PROGRAM names the built program");
}

void TestCommandProcess::interruptedArchiveExportLeavesNothing_data()
{
    QTest::addColumn<int>("signal_number");
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
}

// The temporary table of the archives (their researches: personal data)
// is removed when the export is stopped, and OUT stays as it was.
void TestCommandProcess::interruptedArchiveExportLeavesNothing()
{
    QFETCH(int, signal_number);
    QTemporaryDir dir;
    const QString tmp = dir.filePath(QStringLiteral("tmp"));
    QVERIFY(QDir().mkpath(tmp) && QDir(dir.path()).mkdir(QStringLiteral("archives")));
    const QString out = dir.filePath(QStringLiteral("merged.csv"));
    QVERIFY(WriteFile(out, "the last export"));
    QStringList args{QStringLiteral("export"), out};
    for (int i = 0; i < 3000; ++i) {
        const QString copy = dir.filePath(QStringLiteral("archives/a%1.txt").arg(i, 4, 10, QLatin1Char('0')));
        QVERIFY(QFile::copy(Corpus("loaded-24-point.txt"), copy));
        args << copy;
    }
    QProcess process;
    Start(process, args, tmp);
    QVERIFY(process.waitForStarted());
    QVERIFY2(SignalWhen(process, signal_number, [&] { return !Entries(tmp).isEmpty(); }),
             "the export ended before its temporary table was made");
    QVERIFY(process.waitForFinished(120000));
    const QString said = QString::fromLocal8Bit(process.readAll());
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);  // ended by the signal, after cleaning up
    QCOMPARE(process.exitCode(), signal_number);
    QCOMPARE(Entries(tmp), QStringList{});
    QCOMPARE(ReadAll(out), QByteArray("the last export"));
    QVERIFY2(Entries(dir.path(), {QStringLiteral(".vemra-*")}).isEmpty(), qPrintable(said));
}

// An export stopped while it writes leaves no unfinished file beside OUT.
void TestCommandProcess::interruptedDatabaseExportLeavesNothing()
{
    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("lab.db"));
    QString error;
    QVERIFY2(MakeResearchDatabase(database, 40000, &error), qPrintable(error));
    const QString out = dir.filePath(QStringLiteral("researches.xlsx"));
    QVERIFY(WriteFile(out, "the last export"));
    QProcess process;
    Start(process, {QStringLiteral("export"), out, QStringLiteral("--database"), database}, dir.path());
    QVERIFY(process.waitForStarted());
    QVERIFY2(SignalWhen(process, SIGINT,
                        [&] { return !Entries(dir.path(), {QStringLiteral(".vemra-export-*")}).isEmpty(); }),
             "the export ended before its file was begun");
    QVERIFY(process.waitForFinished(120000));
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    QCOMPARE(process.exitCode(), int(SIGINT));
    QCOMPARE(ReadAll(out), QByteArray("the last export"));
    QCOMPARE(Entries(dir.path()), (QStringList{QStringLiteral("lab.db"), QStringLiteral("researches.xlsx")}));
}

// A named pipe among the archives would block the export for ever: it is
// reported and skipped, each such line printed as it happens, before the
// summary.
void TestCommandProcess::pipeAmongArchivesIsSkipped()
{
    QTemporaryDir dir;
    const QString pipe = dir.filePath(QStringLiteral("pipe.txt"));
    QCOMPARE(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString out = dir.filePath(QStringLiteral("merged.csv"));
    QProcess process;
    Start(process, {QStringLiteral("export"), out, Corpus("loaded-24-point.txt"), pipe, Corpus("loaded-8-digits.txt")},
          dir.path());
    QVERIFY(process.waitForStarted());
    const bool ended = process.waitForFinished(60000);
    if (!ended) {
        process.kill();
        process.waitForFinished();
    }
    QVERIFY2(ended, "the export waited on the pipe");
    QCOMPARE(process.exitCode(), 1);
    const QStringList lines = QString::fromLocal8Bit(process.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines, (QStringList{QStringLiteral("vemra: %1: not a regular file (a folder, a pipe or a device); skipped").arg(pipe),
                                 QStringLiteral("Exported 2 researches from 2 of 3 archives to %1").arg(out)}));
}

// A colleague's private research database, named by mistake as the file to
// write by a user who cannot read it: the check that would tell it apart
// cannot be made, so it is refused and kept.
void TestCommandProcess::unreadableTargetIsRefused()
{
    QTemporaryDir dir;
    QCOMPARE(chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    const QString database = dir.filePath(QStringLiteral("colleague.db"));
    QString error;
    QVERIFY2(CreateDatabase(database, &error), qPrintable(error));
    const QString archive = dir.filePath(QStringLiteral("a.txt"));
    QVERIFY(QFile::copy(Corpus("loaded-24-point.txt"), archive));
    QCOMPARE(chmod(QFile::encodeName(archive).constData(), 0644), 0);
    QCOMPARE(chmod(QFile::encodeName(database).constData(), 0600), 0);
    const QByteArray before = ReadAll(database);
    // Without --format: .db names a Paradox table, written onto the file.
    QStringList command{Program(), QStringLiteral("export"), database, archive};
    QTemporaryDir program_dir;
    if (geteuid() == 0) {
        // The superuser reads every file: the export runs as nobody, from a
        // copy of the program where nobody may run it (the build folder may
        // lie in a folder of root's own).
        QCOMPARE(chmod(QFile::encodeName(program_dir.path()).constData(), 0755), 0);
        const QString copy = program_dir.filePath(QStringLiteral("vemra"));
        QVERIFY(QFile::copy(Program(), copy));
        QCOMPARE(chmod(QFile::encodeName(copy).constData(), 0755), 0);
        command[0] = copy;
        command = QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                              QStringLiteral("--clear-groups")} + command;
    } else {
        QCOMPARE(chmod(QFile::encodeName(database).constData(), 0), 0);
    }
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), dir.path());
    env.insert(QStringLiteral("HOME"), dir.path());
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(command.first(), command.mid(1));
    QVERIFY2(process.waitForFinished(60000), "setpriv (util-linux) runs the export as nobody");
    const QString said = QString::fromLocal8Bit(process.readAll());
    QCOMPARE(process.exitCode(), 1);
    QVERIFY2(said.contains(QStringLiteral("Cannot check whether %1 is a research database").arg(database)),
             qPrintable(said));
    chmod(QFile::encodeName(database).constData(), 0600);
    QCOMPARE(ReadAll(database), before);
    QCOMPARE(Entries(dir.path()), (QStringList{QStringLiteral("a.txt"), QStringLiteral("colleague.db")}));
}

void TestCommandProcess::fullDiskNamesTheFileOnce_data()
{
    QTest::addColumn<QString>("file");     // OUT
    QTest::addColumn<QString>("written");  // the file the format writes
    for (const char* extension : {"csv", "xlsx", "sav", "wk3", "dbf", "db", "xls", "txt", "xml"}) {
        const QString file = QStringLiteral("out.%1").arg(QLatin1String(extension));
        QTest::newRow(extension) << file << file;
    }
    QTest::newRow("html") << QStringLiteral("out.html") << QStringLiteral("out.htm");
}

// A write that fails half way (the file size limit stands in for a full
// disk): one line that names the file the examiner asked for, not the
// unfinished one beside it, with the system's reason; no library's own
// lines; the earlier file as it was.
void TestCommandProcess::fullDiskNamesTheFileOnce()
{
    QFETCH(QString, file);
    QFETCH(QString, written);
    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("lab.db"));
    QString error;
    QVERIFY2(MakeResearchDatabase(database, 5000, &error), qPrintable(error));
    const QString out = dir.filePath(written);
    QVERIFY(WriteFile(out, "the last export"));
    const QStringList before = Entries(dir.path());
    QProcess process;
    process.setChildProcessModifier([] {
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 40 * 1024;
        setrlimit(RLIMIT_FSIZE, &limit);
    });
    Start(process, {QStringLiteral("export"), dir.filePath(file), QStringLiteral("--database"), database}, dir.path());
    QVERIFY(process.waitForFinished(120000));
    const QString said = QString::fromLocal8Bit(process.readAll());
    QCOMPARE(process.exitCode(), 1);
    const QStringList lines = said.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(lines.size() == 1, qPrintable(said));
    QVERIFY2(lines.first().startsWith(QStringLiteral("vemra: Failed to transfer data: ")), qPrintable(said));
    QVERIFY2(said.contains(out), qPrintable(said));
    QVERIFY2(!said.contains(QStringLiteral(".vemra-")), qPrintable(said));
    const QString reason = written.endsWith(QLatin1String(".xlsx"))
                               ? QStringLiteral("could not be written completely")
                               : QString::fromLocal8Bit(std::strerror(EFBIG));
    QVERIFY2(said.contains(reason), qPrintable(said));
    QCOMPARE(ReadAll(out), QByteArray("the last export"));
    QCOMPARE(Entries(dir.path()), before);
}

void TestCommandProcess::progressOnATerminal_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("quiet");
    QTest::addColumn<QString>("first");  // the line drawn first
    QTest::newRow("csv") << "out.csv" << false << "vemra: 1 of 5,000 rows written, 0%";
    // Two passes: the rows are checked before any is written.
    QTest::newRow("sav") << "out.sav" << false << "vemra: checking the rows, 0%";
    QTest::newRow("dbf") << "out.dbf" << false << "vemra: checking the rows, 0%";
    QTest::newRow("quiet") << "out.xlsx" << true << "";
}

void TestCommandProcess::progressOnATerminal()
{
    // Standard error on a pseudo-terminal, as in a terminal window: one
    // line redrawn in place, ended when the export is done.
    QFETCH(QString, file);
    QFETCH(bool, quiet);
    QFETCH(QString, first);
    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("lab.db"));
    QString error;
    QVERIFY2(MakeResearchDatabase(database, 5000, &error), qPrintable(error));
    int master = -1;
    int slave = -1;
    QVERIFY(::openpty(&master, &slave, nullptr, nullptr, nullptr) == 0);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    QProcess process;
    process.setChildProcessModifier([slave, master] {
        ::dup2(slave, STDERR_FILENO);
        ::close(slave);
        ::close(master);
    });
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), dir.path());
    process.setProcessEnvironment(env);
    QStringList args{QStringLiteral("export"), dir.filePath(file), QStringLiteral("--database"), database};
    if (quiet) {
        args << QStringLiteral("--quiet");
    }
    process.start(Program(), args);
    ::close(slave);
    QByteArray terminal;
    auto drain = [&] {
        char buffer[4096];
        for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) {
            terminal.append(buffer, n);
        }
    };
    while (!process.waitForFinished(20)) {
        drain();
        QVERIFY(process.state() == QProcess::Running);
    }
    drain();
    ::close(master);
    QCOMPARE(process.exitCode(), 0);
    QVERIFY(process.readAllStandardOutput().startsWith("Exported 5000 researches"));
    const QString text = QString::fromLocal8Bit(terminal);
    if (quiet) {
        QVERIFY2(text.isEmpty(), qPrintable(text));
        return;
    }
    // The terminal turns each line end into CR LF: the draws are what
    // stands between carriage returns.
    QVERIFY2(text.startsWith(QLatin1Char('\r') + first), qPrintable(text));
    QVERIFY2(text.endsWith(QStringLiteral("\r\n")), qPrintable(text));
    const QStringList draws = text.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts);
    QVERIFY2(draws.size() >= 2, qPrintable(text));
    static const QRegularExpression line(QStringLiteral(
        "^vemra: (checking the rows|[\\d,]+ of 5,000 rows written), \\d+%(, [\\d,]+ rows/s(, \\d+:\\d\\d left)?)? *$"));
    for (const QString& draw : draws) {
        QVERIFY2(line.match(draw).hasMatch(), qPrintable(draw));
    }
    QVERIFY2(QRegularExpression(QStringLiteral("^vemra: 5,000 of 5,000 rows written, 100%, [\\d,]+ rows/s *$"))
                 .match(draws.last())
                 .hasMatch(),
             qPrintable(draws.last()));
}

void TestCommandProcess::fullFolderIsNamed_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("said");  // @FULL: the full folder
    QTest::newRow("create a database") << "create" << "@FULL is full";
    QTest::newRow("table of the archives") << "archives" << "The temporary folder @FULL is full";
    // The workbook's library reports the failure on standard error itself.
    QTest::newRow("workbook") << "xlsx" << "@FULL/out.xlsx could not be written: @ENOSPC";
}

// A disk that fills up (a small tmpfs of a private mount namespace): the
// message names the full folder, and does not blame an archive.
void TestCommandProcess::fullFolderIsNamed()
{
    QFETCH(QString, command);
    QFETCH(QString, said);
    const bool create = command == QLatin1String("create");
    QTemporaryDir dir;
    const QString full = dir.filePath(QStringLiteral("full"));
    QVERIFY(QDir().mkpath(full));
    said.replace(QStringLiteral("@FULL"), full)
        .replace(QStringLiteral("@ENOSPC"), QString::fromLocal8Bit(std::strerror(ENOSPC)));
    QStringList run;
    if (create) {
        run = QStringList{Program(), QStringLiteral("--create-database"), full + QStringLiteral("/new.db")};
    } else if (command == QLatin1String("xlsx")) {
        const QString database = dir.filePath(QStringLiteral("lab.db"));
        QString error;
        QVERIFY2(MakeResearchDatabase(database, 5000, &error), qPrintable(error));
        run = QStringList{QStringLiteral("env"), QStringLiteral("TMPDIR=") + full, Program(), QStringLiteral("export"),
                          full + QStringLiteral("/out.xlsx"), QStringLiteral("--database"), database};
    } else {
        run = QStringList{QStringLiteral("env"), QStringLiteral("TMPDIR=") + full, Program(), QStringLiteral("export"),
                          dir.filePath(QStringLiteral("merged.csv"))};
        for (int i = 0; i < 200; ++i) {
            const QString copy = dir.filePath(QStringLiteral("a%1.txt").arg(i, 3, 10, QLatin1Char('0')));
            QVERIFY(QFile::copy(Corpus("loaded-24-point.txt"), copy));
            run << copy;
        }
    }
    // 128 KiB: room for a new database, not for 200 researches; a creation
    // gets the disk filled first.
    const QString script = QStringLiteral(
        "mount -t tmpfs -o size=128k tmpfs \"$1\" || exit 99; "
        "if [ \"$2\" = fill ]; then head -c 200000 /dev/zero > \"$1/fill\" 2>/dev/null; fi; "
        "shift 2; exec \"$@\"");
    QStringList args = geteuid() == 0 ? QStringList{} : QStringList{QStringLiteral("-r")};
    args << QStringLiteral("-m") << QStringLiteral("--propagation") << QStringLiteral("private") << QStringLiteral("sh")
         << QStringLiteral("-c") << script << QStringLiteral("sh") << full
         << (create ? QStringLiteral("fill") : QStringLiteral("empty"))
         << run;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("unshare"), args);
    QVERIFY2(process.waitForFinished(120000), "unshare (util-linux) runs the command over a small tmpfs");
    const QString output = QString::fromLocal8Bit(process.readAll());
    if (process.exitCode() == 99 || process.error() == QProcess::FailedToStart ||
        output.startsWith(QLatin1String("unshare:"))) {
        QSKIP(qPrintable(QStringLiteral("No private tmpfs can be mounted here: %1").arg(output)));
    }
    QCOMPARE(process.exitCode(), 1);
    // One line, naming the folder or file; no archive blamed.
    QVERIFY2(output.count(QLatin1Char('\n')) == 1 && output.contains(said), qPrintable(output));
    QVERIFY2(!output.contains(QStringLiteral(".txt:")), qPrintable(output));
    // The tmpfs is gone with its namespace: nothing was left in the folder.
    QCOMPARE(Entries(full), QStringList{});
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("merged.csv"))));
}

QTEST_GUILESS_MAIN(TestCommandProcess)
#include "tst_command_process.moc"
