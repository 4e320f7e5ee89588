// Proxies made from a script: Zy.UI.createView() and Zy.UI.createTableViewRow({title}) in a
// script loop on the real bridge, a batch per iteration kept alive until the batch ends (so the
// live proxies grow as an application's do), each beside an engine floor run in the same
// iteration: a bare native function that reads the dictionary's "title" out of the engine and
// makes one object of a class carrying one allocation as private data. The proxies stay
// registered with their context until it ends, so later batches run with more alive: a cost
// that grows with them shows as a growing ratio between the 1,000 and 10,000 batches.

#include "Classes/script/QuorlContext.h"
#include "Classes/script/QuorlConversion.h"
#include "Classes/view/ZyUIViewProxy.h"
#include "platform/foundation/RunLoop.h"

#include "BenchScript.h"
#include "JscBaseline.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace zy {
namespace {

struct FloorThing {
    std::string title;
};

void floorThingFinalize(JSObjectRef object) {
    delete static_cast<FloorThing*>(JSObjectGetPrivate(object));
}

JSClassRef floorThingClass() {
    static const JSClassRef cls = [] {
        JSClassDefinition definition = kJSClassDefinitionEmpty;
        definition.className = "FloorThing";
        definition.finalize = floorThingFinalize;
        return JSClassCreate(&definition);
    }();
    return cls;
}

JSValueRef floorCreate(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[],
                       JSValueRef*) {
    auto* thing = new FloorThing;
    if (argc > 0 && JSValueIsObject(ctx, argv[0])) {
        JSObjectRef properties = JSValueToObject(ctx, argv[0], nullptr);
        JSValueRef title = JSObjectGetProperty(ctx, properties, ScriptText("title"), nullptr);
        if (JSValueIsString(ctx, title)) {
            JSStringRef text = JSValueToStringCopy(ctx, title, nullptr);
            size_t capacity = JSStringGetMaximumUTF8CStringSize(text);
            thing->title.resize(capacity);
            thing->title.resize(JSStringGetUTF8CString(text, thing->title.data(), capacity) - 1);
            JSStringRelease(text);
        }
    }
    return JSObjectMake(ctx, floorThingClass(), thing);
}

constexpr const char* kScript = R"(
    var kept = null;
    function views(n) {
        kept = [];
        for (var i = 0; i < n; i++) kept.push(Zy.UI.createView());
        kept = null;
        return true;
    }
    function rows(n) {
        kept = [];
        for (var i = 0; i < n; i++) kept.push(Zy.UI.createTableViewRow({title: 'Row ' + i}));
        kept = null;
        return true;
    }
    function floorViews(n) {
        kept = [];
        for (var i = 0; i < n; i++) kept.push(floorCreate());
        kept = null;
        return true;
    }
    function floorRows(n) {
        kept = [];
        for (var i = 0; i < n; i++) kept.push(floorCreate({title: 'Row ' + i}));
        kept = null;
        return true;
    }
)";

class CreateFixture {
public:
    CreateFixture() : m_script("zyrax-bench-create", kScript) {
        m_holder = ZyProxy::make<ZyUIViewProxy>(nullptr).ptr();
        m_script.boot(
            Dictionary::create({{"UI", Value(Dictionary::create({{"currentWindow", Value(m_holder)}}))}}));
        m_script.run([](QuorlContext& context) {
            JSGlobalContextRef ctx = context.context();
            JSObjectSetProperty(ctx, JSContextGetGlobalObject(ctx), ScriptText("floorCreate"),
                                JSObjectMakeFunctionWithCallback(ctx, nullptr, floorCreate),
                                kJSPropertyAttributeNone, nullptr);
        });
    }
    ~CreateFixture() {
        m_script.shutdown();
        m_holder->destroy();
        drainMain();
    }
    CreateFixture(const CreateFixture&) = delete;
    CreateFixture& operator=(const CreateFixture&) = delete;

    // Nanoseconds for one call of the script function, or a negative figure when it failed.
    double run(const std::string& function, int count) {
        std::string call = function + "(" + std::to_string(count) + ")";
        double ns = -1;
        m_script.run([&](QuorlContext& context) {
            auto start = std::chrono::steady_clock::now();
            Value done = context.evalJSAndWait(call);
            auto took = std::chrono::steady_clock::now() - start;
            if (done.isNumber() && done.toBool()) ns = std::chrono::duration<double, std::nano>(took).count();
        });
        return ns;
    }

    // Work the proxies sent to the main thread, outside the figures.
    void drainMain() {
        while (RunLoop::main().runOnce()) {
        }
    }

private:
    zybench::BenchScript m_script;
    RefPtr<ZyUIViewProxy> m_holder;
};

// The work a proxy sends to the main thread is drained after each round and reported apart
// (main_us_per_proxy). Ours and the floor alternate which goes first, so neither always finds the caches
// warm.
void runCreation(benchmark::State& state, const char* ours, const char* floor) {
    CreateFixture fixture;
    const int count = static_cast<int>(state.range(0));
    if (fixture.run(ours, count) < 0 || fixture.run(floor, count) < 0) {
        state.SkipWithError("script failed");
        return;
    }
    double oursNs = 0, floorNs = 0, mainNs = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        double a = 0, b = 0;
        if (oursFirst) {
            a = fixture.run(ours, count);
            b = fixture.run(floor, count);
        } else {
            b = fixture.run(floor, count);
            a = fixture.run(ours, count);
        }
        if (a < 0 || b < 0) state.SkipWithError("script failed");
        state.PauseTiming();
        auto drained = std::chrono::steady_clock::now();
        fixture.drainMain();
        mainNs +=
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - drained).count();
        state.ResumeTiming();
        oursNs += a;
        floorNs += b;
        oursFirst = !oursFirst;
    }
    double made = static_cast<double>(state.iterations()) * count;
    state.SetItemsProcessed(state.iterations() * count);
    zybench::reportRatio(state, oursNs / made);
    state.counters["us_per_proxy"] = oursNs / made / 1e3;
    state.counters["main_us_per_proxy"] = mainNs / made / 1e3;
    state.counters["floor_us"] = floorNs / made / 1e3;
    state.counters["ratio_to_floor"] = floorNs > 0 ? oursNs / floorNs : 0;
}

void BM_CreateViewFromScript(benchmark::State& state) {
    runCreation(state, "views", "floorViews");
}
void BM_CreateTableViewRowFromScript(benchmark::State& state) {
    runCreation(state, "rows", "floorRows");
}

BENCHMARK(BM_CreateViewFromScript)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();
BENCHMARK(BM_CreateTableViewRowFromScript)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

} // namespace
} // namespace zy
