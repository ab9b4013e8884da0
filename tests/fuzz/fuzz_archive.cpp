// libFuzzer target for the archive loader: any bytes, written to a file and
// read by ReadArchiveFile as Open reads it, must load or fail with one of
// the loader's outcomes; a loaded research must be consistent and open
// again, to the same values, from the archive text it would be saved as.
// Under both decimal separators. Run with `make fuzz`.
#include "base/Locale.h"
#include "run/ResearchState.h"
#include "scoring/Archive.h"
#include "scoring/ResearchResults.h"
#include "support/ArchiveChecks.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

const QString& InputPath()
{
    static QTemporaryFile file(QDir::tempPath() + QStringLiteral("/fuzz_archive_XXXXXX.txt"));
    static const QString path = file.open() ? file.fileName() : QString();
    return path;
}

[[noreturn]] void Fail(const QString& what)
{
    std::fprintf(stderr, "archive check failed: %s\n", qPrintable(what));
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QFile input(InputPath());
    if (!input.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        input.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size)) {
        Fail(QStringLiteral("cannot write the input file"));
    }
    input.close();

    QString text;
    QString error;
    const vemra::ArchiveReadOutcome read = vemra::ReadArchiveFile(InputPath(), &text, &error);
    if (read == vemra::ArchiveReadOutcome::Failed) {
        Fail(QStringLiteral("a readable file is not read: ") + error);
    }
    if (read != vemra::ArchiveReadOutcome::Read) {
        return 0;
    }
    for (const char* separator : {".", ","}) {
        vemra::SetDecimalSeparatorForTesting(QString::fromLatin1(separator));
        vemra::ResearchResults results;
        vemra::ResearchState state;
        const vemra::ArchiveLoadOutcome outcome = vemra::OpenArchiveText(text, results, state);
        const QString violation = vemra::test::ArchiveLoadViolation(text, outcome, results, state);
        if (!violation.isEmpty()) {
            Fail(violation);
        }
    }
    return 0;
}
