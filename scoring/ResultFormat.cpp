#include "scoring/ResultFormat.h"

#include "base/Locale.h"

#include <charconv>
#include <cmath>
#include <string>

namespace vemra {

namespace {

constexpr int decimals = 5;
constexpr int significant_digits = 12;

// std::to_chars is exact, rounds halves of the exact binary value to even
// and ignores the C locale, which Qt sets from the environment.
std::string Chars(long double value, std::chars_format format, int precision)
{
    char buffer[128];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, format, precision);
    return std::string(buffer, result.ptr);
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

} // namespace

QString FormatResult(long double value)
{
    if (!std::isfinite(value)) {
        return cannot_estimate;
    }
    const bool negative = std::signbit(value);
    const long double magnitude = std::fabs(value);

    std::string text;
    if (magnitude < 1e7L) {
        // Up to seven digits before the separator: the fifth decimal is the
        // coarser rounding position.
        text = Chars(magnitude, std::chars_format::fixed, decimals);
    } else {
        std::string digits;
        int exponent = 0;
        SplitScientific(Chars(magnitude, std::chars_format::scientific, significant_digits - 1),
                        digits, exponent);
        if (exponent < significant_digits) {
            text = digits.substr(0, exponent + 1) + '.' + digits.substr(exponent + 1);
            text.append(decimals - (significant_digits - 1 - exponent), '0');
        } else {
            while (digits.size() > 1 && digits.back() == '0') {
                digits.pop_back();
            }
            text = digits.substr(0, 1);
            if (digits.size() > 1) {
                text += '.' + digits.substr(1);
            }
            text += 'E' + std::to_string(exponent);
        }
    }

    const bool zero = text.find_first_of("123456789") == std::string::npos;
    QString result = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    result.replace(QLatin1Char('.'), DecimalSeparator());
    if (negative && !zero) {
        result.prepend(QLatin1Char('-'));
    }
    return result;
}

} // namespace vemra
