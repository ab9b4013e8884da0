// Cost of opening an archive and showing it: reading the file, loading it
// and filling and painting the results window, for archives padded to a
// given size in one header field or in one table cell. Each case runs in a
// child process of its own, so that its peak memory is its own.
//
//   bench_archive_open               every case
//   bench_archive_open BYTES FIELD   one case: the sample archive padded to
//                                    BYTES in field FIELD (0-based)
#include "app/AppWindows.h"
#include "base/Dialogs.h"
#include "base/Locale.h"
#include "database/ResearchDatabase.h"
#include "results/Unit4.h"
#include "run/ResearchState.h"
#include "scoring/Archive.h"
#include "scoring/ResearchResults.h"

#include "SampleArchive.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;

long PeakKiB()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int RunOne(int argc, char** argv)
{
    vemra::PrepareScreenPixels();
    QApplication app(argc, argv);
    const qint64 bytes = QByteArray(argv[1]).toLongLong();
    const int field = QByteArray(argv[2]).toInt();

    QTemporaryDir dir;
    vemra::SetDatabaseLocation(dir.filePath(QStringLiteral("Vemra.db")));
    vemra::DialogScript script;
    vemra::AppWindows windows;

    QList<QByteArray> fields = SampleArchive().split(';');
    const qint64 sample = SampleArchive().size();
    if (bytes > sample) {
        fields[field] += QByteArray(bytes - sample, 'x');
    }
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            return 2;
        }
        file.write(fields.join(';'));
    }

    const long before = PeakKiB();
    const auto start = Clock::now();
    QString text;
    QString error;
    const auto read = vemra::ReadArchiveFile(path, &text, &error);
    const char* outcome = "refused";
    if (read == vemra::ArchiveReadOutcome::Read) {
        vemra::ResearchResults results = Form4->Results();
        const auto loaded = vemra::OpenArchiveText(text, results, vemra::Research());
        Form4->ShowResults(results);
        Form4->show();
        Form4->grab();  // paints every visible part
        QCoreApplication::processEvents();
        outcome = loaded == vemra::ArchiveLoadOutcome::Loaded ? "loaded" : "load failed";
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::printf("%9lld bytes, padding in field %2d: %-11s %8.1f ms, peak %6.1f MB (%.1f MB before)\n",
                static_cast<long long>(bytes), field + 1, outcome, ms, PeakKiB() / 1024.0,
                before / 1024.0);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3) {
        return RunOne(argc, argv);
    }
    QCoreApplication app(argc, argv);
    // Field 5 is shown in the header, field 20 is the first cell of the
    // item table.
    for (const int field : {4, 19}) {
        // The last is above the size limit and refused.
        for (const qint64 bytes : {qint64(64) << 10, qint64(256) << 10, vemra::max_archive_file_size,
                                   qint64(4) << 20}) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            child.start(QCoreApplication::applicationFilePath(),
                        {QString::number(bytes), QString::number(field)});
            if (!child.waitForFinished(300000) || child.exitCode() != 0) {
                std::printf("case %lld bytes, field %d failed\n", static_cast<long long>(bytes), field + 1);
                return 1;
            }
        }
    }
    return 0;
}
