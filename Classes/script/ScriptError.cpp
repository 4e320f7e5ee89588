#include "Classes/script/ScriptError.h"

#include "Classes/script/QuorlContext.h"
#include "Classes/script/ScriptString.h"
#include "Classes/support/TextAndDates.h"
#include "platform/base/Format.h"
#include "platform/foundation/URL.h"

#include <cmath>

namespace zy {

namespace {

JSValueRef property(JSContextRef ctx, JSObjectRef object, const char* name) {
    JSValueRef exception = nullptr;
    JSValueRef value = JSObjectGetProperty(ctx, object, ScriptString(name), &exception);
    if (exception || !value || JSValueIsUndefined(ctx, value) || JSValueIsNull(ctx, value)) return nullptr;
    return value;
}

// The engine's tag of an object, "[object Error]" for every error whatever context made it;
// empty when it cannot be read (a script may have replaced Object.prototype.toString).
std::string classTag(JSContextRef ctx, JSObjectRef object) {
    JSValueRef objectPrototype = JSObjectGetPrototype(ctx, JSObjectMake(ctx, nullptr, nullptr));
    if (!JSValueIsObject(ctx, objectPrototype)) return {};
    JSValueRef toString = property(ctx, JSValueToObject(ctx, objectPrototype, nullptr), "toString");
    JSObjectRef function = toString ? JSValueToObject(ctx, toString, nullptr) : nullptr;
    if (!function || !JSObjectIsFunction(ctx, function)) return {};
    JSValueRef exception = nullptr;
    JSValueRef tag = JSObjectCallAsFunction(ctx, function, object, 0, nullptr, &exception);
    if (exception || !tag || !JSValueIsString(ctx, tag)) return {};
    return ScriptString::valueToUTF8(ctx, tag);
}

// Whether the value is an Error: Error.prototype is on its prototype chain. The engine's own
// prototype is asked, so a script that replaces the global Error changes nothing. An error
// made in another context (a closed window's function run here) has that context's
// prototypes, and is known by the engine's tag of it.
bool isError(JSContextRef ctx, JSValueRef value) {
    if (!JSValueIsObject(ctx, value)) return false;
    JSObjectRef object = JSValueToObject(ctx, value, nullptr);
    JSValueRef errorPrototype = JSObjectGetPrototype(ctx, JSObjectMakeError(ctx, 0, nullptr, nullptr));
    JSValueRef prototype = JSObjectGetPrototype(ctx, object);
    // Bounded, whatever a script has made of its prototypes.
    for (int depth = 0; depth < 100 && JSValueIsObject(ctx, prototype); ++depth) {
        if (JSValueIsStrictEqual(ctx, prototype, errorPrototype)) return true;
        prototype = JSObjectGetPrototype(ctx, JSValueToObject(ctx, prototype, nullptr));
    }
    return classTag(ctx, object) == "[object Error]";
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

std::string ScriptError::describe(QuorlContext& context, JSContextRef ctx, JSValueRef exception) {
    // Error objects list none of their properties, so their native value would be empty.
    if (!exception || isError(ctx, exception)) return read(ctx, exception).description();
    const QuorlHooks& hooks = QuorlContext::hooks();
    if (!hooks.toNative) return read(ctx, exception).description();
    Value value;
    try {
        value = hooks.toNative(context, exception);
    } catch (const std::exception&) {
        // A value that cannot be converted (a cycle, a getter that throws) as the engine reads it.
        return read(ctx, exception).description();
    }
    return TextAndDates::exceptionMessage(value).description();
}

std::string ScriptError::description() const {
    if (!sourceURL.empty())
        return format("%@ at %@ (line %d)", message, URL::lastPathComponentOf(sourceURL), line);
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
