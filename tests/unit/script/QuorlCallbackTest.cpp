// Script functions held and called by native code.
#include "QuorlTestSupport.h"

#include "ScriptTestSupport.h"
#include "ValueBuilders.h"
#include "platform/base/Log.h"

#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace zy::test {
namespace {

// Whether a thread of this process is blocked (sleeping in the kernel, as on a lock).
bool threadIsBlocked(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::stringstream text;
    text << stat.rdbuf();
    std::string line = text.str();
    size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return false;
    char state = line[close + 2];
    return state == 'S' || state == 'D';
}

class QuorlCallbackTest : public testing::Test {
protected:
    void SetUp() override { script.bind("k", keeper); }

    Ref<QuorlCallback> keptAfter(const std::string& code, size_t index = 0) {
        script.eval(code);
        auto kept = keeper->kept();
        if (kept.size() <= index) throw std::runtime_error("nothing kept by: " + code);
        return kept[index];
    }

    ScriptThread script;
    Ref<QuorlTestKeeper> keeper = QuorlTestKeeper::create();
};

TEST_F(QuorlCallbackTest, CallbacksOnOneFunctionAreEqual) {
    script.eval("var f = function() {}; var g = function() {}; k.keep(f, f, g); k.keep(f)");
    auto kept = keeper->kept();
    ASSERT_EQ(kept.size(), 4u);
    EXPECT_NE(kept[0].ptr(), kept[1].ptr()) << "each conversion makes a new callback";
    EXPECT_TRUE(kept[0]->isEqual(kept[1].get()));
    EXPECT_TRUE(kept[0]->isEqual(kept[3].get()));
    EXPECT_TRUE(Value(kept[0]).equals(Value(kept[1])));
    EXPECT_FALSE(kept[0]->isEqual(kept[2].get()));
    EXPECT_FALSE(kept[0]->isEqual(*QuorlTestProxy::create()));
    // The callback crosses back into the script as the very function it holds.
    script.run([&](QuorlContext& context) {
        JSContextRef ctx = context.context();
        JSValueRef f = evaluateRaw(context, "f");
        EXPECT_TRUE(JSValueIsStrictEqual(ctx, QuorlObject::toValue(ctx, context, Value(kept[0])), f));
    });

    // Still after the context has shut down and their functions' protections have ended.
    script.stop();
    ASSERT_EQ(kept[0]->context(), nullptr);
    EXPECT_TRUE(kept[0]->isEqual(kept[1].get()));
    EXPECT_TRUE(kept[3]->isEqual(kept[0].get()));
    EXPECT_FALSE(kept[0]->isEqual(kept[2].get()));
}

TEST_F(QuorlCallbackTest, ACallGetsItsArgumentsAndThisObject) {
    Ref<QuorlCallback> withThis = keptAfter("k.keep(function(a, b) { return [this.tag, a + b]; })");
    Value result = script.run([&](QuorlContext&) {
        return withThis->call(args({Value(1), Value(2)}), Value(Dictionary::create({{"tag", Value("T")}})));
    });
    EXPECT_TRUE(sameShape(result, list({Value("T"), Value(3.0)}))) << result.description();

    // A proxy as this-object arrives wrapped.
    Ref<QuorlTestWidget> widget = QuorlTestWidget::create();
    result = script.run([&](QuorlContext&) {
        return withThis->call(args({Value("a"), Value("b")}), Value(widget));
    });
    EXPECT_TRUE(sameShape(result, list({Value::null(), Value("ab")}))) << result.description();

    // Without one, the global object.
    Ref<QuorlCallback> plain = keptAfter("var tag = 'global'; k.keep(function() { return this.tag; })", 1);
    result = script.run([&](QuorlContext&) { return plain->call(nullptr, Value()); });
    EXPECT_TRUE(sameShape(result, Value("global"))) << result.description();
}

TEST_F(QuorlCallbackTest, ACallFromAnotherThreadRunsOnTheScriptThread) {
    Ref<QuorlCallback> callback = keptAfter("k.keep(function() { k.mark(); return 'ran'; })");
    Value result = callback->call(args({Value(1)}), Value());
    EXPECT_TRUE(result.isNil()) << "the caller does not wait for the script";
    script.run([](QuorlContext&) {}); // queued after the call
    EXPECT_EQ(keeper->marks(), 1);
    EXPECT_TRUE(keeper->lastMarkOnScriptThread());
}

TEST_F(QuorlCallbackTest, ACallbackOfAStoppedContextCallsNothing) {
    Ref<QuorlCallback> callback = keptAfter("k.keep(function() { k.mark(); })");
    ASSERT_EQ(callback->context().get(), &script.context());
    script.stop();
    EXPECT_EQ(callback->context(), nullptr);
    EXPECT_EQ(callback->function(), nullptr) << "its protection ended with the context";
    EXPECT_TRUE(callback->call(args({Value(1)}), Value()).isNil());
    EXPECT_EQ(keeper->marks(), 0);
}

TEST_F(QuorlCallbackTest, AThrowingCallbackLogsOneWarningAndGivesNil) {
    struct Case {
        const char* thrown;
        const char* logged;
    } cases[] = {
        {"new Error('bad callback')", "bad callback"},
        // Any other value is logged as its native value.
        {"{a: 1, b: 'x'}", "[WARN] Exception in event callback. {\n    a = 1;\n    b = x;\n}"},
        // One that cannot be converted as the engine reads it.
        {"(function() { var o = {}; o.self = o; return o; })()",
         "[WARN] Exception in event callback. [object Object]"},
    };
    size_t index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.thrown);
        Ref<QuorlCallback> callback =
            keptAfter(std::string("k.keep(function() { throw ") + c.thrown + "; })", index++);
        LogCapture log;
        Value result = script.run([&](QuorlContext&) { return callback->call(nullptr, Value()); });
        EXPECT_TRUE(result.isNil());
        EXPECT_EQ(log.count("[WARN] Exception in event callback. "), 1u) << log.text();
        EXPECT_TRUE(log.contains(c.logged)) << log.text();
        EXPECT_EQ(log.lines().size(), 1u) << log.text();
    }
}

// A function of a context that has ended, run here as a listener or by a timer: what it throws
// was made with the ended context's own Error, and is still logged as an error.
TEST_F(QuorlCallbackTest, AnErrorFromAnEndedContextIsLoggedWithItsMessage) {
    Ref<QuorlTestProxy> shared = QuorlTestProxy::create();
    script.bind("shared", shared);
    {
        ScriptThread window;
        window.bind("shared", shared);
        window.eval("shared.own = function() { throw new Error('thrown in the window'); };"
                    "shared.ended = function() { setTimeout(function() {}, 1); };");
        script.eval("var own = shared.own, ended = shared.ended; 0");
    }
    struct Case {
        const char* function;
        const char* message;
    } cases[] = {
        {"own", "thrown in the window (line 1)"},
        {"ended", "the script context has ended"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        LogCapture log;
        Ref<QuorlCallback> callback =
            keptAfter(std::string("k.keep(") + c.function + ")", keeper->kept().size());
        script.run([&](QuorlContext&) { callback->call(nullptr, Value()); });
        EXPECT_TRUE(log.contains(std::string("[WARN] Exception in event callback. ") + c.message))
            << log.text();

        script.eval(std::string("setTimeout(") + c.function + ", 1)");
        EXPECT_TRUE(eventually([&] {
            return log.contains(std::string("[ERROR] While executing Timer, received script error. '") +
                                c.message);
        })) << log.text();
    }
}

TEST_F(QuorlCallbackTest, ACallbackCalledAgainOnItsThreadGoesThrough) {
    Ref<QuorlCallback> callback =
        keptAfter("k.keep(function(n) { return n > 0 ? k.again(n - 1) : 'done at the bottom'; })");
    Value result = script.run([&](QuorlContext&) { return callback->call(args({Value(3)}), Value()); });
    EXPECT_TRUE(sameShape(result, Value("done at the bottom"))) << result.description();
}

// A shutdown that waits for a call in progress must not hold the registry while it waits: the
// call itself makes a new callback, which takes the registry.
TEST_F(QuorlCallbackTest, ShutdownDuringACallThatMakesCallbacksDoesNotDeadlock) {
    Ref<QuorlCallback> callback =
        keptAfter("k.keep(function() { k.block(); k.keep(function() {}); return 'finished'; })");
    Ref<Latch> inCall = Latch::create();
    Ref<Latch> callDone = Latch::create();
    Ref<Latch> shutdownDone = Latch::create();
    std::atomic<pid_t> shutdownThread{0};

    keeper->setBlockHook([&, inCall] {
        inCall->open();
        // Go on once the shutdown waits for this call.
        auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            pid_t tid = shutdownThread.load();
            if (tid && threadIsBlocked(tid)) return;
            std::this_thread::sleep_for(1ms);
        }
        ADD_FAILURE() << "the shutdown never waited for the call";
    });
    Value result;
    script.context().invokeOnThread([&, callDone](QuorlContext&) {
        result = callback->call(nullptr, Value());
        callDone->open();
    });
    std::thread shutter([&] {
        inCall->wait();
        shutdownThread = static_cast<pid_t>(gettid());
        QuorlCallback::shutdownContext(script.context());
        shutdownDone->open();
    });

    bool finished = callDone->waitFor(30s) && shutdownDone->waitFor(30s);
    if (!finished) {
        ADD_FAILURE() << "deadlock between a callback call and the shutdown of its context";
        std::fflush(stdout);
        std::_Exit(1);
    }
    shutter.join();
    keeper->setBlockHook(nullptr);
    EXPECT_TRUE(sameShape(result, Value("finished"))) << result.description();
    EXPECT_EQ(callback->context(), nullptr);
    EXPECT_TRUE(callback->call(nullptr, Value()).isNil());
}

// Another thread that asks about a callback, or asks it to run, while it runs on its script
// thread must get its answer at once: the callback may be waiting for that very thread (a
// listener that sets a view property waits for the main thread, say).
TEST_F(QuorlCallbackTest, QuestionsFromOtherThreadsDoNotWaitForACallInProgress) {
    Ref<QuorlCallback> callback = keptAfter("k.keep(function() { k.block(); return 'finished'; })");
    Ref<Latch> inCall = Latch::create();
    Ref<Latch> answered = Latch::create();
    std::atomic<bool> answeredInTime{false};
    std::atomic<int> blocks{0};
    keeper->setBlockHook([&, inCall, answered] {
        if (blocks++ > 0) return; // the queued call
        inCall->open();
        answeredInTime = answered->waitFor(10s);
    });
    Ref<Latch> callDone = Latch::create();
    Value result;
    script.context().invokeOnThread([&, callDone](QuorlContext&) {
        result = callback->call(nullptr, Value());
        callDone->open();
    });
    ASSERT_TRUE(inCall->waitFor(30s));
    struct Question {
        const char* what;
        std::function<void()> ask;
    } questions[] = {
        {"context", [&] { EXPECT_EQ(callback->context().get(), &script.context()); }},
        {"this-object", [&] { EXPECT_NE(callback->thisObject(), nullptr); }},
        {"a call, queued", [&] { EXPECT_TRUE(callback->call(nullptr, Value()).isNil()); }},
    };
    for (const Question& q : questions)
        q.ask();
    answered->open();
    ASSERT_TRUE(callDone->waitFor(30s));
    script.run([](QuorlContext&) {}); // after the queued call
    keeper->setBlockHook(nullptr);
    EXPECT_TRUE(answeredInTime) << "another thread waited for the call in progress";
    EXPECT_TRUE(sameShape(result, Value("finished"))) << result.description();
}

TEST_F(QuorlCallbackTest, ReleasingCallbacksAnywhereLeavesTheContextWorking) {
    script.eval("for (var i = 0; i < 20; i++) k.keep(function() { return i; })");
    std::thread other([&] { keeper->clear(); }); // released off the script thread
    other.join();
    script.eval("for (var i = 0; i < 20; i++) k.keep(function() { return i; })");
    script.run([&](QuorlContext&) { keeper->clear(); }); // released on it
    script.run([](QuorlContext& context) { JSGarbageCollect(context.context()); });
    EXPECT_TRUE(sameShape(script.eval("1 + 1"), Value(2.0)));
}

} // namespace
} // namespace zy::test
