// Cost of an export made from archive files: `vemra export OUT ARCHIVE ...`
// reads each archive into a throwaway table in the temporary folder and
// writes that table. The table needs no syncing to the disk; the figures
// show what reading and storing the archives costs.
//
//   bench_archive_export [COUNT]   COUNT archives (default 500), three runs
#include "app/CommandLine.h"

#include "SampleArchive.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
    QTemporaryDir dir;
    QStringList args{QStringLiteral("vemra"), QStringLiteral("export"), dir.filePath(QStringLiteral("merged.csv"))};
    const QByteArray archive = SampleArchive();
    for (int i = 0; i < count; ++i) {
        const QString path = dir.filePath(QStringLiteral("a%1.txt").arg(i));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(archive) != archive.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        args << path;
    }
    std::printf("== export of %d archives to CSV (temporary folder %s)\n", count, qPrintable(QDir::tempPath()));
    std::vector<double> ms;
    for (int run = 0; run < 3; ++run) {
        QString out_text;
        QString err_text;
        QTextStream out(&out_text);
        QTextStream err(&err_text);
        const auto start = Clock::now();
        const vemra::StartOptions result = vemra::HandleCommandLine(args, out, err);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (result.exit_code != 0) {
            std::fprintf(stderr, "export failed: %s\n", qPrintable(err_text));
            return 1;
        }
    }
    std::sort(ms.begin(), ms.end());
    std::printf("median %.0f ms (%.2f ms per archive), fastest %.0f ms, slowest %.0f ms\n", ms[1], ms[1] / count,
                ms[0], ms[2]);
    return 0;
}
