/*
 * Implements formatValues by scanning the format byte by byte, copying plain text and parsing each
 * "%" directive into a Spec: optional position, flags, width, precision, skipped length modifiers
 * and conversion. Each conversion takes its value by position or from a running cursor that "*"
 * width and precision also advance. convert then makes the text: numbers go through a printf
 * format rebuilt from the parsed parts with a length the code picks itself, while texts are cut
 * and padded here, by bytes or by UTF-8 characters as FormatRules says.
 */
#include "platform/base/Format.h"

#include "platform/base/Utf.h"

#include <cctype>
#include <cmath>
#include <cstdio>

namespace zy {

namespace {

struct Spec {
    std::string flags;
    int width = -1;
    int precision = -1;
    std::string length;
    char conversion = 0;
};

bool isDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// Reads a run of digits, saturating at limit so that no text can overflow it.
int readNumber(std::string_view format, size_t& i, int limit) {
    // Saturates each step: with limit 99, "12345" gives 1, 12, 99, 99, 99 and returns 99.
    long long n = 0;
    while (i < format.size() && isDigit(format[i])) {
        n = std::min<long long>(n * 10 + (format[i++] - '0'), limit);
    }
    return static_cast<int>(n);
}

std::string printfOne(const Spec& spec, std::string_view flags, const char* length, char conversion,
                      bool keepPrecision, auto value) {
    // Only parsed flags, numbers, a chosen length and a conversion reach snprintf, and the value's
    // C type matches that length; width 5, precision 2 and 'f' give "%5.2f".
    std::string f = "%" + std::string(flags);
    if (spec.width >= 0) f += std::to_string(spec.width);
    if (keepPrecision && spec.precision >= 0) f += "." + std::to_string(spec.precision);
    f += length;
    f += conversion;
    // The first call only measures; n <= 0 yields empty text. The buffer holds one extra byte for
    // the terminator, trimmed afterwards.
    int n = std::snprintf(nullptr, 0, f.c_str(), value);
    if (n <= 0) return {};
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), f.c_str(), value);
    out.resize(static_cast<size_t>(n));
    return out;
}

bool isContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Counts UTF-8 lead bytes: "é", two bytes, counts as 1.
size_t characterCount(std::string_view text) {
    size_t n = 0;
    for (char c : text)
        n += !isContinuationByte(c);
    return n;
}

// The byte length of the first `characters` characters of text.
size_t prefixLength(std::string_view text, size_t characters) {
    // Each step takes a lead byte and the continuation bytes after it, so the cut never splits a
    // character.
    size_t i = 0;
    while (i < text.size() && characters > 0) {
        ++i;
        while (i < text.size() && isContinuationByte(text[i]))
            ++i;
        --characters;
    }
    return i;
}

std::string encodeCodePoint(int64_t cp) {
    // Zero, negatives, values past the Unicode range and surrogates give empty text, which "%c"
    // prints as padding alone.
    if (cp <= 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
    std::string out;
    utf::appendUtf8(out, static_cast<char32_t>(cp));
    return out;
}

std::string padText(const Spec& spec, const FormatRules& rules, std::string text) {
    // Precision cuts before width pads: "%5.2s" with "abcd" gives "ab", then "   ab".
    if (spec.precision >= 0) {
        auto limit = static_cast<size_t>(spec.precision);
        if (rules.countCharacters)
            text.resize(prefixLength(text, limit));
        else if (text.size() > limit)
            text.resize(limit);
    }
    size_t size = rules.countCharacters ? characterCount(text) : text.size();
    size_t width = spec.width > 0 ? static_cast<size_t>(spec.width) : 0;
    if (size >= width) return text;
    std::string pad(width - size, ' ');
    return spec.flags.find('-') != std::string::npos ? text + pad : pad + text;
}

int64_t wholeNumber(const Value& v, const FormatRules& rules) {
    // Only non-integer numbers under roundToWhole are rounded; under the default rounding mode 2.5
    // gives 2 and 3.5 gives 4.
    if (!rules.roundToWhole || v.isIntegerNumber() || !v.isNumber()) return v.toInt64();
    return Value(std::nearbyint(v.toDouble())).toInt64();
}

std::string convertSigned(const Spec& spec, const FormatRules& rules, const Value& v) {
    if (rules.roundToWhole && v.isNumber() && !v.isIntegerNumber()) {
        double rounded = std::nearbyint(v.toDouble());
        // 9.2e18 lies just below the long long limit, so the cast in the other branch cannot
        // overflow.
        if (!(std::fabs(rounded) < 9.2e18)) {
            // Too large for an integer (or not a number): print it whole, as "%.0f" does.
            std::string flags;
            for (char c : spec.flags) {
                // '#' would force a decimal point onto "%.0f", so it is dropped.
                if (c != '#') flags += c;
            }
            Spec whole = spec;
            whole.precision = 0;
            return printfOne(whole, flags, "", 'f', true, v.toDouble());
        }
        return printfOne(spec, spec.flags, "ll", 'd', true, static_cast<long long>(rounded));
    }
    return printfOne(spec, spec.flags, "ll", 'd', true, static_cast<long long>(v.toInt64()));
}

std::string convert(const Spec& spec, const FormatRules& rules, const Value& v) {
    switch (spec.conversion) {
    case 'd':
    case 'i':
        return convertSigned(spec, rules, v);
    case 'u':
    case 'x':
    case 'X':
    case 'o': {
        // Values already typed 'Q' are read as unsigned so those above INT64_MAX keep every bit;
        // others are read signed and reinterpreted, so -1 under "%u" prints 18446744073709551615.
        uint64_t u = v.numberType() == 'Q' ? v.toUInt64() : static_cast<uint64_t>(wholeNumber(v, rules));
        return printfOne(spec, spec.flags, "ll", spec.conversion, true, static_cast<unsigned long long>(u));
    }
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
        return printfOne(spec, spec.flags, "", spec.conversion, true, v.toDouble());
    case 'c': {
        if (rules.countCharacters) {
            // A string gives its first whole character, a number a code point; precision is
            // cleared so it cannot cut that character away.
            std::string text = v.isString() ? v.string().substr(0, prefixLength(v.string(), 1))
                                            : encodeCodePoint(wholeNumber(v, rules));
            Spec noPrecision = spec;
            noPrecision.precision = -1;
            return padText(noPrecision, rules, text);
        }
        // Byte mode takes a string's first byte or a number's low byte; a zero byte gives empty
        // text, printed as padding only.
        char c = static_cast<char>(v.isString() ? (v.string().empty() ? 0 : v.string()[0]) : v.toInt64());
        return padText(spec, rules, c ? std::string(1, c) : std::string());
    }
    case 's':
    case '@':
    case 'p':
        return padText(spec, rules, v.description());
    default:
        return {};
    }
}

} // namespace

std::string formatValues(std::string_view format, const Value* values, size_t count,
                         const FormatRules& rules) {
    // A negative fieldLimit acts as 0, turning every width and precision into 0.
    const int limit = std::max(rules.fieldLimit, 0);
    std::string out;
    out.reserve(format.size() + 16);
    size_t next = 0;
    // Null once the values run out, which makes the conversion print nothing.
    auto takeNext = [&]() -> const Value* { return next < count ? &values[next++] : nullptr; };
    size_t i = 0;
    while (i < format.size()) {
        char c = format[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        size_t start = i++;
        Spec spec;
        // "%n$..." names its value by position (from 1).
        size_t position = 0;
        {
            size_t j = i;
            int n = readNumber(format, j, INT_MAX);
            // A leading zero is the zero flag, not a position, so "%05d" stays a padded width;
            // without "$" i is left where it was. "%2$s" takes values[1].
            if (j > i && j < format.size() && format[j] == '$' && format[i] != '0') {
                position = static_cast<size_t>(n);
                i = j + 1;
            }
        }
        while (i < format.size() && std::string_view("-+ #0'").find(format[i]) != std::string_view::npos) {
            // The grouping flag "'" is read and dropped; a repeated flag is kept once.
            if (format[i] != '\'' && spec.flags.find(format[i]) == std::string::npos) spec.flags += format[i];
            ++i;
        }
        if (i < format.size() && format[i] == '*') {
            ++i;
            const Value* w = takeNext();
            int64_t width = w ? w->toInt64() : 0;
            if (width < 0) {
                if (spec.flags.find('-') == std::string::npos) spec.flags += '-';
                // As in printf, a negative "*" width left-aligns its magnitude: -8 gives '-' and
                // width 8. INT64_MIN cannot be negated, so it becomes INT64_MAX and is then cut to
                // limit.
                width = width == INT64_MIN ? INT64_MAX : -width;
            }
            spec.width = static_cast<int>(std::min<int64_t>(width, limit));
        } else if (i < format.size() && isDigit(format[i])) {
            spec.width = readNumber(format, i, limit);
        }
        if (i < format.size() && format[i] == '.') {
            ++i;
            if (i < format.size() && format[i] == '*') {
                ++i;
                const Value* p = takeNext();
                int64_t precision = p ? p->toInt64() : 0;
                // A negative "*" precision counts as none given.
                spec.precision = precision < 0 ? -1 : static_cast<int>(std::min<int64_t>(precision, limit));
            } else {
                // A "." with no digits reads 0, as printf does.
                spec.precision = readNumber(format, i, limit);
            }
        }
        // Length modifiers are skipped: convert picks its own length from the conversion.
        while (i < format.size() && std::string_view("hlqLzjt").find(format[i]) != std::string_view::npos)
            ++i;
        if (i >= format.size()) {
            // A directive cut off by the end of the format is copied as written.
            out.append(format.substr(start));
            break;
        }
        spec.conversion = format[i++];
        if (spec.conversion == '%') {
            out += '%';
            continue;
        }
        if (std::string_view("diuxXofFeEgGaAcs@p").find(spec.conversion) == std::string_view::npos) {
            // "%n" and anything unknown consume nothing and print nothing.
            continue;
        }
        const Value* value = nullptr;
        // Positional values leave the cursor alone; a position past count prints nothing.
        if (position > 0)
            value = position <= count ? &values[position - 1] : nullptr;
        else
            value = takeNext();
        if (value) out += convert(spec, rules, *value);
    }
    return out;
}

} // namespace zy
