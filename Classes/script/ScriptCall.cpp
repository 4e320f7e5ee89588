/*
 * Builds the native exceptions that functions bound into a script context raise, names script
 * values for those messages, and turns the current C++ exception into a script exception.
 * argumentError formats and logs its message before returning it, and typeError passes it a type
 * detail. The header's call() wraps each bound body with contextOf and raise.
 */
#include "Classes/script/ScriptCall.h"

#include "Classes/script/QuorlObject.h"
#include "Classes/script/ScriptError.h"
#include "Classes/support/ArgumentErrors.h"
#include "platform/base/Log.h"

namespace zy {

namespace {

// The domain for argument errors; argument counts and ended contexts use kQuorlExceptionName
// instead.
constexpr const char* kExceptionName = "org.vuvudidizerid";

} // namespace

namespace script {

NativeException invalidArgumentCount() {
    return NativeException(kQuorlExceptionName, kInvalidArgumentCount);
}

NativeException argumentError(const std::string& reason, const std::string& detail, const char* function,
                              const char* file, int line) {
    // The proxy base's form; the bound functions run on script threads only, so it is raised.
    std::string message = argumentErrorMessage(reason, detail, errorLocation(function, file, line));
    log("[ERROR] %@", message);
    return NativeException(kExceptionName, message);
}

NativeException typeError(std::string_view expected, std::string_view given, const char* function,
                          const char* file, int line) {
    return argumentError(kInvalidTypeReason, typeDetail(expected, given), function, file, line);
}

std::string typeName(JSContextRef ctx, JSValueRef value) {
    switch (JSValueGetType(ctx, value)) {
    case kJSTypeUndefined:
        return "undefined";
    case kJSTypeNull:
        return "null";
    case kJSTypeBoolean:
        return "Boolean";
    case kJSTypeNumber:
        return "Number";
    case kJSTypeString:
        return "String";
    case kJSTypeObject:
        break;
    default:
        return "Object";
    }
    // Only objects reach here. Wrapped native objects come first, so they report their class name,
    // or "nil" once their target is gone; then functions, arrays and dates. Any other object is a
    // Dictionary.
    JSObjectRef object = JSValueToObject(ctx, value, nullptr);
    if (QuorlObject* wrapper = QuorlObject::fromScript(object)) {
        return wrapper->target() ? wrapper->target()->className() : "nil";
    }
    if (JSObjectIsFunction(ctx, object)) return "Function";
    if (JSValueIsArray(ctx, value)) return "Array";
    if (JSValueIsDate(ctx, value)) return "Date";
    return "Dictionary";
}

JSValueRef raise(JSContextRef ctx, JSValueRef* exception) noexcept {
    // A null out-parameter drops the exception; the result is undefined in every case.
    if (exception) *exception = scriptExceptionFromCurrent(ctx);
    return JSValueMakeUndefined(ctx);
}

RefPtr<QuorlContext> contextOf(JSContextRef ctx) {
    RefPtr<QuorlContext> context = QuorlContext::fromScript(ctx);
    // A context whose engine context has gone counts as missing, so a body never runs against an
    // ended context.
    if (!context || !context->context())
        throw NativeException(kQuorlExceptionName, "the script context has ended");
    return context;
}

} // namespace script

} // namespace zy
