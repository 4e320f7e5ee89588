/*
 * Exercises the native view behind a view proxy: borders, stretchable background images, reuse of
 * a view by another proxy, gradient layers, transforms, deferred animations, keyboard scroll
 * helpers and view-controller appearance forwarding. Most tests build proxies with the fixture's
 * view helper and read the resulting ui layer or view. They then change a key with setValueForKey
 * and check that the view follows. Tests that open a window close it by calling windowWillClose
 * and then windowDidClose on the root proxy. The animation tests record each start through a
 * delegate, and the keyboard test drives three free helper functions against a fresh scroll view
 * for each case.
 */
#include "Classes/view/Zy2DMatrix.h"
#include "Classes/view/ZyAnimation.h"
#include "Classes/view/ZyGradientLayer.h"
#include "Classes/view/ZyRect.h"
#include "Classes/view/ZyUIView.h"
#include "Classes/view/ZyUIViewProxy.h"
#include "Classes/view/ZyViewController.h"
#include "TempBundle.h"
#include "ViewTestSupport.h"
#include "platform/ui/ScrollView.h"

#include <gtest/gtest.h>

#include <fstream>

namespace zy::test {
namespace {

using ViewBase = ViewTest;

TEST_F(ViewBase, ABorderColourAloneGivesABorderOnePointWide) {
    struct Case {
        std::vector<std::pair<std::string, Value>> properties;
        double width;
    };
    // A colour with no width is expected to give 1, and so is a width of 0.5 set together with a
    // colour. "3px" gives 3, and a width of 2 with no colour is kept as it is.
    const Case cases[] = {
        {{{"borderColor", Value("red")}}, 1},
        {{{"borderWidth", Value(0.5)}, {"borderColor", Value("red")}}, 1},
        {{{"borderWidth", Value("3px")}, {"borderColor", Value("red")}}, 3},
        {{{"borderWidth", Value(2)}}, 2},
    };
    for (const Case& c : cases) {
        Ref<ZyUIViewProxy> proxy = view(c.properties);
        ui::Layer& layer = proxy->view().layer();
        EXPECT_EQ(layer.borderWidth(), c.width) << c.properties.front().first;
        // Only cases whose last property is borderColor check the colour; each of them sets "red",
        // whose red component is 1.
        if (c.properties.back().first == "borderColor") {
            ASSERT_TRUE(layer.borderColor());
            EXPECT_EQ(layer.borderColor()->red(), 1.0);
        }
    }
}

TEST_F(ViewBase, BackgroundImageCapsGiveTheStretchableCentre) {
    TempBundle bundle("zyrax-caps");
    std::string path = (bundle.bundle() / "cap.png").string();
    std::ofstream(path, std::ios::binary) << Image::create(100, 40)->encodePng();

    // The image is 100 x 40. A left cap of 20 makes the centre start at 20 / 100 = 0.2 and span 1
    // - 2 * 0.2 = 0.6. A top cap of "50%" gives 0.5 with a height of 1 - 2 * 0.5 = 0.
    Ref<ZyUIViewProxy> proxy = view({{"backgroundImage", Value(path)},
                                     {"backgroundLeftCap", Value(20)},
                                     {"backgroundTopCap", Value("50%")}});
    ZyUIView& native = proxy->view();
    ASSERT_TRUE(native.layer().contents());
    Rect centre = native.layer().contentsCenter();
    EXPECT_DOUBLE_EQ(centre.x(), 0.2);
    EXPECT_DOUBLE_EQ(centre.y(), 0.5);
    EXPECT_DOUBLE_EQ(centre.width(), 0.6);
    EXPECT_DOUBLE_EQ(centre.height(), 0);
    EXPECT_TRUE(native.clipsToBounds());

    // A cap set later applies to the image already shown.
    proxy->setValueForKey(Value(10), "backgroundTopCap");
    // A top cap of 10 on the 40-high image gives 10 / 40 = 0.25.
    EXPECT_DOUBLE_EQ(native.layer().contentsCenter().y(), 0.25);

    // Clearing the image removes the layer's contents and turns clipping back off.
    proxy->setValueForKey(Value::null(), "backgroundImage");
    EXPECT_FALSE(native.layer().contents());
    EXPECT_FALSE(native.clipsToBounds());
}

TEST_F(ViewBase, AReusedViewTakesTheNewProxysValuesAndDropsTheOldOnes) {
    Ref<ZyUIViewProxy> first = view({{"backgroundColor", Value("red")}, {"borderColor", Value("blue")}});
    Ref<ZyUIViewProxy> second = view({{"backgroundColor", Value("#00ff00")}, {"opacity", Value(0.5)}});
    ZyUIView& native = first->view();
    // Holds the native view while its owning proxy changes.
    Ref<ZyUIView> keep(native);
    ASSERT_TRUE(native.layer().borderColor());

    // transferProxy hands the view to the second proxy. The first proxy loses its view, the
    // second's values are applied (a green background and alpha 0.5), and keys that only the first
    // proxy set are reset.
    native.transferProxy(second.get());
    EXPECT_EQ(native.proxy().get(), second.ptr());
    EXPECT_FALSE(first->existingView());
    EXPECT_EQ(second->existingView().get(), &native);
    EXPECT_EQ(native.backgroundColor()->green(), 1.0);
    EXPECT_EQ(native.alpha(), 0.5);
    EXPECT_FALSE(native.layer().borderColor()) << "a key only the old proxy had is cleared";
    EXPECT_FALSE(second->inReproxy());
    // The new proxy's changes reach the view.
    second->setValueForKey(Value(1), "opacity");
    EXPECT_EQ(native.alpha(), 1.0);
}

TEST_F(ViewBase, TheGradientStaysUnderLaterSubviewsAndFollowsTheBounds) {
    Ref<ZyUIViewProxy> root = view();
    root->add(Value(view({{"width", Value(50)}, {"height", Value(50)}})));
    Value gradient(Dictionary::create(
        {{"type", Value("linear")}, {"colors", Value(Array::create({Value("red"), Value("blue")}))}}));
    // The gradient is set before the window opens, while one 50 x 50 child is already in place.
    root->setValueForKey(gradient, "backgroundGradient");
    auto window = openInWindow(root.get(), Rect(0, 0, 320, 480));
    ZyUIView& native = root->view();
    ASSERT_TRUE(native.gradientLayer());
    // The gradient layer is the bottom sublayer and fills the view's bounds.
    EXPECT_EQ(native.layer().sublayers().front().ptr(), native.gradientLayer());
    EXPECT_EQ(native.gradientLayer()->frame(), native.bounds());

    root->add(Value(view({{"width", Value(60)}, {"height", Value(60)}})));
    drain();
    // After draining there are three sublayers, the gradient and the two child views, with the
    // gradient still at the bottom.
    EXPECT_EQ(native.layer().sublayers().size(), 3u);
    EXPECT_EQ(native.layer().sublayers().front().ptr(), native.gradientLayer());

    Ref<ZyRect> bounds = ZyRect::create();
    native.setBounds(Rect(0, 0, 200, 100));
    // Setting the bounds also resizes the gradient layer. fillBoundsToRect copies the current
    // bounds into the ZyRect.
    native.fillBoundsToRect(bounds.get());
    EXPECT_EQ(bounds->rect(), Rect(0, 0, 200, 100));
    EXPECT_EQ(native.gradientLayer()->frame(), Rect(0, 0, 200, 100));

    // Removing the gradient drops its layer and leaves the two child layers.
    root->setValueForKey(Value::null(), "backgroundGradient");
    EXPECT_FALSE(native.gradientLayer());
    EXPECT_EQ(native.layer().sublayers().size(), 2u);
    root->windowWillClose();
    root->windowDidClose();
}

TEST_F(ViewBase, TheTransformIsTheMatrixThenTheParentsTransform) {
    Ref<ZyUIViewProxy> proxy = view();
    ZyUIView& native = proxy->view();
    // The matrix is applied first and the parent's translation after it. So the 2x scale does not
    // double the 10-point shift, and the result is {2, 0, 0, 2, 10, 0}.
    native.setVirtualParentTransform(AffineTransform::translation(10, 0));
    proxy->setValueForKey(Value(Zy2DMatrix::create(Matrix2D().scaled(2, 2))), "transform");
    AffineTransform expected{2, 0, 0, 2, 10, 0};
    EXPECT_EQ(native.transform(), expected) << "scaled, then moved 10, not 20";
    // A value that is not a matrix leaves only the parent's translation, while transformMatrix
    // keeps the raw value it was given.
    proxy->setValueForKey(Value("not a matrix"), "transform");
    EXPECT_EQ(native.transform(), AffineTransform::translation(10, 0));
    EXPECT_EQ(native.transformMatrix().string(), "not a matrix");
}

// Records each run as it starts: the animation's "id" and whether its view was ready.
class StartRecorder final : public Object, public ZyAnimationDelegate {
public:
    // The recorder serves as its own delegate object.
    Object& animationDelegateObject() override { return *this; }
    void animationWillStart(ZyAnimation& animation) override {
        auto* view = animation.animatedView().objectAs<ui::View>();
        // A view counts as ready only if it is a ui::View with a superview and non-empty bounds.
        bool ready = view && view->superview() && !view->bounds().isEmpty();
        started.push_back(animation.valueForKey("id").stringOr() + (ready ? " ready" : " not ready"));
    }
    std::vector<std::string> started;
};

class ViewAnimate : public ViewTest {
protected:
    // Each animation fades to opacity 0.5, carries the given id and reports its start to the
    // shared recorder.
    Value animation(const std::string& id) {
        Ref<ZyAnimation> made =
            ZyAnimation::create(Value(Dictionary::create({{"opacity", Value(0.5)}})), nullptr);
        made->setValueForKey(Value(id), "id");
        made->setDelegate(m_animations.ptr());
        return Value(made);
    }
    Ref<StartRecorder> m_animations = adoptRef(new StartRecorder);
};

TEST_F(ViewAnimate, ARequestBeforeTheViewJoinsAWindowStartsWhenItDoesTheNewestWinning) {
    Ref<ZyUIViewProxy> root = view();
    Ref<ZyUIViewProxy> panel = view({{"width", Value(100)}, {"height", Value(50)}});
    root->add(Value(panel));
    ZyUIView& native = panel->view();
    // Both requests come while the panel has no window, so neither can start yet.
    native.animate(animation("fade"));
    native.animate(animation("slide"));
    EXPECT_FALSE(native.animating());
    // Long after six 10 ms retries.
    for (int i = 0; i < 10; ++i)
        advance(0.01);
    // Nothing starts while the view is outside a window, however long time runs.
    EXPECT_TRUE(m_animations->started.empty());

    auto window = openInWindow(root.get(), Rect(0, 0, 320, 480));
    drain();
    // Opening the window and draining starts only the newer request, "slide", and the view is
    // ready by then.
    EXPECT_EQ(m_animations->started, std::vector<std::string>{"slide ready"});
    EXPECT_TRUE(native.animating());
    // The delay guard is back at 0 once the deferred animation has started.
    EXPECT_EQ(native.animationDelayGuard(), 0u);
    advance(0.1);
    EXPECT_EQ(m_animations->started.size(), 1u) << "started once";

    // Ready: at once; an argument that gives no animation starts none.
    native.animationCompleted();
    native.animate(animation("spin"));
    native.animate(Value(3));
    EXPECT_EQ(m_animations->started, (std::vector<std::string>{"slide ready", "spin ready"}));
    root->windowWillClose();
    root->windowDidClose();
}

TEST_F(ViewAnimate, TheAnimationPropertyAnimatesAndIsNotKept) {
    Ref<ZyUIViewProxy> root = view();
    Ref<ZyUIViewProxy> panel = view({{"width", Value(100)}, {"height", Value(50)}});
    root->add(Value(panel));
    auto window = openInWindow(root.get(), Rect(0, 0, 320, 480));
    // Setting the "animation" key on a shown view runs that animation after a drain.
    panel->setValueForKey(animation("grow"), "animation");
    drain();
    EXPECT_EQ(m_animations->started, std::vector<std::string>{"grow ready"});
    // The proxy does not store the key; reading it back gives nothing.
    EXPECT_TRUE(panel->valueForUndefinedKey("animation").isNothing());
    root->windowWillClose();
    root->windowDidClose();
}

// A scroll view of 320 x 400 at the top of a 320 x 480 window, content 1000 high.
TEST_F(ViewBase, KeyboardHelpersKeepTheFocusedRectangleAboveTheKeyboard) {
    enum Kind { Apply, Scroll, Fit };
    struct Case {
        const char* name;
        Kind kind;
        double keyboardTop;
        double contentBottom;
        Rect rect;
        Point startOffset;
        double inset;
        Point offset;
    };
    // The scroll view's bottom is at 400, so a keyboard top of 264 covers 136 of it. Content
    // ending at 300 needs only 300 - 264 = 36. A field from 500 to 540 scrolls to 540 - 264 = 276.
    // A field spanning x from 400 to 500 in the 320-wide view scrolls to 500 - 320 = 180.
    const Case cases[] = {
        {"inset: keyboard covers 136", Apply, 264, 1000, {}, {0, 0}, 136, {0, 0}},
        {"inset: short content leaves spare room", Apply, 264, 300, {}, {0, 0}, 36, {0, 0}},
        {"inset: keyboard below the view", Apply, 480, 1000, {}, {0, 50}, 0, {0, 50}},
        {"inset: offset pulled down to the inset", Apply, 264, 1000, {}, {0, -200}, 136, {0, -136}},
        {"scroll: field below the keyboard", Scroll, 264, 0, {0, 500, 320, 40}, {0, 0}, 0, {0, 276}},
        {"scroll: field above the offset", Scroll, 264, 0, {0, 100, 320, 40}, {0, 300}, 0, {0, 100}},
        {"scroll: limited by the content", Scroll, 264, 0, {0, 1100, 320, 40}, {0, 0}, 0, {0, 736}},
        {"scroll: wide field", Scroll, 264, 0, {400, 0, 100, 40}, {0, 0}, 0, {180, 0}},
        {"fit: both steps", Fit, 264, 1000, {0, 500, 320, 40}, {0, 0}, 136, {0, 276}},
        {"fit: past the content", Fit, 264, 1000, {0, 1100, 320, 40}, {0, 0}, 136, {0, 876}},
        {"fit: empty rectangle", Fit, 264, 1000, {}, {-5, -10}, 136, {0, 0}},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh window and scroll view, so no inset or offset carries over from
        // the one before.
        Ref<ui::Window> window = ui::Window::create(Rect(0, 0, 320, 480));
        Ref<ui::ScrollView> scroll = ui::ScrollView::create(Rect(0, 0, 320, 400));
        window->addSubview(scroll);
        scroll->setContentSize(Size{320, 1000});
        scroll->setContentOffset(c.startOffset);
        switch (c.kind) {
        case Apply:
            ApplyKeyboardBottomInset(scroll.get(), c.keyboardTop, c.contentBottom);
            break;
        case Scroll:
            // Only the Scroll kind ignores contentBottom, and each Scroll case passes 0 for it.
            ScrollResponderAboveKeyboard(scroll.get(), c.keyboardTop, 12345, c.rect);
            break;
        case Fit:
            FitScrollViewToKeyboard(scroll.get(), c.keyboardTop, c.contentBottom, c.rect);
            break;
        }
        // Runs the loop for a second before the inset and offset are checked.
        advance(1);
        EXPECT_EQ(scroll->contentInset(), (Insets{0, 0, c.inset, 0})) << c.name;
        EXPECT_EQ(scroll->contentOffset(), c.offset) << c.name;
    }
}

// The proxy also acts as a view controller. It logs its own appear and disappear calls to the
// shared list and returns whatever child controller has been set.
class PresentedProxy final : public ZyUIViewProxy, public ZyUIViewController {
public:
    RefPtr<ui::ViewController> childViewController() override { return child; }
    void viewWillAppear(bool) override { calls->push_back("proxy will appear"); }
    void viewDidDisappear(bool) override { calls->push_back("proxy did disappear"); }
    RefPtr<ui::ViewController> child;
    std::shared_ptr<std::vector<std::string>> calls;
};

// The child controller logs all four appearance calls to the same list, so their order relative to
// the proxy's calls can be checked.
class ChildController final : public ui::ViewController {
public:
    explicit ChildController(std::shared_ptr<std::vector<std::string>> calls) : calls(std::move(calls)) {}
    void viewWillAppear(bool) override { calls->push_back("child will appear"); }
    void viewDidAppear(bool) override { calls->push_back("child did appear"); }
    void viewWillDisappear(bool) override { calls->push_back("child will disappear"); }
    void viewDidDisappear(bool) override { calls->push_back("child did disappear"); }
    std::shared_ptr<std::vector<std::string>> calls;
};

TEST_F(ViewBase, AViewControllerShowsItsProxysViewAndForwardsAppearance) {
    auto calls = std::make_shared<std::vector<std::string>>();
    Ref<PresentedProxy> proxy = ZyProxy::make<PresentedProxy>(nullptr);
    proxy->calls = calls;
    Ref<ZyViewController> controller = ZyViewController::create(proxy);
    Ref<ui::Window> window = ui::Window::create(Rect(0, 0, 320, 480));
    window->setRootViewController(controller);
    // The controller's view is the proxy's own native view.
    EXPECT_EQ(controller->view().ptr(), &proxy->view());
    window->makeKeyAndVisible();
    window->setHidden(true);
    // With no child yet, only the proxy's two hooks are recorded for a show and a hide.
    EXPECT_EQ(*calls, (std::vector<std::string>{"proxy will appear", "proxy did disappear"}))
        << "no child yet";

    calls->clear();
    proxy->child = adoptRef(new ChildController(calls));
    window->setHidden(false);
    window->setHidden(true);
    // With a child, the child's will and did appear follow the proxy's will appear. On hiding, the
    // child's will disappear comes before the proxy's did disappear, and the child's did disappear
    // comes after it.
    EXPECT_EQ(*calls, (std::vector<std::string>{"proxy will appear", "child will appear", "child did appear",
                                                "child will disappear", "proxy did disappear",
                                                "child did disappear"}));
    // The controller is detached from the window before the proxy is destroyed.
    window->setRootViewController(nullptr);
    proxy->destroy();
}

} // namespace
} // namespace zy::test
