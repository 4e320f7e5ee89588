#pragma once

#include "Classes/core/QuorlContext.h"
#include "platform/base/Value.h"

#include <JavaScriptCore/JavaScript.h>

#include <string>
#include <string_view>

namespace zy {

// The functions every script context binds on its global object at start besides the timers:
// require, L, and String.format, formatDate, formatTime, formatDecimal and formatCurrency.
// Each finds its context through the global "Quorl" object, checks its argument count,
// converts the arguments it uses to native values and its result back; whatever a native
// call throws becomes the calling script's exception, and nothing leaves a callback into the
// engine. alert is script text that the bridge evaluates (QuorlBridge::injectPatches).
class GlobalFunctions {
public:
    GlobalFunctions() = delete;

    static JSValueRef require(JSContextRef, JSObjectRef, JSObjectRef, size_t, const JSValueRef[],
                              JSValueRef*);
    static JSValueRef localize(JSContextRef, JSObjectRef, JSObjectRef, size_t, const JSValueRef[],
                               JSValueRef*);
    static JSValueRef format(JSContextRef, JSObjectRef, JSObjectRef, size_t, const JSValueRef[], JSValueRef*);
    static JSValueRef formatDate(JSContextRef, JSObjectRef, JSObjectRef, size_t, const JSValueRef[],
                                 JSValueRef*);
    static JSValueRef formatTime(JSContextRef, JSObjectRef, JSObjectRef, size_t, const JSValueRef[],
                                 JSValueRef*);
    static JSValueRef formatDecimal(JSContextRef, JSObjectRef, JSObjectRef, size_t, const JSValueRef[],
                                    JSValueRef*);
    static JSValueRef formatCurrency(JSContextRef, JSObjectRef, JSObjectRef, size_t, const JSValueRef[],
                                     JSValueRef*);

    // The exception reason of a wrong argument count.
    static constexpr const char* kInvalidArgumentCount = "invalid number of arguments";
};

// What the bound functions share.
namespace script {

// The exception for a wrong number of arguments.
NativeException invalidArgumentCount();

// An argument-check failure in the runtime's one form, "%@. %@ %@" of reason, detail and
// location (" in %s (%@:%d)": function, source file, line). It is logged as "[ERROR] %@" and
// returned for the caller to raise on its script thread.
NativeException argumentError(const std::string& reason, const std::string& detail, const char* function,
                              const char* file, int line);
// "Invalid type passed to function" with "expected: %@, was: %@".
NativeException typeError(std::string_view expected, std::string_view given, const char* function,
                          const char* file, int line);

// A script value's kind as argument errors name it, read without running script code:
// "String", "Number", "Boolean", "null", "undefined", "Function", "Array", "Date",
// "Dictionary", or a wrapped native object's class name.
std::string typeName(JSContextRef ctx, JSValueRef value);

// Runs body(context) for a bound function. A missing context, a native exception or any other
// C++ exception becomes the script exception (an Error whose message is the reason) and the
// result undefined.
template <class Body> JSValueRef call(JSContextRef ctx, JSValueRef* exception, Body&& body) noexcept;

JSValueRef raise(JSContextRef ctx, JSValueRef* exception) noexcept;
RefPtr<QuorlContext> contextOf(JSContextRef ctx);

template <class Body> JSValueRef call(JSContextRef ctx, JSValueRef* exception, Body&& body) noexcept {
    try {
        RefPtr<QuorlContext> context = contextOf(ctx);
        return body(*context);
    } catch (...) {
        return raise(ctx, exception);
    }
}

} // namespace script
} // namespace zy
