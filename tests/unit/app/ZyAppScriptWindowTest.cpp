/*
 * Tests windows whose url names a local script. Opening one starts a script context on its own
 * thread and runs the script; only then does the window open and fire focus and open. Closing ends
 * the context after a delay, reopening starts a new context, and termination stops them all; calls
 * made while the script runs take effect once the window has opened. ScriptWindows adds writing
 * bundle scripts, turning the main loop until a condition holds and fetching a window's proxy;
 * WindowDecorations opens a plain base window first and checks what a modal window's settings do
 * to the presented navigation controller.
 */
#include "LocalHttpServer.h"
#include "WindowTestSupport.h"

#include "Classes/view/ZyUIWindowProxy.h"
#include "platform/foundation/URL.h"
#include "platform/ui/Animator.h"
#include "platform/ui/NavigationController.h"

#include <dirent.h>
#include <sstream>

namespace zy {
namespace {

using namespace zy::test;

// The threads of this process now.
size_t threadCount() {
    size_t count = 0;
    // Counts the entries of /proc/self/task other than the dot entries, one per thread on Linux;
    // gives 0 if the directory cannot be opened.
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(tasks))
            if (entry->d_name[0] != '.') ++count;
        closedir(tasks);
    }
    return count;
}

class ScriptWindows : public WindowScriptTest {
protected:
    // A little past the context shutdown delay, so an advance of this much surely makes the
    // delayed shutdown due on the manual clock.
    static constexpr double kShutdownDelay = ZyUIWindowProxy::kContextShutdownDelay + 0.01;

    void writeScript(const std::string& name, const std::string& source) {
        std::ofstream(bundle() / name) << source;
    }

    // Turns the main loop until the predicate holds (or the patience runs out).
    bool until(const std::function<bool()>& predicate) {
        // The deadline uses the real steady clock, not the manual main-loop clock, because the
        // predicate waits on other threads; when runOnce returns false the loop sleeps 1 ms
        // instead of spinning.
        auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (!predicate()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            if (!RunLoop::main().runOnce()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // drain then runs whatever was posted to the main loop as the condition came true.
        drain();
        return true;
    }

    Ref<ZyUIWindowProxy> scriptWindow(const std::string& name) {
        Ref<ZyWindowProxy> proxy = window(name);
        auto* own = dynamic_cast<ZyUIWindowProxy*>(proxy.ptr());
        // Aborts instead of only failing, because the caller cannot go on without the window.
        if (!own) std::abort();
        return Ref<ZyUIWindowProxy>(*own);
    }

    bool opened(ZyUIWindowProxy& w) {
        return until([&] { return w.opened(); });
    }
};

// A window script that spins a while, so that the opener always finds it still booting.
const char* kSpinningScript = R"(
    var until = Date.now() + 150;
    while (Date.now() < until) {}
    var w = Zy.UI.currentWindow;
    w.add(Zy.UI.createView({width: 10, height: 10}));
    w.add(Zy.UI.createView({width: 20, height: 20}));
)";

TEST_F(ScriptWindows, TheWindowOpensOnceItsScriptHasRunWithWhatTheScriptAdded) {
    writeScript("win.js", kSpinningScript);
    start(R"(
        var w = track(Zy.UI.createWindow({url: 'win.js'}), 'w');
        var atOpen = -1;
        w.addEventListener('open', function() { atOpen = w.children.length; });
    )");
    // open returns at once; the spinning script makes sure the window is not yet opened here,
    // while its scriptContext already exists.
    eval("w.open()");
    Ref<ZyUIWindowProxy> w = scriptWindow("w");
    ASSERT_TRUE(w->scriptContext());
    ASSERT_TRUE(opened(*w));
    EXPECT_EQ(events(), "w:focus w:open") << "focus comes before open";
    EXPECT_EQ(eval("String(atOpen)"), "2") << "the script's children are there when it opens";
    EXPECT_TRUE(w->contextReady());
    EXPECT_EQ(w->view().subviews().size(), 2u);
    // The script saw its window as Zy.UI.currentWindow, and its base URL is the script's.
    EXPECT_EQ(w->baseURL()->absoluteString(), URL::fileURL((bundle() / "win.js").string())->absoluteString());
}

TEST_F(ScriptWindows, TwoOpensWhileTheScriptBootsMakeOneContextAndOneOpen) {
    writeScript("win.js", kSpinningScript);
    start("var w = track(Zy.UI.createWindow({url: 'win.js'}), 'w');");
    size_t before = ZyUIWindowProxy::runningContexts().size();
    // Both opens, and the third below, come while the script spins, so they must share the booting
    // context: runningContexts grows by exactly one.
    eval("w.open(); w.open({modal: true})");
    Ref<ZyUIWindowProxy> w = scriptWindow("w");
    eval("w.open()");
    EXPECT_EQ(ZyUIWindowProxy::runningContexts().size(), before + 1);
    ASSERT_TRUE(opened(*w));
    // Gives any wrongly queued second open or focus time to show up before events are read.
    advance(0.5);
    EXPECT_EQ(events(), "w:focus w:open");
    EXPECT_FALSE(w->isModalWindow()) << "the first open's flags stay";
    EXPECT_EQ(ZyUIWindowProxy::runningContexts().size(), before + 1);
}

TEST_F(ScriptWindows, AScriptThatFailsStillOpensItsWindow) {
    struct Case {
        const char* file;
        const char* source;
        const char* logged;
    };
    const Case cases[] = {
        {"syntax.js", "var x = ;", "[ERROR] Syntax Error"},
        {"throws.js", "throw new Error('boom');", "[ERROR] Script Error"},
    };
    std::string made;
    for (const Case& c : cases) {
        writeScript(c.file, c.source);
        // Builds "var syntax = track(...)" and "var throws = track(...)", each variable named by
        // the file name before its dot.
        made += std::string("var ") + std::string(c.file).substr(0, std::string(c.file).find('.')) +
                " = track(Zy.UI.createWindow({url: '" + c.file + "'}), '" + c.file + "');";
    }
    start(made);
    for (const Case& c : cases) {
        std::string name = std::string(c.file).substr(0, std::string(c.file).find('.'));
        eval(name + ".open()");
        Ref<ZyUIWindowProxy> w = scriptWindow(name);
        // A failing script still counts as booted, so the window opens, and the error is logged
        // with its kind.
        EXPECT_TRUE(opened(*w)) << c.file;
        EXPECT_TRUE(logs->contains(c.logged)) << c.file;
    }
}

TEST_F(ScriptWindows, AWindowWhoseURLIsNoLocalScriptOpensPlainly) {
    std::ofstream(bundle() / "page.html") << "<p>hi</p>";
    start(R"(
        var html = track(Zy.UI.createWindow({url: 'page.html'}), 'html');
        var web = track(Zy.UI.createWindow({url: 'http://127.0.0.1:9/x.js'}), 'web');
    )");
    // No script context is made for an html file or a remote url. The window opens within the same
    // eval, so opened is already true, and open comes before focus here, unlike a script window.
    EXPECT_EQ(eval("html.open(); String(html.opened)"), "true");
    EXPECT_EQ(events(), "html:open html:focus");
    std::string page = URL::fileURL((bundle() / "page.html").string())->absoluteString();
    EXPECT_TRUE(logs->contains("[ERROR] url not supported in a window. " + page)) << logs->text();
    EXPECT_FALSE(scriptWindow("html")->scriptContext());

    EXPECT_EQ(eval("web.open(); String(web.opened)"), "true") << "code from elsewhere is never run";
    EXPECT_TRUE(logs->contains("[ERROR] url not supported in a window. http://127.0.0.1:9/x.js"));
    EXPECT_FALSE(scriptWindow("web")->scriptContext());
}

TEST_F(ScriptWindows, CloseShutsTheContextDownASecondLaterAndAReopenMakesANewOne) {
    writeScript("win.js", R"(
        var w = Zy.UI.currentWindow;
        w.addEventListener('close', function() { w.sawClose = 'yes'; });
    )");
    start("var w = track(Zy.UI.createWindow({url: 'win.js'}), 'w');");
    Ref<ZyUIWindowProxy> w = scriptWindow("w");
    std::string before = w->baseURL()->absoluteString();
    eval("w.open()");
    ASSERT_TRUE(opened(*w));
    // Drops the open events, so the close's events are compared alone.
    events();
    RefPtr<QuorlBridge> first = w->scriptContext();
    ASSERT_TRUE(first);
    RefPtr<QuorlContext> firstThread = first->quorlContext();

    eval("w.close()");
    EXPECT_EQ(events(), "w:close w:blur");
    EXPECT_EQ(w->baseURL()->absoluteString(), before) << "the base URL is put back";
    EXPECT_FALSE(w->scriptContext());
    // 0.9 s on the manual clock stays short of the shutdown delay; with the 0.2 s below, 1.1 s in
    // all passes it.
    advance(0.9);
    EXPECT_FALSE(first->isShuttingDown()) << "events queued for the script still run";
    advance(0.2);
    EXPECT_TRUE(first->isShuttingDown());
    // Once shutting down, the context's thread must actually end; this waits in real time, up to
    // kPatience.
    ASSERT_TRUE(firstThread->endedLatch()->waitFor(kPatience));
    EXPECT_EQ(eval("String(w.sawClose)"), "yes") << "the close reached the script before it stopped";

    eval("w.open()");
    ASSERT_TRUE(until([&] { return w->opened(); }));
    RefPtr<QuorlBridge> second = w->scriptContext();
    ASSERT_TRUE(second);
    EXPECT_NE(second.get(), first.get());
    EXPECT_EQ(events(), "w:focus w:open");
}

TEST_F(ScriptWindows, ThreadsComeBackToTheirCountOnceAClosedWindowsContextStopped) {
    zytest::LocalHttpServer server;
    zytest::RequestGate gate;
    server.server().Get(
        "/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    server.server().Get("/held", [&gate](const httplib::Request&, httplib::Response& res) {
        gate.pass("held");
        res.set_content("late", "text/plain");
    });
    server.start();
    writeScript("win.js", R"(
        setTimeout(function() {}, 100000);
        setInterval(function() {}, 100000);
        var c = Zy.Network.createHTTPClient();
        c.open('GET', ')" + server.url("/held") +
                              R"(');
        c.send();
    )");
    // The HTTP transport is already running before the count is taken.
    start("var done = false; var warm = Zy.Network.createHTTPClient();"
          "warm.onload = function() { done = true; }; warm.open('GET', '" +
          server.url("/ok") +
          "'); warm.send();"
          "var w = Zy.UI.createWindow({url: 'win.js'});");
    // before is taken only after the warm request's onload has run in the main script.
    ASSERT_TRUE(until([&] { return eval("String(done)") == "true"; }));
    size_t before = threadCount();

    eval("w.open()");
    Ref<ZyUIWindowProxy> w = scriptWindow("w");
    ASSERT_TRUE(opened(*w));
    // The window's held request has reached the server, so the context is closed with a transfer
    // and two timers still pending.
    ASSERT_TRUE(gate.waitForArrivals(1));
    EXPECT_GT(threadCount(), before);
    RefPtr<QuorlContext> thread = w->scriptContext()->quorlContext();
    eval("w.close()");
    // 1.1 s passes the shutdown delay; the held request is still unanswered when the context ends,
    // and the thread count must return to before anyway.
    advance(1.1);
    ASSERT_TRUE(thread->endedLatch()->waitFor(kPatience));
    EXPECT_TRUE(until([&] { return threadCount() == before; }))
        << threadCount() << " threads, " << before << " before the open";
    // Lets the held handler finish, so its reply is sent while the server still runs.
    gate.open();
}

// What a window's script made goes with its context, also what the context did not keep: a
// finished client, an idle one and a document stored on the main script's window object
// neither read nor send once the window has closed and its context has ended. An event's
// snapshot of the client is the script's to keep.
TEST_F(ScriptWindows, WhatAWindowsScriptMadeEndsWithItsContextWhereverItIsKept) {
    zytest::LocalHttpServer server;
    zytest::RequestGate gate;
    // Counts document fetches; it must stay at 1 after the context ends, so nothing is fetched
    // again.
    std::atomic<int> documents{0};
    server.server().Get("/doc", [&documents](const httplib::Request&, httplib::Response& res) {
        ++documents;
        res.set_content("<list><item id='a'/></list>", "text/xml");
    });
    server.server().Get("/held", [&gate](const httplib::Request&, httplib::Response& res) {
        gate.pass("held");
        res.set_content("late", "text/plain");
    });
    server.start();
    writeScript("win.js", R"(
        var w = Zy.UI.currentWindow;
        var finished = Zy.Network.createHTTPClient();
        finished.onload = function() { w.doc = this.responseXML; w.snapshot = this; w.ready = 'yes'; };
        finished.open('GET', ')" +
                              server.url("/doc") +
                              R"(');
        finished.send();
        var idle = Zy.Network.createHTTPClient();
        idle.open('GET', ')" + server.url("/held") +
                              R"(');
        w.finished = finished;
        w.idle = idle;
    )");
    start("var w = Zy.UI.createWindow({url: 'win.js'});");
    eval("w.open()");
    Ref<ZyUIWindowProxy> w = scriptWindow("w");
    ASSERT_TRUE(opened(*w));
    ASSERT_TRUE(until([&] { return eval("String(w.ready)") == "yes"; }));
    // 27 is the length of the XML body served at /doc.
    EXPECT_EQ(
        eval("[w.finished.status, w.finished.responseText.length, w.doc.documentElement.nodeName].join()"),
        "200,27,list");
    // Kept on the C++ side, so the test can check after the context ends that the document proxy
    // was destroyed although it was still referenced here.
    RefPtr<ZyProxy> doc(evalValue("w.doc").objectAs<ZyProxy>());
    ASSERT_TRUE(doc);
    RefPtr<QuorlContext> thread = w->scriptContext()->quorlContext();
    eval("w.close()");
    advance(kShutdownDelay);
    ASSERT_TRUE(thread->endedLatch()->waitFor(kPatience));

    // Status -1 and empty text mark the clients of an ended context.
    EXPECT_EQ(eval("[w.finished.status, w.finished.responseText, w.idle.status].join()"), "-1,,-1")
        << "the reply is let go with the client";
    EXPECT_EQ(eval("[w.snapshot.status, w.snapshot.responseText.length].join()"), "200,27")
        << "an event's snapshot outlives the context";
    // Sends from an ended context's clients must go nowhere: no activity is counted, and no
    // request reaches /held within 200 ms.
    eval("w.idle.send(); w.finished.open('GET', '" + server.url("/held") + "'); w.finished.send();");
    EXPECT_EQ(m_app->networkActivityCount(), 0) << "a client of an ended context sent a request";
    EXPECT_FALSE(gate.waitForArrivals(1, std::chrono::milliseconds(200)));
    EXPECT_EQ(documents.load(), 1);
    EXPECT_TRUE(doc->destroyed()) << "the document was not torn down with its context";
    gate.open();
}

TEST_F(ScriptWindows, TerminationStopsTheContextsOfOpenAndClosingScriptWindows) {
    writeScript("win.js", "setInterval(function() {}, 50);");
    start(R"(
        var open = Zy.UI.createWindow({url: 'win.js'});
        var closing = Zy.UI.createWindow({url: 'win.js'});
    )");
    eval("open.open(); closing.open()");
    Ref<ZyUIWindowProxy> shown = scriptWindow("open");
    Ref<ZyUIWindowProxy> closed = scriptWindow("closing");
    ASSERT_TRUE(opened(*shown));
    ASSERT_TRUE(opened(*closed));
    RefPtr<QuorlContext> first = shown->scriptContext()->quorlContext();
    RefPtr<QuorlContext> second = closed->scriptContext()->quorlContext();
    // Closed, its context waiting for the delayed shutdown that termination comes before.
    eval("closing.close()");
    // terminate must end both contexts before it returns, the closed one waiting for its delayed
    // shutdown included, without any advance of the clock.
    ui::Application::shared().terminate();
    EXPECT_TRUE(first->endedLatch()->isOpen()) << "no script thread runs once termination returns";
    EXPECT_TRUE(second->endedLatch()->isOpen());
    EXPECT_TRUE(ZyUIWindowProxy::runningContexts().empty());
}

// Races between the opener, the booting script thread and the context's end (also run under
// ThreadSanitizer).
TEST_F(ScriptWindows, TheBootRaceOpensEachTimeOnce) {
    writeScript("quick.js", "var w = Zy.UI.currentWindow; w.add(Zy.UI.createView());");
    start("var w = track(Zy.UI.createWindow({url: 'quick.js'}), 'w');");
    Ref<ZyUIWindowProxy> w = scriptWindow("w");
    for (int i = 0; i < 15; ++i) {
        // Called on the proxy directly, not through eval, so each open races the fresh script
        // thread's boot.
        w->open(Value());
        ASSERT_TRUE(opened(*w)) << "round " << i;
        w->close(Value());
        // Lets the closed context's delayed shutdown come due before the next round.
        advance(kShutdownDelay);
    }
    // Fifteen rounds must give fifteen copies of the same four events, so no round opened twice or
    // missed its open.
    EXPECT_EQ(events(), [] {
        std::string all;
        for (int i = 0; i < 15; ++i)
            all += std::string(i ? " " : "") + "w:focus w:open w:close w:blur";
        return all;
    }());
}

TEST_F(ScriptWindows, CloseAndTeardownDuringTheBootLeaveTheWindowUnopened) {
    writeScript("win.js", kSpinningScript);
    start("var w = track(Zy.UI.createWindow({url: 'win.js'}), 'w');");
    Ref<ZyUIWindowProxy> w = scriptWindow("w");
    w->open(Value());
    RefPtr<QuorlContext> thread = w->scriptContext()->quorlContext();
    // Close and destroy come while the script still spins, so the boot finishes after the window
    // has let go of its context.
    w->close(Value());
    w->destroy();
    EXPECT_FALSE(w->scriptContext());
    ASSERT_TRUE(thread->endedLatch()->waitFor(kPatience));
    // Gives the boot's end time to post an open, which must do nothing.
    advance(0.5);
    EXPECT_FALSE(w->opened()) << "the boot's end opens nothing once the window let its latch go";
}

// Opens and closes asked for while the window's script still runs are carried out once the
// script has run and the window has opened: "close" follows "open", once however often it was
// asked, and an open asked for after the close opens the window again (a new context runs the
// script). The last call wins; a close after such an open leaves it out.
TEST_F(ScriptWindows, CallsWhileTheScriptRunsTakeEffectOnceItHasOpenedAndTheLastWins) {
    // Runs until the test lets it go, so that all calls surely come while it runs.
    writeScript("held.js", R"(
        var w = Zy.UI.currentWindow;
        var until = Date.now() + 20000;
        while (!w.go && Date.now() < until) {}
        w.add(Zy.UI.createView());
    )");
    struct Case {
        const char* calls;
        const char* events;
        bool shown;
    };
    // The calls are made in order on the proxy while held.js waits for go; events is what tracking
    // must record afterwards, and shown says whether the window ends up opened. A repeated
    // trailing open or close changes nothing.
    const Case cases[] = {
        {"open close", "focus open close blur", false},
        {"open close close", "focus open close blur", false},
        {"open close open", "focus open close blur focus open", true},
        {"open close open open", "focus open close blur focus open", true},
        {"open close open close", "focus open close blur", false},
    };
    start();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.calls);
        std::string name = "w" + std::to_string(i);
        // Each case has its own window variable, so its recorded events carry its name.
        eval("var " + name + " = track(Zy.UI.createWindow({url: 'held.js'}), '" + name + "')");
        Ref<ZyUIWindowProxy> w = scriptWindow(name);
        std::istringstream calls(c.calls);
        for (std::string call; calls >> call;) {
            if (call == "open")
                w->open(Value());
            else
                w->close(Value());
        }
        RefPtr<QuorlContext> thread = w->scriptContext()->quorlContext();
        drain();
        EXPECT_FALSE(w->opened()) << "the script still runs";
        // Sets go on the window; the spinning script polls it and then finishes.
        w->replaceValue(Value(true), "go", false);
        ASSERT_TRUE(until([&] { return w->contextReady(); })) << "the script has run";
        // Lets the queued calls, and a reopen's second boot, run on the manual clock.
        advance(1.0);
        if (c.shown) {
            ASSERT_TRUE(opened(*w)) << "opened again once the script ran again";
        }
        std::string expected;
        std::istringstream each(c.events);
        for (std::string event; each >> event;)
            expected += (expected.empty() ? "" : " ") + name + ":" + event;
        EXPECT_EQ(events(), expected);
        EXPECT_EQ(w->opened(), c.shown);
        // An opened window's view sits on the root view controller's view; a closed one has no
        // superview.
        EXPECT_EQ(w->view().superview().get(), c.shown ? root()->view().ptr() : nullptr);
        // Every case ends with a close, so the first context's delayed shutdown comes due and its
        // thread must end; a reopened window then runs a newer context.
        advance(kShutdownDelay);
        ASSERT_TRUE(thread->endedLatch()->waitFor(kPatience)) << "its context ended after the close";
        if (c.shown) {
            EXPECT_NE(w->scriptContext()->quorlContext().get(), thread.get()) << "a new one runs";
        }
        advance(1.0);
        EXPECT_EQ(events(), "") << "each event once";
        if (c.shown) {
            // Closes the reopened window and drops its events, so the next case starts with an
            // empty root view.
            w->close(Value());
            events();
        }
        EXPECT_TRUE(root()->view()->subviews().empty()) << "nothing left on the screen";
    }
}

TEST_F(ScriptWindows, AReopenWhileTheOldContextStopsAndEventsFiredAsItStops) {
    writeScript("win.js", R"(
        var w = Zy.UI.currentWindow;
        w.addEventListener('poke', function() { w.pokes = (w.pokes || 0) + 1; });
    )");
    start("var w = track(Zy.UI.createWindow({url: 'win.js'}), 'w');");
    Ref<ZyUIWindowProxy> w = scriptWindow("w");
    w->open(Value());
    ASSERT_TRUE(opened(*w));
    RefPtr<QuorlContext> old = w->scriptContext()->quorlContext();
    w->close(Value());
    advance(kShutdownDelay);
    // The old context is stopping: events still reach its listener or are dropped, never
    // anything worse, while a new context boots for the reopen.
    w->open(Value());
    // 200 pokes spread over the old context's end and the new boot; their count is not checked,
    // only that the open and the events below still come out right.
    for (int i = 0; i < 200; ++i)
        w->fireEvent("poke", Value());
    ASSERT_TRUE(opened(*w));
    ASSERT_TRUE(old->endedLatch()->waitFor(kPatience));
    EXPECT_NE(w->scriptContext()->quorlContext().get(), old.get());
    // Poke events are not tracked, so only the two opens and the close show.
    EXPECT_EQ(events(), "w:focus w:open w:close w:blur w:focus w:open");
}

TEST_F(ScriptWindows, TheLatchOpensAtOnceWhenTheScriptRanFirstAndLaterOtherwise) {
    // A window without a url is enough, because the latches are driven by hand here.
    start("var w = track(Zy.UI.createWindow(), 'w');");
    Ref<ZyUIWindowProxy> w = scriptWindow("w");
    // Booted before the opener looked: it answers YES and posts nothing.
    Ref<ZyUIWindowProxyLatch> early = ZyUIWindowProxyLatch::create(w, Value());
    early->booted(*w);
    EXPECT_TRUE(early->waitForBoot());
    drain();
    EXPECT_FALSE(w->opened());
    // The opener looked first: the boot's end finishes the open, on the main thread, once the
    // window holds that latch; a latch it does not hold opens nothing.
    Ref<ZyUIWindowProxyLatch> late = ZyUIWindowProxyLatch::create(w, Value());
    EXPECT_FALSE(late->waitForBoot());
    late->booted(*w);
    drain();
    EXPECT_FALSE(w->opened());
    EXPECT_EQ(events(), "");
}

// Each test opens a plain window first, so that the root view is in place and a modal is
// presented over it inside its navigation controller.
class WindowDecorations : public ScriptWindows {
protected:
    void startWith(const std::string& source) {
        // The base window opens first, and half a second on the manual clock lets it settle before
        // the window under test.
        start("var base = Zy.UI.createWindow(); base.open();" + source);
        advance(0.5);
    }

    ui::NavigationController& presentedNavigation() {
        RefPtr<ui::ViewController> presented = root()->modalViewController();
        // The modal must be presented inside a navigation controller; anything else ends the test.
        auto* nav = dynamic_cast<ui::NavigationController*>(presented.get());
        if (!nav) {
            ADD_FAILURE() << "no navigation controller presented";
            std::abort();
        }
        return *nav;
    }
};

TEST_F(WindowDecorations, WhatIsSetBeforeAModalOpenIsAppliedAtIt) {
    startWith(R"(
        var m = Zy.UI.createWindow({title: 'Canvas', titlePrompt: 'Pick one', barColor: '#336699'});
        var back = Zy.UI.createButton({title: 'Back'});
        var go = Zy.UI.createButton({title: 'Go'});
        m.setLeftNavButton(back);
        m.rightNavButton = go;
        m.translucent = true;
    )");
    eval("m.open({modal: true})");
    ui::NavigationController& nav = presentedNavigation();
    ui::NavigationItem& item = nav.navigationItem();
    EXPECT_EQ(item.title(), "Canvas");
    EXPECT_EQ(item.prompt(), "Pick one");
    ASSERT_TRUE(item.leftBarButtonItem());
    EXPECT_EQ(item.leftBarButtonItem()->title(), "Back");
    ASSERT_TRUE(item.rightBarButtonItem());
    EXPECT_EQ(item.rightBarButtonItem()->title(), "Go");
    ui::NavigationBar& bar = nav.navigationBar();
    EXPECT_TRUE(bar.isTranslucent());
    ASSERT_TRUE(bar.tintColor());
    // 0x33 of 255 is the red part of barColor '#336699', about 0.2.
    EXPECT_NEAR(bar.tintColor()->red(), 0x33 / 255.0, 0.01);
    advance(1.0);
    // After the animation, the bar is its normal height plus the prompt's height.
    EXPECT_EQ(bar.frame().height(), ui::NavigationBar::kHeight + ui::NavigationBar::kPromptHeight)
        << "the prompt makes the bar taller";
    EXPECT_EQ(bar.promptLabel().text(), "Pick one");
    EXPECT_EQ(item.rightBarButtonItem()->view()->superview().get(), &bar) << "shown on the bar";

    // Changed while shown: at once, from the script's thread.
    eval("m.title = 'Other'; m.setRightNavButton(null)");
    EXPECT_EQ(item.title(), "Other");
    EXPECT_FALSE(item.rightBarButtonItem());
    EXPECT_EQ(eval("String(m.rightNavButton)"), "null");
}

TEST_F(WindowDecorations, AToolbarShowsAnimatedAndAnEmptyOneHidesAtOnce) {
    startWith(R"(
        var m = Zy.UI.createWindow();
        var a = Zy.UI.createButton({title: 'One'}), b = Zy.UI.createButton({title: 'Two'});
    )");
    eval("m.open({modal: true})");
    advance(1.0);
    ui::NavigationController& nav = presentedNavigation();
    EXPECT_TRUE(nav.toolbar().isHidden());
    // The animator's block count before the change, so the toolbar's animation shows as a rise.
    size_t blocks = ui::Animator::shared().activeBlockCount();
    eval("m.setToolbar([a, b])");
    EXPECT_FALSE(nav.isToolbarHidden());
    ASSERT_EQ(nav.toolbarItems().size(), 2u);
    EXPECT_EQ(nav.toolbarItems()[1]->title(), "Two");
    EXPECT_GT(ui::Animator::shared().activeBlockCount(), blocks) << "two buttons come in animated";
    advance(1.0);
    EXPECT_FALSE(nav.toolbar().isHidden());

    eval("m.setToolbar([])");
    EXPECT_TRUE(nav.isToolbarHidden());
    EXPECT_TRUE(nav.toolbar().isHidden()) << "an empty toolbar goes at once";
    EXPECT_TRUE(nav.toolbarItems().empty());
}

TEST_F(WindowDecorations, WhatIsNoButtonIsReportedAndChangesNothing) {
    startWith(R"(
        var m = Zy.UI.createWindow();
        var go = Zy.UI.createButton({title: 'Go'});
    )");
    eval("m.open({modal: true}); m.setRightNavButton(go)");
    ui::NavigationItem& item = presentedNavigation().navigationItem();
    ASSERT_TRUE(item.rightBarButtonItem());
    // A string instead of a view proxy is rejected with a logged error and leaves the Go button in
    // place.
    eval("m.setRightNavButton('Go')");
    EXPECT_TRUE(
        logs->contains("[ERROR] Invalid type passed to function. expected: ZyViewProxy or nil, was: "))
        << logs->text();
    ASSERT_TRUE(item.rightBarButtonItem());
    EXPECT_EQ(item.rightBarButtonItem()->title(), "Go");
    eval("m.setToolbar(5)");
    EXPECT_TRUE(logs->contains("expected: Array or nil, was: "));
    // A size of 0 reads as false, so this checks that the toolbar stays empty after the bad
    // argument.
    EXPECT_FALSE(presentedNavigation().toolbarItems().size());
}

TEST_F(WindowDecorations, NavBarHiddenIsAppliedWithoutAnimationAtEachSetUp) {
    startWith(R"(
        var m = Zy.UI.createWindow({navBarHidden: false});
    )");
    eval("m.open({modal: true})");
    advance(1.0);
    Ref<ZyUIWindowProxy> m = scriptWindow("m");
    ui::NavigationController& nav = presentedNavigation();
    EXPECT_FALSE(nav.isNavigationBarHidden());
    eval("m.navBarHidden = true");
    size_t blocks = ui::Animator::shared().activeBlockCount();
    // Rerunning the decoration setup applies navBarHidden without adding any animation block.
    m->setupWindowDecorations();
    EXPECT_TRUE(nav.isNavigationBarHidden());
    EXPECT_TRUE(nav.navigationBar().isHidden()) << "hidden at once";
    EXPECT_EQ(ui::Animator::shared().activeBlockCount(), blocks);
    // The script's own call animates by default.
    eval("m.showNavBar()");
    EXPECT_FALSE(nav.isNavigationBarHidden());
    EXPECT_GT(ui::Animator::shared().activeBlockCount(), blocks);
    advance(1.0);
    EXPECT_FALSE(nav.navigationBar().isHidden());
}

} // namespace
} // namespace zy
