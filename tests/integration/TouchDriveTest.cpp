#include "Classes/runtime/QuorlBridge.h"
#include "Classes/view/ZyLayoutQueue.h"
#include "Classes/view/ZyUIViewProxy.h"
#include "TempBundle.h"
#include "platform/display/HeadlessFrontEnd.h"
#include "platform/display/TouchDriver.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "tests/unit/runtime/ZyTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

namespace zy::test {
namespace {

// A script's views on the real bridge, in a shown platform window, driven by driver commands
// on the system clock: the listeners get the events with the fields scripts read.
TEST(TouchDrive, DriverTapsAndDragsReachTheScriptsListeners) {
    DeviceProfile::setCurrent(DeviceProfile());
    ui::Application::shared().reset();
    TempBundle bundle("zyrax-touch-drive");
    std::filesystem::path script = bundle.bundle() / "touches.js";
    std::ofstream(script) << R"(
        var got = [];
        var root = Zy.UI.createView({id: 'root'});
        var v = Zy.UI.createView({id: 'v', left: 0, top: 0, width: 320, height: 400});
        ['click', 'singletap', 'twofingertap', 'swipe'].forEach(function(type) {
            v.addEventListener(type, function(e) {
                got.push(e.type + ' ' + e.source.id + ' ' + e.x + ',' + e.y + ' ' + e.globalPoint.x + ',' +
                         e.globalPoint.y + (e.direction ? ' ' + e.direction : ''));
            });
        });
        root.add(v);
        Zy.UI.currentWindow.add(root);
    )";
    Ref<ZyUIViewProxy> holder = ZyProxy::make<ZyUIViewProxy>(nullptr);
    Ref<RecordingHost> host = RecordingHost::create();
    Ref<QuorlBridge> bridge = QuorlBridge::create(host);
    auto booted = Latch::create();
    Ref<Dictionary> ui = Dictionary::create({{"currentWindow", Value(holder)}});
    bridge->boot([booted](Bridge&) { booted->open(); }, script.string(),
                 Dictionary::create({{"UI", Value(ui)}}));
    ASSERT_TRUE(booted->waitFor(kPatience));

    // Opened as a window proxy opens its view, below the status bar.
    auto* root = holder->children().array().get(0).objectAs<ZyViewProxy>();
    ASSERT_TRUE(root);
    Ref<ui::Window> window = ui::Window::create(Rect(0, 20, 320, 460));
    root->setParentVisible(true);
    root->windowWillOpen();
    root->setSandboxBounds(window->bounds());
    root->insertIntoView(window.get(), window->bounds());
    root->layoutChildren(false);
    root->windowDidOpen();
    window->makeKeyAndVisible();

    display::HeadlessFrontEnd frontEnd;
    std::vector<std::string> replies;
    bool done = false;
    Ref<display::DriverSession> session = display::DriverSession::create(
        frontEnd, [&](const std::string& line) { replies.push_back(line); }, [&] { done = true; });
    session->feed("tap 50 80\nwait 500\ntap2 40 100 80 140\nwait 500\ndrag 100 300 200 302 5\nwait 500\n");
    session->endOfInput();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return done; }, std::chrono::seconds(20)));
    EXPECT_EQ(replies, std::vector<std::string>(6, "ok"));

    std::string got;
    auto has = [&](const std::string& entry) { return got.find(entry + "|") != std::string::npos; };
    const std::vector<std::string> expected = {
        "click v 50,60 50,60",
        "singletap v 50,60 50,60",
        "twofingertap v 60,100 60,100",
        "swipe v 100,280 100,280 right",
    };
    EXPECT_TRUE(eventually([&] {
        got = evalOnBridge(*bridge, "got.join('|') + '|'");
        return std::all_of(expected.begin(), expected.end(), has);
    })) << got;

    root->windowWillClose();
    root->windowDidClose();
    shutDownBridge(*bridge);
    holder->destroy();
    RunLoop::main().runUntil([] { return !ZyLayoutQueue::timerRunning(); }, std::chrono::seconds(5));
    ui::Application::shared().reset();
}

} // namespace
} // namespace zy::test
