#include "Classes/services/ZyBlob.h"
#include "Classes/view/ZyUIView.h"
#include "Classes/view/ZyUIViewProxy.h"
#include "ViewTestSupport.h"
#include "platform/base/Log.h"
#include "platform/foundation/PropertyList.h"
#include "tests/unit/runtime/ZyTestSupport.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace zy::test {
namespace {

// Scripts on a real bridge build view trees and hand them to a holder view that the test
// preloads as Zy.UI.currentWindow; the test opens them on the main thread.
class ViewScripts : public ScriptedBridgeTest {
protected:
    void SetUp() override { ScriptedBridgeTest::SetUp(); }
    void TearDown() override {
        ScriptedBridgeTest::TearDown();
        m_holder->destroy();
        // The queue's timer runs on the system clock here; left running, it would never come
        // due on the manual clock of the tests after.
        RunLoop::main().runUntil([] { return !ZyLayoutQueue::timerRunning(); }, std::chrono::seconds(5));
    }

    Ref<QuorlBridge> run(RefPtr<ZyHost> host, const std::string& source) {
        Ref<Dictionary> ui = Dictionary::create({{"currentWindow", Value(m_holder)}});
        return boot(std::move(host), "views.js", source, Dictionary::create({{"UI", Value(ui)}}));
    }

    // The views the script handed over, in order.
    Ref<ZyViewProxy> handed(size_t index) {
        Value list = m_holder->children();
        auto* proxy = list.array().get(index).objectAs<ZyViewProxy>();
        EXPECT_TRUE(proxy) << "the script handed over no view " << index;
        return Ref<ZyViewProxy>(*proxy);
    }

    Ref<ZyUIViewProxy> m_holder = makeView();
};

TEST_F(ViewScripts, TheViewerMainWindowTreeGetsItsFrames) {
    auto host = RecordingHost::create();
    run(host, R"(
        var win = Zy.UI.createView({layout: 'vertical', width: 320, height: 460, backgroundColor: '#eee'});
        var bar = Zy.UI.createView({height: 40, backgroundColor: '#eef'});
        bar.add(Zy.UI.createView({title: 'reload', height: 30, width: 200}));
        var area = Zy.UI.createView({height: 460 - 30 - 10});
        var indicator = Zy.UI.createView({width: 60, height: 60, left: 320 / 2 - 30, top: 480 / 2 - 30});
        indicator.hide();
        area.add(Zy.UI.createView({layout: 'vertical'}));
        win.add(bar);
        win.add(area);
        win.add(indicator);
        Zy.UI.currentWindow.add(win);
    )");
    Ref<ZyViewProxy> win = handed(0);
    Value children = win->children();
    ASSERT_EQ(children.array().size(), 3u);
    auto* bar = children.array().get(0).objectAs<ZyViewProxy>();
    auto* area = children.array().get(1).objectAs<ZyViewProxy>();
    auto* indicator = children.array().get(2).objectAs<ZyViewProxy>();

    auto window = openInWindow(*win, Rect(0, 20, 320, 460));
    EXPECT_EQ(win->view().frame(), Rect(0, 0, 320, 460));
    EXPECT_EQ(bar->view().frame(), Rect(0, 0, 320, 40));
    EXPECT_EQ(bar->view().autoresizingMask(), 42u);
    EXPECT_EQ(area->view().frame(), Rect(0, 40, 320, 420));
    EXPECT_EQ(indicator->view().frame(), Rect(130, 670, 60, 60));
    EXPECT_TRUE(indicator->view().isHidden());
    win->windowWillClose();
    win->windowDidClose();
}

// The view's width and height as scripts read them: a stored number, else the laid-out bounds
// (read on the main thread, which the test keeps turning meanwhile).
TEST_F(ViewScripts, WidthAndHeightReadTheStoredNumberElseTheBounds) {
    auto host = RecordingHost::create();
    Ref<QuorlBridge> bridge = run(host, R"(
        var win = Zy.UI.createView({width: 320, height: 460});
        var fixed = Zy.UI.createView({width: 100, height: 50});
        var auto = Zy.UI.createView({width: 'auto', top: 0, height: 30});
        var unset = Zy.UI.createView({top: 40});
        win.add(fixed);
        win.add(auto);
        win.add(unset);
        Zy.UI.currentWindow.add(win);
    )");
    auto window = openInWindow(*handed(0), Rect(0, 20, 320, 460));
    std::string read;
    std::atomic<bool> done = false;
    std::thread reader([&] {
        read = eval(*bridge, "[win.width, win.height, fixed.width, fixed.height, auto.width, auto.height, "
                             "unset.width, unset.height].join(' ')");
        done = true;
    });
    RunLoop::main().runUntil([&] { return done.load(); }, std::chrono::seconds(5));
    reader.join();
    // An empty view sized "auto" lays out 0 wide; an unset height fills below its top.
    EXPECT_EQ(read, "320 460 100 50 0 30 320 420");

    // A snapshot's blob belongs to no page: it goes with the last hold on it.
    ASSERT_TRUE(handed(0)->pageContext());
    WeakPtr<Object> dropped;
    {
        Value blob = handed(0)->toImage(Value(Array::create()));
        ASSERT_TRUE(blob.objectAs<ZyBlob>());
        dropped = WeakPtr<Object>(blob.object());
    }
    EXPECT_FALSE(dropped.lock());
    handed(0)->windowWillClose();
    handed(0)->windowDidClose();
}

TEST_F(ViewScripts, EventsClimbTheParentsUntilAViewWithInteractionOff) {
    auto host = RecordingHost::create();
    Ref<QuorlBridge> bridge = run(host, R"(
        var got = [];
        var g = Zy.UI.createView({id: 'g'}), p = Zy.UI.createView({id: 'p'}), c = Zy.UI.createView({id: 'c'});
        [g, p, c].forEach(function(v) {
            v.addEventListener('click', function(e) { got.push(v.id + ':' + e.source.id); });
        });
        p.add(c);
        g.add(p);
        Zy.UI.currentWindow.add(g);
    )");
    Ref<ZyViewProxy> g = handed(0);
    auto window = openInWindow(*g, Rect(0, 0, 320, 480));
    Ref<ZyViewProxy> p = g->childrenSnapshot().at(0);
    Ref<ZyViewProxy> c = p->childrenSnapshot().at(0);
    EXPECT_TRUE(c->hasListeners("click"));
    EXPECT_FALSE(c->hasListeners("swipe"));

    c->fireEvent("click", Value(Dictionary::create()), true);
    EXPECT_TRUE(eventually([&] { return eval(*bridge, "got.join(',')") == "c:c,p:c,g:c"; }))
        << eval(*bridge, "got.join(',')");

    p->view().setInteractionEnabled(false);
    eval(*bridge, "got = []");
    c->fireEvent("click", Value(Dictionary::create()), true);
    c->fireEvent("click", Value(Dictionary::create()), false);
    EXPECT_TRUE(eventually([&] { return eval(*bridge, "got.join(',')") == "c:c,c:c"; }))
        << eval(*bridge, "got.join(',')");
    g->windowDidClose();
}

TEST_F(ViewScripts, StylesheetValuesComeByClassThenTypeAndExplicitValuesWin) {
    auto dict = [](std::initializer_list<Dictionary::Entry> entries) {
        return Value(Dictionary::create(entries));
    };
    Value sheet =
        dict({{"classes", dict({{"views", dict({
                                              {"big", dict({{"top", Value(2)}, {"left", Value(9)}})},
                                              {"view", dict({{"top", Value(1)}, {"width", Value(7)}})},
                                          })}})}});
    ASSERT_TRUE(writePropertyList((m_root / "bundle" / "stylesheet.plist").string(), sheet));
    auto host = RecordingHost::create();
    run(host, R"(
        Zy.UI.currentWindow.add(Zy.UI.createView({className: 'big', left: 3}));
        Zy.UI.currentWindow.add(Zy.UI.createView({height: 4}));
    )");
    Ref<ZyViewProxy> styled = handed(0);
    EXPECT_EQ(styled->valueForUndefinedKey("top").toDouble(), 1);
    EXPECT_EQ(styled->valueForUndefinedKey("left").toDouble(), 3);
    EXPECT_EQ(styled->valueForUndefinedKey("width").toDouble(), 7);
    LayoutConstraint c = styled->layoutProperties();
    EXPECT_EQ(c.top, ZyDimension::pixels(1));
    EXPECT_EQ(c.left, ZyDimension::pixels(3));
    // No class named, but the type has values: those apply.
    Ref<ZyViewProxy> plain = handed(1);
    EXPECT_EQ(plain->valueForUndefinedKey("width").toDouble(), 7);
    EXPECT_EQ(plain->valueForUndefinedKey("height").toDouble(), 4);
}

// The view's native members are declared: a read warns and gives undefined whatever the script
// wrote under the name, the same for each of them.
TEST_F(ViewScripts, NativeMembersReadUndefinedWithAWarningOverWhatTheScriptWrote) {
    auto host = RecordingHost::create();
    Ref<QuorlBridge> bridge = run(host, "var v = Zy.UI.createView({width: 10});");
    for (const char* name : {"sandboxBounds", "layoutProperties", "view", "barButtonItem"}) {
        SCOPED_TRACE(name);
        LogCapture log;
        std::string member = std::string("v.") + name;
        EXPECT_EQ(eval(*bridge, "String(" + member + ")"), "undefined");
        EXPECT_EQ(eval(*bridge, member + " = 'written'; String(" + member + ")"), "undefined");
        EXPECT_EQ(log.count(std::string("[WARN] unsupported property: ") + name + " for "), 2u) << log.text();
    }
}

} // namespace
} // namespace zy::test
