#pragma once

#include "Classes/script/QuorlContext.h"
#include "Classes/script/ScriptCall.h"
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
};

} // namespace zy
