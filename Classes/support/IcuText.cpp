/*
 * Converts text between UTF-8 and UTF-16 through ICU, checks UTF-8 by hand, and gives the
 * canonical form of locale identifiers. Each converter makes two ICU calls: one measures the
 * output, the other fills a string of exactly that size. validUTF8 is a round trip through both
 * converters, so any bad input comes back as U+FFFD. isValidUTF8 does not call ICU but accepts the
 * same sequences the converter keeps. knownLocale screens the characters of an identifier before
 * ICU canonicalizes it and checks its language.
 */
#include "Classes/support/IcuText.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

namespace zy {

namespace {
constexpr UChar32 kReplacement = 0xFFFD;
// Locale identifiers longer than this are not identifiers.
constexpr size_t kMaxLocaleLength = 100;
} // namespace

std::u16string toUTF16(std::string_view utf8) {
    if (utf8.empty()) return {};
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    // With a null buffer and zero capacity this call only measures: ICU sets length to the needed
    // size and reports U_BUFFER_OVERFLOW_ERROR, which the next line treats as the expected result.
    u_strFromUTF8WithSub(nullptr, 0, &length, utf8.data(), static_cast<int32_t>(utf8.size()), kReplacement,
                         nullptr, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return {};
    // The string holds exactly length units with no room for a terminator, so ICU may report a
    // not-terminated warning; U_FAILURE does not count that, and the string's size already marks
    // the end.
    std::u16string out(static_cast<size_t>(length), u'\0');
    status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(out.data(), length, nullptr, utf8.data(), static_cast<int32_t>(utf8.size()),
                         kReplacement, nullptr, &status);
    if (U_FAILURE(status)) return {};
    return out;
}

std::string toUTF8(std::u16string_view utf16) {
    if (utf16.empty()) return {};
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strToUTF8WithSub(nullptr, 0, &length, utf16.data(), static_cast<int32_t>(utf16.size()), kReplacement,
                       nullptr, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return {};
    std::string out(static_cast<size_t>(length), '\0');
    status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), length, nullptr, utf16.data(), static_cast<int32_t>(utf16.size()),
                       kReplacement, nullptr, &status);
    if (U_FAILURE(status)) return {};
    return out;
}

std::string validUTF8(std::string_view bytes) {
    // An empty input gives an empty result, because toUTF16 returns early on it.
    return toUTF8(toUTF16(bytes));
}

// ASCII runs go eight bytes at a time: replies of many megabytes are checked whole.
bool isValidUTF8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        if (end - p >= 8) {
            uint64_t word;
            std::memcpy(&word, p, 8);
            // A zero result of this mask means none of the eight bytes has its high bit set, so
            // all eight are ASCII and are passed over together; memcpy avoids an unaligned 64-bit
            // read.
            if (!(word & 0x8080808080808080ull)) {
                p += 8;
                continue;
            }
        }
        unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        long more;
        uint32_t code;
        // Lead bytes 0x80–0xC1 and 0xF5–0xFF fall to the final else: 0x80–0xBF can only continue a
        // sequence, 0xC0 and 0xC1 could only begin overlong two-byte forms, and 0xF5 and above
        // would go past U+10FFFF.
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        // The lead byte plus more continuation bytes must all lie before end. For example, with
        // more = 2 and only two bytes left, end - p is 2, so the truncated sequence is rejected.
        if (end - p <= more) return false;
        for (long i = 1; i <= more; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            code = (code << 6) | (p[i] & 0x3F);
        }
        // This refuses three-byte forms that are overlong (below U+0800) and those that encode
        // UTF-16 surrogates; ED A0 80 decodes to 0xD800 and is refused.
        if (more == 2 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) return false;
        // F0 80 80 80 decodes to 0, which is below 0x10000 and so overlong; F4 90 80 80 decodes to
        // 0x110000, which is past the last code point.
        if (more == 3 && (code < 0x10000 || code > 0x10FFFF)) return false;
        p += more + 1;
    }
    return true;
}

std::optional<std::string> knownLocale(std::string_view identifier) {
    if (identifier.empty() || identifier.size() > kMaxLocaleLength) return std::nullopt;
    // Only letters and digits as std::isalnum sees them, plus the separators and keyword marks of
    // ICU locale identifiers, get through to ICU.
    for (char c : identifier) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '@' || c == '=' ||
              c == ';'))
            return std::nullopt;
    }
    // ICU is given one less than the buffer's size, so the zeroed last byte always ends name. A
    // result that fills the whole capacity comes with the not-terminated warning and is refused.
    char name[ULOC_FULLNAME_CAPACITY + 1] = {};
    UErrorCode status = U_ZERO_ERROR;
    std::string id(identifier);
    int32_t length = uloc_canonicalize(id.c_str(), name, ULOC_FULLNAME_CAPACITY, &status);
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING || length <= 0) return std::nullopt;
    // An empty three-letter code means ICU has no mapping for the identifier's language, so the
    // identifier is refused even though it canonicalized.
    const char* iso3 = uloc_getISO3Language(name);
    if (!iso3 || !*iso3) return std::nullopt;
    return std::string(name, static_cast<size_t>(length));
}

} // namespace zy
