// Event markers on a serial port, with a pseudo-terminal for the trigger
// interface: the station's settings in a configuration file, the command
// line's port, the writer thread's order, times and failures, and the test
// of the codes.
#include "run/MarkerPort.h"
#include "run/Markers.h"
#include "support/PseudoTerminal.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vemra;

class TestMarkers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void stationSettingsRoundTrip();
    void stationValuesOutOfRangeReadAsDefaults();
    void commandLinePortIsNotStored();
    void markersOption_data();
    void markersOption();
    void codesWrittenInOrderWithTheirTimes();
    void pulseSetsTheLinesLowAfterEachCode();
    void portThatCannotBeOpened();
    void portThisAccountMayNotWrite();
    void failedWritesAreRecordedAndTheRunGoesOn();
    void blockedPortHoldsUpOnlyItsMarkers();
    void newRunDropsTheMarkersAnEarlierRunLeftQueued();
    void testOfTheCodes();
};

void TestMarkers::stationSettingsRoundTrip()
{
    QTemporaryDir dir;
    QSettings file(dir.filePath(QStringLiteral("station.ini")), QSettings::IniFormat);
    MarkerStation station;
    station.enabled = true;
    station.device = QStringLiteral("/dev/ttyACM3");
    station.baud = 921600;
    station.pulse = true;
    station.pulse_ms = 4;
    station.codes[std::size_t(MarkerEvent::StimulusOnset)] = 1;
    station.codes[std::size_t(MarkerEvent::GoBack)] = 255;
    SaveMarkerStation(file, station);
    file.sync();
    QSettings again(dir.filePath(QStringLiteral("station.ini")), QSettings::IniFormat);
    QCOMPARE(LoadMarkerStation(again), station);
    // Nothing set: markers off, the documented defaults.
    QSettings empty(dir.filePath(QStringLiteral("empty.ini")), QSettings::IniFormat);
    const MarkerStation defaults = LoadMarkerStation(empty);
    QVERIFY(!defaults.enabled && defaults.device.isEmpty());
    QCOMPARE(defaults.baud, 115200);
    QCOMPARE(defaults.pulse_ms, 10);
    QCOMPARE(defaults.codes, DefaultMarkerCodes());
}

void TestMarkers::stationValuesOutOfRangeReadAsDefaults()
{
    QTemporaryDir dir;
    QSettings file(dir.filePath(QStringLiteral("station.ini")), QSettings::IniFormat);
    file.setValue(QStringLiteral("markers/baud"), 12345);
    file.setValue(QStringLiteral("markers/pulse_ms"), 0);
    file.setValue(QStringLiteral("markers/codes/item_start"), 0);
    file.setValue(QStringLiteral("markers/codes/click"), 256);
    file.setValue(QStringLiteral("markers/codes/drop"), QStringLiteral("x"));
    file.setValue(QStringLiteral("markers/codes/answer"), 7);
    const MarkerStation station = LoadMarkerStation(file);
    const MarkerCodes defaults = DefaultMarkerCodes();
    QCOMPARE(station.baud, 115200);
    QCOMPARE(station.pulse_ms, 10);
    for (MarkerEvent e : {MarkerEvent::ItemStart, MarkerEvent::Click, MarkerEvent::Drop}) {
        QCOMPARE(station.codes[std::size_t(e)], defaults[std::size_t(e)]);
    }
    QCOMPARE(station.codes[std::size_t(MarkerEvent::Answer)], 7);
}

void TestMarkers::commandLinePortIsNotStored()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("station.ini"));
    {
        QSettings file(path, QSettings::IniFormat);
        MarkerStation stored;
        stored.device = QStringLiteral("/dev/ttyUSB0");
        SaveMarkerStation(file, stored);
    }
    UseStationSettingsForTesting(path);
    LoadRunMarkerStation(QStringLiteral("/dev/pts/9"), 9600);
    QVERIFY(RunMarkerStation().enabled);
    QCOMPARE(RunMarkerStation().device, QStringLiteral("/dev/pts/9"));
    QCOMPARE(RunMarkerStation().baud, 9600);
    RunMarkerStation().codes[0] = 99;
    SaveRunMarkerStation();
    QSettings file(path, QSettings::IniFormat);
    const MarkerStation stored = LoadMarkerStation(file);
    QVERIFY(!stored.enabled);
    QCOMPARE(stored.device, QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(stored.baud, 115200);
    QCOMPARE(stored.codes[0], 99);  // the codes are the station's
    UseStationSettingsForTesting(QString());
}

void TestMarkers::markersOption_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("baud");
    QTest::newRow("device") << "/dev/ttyUSB0" << true << "/dev/ttyUSB0" << 115200;
    QTest::newRow("device and speed") << "/dev/ttyACM1:921600" << true << "/dev/ttyACM1" << 921600;
    QTest::newRow("lowest speed") << "/dev/pts/3:9600" << true << "/dev/pts/3" << 9600;
    QTest::newRow("speed not offered") << "/dev/ttyUSB0:1200" << false << "" << 0;
    QTest::newRow("speed not a number") << "/dev/ttyUSB0:fast" << false << "" << 0;
    QTest::newRow("no device") << ":115200" << false << "" << 0;
    QTest::newRow("empty") << "" << false << "" << 0;
    // A device link whose name has colons, as under /dev/serial/by-path.
    static QTemporaryDir dir;
    const QString by_path = dir.filePath(QStringLiteral("pci-0000:00:14.0-usb-0:1:1.0-port0"));
    QFile link(by_path);
    QVERIFY(link.open(QIODevice::WriteOnly));
    QTest::newRow("device name with colons") << by_path << true << by_path << 115200;
    QTest::newRow("device name with colons, speed") << by_path + QStringLiteral(":9600") << true << by_path << 9600;
}

void TestMarkers::markersOption()
{
    QFETCH(QString, value);
    QFETCH(bool, ok);
    QString device;
    int baud = 0;
    QString error;
    QCOMPARE(ParseMarkersOption(value, &device, &baud, &error), ok);
    if (ok) {
        QTEST(device, "device");
        QTEST(baud, "baud");
        QVERIFY(error.isEmpty());
    } else {
        QVERIFY(error.startsWith(QStringLiteral("--markers")));
        QVERIFY(device.isEmpty());
    }
}

void TestMarkers::codesWrittenInOrderWithTheirTimes()
{
    test::PseudoTerminal pty;
    QVERIFY(pty.ok());
    pty.StartReading();
    MarkerPort port;
    QString error;
    QVERIFY2(port.Open(pty.device(), 115200, 0, &error), qPrintable(error));
    const std::uint64_t start = MarkerPort::NowUs();
    port.BeginRun(start);
    // Every code, 1 to 255 (a run's markers may come close together).
    std::vector<int> sent;
    for (int code = 1; code <= 255; ++code) {
        const std::uint64_t frame = MarkerPort::NowUs();
        port.Send(MarkerEvent::ItemStart, code, code, frame);
        sent.push_back(code);
    }
    const std::vector<MarkerRecord> records = port.EndRun(5000);
    QTRY_COMPARE(pty.Values(), sent);
    QCOMPARE(records.size(), sent.size());
    double last = 0.0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const MarkerRecord& r = records[i];
        QCOMPARE(r.marker, int(i) + 1);
        QCOMPARE(r.code, sent[i]);
        QCOMPARE(r.item, sent[i]);
        QVERIFY2(r.failure.isEmpty(), qPrintable(r.failure));
        QVERIFY(r.written_ms && r.frame_ms);
        // Written after it was asked for, in order; it arrived after it was
        // asked for.
        QVERIFY(*r.written_ms >= *r.frame_ms);
        QVERIFY(*r.written_ms >= last);
        last = *r.written_ms;
        QVERIFY(double(pty.Bytes()[i].time_us - start) / 1000.0 >= *r.frame_ms);
    }
    QCOMPARE(MarkersNotSent(records), 0);
    QVERIFY(MarkersNotSentMessage(records, pty.device()).isEmpty());
    // The next run starts its own record.
    port.BeginRun(MarkerPort::NowUs());
    port.Send(MarkerEvent::ResearchStart, 250, 0);
    const std::vector<MarkerRecord> next = port.EndRun(2000);
    QCOMPARE(next.size(), std::size_t(1));
    QCOMPARE(next[0].marker, 1);
    QVERIFY(!next[0].frame_ms);
}

void TestMarkers::pulseSetsTheLinesLowAfterEachCode()
{
    test::PseudoTerminal pty;
    QVERIFY(pty.ok());
    pty.StartReading();
    MarkerPort port;
    QString error;
    QVERIFY2(port.Open(pty.device(), 9600, 10, &error), qPrintable(error));
    port.BeginRun(MarkerPort::NowUs());
    port.Send(MarkerEvent::StimulusOnset, 20, 1);
    port.Send(MarkerEvent::StimulusOffset, 30, 1);
    const std::vector<MarkerRecord> records = port.EndRun(5000);
    QTRY_COMPARE(pty.Values(), (std::vector<int>{20, 0, 30, 0}));
    QCOMPARE(MarkersNotSent(records), 0);
    // The 0 comes once the pulse has lasted its time, the next code after it.
    const auto bytes = pty.Bytes();
    QVERIFY(bytes[1].time_us - bytes[0].time_us >= 9000);
    QVERIFY(*records[1].written_ms - *records[0].written_ms >= 10.0);
}

void TestMarkers::portThatCannotBeOpened()
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("ttyUSB9"));
    MarkerPort port;
    QString error;
    QVERIFY(!port.Open(missing, 115200, 0, &error));
    QVERIFY(!port.IsOpen());
    QVERIFY(!error.isEmpty());
    const QString message = MarkerPortOpenFailureMessage(missing, error);
    QVERIFY(message.contains(missing) && message.contains(error));
    // A marker asked of a port that is not open is recorded as not sent.
    port.BeginRun(MarkerPort::NowUs());
    port.Send(MarkerEvent::ResearchStart, 250, 0);
    const std::vector<MarkerRecord> records = port.EndRun(100);
    QCOMPARE(MarkersNotSent(records), 1);
    QVERIFY(!records[0].failure.isEmpty());

    // Named by mistake: a file, a named pipe with a reader, a folder. None
    // is a serial port, none is opened, and nothing is written to any.
    const QString notes = dir.filePath(QStringLiteral("notes.txt"));
    QFile file(notes);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("the examiner's notes\n");
    file.close();
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);
    const std::pair<QString, QString> wrong_ones[] = {
        {notes, QStringLiteral("it is a file, not a serial port.")},
        {fifo, QStringLiteral("it is a named pipe, not a serial port.")},
        {dir.path(), QStringLiteral("it is a folder, not a serial port.")},
    };
    for (const auto& [device, reason] : wrong_ones) {
        MarkerPort wrong;
        QString why;
        QVERIFY2(!wrong.Open(device, 115200, 0, &why), qPrintable(device));
        QCOMPARE(why, reason);
        QCOMPARE(MarkerPortOpenFailureMessage(device, why),
                 QStringLiteral("The marker port %1 cannot be opened: %2\n\nRun the research without event markers?")
                     .arg(device, reason));
    }
    char buffer[16];
    QCOMPARE(::read(reader, buffer, sizeof buffer), ssize_t(0));
    ::close(reader);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("the examiner's notes\n"));

    // A port another program holds (a second copy of this one) is said to
    // be in use; the first keeps it.
    test::PseudoTerminal pty;
    pty.StartReading();
    MarkerPort first;
    MarkerPort second;
    QVERIFY2(first.Open(pty.device(), 115200, 0, &error), qPrintable(error));
    QVERIFY(!second.Open(pty.device(), 115200, 0, &error));
    QVERIFY2(error.startsWith(QLatin1String("another program is using it (")), qPrintable(error));
    first.BeginRun(MarkerPort::NowUs());
    first.Send(MarkerEvent::ResearchStart, 17, 0);
    QCOMPARE(MarkersNotSent(first.EndRun(2000)), 0);
    QTRY_COMPARE(pty.Values(), std::vector<int>{17});
}

// A port this account may not write to (it is not in the port's group):
// the reason says so and names the group whose members may. The superuser
// writes to every device, so as the superuser the test runs itself again
// as nobody.
void TestMarkers::portThisAccountMayNotWrite()
{
    const QString given = qEnvironmentVariable("VEMRA_TEST_DENIED_PORT");
    if (!given.isEmpty()) {
        MarkerPort port;
        QString error;
        QVERIFY(!port.Open(given, 115200, 0, &error));
        QVERIFY2(error.contains(QLatin1String(": this account may not write to it.")), qPrintable(error));
        const QString group = qEnvironmentVariable("VEMRA_TEST_DENIED_GROUP");
        if (!group.isEmpty()) {
            QVERIFY2(error.contains(QStringLiteral("Members of its group %1 may: add the account to that group "
                                                   "(on Linux: sudo usermod -aG %1 followed by the account's name)")
                                        .arg(group)),
                     qPrintable(error));
        }
        return;
    }
    test::PseudoTerminal pty;
    QVERIFY(pty.ok());
    const QByteArray device = QFile::encodeName(pty.device());
    struct stat st {};
    QCOMPARE(::stat(device.constData(), &st), 0);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VEMRA_TEST_DENIED_PORT"), pty.device());
    if (geteuid() != 0) {
        // Not the superuser: this account's own pseudo-terminal, closed to it.
        QCOMPARE(::chmod(device.constData(), 0), 0);
        qputenv("VEMRA_TEST_DENIED_PORT", device);
        portThisAccountMayNotWrite();
        qunsetenv("VEMRA_TEST_DENIED_PORT");
        ::chmod(device.constData(), st.st_mode & 07777);
        return;
    }
    // The pseudo-terminal as a serial port is: root's, and writable by
    // its group (dialout where there is one); nobody is in neither.
    const group* dialout = ::getgrnam("dialout");
    const gid_t gid = dialout ? dialout->gr_gid : st.st_gid;
    QCOMPARE(::chown(device.constData(), 0, gid), 0);
    QCOMPARE(::chmod(device.constData(), 0620), 0);
    if (const group* owner = ::getgrgid(gid)) {
        env.insert(QStringLiteral("VEMRA_TEST_DENIED_GROUP"), QString::fromLocal8Bit(owner->gr_name));
    }
    QTemporaryDir dir;
    QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString copy = dir.filePath(QStringLiteral("tst_markers"));
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));
    QCOMPARE(::chmod(QFile::encodeName(copy).constData(), 0755), 0);
    env.insert(QStringLiteral("HOME"), dir.path());
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                            QStringLiteral("--clear-groups"), copy,
                                            QStringLiteral("portThisAccountMayNotWrite")});
    QVERIFY2(child.waitForFinished(30000), "setpriv (util-linux) runs the test as nobody");
    ::chown(device.constData(), st.st_uid, st.st_gid);
    ::chmod(device.constData(), st.st_mode & 07777);
    const QString said = QString::fromLocal8Bit(child.readAll());
    QVERIFY2(child.exitCode() == 0 && said.contains(QLatin1String("PASS   : TestMarkers::portThisAccountMayNotWrite()")),
             qPrintable(said));
}

void TestMarkers::failedWritesAreRecordedAndTheRunGoesOn()
{
    test::PseudoTerminal pty;
    QVERIFY(pty.ok());
    pty.StartReading();
    MarkerPort port;
    port.write_timeout_ms = 200;
    QString error;
    QVERIFY2(port.Open(pty.device(), 115200, 0, &error), qPrintable(error));
    port.BeginRun(MarkerPort::NowUs());
    port.Send(MarkerEvent::ResearchStart, 250, 0);
    QTRY_COMPARE(pty.Values(), std::vector<int>{250});
    // The interface unplugged in the middle of the research.
    pty.CloseMaster();
    port.Send(MarkerEvent::ItemStart, 10, 1);
    port.Send(MarkerEvent::StimulusOnset, 20, 1);
    const std::vector<MarkerRecord> records = port.EndRun(5000);
    QCOMPARE(records.size(), std::size_t(3));
    QVERIFY(records[0].written_ms && records[0].failure.isEmpty());
    for (std::size_t i = 1; i < 3; ++i) {
        QVERIFY(!records[i].written_ms);
        QVERIFY(!records[i].failure.isEmpty());
    }
    QCOMPARE(MarkersNotSent(records), 2);
    const QString message = MarkersNotSentMessage(records, pty.device());
    QVERIFY2(message.startsWith(QStringLiteral("2 of 3 event markers were not sent to ") + pty.device()),
             qPrintable(message));
    QVERIFY(message.contains(records[1].failure));
}

// A recorder that stops reading: the terminal's buffer fills, the writes
// wait, and the markers asked for meanwhile are queued, never the caller;
// those the port did not take are recorded as not sent, with the reason.
void TestMarkers::blockedPortHoldsUpOnlyItsMarkers()
{
    test::PseudoTerminal pty;  // nobody reads its other end
    QVERIFY(pty.ok());
    MarkerPort port;
    port.write_timeout_ms = 50;
    QString error;
    QVERIFY2(port.Open(pty.device(), 115200, 0, &error), qPrintable(error));
    port.BeginRun(MarkerPort::NowUs());
    constexpr int count = 300000;  // more than any terminal buffers
    for (int k = 0; k < count; ++k) {
        port.Send(MarkerEvent::Click, 50, 1);
    }
    const std::vector<MarkerRecord> records = port.EndRun(1000);
    QCOMPARE(records.size(), std::size_t(count));
    const int missing = MarkersNotSent(records);
    QVERIFY(missing > 0 && missing < count);
    // In order: what the port took first, then what it did not.
    std::size_t k = 0;
    while (k < records.size() && records[k].written_ms) {
        ++k;
    }
    QVERIFY(k > 0);
    QVERIFY2(records[k].failure.contains(QStringLiteral("did not take the marker within 50 ms")),
             qPrintable(records[k].failure));
    QVERIFY(records.back().failure.contains(QStringLiteral("by the end of the run")));

    // Closed while the port still holds up markers: closing does not wait
    // for them, and they are recorded as not sent.
    port.BeginRun(MarkerPort::NowUs());
    for (int n = 0; n < 1000; ++n) {
        port.Send(MarkerEvent::Click, 50, 1);
    }
    port.Close(100);
    QVERIFY(!port.IsOpen());
    const std::vector<MarkerRecord> closed = port.EndRun(0);
    QCOMPARE(closed.size(), std::size_t(1000));
    QCOMPARE(MarkersNotSent(closed), 1000);
    QCOMPARE(closed.back().failure, QStringLiteral("The port was closed before it took the marker."));
    // The recorder reads again: every marker recorded as written arrives,
    // none of them was discarded when a later one timed out.
    pty.StartReading();
    QTRY_COMPARE(pty.Bytes().size(), std::size_t(count - missing));
}

// A run begun while an earlier one's markers are still queued (the earlier
// one never ended): none of the earlier markers goes out in the new run, and
// the new run's record holds only its own markers.
void TestMarkers::newRunDropsTheMarkersAnEarlierRunLeftQueued()
{
    test::PseudoTerminal pty;  // nobody reads yet: the writes wait
    QVERIFY(pty.ok());
    MarkerPort port;
    port.write_timeout_ms = 2000;
    QString error;
    QVERIFY2(port.Open(pty.device(), 115200, 0, &error), qPrintable(error));
    port.BeginRun(MarkerPort::NowUs());
    constexpr int count = 300000;  // more than any terminal buffers
    for (int k = 0; k < count; ++k) {
        port.Send(MarkerEvent::Click, 50, 1);
    }
    port.BeginRun(MarkerPort::NowUs());
    port.Send(MarkerEvent::ResearchStart, 250, 0);
    pty.StartReading();
    const std::vector<MarkerRecord> records = port.EndRun(5000);
    QCOMPARE(records.size(), std::size_t(1));
    QVERIFY2(records[0].written_ms && records[0].failure.isEmpty(), qPrintable(records[0].failure));
    QTRY_VERIFY(!pty.Values().empty() && pty.Values().back() == 250);
    // The terminal had taken some of the earlier run's codes; the rest were
    // dropped, not sent after the new run began.
    const std::vector<int> values = pty.Values();
    QVERIFY(values.size() < std::size_t(count));
    port.Close();
}

void TestMarkers::testOfTheCodes()
{
    test::PseudoTerminal pty;
    QVERIFY(pty.ok());
    pty.StartReading();
    MarkerStation station;
    station.device = pty.device();
    station.codes[std::size_t(MarkerEvent::Drop)] = 7;
    bool ok = false;
    const QString text = TestMarkerCodes(station, 30, &ok);
    QVERIFY2(ok, qPrintable(text));
    std::vector<int> expected(station.codes.begin(), station.codes.end());
    QTRY_COMPARE(pty.Values(), expected);
    QVERIFY(text.startsWith(QStringLiteral("The port %1 took all 12 codes").arg(pty.device())));
    // A few hundredths of a second apart.
    const auto bytes = pty.Bytes();
    QVERIFY(bytes.back().time_us - bytes.front().time_us >= 11 * 29000);

    station.device.clear();
    QCOMPARE(TestMarkerCodes(station, 30, &ok), QStringLiteral("Choose the marker port first."));
    QVERIFY(!ok);
    QTemporaryDir dir;
    station.device = dir.filePath(QStringLiteral("ttyACM0"));
    QVERIFY(TestMarkerCodes(station, 30, &ok).startsWith(
        QStringLiteral("The marker port %1 cannot be opened: ").arg(station.device)));
    QVERIFY(!ok);
}

QTEST_GUILESS_MAIN(TestMarkers)
#include "tst_markers.moc"
