// The texts every layer handles: the ends of a text without blanks and
// control characters, and the longest text of the subject entry's fields.
#pragma once

#include <QString>
#include <QStringView>

namespace vemra {

// The longest subject text: the subject entry's three custom fields take
// no more, every subject text is cut to it before a real run, and a text
// column of the research table holds no more.
inline constexpr int research_text_length = 50;

// Which characters count as blanks and control characters at the ends of
// a text.
enum class TrimmedCharacters {
    // Codes up to 32: the blank, tabs, line breaks and the other control
    // characters below it. The archive is read so, and the task window and
    // the printing trim so.
    codes_up_to_32,
    // Those, and also every other Unicode blank (no-break space,
    // ideographic space, ...), delete and the controls from 128 to 159:
    // the subject's texts as the research table stores them.
    unicode_blanks_and_controls,
};

// `text` without blanks and control characters at either end; the
// characters between them are kept as they are.
QStringView TrimBlanksAndControls(QStringView text,
                                  TrimmedCharacters which = TrimmedCharacters::codes_up_to_32);
// The same as a text of its own (`text` itself when nothing is trimmed).
QString TrimBlanksAndControls(const QString& text,
                              TrimmedCharacters which = TrimmedCharacters::codes_up_to_32);

} // namespace vemra
