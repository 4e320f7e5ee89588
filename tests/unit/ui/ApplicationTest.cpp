/*
 * Tests application-wide services through a view controller that logs its appearance, rotation and
 * memory calls with its name. The tests cover modal presentation and dismissal, turning the key
 * window's root controller with the device, and lifecycle calls to the application delegate. They
 * also cover opening URLs against installed schemes, the status bar's effect on the application
 * frame, and the general pasteboard. Each test compares whole logs, so both the set of calls and
 * their order are checked.
 */
#include "UiTestSupport.h"

#include "platform/base/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StatusBar.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace zy::ui {
namespace {

using test::UiTest;

// Logs each call as "<name> <event>", adding " animated" to appearance calls when they animate;
// rotation calls log the orientation number. It accepts every orientation except upside down.
struct Recording : ViewController {
    Recording(std::string name, std::vector<std::string>& log) : m_name(std::move(name)), m_log(log) {}
    void viewWillAppear(bool animated) override { note("will appear", animated); }
    void viewDidAppear(bool animated) override { note("did appear", animated); }
    void viewWillDisappear(bool animated) override { note("will disappear", animated); }
    void viewDidDisappear(bool animated) override { note("did disappear", animated); }
    bool shouldAutorotateToInterfaceOrientation(int o) override { return o != OrientationPortraitUpsideDown; }
    void willRotateToInterfaceOrientation(int o, double) override {
        m_log.push_back(m_name + " will rotate " + std::to_string(o));
    }
    void willAnimateRotationToInterfaceOrientation(int o, double) override {
        m_log.push_back(m_name + " animates rotation " + std::to_string(o));
    }
    void didRotateFromInterfaceOrientation(int o) override {
        m_log.push_back(m_name + " rotated from " + std::to_string(o));
    }
    void didReceiveMemoryWarning() override { m_log.push_back(m_name + " memory warning"); }
    void note(const char* what, bool animated) {
        m_log.push_back(m_name + " " + what + (animated ? " animated" : ""));
    }
    std::string m_name;
    std::vector<std::string>& m_log;
};

TEST_F(UiTest, ModalControllersAppearOverTheirPresenterAndGoAgain) {
    std::vector<std::string> log;
    Ref<Window> window = Window::create(Screen::main().bounds());
    Ref<Recording> root = adoptRef(new Recording("root", log));
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    EXPECT_EQ(log, (std::vector<std::string>{"root will appear", "root did appear"}));
    // The status bar takes the top 20 points, so the root view starts at y 20 and is 480 - 20 =
    // 460 high.
    EXPECT_EQ(root->view()->frame(), Rect(0, 20, 320, 460)) << "the root view fills the application frame";

    // Runs the same present-then-dismiss cycle without and then with animation.
    for (bool animated : {false, true}) {
        log.clear();
        Ref<Recording> modal = adoptRef(new Recording("modal", log));
        root->presentModalViewController(modal, animated);
        EXPECT_EQ(root->modalViewController().get(), modal.ptr());
        EXPECT_EQ(modal->parentViewController().get(), root.ptr());
        EXPECT_EQ(modal->view()->window().get(), window.ptr());
        std::string a = animated ? " animated" : "";
        // The expected order has the modal's will-appear before root's will-disappear, then the
        // two did-calls in the same order.
        std::vector<std::string> appeared{"modal will appear" + a, "root will disappear" + a,
                                          "modal did appear" + a, "root did disappear" + a};
        if (animated) {
            EXPECT_EQ(log.size(), 2u) << "the did-calls wait for the slide";
            EXPECT_EQ(modal->view()->frame().y(), 20) << "the model is at its place at once";
            advance(ViewController::kModalTransitionDuration / 2);
            EXPECT_GT(modal->view()->layer().presentation().frame().y(), 20) << "while the picture slides up";
            advance(ViewController::kModalTransitionDuration);
        }
        EXPECT_EQ(log, appeared);
        Ref<Recording> second = adoptRef(new Recording("second", log));
        // Captures log output so the refused second presentation can be recognised by its message.
        LogCapture capture;
        root->presentModalViewController(second, false);
        EXPECT_TRUE(capture.contains("already presents")) << "one modal at a time";

        log.clear();
        modal->dismissModalViewController(animated); // asked of the modal itself: its presenter acts
        // One second covers the transition when it is animated.
        advance(1.0);
        std::vector<std::string> gone{"modal will disappear" + a, "root will appear" + a,
                                      "modal did disappear" + a, "root did appear" + a};
        EXPECT_EQ(log, gone);
        EXPECT_FALSE(root->modalViewController());
        // After dismissal the modal's view has been taken out of the hierarchy.
        EXPECT_FALSE(modal->view()->superview());
    }
}

TEST_F(UiTest, TheKeyWindowsRootControllerTurnsWithTheDevice) {
    std::vector<std::string> log;
    Ref<Window> window = Window::create(Screen::main().bounds());
    Ref<Recording> root = adoptRef(new Recording("root", log));
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    log.clear();
    int notifications = 0;
    auto token = NotificationCenter::defaultCenter().addObserver(
        Device::OrientationDidChangeNotification, [&](const Notification&) { ++notifications; });
    // The device posts orientation notifications only between begin and end; the observer above
    // counts them.
    Device::current().beginGeneratingOrientationNotifications();
    Device::current().setOrientation(OrientationLandscapeLeft);
    EXPECT_EQ(StatusBar::shared().orientation(), OrientationLandscapeLeft);
    // In landscape left the status bar is a 20-point strip at the left of the 320 by 480 screen.
    // The application frame is what remains: x 20, 300 wide.
    EXPECT_EQ(StatusBar::shared().frame(), Rect(0, 0, 20, 480));
    EXPECT_EQ(Screen::main().applicationFrame(), Rect(20, 0, 300, 480));
    advance(StatusBar::kRotationDuration + 0.05);
    // The log carries the orientation numbers: 4 for the new orientation and 1 for the one it
    // left.
    EXPECT_EQ(log, (std::vector<std::string>{"root will rotate 4", "root animates rotation 4",
                                             "root rotated from 1"}));
    Ref<View> view = root->view();
    // The root view's bounds swap to 480 by 300, while its frame covers the 300 by 480 area
    // starting at x 20.
    EXPECT_EQ(view->bounds().size, (Size{480, 300}));
    Rect frame = view->frame();
    EXPECT_NEAR(frame.x(), 20, 1e-9);
    EXPECT_NEAR(frame.width(), 300, 1e-9);
    log.clear();
    Device::current().setOrientation(OrientationPortraitUpsideDown); // refused by the controller
    Device::current().setOrientation(5);                             // face up: no interface change
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(StatusBar::shared().orientation(), OrientationLandscapeLeft);
    // Three orientation changes give three notifications: the device posts even when the interface
    // does not turn.
    EXPECT_EQ(notifications, 3);
    Device::current().endGeneratingOrientationNotifications();
    NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(UiTest, LifecycleReachesTheDelegateInOrderOnlyFromTheRightState) {
    struct Delegate : ApplicationDelegate {
        std::vector<std::string> calls;
        bool applicationDidFinishLaunching(Application&, const Value&) override {
            return calls.push_back("launched"), true;
        }
        void applicationWillResignActive(Application&) override { calls.push_back("resign"); }
        void applicationDidBecomeActive(Application&) override { calls.push_back("active"); }
        void applicationWillEnterForeground(Application&) override { calls.push_back("foreground"); }
        void applicationDidEnterBackground(Application&) override { calls.push_back("background"); }
        void applicationDidReceiveMemoryWarning(Application&) override { calls.push_back("memory"); }
        void applicationWillTerminate(Application&) override { calls.push_back("terminate"); }
    } delegate;
    std::vector<std::string> log;
    Ref<Recording> controller = adoptRef(new Recording("controller", log));
    Application& app = Application::shared();
    app.setDelegate(&delegate);
    app.resume(); // not running yet: nothing
    // The second launch is ignored.
    app.launch();
    app.launch();
    app.resume(); // already active: nothing
    app.suspend();
    // The second suspend is ignored.
    app.suspend();
    app.resume();
    // The warning reaches both the delegate and the controller, even though the controller is in
    // no window.
    app.receiveMemoryWarning();
    app.terminate();
    RunLoop::main().run(); // takes the stop that terminate asked for
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"launched", "active", "resign", "background",
                                                        "foreground", "active", "memory", "terminate"}));
    EXPECT_EQ(log, std::vector<std::string>{"controller memory warning"});
    // terminate leaves the application in the not-running state.
    EXPECT_EQ(app.state(), ApplicationState::NotRunning);
}

TEST_F(UiTest, OpeningURLsChecksTheInstalledSchemesAndRecordsEveryRequest) {
    Application& app = Application::shared();
    // Scheme matching ignores case, so "Velmora" accepts both "velmora" and "VELMORA".
    app.setInstalledURLSchemes({"http", "Velmora"});
    struct Case {
        const char* url;
        bool opens;
    } cases[] = {
        {"velmora://canvas%2042", true},
        {"VELMORA:x", true},
        {"http://example.test/", true},
        {"twitter://post?m=hi", false},
        {"no scheme here", false},
        {":empty", false},
        {"1abc://x", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(app.canOpenURL(c.url), c.opens) << c.url;
        EXPECT_EQ(app.openURL(c.url), c.opens) << c.url;
    }
    // Every request, opened or not, is recorded in order: seven entries, with the refused twitter
    // request at index 3.
    ASSERT_EQ(app.openedURLs().size(), std::size(cases));
    EXPECT_EQ(app.openedURLs()[3].url, "twitter://post?m=hi");
    EXPECT_FALSE(app.openedURLs()[3].opened);

    app.setNetworkActivityIndicatorVisible(true);
    EXPECT_TRUE(StatusBar::shared().isNetworkActivityIndicatorVisible());
    StatusBar::shared().setHidden(true);
    // With the status bar hidden, the application frame equals the whole screen and the bar's
    // height is 0.
    EXPECT_EQ(Screen::main().applicationFrame(), Screen::main().bounds());
    EXPECT_EQ(StatusBar::shared().height(), 0);
}

TEST_F(UiTest, PasteboardHoldsOneItemOfTypedContents) {
    Pasteboard& board = Pasteboard::general();
    EXPECT_FALSE(board.string());
    board.setString(" http://example.test/c/1 ");
    EXPECT_EQ(board.string(), " http://example.test/c/1 ");
    EXPECT_TRUE(board.hasStrings());
    board.setURL("velmora://1");
    EXPECT_FALSE(board.hasStrings()) << "a new copy replaces the item";
    EXPECT_EQ(board.url(), "velmora://1");
    // A std::string built with an explicit length keeps the embedded zero byte, so the stored data
    // is 3 bytes.
    board.setData("com.example.bytes", std::string("a\0b", 3));
    EXPECT_EQ(board.data("com.example.bytes")->size(), 3u);
    board.setImage(Image::create(2, 2).releaseNonNull());
    EXPECT_TRUE(board.hasImages());
    int changes = board.changeCount();
    // Removing the PNG type drops the image and counts as exactly one change.
    board.removeType(Pasteboard::PNGType);
    EXPECT_FALSE(board.image());
    EXPECT_EQ(board.changeCount(), changes + 1);
}

} // namespace
} // namespace zy::ui
