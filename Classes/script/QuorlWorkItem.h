#pragma once

#include "platform/base/Object.h"
#include "platform/base/Value.h"

#include <string>

namespace zy {

class QuorlContext;

// One unit of work that runs on a context's script thread.
class QuorlWorkItem : public Object {
public:
    virtual void invoke(QuorlContext& context) = 0;
};

// A native handle on a script function, called by a queued event delivery on the script
// thread (QuorlCallback is one). The result is the function's native result, or Nil.
class QuorlCallable : public Object {
public:
    virtual Value call(RefPtr<Array> args, const Value& thisObject) = 0;
};

// What a context keeps of a running timer: it cancels every one when its thread ends.
class QuorlTimerBase : public Object {
public:
    virtual void cancel() = 0;
};

// An event delivery: calls the callback with the arguments and the this-object.
class QuorlEvent final : public QuorlWorkItem {
public:
    static Ref<QuorlEvent> create(Ref<QuorlCallable> callback, RefPtr<Array> args, Value thisObject);
    void invoke(QuorlContext& context) override;

private:
    QuorlEvent(Ref<QuorlCallable> callback, RefPtr<Array> args, Value thisObject);
    Ref<QuorlCallable> m_callback;
    RefPtr<Array> m_args;
    Value m_thisObject;
};

// An evaluation of source text in the context's global context.
class QuorlEval final : public QuorlWorkItem {
public:
    static Ref<QuorlEval> create(std::string code);
    // Logs a script error and goes on.
    void invoke(QuorlContext& context) override;
    // The native value of the result; a script error is logged and thrown as ScriptException.
    Value invokeWithResult(QuorlContext& context);
    const std::string& code() const { return m_code; }

private:
    explicit QuorlEval(std::string code) : m_code(std::move(code)) {}
    std::string m_code;
};

} // namespace zy
