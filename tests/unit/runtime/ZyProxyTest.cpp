/*
 * Tests ZyProxy through its property store, its text form, its error reports, its event listeners,
 * its teardown and the view setter helpers. Table-driven cases give each row a new proxy, run
 * steps on it, and compare what a RecordingModelDelegate, a Trace or a RecordingHost recorded
 * against expected strings. The ZyProxyScriptTest fixture boots a script bridge, binds a
 * ZyTestKnobProxy as the global knob and runs scripts through js(). Listener delivery is
 * asynchronous, so those tests poll with eventually() before they read the script's got array.
 * ZyTestKnobProxy::trace is a static pointer that the knob's hooks write into, so each test points
 * it at a live Trace first and clears it afterwards.
 */
#include "ZyTestClasses.h"
#include "ZyTestSupport.h"

#include "Classes/script/QuorlConversion.h"
#include "platform/base/Log.h"
#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <list>
#include <thread>

namespace zy::test {
namespace {

// The property store as scripts and native code write it.
TEST(ZyProxyStore, WritesTellTheDelegateOnlyOfRealChanges) {
    // shared and equal have the same content. A second write of the very same object notifies
    // once, but an equal yet distinct object is reported as a change.
    Ref<Dictionary> shared = Dictionary::create({{"a", 1}});
    Ref<Dictionary> equal = Dictionary::create({{"a", 1}});
    // Script writes go through setValueForUndefinedKey. The Native variants use replaceValue with
    // the notify flag true or false, and NativeIgnoring wraps a notifying write in
    // setIgnoreValueChanged.
    enum Op { Script, Native, NativeQuiet, NativeIgnoring };
    struct Step {
        Op op;
        Value value;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        // The delegate's record, in order, with each entry written as key: old -> new.
        std::vector<std::string> calls;
        const char* reads; // what the store holds afterwards
    } cases[] = {
        {"same object twice", {{Script, Value(shared)}, {Script, Value(shared)}}, {"k: nil -> dict"}, "dict"},
        {"equal but distinct object",
         {{Script, Value(shared)}, {Script, Value(equal)}},
         {"k: nil -> dict", "k: dict -> dict"},
         "dict"},
        {"null with no earlier value", {{Script, Value::null()}}, {"k: nil -> nil"}, "null"},
        {"nil with no earlier value", {{Script, Value()}}, {"k: nil -> nil"}, "null"},
        {"null over a value",
         {{Script, Value("x")}, {Script, Value::null()}},
         {"k: nil -> x", "k: x -> nil"},
         "null"},
        {"null twice", {{Script, Value::null()}, {Script, Value::null()}}, {"k: nil -> nil"}, "null"},
        {"native with notification, unchanged",
         {{Native, Value("x")}, {Native, Value("x")}},
         {"k: nil -> x", "k: x -> x"},
         "x"},
        {"native without notification", {{NativeQuiet, Value("x")}}, {}, "x"},
        {"native nil becomes the null marker", {{Native, Value()}}, {"k: nil -> null"}, "null"},
        {"native while ignoring changes",
         {{Native, Value("x")}, {NativeIgnoring, Value("y")}},
         {"k: nil -> x", "k: nil -> y"},
         "x"},
    };
    // Each row gets a new proxy and delegate, so no state carries over between rows. In 'native
    // while ignoring changes', the delegate still records 'k: nil -> y', yet the store ends up
    // holding x. So ignoring keeps the write out of the store but does not stop the notification.
    for (const Case& c : cases) {
        Ref<ZyProxy> proxy = ZyProxy::make(nullptr);
        Ref<RecordingModelDelegate> delegate = RecordingModelDelegate::create();
        proxy->setModelDelegate(delegate);
        for (const Step& step : c.steps) {
            switch (step.op) {
            case Script:
                proxy->setValueForUndefinedKey(step.value, "k");
                break;
            case Native:
                proxy->replaceValue(step.value, "k", true);
                break;
            case NativeQuiet:
                proxy->replaceValue(step.value, "k", false);
                break;
            case NativeIgnoring:
                // The flag is cleared right after the write so that later steps behave normally.
                proxy->setIgnoreValueChanged(true);
                proxy->replaceValue(step.value, "k", true);
                proxy->setIgnoreValueChanged(false);
                break;
            }
        }
        // The whole list is compared, so a missing, extra or reordered notification fails the row.
        EXPECT_EQ(delegate->calls(), c.calls) << c.name;
        // The read-back value is turned into the table's short words before the comparison.
        EXPECT_EQ(RecordingModelDelegate::name(proxy->valueForUndefinedKey("k")), c.reads) << c.name;
    }
}

// A key that was never written reads as nil rather than null, and deleting a key makes it read as
// nil again.
TEST(ZyProxyStore, ReadsDeletesAndTeardown) {
    Ref<ZyProxy> proxy = ZyProxy::make(nullptr);
    EXPECT_TRUE(proxy->valueForUndefinedKey("missing").isNil());
    proxy->setValueForUndefinedKey(Value(3), "n");
    proxy->setValueForUndefinedKey(Value("v"), "s");
    // Compared as an exact list, so both the key count and the order n, s are checked.
    EXPECT_EQ(proxy->allKeys(), (std::vector<std::string>{"n", "s"}));
    proxy->deleteKey("n");
    EXPECT_TRUE(proxy->valueForUndefinedKey("n").isNil());
    EXPECT_EQ(proxy->allProperties()->size(), 1u);

    // After destroy, earlier values read as nil, but a later write still works and reads back.
    proxy->destroy();
    EXPECT_TRUE(proxy->destroyed());
    EXPECT_TRUE(proxy->valueForUndefinedKey("s").isNil());
    proxy->setValueForUndefinedKey(Value("again"), "s"); // a new store
    EXPECT_EQ(proxy->valueForUndefinedKey("s").stringOr(), "again");
}

// The proxy is made with an array whose first element is a property dictionary. Keys that have
// registered setters (setFirst:, setSecond:) are passed to those setters, and a null value is kept
// in the store.
TEST(ZyProxyStore, PropertiesGoThroughSettersInTheKeySequenceFirst) {
    Trace trace;
    // The trace is live only around make, so only the setter calls made during construction are
    // recorded.
    ZyTestKnobProxy::trace = &trace;
    Ref<ZyTestKnobProxy> knob = ZyProxy::make<ZyTestKnobProxy>(
        nullptr, Value(Array::create(
                     {Value(Dictionary::create({{"first", 1}, {"other", Value::null()}, {"second", 2}}))})));
    ZyTestKnobProxy::trace = nullptr;
    // setSecond comes before setFirst, which is not the dictionary's alphabetical order, so the
    // call order is set by the proxy.
    EXPECT_EQ(trace.entries(), (std::vector<std::string>{"setSecond 2", "setFirst 1"}));
    EXPECT_TRUE(
        knob->valueForUndefinedKey("other").isNull()); // the null marker written as nil, stored as null
}

// The text is [object X]. X is the id when one is set, and otherwise the class name without Proxy.
// The myProxyThing row shows that Proxy is also cut from an id, and a numeric id prints as its
// number.
TEST(ZyProxyText, ToStringNamesTheIdOrTheClassWithoutProxy) {
    struct Case {
        Value id;
        const char* text;
    } cases[] = {
        {Value(), "[object ZyTestKnob]"},
        {Value("main"), "[object main]"},
        {Value("myProxyThing"), "[object myThing]"},
        {Value(7), "[object 7]"},
    };
    for (const Case& c : cases) {
        Ref<ZyTestKnobProxy> knob = ZyProxy::make<ZyTestKnobProxy>(nullptr);
        // A nil id row writes nothing, which tests the class-name form.
        if (!c.id.isNil()) knob->setValueForUndefinedKey(c.id, "id");
        EXPECT_EQ(knob->toString(Value()), c.text);
        // toString and valueOf read through the store give the same text as calling toString
        // directly.
        EXPECT_EQ(knob->valueForUndefinedKey("toString").stringOr(), c.text);
        EXPECT_EQ(knob->valueForUndefinedKey("valueOf").stringOr(), c.text);
    }
}

// On the main thread, throwException only logs the message at ERROR level. Off it, the call also
// throws a NativeException that carries the same message as its reason. The message joins the
// reason, the type detail and the location, with the path cut to its base name: '/src/x.cpp'
// becomes 'x.cpp:3'.
TEST(ZyProxyErrors, ArgumentReportsLogAlwaysAndRaiseOnlyOffTheMainThread) {
    ASSERT_TRUE(RunLoop::isMainThread());
    Ref<ZyTestKnobProxy> knob = ZyProxy::make<ZyTestKnobProxy>(nullptr);
    const std::string message =
        "Invalid type passed to function. expected: QuorlCallback, was: Number  in f (x.cpp:3)";
    {
        LogCapture capture;
        EXPECT_NO_THROW(knob->throwException(kInvalidTypeReason, typeDetail("QuorlCallback", "Number"),
                                             errorLocation("f", "/src/x.cpp", 3)));
        EXPECT_EQ(capture.lines(), (std::vector<std::string>{"[ERROR] " + message}));
    }
    std::string name;
    std::string reason;
    std::string classReason;
    LogCapture capture;
    // A second thread is needed because the throwing path is taken only off the main thread. The
    // captured strings are read after join, which orders the writes before the reads.
    std::thread([&] {
        try {
            knob->throwException(kInvalidTypeReason, typeDetail("QuorlCallback", "Number"),
                                 errorLocation("f", "/src/x.cpp", 3));
        } catch (const NativeException& e) {
            name = e.name();
            reason = e.reason();
        }
        try {
            ZyProxy::throwClassException(kInvalidArgCountReason);
        } catch (const NativeException& e) {
            classReason = e.name() + ": " + e.reason();
        }
    }).join();
    // The instance form's name ends with the proxy's class name. The class form below has only the
    // shared prefix.
    EXPECT_EQ(name, "org.vuvudidizerid.ZyTestKnobProxy");
    EXPECT_EQ(reason, message);
    // With no detail or location, the reason ends with two spaces.
    EXPECT_EQ(classReason, "org.vuvudidizerid: Invalid number of arguments to function.  ");
    // Both off-thread reports are logged too. This capture starts after the first scope closed, so
    // exactly two ERROR lines are expected.
    EXPECT_EQ(capture.count("[ERROR] "), 2u);
    // The third argument adds 'or nil' to the expected type.
    EXPECT_EQ(typeDetail("String", "Number", true), "expected: String or nil, was: Number");
}

// addEventListener receives the script arguments as one array. A non-function listener on the main
// thread is logged rather than thrown, and neither a listener nor a hook entry appears.
TEST(ZyProxyListeners, ANonFunctionOnTheMainThreadIsLoggedAndNothingIsAdded) {
    Trace trace;
    ZyTestKnobProxy::trace = &trace;
    Ref<ZyTestKnobProxy> knob = ZyProxy::make<ZyTestKnobProxy>(nullptr);
    LogCapture capture;
    EXPECT_NO_THROW(knob->addEventListener(Value(Array::create({Value("click"), Value(42)}))));
    ZyTestKnobProxy::trace = nullptr;
    EXPECT_TRUE(capture.contains("[ERROR] Invalid type passed to function. expected: QuorlCallback, was: "))
        << capture.text();
    EXPECT_FALSE(knob->hasListeners("click"));
    EXPECT_TRUE(trace.entries().empty());
}

// create throws on a nil context. Given one, the entry returns the same context and proxy it was
// built with, and type and removed can be set and read back.
TEST(ZyProxyListeners, ANilContextIsRefusedForAListenerEntry) {
    try {
        ListenerEntry::create(Value(), nullptr, nullptr);
        FAIL() << "no exception";
    } catch (const NativeException& e) {
        EXPECT_EQ(e.reason(), "context was nil");
    }
    Ref<CountingEvaluator> evaluator = CountingEvaluator::create();
    Ref<ZyProxy> proxy = ZyProxy::make(evaluator.ptr());
    Ref<ListenerEntry> entry = ListenerEntry::create(Value("f"), evaluator.ptr(), proxy.ptr());
    EXPECT_EQ(entry->context().get(), evaluator.ptr());
    EXPECT_EQ(entry->proxy().get(), proxy.ptr());
    entry->setType("tap");
    entry->setRemoved(true);
    EXPECT_EQ(entry->type(), "tap");
    EXPECT_TRUE(entry->removed());
}

// Scripts add, remove and receive listeners on a real script context.
class ZyProxyScriptTest : public ScriptedBridgeTest {
protected:
    // The trace is renewed before the bridge boots and the knob is made, so hooks fired during
    // setup land in a live Trace. The boot script defines the got array that later tests fill.
    void SetUp() override {
        ScriptedBridgeTest::SetUp();
        freshTrace();
        m_host = RecordingHost::create();
        m_bridge = boot(m_host, "knob.js", "var got = [];\n").ptr();
        m_knob = ZyProxy::make<ZyTestKnobProxy>(m_bridge.get());
        bind("knob", *m_knob);
    }
    void TearDown() override {
        ScriptedBridgeTest::TearDown();
        // m_traces is destroyed with the fixture, so the static pointer is cleared to keep it from
        // pointing into a freed list.
        ZyTestKnobProxy::trace = nullptr;
    }
    void bind(const std::string& name, ZyProxy& proxy) {
        // The proxy is wrapped from a counted reference and set as a global property inside
        // runOnScriptThread, where the context is used.
        RefPtr<Object> target(&proxy);
        runOnScriptThread(*m_bridge->quorlContext(), [&](QuorlContext& context) {
            JSGlobalContextRef ctx = context.context();
            JSObjectSetProperty(ctx, JSContextGetGlobalObject(ctx), ScriptText(name),
                                QuorlObject::wrap(target, context), kJSPropertyAttributeNone, nullptr);
        });
    }
    std::string js(const std::string& code) { return eval(*m_bridge, code); }
    // The knob's hooks go to a new, empty trace from here on.
    Trace& freshTrace() {
        // std::list keeps earlier Trace objects at fixed addresses as new ones are added, so a
        // pointer held in the static trace stays valid. A vector could move them.
        m_traces.emplace_back();
        ZyTestKnobProxy::trace = &m_traces.back();
        return m_traces.back();
    }
    Trace& trace() { return m_traces.back(); }

    std::list<Trace> m_traces;
    RefPtr<RecordingHost> m_host;
    RefPtr<QuorlBridge> m_bridge;
    RefPtr<ZyTestKnobProxy> m_knob;
};

// Each row checks several things: the script's text result by prefix, since the error text ends
// with a line number; the hook entries, written as added/removed, type and the listener count
// afterwards; the tap listeners left; and how many removals the host was told of.
TEST_F(ZyProxyScriptTest, AddAndRemoveRules) {
    struct Case {
        const char* name;
        const char* script;
        const char* result;
        std::vector<std::string> hooks;
        size_t left;
        int hostRemovals;
    } cases[] = {
        {"a non-function raises in the script",
         "try { knob.addEventListener('tap', 5); 'added' } catch (e) { String(e.message) }",
         "Invalid type passed to function. expected: QuorlCallback, was: Number  in addEventListener "
         "(ZyProxy.cpp:",
         {},
         0,
         0},
        {"a function is a listener even once Object.prototype has pop and concat",
         "Object.prototype.pop = Object.prototype.concat = function(){};"
         "try { var l = function(){}; knob.addEventListener('tap', l); knob.removeEventListener('tap', l); "
         "'ok' }"
         " finally { delete Object.prototype.pop; delete Object.prototype.concat; }",
         "ok",
         {"added tap 1", "removed tap 0"},
         0,
         1},
        {"the same function twice, one removal takes both",
         "function f(){}; knob.addEventListener('tap', f); knob.addEventListener('tap', f);"
         "knob.removeEventListener('tap', f); 'ok'",
         "ok",
         {"added tap 1", "added tap 2", "removed tap 0"},
         0,
         1},
        {"removing what was never added still tells the host",
         "knob.removeEventListener('tap', function(){}); 'ok'",
         "ok",
         {"removed tap 0"},
         0,
         1},
        {"removing one of two functions",
         "function g(){}; function h(){}; knob.addEventListener('tap', g); knob.addEventListener('tap', h);"
         "knob.removeEventListener('tap', g); 'ok'",
         "ok",
         {"added tap 1", "added tap 2", "removed tap 1"},
         1,
         1},
    };
    for (const Case& c : cases) {
        // g and h may be left over from the 'removing one of two functions' row. They are removed
        // first so each row starts with no tap listeners. The trace is then renewed so this
        // cleanup does not appear in the expected hooks.
        js("if (typeof g == 'function') { knob.removeEventListener('tap', g); "
           "knob.removeEventListener('tap', h); }");
        freshTrace();
        int before = m_host->removals();
        LogCapture capture;
        std::string result = js(c.script);
        // The pop/concat row restores Object.prototype in its finally block, so later rows see an
        // unmodified prototype.
        EXPECT_TRUE(result.starts_with(c.result)) << c.name << ": " << result;
        EXPECT_EQ(trace().entries(), c.hooks) << c.name;
        EXPECT_EQ(m_knob->listenerCount("tap"), c.left) << c.name;
        EXPECT_EQ(m_host->removals() - before, c.hostRemovals) << c.name;
    }
}

// 999 listeners are added in order. Every index that is not a multiple of three is removed, which
// leaves 333 (0, 3, … 996). fs[1] is then added again at the end, which makes 334. One fire must
// call them in that order, with 1 last.
TEST_F(ZyProxyScriptTest, ManyListenersKeepTheirOrderThroughRemovals) {
    // Two of every three go, which sweeps the list more than once on the way.
    js("var fs = [];"
       "for (var i = 0; i < 999; i++) (function (i) {"
       "  fs.push(function () { got.push(i); }); knob.addEventListener('many', fs[i]); })(i);"
       "for (var i = 0; i < 999; i++) if (i % 3) knob.removeEventListener('many', fs[i]);"
       "knob.addEventListener('many', fs[1]); 0");
    EXPECT_EQ(m_knob->listenerCount("many"), 334u);
    m_knob->fireEvent("many", Value());
    // Delivery is asynchronous, so the count is polled until all 334 calls have landed.
    ASSERT_TRUE(eventually([&] { return js("got.length") == "334"; })) << js("got.length");
    std::string expected;
    for (int i = 0; i < 999; i += 3)
        expected += std::to_string(i) + ",";
    EXPECT_EQ(js("got.join()"), expected + "1");
}

// Each listener receives a dictionary with the fired object's keys plus type and source. A
// non-dictionary payload gives only type and source, and a type with no listeners is dropped
// before it reaches the host.
TEST_F(ZyProxyScriptTest, EventsCarryTypeAndSourceInOneDictionary) {
    js("function a(e) { got.push('a:' + Object.keys(e).sort().join(',') + ':' + e.type + ':' + e.source + "
       "':' + e.x); }"
       "function b(e) { got.push('b:' + e.type + ':' + e.x); }"
       "knob.addEventListener('move', a); knob.addEventListener('move', b); 0");
    Ref<Dictionary> object = Dictionary::create({{"x", 1}});
    m_knob->fireEvent("move", Value(object));
    m_knob->fireEvent("move", Value("not a dictionary"));
    m_knob->fireEvent("unheard", Value(object));
    ASSERT_TRUE(eventually([&] { return js("got.length") == "4"; }));
    EXPECT_EQ(js("got.join('|')"), "a:source,type,x:move:[object ZyTestKnob]:1|b:move:1|"
                                   "a:source,type:move:[object ZyTestKnob]:undefined|b:move:undefined");
    EXPECT_EQ(object->size(), 1u); // the fired object itself is left alone

    // The host records each delivery. Both listeners of one fire share one dictionary, while the
    // next fire builds a new one.
    std::vector<Value> events = m_host->events();
    ASSERT_EQ(events.size(), 4u); // the unheard type never reached the host
    EXPECT_TRUE(events[0].same(events[1])) << "two listeners share one event dictionary";
    EXPECT_FALSE(events[0].same(events[2]));
}

TEST_F(ZyProxyScriptTest, ScriptsFireEventsAndReadTheText) {
    js("knob.addEventListener('ping', function(e) { got.push(e.type + e.n); }); 0");
    // Scripts can fire on the knob too. A fire without a payload leaves n undefined.
    js("knob.fireEvent('ping', {n: 1}); knob.fireEvent('ping'); 0");
    ASSERT_TRUE(eventually([&] { return js("got.length") == "2"; }));
    EXPECT_EQ(js("got.join(',')"), "ping1,pingundefined");
    EXPECT_EQ(js("String(knob) + ' ' + knob.toString()"), "[object ZyTestKnob] [object ZyTestKnob]");
    // A null written to a property reads back as null, not as undefined.
    EXPECT_EQ(js("knob.color = null; String(knob.color === null)"), "true");
    EXPECT_EQ(js("knob.size = 4; knob.size"), "4");
}

// What a script reads back of a value it wrote to a proxy or fired with an event: undefined,
// wherever it was, comes back as null.
TEST_F(ZyProxyScriptTest, UndefinedComesBackAsNullFromStoresAndEvents) {
    // show prints values so that undefined, null and holes can be told apart. Each row's value is
    // written to knob.held and read back, then sent in a fired event. Both paths must give the
    // same text. An object with function pop and concat and length 2 comes back as the array
    // [x,null]. One whose concat is not a function stays an object.
    js("function show(v) {"
       "  if (v === undefined) return 'undefined';"
       "  if (v === null || typeof v != 'object') return String(v);"
       "  var parts = [];"
       "  if (Array.isArray(v)) { for (var i = 0; i < v.length; i++) parts.push(show(v[i]));"
       "    return '[' + parts + ']'; }"
       "  for (var k in v) parts.push(k + ':' + show(v[k]));"
       "  return '{' + parts + '}';"
       "}"
       "knob.addEventListener('carry', function(e) { got.push(show(e.value)); }); 0");
    struct Case {
        const char* value;
        const char* back;
    } cases[] = {
        {"undefined", "null"},
        {"[1, undefined, 3]", "[1,null,3]"},
        {"[1, null, undefined]", "[1,null,null]"},
        {"[1, , 3]", "[1,null,3]"},
        {"({a: undefined, b: [undefined]})", "{a:null,b:[null]}"},
        {"({pop: function() {}, concat: function() {}, length: 2, 0: 'x'})", "[x,null]"},
        {"({concat: 1, length: 1, 0: 'x'})", "{0:x,concat:1,length:1}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(js(std::string("knob.held = ") + c.value + "; show(knob.held)"), c.back);
        // got is reset so that each row reads only its own delivery.
        js(std::string("got = []; knob.fireEvent('carry', {value: ") + c.value + "}); 0");
        EXPECT_TRUE(eventually([&] { return js("got.length") == "1"; }));
        EXPECT_EQ(js("got[0]"), c.back);
    }
}

// keep stores a callback in kept, outside the listener lists. fireEventToListener delivers to it
// directly, with type and source added and the given dictionary as this, and no listener list
// gains an entry.
TEST_F(ZyProxyScriptTest, OneCallbackOutsideTheListsGetsTheEventAndItsThisObject) {
    js("knob.keep(function(e) { got.push(e.type + ' ' + e.n + ' ' + e.source + ' ' + this.name); }); 0");
    ASSERT_TRUE(m_knob->kept.objectAs<QuorlCallback>());
    Ref<Dictionary> self = Dictionary::create({{"name", "me"}});
    m_knob->fireEventToListener("done", Value(Dictionary::create({{"n", 3}})), m_knob->kept, Value(self));
    EXPECT_TRUE(eventually([&] { return js("got.join()") == "done 3 [object ZyTestKnob] me"; }))
        << js("got.join()");
    EXPECT_FALSE(m_knob->hasListeners("done"));
}

TEST_F(ZyProxyScriptTest, FiringOnTheMainThreadReturnsBeforeTheListenerRuns) {
    ASSERT_TRUE(RunLoop::isMainThread());
    js("knob.addEventListener('tick', function(e) { got.push('tick'); }); 0");
    // The script thread is held, so the listener can only run after fireEvent has returned.
    auto gate = Latch::create();
    // holding opens once the script thread is running the blocking task, so fireEvent is called
    // only while that thread is busy.
    auto holding = Latch::create();
    m_bridge->quorlContext()->invokeOnThread([gate, holding](QuorlContext&) {
        holding->open();
        gate->wait();
    });
    ASSERT_TRUE(holding->waitFor(kPatience));
    m_knob->fireEvent("tick", Value());
    EXPECT_EQ(m_host->events().size(), 1u); // handed over and returned
    // Opening the gate lets the queued listener run.
    gate->open();
    EXPECT_TRUE(eventually([&] { return js("got.join()") == "tick"; }));
}

TEST_F(ZyProxyScriptTest, ShutdownTellsTheHostOfEveryListenerAndTearsDown) {
    js("knob.addEventListener('a', function(){}); knob.addEventListener('b', function(){}); 0");
    ASSERT_EQ(m_knob->listenerCount("a") + m_knob->listenerCount("b"), 2u);
    freshTrace();
    // Shutting the bridge down destroys the knob and clears its listeners and page context. The
    // hooks show each removal with 0 left, then contextDestroyed.
    shutDown(*m_bridge);
    EXPECT_TRUE(m_knob->destroyed());
    EXPECT_FALSE(m_knob->hasListeners("a"));
    EXPECT_FALSE(m_knob->pageContext());
    // Each listener is reported as it is removed and again as the proxy tears down.
    EXPECT_EQ(m_host->removals(), 4);
    EXPECT_EQ(trace().entries(),
              (std::vector<std::string>{"removed a 0", "removed b 0", "contextDestroyed"}));
}

// Teardown runs once however shutdown and the last release meet.
TEST(ZyProxyTeardown, ShutdownRacingTheLastReleaseTearsDownOnce) {
    // Each round gives a proxy two owners on two threads that start together. On odd rounds the
    // release thread also calls destroy. Registration and unregistration totals both equal to
    // kRounds mean one of each per proxy, whichever thread finished last.
    Ref<CountingEvaluator> evaluator = CountingEvaluator::create(RecordingHost::create());
    constexpr int kRounds = 200;
    for (int round = 0; round < kRounds; ++round) {
        RefPtr<ZyProxy> proxy = ZyProxy::make(evaluator.ptr());
        proxy->setValueForUndefinedKey(Value(round), "n");
        // Both threads wait on start so their work begins as close together as possible.
        auto start = Latch::create();
        RefPtr<ZyProxy> forShutdown = proxy;
        RefPtr<ZyProxy> forDestroy = proxy;
        // Dropping the local reference leaves the two thread copies as the test's only references.
        proxy = nullptr;
        std::thread shutdown([&, start] {
            start->wait();
            forShutdown->contextShutdown(Value(RefPtr<Object>(evaluator.ptr())));
            forShutdown = nullptr;
        });
        std::thread release([&, start] {
            start->wait();
            if (round % 2) forDestroy->destroy();
            forDestroy = nullptr; // the last release on some rounds
        });
        start->open();
        shutdown.join();
        release.join();
    }
    EXPECT_EQ(evaluator->registered.load(), kRounds);
    EXPECT_EQ(evaluator->unregistered.load(), kRounds);
}

// View setters.
TEST(ZyProxyViewSetters, SettersGetNilForNullAndRunOnTheMainThread) {
    // A with-object setter is set, the capitalized key and _:withObject:. A plain one is set, the
    // capitalized key and _:.
    EXPECT_EQ(WithObjectSetterForKey("title"), "setTitle_:withObject:");
    EXPECT_EQ(PlainSetterForKey("color"), "setColor_:");

    Ref<ZyTestKnobProxy> knob = ZyProxy::make<ZyTestKnobProxy>(nullptr);
    Ref<ZyTestDialView> view = ZyTestDialView::create();
    std::atomic<bool> done{false};
    // The pushes run off the main thread while the main run loop spins until done, so setters sent
    // to the main thread can run. The trace shows they ran there.
    std::thread script([&] {
        PushChangedValueToTarget(*view, "title", Value("old"), Value::null(), *knob);
        PushChangedValueToTarget(*view, "color", Value(), Value("red"), *knob);
        PushChangedValueToTarget(*view, "unknown", Value(), Value(1), *knob);
        done = true;
    });
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return done.load(); }, kPatience));
    script.join();
    // A null new value reaches the setter as nil, the properties argument is an empty dictionary,
    // and a key with no setter calls nothing.
    EXPECT_EQ(view->calls(), (std::vector<std::string>{"title nil {} on main", "color red on main"}));

    Ref<ZyTestDialView> fresh = ZyTestDialView::create();
    knob->setValueForUndefinedKey(Value("t"), "title");
    knob->setValueForUndefinedKey(Value::null(), "color");
    // Setters are called in the order the keys are given, and keys without a setter are skipped.
    // The stored null for color arrives as nil.
    PushAllProxyValuesToTarget(*fresh, {"color", "title", "missing"}, *knob);
    EXPECT_EQ(fresh->calls(), (std::vector<std::string>{"color nil on main", "title t {} on main"}));
}

} // namespace
} // namespace zy::test
