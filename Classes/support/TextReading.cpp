/*
 * Reads leading numbers and booleans from text, keeping to the plain decimal forms the header
 * describes. doubleReading scans the text itself to find where the number ends and to learn the
 * decimal order of its first significant digit. It then hands only those characters to
 * std::from_chars and uses that order to settle out-of-range results. floatReading narrows its
 * result, while intReading and boolReading do their own scans after the shared blank skipping.
 */
#include "Classes/support/TextReading.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace zy::text {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view skipBlanks(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    return text.substr(i);
}

} // namespace

double doubleReading(std::string_view input) {
    std::string_view s = skipBlanks(input);
    size_t i = 0;
    bool negative = false;
    // The sign is consumed here and never reaches from_chars; it is applied at the end, so "-0"
    // reads as negative zero.
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';

    // Gather the mantissa's digits and note the decimal order of its first significant one,
    // which tells an overflow from an underflow when the conversion is out of range.
    std::string number;
    long order = 0;
    bool seenDigit = false, seenSignificant = false;
    size_t start = i;
    while (i < s.size() && isDigit(s[i])) {
        seenDigit = true;
        // order ends as the power of ten of the first nonzero digit: "00123" gives 2.
        if (s[i] != '0' || seenSignificant) {
            if (!seenSignificant) order = -1;
            seenSignificant = true;
            ++order;
        }
        ++i;
    }
    if (i < s.size() && s[i] == '.') {
        long fractionIndex = 0;
        ++i;
        while (i < s.size() && isDigit(s[i])) {
            seenDigit = true;
            --fractionIndex;
            // In the fraction, the first nonzero digit sets order to its negative position:
            // "0.005" gives -3.
            if (s[i] != '0' && !seenSignificant) {
                seenSignificant = true;
                order = fractionIndex;
            }
            ++i;
        }
    }
    if (!seenDigit) return 0;
    size_t mantissaEnd = i;
    long exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        size_t j = i + 1;
        bool negativeExponent = false;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) negativeExponent = s[j++] == '-';
        // An 'e' without digits after it is not part of the number, so "5e" and "5e+" read as 5.
        if (j < s.size() && isDigit(s[j])) {
            while (j < s.size() && isDigit(s[j])) {
                // The exponent stops growing past a million, which keeps long digit runs from
                // overflowing while leaving the result far out of range.
                if (exponent < 1000000) exponent = exponent * 10 + (s[j] - '0');
                ++j;
            }
            if (negativeExponent) exponent = -exponent;
            mantissaEnd = j;
        }
    }
    number.assign(s.substr(start, mantissaEnd - start));

    double value = 0;
    auto [end, error] =
        std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::general);
    (void)end;
    if (error == std::errc::result_out_of_range) {
        // Out of range, the sign of order + exponent chooses the result: "1e400" gives 0 + 400 and
        // so infinity; "0.001e-400" gives -403 and so zero.
        value = seenSignificant && order + exponent >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (error != std::errc()) {
        value = 0;
    }
    return negative ? -value : value;
}

float narrowToFloat(double value) {
    if (std::isnan(value) || std::isinf(value)) return static_cast<float>(value);
    constexpr double maxFloat = std::numeric_limits<float>::max();
    // Clamping avoids converting a finite double outside the float range, a conversion the
    // language leaves undefined.
    if (value > maxFloat) return std::numeric_limits<float>::max();
    if (value < -maxFloat) return -std::numeric_limits<float>::max();
    return static_cast<float>(value);
}

float floatReading(std::string_view text) {
    return narrowToFloat(doubleReading(text));
}

int intReading(std::string_view input) {
    std::string_view s = skipBlanks(input);
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    int64_t value = 0;
    // Accumulation stops once the value passes INT_MAX + 1, which keeps the int64 from overflowing
    // on long digit runs. It still lets "-2147483648" reach INT_MIN exactly, while "99999999999"
    // clamps to INT_MAX.
    constexpr int64_t limit = static_cast<int64_t>(std::numeric_limits<int>::max()) + 1;
    while (i < s.size() && isDigit(s[i])) {
        if (value <= limit) value = value * 10 + (s[i] - '0');
        ++i;
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

bool boolReading(std::string_view input) {
    std::string_view s = skipBlanks(input);
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    // Leading zeros are skipped, so "007" reads true while "000" and "-0" read false; "0x1" stops
    // at x and reads false.
    while (i < s.size() && s[i] == '0')
        ++i;
    if (i >= s.size()) return false;
    char c = s[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

} // namespace zy::text
