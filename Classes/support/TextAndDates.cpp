/*
 * Formats script exception dictionaries as one line, replaces any of a set of UTF-8 characters in
 * text, builds random version-4 identifiers, and writes and reads the fixed UTC date text
 * yyyy-MM-ddTHH:mm:ss.SSS+0000. UTCDateForDate and dateForUTCDate work as a pair: the writer
 * rounds to the millisecond, so a date read back from its own text writes the same text again. The
 * functions share no state and can be called in any order.
 */
#include "Classes/support/TextAndDates.h"

#include "Classes/support/ValueReading.h"
#include "platform/base/Format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>

namespace zy {

namespace {

// ---- text ----

// The UTF-8 sequence that starts at i, whole.
std::string_view codePointAt(std::string_view text, size_t i) {
    auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte fixes the length: below 0x80 one byte, from 0xC0 two, from 0xE0 three, from
    // 0xF0 four. A stray continuation byte counts as one, so every scan moves forward. The length
    // is cut at the end of the text, so a truncated sequence yields only the bytes that remain.
    size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return text.substr(i, std::min(n, text.size() - i));
}

} // namespace

// ---- other ----

Value TextAndDates::exceptionMessage(const Value& value) {
    if (!value.isDictionary()) return value;
    const Dictionary& d = value.dictionary();
    // Only a dictionary carrying both message and sourceURL is rewritten; any other value comes
    // back unchanged.
    if (!d.contains("message") || !d.contains("sourceURL")) return value;
    std::string source = ValueReading::stringValue(d.get("sourceURL")).value_or("");
    // Trailing slashes go first so that the last path component survives: "/app/main.js/" becomes
    // "main.js", while a lone "/" stays as it is.
    while (source.size() > 1 && source.back() == '/')
        source.pop_back();
    if (size_t slash = source.rfind('/'); slash != std::string::npos && source.size() > 1)
        source = source.substr(slash + 1);
    return Value(format("%@ at %@ (line %@)", d.get("message"), source, d.get("line")));
}

std::optional<std::string> TextAndDates::replaceString(const std::optional<std::string>& text,
                                                       std::string_view characters,
                                                       std::string_view replacement) {
    if (!text) return std::nullopt;
    // Compares whole code points, so a multibyte character in characters matches only the same
    // sequence, never one of its bytes.
    auto inSet = [&](std::string_view cp) {
        for (size_t i = 0; i < characters.size();) {
            std::string_view c = codePointAt(characters, i);
            if (c == cp) return true;
            i += c.size();
        }
        return false;
    };
    std::string out;
    bool replaced = false;
    for (size_t i = 0; i < text->size();) {
        std::string_view cp = codePointAt(*text, i);
        if (inSet(cp)) {
            out += replacement;
            replaced = true;
        } else {
            out += cp;
        }
        i += cp.size();
    }
    // When no character matched, the input text is returned as it was.
    return replaced ? out : *text;
}

std::string TextAndDates::createUUID() {
    std::random_device device;
    unsigned char bytes[16];
    // Four 32-bit draws fill the 16 bytes, each spread low byte first.
    for (int i = 0; i < 16; i += 4) {
        uint32_t r = device();
        for (int j = 0; j < 4; ++j)
            bytes[i + j] = static_cast<unsigned char>(r >> (8 * j));
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80); // variant 1
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping in upper-case hex.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

std::string TextAndDates::UTCDateForDate(Date date) {
    // A date that is no number of seconds (an invalid script date), or lies beyond what the
    // calendar functions take, reads as the epoch.
    if (!std::isfinite(date.seconds) || std::fabs(date.seconds) > 1e15) date.seconds = 0;
    // To the nearest millisecond: a date read from this text lands a hair off its .SSS, and
    // must write back as the same text.
    double total = std::round(date.seconds * 1000);
    // Flooring keeps the milliseconds between 0 and 999 for dates before the epoch: -0.5 seconds
    // gives total -500, whole -1 and millis 500, written as 1969-12-31T23:59:59.500+0000.
    double whole = std::floor(total / 1000);
    int millis = std::clamp(static_cast<int>(total - whole * 1000), 0, 999);
    std::time_t t = static_cast<std::time_t>(whole);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03d+0000", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
    return buffer;
}

std::string TextAndDates::UTCDate() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return UTCDateForDate(Date{static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9});
}

std::optional<Date> TextAndDates::dateForUTCDate(std::string_view text) {
    // yyyy-MM-ddTHH:mm:ss.SSS+0000, exactly.
    static constexpr std::string_view shape = "dddd-dd-ddTdd:dd:dd.ddd+0000";
    // Every character is checked against shape, so a sign, a space or any other offset returns
    // nothing.
    if (text.size() != shape.size()) return std::nullopt;
    for (size_t i = 0; i < shape.size(); ++i) {
        bool digit = text[i] >= '0' && text[i] <= '9';
        if (shape[i] == 'd' ? !digit : text[i] != shape[i]) return std::nullopt;
    }
    auto number = [&](size_t at, size_t n) {
        int v = 0;
        for (size_t i = 0; i < n; ++i)
            v = v * 10 + (text[at + i] - '0');
        return v;
    };
    std::tm tm{};
    tm.tm_year = number(0, 4) - 1900;
    tm.tm_mon = number(5, 2) - 1;
    tm.tm_mday = number(8, 2);
    tm.tm_hour = number(11, 2);
    tm.tm_min = number(14, 2);
    tm.tm_sec = number(17, 2);
    // A second of 60 passes this check and is left to timegm to carry into the next minute.
    if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 ||
        tm.tm_min > 59 || tm.tm_sec > 60)
        return std::nullopt;
    std::tm check = tm;
    std::time_t t = timegm(&check);
    // timegm normalizes an impossible day into the next month, which changes tm_mday in the copy
    // and so gives it away.
    if (check.tm_mday != tm.tm_mday) return std::nullopt; // 31 February and the like
    // The milliseconds are added as a binary fraction, which is why UTCDateForDate rounds before
    // writing.
    return Date{static_cast<double>(t) + number(20, 3) / 1000.0};
}

} // namespace zy
