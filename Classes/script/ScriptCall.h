#pragma once

#include "Classes/script/QuorlContext.h"
#include "platform/base/Value.h"

#include <JavaScriptCore/JavaScript.h>

#include <string>
#include <string_view>

namespace zy {

// What native functions bound into a script context share: the context of the call, argument
// errors in the runtime's one form, and the catch that keeps C++ exceptions inside the callback.
namespace script {

// The exception for a wrong number of arguments (kInvalidArgumentCount).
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
