/*
 * Exercises the script bridge end to end. The fixture writes script files into a temporary bundle,
 * boots a bridge on each one, and then checks what gets logged, what the script context evaluates,
 * and how shutdown, proxies, events and require behave. The boot, eval and shutDown helpers
 * normally block on a latch. When m_turnMainLoop is set, they instead turn the main run loop while
 * waiting, so a start script that asks the main thread can finish. Every bridge a test boots is
 * kept in m_bridges and shut down in TearDown. Pending main-loop work is then drained before the
 * bundle is removed.
 */
#include "Classes/runtime/QuorlBridge.h"

#include "BridgeTestSupport.h"
#include "Classes/runtime/ZyHost.h"
#include "Classes/runtime/ZyProxy.h"
#include "Classes/script/ScriptError.h"
#include "TempBundle.h"
#include "platform/base/ClassRegistry.h"
#include "platform/base/Log.h"
#include "platform/base/WeakPtr.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

namespace zy {

// A proxy stand-in with the two methods the bridge sends by name.
class BridgeTestProxy : public Object {
    ZY_OBJECT(BridgeTestProxy, Object)
public:
    // Shared by every instance. Tests point it at their Trace before making proxies and set it
    // back to null afterwards, so that proxies made by other tests record nothing.
    static inline test::Trace* trace = nullptr;
    std::string name;
    // Records the call, then removes itself from the bridge passed as the argument. The checks
    // that proxyCount reaches zero and that the proxy is freed after shutdown rely on this step.
    void contextShutdown(Value bridge) {
        if (trace) trace->add("contextShutdown " + name);
        // Proxies unregister themselves while the bridge tells them, as they destroy themselves.
        if (auto* owner = bridge.objectAs<QuorlBridge>()) owner->unregisterProxy(*this);
    }
    // Only records the call. The ordering check expects both memory-warning entries before any
    // shutdown entry.
    void didReceiveMemoryWarning(Value) {
        if (trace) trace->add("memoryWarning " + name);
    }
};

// Each method is registered under its selector with a trailing colon, because the bridge sends it
// by name with one argument. An object without these methods, such as an Array, is sent nothing.
ZY_REGISTER_CLASS(BridgeTestProxy, [](ClassBuilder<BridgeTestProxy>& c) {
    c.method("contextShutdown:", &BridgeTestProxy::contextShutdown)
        .method("didReceiveMemoryWarning:", &BridgeTestProxy::didReceiveMemoryWarning);
})

namespace {

using namespace zy::test;
namespace fs = std::filesystem;

// A temporary application bundle; the main bundle points into it while the fixture lives.
class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Makes a fresh temporary bundle for each test, so files written by one test cannot
        // satisfy another.
        m_temp.emplace("zyrax-bridge");
        m_root = m_temp->root();
        // Clears any start page left in the environment, so that a bridge booted with an empty URL
        // falls back to the default start script.
        unsetenv("ZY_STARTPAGE");
        // The host of bridges made without one reads the stylesheet when it is first made;
        // made here, that line stays out of the tests' captures.
        ZyHost::defaultHost();
    }
    // Shuts down every bridge booted through boot, using the same helper the tests use. This way
    // m_turnMainLoop still applies to the bridges it was set for.
    void TearDown() override {
        for (auto& bridge : m_bridges)
            shutDown(bridge.get());
        m_bridges.clear();
        // runOnce returns false once nothing is left to run. Draining here lets work posted by the
        // shut-down bridges finish before the bundle directory is deleted.
        while (RunLoop::main().runOnce()) {
        }
        m_temp.reset();
        // Cleared again because TheMainBridgeRunsTheStartPage sets the variable and leaves it set
        // after its last case.
        unsetenv("ZY_STARTPAGE");
    }

    // Creates parent directories first, so nested paths such as "bundle/pages/start.js" work.
    // Returns the full path so callers can boot it directly.
    fs::path write(const std::string& relative, const std::string& text) {
        fs::path path = m_root / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // Boots a bridge and waits for booted; an empty preload means "run the URL".
    Ref<QuorlBridge> boot(const std::string& url, bool preload = true) {
        // A preload of true passes an empty dictionary. A preload of false passes null, which
        // makes the bridge run the URL as the main bridge does.
        Ref<QuorlBridge> bridge = QuorlBridge::create();
        auto booted = Latch::create();
        // The callback counts through a pointer and only when it is handed this bridge, so a
        // booted call made for any other bridge does not count.
        int* calls = &m_bootedCalls;
        bridge->boot(
            [booted, calls, expected = bridge.ptr()](Bridge& b) {
                if (&b == expected) ++*calls;
                booted->open();
            },
            url, preload ? RefPtr<Dictionary>(Dictionary::create()) : nullptr);
        // EXPECT rather than ASSERT, so a bridge that never reports booted is still pushed into
        // m_bridges and shut down in TearDown.
        EXPECT_TRUE(waitTurningMainLoop(*booted)) << url;
        m_bridges.push_back(bridge);
        return bridge;
    }

    // The start script may ask the main thread (the display's size does), so while
    // m_turnMainLoop holds the main loop turns as in the program; otherwise it stays still.
    bool waitTurningMainLoop(const Latch& latch) const {
        // Without turning, this only waits up to kPatience. Any task the script thread posts to
        // the main loop stays queued until TearDown drains it.
        if (!m_turnMainLoop) return latch.waitFor(kPatience);
        // Runs main-loop tasks until the latch opens or patience runs out, and returns whether it
        // opened.
        return RunLoop::main().runUntil([&latch] { return latch.isOpen(); }, kPatience);
    }

    void shutDown(QuorlBridge& bridge) const {
        if (!m_turnMainLoop) return shutDownBridge(bridge);
        // Taken before shutdown, because quorlContext returns null once the bridge has stopped.
        RefPtr<QuorlContext> context = bridge.quorlContext();
        auto stopped = Latch::create();
        bridge.shutdown(stopped);
        EXPECT_TRUE(waitTurningMainLoop(*stopped));
        if (context) {
            // Waiting for the ended latch as well as the shutdown latch ensures the script thread
            // has fully exited before the next case or TearDown runs.
            EXPECT_TRUE(waitTurningMainLoop(*context->endedLatch()));
        }
    }
    std::string eval(QuorlBridge& bridge, const std::string& code) const {
        if (!m_turnMainLoop) return evalOnBridge(bridge, code);
        RefPtr<QuorlContext> context = bridge.quorlContext();
        // A bridge whose context is gone gives this fixed text, so the test's comparison fails
        // instead of crashing.
        if (!context) return "no context";
        auto done = Latch::create();
        // The result lives in a shared pointer, so the string stays valid even if the task runs
        // after a timed-out wait has returned.
        auto result = std::make_shared<std::string>();
        context->invokeOnThread(
            [result, code](QuorlContext& c) { *result = c.evalJSAndWait(code).description(); },
            RefPtr<Latch>(done.ptr()));
        EXPECT_TRUE(waitTurningMainLoop(*done)) << code;
        return *result;
    }

    fs::path m_root;
    std::optional<TempBundle> m_temp;
    std::vector<Ref<QuorlBridge>> m_bridges;
    int m_bootedCalls = 0;
    // Set by tests whose start scripts need the main thread. It changes how waitTurningMainLoop,
    // shutDown and eval wait.
    bool m_turnMainLoop = false;
};

// The probe shows which statements ran. A syntax error runs none of the file (typeof a stays
// undefined). A thrown error stops at the throw, so before is 1 and after is undefined. In every
// case booted is reported once and the runtime globals exist.
TEST_F(BridgeTest, LogsLoadSyntaxAndScriptErrorsAndStillReportsBooted) {
    // A directory named like a script, so loading it fails with "Is a directory" rather than "No
    // such file".
    fs::create_directories(m_root / "folder.js");
    struct Case {
        const char* file;
        const char* source;
        std::vector<std::string> lines;
        const char* probe;
        const char* probeResult;
    } cases[] = {
        {"good.js", "var a = 1;\nvar b = a + 1;\n", {}, "b", "2"},
        {"bad.js",
         "var x = ;\nvar a = 1;\n",
         {"[ERROR] Syntax Error = Unexpected token ';' at bad.js (line 1)",
          "[ERROR] application received error: Unexpected token ';' at bad.js (line 1)"},
         "typeof a",
         "undefined"},
        {"throws.js",
         "var before = 1;\nnoSuch();\nvar after = 1;\n",
         {"[ERROR] Script Error = Can't find variable: noSuch at throws.js (line 2).",
          "[ERROR] application received error: Can't find variable: noSuch at throws.js (line 2)"},
         "before + ',' + typeof after",
         "1,undefined"},
        // A thrown value that is no Error is logged as its native value.
        {"throws_object.js",
         "var before = 1;\nthrow {a: 1, b: 'x'};\n",
         {"[ERROR] Script Error = {\n    a = 1;\n    b = x;\n}.",
          "[ERROR] application received error: {\n    a = 1;\n    b = x;\n}"},
         "before",
         "1"},
        {"throws_located.js",
         "throw {message: 'm', sourceURL: 'file:///x/y.js', line: 3};\n",
         {"[ERROR] Script Error = m at y.js (line 3).",
          "[ERROR] application received error: m at y.js (line 3)"},
         "typeof alert",
         "function"},
        {"missing.js",
         nullptr,
         {"[ERROR] error loading path: %ROOT%/missing.js, No such file or directory",
          "[ERROR] application received error: Could not find the file missing.js"},
         "typeof alert",
         "function"},
        {"folder.js",
         nullptr,
         {"[ERROR] error loading path: %ROOT%/folder.js, Is a directory",
          "[ERROR] application received error: Error loading script folder.js. Is a directory"},
         "typeof alert",
         "function"},
    };
    for (const Case& c : cases) {
        fs::path path = m_root / c.file;
        // A null source leaves the file unwritten, which produces the missing-file case.
        if (c.source) write(c.file, c.source);
        // A fresh capture per case, so each case's log is compared on its own.
        LogCapture capture;
        int before = m_bootedCalls;
        Ref<QuorlBridge> bridge = boot(path.string());
        EXPECT_EQ(m_bootedCalls, before + 1) << c.file;
        EXPECT_EQ(eval(bridge.get(), c.probe), c.probeResult) << c.file;
        // alert being a function shows that the runtime's globals are installed even when the
        // script failed to load or run.
        EXPECT_EQ(eval(bridge.get(), "typeof alert"), "function") << c.file;
        std::vector<std::string> expected;
        for (std::string line : c.lines) {
            // Replaces the six-character placeholder with the temporary root. For example,
            // "%ROOT%/missing.js" becomes the real path of missing.js under the root.
            if (auto at = line.find("%ROOT%"); at != std::string::npos) line.replace(at, 6, m_root.string());
            expected.push_back(line);
        }
        EXPECT_EQ(capture.lines(), expected) << c.file;
    }
}

// Two network URLs and a file URL naming a host are all refused. Only the message prefixes are
// checked, because the text after the comma is not fixed here.
TEST_F(BridgeTest, RemoteScriptsAreRefused) {
    for (const char* url :
         {"http://127.0.0.1:9/remote.js", "https://127.0.0.1:9/remote.js", "file://example.org/x.js"}) {
        LogCapture capture;
        Ref<QuorlBridge> bridge = boot(url);
        auto lines = capture.lines();
        // ASSERT, so lines[1] is never read when fewer than two lines were logged.
        ASSERT_EQ(lines.size(), 2u) << url;
        EXPECT_TRUE(lines[0].starts_with(std::string("[ERROR] error loading path: ") + url + ", "))
            << lines[0];
        EXPECT_TRUE(lines[1].starts_with("[ERROR] application received error: Error loading script "))
            << lines[1];
    }
}

TEST_F(BridgeTest, FileURLsAndPercentEscapesNameLocalFiles) {
    write("with space.js", "var viaURL = 'yes';\n");
    LogCapture capture;
    // The escaped "%20" must name "with space.js" on disk, and the empty capture shows no load
    // error was logged.
    Ref<QuorlBridge> bridge = boot("file://" + (m_root / "with%20space.js").string());
    EXPECT_EQ(eval(bridge.get(), "viaURL"), "yes");
    EXPECT_TRUE(capture.lines().empty()) << capture.text();
}

// An empty URL with no preload makes the bridge pick its start script from ZY_STARTPAGE. A
// relative value is resolved inside the bundle directory, and a path leading out of it is refused.
TEST_F(BridgeTest, TheMainBridgeRunsTheStartPage) {
    write("bundle/app.js", "var fromBundleFile = 1;\n");
    write("bundle/pages/start.js", "var page = 'relative';\n");
    fs::path absolute = write("elsewhere/start.js", "var page = 'absolute';\n");
    struct Case {
        const char* startPage; // null: unset
        const char* probe;
        const char* result;
        const char* logged;
    } cases[] = {
        // The embedded copy of app.js is asked first and wins over the file in the bundle.
        {nullptr, "typeof setDataByCanvas + ',' + typeof fromBundleFile", "function,undefined", nullptr},
        {"pages/start.js", "page", "relative", nullptr},
        {absolute.c_str(), "page", "absolute", nullptr},
        {"../elsewhere/start.js", "typeof page", "undefined", "is not inside the application bundle"},
        // A start script that cannot be read is named by its URL.
        {"pages/missing.js", "typeof page", "undefined",
         "[ERROR] error loading path: file://%ROOT%/bundle/pages/missing.js, No such file or directory"},
    };
    // The start script asks the main thread, so every wait in this test has to turn the main loop.
    m_turnMainLoop = true;
    for (const Case& c : cases) {
        if (c.startPage)
            setenv("ZY_STARTPAGE", c.startPage, 1);
        else
            unsetenv("ZY_STARTPAGE");
        LogCapture capture;
        Ref<QuorlBridge> bridge = boot("", false);
        EXPECT_EQ(eval(bridge.get(), c.probe), c.result) << (c.startPage ? c.startPage : "(unset)");
        // Uses contains rather than equality, because a refused or missing start page may log more
        // than the one expected line.
        if (c.logged) {
            std::string logged = c.logged;
            if (auto at = logged.find("%ROOT%"); at != std::string::npos)
                logged.replace(at, 6, m_root.string());
            EXPECT_TRUE(capture.contains(logged)) << capture.text();
        } else {
            // Cases that should succeed must log nothing at all.
            EXPECT_TRUE(capture.lines().empty()) << capture.text();
        }
    }
}

// Several shutdown requests made while the context is busy must all wait for the real stop, must
// post ZyContextShutdown only once, and must leave the bridge without a context.
TEST_F(BridgeTest, ShutdownWaitersAllWaitForTheRealStop) {
    Ref<QuorlBridge> bridge = boot(write("idle.js", "var idle = true;\n").string());
    RefPtr<QuorlContext> context = bridge->quorlContext();
    int posted = 0;
    auto token = NotificationCenter::defaultCenter().addObserver(
        "ZyContextShutdown", [&](const Notification&) { ++posted; }, bridge.ptr());

    // Hold the script thread, so that the context cannot stop yet.
    auto gate = Latch::create();
    // The task blocks the script thread until gate opens, so the context cannot finish stopping
    // and neither latch can open yet.
    context->invokeOnThread([gate](QuorlContext&) { gate->wait(); });
    auto first = Latch::create();
    auto second = Latch::create();
    bridge->shutdown(first);
    // A second request while the first is pending is kept, not dropped: its latch opens together
    // with the first one.
    bridge->shutdown(second);
    EXPECT_TRUE(bridge->isShuttingDown());
    EXPECT_FALSE(first->isOpen());
    EXPECT_FALSE(second->isOpen());
    gate->open();
    EXPECT_TRUE(first->waitFor(kPatience));
    EXPECT_TRUE(second->waitFor(kPatience));
    EXPECT_TRUE(context->endedLatch()->waitFor(kPatience));

    auto late = Latch::create();
    // A request made after the stop has finished opens its latch at once.
    bridge->shutdown(late);
    EXPECT_TRUE(late->isOpen());
    NotificationCenter::defaultCenter().removeObserver(token);
    // Exactly one notification despite three shutdown calls.
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(bridge->quorlContext(), nullptr);
}

TEST_F(BridgeTest, AContextThatStopsByItselfStillPostsTheShutdownOnce) {
    Ref<QuorlBridge> bridge = boot(write("idle.js", "1;\n").string());
    int posted = 0;
    auto token = NotificationCenter::defaultCenter().addObserver(
        "ZyContextShutdown", [&](const Notification&) { ++posted; }, bridge.ptr());
    RefPtr<QuorlContext> context = bridge->quorlContext();
    // The context is stopped directly, without the bridge. The bridge must still post the
    // notification, and the later shutDown must not post it again.
    context->stop();
    EXPECT_TRUE(context->endedLatch()->waitFor(kPatience));
    shutDown(bridge.get());
    NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(posted, 1);
}

TEST_F(BridgeTest, TheBridgeLivesWhileItsScriptThreadRuns) {
    WeakPtr<QuorlBridge> weak;
    RefPtr<QuorlContext> context;
    {
        // The only outside reference to the bridge, released at the end of the block.
        Ref<QuorlBridge> bridge = QuorlBridge::create();
        weak = WeakPtr<QuorlBridge>(bridge);
        auto booted = Latch::create();
        bridge->boot([booted](Bridge&) { booted->open(); }, write("a.js", "1;\n").string(),
                     Dictionary::create());
        context = bridge->quorlContext();
        ASSERT_TRUE(booted->waitFor(kPatience));
    }
    // Still lockable after the block because the bridge keeps itself alive while its context runs.
    EXPECT_TRUE(weak.lock()); // kept by itself while the context runs
    context->stop();
    ASSERT_TRUE(context->endedLatch()->waitFor(kPatience));
    // Once the context has ended, the bridge drops that self-reference and nothing else holds it.
    EXPECT_FALSE(weak.lock());
}

TEST_F(BridgeTest, RegisteredProxiesHearTheShutdownAndMemoryWarnings) {
    Trace trace;
    BridgeTestProxy::trace = &trace;
    Ref<QuorlBridge> bridge = boot(write("p.js", "1;\n").string());
    // Counts proxies the bridge registered during boot, so the check that follows only measures
    // what this test adds.
    size_t before = bridge->proxyCount(); // the namespace object's own modules
    WeakPtr<BridgeTestProxy> firstWeak;
    {
        for (const char* name : {"first", "second"}) {
            // The local Ref ends with the block. firstWeak staying lockable afterwards shows that
            // the bridge holds registered proxies strongly.
            auto proxy = adoptRef(new BridgeTestProxy);
            proxy->name = name;
            if (!firstWeak.lock()) firstWeak = WeakPtr<BridgeTestProxy>(proxy);
            bridge->registerProxy(proxy);
        }
        auto plain = Array::create(); // has neither method
        bridge->registerProxy(plain);
        // Registering and unregistering the Array leaves the count at exactly the two test
        // proxies.
        bridge->unregisterProxy(plain.get());
    }
    EXPECT_EQ(bridge->proxyCount(), before + 2);
    EXPECT_TRUE(firstWeak.lock());

    uint64_t collections = bridge->quorlContext()->collectionCount();
    // Sent through the application as the platform does. Besides reaching the proxies, it makes
    // the context collect garbage on its own thread, hence eventually.
    ui::Application::shared().receiveMemoryWarning(); // what the platform sends
    EXPECT_TRUE(eventually([&] { return bridge->quorlContext()->collectionCount() > collections; }));

    shutDown(bridge.get());
    BridgeTestProxy::trace = nullptr;
    // Entries appear in registration order, and every memory warning comes before any shutdown.
    EXPECT_EQ(trace.entries(), (std::vector<std::string>{"memoryWarning first", "memoryWarning second",
                                                         "contextShutdown first", "contextShutdown second"}));
    // Zero because each proxy unregisters itself inside contextShutdown. firstWeak expiring shows
    // that the bridge held its last reference.
    EXPECT_EQ(bridge->proxyCount(), 0u);
    EXPECT_FALSE(firstWeak.lock());
}

// Proxies the context made and does not keep are watched weakly: those alive at its end hear
// the shutdown once (also one that it both keeps and watches), and those gone meanwhile leave
// the list when it is pruned.
TEST_F(BridgeTest, WatchedProxiesAliveAtTheEndHearTheShutdownOnceAndGoneOnesArePruned) {
    Trace trace;
    BridgeTestProxy::trace = &trace;
    Ref<QuorlBridge> bridge = boot(write("w.js", "1;\n").string());
    // Each temporary proxy dies right after watchProxy returns. A bound of 64 entries after 10000
    // calls shows that entries of freed proxies are pruned as new ones are added.
    for (int i = 0; i < 10000; ++i)
        bridge->watchProxy(adoptRef(new BridgeTestProxy).get());
    EXPECT_LE(bridge->watchedCount(), 64u) << "entries of proxies gone pile up";
    auto watched = adoptRef(new BridgeTestProxy);
    watched->name = "watched";
    bridge->watchProxy(watched.get());
    auto both = adoptRef(new BridgeTestProxy);
    both->name = "both";
    bridge->registerProxy(both);
    // "both" is both registered and watched. The expected trace shows it hears the shutdown once,
    // and before the watched-only proxy.
    bridge->watchProxy(both.get());
    shutDown(bridge.get());
    BridgeTestProxy::trace = nullptr;
    EXPECT_EQ(trace.entries(), (std::vector<std::string>{"contextShutdown both", "contextShutdown watched"}));
    // Every watched entry is gone after shutdown.
    EXPECT_EQ(bridge->watchedCount(), 0u);
}

TEST_F(BridgeTest, EventsReachCallableListenersOnTheScriptThread) {
    Ref<QuorlBridge> bridge = boot(write("e.js", "1;\n").string());
    Trace trace;
    auto listener = adoptRef(new RecordingCallable(trace, "listener"));
    // The listener runs on the script thread with the payload as argument and source as this, so
    // the check waits for it to arrive.
    bridge->fireEvent(Value(listener), Value("payload"), false, Value("source"));
    EXPECT_TRUE(eventually([&] { return trace.size() == 1; }));
    EXPECT_EQ(trace.entries(), std::vector<std::string>{"listener(payload) this=source"});

    LogCapture capture;
    // A string is not callable. The bridge logs its type name and calls nothing.
    bridge->fireEvent(Value("not a function"), Value(), false, Value());
    EXPECT_EQ(capture.lines(),
              std::vector<std::string>{"[ERROR] listener callback is of a non-supported type: String"});
}

TEST_F(BridgeTest, FilesAskedForAfterBootResolveInTheBundle) {
    Ref<QuorlBridge> bridge = boot(write("main.js", "var x = 1;\n").string());
    write("bundle/more.js", "var more = 'loaded';\n");
    auto done = Latch::create();
    // A bare name asked for after boot resolves inside the bundle directory, not beside main.js at
    // the root.
    bridge->evalFile("more.js", [done] { done->open(); });
    ASSERT_TRUE(done->waitFor(kPatience));
    EXPECT_EQ(eval(bridge.get(), "more"), "loaded");
}

TEST_F(BridgeTest, BaseNames) {
    struct Case {
        const char* url;
        const char* basename;
    } cases[] = {{"/x/y/page.js", "page"}, {"file:///x/double.js.js", "double"}, {"/x/y/plain", "plain"}};
    for (const Case& c : cases) {
        Ref<QuorlBridge> bridge = QuorlBridge::create();
        // Calls the base Bridge::boot by qualified name, which bypasses QuorlBridge's override and
        // starts no script thread. Only the URL is recorded.
        static_cast<Bridge&>(bridge.get()).Bridge::boot(nullptr, c.url, nullptr);
        // The directory and every ".js" suffix are dropped: "double.js.js" becomes "double". A
        // name with no extension is kept as it is.
        EXPECT_EQ(bridge->basename(), c.basename) << c.url;
        bridge->booted();
        EXPECT_EQ(bridge->basename(), c.basename) << "fixed at the first request";
    }
    Ref<QuorlBridge> bridge = QuorlBridge::create();
    // A bridge that was never booted reports "app".
    EXPECT_EQ(bridge->basename(), "app");
}

// A path is split at dots, each segment gets an upper-case first letter, and "Module" is appended.
// For example, "ui.iPhone" becomes "Ui", "IPhone", "Module". Any empty segment makes it throw.
TEST(QuorlBridgeModules, ModulePathsBecomeClassNames) {
    struct Case {
        const char* path;
        const char* className; // null: refused
    } cases[] = {
        {"foo", "FooModule"},
        {"foo.bar", "FooBarModule"},
        {"ui.iPhone", "UiIPhoneModule"},
        {"a..b", nullptr},
        {".a", nullptr},
        {"a.", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        if (c.className) {
            EXPECT_EQ(QuorlBridge::pathToModuleClassName(c.path), c.className);
        } else {
            EXPECT_THROW(QuorlBridge::pathToModuleClassName(c.path), NativeException) << c.path;
        }
    }
}

TEST_F(BridgeTest, ScriptModulesEvaluateToTheirExports) {
    Ref<QuorlBridge> bridge = boot(write("m.js", "1;\n").string());
    // The last line is a comment without a final line break.
    std::string source = "exports.answer = 40 + 2; // the answer";
    // The wrapper must close even though the source ends inside a line comment. Otherwise the
    // expression would not parse, and m.answer would not be 42.
    EXPECT_EQ(eval(bridge.get(), "var m = " + QuorlBridge::commonJSModuleSource(source) + "; m.answer"),
              "42");
}

TEST_F(BridgeTest, RequireLoadsScriptModulesFromTheBundleOnce) {
    // util.js counts its own loads in a global. A second require that ran the file again would
    // leave loads at 2.
    write("bundle/util.js",
          "loads = (typeof loads == 'number' ? loads : 0) + 1;\nexports.x = 1; // no final line break");
    write("bundle/broken.js", "exports.x = ;\n");
    // Written at the root, outside the bundle directory. The final value of loads staying 1 proves
    // that this file never ran.
    write("secret.js", "loads = 100;\n");
    Ref<QuorlBridge> bridge = boot(write("r.js", "1;\n").string());
    RefPtr<QuorlContext> context = bridge->quorlContext();
    LogCapture capture;
    // require evaluates on the script context, so it must run on that context's thread.
    ASSERT_TRUE(runOnScriptThread(*context, [&](QuorlContext& c) {
        Value first = bridge->require(c, "util");
        Value second = bridge->require(c, "util");
        // A plain proxy of this context holds the exports, the path and the file.
        auto* module = first.objectAs<ZyProxy>();
        ASSERT_NE(module, nullptr);
        // The second require returns the same object, taken from the first load's result.
        EXPECT_TRUE(first.same(second));
        EXPECT_EQ(module->valueForKey("id").stringOr(), "util");
        EXPECT_EQ(module->valueForKey("uri").stringOr(), "app://util.js");
        EXPECT_EQ(module->valueForKey("x").toDouble(), 1);
        // The module proxy belongs to the bridge that required it.
        EXPECT_EQ(module->pageContext().get(), static_cast<ZyEvaluator*>(bridge.ptr()));

        struct Refused {
            const char* path;
            const char* reason;
        } refused[] = {
            {"nothing", "Couldn't find module: nothing"},
            {"/tmp/secret", "Couldn't find module: /tmp/secret"},
        };
        for (const Refused& r : refused) {
            try {
                // An absolute path is refused with the same not-found message as a missing module.
                bridge->require(c, r.path);
                ADD_FAILURE() << r.path;
            } catch (const NativeException& e) {
                EXPECT_EQ(e.name(), "org.vuvudidizerid.quorl");
                EXPECT_EQ(e.reason(), r.reason);
            }
        }
        // Raised, named by the module's own file; reporting it is left to whoever catches it.
        try {
            bridge->require(c, "broken");
            ADD_FAILURE() << "broken";
        } catch (const ScriptException& e) {
            // The error names the module's own file, broken.js. The check at the end confirms
            // nothing was logged as a script error.
            EXPECT_EQ(e.error().description(), "Unexpected token ';' at broken.js (line 1)");
        }
        // A name starting with dots is refused as well.
        EXPECT_THROW(bridge->require(c, "..secret"), NativeException);
    }));
    EXPECT_EQ(eval(bridge.get(), "loads"), "1");
    EXPECT_FALSE(capture.contains("Script Error")) << capture.text();
}

} // namespace
} // namespace zy
