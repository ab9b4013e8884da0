#include "scoring/ResultFormat.h"

#include "base/Locale.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

namespace vemra {

namespace {

// std::to_chars is exact, rounds halves of the exact binary value to even
// and ignores the C locale, which Qt sets from the environment. Without a
// precision it writes the shortest text that reads back as the same value.
template <typename Real, typename... Precision>
std::string Chars(Real value, std::chars_format format, Precision... precision)
{
    char buffer[128];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, format, precision...);
    if (result.ec == std::errc()) {
        return std::string(buffer, result.ptr);
    }
    // Fixed notation of a large value: up to 4933 digits before the separator.
    std::string large(6000, '\0');
    result = std::to_chars(large.data(), large.data() + large.size(), value, format, precision...);
    large.resize(static_cast<std::size_t>(result.ptr - large.data()));
    return large;
}

// Splits "d.ddddde+XX" into its digits and its exponent.
void SplitScientific(const std::string& text, std::string& digits, int& exponent)
{
    const auto e = text.find('e');
    digits.clear();
    for (std::size_t i = 0; i < e; ++i) {
        if (text[i] != '.') {
            digits += text[i];
        }
    }
    exponent = std::stoi(text.substr(e + 1));
}

// d.dddE<exponent>, from the digits of a value rounded to its significant
// digits.
std::string ExponentText(std::string digits, int exponent, ExponentNotation notation)
{
    if (notation == ExponentNotation::shortest) {
        while (digits.size() > 1 && digits.back() == '0') {
            digits.pop_back();
        }
    }
    std::string text = digits.substr(0, 1);
    if (digits.size() > 1) {
        text += '.' + digits.substr(1);
    }
    text += 'E';
    if (notation == ExponentNotation::all_digits_signed) {
        text += exponent < 0 ? '-' : '+';
        exponent = std::abs(exponent);
    }
    return text + std::to_string(exponent);
}

// Digits laid out in fixed notation, the first one standing at
// 10^exponent; the fraction has at least `decimals` digits, zeros after
// the given ones.
std::string FixedFromDigits(const std::string& digits, int exponent, int decimals)
{
    std::string whole = "0";
    std::string fraction;
    if (exponent >= 0) {
        const std::size_t n = static_cast<std::size_t>(exponent) + 1;
        whole = digits.substr(0, n);
        whole.append(n - whole.size(), '0');
        fraction = digits.size() > n ? digits.substr(n) : std::string();
    } else {
        fraction = std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    }
    if (fraction.size() < static_cast<std::size_t>(decimals)) {
        fraction.append(static_cast<std::size_t>(decimals) - fraction.size(), '0');
    }
    return fraction.empty() ? whole : whole + '.' + fraction;
}

// Whether `magnitude` lies exactly halfway between two values of
// `decimals` decimals: a binary fraction with exactly k fractional bits
// has exactly k decimals, the last one a 5.
bool Halfway(long double magnitude, int decimals)
{
    const long double last = std::ldexp(magnitude, decimals + 1);
    const long double before = std::ldexp(magnitude, decimals);
    return std::isfinite(last) && std::floor(last) == last && std::floor(before) != before;
}

// Fixed notation with `decimals` decimals, halves to the even neighbour
// or, when asked, away from zero.
std::string FixedDecimals(long double magnitude, int decimals, bool halves_away_from_zero)
{
    if (!halves_away_from_zero || !Halfway(magnitude, decimals)) {
        return Chars(magnitude, std::chars_format::fixed, decimals);
    }
    // The exact value ends in the 5 after the last decimal: drop it and add
    // one in the last place.
    std::string text = Chars(magnitude, std::chars_format::fixed, decimals + 1);
    text.pop_back();
    if (text.back() == '.') {
        text.pop_back();
    }
    std::size_t i = text.size();
    while (i > 0) {
        --i;
        if (text[i] == '.') {
            continue;
        }
        if (text[i] != '9') {
            ++text[i];
            return text;
        }
        text[i] = '0';
    }
    return '1' + text;
}

// The magnitude's digits in `format`, with "." as separator.
std::string MagnitudeText(long double magnitude, const NumberFormat& format)
{
    std::string digits;
    int exponent = 0;
    if (format.decimals == shortest_decimals) {
        // The shortest digits that read back as the same double, then zeros
        // up to the separator.
        SplitScientific(Chars(static_cast<double>(magnitude), std::chars_format::scientific), digits,
                        exponent);
        return FixedFromDigits(digits, exponent, 0);
    }
    const int decimals = std::clamp(format.decimals, 0, 60);
    if (format.significant_digits == any_significant_digits) {
        return FixedDecimals(magnitude, decimals, format.halves_away_from_zero);
    }
    // The value rounded to its significant digits: the digits and the
    // exponent of the first one.
    const int precision = std::clamp(format.significant_digits, 1, 60);
    SplitScientific(Chars(magnitude, std::chars_format::scientific, precision - 1), digits, exponent);
    if (exponent + 1 > precision) {
        return ExponentText(digits, exponent, format.exponent);
    }
    if (exponent + 1 <= precision - decimals) {
        // The last decimal is the coarser rounding position.
        return FixedDecimals(magnitude, decimals, format.halves_away_from_zero);
    }
    // The last significant digit lies before the last decimal: the decimals
    // after it are zeros.
    return FixedFromDigits(digits, exponent, decimals);
}

} // namespace

QString FormatNumber(long double value, const NumberFormat& format)
{
    if (!std::isfinite(value)) {
        return cannot_estimate;
    }
    std::string text = MagnitudeText(std::fabs(value), format);
    const bool fraction = text.find('.') != std::string::npos && text.find('E') == std::string::npos;
    if (format.drop_trailing_zeros && fraction) {
        while (text.back() == '0') {
            text.pop_back();
        }
        if (text.back() == '.') {
            text.pop_back();
        }
    }

    const bool zero = text.find_first_of("123456789") == std::string::npos;
    QString result = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    result.replace(QLatin1Char('.'), DecimalSeparator());
    if (std::signbit(value) && !zero) {
        result.prepend(QLatin1Char('-'));
    }
    return result;
}

} // namespace vemra
