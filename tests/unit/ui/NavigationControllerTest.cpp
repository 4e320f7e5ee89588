/*
 * Checks that NavigationController puts its root view under a 44-point navigation bar, that the
 * bar can be hidden, that appearance and rotation calls are passed to the root, and that the
 * presentation-style setter depends on the system version. The fixture fills a window with the
 * main screen's bounds and adds a presenter's view. Each test presents the navigation controller
 * modally from that presenter without animation, so appearance calls start at once.
 */
#include "UiTestSupport.h"

#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

#include <string>
#include <vector>

namespace zy::ui {
namespace {

// A controller that records the calls it gets.
class RecordingController : public ViewController {
public:
    static Ref<RecordingController> create() { return adoptRef(new RecordingController); }
    void viewWillAppear(bool) override { calls.push_back("willAppear"); }
    void viewDidAppear(bool) override { calls.push_back("didAppear"); }
    void viewWillDisappear(bool) override { calls.push_back("willDisappear"); }
    void viewDidDisappear(bool) override { calls.push_back("didDisappear"); }
    void willAnimateRotationToInterfaceOrientation(int orientation, double) override {
        calls.push_back("rotate " + std::to_string(orientation));
    }
    // Only orientation 3 is accepted, so the navigation controller refusing 1 shows it asks the
    // root.
    bool shouldAutorotateToInterfaceOrientation(int orientation) override { return orientation == 3; }
    std::vector<std::string> calls;
};

class NavigationControllerTest : public test::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        window = Window::create(Screen::main().bounds());
        presenter = ViewController::create();
        window->addSubview(presenter->view());
        window->makeKeyAndVisible();
    }
    RefPtr<Window> window;
    RefPtr<ViewController> presenter;
};

TEST_F(NavigationControllerTest, TheRootShowsUnderA44PointBarThatCanHide) {
    Ref<RecordingController> root = RecordingController::create();
    root->setTitle("Canvases");
    Ref<NavigationController> nav = NavigationController::create(root);
    presenter->presentModalViewController(nav, false);

    Rect bounds = nav->view()->bounds();
    // The bar spans the full width of the controller's view at the top.
    EXPECT_EQ(nav->navigationBar().frame(), Rect(0, 0, bounds.width(), 44));
    EXPECT_EQ(nav->navigationBar().superview().get(), nav->view().ptr());
    EXPECT_EQ(nav->navigationItem().title(), "Canvases");
    EXPECT_EQ(nav->navigationBar().topItem(), &nav->navigationItem());
    Rect content = root->view()->convertRectToView(root->view()->bounds(), nav->view().ptr());
    // The root's view begins 44 points down and is 44 shorter than the controller's view.
    EXPECT_EQ(content, Rect(0, 44, bounds.width(), bounds.height() - 44));

    nav->setNavigationBarHidden(true, false);
    EXPECT_TRUE(nav->navigationBar().isHidden());
    content = root->view()->convertRectToView(root->view()->bounds(), nav->view().ptr());
    // With the bar hidden, the root's view takes the whole bounds.
    EXPECT_EQ(content, Rect(0, 0, bounds.width(), bounds.height()));

    // Animated, the bar slides back in and the content makes room at once.
    nav->setNavigationBarHidden(false, true);
    EXPECT_FALSE(nav->navigationBar().isHidden());
    advance(0.5);
    // After 0.5 seconds the slide has ended with the bar back in its 44-point frame.
    EXPECT_EQ(nav->navigationBar().frame(), Rect(0, 0, bounds.width(), 44));
    content = root->view()->convertRectToView(root->view()->bounds(), nav->view().ptr());
    EXPECT_EQ(content.y(), 44);
}

TEST_F(NavigationControllerTest, AppearanceAndRotationReachTheRoot) {
    Ref<RecordingController> root = RecordingController::create();
    Ref<NavigationController> nav = NavigationController::create(root);
    presenter->presentModalViewController(nav, false);
    nav->willAnimateRotationToInterfaceOrientation(3, 0.3);
    EXPECT_TRUE(nav->shouldAutorotateToInterfaceOrientation(3));
    EXPECT_FALSE(nav->shouldAutorotateToInterfaceOrientation(1));
    presenter->dismissModalViewController(false);
    // Presenting gives the two appear calls, the forwarded rotation comes next, and dismissing
    // gives the two disappear calls, in that order.
    EXPECT_EQ(root->calls, (std::vector<std::string>{"willAppear", "didAppear", "rotate 3", "willDisappear",
                                                     "didDisappear"}));
}

TEST_F(NavigationControllerTest, ThePresentationStyleSetterCameWithSystem32) {
    struct Case {
        const char* system;
        bool answers;
    } cases[] = {{"3.1.3", false}, {"3.2", true}, {"4.2", true}};
    for (const Case& c : cases) {
        DeviceProfile profile;
        profile.systemVersion = c.system;
        // Each case installs a fresh profile with only the system version set, so it replaces the
        // previous one.
        DeviceProfile::setCurrent(profile);
        EXPECT_EQ(NavigationController::answersModalPresentationStyle(), c.answers) << c.system;
    }
}

} // namespace
} // namespace zy::ui
