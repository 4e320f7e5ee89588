#pragma once

#include "Classes/script/QuorlCallback.h"
#include "Classes/script/QuorlContext.h"
#include "Classes/script/QuorlConversion.h"
#include "Classes/script/QuorlMethod.h"
#include "Classes/script/QuorlObject.h"
#include "ValueBuilders.h"
#include "platform/base/ClassRegistry.h"
#include "platform/base/Latch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace zy::test {

using namespace std::chrono_literals;

// The delegate of a test context. It is an Object, so that a factory receives it as the bridge.
class QuorlTestDelegate final : public Object, public QuorlDelegate {
public:
    static Ref<QuorlTestDelegate> create() { return adoptRef(new QuorlTestDelegate); }
    Value require(QuorlContext&, const std::string& path) override {
        throw NativeException("org.vuvudidizerid.quorl", "Couldn't find module: " + path);
    }
    void didStartNewContext(QuorlContext&) override { started->open(); }
    Ref<Latch> started = Latch::create();
};

// A real script context with its script thread, for the duration of a test.
class ScriptThread {
public:
    ScriptThread() : m_delegate(QuorlTestDelegate::create()), m_context(QuorlContext::create()) {
        m_context->setDelegate(m_delegate.ptr());
        m_context->start();
        EXPECT_TRUE(m_delegate->started->waitFor(30s)) << "the script thread did not start";
    }
    ~ScriptThread() { stop(); }
    ScriptThread(const ScriptThread&) = delete;
    ScriptThread& operator=(const ScriptThread&) = delete;

    QuorlContext& context() { return m_context.get(); }
    QuorlTestDelegate& delegate() { return m_delegate.get(); }

    void stop() {
        m_context->stop();
        EXPECT_TRUE(m_context->endedLatch()->waitFor(30s)) << "the script thread did not end";
    }

    // Runs fn(context) on the script thread and waits for it; what it throws is thrown here.
    template <class Fn> auto run(Fn&& fn) {
        using Result = std::invoke_result_t<Fn&, QuorlContext&>;
        std::exception_ptr failure;
        std::optional<std::conditional_t<std::is_void_v<Result>, int, Result>> result;
        Ref<Latch> done = Latch::create();
        m_context->invokeOnThread(
            [&](QuorlContext& context) {
                try {
                    if constexpr (std::is_void_v<Result>) {
                        fn(context);
                        result.emplace(0);
                    } else {
                        result.emplace(fn(context));
                    }
                } catch (...) {
                    failure = std::current_exception();
                }
            },
            RefPtr<Latch>(done.ptr()));
        if (!done->waitFor(60s)) {
            ADD_FAILURE() << "the script thread did not run the work";
            std::fflush(stdout);
            std::_Exit(1); // the work still refers to this frame
        }
        if (failure) std::rethrow_exception(failure);
        if (!result) throw std::runtime_error("the work was dropped");
        if constexpr (!std::is_void_v<Result>) return std::move(*result);
    }

    // The script's result through the value conversion; a script error throws.
    Value eval(const std::string& code) {
        return run([&](QuorlContext& context) { return context.evalJSAndWait(code); });
    }

    // Sets a wrapper of the target on the global object under the name.
    void bind(const std::string& name, RefPtr<Object> target) {
        run([&](QuorlContext& context) {
            JSGlobalContextRef ctx = context.context();
            JSObjectSetProperty(ctx, JSContextGetGlobalObject(ctx), ScriptText(name),
                                QuorlObject::wrap(target, context), kJSPropertyAttributeNone, nullptr);
        });
    }

private:
    Ref<QuorlTestDelegate> m_delegate;
    Ref<QuorlContext> m_context;
};

// Equal values of the same kinds all the way down; a boolean never matches a number.
inline bool sameShape(const Value& a, const Value& b) {
    if (a.type() != b.type()) return false;
    switch (a.type()) {
    case Value::Type::Number:
        return a.isBoolean() == b.isBoolean() && a.equals(b);
    case Value::Type::Array: {
        if (a.array().size() != b.array().size()) return false;
        for (size_t i = 0; i < a.array().size(); ++i) {
            if (!sameShape(a.array().at(i), b.array().at(i))) return false;
        }
        return true;
    }
    case Value::Type::Dictionary: {
        const auto& x = a.dictionary().entries();
        const auto& y = b.dictionary().entries();
        if (x.size() != y.size()) return false;
        for (size_t i = 0; i < x.size(); ++i) {
            if (x[i].first != y[i].first || !sameShape(x[i].second, y[i].second)) return false;
        }
        return true;
    }
    default:
        return a.equals(b);
    }
}

// Evaluates on the calling script thread and gives the engine value; a script error throws.
JSValueRef evaluateRaw(QuorlContext& context, const std::string& code);

// A test "proxy": its own little property store behind the key-value access, and counters of
// what the wrapper asked of it.
class QuorlTestProxy : public Object, public QuorlTargetable {
    ZY_OBJECT(QuorlTestProxy, Object)
public:
    static Ref<QuorlTestProxy> create() { return adoptRef(new QuorlTestProxy); }

    Value valueForKey(const std::string& key) override;
    void setValueForKey(const Value& value, const std::string& key) override;
    void deleteKey(const std::string& key) override;
    void setExecutionContext(QuorlDelegate* context) override;

    Value stored(const std::string& key) const;
    void store(const std::string& key, Value value);
    bool hasStored(const std::string& key) const;

    Value toString(const Value& args);

    int storeReads() const { return m_storeReads; }
    int contextSets() const { return m_contextSets; }
    QuorlDelegate* executionContext() const { return m_executionContext; }
    // The execution context the target had when its store was last read.
    QuorlDelegate* contextAtLastRead() const { return m_contextAtLastRead; }
    const std::vector<Value>& toStringArgs() const { return m_toStringArgs; }

private:
    mutable std::mutex m_mutex;
    std::map<std::string, Value> m_store;
    std::atomic<int> m_storeReads{0};
    std::atomic<int> m_contextSets{0};
    std::atomic<QuorlDelegate*> m_executionContext{nullptr};
    std::atomic<QuorlDelegate*> m_contextAtLastRead{nullptr};
    std::vector<Value> m_toStringArgs;
};

// A proxy with a getter method named "title".
class QuorlTestTitled final : public QuorlTestProxy {
    ZY_OBJECT(QuorlTestTitled, QuorlTestProxy)
public:
    static Ref<QuorlTestTitled> create() { return adoptRef(new QuorlTestTitled); }
    Value title() { return Value("native title"); }
};

// A proxy with one member of every kind the dispatch rules look for. Each call is recorded
// under its selector with the arguments it received.
class QuorlTestWidget final : public QuorlTestProxy {
    ZY_OBJECT(QuorlTestWidget, QuorlTestProxy)
public:
    static Ref<QuorlTestWidget> create() { return adoptRef(new QuorlTestWidget); }

    struct Call {
        std::string selector;
        std::vector<Value> args;
    };
    std::vector<Call> calls() const;
    std::optional<Call> lastCall(const std::string& selector) const;
    void record(std::string selector, std::vector<Value> args);

    // Declared properties.
    double width() const { return 2.5; }
    float ratio() const { return 0.25f; }
    int count() const { return 7; }
    long size() const { return 1234567890123L; }
    bool enabled() const { return true; }
    std::string label() const { return "a label"; }
    long long big() const { return 5; }
    Value secret() const { return Value("hidden"); }
    Value explode() const { throw NativeException("org.vuvudidizerid.test", "the getter failed"); }

    // Methods.
    Value add(const Value& args);
    Value echo(const Value& args);
    Value ping(const Value& args);
    void setColor(const Value& value);
    void setFrame(const Value& first, const Value& second);
    void setFrameAlone(const Value& value);
    void setZIndex(int index);
    Value getSize(const Value& args);
    Value settle(const Value& args);
    bool isReady() { return true; }
    Value named(const Value& name, const Value& args);
    Value createProxy(const Value& args, const std::string& name, const Value& bridge);
    Value fail(const Value& args);
    Value failOddly(const Value& args);
    Value makeCycle(const Value& args);

    // Return types.
    bool flag(const Value&) { return true; }
    char letter(const Value&) { return 'A'; }
    int integer(const Value&) { return -3; }
    long longValue(const Value&) { return 1L << 40; }
    long long quad(const Value&) { return 1LL << 50; }
    unsigned long long unsignedQuad(const Value&) { return 1ULL << 60; }
    float single(const Value&) { return 1.5f; }
    double precise(const Value&) { return 0.1; }
    void nothing(const Value& args) { record("nothing:", {args}); }

    // Members scripts must never reach.
    void contextShutdown(const Value& bridge) { record("contextShutdown:", {bridge}); }
    void destroy() { record("destroy", {}); }
    void internalSetExecutionContext(const Value& value) { record("setExecutionContext:", {value}); }
    Value underscored(const Value& args) {
        record("_underscored:", {args});
        return Value(1);
    }
    Value initWithThing(const Value& args) {
        record("initWithThing:", {args});
        return Value(1);
    }

private:
    mutable std::mutex m_callsMutex;
    std::vector<Call> m_calls;
};

// Holds script callbacks handed to it, and calls back into them on request.
class QuorlTestKeeper final : public Object {
    ZY_OBJECT(QuorlTestKeeper, Object)
public:
    static Ref<QuorlTestKeeper> create() { return adoptRef(new QuorlTestKeeper); }

    // keep(f, ...): keeps every callback passed.
    void keep(const Value& args);
    // again(n): calls the first kept callback with n on this thread and returns its result.
    Value again(const Value& args);
    // mark(): counts the call and remembers whether it came on a script thread.
    void mark(const Value& args);
    // block(): runs the hook set by the test, then returns.
    void block(const Value& args);

    std::vector<Ref<QuorlCallback>> kept() const;
    void clear();
    int marks() const { return m_marks; }
    bool lastMarkOnScriptThread() const { return m_markOnScriptThread; }
    void setBlockHook(std::function<void()> hook) { m_blockHook = std::move(hook); }

private:
    mutable std::mutex m_mutex;
    std::vector<Ref<QuorlCallback>> m_kept;
    std::atomic<int> m_marks{0};
    std::atomic<bool> m_markOnScriptThread{false};
    std::function<void()> m_blockHook;
};

} // namespace zy::test
