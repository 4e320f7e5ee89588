/*
 * Checks how Control tracks a touch, turns it into control events and keeps its targets. The
 * fixture puts a TestControl inside a Backdrop inside a window and registers one action with no
 * target for all events. For each call, that action records the event, whether the control was
 * highlighted at that moment, and whether a touch came with it. Tests drive touches in window
 * points through the application's touch router and compare the three recorded vectors, whose
 * entries line up by index.
 */
#include "UiTestSupport.h"

#include "platform/ui/Control.h"
#include "platform/ui/Window.h"

namespace zy::ui {
namespace {

// A plain control, as a subclass makes one.
struct TestControl : Control {
    // The frame spans x 100 to 200 and y 100 to 140, so the tests' point (150, 120) is its middle.
    TestControl() : Control(Rect(100, 100, 100, 40)) {}
};

// A view that records touches reaching it along the responder chain.
struct Backdrop : View {
    Backdrop() : View(Rect(0, 0, 320, 480)) {}
    // Begin and end each add one, so a count of zero shows no touch went past the control up the
    // responder chain.
    void touchesBegan(const TouchSet&, const Event&) override { ++touches; }
    void touchesEnded(const TouchSet&, const Event&) override { ++touches; }
    int touches = 0;
};

class ControlTest : public test::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        window = Window::create(Rect(0, 0, 320, 480));
        backdrop = adoptRef(new Backdrop);
        control = adoptRef(new TestControl);
        // The backdrop sits behind the control, so a touch the control does not take lands on the
        // backdrop.
        window->addSubview(Ref<View>(*backdrop));
        backdrop->addSubview(Ref<View>(*control));
        window->makeKeyAndVisible();
        control->addTarget(nullptr, ControlEventAllEvents,
                           [this](Control& c, ControlEvent e, const Touch* t) {
                               events.push_back(e);
                               highlighted.push_back(c.isHighlighted());
                               touched.push_back(t != nullptr);
                           });
    }
    TouchRouter& router() { return Application::shared().touchRouter(); }

    RefPtr<Window> window;
    RefPtr<Backdrop> backdrop;
    RefPtr<TestControl> control;
    std::vector<unsigned> events;
    std::vector<bool> highlighted;
    std::vector<bool> touched;
};

TEST_F(ControlTest, ATapSendsDownThenUpInsideAndKeepsItsTouches) {
    router().touchDown(1, {150, 120});
    EXPECT_TRUE(control->isTracking());
    EXPECT_TRUE(control->isHighlighted());
    router().touchUp(1, {150, 120});
    EXPECT_EQ(events, (std::vector<unsigned>{ControlEventTouchDown, ControlEventTouchUpInside}));
    // The control is highlighted while TouchDown is sent and no longer highlighted by the time
    // TouchUpInside is sent.
    EXPECT_EQ(highlighted, (std::vector<bool>{true, false}));
    EXPECT_EQ(touched, (std::vector<bool>{true, true}));
    EXPECT_FALSE(control->isTracking());
    EXPECT_EQ(backdrop->touches, 0) << "the view behind a control must not see its touches";
    // The platform's numbers.
    EXPECT_EQ(ControlEventTouchDragEnter, 16u);
    EXPECT_EQ(ControlEventTouchDragExit, 32u);
    EXPECT_EQ(ControlEventTouchUpOutside, 128u);
    EXPECT_EQ(ControlEventTouchCancel, 256u);
}

TEST_F(ControlTest, ADragOutPastTheMarginAndBackEntersAndExitsOnce) {
    router().touchDown(1, {150, 120});
    // Within the drag margin the finger still counts as inside.
    router().touchMove(1, {150, 140 + Control::kDragMargin - 1});
    // The frame's bottom edge is at y 140, so five points past the margin is outside: the
    // highlight drops and the drag leaves.
    router().touchMove(1, {150, 140 + Control::kDragMargin + 5});
    EXPECT_FALSE(control->isHighlighted());
    // y 130 is back inside the frame.
    router().touchMove(1, {150, 130});
    router().touchMove(1, {150, 460});
    router().touchUp(1, {150, 460});
    // Each mask arrives as its events, one by one, in increasing order.
    std::vector<unsigned> expected{
        ControlEventTouchDown,        ControlEventTouchDragInside, ControlEventTouchDragOutside,
        ControlEventTouchDragExit,    ControlEventTouchDragInside, ControlEventTouchDragEnter,
        ControlEventTouchDragOutside, ControlEventTouchDragExit,   ControlEventTouchUpOutside};
    // The trace: the move within the margin gives DragInside; the move outside gives DragOutside
    // and DragExit; the move back to 130 gives DragInside and DragEnter; the move to 460 gives
    // DragOutside and DragExit; lifting there gives UpOutside.
    EXPECT_EQ(events, expected);
}

TEST_F(ControlTest, ACancelledTouchSendsCancelAndNoUp) {
    router().touchDown(1, {150, 120});
    // Cancelling ends the tracking with TouchCancel in place of any up or drag event.
    router().cancelAll();
    EXPECT_EQ(events, (std::vector<unsigned>{ControlEventTouchDown, ControlEventTouchCancel}));
    EXPECT_FALSE(control->isHighlighted());
    EXPECT_FALSE(control->isTracking());
}

TEST_F(ControlTest, DisabledControlsAreSkippedAndTargetsCanGo) {
    control->setEnabled(false);
    // A disabled control that is not touched has only the disabled bit in its state.
    EXPECT_EQ(control->state(), unsigned(ControlStateDisabled));
    router().touchDown(1, {150, 120});
    router().touchUp(1, {150, 120});
    EXPECT_TRUE(events.empty());
    // The down and the up each reach the backdrop, one count each.
    EXPECT_EQ(backdrop->touches, 2) << "a disabled control lets the touch through";

    control->setEnabled(true);
    {
        // The target lives only in this block and is released at its closing brace.
        Ref<Object> target = adoptRef(new Object);
        int calls = 0;
        control->addTarget(target.ptr(), ControlEventTouchUpInside,
                           [&](Control&, ControlEvent, const Touch*) { ++calls; });
        control->sendActionsForControlEvents(ControlEventTouchUpInside);
        EXPECT_EQ(calls, 1);
        // Removes the action for this target and event only, so the next send does not call it.
        control->removeTarget(target.ptr(), ControlEventTouchUpInside);
        control->sendActionsForControlEvents(ControlEventTouchUpInside);
        EXPECT_EQ(calls, 1);
        control->addTarget(target.ptr(), ControlEventTouchUpInside,
                           [&](Control&, ControlEvent, const Touch*) { ++calls; });
    }
    // Its target is gone: that action is dropped; the one without a target stays.
    events.clear();
    control->sendActionsForControlEvents(ControlEventTouchUpInside);
    EXPECT_EQ(events, (std::vector<unsigned>{ControlEventTouchUpInside}));
    // The fixture's all-events action remains, so the combined mask still covers every event.
    EXPECT_EQ(control->allControlEvents(), unsigned(ControlEventAllEvents));
}

} // namespace
} // namespace zy::ui
