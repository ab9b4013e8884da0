// Writing a research's archive text to a file.
#pragma once

#include <QString>

namespace vemra {

// Writes `text` (UTF-8) to `path`, byte for byte, no line break added. The
// file is replaced only when the whole text has been written: on failure an
// earlier file of that name is left untouched and `error` holds the
// system's description of what went wrong.
bool WriteArchiveText(const QString& path, const QString& text, QString* error);

// `path` with ".suffix" added when its file name has no extension.
QString WithDefaultSuffix(const QString& path, const QString& suffix);

} // namespace vemra
