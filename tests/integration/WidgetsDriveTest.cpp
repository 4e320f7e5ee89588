#include "Classes/runtime/QuorlBridge.h"
#include "Classes/view/ZyLayoutQueue.h"
#include "Classes/view/ZyUIViewProxy.h"
#include "Classes/widgets/ZyUIActivityIndicator.h"
#include "TempBundle.h"
#include "platform/display/HeadlessFrontEnd.h"
#include "platform/display/TouchDriver.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/Window.h"
#include "tests/unit/runtime/ZyTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

namespace zy::test {
namespace {

// The viewer's widgets on the real bridge, shown in a platform window and driven by driver
// commands on the system clock: a button and a spinning indicator with its message, an option
// dialog whose "Clipboard" copies, and the alert that follows, each reached by its title.
TEST(WidgetsDrive, AButtonOpensAnOptionDialogWhoseClipboardEntryCopiesThenAnAlert) {
    DeviceProfile::setCurrent(DeviceProfile());
    ui::Application::shared().reset();
    ui::Pasteboard::general().clear();
    TempBundle bundle("zyrax-widgets-drive");
    std::filesystem::path script = bundle.bundle() / "widgets.js";
    std::ofstream(script) << R"(
        var got = [];
        var UI = Zy.UI;
        var clipboard = UI.Clipboard || UI.createClipboard();
        var root = UI.createView();
        var open = UI.createButton({title: 'Open...', left: 20, top: 20, width: 120, height: 40});
        var spinner = UI.createActivityIndicator({message: 'loading canvas datas...', style: 0, top: 100,
                                                  width: 'auto', height: 'auto'});
        var dialog = UI.createOptionDialog({options: ['Velmora', 'Clipboard', 'Cancel'], cancel: 2});
        dialog.addEventListener('click', function(e) {
            if (e.index == 1) clipboard.setText(' http://example.com/canvas/1 ');
            got.push('chosen:' + e.index);
            alert('Copied');
        });
        open.addEventListener('click', function() { got.push('open'); dialog.show(); });
        root.add(open);
        root.add(spinner);
        spinner.show();
        UI.currentWindow.add(root);
    )";
    Ref<ZyUIViewProxy> holder = ZyProxy::make<ZyUIViewProxy>(nullptr);
    Ref<QuorlBridge> bridge = QuorlBridge::create(RecordingHost::create());
    auto booted = Latch::create();
    Ref<Dictionary> ui = Dictionary::create({{"currentWindow", Value(holder)}});
    bridge->boot([booted](Bridge&) { booted->open(); }, script.string(),
                 Dictionary::create({{"UI", Value(ui)}}));
    ASSERT_TRUE(booted->waitFor(kPatience));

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
    session->feed("wait-text loading canvas datas...\ndump\ntap-text Open...\nwait-text Clipboard\n"
                  "tap-text Clipboard\nwait-text OK\npasteboard\ntap-text OK\nwait 500\n");
    session->endOfInput();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return done; }, std::chrono::seconds(20)));
    ASSERT_EQ(replies.size(), 9u);
    EXPECT_EQ(replies[0], "ok");
    EXPECT_NE(replies[1].find("\"text\":\"Open...\""), std::string::npos) << replies[1];
    EXPECT_NE(replies[1].find("\"text\":\"loading canvas datas...\""), std::string::npos) << replies[1];
    for (size_t i : {2, 3, 4, 5, 7, 8})
        EXPECT_EQ(replies[i], "ok") << i;
    EXPECT_NE(replies[6].find("\"string\":\" http://example.com/canvas/1 \""), std::string::npos)
        << replies[6];

    auto* spinner = root->children().array().get(1).objectAs<ZyViewProxy>();
    ASSERT_TRUE(spinner);
    auto& wheel = static_cast<ZyUIActivityIndicator&>(spinner->view()).indicatorView();
    EXPECT_TRUE(wheel.isTurning()) << "the wheel spins while shown";
    EXPECT_EQ(evalOnBridge(*bridge, "got.join(',')"), "open,chosen:1");
    EXPECT_TRUE(ui::Application::shared().windows().size() == 1) << "the dialogs have gone";

    root->windowWillClose();
    root->windowDidClose();
    shutDownBridge(*bridge);
    holder->destroy();
    RunLoop::main().runUntil([] { return !ZyLayoutQueue::timerRunning(); }, std::chrono::seconds(5));
    ui::Application::shared().reset();
}

} // namespace
} // namespace zy::test
