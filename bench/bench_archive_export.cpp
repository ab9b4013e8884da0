// Cost of an export made from archive files: `vemra export OUT ARCHIVE ...`
// reads each archive into a throwaway table in the temporary folder and
// writes that table. The table needs no syncing to the disk; the figures
// show what reading and storing the archives costs.
//
//   bench_archive_export [COUNT]   COUNT archives (default 500), three runs
#include "app/CommandLine.h"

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

// A research of 24 items with its fields joined by ";".
QByteArray SampleArchive()
{
    QByteArray text = "_Vemra_3;ANA PERIC;30;Female;G1;;X;2;24;26;0;3;3000;100;2000;1024;768;"
                      "22.12.2026;00:05:01;Item;Error;";
    for (int i = 1; i <= 24; ++i) {
        text += QByteArray::number(i) + ";1.25000;";
    }
    text += "Total error:;30.00000;No error (hit);Error >0%-10%;Error >10%-20%;"
            "Error >20%-30%;Error >30%-50%;Error >50%-100%;9;15;0;0;0;0;";
    for (int cell = 0; cell < 30 + 21; ++cell) {
        text += "1.50000;";
    }
    for (int i = 0; i < 24; ++i) {
        text += "100;200;110;190;1.25000;";
    }
    text += "7.50000;7.50000;7.50000;7.50000;";
    return text;
}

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
