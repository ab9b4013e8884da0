// The regional settings the program reads: the decimal separator of the
// current locale, with which every result number is written and read.
#pragma once

#include <QString>

namespace vemra {

// The decimal separator of QLocale(), or the one a test has set.
QString DecimalSeparator();
// For tests: no real locale uses ";", so a test sets the separator here.
// An empty text goes back to QLocale().
void SetDecimalSeparatorForTesting(const QString& separator);

// The archive and its fields are separated by ";": a locale whose decimal
// separator is ";" cannot save or open archives.
inline bool SeparatorConflicts(const QString& decimal_separator)
{
    return decimal_separator == QLatin1String(";");
}

} // namespace vemra
