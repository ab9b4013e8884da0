// The one number format of the results: every real shown in a result cell or
// a header line, written to the archive or read back for the database.
#pragma once

#include <QLatin1String>
#include <QString>

namespace vemra {

// Stands in a result cell whose value cannot be computed.
inline constexpr QLatin1String cannot_estimate{"*"};

// Fixed notation with exactly five decimals, rounded once from the exact
// value at the coarser of the fifth decimal and the twelfth significant
// digit (123456789.123456 gives 123456789.12300), a leading minus sign,
// the system's decimal separator (DecimalSeparator()) and no grouping.
// A value that rounds to zero is written without a sign. Values of 10^12
// and more, which results never reach, are written with an exponent
// (1.23456789012E15). Not-a-number and infinities give cannot_estimate,
// so "nan" or "inf" never reach a cell. A double converts to long double
// exactly, so this one function serves both.
QString FormatResult(long double value);

} // namespace vemra
