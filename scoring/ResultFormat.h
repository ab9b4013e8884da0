// The one number format: every real that the windows show and the archive
// holds, in fixed notation with the system's decimal separator
// (DecimalSeparator()) and no digit grouping. The results (result cells,
// header lines, the archive, read back for the database) keep five
// decimals; the replay window, the quadrant chart's percentages and the
// database window have the named formats below.
#pragma once

#include <QLatin1String>
#include <QString>

namespace vemra {

// Stands in a result cell whose value cannot be computed.
inline constexpr QLatin1String cannot_estimate{"*"};

// How a value too large for its significant digits is written.
enum class ExponentNotation {
    // Trailing zeros of the digits dropped, no plus sign: 1.5E15, 1E12.
    shortest,
    // Every significant digit and the exponent's sign: 1.23457E+6.
    all_digits_signed,
};

// As many decimals as the value needs to read back as the same double.
inline constexpr int shortest_decimals = -1;
// No bound on the significant digits: never an exponent.
inline constexpr int any_significant_digits = 0;

struct NumberFormat {
    // Digits after the separator, or shortest_decimals.
    int decimals = 5;
    // At most this many significant digits: the value is rounded once, at
    // the coarser of the last decimal and the last significant digit, and
    // the decimals after that digit are zeros. A value with more digits
    // before the separator is written with an exponent.
    int significant_digits = 12;
    ExponentNotation exponent = ExponentNotation::shortest;
    // The decimals are the most written: trailing zeros and then a bare
    // separator are dropped (12.50 becomes 12.5, 12.00 becomes 12).
    bool drop_trailing_zeros = false;
    // A value exactly halfway at the last decimal goes away from zero
    // (87.125 becomes 87.13) instead of to the even neighbour (87.12).
    bool halves_away_from_zero = false;
};

// The results' format: five decimals, at most 12 significant digits
// (123456789.123456 gives 123456789.12300), 10^12 and more, which results
// never reach, with an exponent (1.23456789012E15).
inline constexpr NumberFormat result_format{};

// The replay window's error of one item: two decimals, at most 6
// significant digits, from 10^6 on with an exponent (1.23457E+6).
inline constexpr NumberFormat item_error_format{
    .decimals = 2, .significant_digits = 6, .exponent = ExponentNotation::all_digits_signed};
// The replay window's total error: the same with at most 8 significant digits.
inline constexpr NumberFormat total_error_format{
    .decimals = 2, .significant_digits = 8, .exponent = ExponentNotation::all_digits_signed};
// A slice's percentage of the quadrant chart: at most two decimals, halves
// away from zero (12.5, 87.13 for 87.125).
inline constexpr NumberFormat percent_format{.decimals = 2,
                                             .significant_digits = any_significant_digits,
                                             .drop_trailing_zeros = true,
                                             .halves_away_from_zero = true};
// A real of the database window: the shortest digits that read back as the
// same double, then zeros up to the separator (1.5E20 is written
// 150000000000000000000).
inline constexpr NumberFormat stored_real_format{.decimals = shortest_decimals,
                                                 .significant_digits = any_significant_digits};

// `value` in `format`, with a leading minus sign; a value that rounds to
// zero is written without a sign. Not-a-number and infinities give
// cannot_estimate, so "nan" or "inf" never reach a cell or a file. A double
// converts to long double exactly, so this one function serves both; the
// shortest decimals are those of the value as a double.
QString FormatNumber(long double value, const NumberFormat& format);

// `value` in result_format.
inline QString FormatResult(long double value)
{
    return FormatNumber(value, result_format);
}

} // namespace vemra
