/*
 * Decodes the bytes of a text as a whole: one bad sequence found by IsValidUtf8 makes DecodeText
 * hand all of them to DecodeWindows1252, so the two encodings are not mixed within a text.
 */
#include "settings/TextDecoding.h"

#include <array>

namespace vemra {

// Takes one character per round: the lead byte sets the length and may narrow the second byte,
// while later bytes need only lie in 0x80..0xBF. Empty input is valid.
bool IsValidUtf8(const QByteArray& bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int length = 0;
        unsigned char low = 0x80;   // allowed range of the second byte
        unsigned char high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0) {
                low = 0xA0;  // no overlong forms
            } else if (c == 0xED) {
                high = 0x9F;  // no surrogates
            }
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0) {
                low = 0x90;
            } else if (c == 0xF4) {
                high = 0x8F;  // nothing above U+10FFFF
            }
        } else {
            // Continuation bytes without a lead byte, 0xC0, 0xC1 and everything from 0xF5 up
            // cannot start a character.
            return false;
        }
        // This must precede the reads beyond p[i]; a character cut off at the end makes the whole
        // input invalid.
        if (n - i < length) {
            return false;
        }
        if (p[i + 1] < low || p[i + 1] > high) {
            return false;
        }
        for (int k = 2; k < length; ++k) {
            if (p[i + k] < 0x80 || p[i + k] > 0xBF) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

QString DecodeWindows1252(const QByteArray& bytes)
{
    // 0x80..0x9F; the rest of the code page equals Latin-1.
    static constexpr std::array<char16_t, 32> high = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
        0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    };
    QString text;
    text.resize(bytes.size());
    QChar* out = text.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // Where char is signed, 0x80 would be negative and miss the table without this cast; with
        // it, the index is 0 and the result 0x20AC.
        const auto c = static_cast<unsigned char>(bytes[i]);
        out[i] = (c >= 0x80 && c <= 0x9F) ? QChar(high[c - 0x80]) : QChar(char16_t(c));
    }
    return text;
}

QString DecodeText(const QByteArray& bytes)
{
    if (!IsValidUtf8(bytes)) {
        return DecodeWindows1252(bytes);
    }
    // The mark is valid UTF-8 itself, so it passes the check above and is removed here.
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        return QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3);
    }
    return QString::fromUtf8(bytes);
}

} // namespace vemra
