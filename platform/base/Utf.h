#pragma once

#include <string>
#include <string_view>

namespace zy::utf {

constexpr char32_t kReplacement = 0xFFFD;

// One code point from UTF-8 at s[i], advancing i; a malformed sequence gives U+FFFD and moves
// on by one byte.
char32_t decodeUtf8(std::string_view s, size_t& i);
// Appends a code point; surrogates and values past U+10FFFF become U+FFFD.
void appendUtf8(std::string& out, char32_t cp);

// Conversions that never fail: malformed bytes and lone surrogates become U+FFFD.
std::u16string utf8ToUtf16(std::string_view utf8);
std::string utf16ToUtf8(const char16_t* units, size_t length);
inline std::string utf16ToUtf8(std::u16string_view units) {
    return utf16ToUtf8(units.data(), units.size());
}

} // namespace zy::utf
