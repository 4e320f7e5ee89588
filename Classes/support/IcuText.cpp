#include "Classes/support/IcuText.h"

#include <cctype>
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
    u_strFromUTF8WithSub(nullptr, 0, &length, utf8.data(), static_cast<int32_t>(utf8.size()), kReplacement,
                         nullptr, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return {};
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
    return toUTF8(toUTF16(bytes));
}

std::optional<std::string> knownLocale(std::string_view identifier) {
    if (identifier.empty() || identifier.size() > kMaxLocaleLength) return std::nullopt;
    for (char c : identifier) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '@' || c == '=' ||
              c == ';'))
            return std::nullopt;
    }
    char name[ULOC_FULLNAME_CAPACITY + 1] = {};
    UErrorCode status = U_ZERO_ERROR;
    std::string id(identifier);
    int32_t length = uloc_canonicalize(id.c_str(), name, ULOC_FULLNAME_CAPACITY, &status);
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING || length <= 0) return std::nullopt;
    const char* iso3 = uloc_getISO3Language(name);
    if (!iso3 || !*iso3) return std::nullopt;
    return std::string(name, static_cast<size_t>(length));
}

} // namespace zy
