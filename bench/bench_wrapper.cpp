// The cost of reaching native code from a script, each beside an engine floor measured in the
// same run: the same script loop over objects and functions made with the engine's C API alone,
// doing only what the rules require (a method read makes a new callable object carrying private
// data; arguments are read and a result made) and nothing of ours. Each path runs interleaved
// with its floor and reports "ratio_to_floor"; the floors also run alone, and every row carries
// its ratio to the raw callback of JscBaseline.
//
// Paths: a declared-property read, a method call with two arguments, a property-store read,
// an event delivered to a script listener, String.format with three values and L of a key
// that the strings table holds.
#include "JscBaseline.h"

#include "Classes/script/QuorlCallback.h"
#include "Classes/script/QuorlContext.h"
#include "Classes/script/QuorlConversion.h"
#include "Classes/script/QuorlObject.h"
#include "Classes/support/ZyLocale.h"
#include "platform/base/ClassRegistry.h"
#include "platform/base/Latch.h"
#include "platform/foundation/Bundle.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>

namespace {

using namespace zy;

// A small proxy: a declared property, a method and a property store.
class BenchTarget final : public Object {
    ZY_OBJECT(BenchTarget, Object)
public:
    static Ref<BenchTarget> create() { return adoptRef(new BenchTarget); }
    double width() const { return 2.5; }
    Value add(const Value& args) {
        if (!args.isArray() || args.array().size() < 2) return Value(0.0);
        return Value(args.array().at(0).toDouble() + args.array().at(1).toDouble());
    }
    Value valueForKey(const std::string& key) override {
        auto it = m_store.find(key);
        return it == m_store.end() ? Value() : it->second;
    }
    void setValueForKey(const Value& value, const std::string& key) override { m_store[key] = value; }

private:
    std::map<std::string, Value> m_store;
};

} // namespace

ZY_REGISTER_CLASS(BenchTarget,
                  [](auto& c) { c.property("width", &BenchTarget::width).method("add:", &BenchTarget::add); })

namespace {

std::string loopSource(const std::string& body, int calls) {
    return "(function(){ var s = 0; for (var i = 0; i < " + std::to_string(calls) + "; i++) s += " + body +
           "; return s; })()";
}

// A script loop over a wrapped target in a global context of the shared engine group.
class WrapperLoop {
public:
    WrapperLoop(const std::string& body, int calls) : m_context(QuorlContext::create()) {
        m_ctx = JSGlobalContextCreateInGroup(QuorlContext::contextGroup(), nullptr);
        Ref<BenchTarget> target = BenchTarget::create();
        target->setValueForKey(Value(1.5), "stored");
        JSObjectRef wrapper = QuorlObject::create(target, m_context.get())->makeScriptObject(m_ctx);
        JSObjectSetProperty(m_ctx, JSContextGetGlobalObject(m_ctx), ScriptText("w"), wrapper,
                            kJSPropertyAttributeNone, nullptr);
        m_script = createScriptString(loopSource(body, calls));
    }
    ~WrapperLoop() {
        JSStringRelease(m_script);
        JSGlobalContextRelease(m_ctx);
    }
    WrapperLoop(const WrapperLoop&) = delete;
    WrapperLoop& operator=(const WrapperLoop&) = delete;

    bool run() {
        JSValueRef exception = nullptr;
        JSEvaluateScript(m_ctx, m_script, nullptr, nullptr, 1, &exception);
        return exception == nullptr;
    }

private:
    Ref<QuorlContext> m_context;
    JSGlobalContextRef m_ctx = nullptr;
    JSStringRef m_script = nullptr;
};

// The engine floor of the wrapper paths. The object's property callback reads the name into a
// stack buffer (the cheapest way the C API gives to look at a name) and answers every name:
// "add" with a new object of a callable class carrying private data, made for every read as
// the rules demand of a method; anything else with a number. The call callback reads two
// numbers and returns their sum. Each C API call inside a callback takes the engine's lock
// again (the engine drops it around callbacks), as ours do.
struct FloorMethod {
    int calls = 0;
};
FloorMethod g_floorMethod;

// Every name is read, as any dispatch by name must.
bool nameIs(JSStringRef name, std::string_view expected) {
    char buffer[64];
    size_t length = JSStringGetLength(name);
    if (length >= sizeof buffer) return false;
    size_t written = JSStringGetUTF8CString(name, buffer, sizeof buffer);
    return written == length + 1 && std::string_view(buffer, length) == expected;
}

JSValueRef floorAdd(JSContextRef ctx, JSObjectRef function, JSObjectRef, size_t argc, const JSValueRef argv[],
                    JSValueRef*) {
    auto* method = static_cast<FloorMethod*>(JSObjectGetPrivate(function));
    if (method) ++method->calls;
    double sum = 0;
    for (size_t i = 0; i < argc && i < 2; ++i) {
        if (JSValueGetType(ctx, argv[i]) == kJSTypeNumber) sum += JSValueToNumber(ctx, argv[i], nullptr);
    }
    return JSValueMakeNumber(ctx, sum);
}

void floorFinalize(JSObjectRef) {}

JSClassRef floorFunctionClass() {
    static const JSClassRef cls = [] {
        JSClassDefinition definition = kJSClassDefinitionEmpty;
        definition.attributes = kJSClassAttributeNoAutomaticPrototype;
        definition.className = "FloorFunction";
        definition.finalize = floorFinalize;
        definition.callAsFunction = floorAdd;
        return JSClassCreate(&definition);
    }();
    return cls;
}

JSValueRef floorGet(JSContextRef ctx, JSObjectRef object, JSStringRef name, JSValueRef*) {
    // What the object stands for, as any object carrying private data must be asked.
    if (!JSObjectGetPrivate(object)) return JSValueMakeUndefined(ctx);
    if (nameIs(name, "add")) return JSObjectMake(ctx, floorFunctionClass(), &g_floorMethod);
    return JSValueMakeNumber(ctx, 2.5);
}

JSClassRef floorObjectClass() {
    static const JSClassRef cls = [] {
        JSClassDefinition definition = kJSClassDefinitionEmpty;
        definition.attributes = kJSClassAttributeNoAutomaticPrototype;
        definition.className = "Floor";
        definition.getProperty = floorGet;
        return JSClassCreate(&definition);
    }();
    return cls;
}

class EngineFloorLoop {
public:
    EngineFloorLoop(const std::string& body, int calls) {
        m_ctx = JSGlobalContextCreateInGroup(QuorlContext::contextGroup(), nullptr);
        JSObjectSetProperty(m_ctx, JSContextGetGlobalObject(m_ctx), ScriptText("w"),
                            JSObjectMake(m_ctx, floorObjectClass(), &g_floorMethod), kJSPropertyAttributeNone,
                            nullptr);
        m_script = createScriptString(loopSource(body, calls));
    }
    ~EngineFloorLoop() {
        JSStringRelease(m_script);
        JSGlobalContextRelease(m_ctx);
    }
    EngineFloorLoop(const EngineFloorLoop&) = delete;
    EngineFloorLoop& operator=(const EngineFloorLoop&) = delete;

    bool run() {
        JSValueRef exception = nullptr;
        JSEvaluateScript(m_ctx, m_script, nullptr, nullptr, 1, &exception);
        return exception == nullptr;
    }

private:
    JSGlobalContextRef m_ctx = nullptr;
    JSStringRef m_script = nullptr;
};

// A started script context with the global functions bound and a strings table holding the
// key "hello". Work runs on its script thread; the caller waits for it.
class ScriptThreadFixture {
public:
    ScriptThreadFixture() {
        char pattern[] = "/tmp/zyrax-bench-wrapper-XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        m_root = pattern;
        std::filesystem::create_directories(m_root / "en.lproj");
        std::ofstream(m_root / "en.lproj" / "Localizable.strings") << "\"hello\" = \"Hello\";\n";
        Bundle::main().setResourcePath(m_root);
        ZyLocale::instance().setLocale("en");
        m_context->start();
        run([](QuorlContext&) {});
    }
    ~ScriptThreadFixture() {
        m_context->stop();
        m_context->endedLatch()->waitFor(std::chrono::seconds(10));
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }
    ScriptThreadFixture(const ScriptThreadFixture&) = delete;
    ScriptThreadFixture& operator=(const ScriptThreadFixture&) = delete;

    template <class Fn> void run(Fn fn) {
        auto done = Latch::create();
        m_context->invokeOnThread([&fn](QuorlContext& context) { fn(context); }, RefPtr<Latch>(done.ptr()));
        if (!done->waitFor(std::chrono::seconds(60))) std::abort(); // the work refers to this frame
    }

    static ScriptThreadFixture& shared() {
        static auto* fixture = new ScriptThreadFixture; // lives until the process ends
        return *fixture;
    }

private:
    std::filesystem::path m_root;
    Ref<QuorlContext> m_context = QuorlContext::create();
};

// The engine floor of a global function: reads its arguments out of the engine (strings copied
// out, numbers read) and returns its first argument as a new string.
JSValueRef floorTextFunction(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[],
                             JSValueRef*) {
    JSStringRef first = nullptr;
    double numbers = 0;
    for (size_t i = 0; i < argc; ++i) {
        switch (JSValueGetType(ctx, argv[i])) {
        case kJSTypeNumber:
            numbers += JSValueToNumber(ctx, argv[i], nullptr);
            break;
        case kJSTypeString: {
            JSStringRef text = JSValueToStringCopy(ctx, argv[i], nullptr);
            if (!first) {
                first = text;
            } else {
                JSStringRelease(text);
            }
            break;
        }
        default:
            break;
        }
    }
    if (!first) return JSValueMakeNumber(ctx, numbers);
    JSValueRef result = JSValueMakeString(ctx, first);
    JSStringRelease(first);
    return result;
}

// A script loop in the fixture's context; "floorFormat" and "floorL" stand beside String.format
// and L.
class GlobalFunctionLoop {
public:
    GlobalFunctionLoop(const std::string& body, int calls) : m_source(loopSource(body, calls)) {
        fixture().run([](QuorlContext& context) {
            JSGlobalContextRef ctx = context.context();
            JSObjectRef global = JSContextGetGlobalObject(ctx);
            JSObjectSetProperty(ctx, global, ScriptText("floorL"),
                                JSObjectMakeFunctionWithCallback(ctx, nullptr, floorTextFunction),
                                kJSPropertyAttributeNone, nullptr);
            JSObjectSetProperty(ctx, global, ScriptText("floorFormat"),
                                JSObjectMakeFunctionWithCallback(ctx, nullptr, floorTextFunction),
                                kJSPropertyAttributeNone, nullptr);
        });
    }

    bool run() {
        bool ok = false;
        fixture().run([&](QuorlContext& context) {
            JSGlobalContextRef ctx = context.context();
            JSValueRef exception = nullptr;
            JSEvaluateScript(ctx, ScriptText(m_source), nullptr, nullptr, 1, &exception);
            ok = exception == nullptr;
        });
        return ok;
    }

private:
    static ScriptThreadFixture& fixture() { return ScriptThreadFixture::shared(); }
    std::string m_source;
};

// Events delivered to a script listener on the script thread, without the queue's hand-over:
// ours makes an event of a dictionary payload and invokes it (the callback converts the payload
// and calls the listener); the floor makes the same payload object with the C API and calls the
// listener directly.
class EventLoop {
public:
    EventLoop(bool floor, int calls) : m_floor(floor), m_calls(calls) {}

    bool run() {
        bool ok = true;
        ScriptThreadFixture::shared().run([&](QuorlContext& context) { ok = deliver(context); });
        return ok;
    }

private:
    bool deliver(QuorlContext& context) {
        JSGlobalContextRef ctx = context.context();
        JSValueRef exception = nullptr;
        JSValueRef listener =
            JSEvaluateScript(ctx, ScriptText("var delivered = 0; (function(e) { delivered += e.x; })"),
                             nullptr, nullptr, 1, &exception);
        if (exception || !listener) return false;
        JSObjectRef function = JSValueToObject(ctx, listener, nullptr);
        if (m_floor) {
            ScriptText x("x");
            for (int i = 0; i < m_calls; ++i) {
                JSObjectRef payload = JSObjectMake(ctx, nullptr, nullptr);
                JSObjectSetProperty(ctx, payload, x, JSValueMakeNumber(ctx, 1), kJSPropertyAttributeNone,
                                    nullptr);
                JSValueRef argument = payload;
                JSObjectCallAsFunction(ctx, function, nullptr, 1, &argument, &exception);
                if (exception) return false;
            }
        } else {
            Ref<QuorlCallback> callback =
                QuorlCallback::create(listener, JSContextGetGlobalObject(ctx), context);
            Ref<Array> args = Array::create({Value(Dictionary::create({{"x", 1}}))});
            for (int i = 0; i < m_calls; ++i)
                context.invoke(QuorlEvent::create(callback, args, Value()).get());
        }
        JSValueRef delivered = JSEvaluateScript(ctx, ScriptText("delivered"), nullptr, nullptr, 1, nullptr);
        return delivered && JSValueToNumber(ctx, delivered, nullptr) == m_calls;
    }

    bool m_floor;
    int m_calls;
};

constexpr int kCalls = 10000;

template <class Loop, class... Args> void runLoop(benchmark::State& state, Args&&... args) {
    Loop loop(std::forward<Args>(args)..., kCalls);
    if (!loop.run()) {
        state.SkipWithError("script failed");
        return;
    }
    zybench::timeCalls(state, loop, kCalls);
}

// A path timed with its floor run beside it in every iteration, so that both see the same
// machine: "ratio_to_floor" is the figure that a change to the path must keep.
template <class Loop, class Floor> void runAgainstFloor(benchmark::State& state, Loop& loop, Floor& floor) {
    if (!loop.run() || !floor.run()) {
        state.SkipWithError("script failed");
        return;
    }
    double ours = 0;
    double theirs = 0;
    auto timed = [&state](auto& script, const char* failure) {
        auto start = std::chrono::steady_clock::now();
        if (!script.run()) state.SkipWithError(failure);
        return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    };
    // The order alternates, so that neither side always runs with the other's traces in the caches.
    bool oursFirst = true;
    for (auto _ : state) {
        if (oursFirst) {
            ours += timed(loop, "script failed");
            theirs += timed(floor, "floor script failed");
        } else {
            theirs += timed(floor, "floor script failed");
            ours += timed(loop, "script failed");
        }
        oursFirst = !oursFirst;
    }
    double runs = static_cast<double>(state.iterations()) * kCalls;
    state.SetItemsProcessed(state.iterations() * kCalls);
    zybench::reportRatio(state, ours / runs);
    state.counters["floor_ns"] = theirs / runs;
    state.counters["ratio_to_floor"] = theirs > 0 ? ours / theirs : 0;
}

void BM_WrapperDeclaredPropertyRead(benchmark::State& state) {
    WrapperLoop loop("w.width", kCalls);
    EngineFloorLoop floor("w.width", kCalls);
    runAgainstFloor(state, loop, floor);
}
void BM_WrapperPropertyStoreRead(benchmark::State& state) {
    WrapperLoop loop("w.stored", kCalls);
    EngineFloorLoop floor("w.stored", kCalls);
    runAgainstFloor(state, loop, floor);
}
void BM_EngineFloorPropertyRead(benchmark::State& state) {
    runLoop<EngineFloorLoop>(state, "w.width");
}
void BM_WrapperMethodCallTwoArguments(benchmark::State& state) {
    WrapperLoop loop("w.add(i, 2)", kCalls);
    EngineFloorLoop floor("w.add(i, 2)", kCalls);
    runAgainstFloor(state, loop, floor);
}
void BM_EngineFloorMethodCallTwoArguments(benchmark::State& state) {
    runLoop<EngineFloorLoop>(state, "w.add(i, 2)");
}
void BM_EventDelivery(benchmark::State& state) {
    EventLoop loop(false, kCalls);
    EventLoop floor(true, kCalls);
    runAgainstFloor(state, loop, floor);
}
void BM_GlobalStringFormatThreeValues(benchmark::State& state) {
    GlobalFunctionLoop loop("String.format('%s: %d of %s', 'page', i, 'many').length", kCalls);
    GlobalFunctionLoop floor("floorFormat('%s: %d of %s', 'page', i, 'many').length", kCalls);
    runAgainstFloor(state, loop, floor);
}
void BM_GlobalLocalizePresentKey(benchmark::State& state) {
    GlobalFunctionLoop loop("L('hello').length", kCalls);
    GlobalFunctionLoop floor("floorL('hello').length", kCalls);
    runAgainstFloor(state, loop, floor);
}

} // namespace

BENCHMARK(BM_WrapperDeclaredPropertyRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WrapperPropertyStoreRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineFloorPropertyRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WrapperMethodCallTwoArguments)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineFloorMethodCallTwoArguments)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EventDelivery)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GlobalStringFormatThreeValues)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GlobalLocalizePresentKey)->Unit(benchmark::kMicrosecond);
