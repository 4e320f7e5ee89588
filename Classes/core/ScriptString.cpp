/*
 * Converts between UTF-8 text and the engine's UTF-16 strings by hand. The constructor decodes
 * each code point with decodeUTF8 and writes it as one or two UTF-16 units. toUTF8 pairs
 * surrogates back into code points and re-encodes them with appendUTF8. Malformed input on either
 * side becomes U+FFFD rather than failing.
 */
#include "Classes/core/ScriptString.h"

#include <cstdint>
#include <vector>

namespace zy {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at s[i], advancing i; malformed input gives U+FFFD and skips a byte.
char32_t decodeUTF8(std::string_view s, size_t& i) {
    auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    uint8_t b0 = byte(i);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int extra = 0;
    char32_t cp = 0;
    char32_t min = 0;
    // The lead byte's high bits give the number of continuation bytes and the smallest code point
    // that length may encode; for example, lead 0xE2 means two extra bytes with payload 0x2.
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3, cp = b0 & 0x07, min = 0x10000;
    } else {
        ++i;
        return kReplacement;
    }
    // The last continuation byte, at i + extra, must lie inside s.
    if (i + extra >= s.size()) {
        ++i;
        return kReplacement;
    }
    for (int k = 1; k <= extra; ++k) {
        uint8_t b = byte(i + k);
        if ((b & 0xC0) != 0x80) {
            // On any fault only the lead byte is consumed, so the bytes after it are decoded again
            // on their own; a stray continuation byte becomes its own U+FFFD.
            ++i;
            return kReplacement;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // Rejects overlong forms (C0 80 decodes to 0, below min 0x80), values past U+10FFFF and
    // encoded surrogates.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return kReplacement;
    }
    i += extra + 1;
    return cp;
}

void appendUTF8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

ScriptString::ScriptString(std::string_view utf8) {
    std::vector<JSChar> units;
    // Each input byte yields at most one UTF-16 unit (a 4-byte sequence gives two), so this
    // reserve is an upper bound.
    units.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        char32_t cp = decodeUTF8(utf8, i);
        // Example U+1F600: subtracting gives 0xF600, the high unit is 0xD800 + 0x3D = 0xD83D, and
        // the low unit is 0xDC00 + 0x200 = 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            units.push_back(static_cast<JSChar>(0xD800 + (cp >> 10)));
            units.push_back(static_cast<JSChar>(0xDC00 + (cp & 0x3FF)));
        } else {
            units.push_back(static_cast<JSChar>(cp));
        }
    }
    m_string = JSStringCreateWithCharacters(units.data(), units.size());
}

std::string ScriptString::toUTF8(JSStringRef string) {
    std::string out;
    if (!string) return out;
    const JSChar* units = JSStringGetCharactersPtr(string);
    size_t length = JSStringGetLength(string);
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        char32_t cp = units[i];
        // A high surrogate immediately followed by a low one joins into one code point and
        // consumes both units; an unpaired half of either kind becomes U+FFFD.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < length && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = kReplacement;
        }
        appendUTF8(out, cp);
    }
    return out;
}

std::string ScriptString::valueToUTF8(JSContextRef ctx, JSValueRef value) {
    JSValueRef exception = nullptr;
    JSStringRef string = JSValueToStringCopy(ctx, value, &exception);
    // A failed conversion gives an empty string, and the engine's exception is discarded.
    if (!string) return {};
    std::string out = toUTF8(string);
    // JSValueToStringCopy returns a string the caller owns, hence the release after copying it
    // out.
    JSStringRelease(string);
    return out;
}

} // namespace zy
