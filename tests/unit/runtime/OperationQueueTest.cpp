/*
 * Tests OperationQueue, which calls a selector on a target off the main thread and then may call
 * an after-selector with the result, either on the main thread or on the worker thread.
 * OperationProbe is the target: it records each call with its argument and thread and tracks how
 * many load: calls overlap. ZY_REGISTER_CLASS exposes its methods by selector name so the queue
 * and ZyAction can reach them. drain turns the main run loop until the queue is empty and a
 * condition holds, because after-calls meant for the main thread run only while that loop turns.
 * The last tests check ZyAction, ZyComplexValue, MidpointBetweenPoints and a non-owning array.
 */
#include "Classes/runtime/OperationQueue.h"
#include "Classes/runtime/ZyAction.h"
#include "Classes/runtime/ZyComplexValue.h"
#include "Classes/support/Midpoint.h"
#include "Classes/support/UnretainedArray.h"
#include "platform/base/ClassRegistry.h"
#include "platform/base/Log.h"
#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <thread>

namespace zy {
namespace {

using namespace std::chrono_literals;

// Records what reaches it and on which thread.
class OperationProbe : public Object {
    ZY_OBJECT(OperationProbe, Object)
public:
    static Ref<OperationProbe> create() { return adoptRef(new OperationProbe); }

    // enter and leave bracket the record so concurrent calls raise the overlap peak. The returned
    // text is what an after-call taking the result receives, e.g. 'loaded page' for Value("page").
    Value load(Value what) {
        enter();
        record("load", what);
        leave();
        return Value("loaded " + what.description());
    }
    Value compute() {
        record("compute", Value());
        return Value(42);
    }
    // Returns a plain int rather than a Value; a test expects an after-call taking the result to
    // get nil from it.
    int count() {
        record("count", Value());
        return 7;
    }
    // The reason 'boom' is what the failure test expects in the logged line.
    Value fail(Value) { throw NativeException("org.vuvudidizerid", "boom"); }
    void loaded(Value result) { record("loaded", result); }
    void finished() { record("finished", Value()); }
    void failAfter(Value) { throw NativeException("org.vuvudidizerid", "after boom"); }

    // thread lets a test check that an after-call ran on the operation's worker, and onMain is
    // captured when the call is recorded.
    struct Call {
        std::string name;
        Value argument;
        std::thread::id thread;
        bool onMain;
    };
    // Returns a copy taken under the lock, so callers can scan it while workers keep recording.
    std::vector<Call> calls() const {
        std::lock_guard guard(m_mutex);
        return m_calls;
    }
    bool has(const std::string& name) const { return find(name).has_value(); }
    // Returns the first call with that name, in record order.
    std::optional<Call> find(const std::string& name) const {
        for (const Call& c : calls()) {
            if (c.name == name) return c;
        }
        return std::nullopt;
    }
    size_t countOf(const std::string& name) const {
        size_t n = 0;
        for (const Call& c : calls())
            n += c.name == name;
        return n;
    }
    int mostAtOnce() const { return m_mostAtOnce; }

private:
    // Workers and the main thread record concurrently, so the vector is only touched under the
    // mutex.
    void record(const char* name, Value argument) {
        std::lock_guard guard(m_mutex);
        m_calls.push_back({name, std::move(argument), std::this_thread::get_id(), RunLoop::isMainThread()});
    }
    // Raises the running count, then lifts the peak to it if higher. compare_exchange_weak reloads
    // most on failure, so the loop ends once the stored peak is at least now. With a peak of 2 and
    // now at 3, one successful exchange stores 3.
    void enter() {
        int now = ++m_running;
        int most = m_mostAtOnce;
        while (now > most && !m_mostAtOnce.compare_exchange_weak(most, now)) {
        }
    }
    void leave() { --m_running; }

    mutable std::mutex m_mutex;
    std::vector<Call> m_calls;
    // How many load: calls are between enter and leave right now.
    std::atomic<int> m_running{0};
    std::atomic<int> m_mostAtOnce{0};
};

// A trailing colon marks a selector taking one argument. Neither 'vanish' nor 'vanish:' is
// registered, which the failure tests rely on.
ZY_REGISTER_CLASS(OperationProbe, [](ClassBuilder<OperationProbe>& c) {
    c.method("load:", &OperationProbe::load)
        .method("compute", &OperationProbe::compute)
        .method("count", &OperationProbe::count)
        .method("fail:", &OperationProbe::fail)
        .method("loaded:", &OperationProbe::loaded)
        .method("finished", &OperationProbe::finished)
        .method("failAfter:", &OperationProbe::failAfter);
})

bool drain(
    OperationQueue& queue, const std::function<bool()>& done = [] { return true; }) {
    // Turns the main loop for up to 20 seconds and returns false on timeout, which the callers
    // turn into assertion failures.
    return RunLoop::main().runUntil([&] { return queue.operationCount() == 0 && done(); }, 20s);
}

// A lookup from another thread must give the same instance, and that instance allows at least two
// operations at once.
TEST(OperationQueue, TheSharedQueueIsOneQueue) {
    OperationQueue* fromThread = nullptr;
    std::thread([&] { fromThread = &OperationQueue::sharedQueue(); }).join();
    EXPECT_EQ(fromThread, &OperationQueue::sharedQueue());
    EXPECT_GE(OperationQueue::sharedQueue().maxConcurrentOperations(), 2u);
}

// With true as the last argument, load runs on a worker and loaded runs on the main thread with
// load's result. Nothing may be logged.
TEST(OperationQueue, AnAfterCallTakingTheResultRunsOnTheMainThread) {
    Ref<OperationQueue> queue = OperationQueue::create();
    Ref<OperationProbe> probe = OperationProbe::create();
    LogCapture capture;
    queue->queue("load:", probe, Value("page"), "loaded:", probe, true);
    ASSERT_TRUE(drain(*queue, [&] { return probe->has("loaded"); }));
    auto load = probe->find("load");
    auto loaded = probe->find("loaded");
    ASSERT_TRUE(load && loaded);
    EXPECT_FALSE(load->onMain);
    EXPECT_TRUE(loaded->onMain);
    EXPECT_EQ(loaded->argument.stringOr(), "loaded page");
    EXPECT_TRUE(capture.lines().empty()) << capture.text();
}

// The ui flag decides where the after-call runs; when it is false, the after-call must run on the
// operation's worker thread. An after-selector without a colon gets no argument. A non-Value
// result arrives as nil, and load: still runs on a nil argument, whose description is '(null)'.
TEST(OperationQueue, AfterCallsRunWhereAndWithWhatTheyAskFor) {
    struct Case {
        const char* name;
        const char* selector;
        Value arg;
        const char* after;
        bool ui;
        bool afterOnMain;
        Value afterArgument;
    } cases[] = {
        {"no argument, on the main thread", "compute", Value(), "finished", true, true, Value()},
        {"result on the queue's thread", "load:", Value("x"), "loaded:", false, false, Value("loaded x")},
        {"no argument on the queue's thread", "compute", Value(), "finished", false, false, Value()},
        {"a number result arrives as nil", "count", Value(), "loaded:", true, true, Value()},
        {"a nil argument is no argument", "load:", Value(), "loaded:", true, true, Value("loaded (null)")},
    };
    for (const Case& c : cases) {
        Ref<OperationQueue> queue = OperationQueue::create();
        Ref<OperationProbe> probe = OperationProbe::create();
        // Recorded names carry no colon, so the after-selector is mapped to the name the probe
        // records.
        const char* afterName = std::string_view(c.after) == "finished" ? "finished" : "loaded";
        queue->queue(c.selector, probe, c.arg, c.after, probe, c.ui);
        ASSERT_TRUE(drain(*queue, [&] { return probe->has(afterName); })) << c.name;
        auto calls = probe->calls();
        ASSERT_EQ(calls.size(), 2u) << c.name;
        EXPECT_EQ(calls[1].onMain, c.afterOnMain) << c.name;
        EXPECT_TRUE(calls[1].argument.same(c.afterArgument))
            << c.name << ": " << calls[1].argument.description();
        if (!c.afterOnMain) {
            EXPECT_EQ(calls[1].thread, calls[0].thread) << c.name;
        }
    }
}

// A null after-target or an empty after-selector means no after-call. The queue is polled by
// sleeping instead of turning the main loop, and the loop must have nothing pending at the end.
// The first runOnce clears work left over, so the pending count covers only this test.
TEST(OperationQueue, WithoutAnAfterTargetNothingReachesTheMainThread) {
    Ref<OperationQueue> queue = OperationQueue::create();
    Ref<OperationProbe> probe = OperationProbe::create();
    RunLoop::main().runOnce();
    queue->queue("load:", probe, Value("x"), "loaded:", nullptr, true);
    queue->queue("load:", probe, Value("y"), "", probe, true);
    for (int i = 0; i < 20000 && queue->operationCount() > 0; ++i)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(queue->operationCount(), 0u);
    EXPECT_EQ(RunLoop::main().pendingCount(), 0u);
    EXPECT_EQ(probe->countOf("load"), 2u);
    EXPECT_FALSE(probe->has("loaded"));
}

// Each failure must log exactly one error line with the reason, and neither loaded nor compute may
// be recorded. An argument passed to compute is refused before the method runs.
TEST(OperationQueue, AFailingOperationLogsOneLineAndSkipsItsAfterCall) {
    struct Case {
        const char* name;
        const char* selector;
        Value arg;
        const char* after;
        const char* logged;
    } cases[] = {
        {"the method raises", "fail:", Value("x"), "loaded:", "boom"},
        {"an argument for a method without one", "compute", Value("x"),
         "loaded:", "compute of OperationProbe takes no argument, but one was given"},
        {"no such method", "vanish:", Value(),
         "loaded:", "unrecognized selector vanish: sent to OperationProbe"},
        {"no such after-method", "load:", Value("x"),
         "vanish:", "unrecognized selector vanish: sent to OperationProbe"},
        {"the after-call raises on the main thread", "load:", Value("x"), "failAfter:", "after boom"},
    };
    for (const Case& c : cases) {
        Ref<OperationQueue> queue = OperationQueue::create();
        Ref<OperationProbe> probe = OperationProbe::create();
        LogCapture capture;
        queue->queue(c.selector, probe, c.arg, c.after, probe, true);
        // After the first log line appears, the loop turns once more so that a second line or a
        // stray after-call would show before the checks.
        ASSERT_TRUE(drain(*queue, [&] { return !capture.lines().empty(); })) << c.name;
        RunLoop::main().runOnce();
        EXPECT_EQ(capture.lines(),
                  std::vector<std::string>{
                      std::string("[ERROR] unhandled exception raised in OperationQueue. Exception was ") +
                      c.logged})
            << c.name;
        EXPECT_FALSE(probe->has("loaded")) << c.name;
        EXPECT_FALSE(probe->has("compute")) << c.name;
    }
}

// Each of the 64 operations carries a distinct number, so 64 distinct results show none was lost
// or doubled. The peak overlap and the thread count must stay within maxConcurrentOperations.
TEST(OperationQueue, ManyOperationsAllArriveAndRunSideBySide) {
    Ref<OperationQueue> queue = OperationQueue::create();
    Ref<OperationProbe> probe = OperationProbe::create();
    constexpr int kOperations = 64;
    for (int i = 0; i < kOperations; ++i)
        queue->queue("load:", probe, Value(i), "loaded:", probe, true);
    ASSERT_TRUE(drain(*queue, [&] { return probe->countOf("loaded") == kOperations; }));
    std::set<std::string> results;
    for (const auto& call : probe->calls()) {
        if (call.name == "loaded") results.insert(call.argument.stringOr());
    }
    EXPECT_EQ(results.size(), static_cast<size_t>(kOperations));
    EXPECT_LE(probe->mostAtOnce(), static_cast<int>(queue->maxConcurrentOperations()));
    EXPECT_LE(queue->threadCount(), queue->maxConcurrentOperations());
}

// The queue's last reference goes away right after queueing, yet the operation and its main-thread
// after-call must still run.
TEST(OperationQueue, AnOperationOutlivesItsQueue) {
    Ref<OperationProbe> probe = OperationProbe::create();
    {
        Ref<OperationQueue> queue = OperationQueue::create();
        queue->queue("load:", probe, Value("late"), "loaded:", probe, true);
    }
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return probe->has("loaded"); }, 20s));
}

// The action is made on another thread and executed on main, and the call runs on the thread that
// calls execute, not the one that made the action.
TEST(ZyAction, CarriesACallToAnotherThread) {
    Ref<OperationProbe> probe = OperationProbe::create();
    RefPtr<ZyAction> action;
    std::thread([&] { action = ZyAction::create(probe, "load:", Value("made elsewhere")); }).join();
    Value result;
    RunLoop::main().post([&] { result = action->execute(); });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !result.isNil(); }, 5s));
    EXPECT_EQ(result.stringOr(), "loaded made elsewhere");
    EXPECT_TRUE(probe->find("load")->onMain);

    // The carried selector, arg and target are also readable as class-info properties.
    const ClassInfo& cls = action->classInfo();
    EXPECT_EQ(cls.property("selector")->get(*action).stringOr(), "load:");
    EXPECT_EQ(cls.property("arg")->get(*action).stringOr(), "made elsewhere");
    EXPECT_EQ(cls.property("target")->get(*action).object(), probe.ptr());

    // A method without an argument ignores the one carried; no target runs nothing.
    EXPECT_EQ(ZyAction::create(probe, "compute", Value("ignored"))->execute().toInt(), 42);
    EXPECT_TRUE(ZyAction::create(nullptr, "compute", Value())->execute().isNil());
    // Here an unknown selector throws NativeException with the reason text, where the queue
    // instead logs it.
    try {
        ZyAction::create(probe, "vanish", Value())->execute();
        ADD_FAILURE() << "an unknown selector ran";
    } catch (const NativeException& e) {
        EXPECT_EQ(e.reason(), "unrecognized selector vanish sent to OperationProbe");
    }
}

// The value is kept as given, but the properties are a copy taken at create, so later changes to
// options do not show. The description is the value's text.
TEST(ZyComplexValue, KeepsTheValueAndASnapshotOfItsProperties) {
    Ref<Dictionary> options = Dictionary::create({{"animated", Value(true)}});
    Ref<ZyComplexValue> complex = ZyComplexValue::create(Value("Done"), options);
    options->set("animated", Value(false));
    options->set("style", Value(2));
    EXPECT_EQ(complex->value().stringOr(), "Done");
    ASSERT_TRUE(complex->properties());
    EXPECT_TRUE(Value(Ref<Dictionary>(*complex->properties()))
                    .equals(Value(Dictionary::create({{"animated", Value(true)}}))));
    EXPECT_EQ(complex->description(), "Done");

    const ClassInfo& cls = complex->classInfo();
    EXPECT_TRUE(cls.property("properties")->get(*complex).isDictionary());
    EXPECT_EQ(cls.property("value")->get(*complex).stringOr(), "Done");
    // With a null value and no properties, properties() is empty and the property reads nil.
    Ref<ZyComplexValue> bare = ZyComplexValue::create(Value::null(), nullptr);
    EXPECT_FALSE(bare->properties());
    EXPECT_TRUE(cls.property("properties")->get(*bare).isNil());
    EXPECT_TRUE(bare->value().isNull());
}

// A midpoint is the average of the coordinates, e.g. (0,0) and (10,20) give (5,10).
TEST(SupportHelpers, MidpointsAndListsThatDoNotOwn) {
    struct Case {
        Point a, b, expected;
    } cases[] = {
        {{0, 0}, {10, 20}, {5, 10}},
        {{-3, 4}, {3, -4}, {0, 0}},
        {{0.1, 0.1}, {0.2, 0.2}, {0.15000000596046448, 0.15000000596046448}}, // float arithmetic
    };
    for (const Case& c : cases)
        EXPECT_EQ(MidpointBetweenPoints(c.a, c.b), c.expected);

    // Adding the probe to the unretained list leaves its reference count at 1. remove returns true
    // once, then false when the probe is absent.
    Ref<OperationProbe> probe = OperationProbe::create();
    auto list = MakeUnretainedMutableArray<OperationProbe>();
    list.add(probe.ptr());
    EXPECT_EQ(probe->refCount(), 1);
    EXPECT_TRUE(list.contains(probe.ptr()));
    EXPECT_TRUE(list.remove(probe.ptr()));
    EXPECT_FALSE(list.remove(probe.ptr()));
    EXPECT_TRUE(list.empty());
}

} // namespace
} // namespace zy
