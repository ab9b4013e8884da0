// Text files from this program are UTF-8; files from older systems are in
// the 8-bit Windows code page of the computer that wrote them. A file is
// read as UTF-8 when it is valid UTF-8 and otherwise in the code page of the
// current locale's language, so that the same file always reads the same
// way on the same computer.
#pragma once

#include <QByteArray>
#include <QLocale>
#include <QString>

namespace vemra {

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool IsValidUtf8(const QByteArray& bytes);

// The characters of the bytes 0x80 to 0xFF in Windows code page 1250
// (Central European), 1251 (Cyrillic) or 1252 (Western European, also for
// any other number); 0 where the code page leaves a hole.
const char16_t* CodePageUpperHalf(int code_page);

// The 8-bit Windows code page of a locale's language: 1250 for the Central
// European languages written in Latin letters, 1251 for languages written in
// Cyrillic, 1252 for all others.
int EightBitCodePage(const QLocale& locale);

// The bytes in one of those code pages. A byte the code page leaves
// undefined becomes the control character of the same value, as Windows
// itself maps them.
QString DecodeCodePage(const QByteArray& bytes, int code_page);

// UTF-8 without a leading byte-order mark when the bytes are valid UTF-8,
// otherwise the code page of QLocale()'s language.
QString DecodeText(const QByteArray& bytes);

} // namespace vemra
