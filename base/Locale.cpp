/*
 * Keeps one process-wide override text; while it is empty, each call asks a fresh QLocale, so a
 * changed default locale counts at once.
 */
#include "base/Locale.h"

#include <QLocale>

namespace vemra {

namespace {
QString& Override()
{
    static QString separator;
    return separator;
}
} // namespace

QString DecimalSeparator()
{
    return Override().isEmpty() ? QLocale().decimalPoint() : Override();
}

void SetDecimalSeparatorForTesting(const QString& separator)
{
    Override() = separator;
}

} // namespace vemra
