/*
 * Tests module factories, module notification observers and the host. Factory names on a module
 * resolve to registered proxy classes, which are cached per factory. The host keeps contexts by
 * token and makes a single instance per module name, even under concurrent requests and slow
 * start-ups. It also reads its start page and stylesheet from the bundle. The global StartupGates
 * let tests hold a module's startup open to observe who waits for it. The scripted fixtures boot
 * several bridges on one host to show a module shared between contexts.
 */
#include "ZyTestClasses.h"
#include "ZyTestSupport.h"

#include "Classes/runtime/ClassKinds.h"
#include "Classes/runtime/TopZyModule.h"
#include "Classes/script/QuorlConversion.h"
#include "Classes/support/ZyStylesheet.h"
#include "platform/base/ClassRegistry.h"
#include "platform/base/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/URL.h"

#include <gtest/gtest.h>

#include <future>

namespace zy::test {
namespace {

// A factory name makes the class "<prefix><module><rest>Proxy", and only a registered proxy.
TEST(ZyModuleFactory, FactoryNamesMakeRegisteredProxiesOnly) {
    Ref<RecordingHost> host = RecordingHost::create();
    Ref<CountingEvaluator> evaluator = CountingEvaluator::create(host);
    struct Case {
        const char* loaderName; // empty for a built-in module
        const char* factory;
        const char* made;    // class name, or null for an error
        const char* warning; // the class name in the warning
    } cases[] = {
        {"", "createWidget", "ZyProbeWidgetProxy", nullptr},
        {"GizmoModule", "createWidget", "GizmoWidgetProxy", nullptr},
        {"Gizmo", "createWidget", "GizmoWidgetProxy", nullptr},
        {"", "createNothing", nullptr, "ZyProbeNothingProxy"},
        {"", "createGadget", nullptr, "ZyProbeGadgetProxy"}, // fits the name, not registered as a proxy
        {"", "createStray", nullptr, "ZyProbeStrayProxy"},   // registered as a proxy, not a ZyProxy
        {"", "makeWidget", nullptr, nullptr},                // no "create" at all
    };
    for (const Case& c : cases) {
        Ref<ProbeModule> module = ZyProxy::make<ProbeModule>(evaluator.ptr());
        // "GizmoModule" and "Gizmo" both give the prefix "Gizmo", so a trailing "Module" in the
        // loader name is dropped.
        if (*c.loaderName) module->setName(c.loaderName);
        LogCapture capture;
        // A failing name fails on both calls and warns each time, which is why the warning count
        // is 2.
        for (int call = 0; call < 2; ++call) { // the second call goes through the cache, or fails again
            if (c.made) {
                // The third argument is the calling context. The made proxy belongs to it.
                Value made = module->createProxy(Value(), c.factory, Value(RefPtr<Object>(evaluator.ptr())));
                ASSERT_TRUE(made.object()) << c.factory;
                EXPECT_EQ(made.object()->className(), c.made) << c.loaderName << " " << c.factory;
            } else {
                try {
                    module->createProxy(Value(), c.factory, Value());
                    ADD_FAILURE() << c.factory << " made something";
                } catch (const NativeException& e) {
                    EXPECT_EQ(e.name(), "org.vuvudidizerid.module");
                    // The reason names the factory as written and the module's class.
                    EXPECT_EQ(e.reason(), format("invalid method (%@) passed to ProbeModule", c.factory));
                }
            }
        }
        if (c.warning) {
            EXPECT_EQ(capture.count(format("[WARN] attempted to load: %@", c.warning)), 2u) << capture.text();
        } else {
            // A name without "create" forms no class name, so nothing is warned.
            EXPECT_FALSE(capture.contains("[WARN]")) << capture.text();
        }
    }
}

TEST(ZyModuleFactory, TheSecondCallUsesTheCachedClassAndTheCallersContext) {
    Ref<RecordingHost> host = RecordingHost::create();
    Ref<CountingEvaluator> moduleContext = CountingEvaluator::create(host);
    Ref<CountingEvaluator> caller = CountingEvaluator::create(host);
    Ref<ProbeModule> module = ZyProxy::make<ProbeModule>(moduleContext.ptr());
    // The first call caches the class for createWidget under the module's name at that time.
    module->createProxy(Value(), "createWidget", Value(RefPtr<Object>(caller.ptr())));
    module->setName("Gizmo"); // would now name GizmoWidgetProxy
    Trace trace;
    ZyTestKnobProxy::trace = &trace;
    // The first element's dictionary supplies properties for the new proxy, such as label.
    Value args(Array::create({Value(Dictionary::create({{"first", "f"}, {"label", "l"}})), Value()}));
    Value made = module->createProxy(args, "createWidget", Value(RefPtr<Object>(caller.ptr())));
    ZyTestKnobProxy::trace = nullptr;
    auto* widget = made.objectAs<ZyProbeWidgetProxy>();
    ASSERT_TRUE(widget);
    EXPECT_EQ(widget->valueForUndefinedKey("label").stringOr(), "l");
    EXPECT_EQ(widget->pageContext().get(), caller.ptr());
    // The caller registered the proxies made on each of the two calls, and the module context
    // registered only the module.
    EXPECT_EQ(caller->registered.load(), 2);
    EXPECT_EQ(moduleContext->registered.load(), 1); // the module itself
}

TEST(ZyModuleNotifications, ObserversGoBeforeTheModuleIsTornDown) {
    auto& center = NotificationCenter::defaultCenter();
    size_t observers = center.observerCount("ZySuspend");
    Ref<ProbeModule> module = ZyProxy::make<ProbeModule>(nullptr);
    // Making the module adds an observer for ZySuspend.
    EXPECT_EQ(center.observerCount("ZySuspend"), observers + 1);
    EXPECT_EQ(center.observerCount("ZyShutdown"), center.observerCount("ZyResumed"));
    center.post("ZySuspend");
    module->destroy();
    EXPECT_EQ(center.observerCount("ZySuspend"), observers);
    // Posted after destroy and not heard, so only the first post is in heard.
    center.post("ZySuspend");
    EXPECT_EQ(module->heard.entries(), (std::vector<std::string>{"suspend ZySuspend"}));
}

TEST(ZyHostContexts, ContextsAreKeptByToken) {
    Ref<ZyHost> host = ZyHost::create();
    Ref<CountingEvaluator> first = CountingEvaluator::create();
    Ref<CountingEvaluator> second = CountingEvaluator::create();
    host->registerContext(*first, "w1");
    EXPECT_EQ(host->contextForToken("w1").get(), first.ptr());
    // Unregistering removes a token only if it belongs to the given context.
    host->unregisterContext(*second, "w1"); // not the one registered: stays
    EXPECT_EQ(host->contextForToken("w1").get(), first.ptr());
    host->registerContext(*second, "w1");
    EXPECT_EQ(host->contextForToken("w1").get(), second.ptr());
    host->unregisterContext(*second, "w1");
    EXPECT_FALSE(host->contextForToken("w1"));
    EXPECT_FALSE(host->contextForToken("never"));
    EXPECT_EQ(host->appID(), "com.velmora.viewer");
}

// Modules whose start-up the test holds: each says it began, then waits for its gate. The
// Lurking module's start-up asks for the Hatching module (as a module may).
struct StartupGates {
    // made counts startups. began opens when startup is entered. gate blocks startup until the
    // test opens it.
    std::atomic<int> made{0};
    Ref<Latch> began = Latch::create();
    Ref<Latch> gate = Latch::create();
    // Fresh latches, so each test starts with both closed.
    void reset() {
        made = 0;
        began = Latch::create();
        gate = Latch::create();
    }
};
StartupGates g_hatching, g_lurking;
// Tells LurkingModule which host to ask during its startup. g_lurkingSaw keeps what that request
// returned.
ZyHost* g_lurkingHost = nullptr;
RefPtr<ZyModule> g_lurkingSaw;

class HatchingModule final : public ZyModule {
    ZY_OBJECT(HatchingModule, ZyModule)
public:
    void startup() override {
        ++g_hatching.made;
        g_hatching.began->open();
        EXPECT_TRUE(g_hatching.gate->waitFor(kPatience));
        ZyModule::startup();
    }
};

class LurkingModule final : public ZyModule {
    ZY_OBJECT(LurkingModule, ZyModule)
public:
    void startup() override {
        ++g_lurking.made;
        g_lurking.began->open();
        EXPECT_TRUE(g_lurking.gate->waitFor(kPatience));
        // Asks for Hatching while Hatching may still be starting up. The test expects this to wait
        // and then get the finished instance.
        g_lurkingSaw = g_lurkingHost->moduleNamed("Hatching", pageContext().get());
        ZyModule::startup();
    }
};

// The module kind with a default factory lets the host make these classes by name.
ZY_REGISTER_CLASS(HatchingModule,
                  [](ClassBuilder<HatchingModule>& c) { c.kind(KindModule).defaultFactory(); })
ZY_REGISTER_CLASS(LurkingModule, [](ClassBuilder<LurkingModule>& c) { c.kind(KindModule).defaultFactory(); })

TEST(ZyHostModules, ThreadsAskingForOneNameGetOneInstanceAndASlowStartHoldsUpNoOtherName) {
    Ref<RecordingHost> host = RecordingHost::create();
    Ref<CountingEvaluator> evaluator = CountingEvaluator::create(host);
    g_hatching.reset();
    g_lurking.reset();
    g_lurkingHost = host.ptr();
    auto ask = [&](const char* name) {
        // Each request runs moduleNamed on its own thread and returns its result through a future.
        return std::async(std::launch::async, [&, name] { return host->moduleNamed(name, evaluator.ptr()); });
    };
    auto first = ask("Hatching");
    // The second request is made only after the first has entered startup, so it must wait for
    // that startup rather than make another instance.
    ASSERT_TRUE(g_hatching.began->waitFor(kPatience));
    auto second = ask("Hatching"); // waits for the first, which is still starting up

    // Another name is made meanwhile, on this thread and on another.
    RefPtr<ZyModule> probe = host->moduleNamed("Probe", evaluator.ptr());
    ASSERT_TRUE(probe);
    EXPECT_EQ(ask("Probe").get(), probe);
    // Probe was made while Hatching was blocked, and the second Hatching request is still pending
    // after 50 ms.
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);

    // A module whose start-up asks for the one still starting waits for it.
    auto lurking = ask("Lurking");
    ASSERT_TRUE(g_lurking.began->waitFor(kPatience));
    // Lurking's gate opens before Hatching's, so its request for Hatching must wait for Hatching
    // to finish.
    g_lurking.gate->open();

    g_hatching.gate->open();
    RefPtr<ZyModule> module = first.get();
    ASSERT_TRUE(module);
    EXPECT_EQ(second.get(), module);
    EXPECT_EQ(host->cachedModule("Hatching"), module);
    // Three requests for Hatching made one instance.
    EXPECT_EQ(g_hatching.made.load(), 1);
    ASSERT_TRUE(lurking.get());
    EXPECT_EQ(g_lurkingSaw, module);
    EXPECT_EQ(g_lurking.made.load(), 1);
    // Released, so the global does not keep the module past the test.
    g_lurkingSaw = nullptr;
}

// A module whose start-up asks for itself gets nothing rather than waiting for ever.
RefPtr<ZyModule> g_selfSaw;
bool g_selfAsked = false;
class SelfishModule final : public ZyModule {
    ZY_OBJECT(SelfishModule, ZyModule)
public:
    void startup() override {
        g_selfAsked = true;
        // Asking for itself while starting returns null instead of blocking for ever.
        g_selfSaw = ZyHost::defaultHost()->moduleNamed("Selfish", nullptr);
        ZyModule::startup();
    }
};
ZY_REGISTER_CLASS(SelfishModule, [](ClassBuilder<SelfishModule>& c) { c.kind(KindModule).defaultFactory(); })

TEST(ZyHostModules, AModuleAskingForItselfWhileStartingGetsNothing) {
    RefPtr<ZyModule> module = ZyHost::defaultHost()->moduleNamed("Selfish", nullptr);
    ASSERT_TRUE(module);
    EXPECT_TRUE(g_selfAsked);
    EXPECT_FALSE(g_selfSaw);
    // Once startup finished, later requests get the cached instance.
    EXPECT_EQ(ZyHost::defaultHost()->moduleNamed("Selfish", nullptr), module);
}

class ZyHostStartTest : public ScriptedBridgeTest {};

// A relative start page resolves inside the bundle directory, and the base URL is the start page's
// directory. An absolute path is taken as it is. A path leading out of the bundle yields neither
// URL.
TEST_F(ZyHostStartTest, TheStartPageComesFromTheEnvironmentInsideTheBundle) {
    const std::string bundle = (m_root / "bundle").string();
    struct Case {
        const char* startPage; // null: unset
        std::string startURL;  // empty: none
        std::string baseURL;
    } cases[] = {
        {nullptr, "file://" + bundle + "/app.js", "file://" + bundle + "/"},
        {"pages/start.js", "file://" + bundle + "/pages/start.js", "file://" + bundle + "/pages/"},
        {"/elsewhere/abs.js", "file:///elsewhere/abs.js", "file:///elsewhere/"},
        {"../outside.js", "", ""},
    };
    for (const Case& c : cases) {
        if (c.startPage)
            setenv("ZY_STARTPAGE", c.startPage, 1);
        else
            unsetenv("ZY_STARTPAGE");
        // A fresh host is made after the variable is set for each case.
        Ref<ZyHost> host = ZyHost::create();
        RefPtr<URL> start = host->startURL();
        RefPtr<URL> base = host->baseURL();
        EXPECT_EQ(start ? start->absoluteString() : "", c.startURL)
            << (c.startPage ? c.startPage : "(unset)");
        EXPECT_EQ(base ? base->absoluteString() : "", c.baseURL) << (c.startPage ? c.startPage : "(unset)");
    }
    unsetenv("ZY_STARTPAGE");
}

TEST_F(ZyHostStartTest, TheStylesheetIsReadFromTheBundle) {
    write("stylesheet.plist", R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>classes</key><dict><key>app</key><dict><key>big</key><dict><key>width</key><integer>9</integer></dict></dict></dict></dict></plist>)");
    LogCapture capture;
    Ref<ZyHost> host = ZyHost::create();
    // The host logs this line and reads bundle/stylesheet.plist when it is made.
    EXPECT_TRUE(capture.contains("[DEBUG] reading stylesheet from: " +
                                 (m_root / "bundle/stylesheet.plist").string()));
    // classes, then app, then big in the plist becomes the class "big" for "app".
    EXPECT_TRUE(host->stylesheet()->hasClass("app", "", "big"));
}

// One module instance serves every context of a host, and outlives the context that made it.
class ZyModuleSharingTest : public ScriptedBridgeTest {};

TEST_F(ZyModuleSharingTest, AModuleStaysWholeForTheOthersWhenItsFirstContextEnds) {
    Ref<RecordingHost> host = RecordingHost::create();
    Ref<QuorlBridge> first =
        boot(host, "first.js",
             "var got = []; Zy.Probe.addEventListener('ping', function(e) { got.push('first'); });\n");
    Ref<QuorlBridge> second =
        boot(host, "second.js",
             "var got = []; Zy.Probe.addEventListener('ping', function(e) { got.push('second ' + e.n); });\n"
             "Zy.Probe.kept = 'yes';\n");
    RefPtr<ZyModule> module = host->cachedModule("Probe");
    ASSERT_TRUE(module);
    EXPECT_EQ(host->moduleNamed("Probe", second.ptr()), module);
    // The module's page context is the first bridge, whose script asked for it first.
    EXPECT_EQ(module->pageContext().get(), static_cast<ZyEvaluator*>(first.ptr()));
    EXPECT_EQ(module->listenerCount("ping"), 2u);

    // The shared module must survive the first context ending and lose only that context's
    // listener.
    shutDown(*first);
    EXPECT_FALSE(module->destroyed());
    EXPECT_EQ(module->listenerCount("ping"), 1u); // the first context's listener went with it
    EXPECT_EQ(eval(*second, "Zy.Probe.kept"), "yes");
    // Only the second context's listener is left, so got becomes "second 2".
    module->fireEvent("ping", Value(Dictionary::create({{"n", 2}})));
    EXPECT_TRUE(eventually([&] { return eval(*second, "got.join()") == "second 2"; }));

    // The module now belongs to the context that asks for it next.
    EXPECT_EQ(host->moduleNamed("Probe", second.ptr()), module);
    EXPECT_EQ(module->pageContext().get(), static_cast<ZyEvaluator*>(second.ptr()));
    EXPECT_EQ(eval(*second, "String(Zy.Probe)"), "[object ProbeModule]");
    shutDown(*second);
    // The second shutdown removes the last listener.
    EXPECT_EQ(module->listenerCount("ping"), 0u);
}

TEST_F(ZyModuleSharingTest, TwoThreadsAskingAtOnceGetOneModule) {
    Ref<RecordingHost> host = RecordingHost::create();
    std::vector<Ref<QuorlBridge>> bridges;
    for (int i = 0; i < 4; ++i)
        bridges.push_back(boot(host, "b" + std::to_string(i) + ".js", "var x = 1;\n"));
    auto start = Latch::create();
    for (auto& bridge : bridges) {
        // Each script thread blocks on start, so all four ask for Zy.Probe at about the same
        // moment.
        bridge->quorlContext()->invokeOnThread([start](QuorlContext& context) {
            start->wait();
            JSGlobalContextRef ctx = context.context();
            JSEvaluateScript(ctx, ScriptText("var probe = Zy.Probe;"), nullptr, nullptr, 1, nullptr);
        });
    }
    start->open();
    for (auto& bridge : bridges) {
        EXPECT_TRUE(eventually([&] { return eval(*bridge, "String(probe)") == "[object ProbeModule]"; }));
    }
    RefPtr<ZyModule> module = host->cachedModule("Probe");
    // All four bridges get the one cached instance.
    for (auto& bridge : bridges)
        EXPECT_EQ(host->moduleNamed("Probe", bridge.ptr()), module);
}

TEST_F(ZyModuleSharingTest, ScriptsCallFactoriesAndSeeTheirErrors) {
    Ref<RecordingHost> host = RecordingHost::create();
    Ref<QuorlBridge> bridge = boot(host, "f.js", "var w = Zy.Probe.createWidget({label: 'hello'});\n");
    EXPECT_EQ(eval(*bridge, "w.label + ' ' + String(w)"), "hello [object ZyProbeWidget]");
    LogCapture capture;
    // The factory's error reaches the script as an exception whose message is the reason, and the
    // warning is still logged.
    EXPECT_EQ(eval(*bridge, "try { Zy.Probe.createNothing(); 'made' } catch (e) { e.message }"),
              "invalid method (createNothing) passed to ProbeModule");
    EXPECT_TRUE(capture.contains("[WARN] attempted to load: ZyProbeNothingProxy"));
}

TEST_F(ZyModuleSharingTest, ScriptModulesBindTheirExports) {
    Ref<RecordingHost> host = RecordingHost::create();
    Ref<QuorlBridge> bridge = boot(host, "m.js", "var x = 1;\n");
    RefPtr<ZyModule> module = host->moduleNamed("Probe", bridge.ptr());
    ASSERT_TRUE(module);
    Value exports;
    runOnScriptThread(*bridge->quorlContext(), [&](QuorlContext&) {
        // Runs on the script thread. The exports come back as a dictionary and become readable as
        // properties of the module.
        exports = module->bindCommonJSModule("exports.answer = 42;\nexports.name = 'probe'; // last line");
    });
    ASSERT_TRUE(exports.isDictionary());
    EXPECT_EQ(module->valueForUndefinedKey("answer").toInt(), 42);
    EXPECT_EQ(module->valueForUndefinedKey("name").stringOr(), "probe");

    std::filesystem::path file = write("modules/probe/probe.js", "exports.fromFile = true;\n");
    runOnScriptThread(*bridge->quorlContext(), [&](QuorlContext&) {
        // Reads the file and binds its exports the same way.
        exports = module->bindCommonJSModuleForPath(*URL::fileURL(file));
    });
    EXPECT_TRUE(module->valueForUndefinedKey("fromFile").toBool());
    // A missing file gives nil rather than throwing.
    EXPECT_TRUE(module->bindCommonJSModuleForPath(*URL::fileURL(m_root / "missing.js")).isNil());
}

} // namespace
} // namespace zy::test
