#pragma once

#include "platform/base/Value.h"

#include <JavaScriptCore/JavaScript.h>

namespace zy {

class QuorlContext;

// Native code that other layers plug into every script context. They fill these in while the
// program starts (static initialisers), before any context starts; a null entry is skipped.
struct QuorlHooks {
    // The global functions bound on every global object, read-only and not deletable.
    JSObjectCallAsFunctionCallback setTimeout = nullptr;
    JSObjectCallAsFunctionCallback setInterval = nullptr;
    JSObjectCallAsFunctionCallback clearTimer = nullptr; // clearTimeout and clearInterval
    JSObjectCallAsFunctionCallback require = nullptr;
    JSObjectCallAsFunctionCallback localize = nullptr; // L
    // The formatting functions set on String.
    JSObjectCallAsFunctionCallback format = nullptr;
    JSObjectCallAsFunctionCallback formatDate = nullptr;
    JSObjectCallAsFunctionCallback formatTime = nullptr;
    JSObjectCallAsFunctionCallback formatDecimal = nullptr;
    JSObjectCallAsFunctionCallback formatCurrency = nullptr;

    // Runs in the exit sequence on the script thread, after the timers are cancelled and
    // before the delegate hears didStopNewContext: QuorlCallback::shutdownContext goes here.
    void (*shutdownContext)(QuorlContext& context) = nullptr;
    // Script value to native value (the value conversion layer sets it). Without it, strings,
    // numbers, booleans, null and undefined convert and anything else gives Nil.
    Value (*toNative)(QuorlContext& context, JSValueRef value) = nullptr;
};

} // namespace zy
