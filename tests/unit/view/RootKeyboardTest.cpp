/*
 * Tests the root view controller's keyboard handling. A text field taking first responder posts
 * will-show and did-show notifications, and the root records their end frame in its own
 * coordinates. A focused proxy's accessory view is placed above the keyboard, animated in and out,
 * and reported to enclosing scroll views outermost first. Other tests check the warnings for focus
 * and blur in the wrong state, the blur and refocus around a forced rotation, coalesced background
 * updates, and shake and remote-control events posted from the root. The tests run queued work
 * with drain() and move time forward with advance(seconds).
 */
#include "RootControllerTestSupport.h"

#include "platform/base/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/TextField.h"

namespace zy::test {
namespace {

using RootKeyboard = RootControllerTest;

// A view proxy that takes the keyboard, with an accessory view of 44 points.
class FocusableProxy final : public ZyUIViewProxy, public ZyKeyboardFocusableView {
public:
    RefPtr<ui::View> keyboardAccessoryView() override { return accessory; }
    double keyboardAccessoryHeight() override { return 44; }
    // Records the call by name, so a test can check the order of blur and focus against the other
    // entries in the shared log.
    void blur(const Value&) override { calls->push_back("blur"); }
    void focus(const Value&) override { calls->push_back("focus"); }
    // Matches keyboardAccessoryHeight, so the placement check can expect Rect(0, keyboardTop - 44,
    // 320, 44).
    RefPtr<ui::View> accessory = ui::View::create(Rect(0, 0, 320, 44));
    // Assigned by each test after make, so proxy calls land in the same log as the scroll views'
    // calls.
    Calls calls;
};

// A scroll view as the root controller calls one.
class RecordingScroll final : public ui::View, public ZyUIScrollView {
public:
    RecordingScroll(std::string name, Calls calls) : m_name(std::move(name)), m_calls(std::move(calls)) {}
    void keyboardDidShowAtHeight(double top) override {
        // The top is truncated to an int, so a keyboard top of 244.0 is logged as "shown at 244".
        m_calls->push_back(m_name + " shown at " + std::to_string(static_cast<int>(top)));
    }
    void scrollToShowView(ui::View&, double top) override {
        m_calls->push_back(m_name + " scrolls above " + std::to_string(static_cast<int>(top)));
    }

private:
    std::string m_name;
    Calls m_calls;
};

// Collects every keyboard show and hide notification posted while it is alive, in the order they
// arrive.
struct KeyboardNotes {
    std::vector<Notification> seen;
    std::vector<NotificationCenter::Token> tokens;
    KeyboardNotes() {
        for (const char* name : {ui::Keyboard::WillShowNotification, ui::Keyboard::DidShowNotification,
                                 ui::Keyboard::WillHideNotification, ui::Keyboard::DidHideNotification})
            tokens.push_back(NotificationCenter::defaultCenter().addObserver(
                name, [this](const Notification& n) { seen.push_back(n); }));
    }
    // Each observer captures this, so it must be removed before the object dies; otherwise a later
    // case's notification would write into a destroyed vector.
    ~KeyboardNotes() {
        for (auto t : tokens)
            NotificationCenter::defaultCenter().removeObserver(t);
    }
};

// Compares each component within 1e-6 instead of exactly, so frames reached through rotated
// coordinates still match.
void expectNear(const Rect& a, const Rect& b) {
    EXPECT_NEAR(a.x(), b.x(), 1e-6);
    EXPECT_NEAR(a.y(), b.y(), 1e-6);
    EXPECT_NEAR(a.width(), b.width(), 1e-6);
    EXPECT_NEAR(a.height(), b.height(), 1e-6);
}

// Places a 200 by 30 field at (10, 10) inside the given view; the caller makes it first responder.
Ref<ui::TextField> tapField(ui::View& in) {
    Ref<ui::TextField> field = ui::TextField::create(Rect(10, 10, 200, 30));
    in.addSubview(field);
    return field;
}

// End frames are the root's bounds less the keyboard height. Upright, 460 - 216 = 244. Landscape,
// 300 - 162 = 138 across 480. The frames flag says whether the notification carries an end-frame
// key, which only the 4.2 profile does. The root's frame must be right either way.
TEST_F(RootKeyboard, ATextFieldTakesTheKeyboardAndItsEndFrameLandsInRootCoordinates) {
    struct Case {
        const char* name;
        const char* system;
        int orientation;
        Rect end;
        bool frames;
    } cases[] = {
        {"4.2 upright", "4.2", 1, Rect(0, 244, 320, 216), true},
        {"4.2 landscape right", "4.2", 3, Rect(0, 138, 480, 162), true},
        {"4.2 landscape left", "4.2", 4, Rect(0, 138, 480, 162), true},
        {"3.1 upright", "3.1.3", 1, Rect(0, 244, 320, 216), false},
        {"3.1 landscape", "3.1.3", 3, Rect(0, 138, 480, 162), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceProfile profile;
        profile.systemVersion = c.system;
        DeviceProfile::setCurrent(profile);
        show();
        root->setOrientationModes(list({1, 2, 3, 4}));
        root->manuallyRotateToOrientation(c.orientation, 0);
        Ref<ui::TextField> field = tapField(*root->view());
        // Created after the field, so only the notifications caused by becomeFirstResponder are
        // counted.
        KeyboardNotes notes;

        ASSERT_TRUE(field->becomeFirstResponder());
        // Will-show is posted at once; did-show waits for the 0.3-second animation given in the
        // userInfo.
        ASSERT_EQ(notes.seen.size(), 1u);
        const Value& info = notes.seen[0].userInfo;
        EXPECT_EQ(notes.seen[0].name, ui::Keyboard::WillShowNotification);
        EXPECT_EQ(info.dictionary().get(ui::Keyboard::AnimationCurveUserInfoKey).toInt(), 0);
        EXPECT_DOUBLE_EQ(info.dictionary().get(ui::Keyboard::AnimationDurationUserInfoKey).toDouble(), 0.3);
        EXPECT_EQ(info.dictionary().contains(ui::Keyboard::FrameEndUserInfoKey), c.frames);
        EXPECT_TRUE(root->isKeyboardVisible());
        expectNear(root->keyboardEndFrame(), c.end);
        advance(0.3);
        ASSERT_EQ(notes.seen.size(), 2u);
        EXPECT_EQ(notes.seen[1].name, ui::Keyboard::DidShowNotification);
        // Once did-show arrives, the start frame has caught up with the end frame.
        expectNear(root->keyboardStartFrame(), c.end);

        EXPECT_TRUE(ui::Application::shared().insertText("hi"));
        EXPECT_EQ(field->text(), "hi");
        // Giving first responder back to the root view hides the keyboard. The root reports this
        // at once, but the shared keyboard only reports it after the 0.3-second hide.
        root->view()->becomeFirstResponder();
        EXPECT_FALSE(root->isKeyboardVisible());
        advance(0.3);
        EXPECT_EQ(notes.seen.back().name, ui::Keyboard::DidHideNotification);
        EXPECT_FALSE(ui::Keyboard::shared().isVisible());
        window->setRootViewController(nullptr);
    }
}

// Pad heights are 264 upright and 352 landscape. Resetting to the default phone profile gives 216
// for orientation 2 and 162 for orientation 3.
TEST_F(RootKeyboard, APadKeyboardIsTaller) {
    DeviceProfile profile;
    profile.idiom = DeviceIdiom::Pad;
    DeviceProfile::setCurrent(profile);
    EXPECT_EQ(ui::Keyboard::height(1), 264);
    EXPECT_EQ(ui::Keyboard::height(4), 352);
    DeviceProfile::setCurrent(DeviceProfile());
    EXPECT_EQ(ui::Keyboard::height(2), 216);
    EXPECT_EQ(ui::Keyboard::height(3), 162);
}

// The field raises the keyboard before the proxy is focused, so the root already knows the
// keyboard top when it tells the scroll views.
TEST_F(RootKeyboard, AFocusedProxyInTwoScrollViewsTellsTheOutermostFirst) {
    show();
    Ref<RecordingScroll> outer = adoptRef(new RecordingScroll("outer", calls));
    Ref<RecordingScroll> inner = adoptRef(new RecordingScroll("inner", calls));
    root->view()->addSubview(outer);
    outer->addSubview(inner);
    Ref<FocusableProxy> proxy = ZyProxy::make<FocusableProxy>(nullptr);
    proxy->calls = calls;
    inner->addSubview(Ref<ui::View>(proxy->view()));
    Ref<ui::TextField> field = tapField(*root->view());
    field->becomeFirstResponder();
    root->didKeyboardFocusOnProxy(*proxy);
    drain();
    // The keyboard's top is 244, less the accessory's 44.
    EXPECT_EQ(*calls, (std::vector<std::string>{"outer shown at 200", "outer scrolls above 200",
                                                "inner scrolls above 200"}));
    calls->clear();
    // Blurring after the accessory has moved in tells the outermost where the keyboard is.
    root->didKeyboardBlurOnProxy(*proxy);
    // After the blur there is no accessory, so only the outermost view hears, and the top is the
    // bare keyboard's 244.
    EXPECT_EQ(*calls, (std::vector<std::string>{"outer shown at 244"}));
    proxy->destroy();
}

TEST_F(RootKeyboard, AnAccessoryViewEntersLeavesAndComesBackWhenRefocused) {
    show();
    Ref<FocusableProxy> proxy = ZyProxy::make<FocusableProxy>(nullptr);
    proxy->calls = calls;
    root->view()->addSubview(Ref<ui::View>(proxy->view()));
    Ref<ui::TextField> field = tapField(*root->view());
    field->becomeFirstResponder();
    advance(0.3);
    // Captured after the show animation ends, so the accessory's expected y is final.
    Rect end = root->keyboardEndFrame();

    root->didKeyboardFocusOnProxy(*proxy);
    // Focusing sets the entering view at once; it becomes the accessory view and joins the root
    // view only after drain.
    EXPECT_EQ(root->enteringAccessoryView(), proxy->accessory);
    drain();
    EXPECT_EQ(root->accessoryView(), proxy->accessory);
    EXPECT_EQ(proxy->accessory->superview().get(), root->view().ptr());
    EXPECT_EQ(proxy->accessory->frame(), Rect(0, end.y() - 44, 320, 44)) << "above the keyboard";

    root->didKeyboardBlurOnProxy(*proxy);
    EXPECT_EQ(root->leavingAccessoryView(), proxy->accessory);
    drain();
    advance(0.1);
    // Focusing again during the exit clears the leaving view and makes it entering again, so the
    // exit's completion must not remove it from the root view.
    root->didKeyboardFocusOnProxy(*proxy); // focused again while it leaves
    EXPECT_EQ(root->enteringAccessoryView(), proxy->accessory);
    EXPECT_FALSE(root->leavingAccessoryView());
    drain();
    advance(1);
    EXPECT_EQ(proxy->accessory->superview().get(), root->view().ptr()) << "refocused: stays";

    root->didKeyboardBlurOnProxy(*proxy);
    drain();
    advance(1);
    // With no refocus, the exit's completion removes the view and clears the leaving slot.
    EXPECT_FALSE(proxy->accessory->superview()) << "gone once its exit ends";
    EXPECT_FALSE(root->leavingAccessoryView());
    proxy->destroy();
}

TEST_F(RootKeyboard, ALeavingViewReplacedByAnotherIsStillRemoved) {
    show();
    Ref<FocusableProxy> first = ZyProxy::make<FocusableProxy>(nullptr);
    Ref<FocusableProxy> second = ZyProxy::make<FocusableProxy>(nullptr);
    first->calls = second->calls = calls;
    root->view()->addSubview(Ref<ui::View>(first->view()));
    root->view()->addSubview(Ref<ui::View>(second->view()));
    root->didKeyboardFocusOnProxy(*first);
    drain();
    // The first accessory is still marked leaving when the second takes focus, so blurring the
    // second finds a leaving view already present and logs the warning. Both views must still end
    // up removed.
    root->didKeyboardBlurOnProxy(*first); // leaving, its exit not yet run
    root->didKeyboardFocusOnProxy(*second);
    drain();
    LogCapture logs;
    root->didKeyboardBlurOnProxy(*second);
    EXPECT_TRUE(logs.contains("is already leaving focus.")) << logs.text();
    drain();
    advance(1);
    EXPECT_FALSE(first->accessory->superview());
    EXPECT_FALSE(second->accessory->superview());
    first->destroy();
    second->destroy();
}

// Focusing the same proxy twice warns once. Blurring a proxy that is not the focus warns with
// "Blurred for". The later focus on b logs a second line containing the same phrase, yet b still
// becomes the focused proxy.
TEST_F(RootKeyboard, FocusAndBlurInTheWrongStateLogTheirWarnings) {
    show();
    Ref<FocusableProxy> a = ZyProxy::make<FocusableProxy>(nullptr);
    Ref<FocusableProxy> b = ZyProxy::make<FocusableProxy>(nullptr);
    a->calls = b->calls = calls;
    LogCapture logs;
    root->didKeyboardFocusOnProxy(*a);
    root->didKeyboardFocusOnProxy(*a);
    EXPECT_EQ(logs.count("despite it already being the focus."), 1u);
    root->didKeyboardBlurOnProxy(*b);
    EXPECT_EQ(logs.count("[WARN] Blurred for "), 1u);
    drain();
    root->didKeyboardFocusOnProxy(*b);
    EXPECT_EQ(logs.count("already being the focus."), 2u) << logs.text();
    EXPECT_EQ(root->keyboardFocusedProxy().get(), b.ptr());
    // Every captured line must be a warning; none may be an error or plain info.
    for (const std::string& line : logs.lines())
        EXPECT_EQ(line.rfind("[WARN] ", 0), 0u) << line;
    a->destroy();
    b->destroy();
}

// Turning the interface while a proxy holds the keyboard blurs it and then focuses it again, in
// that order.
TEST_F(RootKeyboard, AForcedRotationBlursAndRefocusesTheKeyboardsProxy) {
    show();
    root->setOrientationModes(list({1, 3}));
    Ref<FocusableProxy> proxy = ZyProxy::make<FocusableProxy>(nullptr);
    proxy->calls = calls;
    root->didKeyboardFocusOnProxy(*proxy);
    root->manuallyRotateToOrientation(3, 0);
    EXPECT_EQ(*calls, (std::vector<std::string>{"blur", "focus"}));
    proxy->destroy();
}

// Background

TEST_F(RootKeyboard, TheBackgroundUpdatesOnceForOneColourSetTwice) {
    // Setting the same colour twice queues one main-loop update, not two.
    show();
    size_t before = RunLoop::main().pendingCount();
    root->setBackgroundColor(Color::create(1, 0, 0, 1));
    root->setBackgroundColor(Color::create(1, 0, 0, 1));
    EXPECT_EQ(RunLoop::main().pendingCount(), before + 1);
    drain();
    EXPECT_TRUE(root->view()->backgroundColor()->isEqual(*Color::create(1, 0, 0, 1)));
    EXPECT_TRUE(window->backgroundColor()->isEqual(*Color::create(1, 0, 0, 1)))
        << "the application window too";

    // The image set twice and the colour cleared together add only one more pending update (before
    // + 2 in total).
    RefPtr<Image> image = Image::create(2, 2);
    root->setBackgroundImage(image);
    root->setBackgroundImage(image);
    root->setBackgroundColor(nullptr);
    EXPECT_EQ(RunLoop::main().pendingCount(), before + 2);
    drain();
    EXPECT_EQ(root->view()->layer().contents(), image.get());
    // Once the colour is cleared, the root view shows black.
    EXPECT_TRUE(root->view()->backgroundColor()->isEqual(*Color::blackColor())) << "none is black";
    root->setBackgroundImage(nullptr);
    drain();
    // Clearing the image empties the layer's contents.
    EXPECT_FALSE(root->view()->layer().contents());
}

// Shake and remote control

TEST_F(RootKeyboard, AShakeAndRemoteControlEventsArePostedFromTheRoot) {
    show();
    // A shake is delivered through the responder chain, so the root view must be first responder
    // or the root would not see it.
    ASSERT_TRUE(root->view()->isFirstResponder()) << "the root view takes it when it appears";
    std::vector<Notification> seen;
    NotificationCenter& center = NotificationCenter::defaultCenter();
    auto a = center.addObserver("ZyGestureShake", [&](const Notification& n) { seen.push_back(n); });
    auto b = center.addObserver("ZyRemoteControl", [&](const Notification& n) { seen.push_back(n); });

    ui::Application::shared().shake();
    ASSERT_EQ(seen.size(), 1u);
    auto* shake = dynamic_cast<ui::DeviceEvent*>(seen[0].object.get());
    ASSERT_TRUE(shake);
    EXPECT_EQ(shake->type(), ui::EventType::Motion);
    EXPECT_EQ(shake->subtype(), ui::EventSubtypeMotionShake);

    // Remote-control events are refused until the application begins receiving them.
    EXPECT_FALSE(ui::Application::shared().sendRemoteControlEvent(ui::EventSubtypeRemoteControlPlay))
        << "not receiving";
    ui::Application::shared().beginReceivingRemoteControlEvents();
    EXPECT_TRUE(ui::Application::shared().sendRemoteControlEvent(ui::EventSubtypeRemoteControlPlay));
    ASSERT_EQ(seen.size(), 2u);
    // A remote-control notification names the root as its object and carries the event under
    // "event" in userInfo. A shake instead carries the event as the object.
    EXPECT_EQ(seen[1].object.get(), root.get());
    auto* remote = dynamic_cast<ui::DeviceEvent*>(seen[1].userInfo.dictionary().get("event").object());
    ASSERT_TRUE(remote);
    EXPECT_EQ(remote->subtype(), ui::EventSubtypeRemoteControlPlay);

    // A text field as first responder hands a shake on up to the root.
    Ref<ui::TextField> field = tapField(*root->view());
    // With the field as first responder, the shake still travels up to the root and posts a third
    // notification.
    field->becomeFirstResponder();
    ui::Application::shared().shake();
    EXPECT_EQ(seen.size(), 3u);
    center.removeObserver(a);
    center.removeObserver(b);
}

} // namespace
} // namespace zy::test
