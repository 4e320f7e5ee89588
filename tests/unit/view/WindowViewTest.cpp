/*
 * Checks that a window proxy with a linear backgroundGradient keeps its gradient layer in one
 * wrapper view at the bottom of its native ZyUIWindow's subviews. The test then adds a child and
 * checks that the wrapper stays first and follows the window's frame.
 */
#include "Classes/view/ZyGradientLayer.h"
#include "Classes/view/ZyUIWindow.h"
#include "Classes/view/ZyUIWindowProxy.h"
#include "ViewTestSupport.h"

namespace zy::test {
namespace {

class WindowView : public ViewTest {};

TEST_F(WindowView, AWindowsGradientLiesInAWrapperBeneathEveryChild) {
    Ref<ZyUIWindowProxy> window = ZyProxy::make<ZyUIWindowProxy>(nullptr);
    window->add(Value(view({{"width", Value(50)}, {"height", Value(50)}})));
    window->setValueForKey(
        Value(Dictionary::create(
            {{"type", Value("linear")}, {"colors", Value(Array::create({Value("red"), Value("blue")}))}})),
        "backgroundGradient");
    auto shown = openInWindow(window.get(), Rect(0, 0, 320, 480));
    auto* native = dynamic_cast<ZyUIWindow*>(&window->view());
    ASSERT_TRUE(native) << "a window's native view is a ZyUIWindow";
    ui::View& wrapper = native->gradientWrapperView();
    // A second call must return the same wrapper object.
    EXPECT_EQ(&native->gradientWrapperView(), &wrapper) << "made once";
    EXPECT_EQ(native->subviews().front().ptr(), &wrapper);
    // The wrapper's autoresizing mask is compared against 18.
    EXPECT_EQ(wrapper.autoresizingMask(), 18u);
    EXPECT_EQ(wrapper.frame(), native->bounds());
    ASSERT_TRUE(native->gradientLayer());
    EXPECT_EQ(wrapper.layer().sublayers().front().ptr(), native->gradientLayer());

    window->add(Value(view({{"width", Value(60)}, {"height", Value(60)}})));
    drain();
    // Three subviews: the gradient wrapper and the two added 50 and 60 point views.
    ASSERT_EQ(native->subviews().size(), 3u);
    EXPECT_EQ(native->subviews().front().ptr(), &wrapper) << "children come above it";
    // After the window is resized, the wrapper's frame follows the new size.
    native->setFrame(Rect(0, 0, 200, 100));
    EXPECT_EQ(wrapper.frame(), Rect(0, 0, 200, 100));
    // The window is closed in the same order a real close uses, then destroyed, so nothing
    // outlives the test.
    window->windowWillClose();
    window->windowDidClose();
    window->destroy();
}

} // namespace
} // namespace zy::test
