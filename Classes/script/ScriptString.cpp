/*
 * Converts between UTF-8 text and engine strings by way of UTF-16, the engine's own code units.
 */
#include "Classes/script/ScriptString.h"

#include "platform/base/Utf.h"

namespace zy {

ScriptString::ScriptString(std::string_view utf8) {
    std::u16string units = utf::utf8ToUtf16(utf8);
    // The length is given in UTF-16 units rather than read up to a NUL, so embedded NULs are kept.
    m_string = JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(units.data()), units.size());
}

std::string ScriptString::toUTF8(JSStringRef string) {
    if (!string) return {};
    return utf::utf16ToUtf8(reinterpret_cast<const char16_t*>(JSStringGetCharactersPtr(string)),
                            JSStringGetLength(string));
}

std::string ScriptString::valueToUTF8(JSContextRef ctx, JSValueRef value) {
    JSValueRef exception = nullptr;
    JSStringRef string = JSValueToStringCopy(ctx, value, &exception);
    // A conversion that throws gives no string and so empty text; the exception itself is
    // discarded.
    if (!string) return {};
    std::string out = toUTF8(string);
    JSStringRelease(string);
    return out;
}

} // namespace zy
