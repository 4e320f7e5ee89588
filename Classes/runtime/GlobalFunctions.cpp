/*
 * Implements the script-facing global functions that QuorlContext's hook table points at, and the
 * static initializer at the end fills that table. Every function runs its body through
 * script::call, which supplies the QuorlContext and turns a thrown error into *exception.
 * Arguments become native values through QuorlObject::toID, and results go back through
 * QuorlObject::toValue. The five String.format variants share formatWith and differ only in their
 * engine and their argument bounds.
 */
#include "Classes/runtime/GlobalFunctions.h"

#include "Classes/runtime/ZyUtils.h"
#include "Classes/script/QuorlObject.h"
#include "Classes/script/ScriptError.h"
#include "Classes/support/StringFormat.h"
#include "Classes/support/ZyLocale.h"
#include "platform/base/Format.h"

#include <optional>
#include <vector>

namespace zy {

namespace {

// The first `limit` arguments (all of them without a limit) as native values.
std::vector<Value> nativeArguments(JSContextRef ctx, QuorlContext& context, size_t argc,
                                   const JSValueRef argv[], size_t limit = SIZE_MAX) {
    std::vector<Value> values;
    // Only the arguments that are used are converted, so extra ones are never read as native
    // values.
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
        // The count is checked against all arguments before any is converted. For example,
        // formatDecimal(1.5, 2, "x", "y") passes the minimum of one and hands its engine the first
        // three values.
        if (argc < minimum) throw script::invalidArgumentCount();
        std::vector<Value> args = nativeArguments(ctx, context, argc, argv, limit);
        return text(ctx, context, engine(args.data(), args.size()));
    });
}

} // namespace

JSValueRef GlobalFunctions::require(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc,
                                    const JSValueRef argv[], JSValueRef* exception) {
    return script::call(ctx, exception, [&](QuorlContext& context) {
        // Exactly one argument is accepted, so a second one, even if undefined, is an argument
        // count error.
        if (argc != 1) throw script::invalidArgumentCount();
        if (!JSValueIsString(ctx, argv[0])) {
            throw script::typeError("String", script::typeName(ctx, argv[0]), "require", __FILE__, __LINE__);
        }
        // Resolving the path is left to the delegate, and without a delegate no module can be
        // found.
        std::string path = QuorlObject::toID(ctx, context, argv[0]).string();
        QuorlDelegate* delegate = context.delegate();
        if (!delegate)
            throw NativeException(kQuorlExceptionName, zy::format("Couldn't find module: %@", path));
        return QuorlObject::toValue(ctx, context, delegate->require(context, path));
    });
}

JSValueRef GlobalFunctions::localize(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc,
                                     const JSValueRef argv[], JSValueRef* exception) {
    return script::call(ctx, exception, [&](QuorlContext& context) {
        if (argc < 1) throw script::invalidArgumentCount();
        // Only the key and an optional hint are converted, and arguments past the second are
        // ignored.
        std::vector<Value> args = nativeArguments(ctx, context, argc, argv, 2);
        // The type is tested on the converted value, but the error names the script-side type of
        // the raw argument, under the script name L.
        if (!args[0].isString())
            throw script::typeError("String", script::typeName(ctx, argv[0]), "L", __FILE__, __LINE__);
        // stringValue turns a null or undefined hint into none and a number into its text.
        std::optional<std::string> hint = args.size() > 1 ? ZyUtils::stringValue(args[1]) : std::nullopt;
        return text(ctx, context, ZyLocale::instance().getString(args[0].string(), hint));
    });
}

JSValueRef GlobalFunctions::format(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc,
                                   const JSValueRef argv[], JSValueRef* exception) {
    // String.format needs a format and at least one value, and every argument reaches the engine.
    return formatWith(&StringFormat::format, 2, SIZE_MAX, ctx, argc, argv, exception);
}

JSValueRef GlobalFunctions::formatDate(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc,
                                       const JSValueRef argv[], JSValueRef* exception) {
    return formatWith(&StringFormat::formatDate, 1, 2, ctx, argc, argv, exception);
}

JSValueRef GlobalFunctions::formatTime(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc,
                                       const JSValueRef argv[], JSValueRef* exception) {
    return formatWith(&StringFormat::formatTime, 1, 2, ctx, argc, argv, exception);
}

JSValueRef GlobalFunctions::formatDecimal(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc,
                                          const JSValueRef argv[], JSValueRef* exception) {
    // Decimal formatting takes up to three arguments.
    return formatWith(&StringFormat::formatDecimal, 1, 3, ctx, argc, argv, exception);
}

JSValueRef GlobalFunctions::formatCurrency(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc,
                                           const JSValueRef argv[], JSValueRef* exception) {
    // Only the first argument reaches the currency engine, and the rest are not converted.
    return formatWith(&StringFormat::formatCurrency, 1, 1, ctx, argc, argv, exception);
}

// This runs while this file's static objects are initialized, so the hooks are in place without
// any call; the flag itself is never read.
[[maybe_unused]] static const bool s_globalFunctionsInstalled = [] {
    QuorlHooks& hooks = QuorlContext::hooks();
    hooks.require = &GlobalFunctions::require;
    hooks.localize = &GlobalFunctions::localize;
    hooks.format = &GlobalFunctions::format;
    hooks.formatDate = &GlobalFunctions::formatDate;
    hooks.formatTime = &GlobalFunctions::formatTime;
    hooks.formatDecimal = &GlobalFunctions::formatDecimal;
    hooks.formatCurrency = &GlobalFunctions::formatCurrency;
    return true;
}();

} // namespace zy
