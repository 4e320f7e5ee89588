#include "Classes/script/ScriptError.h"

#include "Classes/script/ScriptString.h"
#include "platform/base/Format.h"

#include <cmath>

namespace zy {

namespace {

JSValueRef property(JSContextRef ctx, JSObjectRef object, const char* name) {
    JSValueRef exception = nullptr;
    JSValueRef value = JSObjectGetProperty(ctx, object, ScriptString(name), &exception);
    if (exception || !value || JSValueIsUndefined(ctx, value) || JSValueIsNull(ctx, value)) return nullptr;
    return value;
}

std::string lastPathComponent(std::string_view url) {
    while (url.size() > 1 && url.back() == '/')
        url.remove_suffix(1);
    size_t slash = url.rfind('/');
    return std::string(slash == std::string_view::npos ? url : url.substr(slash + 1));
}

} // namespace

ScriptError ScriptError::read(JSContextRef ctx, JSValueRef exception) {
    ScriptError error;
    if (!exception) return error;
    if (!JSValueIsObject(ctx, exception)) {
        error.message = ScriptString::valueToUTF8(ctx, exception);
        return error;
    }
    JSObjectRef object = JSValueToObject(ctx, exception, nullptr);
    if (JSValueRef v = property(ctx, object, "message"))
        error.message = ScriptString::valueToUTF8(ctx, v);
    else
        error.message = ScriptString::valueToUTF8(ctx, exception);
    if (JSValueRef v = property(ctx, object, "name")) error.name = ScriptString::valueToUTF8(ctx, v);
    if (JSValueRef v = property(ctx, object, "sourceURL"))
        error.sourceURL = ScriptString::valueToUTF8(ctx, v);
    if (JSValueRef v = property(ctx, object, "line")) {
        double line = JSValueToNumber(ctx, v, nullptr);
        if (std::isfinite(line) && line > 0 && line < 1e9) error.line = static_cast<int>(line);
    }
    return error;
}

std::string ScriptError::description() const {
    if (!sourceURL.empty()) return format("%@ at %@ (line %d)", message, lastPathComponent(sourceURL), line);
    if (line > 0) return format("%@ (line %d)", message, line);
    return message;
}

Value ScriptError::toValue() const {
    auto dictionary = Dictionary::create();
    dictionary->set("message", message);
    if (line > 0) dictionary->set("line", line);
    if (!sourceURL.empty()) dictionary->set("sourceURL", sourceURL);
    return Value(dictionary);
}

struct ScriptValueException::Held {
    JSGlobalContextRef context;
    JSValueRef value;
    Held(JSContextRef ctx, JSValueRef v) : context(JSContextGetGlobalContext(ctx)), value(v) {
        JSValueProtect(context, value);
    }
    ~Held() { JSValueUnprotect(context, value); }
};

ScriptValueException::ScriptValueException(JSContextRef ctx, JSValueRef exception)
    : ScriptException(ScriptError::read(ctx, exception)), m_held(std::make_shared<Held>(ctx, exception)) {}

JSValueRef ScriptValueException::value(JSContextRef ctx) const {
    return JSContextGetGlobalContext(ctx) == m_held->context ? m_held->value : nullptr;
}

} // namespace zy
