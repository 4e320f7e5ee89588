/*
 * Implements the script-callable global functions and their shared helpers, and installs them into
 * the context hooks during static initialisation. Every bound function goes through script::call,
 * which finds the live QuorlContext and runs a lambda. The lambda checks the argument count and
 * types, converts arguments with QuorlObject::toID and the result with QuorlObject::toValue. Any
 * C++ exception thrown inside becomes the script's exception. The String formatting functions
 * differ only in engine, minimum count and how many arguments they pass on, so they share
 * formatWith.
 */
#include "Classes/core/GlobalFunctions.h"

#include "Classes/core/QuorlObject.h"
#include "Classes/core/StringFormat.h"
#include "Classes/core/ZyLocale.h"
#include "Classes/core/ZyProxy.h"
#include "Classes/core/ZyUtils.h"
#include "platform/base/Format.h"
#include "platform/base/Log.h"

#include <optional>
#include <vector>

namespace zy {

namespace {

// Two exception names: the first for runtime failures (argument count, missing module, ended
// context), the second for argument-check failures built by argumentError.
constexpr const char* kQuorlExceptionName = "org.vuvudidizerid.quorl";
constexpr const char* kExceptionName = "org.vuvudidizerid";

// The first `limit` arguments (all of them without a limit) as native values.
std::vector<Value> nativeArguments(JSContextRef ctx, QuorlContext& context, size_t argc,
                                   const JSValueRef argv[], size_t limit = SIZE_MAX) {
    std::vector<Value> values;
    // Arguments past limit are ignored and never converted; for example, argc 5 with limit 2
    // converts argv[0] and argv[1] only.
    size_t count = std::min(argc, limit);
    values.reserve(count);
    for (size_t i = 0; i < count; ++i)
        values.push_back(QuorlObject::toID(ctx, context, argv[i]));
    return values;
}

JSValueRef text(JSContextRef ctx, QuorlContext& context, std::string value) {
    return QuorlObject::toValue(ctx, context, Value(std::move(value)));
}

using Engine = std::string (*)(const Value*, size_t);

// A String formatting function over its engine: at least one argument, the first `limit`
// of them used.
JSValueRef formatWith(Engine engine, size_t minimum, size_t limit, JSContextRef ctx, size_t argc,
                      const JSValueRef argv[], JSValueRef* exception) {
    return script::call(ctx, exception, [&](QuorlContext& context) {
        // The count check comes before any conversion, so a short call fails without touching its
        // arguments.
        if (argc < minimum) throw script::invalidArgumentCount();
        std::vector<Value> args = nativeArguments(ctx, context, argc, argv, limit);
        return text(ctx, context, engine(args.data(), args.size()));
    });
}

} // namespace

namespace script {

NativeException invalidArgumentCount() {
    return NativeException(kQuorlExceptionName, GlobalFunctions::kInvalidArgumentCount);
}

NativeException argumentError(const std::string& reason, const std::string& detail, const char* function,
                              const char* file, int line) {
    // The proxy base's form; the bound functions run on script threads only, so it is raised.
    std::string message = ZyProxy::exceptionMessage(reason, detail, errorLocation(function, file, line));
    log("[ERROR] %@", message);
    return NativeException(kExceptionName, message);
}

NativeException typeError(std::string_view expected, std::string_view given, const char* function,
                          const char* file, int line) {
    return argumentError(kInvalidTypeReason, typeDetail(expected, given), function, file, line);
}

std::string typeName(JSContextRef ctx, JSValueRef value) {
    // Only the object case goes on to inspect the value; any other engine type, such as a symbol,
    // falls to default and is named Object.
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
    // The value is known to be an object here, so no exception slot is passed. Wrapped natives are
    // checked first, so a wrapped function or array is named by its class, and a wrapper with no
    // target reads nil. Function is tested before Array and Array before Date; any other object is
    // a Dictionary.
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
    // call invokes this from its catch-all handler. When the engine passed no exception slot,
    // nothing is stored and the function simply returns undefined.
    if (exception) *exception = scriptExceptionFromCurrent(ctx);
    return JSValueMakeUndefined(ctx);
}

RefPtr<QuorlContext> contextOf(JSContextRef ctx) {
    RefPtr<QuorlContext> context = QuorlContext::fromScript(ctx);
    // A context whose global context has already been released counts as ended, so a callback
    // arriving during shutdown throws instead of running against a null context.
    if (!context || !context->context())
        throw NativeException(kQuorlExceptionName, "the script context has ended");
    return context;
}

} // namespace script

JSValueRef GlobalFunctions::require(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc,
                                    const JSValueRef argv[], JSValueRef* exception) {
    return script::call(ctx, exception, [&](QuorlContext& context) {
        // require takes exactly one argument. A non-string path is rejected, naming the value's
        // type, before it is converted.
        if (argc != 1) throw script::invalidArgumentCount();
        if (!JSValueIsString(ctx, argv[0])) {
            throw script::typeError("String", script::typeName(ctx, argv[0]), "require", __FILE__, __LINE__);
        }
        std::string path = QuorlObject::toID(ctx, context, argv[0]).string();
        QuorlDelegate* delegate = context.delegate();
        // Without a delegate the script sees a missing-module failure, the same kind of
        // NativeException a delegate raises for an unknown path.
        if (!delegate)
            throw NativeException(kQuorlExceptionName, zy::format("Couldn't find module: %@", path));
        return QuorlObject::toValue(ctx, context, delegate->require(context, path));
    });
}

JSValueRef GlobalFunctions::localize(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc,
                                     const JSValueRef argv[], JSValueRef* exception) {
    return script::call(ctx, exception, [&](QuorlContext& context) {
        if (argc < 1) throw script::invalidArgumentCount();
        // L uses at most two arguments. With argc 1 the hint is nullopt; otherwise the second
        // argument is read through ZyUtils::stringValue.
        std::vector<Value> args = nativeArguments(ctx, context, argc, argv, 2);
        if (!args[0].isString())
            throw script::typeError("String", script::typeName(ctx, argv[0]), "L", __FILE__, __LINE__);
        std::optional<std::string> hint = args.size() > 1 ? ZyUtils::stringValue(args[1]) : std::nullopt;
        return text(ctx, context, ZyLocale::instance().getString(args[0].string(), hint));
    });
}

JSValueRef GlobalFunctions::format(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc,
                                   const JSValueRef argv[], JSValueRef* exception) {
    // String.format needs a format plus at least one value, and every argument is passed on.
    return formatWith(&StringFormat::format, 2, SIZE_MAX, ctx, argc, argv, exception);
}

JSValueRef GlobalFunctions::formatDate(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc,
                                       const JSValueRef argv[], JSValueRef* exception) {
    // Date and time formatting take one value and one optional argument; any third or later
    // argument is ignored.
    return formatWith(&StringFormat::formatDate, 1, 2, ctx, argc, argv, exception);
}

JSValueRef GlobalFunctions::formatTime(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc,
                                       const JSValueRef argv[], JSValueRef* exception) {
    return formatWith(&StringFormat::formatTime, 1, 2, ctx, argc, argv, exception);
}

JSValueRef GlobalFunctions::formatDecimal(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc,
                                          const JSValueRef argv[], JSValueRef* exception) {
    // formatDecimal passes up to three arguments; formatCurrency below passes exactly its first,
    // so String.formatCurrency(5, "x") formats only 5.
    return formatWith(&StringFormat::formatDecimal, 1, 3, ctx, argc, argv, exception);
}

JSValueRef GlobalFunctions::formatCurrency(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc,
                                           const JSValueRef argv[], JSValueRef* exception) {
    return formatWith(&StringFormat::formatCurrency, 1, 1, ctx, argc, argv, exception);
}

// Runs during static initialisation, before any context starts, so every context created later
// finds these callbacks. This initialiser leaves the timer, shutdownContext and toNative hooks
// untouched.
[[maybe_unused]] static const bool s_globalFunctionsInstalled = [] {
    QuorlHooks& hooks = QuorlContext::hooks();
    hooks.require = &GlobalFunctions::require;
    hooks.localize = &GlobalFunctions::localize;
    hooks.format = &GlobalFunctions::format;
    hooks.formatDate = &GlobalFunctions::formatDate;
    hooks.formatTime = &GlobalFunctions::formatTime;
    hooks.formatDecimal = &GlobalFunctions::formatDecimal;
    hooks.formatCurrency = &GlobalFunctions::formatCurrency;
    // A capture-less lambda adapts ZyUtils::intValue to the hook's plain function-pointer type.
    hooks.intReading = [](const Value& value) { return ZyUtils::intValue(value); };
    hooks.exceptionMessage = &ZyUtils::exceptionMessage;
    return true;
}();

} // namespace zy
