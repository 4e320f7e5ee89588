// The cost of reaching a native object through its script wrapper, as a ratio to the raw
// engine callback measured in the same run: a declared-property read, a method call with two
// arguments and a property-store read.
#include "JscBaseline.h"

#include "Classes/script/QuorlContext.h"
#include "Classes/script/QuorlConversion.h"
#include "Classes/script/QuorlObject.h"
#include "platform/base/ClassRegistry.h"

#include <chrono>
#include <map>
#include <string>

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

// A script loop over a wrapped target in a global context of the shared engine group.
class WrapperLoop {
public:
    WrapperLoop(const std::string& body, int calls) : m_context(QuorlContext::create()), m_calls(calls) {
        m_ctx = JSGlobalContextCreateInGroup(QuorlContext::contextGroup(), nullptr);
        Ref<BenchTarget> target = BenchTarget::create();
        target->setValueForKey(Value(1.5), "stored");
        JSObjectRef wrapper = QuorlObject::create(target, m_context.get())->makeScriptObject(m_ctx);
        JSObjectSetProperty(m_ctx, JSContextGetGlobalObject(m_ctx), ScriptText("w"), wrapper,
                            kJSPropertyAttributeNone, nullptr);
        std::string source = "(function(){ var s = 0; for (var i = 0; i < " + std::to_string(calls) +
                             "; i++) s += " + body + "; return s; })()";
        m_script = createScriptString(source);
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
    int m_calls;
};

// What the engine's C API itself costs for the same script text, without any of our code: an
// object of a class whose property callback answers every name, with a function made once
// whose callback checks and reads two numbers and makes its result. Each C API call made
// inside a callback takes the engine's lock again, which the engine drops around callbacks.
JSValueRef floorAdd(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[],
                    JSValueRef*) {
    double sum = 0;
    for (size_t i = 0; i < argc && i < 2; ++i) {
        if (JSValueGetType(ctx, argv[i]) == kJSTypeNumber) sum += JSValueToNumber(ctx, argv[i], nullptr);
    }
    return JSValueMakeNumber(ctx, sum);
}

JSObjectRef g_floorAdd = nullptr;

JSValueRef floorGet(JSContextRef ctx, JSObjectRef, JSStringRef name, JSValueRef*) {
    if (JSStringIsEqualToUTF8CString(name, "add")) return g_floorAdd;
    return JSValueMakeNumber(ctx, 2.5);
}

class EngineFloorLoop {
public:
    EngineFloorLoop(const std::string& body, int calls) {
        m_ctx = JSGlobalContextCreateInGroup(QuorlContext::contextGroup(), nullptr);
        JSClassDefinition definition = kJSClassDefinitionEmpty;
        definition.className = "Floor";
        definition.getProperty = floorGet;
        m_class = JSClassCreate(&definition);
        g_floorAdd = JSObjectMakeFunctionWithCallback(m_ctx, nullptr, floorAdd);
        JSValueProtect(m_ctx, g_floorAdd);
        JSObjectSetProperty(m_ctx, JSContextGetGlobalObject(m_ctx), ScriptText("w"),
                            JSObjectMake(m_ctx, m_class, nullptr), kJSPropertyAttributeNone, nullptr);
        std::string source = "(function(){ var s = 0; for (var i = 0; i < " + std::to_string(calls) +
                             "; i++) s += " + body + "; return s; })()";
        m_script = createScriptString(source);
    }
    ~EngineFloorLoop() {
        JSValueUnprotect(m_ctx, g_floorAdd);
        g_floorAdd = nullptr;
        JSStringRelease(m_script);
        JSClassRelease(m_class);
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
    JSClassRef m_class = nullptr;
    JSStringRef m_script = nullptr;
};

template <class Loop> void runLoop(benchmark::State& state, const std::string& body) {
    const int calls = 10000;
    Loop loop(body, calls);
    if (!loop.run()) {
        state.SkipWithError("script failed");
        return;
    }
    zybench::timeCalls(state, loop, calls);
}

void BM_WrapperDeclaredPropertyRead(benchmark::State& state) {
    runLoop<WrapperLoop>(state, "w.width");
}
void BM_EngineFloorPropertyRead(benchmark::State& state) {
    runLoop<EngineFloorLoop>(state, "w.width");
}
void BM_EngineFloorMethodCallTwoArguments(benchmark::State& state) {
    runLoop<EngineFloorLoop>(state, "w.add(i, 2)");
}
void BM_WrapperMethodCallTwoArguments(benchmark::State& state) {
    runLoop<WrapperLoop>(state, "w.add(i, 2)");
}
void BM_WrapperPropertyStoreRead(benchmark::State& state) {
    runLoop<WrapperLoop>(state, "w.stored");
}

} // namespace

BENCHMARK(BM_WrapperDeclaredPropertyRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WrapperMethodCallTwoArguments)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WrapperPropertyStoreRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineFloorPropertyRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineFloorMethodCallTwoArguments)->Unit(benchmark::kMicrosecond);
