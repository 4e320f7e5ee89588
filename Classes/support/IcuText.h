#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zy {

// Text crossing into and out of ICU. Invalid input never fails: bad bytes and lone surrogates
// become U+FFFD.
std::u16string toUTF16(std::string_view utf8);
std::string toUTF8(std::u16string_view utf16);
// The text with every invalid UTF-8 sequence replaced.
std::string validUTF8(std::string_view bytes);
// Whether the bytes are well-formed UTF-8, as the converter takes it (what validUTF8 leaves as it
// is): no overlong forms, surrogates or code points past U+10FFFF.
bool isValidUTF8(std::string_view bytes);

// The canonical ICU name of a locale identifier ("de_DE", "de-DE", "en"), when its language
// is one that ICU knows.
std::optional<std::string> knownLocale(std::string_view identifier);

} // namespace zy
