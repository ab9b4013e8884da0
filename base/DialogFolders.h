// The folder each kind of file dialog starts in, remembered for the run:
// archives (saved and opened alike, so that Open starts where the last
// archive was saved) and own instructions.
#pragma once

#include <QString>

namespace vemra {

enum class DialogFolder { Archive, Instructions };

// The folder of the file last saved or picked in that kind of dialog;
// empty before the first, or when that folder is gone.
QString LastFolder(DialogFolder which);
// Remembers the folder of `file` (an existing folder only).
void RememberFolder(DialogFolder which, const QString& file);
// Forgets every folder (a test's fresh start).
void ForgetFoldersForTesting();

} // namespace vemra
