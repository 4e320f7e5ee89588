/*
 * Converts between UTF-8, UTF-16 and code points, and malformed input yields kReplacement rather
 * than a failure. decodeUtf8 reads one code point and advances an index; on any bad sequence it
 * steps one byte, so decoding resumes at the next byte. utf8ToUtf16 loops over it and splits code
 * points above U+FFFF into surrogate pairs. utf16ToUtf8 joins surrogate pairs and writes through
 * the shared encodeUtf8, so lone surrogates also come out as U+FFFD.
 */
#include "platform/base/Utf.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zy::utf {

// Precondition: i < s.size(). On success i advances by the sequence length, and on any error by
// exactly one.
char32_t decodeUtf8(std::string_view s, size_t& i) {
    auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    uint8_t lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    int extra;
    char32_t cp;
    char32_t minimum;
    // A lead byte of 110xxxxx starts two bytes, 1110xxxx three and 11110xxx four. Stray
    // continuation bytes (10xxxxxx) and 0xF8 to 0xFF fall to the replacement branch.
    if ((lead & 0xE0) == 0xC0) {
        extra = 1, cp = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, cp = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, cp = lead & 0x07, minimum = 0x10000;
    } else {
        ++i;
        return kReplacement;
    }
    // The last continuation byte sits at i + extra and must lie inside the string. A truncated
    // sequence yields one replacement and a step of one.
    if (i + extra >= s.size()) {
        ++i;
        return kReplacement;
    }
    for (int k = 1; k <= extra; ++k) {
        uint8_t b = byte(i + k);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return kReplacement;
        }
        // Example: E2 82 AC starts with cp = 2, becomes (2 << 6) | 2 = 0x82, then (0x82 << 6) |
        // 0x2C = 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    // Rejects overlong forms (C0 80 decodes to 0, below the minimum 0x80), values past U+10FFFF,
    // and the surrogate range.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return kReplacement;
    }
    i += extra + 1;
    return cp;
}

namespace {

// The UTF-8 bytes of a code point (surrogates and values past U+10FFFF as U+FFFD); their count.
size_t encodeUtf8(char32_t cp, char* out) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

} // namespace

void appendUtf8(std::string& out, char32_t cp) {
    char bytes[4];
    out.append(bytes, encodeUtf8(cp, bytes));
}

std::u16string utf8ToUtf16(std::string_view utf8) {
    std::u16string units;
    // UTF-8 never needs fewer bytes than UTF-16 needs units (four bytes at most make two units),
    // so this reserve is never outgrown.
    units.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        char32_t cp = decodeUtf8(utf8, i);
        if (cp >= 0x10000) {
            // Example: U+1F600 minus 0x10000 is 0xF600; the high unit is 0xD800 + 0x3D = 0xD83D
            // and the low is 0xDC00 + 0x200 = 0xDE00.
            cp -= 0x10000;
            units.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(cp));
        }
    }
    return units;
}

std::string utf16ToUtf8(const char16_t* units, size_t length) {
    // Sized for all-ASCII text (most text, and whole documents handed over from scripts go
    // through here), grown as longer encodings are met; ASCII is narrowed sixteen units at a
    // time where the processor allows.
    std::string out(length, '\0');
    char* to = out.data();
    size_t n = 0;
    size_t i = 0;
    while (i < length) {
#if defined(__SSE2__)
        // Masking a unit with 0xFF80 leaves zero only when the unit is below 0x80. Or-ing both
        // vectors tests all sixteen units together, and the saturating pack to bytes is exact for
        // such values.
        const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
        for (; i + 16 <= length; i += 16, n += 16) {
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i + 8));
            __m128i outside = _mm_and_si128(_mm_or_si128(a, b), high);
            // The compare gives 0xFFFF per zero lane, so the mask is 0xFFFF only when all sixteen
            // units are ASCII. Otherwise the block is left to the scalar loop below.
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(outside, _mm_setzero_si128())) != 0xFFFF) break;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + n), _mm_packus_epi16(a, b));
        }
#endif
        while (i < length && units[i] < 0x80)
            to[n++] = static_cast<char>(units[i++]);
        if (i == length) break;
        char32_t cp = units[i++];
        // A high surrogate followed by a low one joins into one code point; a lone surrogate
        // reaches encodeUtf8, which writes U+FFFD.
        if (cp >= 0xD800 && cp <= 0xDBFF && i < length && units[i] >= 0xDC00 && units[i] <= 0xDFFF)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i++] - 0xDC00);
        char bytes[4];
        size_t count = encodeUtf8(cp, bytes);
        // Room for this code point and the rest as ASCII, grown by half again at least.
        if (size_t needed = n + count + (length - i); needed > out.size()) {
            out.resize(std::max(needed, out.size() + out.size() / 2));
            // Resizing may reallocate, so the write pointer is taken again.
            to = out.data();
        }
        std::memcpy(to + n, bytes, count);
        n += count;
    }
    // Trims the spare room down to the bytes actually written.
    out.resize(n);
    return out;
}

} // namespace zy::utf
