/*
 * Exercises the script context: a thread of its own that owns an engine global context and runs
 * queued work items, events, evaluations, collections and timers. RunningContext starts a context
 * with a recording delegate and stops it and waits for its end when it leaves scope. The delegate
 * and the items write into one Trace, so most tests compare the order of entries, skipping the two
 * start entries where only the work matters. Other tests cover logging of failing items, when the
 * thread collects garbage, timer cancellation during stop, the read-only global Quorl object, and
 * teardown while other threads keep queueing.
 */
#include "Classes/script/QuorlContext.h"

#include "Classes/script/QuorlObject.h"
#include "Classes/script/ScriptError.h"
#include "Classes/script/ScriptString.h"
#include "ScriptTestSupport.h"
#include "platform/base/Log.h"
#include "platform/base/WeakPtr.h"
#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace zy {
namespace {

using namespace zy::test;

// A started context with a recording delegate, stopped and waited for at the end. Its idle
// wait is far longer than any test, so only a signal can wake an idle thread.
struct RunningContext {
    // Shared by the delegate and by test items; the delegate's first two entries are always
    // "willStart:1" and "didStart:1", which is why later tests compare from the third entry on.
    Trace trace;
    RecordingDelegate delegate{trace};
    // Created unstarted: the constructor sets the idle wait and delegate before start, so the
    // delegate already hears willStart.
    Ref<QuorlContext> context = QuorlContext::create();

    // An hour-long default idle wait means an idle thread that does anything during a test was
    // woken by a signal, not by its timer.
    explicit RunningContext(std::chrono::nanoseconds idleWait = std::chrono::hours(1)) {
        context->setIdleWait(idleWait);
        context->setDelegate(&delegate);
        context->start();
    }
    ~RunningContext() { finish(); }
    // Returns false if the thread has not ended within kPatience. It may run more than once, since
    // tests call it and the destructor calls it again.
    bool finish() {
        context->stop();
        return context->endedLatch()->waitFor(kPatience);
    }
};

TEST(QuorlContext, IdsCountUpAndNameTheScriptThread) {
    Ref<QuorlContext> first = QuorlContext::create();
    Ref<QuorlContext> second = QuorlContext::create();
    ASSERT_TRUE(first->contextId().starts_with("quorl$"));
    // substr(6) skips the six characters of "quorl$"; with a first id of "quorl$4" the second must
    // be "quorl$5".
    int n = std::stoi(first->contextId().substr(6));
    EXPECT_EQ(second->contextId(), "quorl$" + std::to_string(n + 1));
    EXPECT_EQ(first->threadName(), "QuorlContext<" + first->contextId() + ">");
    // An unstarted context is not running and has no engine context yet.
    EXPECT_FALSE(first->running());
    EXPECT_EQ(first->context(), nullptr);
}

TEST(QuorlContext, StartsOnItsOwnThreadAndTellsTheDelegateInOrder) {
    RunningContext run;
    ASSERT_TRUE(
        runOnScriptThread(run.context.get(), [](QuorlContext& c) { EXPECT_NE(c.context(), nullptr); }));
    EXPECT_TRUE(run.context->running());
    // The test thread is not the script thread, and current() is null off any script thread.
    EXPECT_FALSE(run.context->isScriptThread());
    EXPECT_EQ(QuorlContext::current(), nullptr);
    ASSERT_TRUE(run.finish());
    EXPECT_EQ(run.trace.entries(),
              (std::vector<std::string>{"willStart:1", "didStart:1", "willStop", "didStop"}));
    EXPECT_EQ(run.context->context(), nullptr);
}

TEST(QuorlContext, StartsAtMostOnce) {
    RunningContext run;
    // Two attempts: the first while running, the second after finish, so a stopped context refuses
    // a restart too.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            run.context->start();
            ADD_FAILURE() << "a second start was accepted";
        } catch (const NativeException& e) {
            EXPECT_EQ(e.name(), "org.vuvudidizerid.quorl");
            EXPECT_EQ(e.reason(), "already started");
        }
        run.finish(); // also refused once it has stopped
    }
}

// Inside a running item, invokeOnThread and evalJS run at once, while invokeEvent waits behind the
// item; "item ends" therefore comes before the event. Seven entries are the two start entries plus
// these five.
TEST(QuorlContext, EventsQueueBehindTheCurrentItemWhileEvaluationsAndInvocationsRunAtOnce) {
    RunningContext run;
    Trace& trace = run.trace;
    ASSERT_TRUE(runOnScriptThread(run.context.get(), [&](QuorlContext& c) {
        trace.add("item begins");
        c.invokeEvent(adoptRef(new RecordingCallable(trace, "event")), Array::create({Value("e")}),
                      Value("t"));
        c.invokeOnThread([&](QuorlContext&) { trace.add("invocation"); });
        c.evalJS("var marker = 7;");
        trace.add("marker " + c.evalJSAndWait("marker").description());
        trace.add("item ends");
    }));
    ASSERT_TRUE(eventually([&] { return trace.size() == 7; }));
    auto entries = trace.entries();
    EXPECT_EQ(
        std::vector<std::string>(entries.begin() + 2, entries.end()),
        (std::vector<std::string>{"item begins", "invocation", "marker 7", "item ends", "event(e) this=t"}));
}

TEST(QuorlContext, WorkFromAnotherThreadRunsInTheOrderQueued) {
    RunningContext run;
    auto gate = Latch::create();
    // The gate holds the script thread so all three events are queued before any of them runs.
    run.context->invokeOnThread([gate](QuorlContext&) { gate->wait(); });
    for (const char* name : {"first", "second", "third"}) {
        run.context->invokeEvent(adoptRef(new RecordingCallable(run.trace, name)), nullptr, Value());
    }
    gate->open();
    // Five entries: the two start entries and the three events, in first-in first-out order.
    ASSERT_TRUE(eventually([&] { return run.trace.size() == 5; }));
    auto entries = run.trace.entries();
    EXPECT_EQ(std::vector<std::string>(entries.begin() + 2, entries.end()),
              (std::vector<std::string>{"first", "second", "third"}));
}

TEST(QuorlContext, StopRunsEveryQueuedItemBeforeTellingTheDelegate) {
    RunningContext run;
    auto gate = Latch::create();
    run.context->invokeOnThread([gate](QuorlContext&) { gate->wait(); });
    for (int i = 1; i <= 3; ++i) {
        run.context->invokeOnThread([&run, i](QuorlContext&) { run.trace.add("item " + std::to_string(i)); });
    }
    // stop returns while the gate still blocks the thread and already reports not running, yet
    // items 1 to 3 still run before willStop.
    run.context->stop();
    EXPECT_FALSE(run.context->running());
    gate->open();
    ASSERT_TRUE(run.finish());
    EXPECT_EQ(run.trace.entries(), (std::vector<std::string>{"willStart:1", "didStart:1", "item 1", "item 2",
                                                             "item 3", "willStop", "didStop"}));
}

TEST(QuorlContext, AThrowingItemIsLoggedAndTheNextStillRuns) {
    struct Case {
        const char* name;
        std::function<void(QuorlContext&)> fail;
        const char* logged;
    } cases[] = {
        {"native exception",
         [](QuorlContext&) { throw NativeException("org.vuvudidizerid", "native trouble"); },
         "[ERROR] application raised an exception. native trouble"},
        {"standard exception", [](QuorlContext&) { throw std::runtime_error("standard trouble"); },
         "[ERROR] application raised an exception. standard trouble"},
        {"anything thrown", [](QuorlContext&) { throw 42; },
         "[ERROR] application raised an exception. unknown exception"},
        {"script error", [](QuorlContext& c) { c.evalJSAndWait("\nnull.property"); },
         "[ERROR] application raised an exception. null is not an object (evaluating 'null.property') (line "
         "2)"},
    };
    RunningContext run;
    for (const Case& c : cases) {
        LogCapture capture;
        auto after = Latch::create();
        // The item queued right after the failing one opens a latch, proving the thread went on;
        // the context stays running after all four cases.
        run.context->invokeOnThread(c.fail);
        run.context->invokeOnThread([after](QuorlContext&) { after->open(); });
        ASSERT_TRUE(after->waitFor(kPatience)) << c.name;
        EXPECT_TRUE(capture.contains(c.logged)) << c.name << ":\n" << capture.text();
    }
    EXPECT_TRUE(run.context->running());
}

TEST(QuorlContext, EvaluationErrorsAreLoggedWithMessageAndLine) {
    RunningContext run;
    LogCapture capture;
    EXPECT_EQ(evalOnScriptThread(run.context.get(), "var ok = 1;\nthrow new TypeError('bad value');"),
              "threw: bad value (line 2)");
    // Without waiting, the error is still logged; a thrown string has no line, so none is printed.
    run.context->evalJS("throw 'plain text';");
    EXPECT_EQ(evalOnScriptThread(run.context.get(), "ok"), "1"); // the first line stays in effect
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"[ERROR] Script Error = bad value (line 2)",
                                                         "[ERROR] Script Error = plain text"}));
}

TEST(QuorlContext, EvalAndWaitOffTheScriptThreadIsRefusedAndEvaluatesNothing) {
    RunningContext run;
    LogCapture capture;
    // evalJSAndWait off the script thread throws, logs an error and leaves touched undefined.
    try {
        run.context->evalJSAndWait("var touched = 1;");
        ADD_FAILURE() << "evaluated off the script thread";
    } catch (const NativeException& e) {
        EXPECT_EQ(e.reason(), "Invalid Thread Access");
    }
    EXPECT_TRUE(capture.contains("[ERROR] attempted to evaluate JS and not on correct Thread! Aborting!"));
    EXPECT_EQ(evalOnScriptThread(run.context.get(), "typeof touched"), "undefined");
}

TEST(QuorlContext, ARequestedCollectionWakesTheIdleThread) {
    RunningContext run;
    // With the hour-long idle wait, only the signal from gc() can wake the thread in time for the
    // count to reach 1.
    run.context->gc();
    EXPECT_TRUE(eventually([&] { return run.context->collectionCount() == 1; }));
}

// The collection runs to its end before the pass goes on: what the script let go of is freed
// by then, though nothing else happens on the script thread.
TEST(QuorlContext, ARequestedCollectionFreesWhatTheScriptLetGo) {
    constexpr unsigned kObjects = 50;
    RunningContext run;
    std::vector<WeakPtr<Data>> made;
    // Fifty native Data objects are wrapped and kept reachable from the global "kept" array; the
    // weak pointers watch whether each wrapper still holds its object.
    ASSERT_TRUE(runOnScriptThread(run.context.get(), [&](QuorlContext& c) {
        JSContextRef ctx = c.context();
        JSObjectRef kept = JSObjectMakeArray(ctx, 0, nullptr, nullptr);
        for (unsigned i = 0; i < kObjects; ++i) {
            Ref<Data> data = Data::create("held");
            made.emplace_back(data);
            JSObjectSetPropertyAtIndex(ctx, kept, i, QuorlObject::toValue(ctx, c, Value(data)), nullptr);
        }
        JSObjectSetProperty(ctx, JSContextGetGlobalObject(ctx), ScriptString("kept"), kept,
                            kJSPropertyAttributeNone, nullptr);
    }));
    auto alive = [&] {
        return std::count_if(made.begin(), made.end(), [](const auto& d) { return !d.expired(); });
    };
    ASSERT_EQ(evalOnScriptThread(run.context.get(), "kept.length"), std::to_string(kObjects));
    // Dropping the array alone frees nothing: all 50 stay alive until the requested collection
    // runs.
    ASSERT_EQ(evalOnScriptThread(run.context.get(), "kept = null, 0"), "0");
    EXPECT_EQ(alive(), kObjects);
    uint64_t collections = run.context->collectionCount();
    run.context->gc();
    ASSERT_TRUE(eventually([&] { return run.context->collectionCount() > collections; }));
    EXPECT_EQ(alive(), 0) << "left alive by the collection";
}

TEST(QuorlContext, AnIdleContextCollectsGarbageEveryFifthPass) {
    // A 100 microsecond idle wait makes passes come fast; after finish no more passes happen, so
    // collections must equal passes / 5, e.g. 17 passes give 3.
    RunningContext run(std::chrono::microseconds(100));
    ASSERT_TRUE(eventually([&] { return run.context->passCount() >= 16; }));
    ASSERT_TRUE(run.finish());
    uint64_t passes = run.context->passCount();
    EXPECT_EQ(run.context->collectionCount(), passes / 5) << passes << " passes";
}

// Each item below wakes a pass of its own; a full collection every fifth of them would cost a
// stream of events far more than the events themselves.
TEST(QuorlContext, ABusyContextCollectsOnItsFifthPassAtMostOnceAnIdleWait) {
    // A 30 second idle wait means no pass here ends an idle wait, so the fifth-pass collection may
    // never run and the count stays 0.
    RunningContext run(std::chrono::seconds(30));
    uint64_t passes = run.context->passCount();
    // An item queued while a pass drains runs in that pass: pause between items, so that most
    // find the thread asleep and wake a pass of their own.
    for (int i = 0; i < 2000 && run.context->passCount() - passes < 20; ++i) {
        ASSERT_TRUE(runOnScriptThread(run.context.get(), [](QuorlContext&) {}));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GE(run.context->passCount() - passes, 20u);
    EXPECT_EQ(run.context->collectionCount(), 0u);
    uint64_t collections = run.context->collectionCount();
    run.context->gc();
    EXPECT_TRUE(eventually([&] { return run.context->collectionCount() > collections; }))
        << "a request still collects";
}

// Each item hands the script a new native object and lets it go, as a stream of events does.
// The engine sees only small objects, so its own collections would leave them all alive; the
// thread collects after enough of them, though no collection was requested and it never idled.
TEST(QuorlContext, ABusyContextCollectsAfterManyNativeObjectsWereHandedToTheScript) {
    // Twice the wrapper threshold plus 50 items; with a threshold of N, 2N + 50 objects are
    // wrapped, so at most N + 50 may stay alive and at least N must be freed.
    constexpr uint64_t kItems = 2 * QuorlContext::kCollectAfterWrappers + 50;
    RunningContext run(std::chrono::seconds(30));
    std::vector<WeakPtr<Data>> made(kItems);
    for (uint64_t i = 0; i < kItems; ++i) {
        // post runs the closure on the script thread, where current() gives the running context;
        // the wrapper is made and dropped at once.
        run.context->post([&made, i] {
            QuorlContext* c = QuorlContext::current();
            Ref<Data> data = Data::create("held");
            made[i] = WeakPtr<Data>(data);
            QuorlObject::toValue(c->context(), *c, Value(data));
        });
    }
    // A round trip after all posted items ensures they have all run before counting.
    ASSERT_TRUE(runOnScriptThread(run.context.get(), [](QuorlContext&) {}));
    size_t alive = std::count_if(made.begin(), made.end(), [](const auto& d) { return !d.expired(); });
    EXPECT_GE(run.context->collectionCount(), 1u);
    EXPECT_LE(alive, QuorlContext::kCollectAfterWrappers + 50) << "of " << kItems << " let go";
}

TEST(QuorlContext, SuspendedContextsStillRunQueuedWork) {
    RunningContext run;
    // While suspended, queued work still runs, and a suspended idle thread still wakes for stop;
    // the final resume keeps later tests unaffected.
    NotificationCenter::defaultCenter().post("ZySuspend");
    for (int i = 0; i < 3; ++i) {
        auto ran = Latch::create();
        run.context->invokeOnThread([ran](QuorlContext&) { ran->open(); });
        ASSERT_TRUE(ran->waitFor(kPatience));
    }
    NotificationCenter::defaultCenter().post("ZyResume");
    auto ran = Latch::create();
    run.context->invokeOnThread([ran](QuorlContext&) { ran->open(); });
    ASSERT_TRUE(ran->waitFor(kPatience));
    // A suspended idle thread still hears stop.
    NotificationCenter::defaultCenter().post("ZySuspend");
    EXPECT_TRUE(run.finish());
    NotificationCenter::defaultCenter().post("ZyResume");
}

TEST(QuorlContext, WorkHandedOverAfterTheThreadEndedIsDroppedAndReleasesItsWaiter) {
    RunningContext run;
    ASSERT_TRUE(run.finish());
    auto released = Latch::create();
    bool ran = false;
    // After the thread has ended, the item is dropped without running and its latch is opened at
    // once; evalJS is ignored, and destroy may be called twice.
    run.context->invokeOnThread([&](QuorlContext&) { ran = true; }, RefPtr<Latch>(released.ptr()));
    EXPECT_TRUE(released->isOpen());
    EXPECT_FALSE(ran);
    run.context->evalJS("1");
    run.context->destroy();
    run.context->destroy();
}

TEST(QuorlContext, DestroyingAnUnstartedContextReleasesQueuedWaiters) {
    Ref<QuorlContext> context = QuorlContext::create();
    auto released = Latch::create();
    // An unstarted context holds the item and its latch stays closed until destroy opens it.
    context->invokeOnThread([](QuorlContext&) {}, RefPtr<Latch>(released.ptr()));
    EXPECT_FALSE(released->isOpen());
    context->destroy();
    EXPECT_TRUE(released->isOpen());
}

// A timer stand-in that unregisters itself when cancelled, as real timers do.
class FakeTimer : public QuorlTimerBase {
public:
    // Holds a plain reference to the context, so it must not outlive it.
    FakeTimer(QuorlContext& context, double id, Trace& trace)
        : m_context(context), m_id(id), m_trace(trace) {}
    // Unregistering its own id from cancel re-enters unregisterTimer with that id.
    void cancel() override {
        m_trace.add("cancel " + QuorlContext::timerKey(m_id));
        m_context.unregisterTimer(m_id);
    }

private:
    QuorlContext& m_context;
    double m_id;
    Trace& m_trace;
};

TEST(QuorlContext, TimersAreCancelledBeforeTheDelegateHearsTheStop) {
    RunningContext run;
    ASSERT_TRUE(runOnScriptThread(run.context.get(), [](QuorlContext&) {}));
    // Timers 1 and 2 stay registered for stop to cancel; timer 3 is cancelled at once when
    // unregistered.
    for (double id : {1.0, 2.0})
        run.context->registerTimer(adoptRef(new FakeTimer(run.context.get(), id, run.trace)), id);
    run.context->registerTimer(adoptRef(new FakeTimer(run.context.get(), 3, run.trace)), 3);
    run.context->unregisterTimer(3); // cancels it, re-entering unregisterTimer
    run.context->unregisterTimer(3); // nothing left under that key
    ASSERT_TRUE(run.finish());
    // Stop cancels the remaining timers after willStop and before didStop, here in the order 1
    // then 2.
    EXPECT_EQ(run.trace.entries(), (std::vector<std::string>{"willStart:1", "didStart:1", "cancel 3",
                                                             "willStop", "cancel 1", "cancel 2", "didStop"}));
    // Keys print whole numbers without a fraction: 1 gives "1", 2.5 gives "2.5".
    EXPECT_EQ(QuorlContext::timerKey(1), "1");
    EXPECT_EQ(QuorlContext::timerKey(2.5), "2.5");
}

// A timer whose cancel waits for another thread that unregisters it too, as a timer's own
// thread does when it ends. That finishes only when no timer lock is held across cancel.
class HandOverTimer : public QuorlTimerBase {
public:
    HandOverTimer(QuorlContext& context, double id, Trace& trace)
        : m_context(context), m_id(id), m_trace(trace) {}
    // cancel waits up to kPatience for a second thread that unregisters this id and registers and
    // unregisters id + 100; if the wait times out it records "blocked".
    void cancel() override {
        auto done = Latch::create();
        std::thread([context = Ref<QuorlContext>(m_context), id = m_id, done] {
            context->unregisterTimer(id);
            static Trace others;
            context->registerTimer(adoptRef(new FakeTimer(context.get(), id + 100, others)), id + 100);
            context->unregisterTimer(id + 100);
            done->open();
        }).detach(); // left behind, not joined, should it stay blocked
        bool through = done->waitFor(kPatience);
        m_trace.add("cancel " + QuorlContext::timerKey(m_id) + (through ? "" : " blocked"));
    }

private:
    QuorlContext& m_context;
    double m_id;
    Trace& m_trace;
};

TEST(QuorlContext, ATimerCancelMayWaitForAnotherThreadThatUsesTheTimers) {
    // Both paths are run: cancel through unregisterTimer as clearTimeout does, and cancel by a
    // stopping context; each must cancel exactly once without blocking.
    for (bool byStop : {false, true}) {
        RunningContext run;
        ASSERT_TRUE(runOnScriptThread(run.context.get(), [](QuorlContext&) {}));
        run.context->registerTimer(adoptRef(new HandOverTimer(run.context.get(), 7, run.trace)), 7);
        if (!byStop) run.context->unregisterTimer(7); // clearTimeout
        ASSERT_TRUE(run.finish());                    // a stopping context cancels what is left
        std::vector<std::string> entries = run.trace.entries();
        EXPECT_EQ(std::count(entries.begin(), entries.end(), "cancel 7"), 1) << "by stop: " << byStop;
        EXPECT_EQ(std::count(entries.begin(), entries.end(), "cancel 7 blocked"), 0) << "by stop: " << byStop;
    }
}

TEST(QuorlContext, TheShutdownHookRunsBetweenTheTwoStopCalls) {
    // The hook lambda captures nothing, so it reaches the trace through this static pointer, which
    // Restore clears with the previous hook.
    static Trace* hookTrace = nullptr;
    // The installed hook (the callbacks' shutdown) comes back for the tests that follow.
    struct Restore {
        decltype(QuorlHooks::shutdownContext) previous = QuorlContext::hooks().shutdownContext;
        ~Restore() {
            QuorlContext::hooks().shutdownContext = previous;
            hookTrace = nullptr;
        }
    } restore;
    RunningContext run;
    hookTrace = &run.trace;
    QuorlContext::hooks().shutdownContext = [](QuorlContext& c) {
        // Recording only on the script thread shows the hook runs there, between willStop and
        // didStop.
        if (hookTrace && c.isScriptThread()) hookTrace->add("shutdownContext");
    };
    ASSERT_TRUE(run.finish());
    EXPECT_EQ(run.trace.entries(), (std::vector<std::string>{"willStart:1", "didStart:1", "willStop",
                                                             "shutdownContext", "didStop"}));
}

// Quorl cannot be deleted ("0" for false), sloppy assignment is ignored, strict assignment throws
// TypeError, a var redeclaration keeps the object, and it has no enumerable keys.
TEST(QuorlContext, TheQuorlObjectCarriesItsContextAndScriptsCannotReplaceIt) {
    RunningContext run;
    struct Case {
        const char* code;
        const char* result;
    } cases[] = {
        {"typeof Quorl", "object"},
        {"delete Quorl", "0"},
        {"Quorl = 5; typeof Quorl", "object"},
        {"(function(){ 'use strict'; try { Quorl = 5; return 'assigned'; } catch (e) { return e.name; } })()",
         "TypeError"},
        {"var Quorl = {}; typeof Quorl", "object"},
        {"Object.keys(Quorl).length", "0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(evalOnScriptThread(run.context.get(), c.code), c.result) << c.code;
    ASSERT_TRUE(runOnScriptThread(run.context.get(), [&](QuorlContext& c) {
        // fromScript maps the engine context back to the very QuorlContext that owns it.
        EXPECT_EQ(QuorlContext::fromScript(c.context()).get(), &c);
    }));
}

TEST(QuorlContext, PrivateDataOfAnotherKindIsNotTakenForAContext) {
    struct Wrapper : PrivateData {
        Wrapper() : PrivateData(PrivateKind::Wrapper) {}
    };
    // On a script thread: a thread that enters the engine is stopped by every later collection.
    RunningContext run;
    // PrivateData::of returns the data only when its kind matches; a wrong kind, an object without
    // private data, or null give null.
    ASSERT_TRUE(runOnScriptThread(run.context.get(), [](QuorlContext& c) {
        JSClassDefinition definition = kJSClassDefinitionEmpty;
        JSClassRef cls = JSClassCreate(&definition);
        // The wrapper lives on the stack, so the object's private pointer is cleared before the
        // block ends.
        Wrapper wrapper;
        JSGlobalContextRef ctx = c.context();
        JSObjectRef tagged = JSObjectMake(ctx, cls, static_cast<PrivateData*>(&wrapper));
        JSObjectRef plain = JSObjectMake(ctx, nullptr, nullptr);
        EXPECT_EQ(PrivateData::of(tagged, PrivateKind::Wrapper), &wrapper);
        EXPECT_EQ(PrivateData::of(tagged, PrivateKind::Context), nullptr);
        EXPECT_EQ(PrivateData::of(plain, PrivateKind::Context), nullptr);
        EXPECT_EQ(PrivateData::of(nullptr, PrivateKind::Context), nullptr);

        // A global "Quorl" of another kind, in a global context that is not ours, names nothing.
        JSGlobalContextRef other = JSGlobalContextCreateInGroup(QuorlContext::contextGroup(), nullptr);
        JSObjectSetProperty(other, JSContextGetGlobalObject(other), ScriptString("Quorl"), tagged, 0,
                            nullptr);
        EXPECT_EQ(QuorlContext::fromScript(other).get(), nullptr);
        JSObjectSetPrivate(tagged, nullptr);
        JSGlobalContextRelease(other);
        JSClassRelease(cls);
    }));
}

// Returns true only when fromScript finds a context and the call is on its script thread; the
// result prints as "1".
JSValueRef countCalls(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t, const JSValueRef[], JSValueRef*) {
    RefPtr<QuorlContext> context = QuorlContext::fromScript(ctx);
    return JSValueMakeBoolean(ctx, context && context->isScriptThread());
}

TEST(QuorlContext, BoundCallbacksAreReadOnlyAndFindTheirContext) {
    RunningContext run;
    ASSERT_TRUE(runOnScriptThread(run.context.get(), [](QuorlContext& c) {
        EXPECT_TRUE(c.bindCallback("probe", countCalls));
        // A null function is refused and nothing is bound, so "nothing" stays undefined.
        EXPECT_FALSE(c.bindCallback("nothing", nullptr));
    }));
    EXPECT_EQ(evalOnScriptThread(run.context.get(), "probe()"), "1");
    // The bound name survives delete and assignment, so probe still calls the native function.
    EXPECT_EQ(evalOnScriptThread(run.context.get(), "delete probe; probe = 1; probe()"), "1");
    EXPECT_EQ(evalOnScriptThread(run.context.get(), "typeof nothing"), "undefined");
}

TEST(QuorlContext, ContextsShareOneEngineGroup) {
    RunningContext a;
    RunningContext b;
    JSContextGroupRef groupA = nullptr, groupB = nullptr;
    runOnScriptThread(a.context.get(), [&](QuorlContext& c) { groupA = JSContextGetGroup(c.context()); });
    runOnScriptThread(b.context.get(), [&](QuorlContext& c) { groupB = JSContextGetGroup(c.context()); });
    // Both contexts use the one static group.
    EXPECT_EQ(groupA, QuorlContext::contextGroup());
    EXPECT_EQ(groupB, QuorlContext::contextGroup());
}

TEST(QuorlContext, TeardownWhileOtherThreadsKeepQueueingLosesNoWaiter) {
    std::atomic<int> ran{0};
    std::atomic<int> made{0};
    std::atomic<int> released{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> producers;
    {
        RunningContext run;
        QuorlContext& context = run.context.get();
        WeakPtr<QuorlContext> weak(run.context);
        for (int t = 0; t < 4; ++t) {
            // Each producer holds only a weak pointer and locks it every round; it queues an item
            // with a latch, odd producers also evaluate script, and all request a collection.
            producers.emplace_back([&, weak, t] {
                while (!stop) {
                    RefPtr<QuorlContext> strong = weak.lock();
                    if (!strong) break;
                    auto latch = Latch::create();
                    strong->invokeOnThread([&](QuorlContext&) { ++ran; }, RefPtr<Latch>(latch.ptr()));
                    ++made;
                    if (t % 2) strong->evalJS("var x = (x || 0) + 1;");
                    strong->gc();
                    if (latch->waitFor(kPatience)) ++released;
                }
            });
        }
        ASSERT_TRUE(eventually([&] { return ran >= 200; }));
        // Stopped once at least 200 items ran; producers keep queueing into the ended context, and
        // leaving the block drops the test's own strong reference.
        context.stop();
        ASSERT_TRUE(context.endedLatch()->waitFor(kPatience));
        // Producers go on queueing into the ended context while the test lets it go.
    }
    stop = true;
    for (auto& producer : producers)
        producer.join();
    // Every latch handed over must be opened, whether its item ran or was dropped; dropped items
    // make ran smaller than made.
    EXPECT_EQ(released.load(), made.load());
    EXPECT_LE(ran.load(), made.load());
}

} // namespace
} // namespace zy
