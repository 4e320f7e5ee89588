#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <string>
#include <string_view>

namespace zy {

// An engine string made from UTF-8 text of any content (embedded NULs included; malformed
// sequences become U+FFFD), released when it goes.
class ScriptString {
public:
    explicit ScriptString(std::string_view utf8);
    ScriptString(const ScriptString&) = delete;
    ScriptString& operator=(const ScriptString&) = delete;
    ~ScriptString() { JSStringRelease(m_string); }

    JSStringRef get() const { return m_string; }
    operator JSStringRef() const { return m_string; }

    // The engine string's text as UTF-8 (lone surrogates become U+FFFD).
    static std::string toUTF8(JSStringRef string);
    // The script value converted to text as the engine's String() does; empty when that throws.
    static std::string valueToUTF8(JSContextRef ctx, JSValueRef value);

private:
    JSStringRef m_string;
};

} // namespace zy
