#pragma once

#include "platform/base/Value.h"

#include <JavaScriptCore/JavaScript.h>

#include <memory>
#include <string>

namespace zy {

class QuorlContext;

// The domain of the exceptions the script layer raises into native code.
inline constexpr const char* kQuorlExceptionName = "org.vuvudidizerid.quorl";

// A script exception as log lines show it. The engine's error objects have no enumerable
// properties, so message, line and source URL are read by name.
struct ScriptError {
    std::string name;
    std::string message;
    std::string sourceURL;
    int line = 0; // 0 when unknown

    static ScriptError read(JSContextRef ctx, JSValueRef exception);
    // A thrown value as log lines show it: an Error by description() of read(); any other
    // value by TextAndDates::exceptionMessage of its native value (a plain object is a
    // dictionary). A value that does not convert reads as the engine's text of it.
    static std::string describe(QuorlContext& context, JSContextRef ctx, JSValueRef exception);
    // "message at file.js (line 3)" (the source URL's last path component); without a
    // source URL "message (line 3)"; without a line only the message.
    std::string description() const;
    // {"message", "line", "sourceURL"} as far as they are known.
    Value toValue() const;
};

// A script error raised into native code, for instance by QuorlContext::evalJSAndWait.
class ScriptException : public NativeException {
public:
    explicit ScriptException(ScriptError error)
        : NativeException(kQuorlExceptionName, error.description()), m_error(std::move(error)) {}
    const ScriptError& error() const { return m_error; }

private:
    ScriptError m_error;
};

// A script exception that goes back to script code as the very value thrown: an error that
// passes through native code (a module's body under require, say) reaches the script that
// catches or reports it unchanged, named by its own file and line, instead of being wrapped
// and grown at every level. For the script thread of ctx's context only.
class ScriptValueException : public ScriptException {
public:
    ScriptValueException(JSContextRef ctx, JSValueRef exception);
    // The value thrown, when ctx belongs to the same context as the one it was thrown in.
    JSValueRef value(JSContextRef ctx) const;

private:
    struct Held;
    std::shared_ptr<Held> m_held;
};

} // namespace zy
