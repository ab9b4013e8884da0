// libFuzzer target for the archive loader: any bytes, read as an archive file
// would be, must load or fail with one of the loader's outcomes, and never
// leave the research state inconsistent. Run with `make fuzz`.
#include "app/Locale.h"
#include "run/ResearchState.h"
#include "scoring/Archive.h"
#include "scoring/ResearchResults.h"
#include "settings/TextDecoding.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // As ReadArchiveFile does: the lines joined, then decoded.
    bytes.replace("\r", "");
    bytes.replace("\n", "");
    const QString text = vemra::DecodeText(bytes);

    for (const char* separator : {".", ","}) {
        vemra::SetDecimalSeparatorForTesting(QString::fromLatin1(separator));
        vemra::ResearchResults results;
        vemra::ResearchState state;
        const auto outcome = vemra::OpenArchiveText(text, results, state);
        if (state.item_count < 0 || state.item_count > vemra::max_archive_items) {
            std::abort();
        }
        if (outcome == vemra::ArchiveLoadOutcome::Loaded &&
            (state.stimulus.size() != std::size_t(state.item_count) ||
             results.grid1.rowCount() != state.item_count + 2)) {
            std::abort();
        }
    }
    return 0;
}
