/*
 * Trims by moving two bounds inwards and slicing between them. The view overload copies nothing,
 * so its result lives only as long as the caller's text.
 */
#include "base/Text.h"

namespace vemra {

namespace {

bool Trimmed(QChar c, TrimmedCharacters which)
{
    if (c.unicode() <= u' ') {
        return true;
    }
    return which == TrimmedCharacters::unicode_blanks_and_controls &&
           (c.isSpace() || c.category() == QChar::Other_Control);
}

} // namespace

QStringView TrimBlanksAndControls(QStringView text, TrimmedCharacters which)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && Trimmed(text.at(first), which)) {
        ++first;
    }
    // Stops at `first`, so an all-blank text gives an empty view; " a b " ends with bounds 1 and
    // 4, "a b".
    while (last > first && Trimmed(text.at(last - 1), which)) {
        --last;
    }
    return text.sliced(first, last - first);
}

QString TrimBlanksAndControls(const QString& text, TrimmedCharacters which)
{
    const QStringView trimmed = TrimBlanksAndControls(QStringView(text), which);
    return trimmed.size() == text.size() ? text : trimmed.toString();
}

} // namespace vemra
