// Text files from this program are UTF-8; files from older systems are
// 8-bit Windows text. A file is read as UTF-8 when it is valid UTF-8 and as
// Windows-1252 otherwise.
#pragma once

#include <QByteArray>
#include <QString>

namespace vemra {

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool IsValidUtf8(const QByteArray& bytes);

// Windows-1252 to Unicode. The five bytes the code page leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) become the control characters of the same
// value, as Windows itself maps them.
QString DecodeWindows1252(const QByteArray& bytes);

// UTF-8 without a leading byte-order mark when the bytes are valid UTF-8,
// otherwise Windows-1252.
QString DecodeText(const QByteArray& bytes);

} // namespace vemra
