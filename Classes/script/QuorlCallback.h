#pragma once

#include "Classes/script/QuorlContext.h"
#include "platform/base/Lock.h"

#include <JavaScriptCore/JavaScript.h>

#include <memory>
#include <string>

namespace zy {

// A script function held by native code: a listener, an HTTP client's onload, a timer's
// function, any function passed as an argument. It keeps the function and its this-object
// protected from collection until its script context shuts down or it is released, and calls
// the function only on that context's script thread.
class QuorlCallback final : public QuorlCallable {
    ZY_OBJECT(QuorlCallback, QuorlCallable)
public:
    struct State;

    // Made on the context's script thread, which is where the protections are taken.
    static Ref<QuorlCallback> create(JSValueRef function, JSObjectRef thisObject, QuorlContext& context);

    // On the script thread: calls the function with the converted arguments and this-object
    // (the stored one when none is given) and returns its native result. A script exception
    // is logged ("[WARN] Exception in event callback. ...") and gives Nil. Elsewhere the call
    // is queued on the script thread and gives Nil at once. A callback whose context has shut
    // down calls nothing and gives Nil.
    Value call(RefPtr<Array> args, const Value& thisObject) override;

    // The same callback, or one on the same script function.
    bool isEqual(const Object& other) const override;
    std::string description() const override;

    // The script context that owns the function; null once it has shut down.
    RefPtr<QuorlContext> context() const;
    // Waits for a call in progress on another thread to end.
    void setContext(RefPtr<QuorlContext> context);
    // The function; null once its protection has ended.
    JSObjectRef function() const;
    // The this-object it was made with; null once its protection has ended (or none was given).
    JSObjectRef thisObject() const;
    // The event type this callback listens to (set when it is added as a listener).
    std::string type() const;
    void setType(std::string type);

    // Detaches every callback of the context. On that context's script thread this also ends
    // their protections, before the context releases its global context.
    static void shutdownContext(QuorlContext& context);

protected:
    ~QuorlCallback() override;
    void willDestroy() override;

private:
    explicit QuorlCallback(std::shared_ptr<State> state);
    Value callOnScriptThread(QuorlContext& context, const RefPtr<Array>& args, const Value& thisObject);

    std::shared_ptr<State> m_state;
    mutable Lock m_typeMutex;
    std::string m_type;
};

// Marks the calling thread as inside an engine finalizer: whatever is released there hands
// its unprotects to the owning script thread instead of calling the engine.
class FinalizerScope {
public:
    FinalizerScope();
    ~FinalizerScope();
    FinalizerScope(const FinalizerScope&) = delete;
    FinalizerScope& operator=(const FinalizerScope&) = delete;
    static bool active();

private:
    bool m_previous;
};

} // namespace zy
