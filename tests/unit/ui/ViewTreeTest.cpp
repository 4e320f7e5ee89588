/*
 * Exercises the view tree's geometry, event routing and window bookkeeping through small scenes
 * built in each test. Frames are derived from centre, bounds, anchor point and transform, and
 * points are converted and hit-tested through rotated or scrolled ancestors. Autoresizing,
 * deferred layout, subview and layer ordering, and touch delivery through the responder chain are
 * also checked. The last tests cover tap counting, window levels and the key window, and what
 * labels and image views report. Tests that depend on pending layout call drain() before they
 * check results, and the tap test moves the clock with advance().
 */
#include "UiTestSupport.h"

#include "platform/ui/Application.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <cmath>

namespace zy::ui {
namespace {

using test::UiTest;

// Compares the four components separately within 1e-9, because rotations built from M_PI / 2 give
// sines and cosines that are not exact; the label names the failing case.
void expectRectNear(const Rect& actual, const Rect& expected, const char* what) {
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9) << what;
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9) << what;
    EXPECT_NEAR(actual.width(), expected.width(), 1e-9) << what;
    EXPECT_NEAR(actual.height(), expected.height(), 1e-9) << what;
}

TEST_F(UiTest, FrameFollowsCenterBoundsAnchorAndTransform) {
    // Each expected frame follows from the centre, size and anchor: with anchor 0.5 the origin is
    // (60 - 50, 40 - 25) = (10, 15); scaling by 2 about that point gives 200 x 100 at (60 - 100,
    // 40 - 50); a quarter turn swaps the sides to 50 x 100 at (60 - 25, 40 - 50).
    struct Case {
        const char* what;
        Point center;
        Size size;
        Point anchor;
        AffineTransform transform;
        Rect frame;
    } cases[] = {
        {"plain", {60, 40}, {100, 50}, {0.5, 0.5}, {}, Rect(10, 15, 100, 50)},
        {"anchor at the top left", {60, 40}, {100, 50}, {0, 0}, {}, Rect(60, 40, 100, 50)},
        {"scaled about the centre",
         {60, 40},
         {100, 50},
         {0.5, 0.5},
         AffineTransform::scaling(2, 2),
         Rect(-40, -10, 200, 100)},
        {"quarter turn",
         {60, 40},
         {100, 50},
         {0.5, 0.5},
         AffineTransform::rotation(M_PI / 2),
         Rect(35, -10, 50, 100)},
        {"translated",
         {60, 40},
         {100, 50},
         {0.5, 0.5},
         AffineTransform::translation(5, -5),
         Rect(15, 10, 100, 50)},
    };
    for (const Case& c : cases) {
        Ref<View> view = View::create();
        // The anchor is set on the layer because the view exposes only centre, bounds and
        // transform here; the frame is read back only after all four are set.
        view->layer().setAnchorPoint(c.anchor);
        view->setBounds(Rect(Point(), c.size));
        view->setCenter(c.center);
        view->setTransform(c.transform);
        expectRectNear(view->frame(), c.frame, c.what);
    }
    // Setting the frame places the centre and the size, and keeps the bounds' origin.
    Ref<View> view = View::create();
    // The bounds' origin (5, 5) is set first so the checks below can show that setFrame replaces
    // only the size: the centre becomes (20 + 40 / 2, 30 + 60 / 2) = (40, 60).
    view->setBounds(Rect(5, 5, 10, 10));
    view->setFrame(Rect(20, 30, 40, 60));
    EXPECT_EQ(view->center(), (Point{40, 60}));
    EXPECT_EQ(view->bounds(), Rect(5, 5, 40, 60));
}

TEST_F(UiTest, HitTestingAndConversionFollowTransformsAndBoundsOrigins) {
    // The window is made visible so that hit testing starts from a window on screen.
    Ref<Window> window = Window::create(Rect(0, 0, 320, 480));
    window->makeKeyAndVisible();
    Ref<View> parent = View::create(Rect(100, 100, 100, 100));
    parent->setTransform(AffineTransform::rotation(M_PI / 2)); // turned about its centre (150, 150)
    window->addSubview(parent);
    // The child lies at the parent's local (0, 0), so child and parent coordinates differ only by
    // that offset; the rotation belongs to the parent.
    Ref<View> child = View::create(Rect(0, 0, 50, 20)); // the parent's top-left strip
    parent->addSubview(child);

    // The child's top-left corner lands at the parent's top-right on screen after a quarter turn.
    Point corner = child->convertPointToView({0, 0}, nullptr);
    // The parent's local (0, 0) is (-50, -50) from its centre (150, 150). A quarter turn maps (x,
    // y) to (-y, x), which gives (50, -50) and so (200, 100) on screen.
    EXPECT_NEAR(corner.x, 200, 1e-9);
    EXPECT_NEAR(corner.y, 100, 1e-9);
    Point back = child->convertPointFromView(corner, nullptr);
    EXPECT_NEAR(back.x, 0, 1e-9);
    EXPECT_NEAR(back.y, 0, 1e-9);
    // The child sits at the parent's origin without a transform of its own, so (10, 5) converts
    // unchanged and the parent's rotation does not enter.
    Point inParent = parent->convertPointFromView({10, 5}, child.ptr());
    EXPECT_NEAR(inParent.x, 10, 1e-9);
    EXPECT_NEAR(inParent.y, 5, 1e-9);

    struct Probe {
        Point screen;
        View* expected;
    } probes[] = {
        {{195, 110}, child.ptr()},  // inside the child's turned strip
        {{110, 110}, parent.ptr()}, // inside the parent, outside the turned child
        {{50, 50}, window.ptr()},
        {{175, 140}, parent.ptr()}, // the child's untransformed place, which it no longer covers
    };
    // Hit testing runs the inverse turn: (195, 110) is (45, -40) from the centre, turns back to
    // (-40, -45), and is (10, 5) in the parent, which is inside the child's 50 x 20 strip. The x
    // value is streamed to name a failing probe.
    for (const Probe& p : probes)
        EXPECT_EQ(window->hitTest(p.screen, nullptr).get(), p.expected) << p.screen.x;

    // A bounds origin scrolls the content.
    parent->setTransform({});
    // With the rotation gone, a bounds origin of (0, 10) makes the parent's local y equal to
    // screen y - 100 + 10. So (110, 105) is local (10, 15), inside the child, and (110, 125) is
    // local (10, 35), below it.
    parent->setBounds(Rect(0, 10, 100, 100));
    EXPECT_EQ(window->hitTest({110, 105}, nullptr).get(), child.ptr());
    EXPECT_EQ(window->hitTest({110, 125}, nullptr).get(), parent.ptr());

    // Hidden, transparent and non-interactive views are passed over, and so is their content.
    for (auto hide : {+[](View& v) { v.setHidden(true); }, +[](View& v) { v.setAlpha(0); },
                      +[](View& v) { v.setUserInteractionEnabled(false); }}) {
        // The cover fills the window and is added last, so it is on top and takes the point until
        // one of the three changes is applied to it.
        Ref<View> cover = View::create(Rect(0, 0, 320, 480));
        window->addSubview(cover);
        EXPECT_EQ(window->hitTest({110, 105}, nullptr).get(), cover.ptr());
        hide(cover.get());
        EXPECT_EQ(window->hitTest({110, 105}, nullptr).get(), child.ptr());
        // The cover is removed so that each pass starts from the same tree.
        cover->removeFromSuperview();
    }
}

TEST_F(UiTest, AutoresizingFollowsTheSuperviewsBoundsChange) {
    struct Case {
        unsigned mask;
        // The parent grows by 100 in width and 60 in height. A single flexible part takes the
        // whole growth (width 200, height 110, left 110, top 80), while a flexible bottom margin
        // alone absorbs the height and moves nothing.
        Rect expected; // child (10, 20, 100, 50) in a 200 x 100 parent grown to 300 x 160
    } cases[] = {
        {AutoresizingNone, Rect(10, 20, 100, 50)},
        {AutoresizingFlexibleWidth, Rect(10, 20, 200, 50)},
        {AutoresizingFlexibleHeight, Rect(10, 20, 100, 110)},
        {AutoresizingFlexibleWidth | AutoresizingFlexibleHeight, Rect(10, 20, 200, 110)},
        {AutoresizingFlexibleLeftMargin, Rect(110, 20, 100, 50)},
        {AutoresizingFlexibleBottomMargin, Rect(10, 20, 100, 50)},
        {AutoresizingFlexibleTopMargin, Rect(10, 80, 100, 50)},
        // Shared in proportion to the spans: left 10, right 90 of 100 share 100.
        {AutoresizingFlexibleLeftMargin | AutoresizingFlexibleRightMargin, Rect(20, 20, 100, 50)},
        // Width 100 and right margin 90 share 100 as 100:90.
        {AutoresizingFlexibleWidth | AutoresizingFlexibleRightMargin,
         Rect(10, 20, 100 + 100.0 * 100 / 190, 50)},
    };
    for (const Case& c : cases) {
        Ref<View> parent = View::create(Rect(0, 0, 200, 100));
        Ref<View> child = View::create(Rect(10, 20, 100, 50));
        child->setAutoresizingMask(c.mask);
        parent->addSubview(child);
        // Changing the parent's bounds after the child is added is what triggers autoresizing; the
        // child's frame was set before the mask and is unchanged until then.
        parent->setBounds(Rect(0, 0, 300, 160));
        // The mask's number labels the failing case.
        expectRectNear(child->frame(), c.expected, std::to_string(c.mask).c_str());
    }
    // Nested: a flexible child resizes its own flexible child; a parent that does not
    // autoresize leaves them alone.
    Ref<View> parent = View::create(Rect(0, 0, 200, 100));
    Ref<View> child = View::create(Rect(0, 0, 200, 100));
    Ref<View> grandchild = View::create(Rect(0, 0, 200, 100));
    child->setAutoresizingMask(AutoresizingFlexibleWidth);
    grandchild->setAutoresizingMask(AutoresizingFlexibleWidth);
    parent->addSubview(child);
    child->addSubview(grandchild);
    // The parent grows by 50, so the flexible child grows from 200 to 250, and its own bounds
    // change resizes the flexible grandchild by the same 50.
    parent->setFrame(Rect(0, 0, 250, 100));
    EXPECT_EQ(grandchild->frame().width(), 250);
    parent->setAutoresizesSubviews(false);
    // With autoresizing turned off on the parent, growing it to 400 leaves the child at the 250 it
    // had.
    parent->setFrame(Rect(0, 0, 400, 100));
    EXPECT_EQ(child->frame().width(), 250);
}

TEST_F(UiTest, LayoutSubviewsRunsOnceAfterSizeChanges) {
    struct Counting : View {
        Counting() : View(Rect(0, 0, 10, 10)) {}
        // Counts calls only; it does not lay out anything.
        void layoutSubviews() override { ++layouts; }
        int layouts = 0;
    };
    Ref<Window> window = Window::create(Rect(0, 0, 320, 480));
    window->makeKeyAndVisible();
    Ref<Counting> view = adoptRef(new Counting);
    window->addSubview(view);
    // The layout caused by joining the window is drained first so that it is not counted.
    drain();
    int before = view->layouts;
    view->setFrame(Rect(0, 0, 20, 20));
    view->setFrame(Rect(0, 0, 30, 30));
    view->setCenter({100, 100}); // moving alone needs no layout
    // Two size changes between drains produce a single layout pass, and the centre move adds none.
    drain();
    EXPECT_EQ(view->layouts, before + 1);
}

TEST_F(UiTest, SubviewsKeepOrderAndTheirLayersFollow) {
    Ref<View> parent = View::create();
    Ref<Layer> decoration = Layer::create();
    // The loose layer is added before any subview, so it sits first among the sublayers.
    parent->layer().addSublayer(decoration);
    Ref<View> a = View::create(), b = View::create(), c = View::create();
    parent->addSubview(a);
    parent->addSubview(b);
    parent->insertSubview(c, 1);
    // Spells the subview order as letters; any view that is neither a nor b reads as 'c'.
    auto order = [&] {
        std::string s;
        for (auto& v : parent->subviews())
            s += v.ptr() == a.ptr() ? 'a' : v.ptr() == b.ptr() ? 'b' : 'c';
        return s;
    };
    EXPECT_EQ(order(), "acb");
    // Inserting a view the parent already holds moves it. The index 10 lands at the end of "cb",
    // which gives "cba".
    parent->insertSubview(a, 10); // moving within the parent; the index is clamped
    EXPECT_EQ(order(), "cba");
    parent->bringSubviewToFront(c.get());
    EXPECT_EQ(order(), "bac");
    // Placing c just below a turns "bac" into "bca".
    parent->insertSubviewBelow(c, a.ptr());
    EXPECT_EQ(order(), "bca");
    // The layer order matches, with the loose layer where it was added.
    std::vector<Layer*> layers;
    for (auto& l : parent->layer().sublayers())
        layers.push_back(l.ptr());
    // The view layers follow the subview order b, c, a after the decoration layer, so reordering
    // views also reorders their layers.
    std::vector<Layer*> expected{&decoration.get(), &b->layer(), &c->layer(), &a->layer()};
    EXPECT_EQ(layers, expected);
    // Superviews are weak: a removed parent leaves its children orphaned, not dangling.
    Ref<View> orphan = View::create();
    {
        Ref<View> temporary = View::create();
        temporary->addSubview(orphan);
        EXPECT_EQ(orphan->superview().get(), temporary.ptr());
    }
    // The temporary view was released at the end of the block, so the orphan's superview now reads
    // as empty.
    EXPECT_FALSE(orphan->superview());
    parent->addSubview(parent); // refused: a view cannot hold itself
    a->addSubview(parent);      // refused: nor its ancestor
    // Both refused additions leave the parent without a superview, so no cycle formed.
    EXPECT_FALSE(parent->superview());
}

TEST_F(UiTest, TouchesReachTheHitViewAndClimbTheResponderChain) {
    struct Recorder : View {
        // The log is held by reference and shared by every recorder and the controller, so one
        // vector records the order of delivery across the chain.
        explicit Recorder(const Rect& r, std::vector<std::string>& log, std::string name, bool handles)
            : View(r), m_log(log), m_name(std::move(name)), m_handles(handles) {}
        void touchesBegan(const TouchSet& touches, const Event& event) override {
            m_log.push_back(m_name + " began " + std::to_string(touches.front()->tapCount()));
            // A recorder that does not handle a touch calls the base View method, which passes the
            // touch on. In the expected log it reaches the owning controller first and then the
            // superview.
            if (!m_handles) View::touchesBegan(touches, event);
        }
        void touchesMoved(const TouchSet& touches, const Event& event) override {
            Point p = touches.front()->locationInView(this);
            m_log.push_back(m_name + " moved " + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)));
            if (!m_handles) View::touchesMoved(touches, event);
        }
        void touchesEnded(const TouchSet& touches, const Event& event) override {
            m_log.push_back(m_name + " ended");
            if (!m_handles) View::touchesEnded(touches, event);
        }
        std::vector<std::string>& m_log;
        std::string m_name;
        bool m_handles;
    };
    struct Controller : ViewController {
        explicit Controller(std::vector<std::string>& log) : m_log(log) {}
        // The controller does not call on, so a began touch stops with it, while ended touches,
        // which it does not override, continue to the container.
        void touchesBegan(const TouchSet&, const Event&) override { m_log.push_back("controller began"); }
        std::vector<std::string>& m_log;
    };
    std::vector<std::string> log;
    Ref<Window> window = Window::create(Rect(0, 0, 320, 480));
    window->makeKeyAndVisible();
    // The container handles its own touches, so the chain ends there.
    Ref<Recorder> container = adoptRef(new Recorder(Rect(0, 100, 320, 200), log, "container", true));
    window->addSubview(container);
    Ref<Controller> controller = adoptRef(new Controller(log));
    Ref<Recorder> owned = adoptRef(new Recorder(Rect(0, 0, 100, 100), log, "owned", false));
    controller->setView(owned);
    container->addSubview(owned);
    Ref<Recorder> passing = adoptRef(new Recorder(Rect(200, 0, 100, 100), log, "passing", false));
    container->addSubview(passing);
    Ref<Label> label = Label::create(Rect(20, 20, 50, 20)); // labels take no touches
    passing->addSubview(label);

    TouchRouter& router = Application::shared().touchRouter();
    // (50, 150) is (50, 50) in the container and falls in the owned view.
    EXPECT_TRUE(router.touchDown(0, {50, 150}));
    router.touchUp(0, {50, 150});
    // (240, 130) is (40, 30) in the passing view, inside the label's (20, 20, 50, 20). The label
    // refuses the touch, so the passing view receives it and the container logs it as well.
    EXPECT_TRUE(router.touchDown(0, {240, 130})); // on the label: goes to its superview
    router.touchMove(0, {260, 140});
    router.touchUp(0, {260, 140});
    EXPECT_TRUE(router.touchDown(0, {50, 10})) << "the status bar keeps its touches from the views";
    router.touchUp(0, {50, 10});
    // The move to (260, 140) reads (60, 40) in the passing view and (260, 40) in the container.
    // The status-bar touch adds no entries.
    std::vector<std::string> expected{"owned began 1",       "controller began",       "owned ended",
                                      "container ended",     "passing began 1",        "container began 1",
                                      "passing moved 60,40", "container moved 260,40", "passing ended",
                                      "container ended"};
    EXPECT_EQ(log, expected);
}

TEST_F(UiTest, TapCountsRiseForQuickTapsCloseTogether) {
    struct Taps : View {
        Taps() : View(Rect(0, 0, 320, 480)) {}
        void touchesBegan(const TouchSet& t, const Event&) override {
            counts.push_back(t.front()->tapCount());
        }
        std::vector<int> counts;
    };
    Ref<Window> window = Window::create(Rect(0, 0, 320, 480));
    window->makeKeyAndVisible();
    Ref<Taps> view = adoptRef(new Taps);
    window->addSubview(view);
    TouchRouter& router = Application::shared().touchRouter();
    // Each tap lifts finger 0 again, so the later touches with fingers 1 and 3 do not overlap with
    // it.
    auto tap = [&](Point p) {
        router.touchDown(0, p);
        router.touchUp(0, p);
    };
    tap({100, 100});
    advance(0.2);
    tap({105, 102}); // soon and close: a double tap
    advance(0.2);
    tap({105, 102}); // a triple tap
    advance(0.5);
    tap({105, 102}); // too late
    advance(0.1);
    tap({200, 300}); // too far
    // The third tap counts 3 because each tap is measured against the one before, and both came
    // 0.2 s later at the same point. The last two restart at 1.
    EXPECT_EQ(view->counts, (std::vector<int>{1, 2, 3, 1, 1}));
    // A second finger on a view without multiple touch is ignored; with it, both arrive.
    EXPECT_TRUE(router.touchDown(1, {50, 50}));
    // Finger 1 is still down, so a second finger on a view without multiple touch is refused.
    EXPECT_FALSE(router.touchDown(2, {60, 60}));
    view->setMultipleTouchEnabled(true);
    EXPECT_TRUE(router.touchDown(3, {70, 70}));
    // Fingers 1 and 3 are active; the refused finger 2 was never counted.
    EXPECT_EQ(router.activeTouchCount(), 2u);
    router.cancelAll();
    EXPECT_EQ(router.activeTouchCount(), 0u);
}

TEST_F(UiTest, WindowsListInLevelOrderAndHandOverTheKey) {
    Ref<Window> low = Window::create(Rect(0, 0, 320, 480));
    Ref<Window> alert = Window::create(Rect(0, 0, 320, 480));
    alert->setWindowLevel(Window::LevelAlert);
    EXPECT_TRUE(Application::shared().windows().empty()) << "windows start hidden";
    // The alert window is shown first, yet it is listed after the low one, because windows are
    // ordered by level rather than by when they appeared.
    alert->makeKeyAndVisible();
    low->makeKeyAndVisible();
    auto windows = Application::shared().windows();
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0].ptr(), low.ptr());
    EXPECT_EQ(windows[1].ptr(), alert.ptr());
    EXPECT_TRUE(low->isKeyWindow());
    // At a point both windows cover, the higher level wins.
    EXPECT_EQ(Application::shared().windowAt({10, 100}).get(), alert.ptr());
    low->setHidden(true);
    // Hiding the key window hands the key to the remaining visible window.
    EXPECT_TRUE(alert->isKeyWindow());
    Ref<View> inside = View::create();
    alert->addSubview(inside);
    // window() follows the view's superviews up to a window, so it is empty again once the view is
    // removed.
    EXPECT_EQ(inside->window().get(), alert.ptr());
    inside->removeFromSuperview();
    EXPECT_FALSE(inside->window());
}

TEST_F(UiTest, LabelsAndImageViewsReportWhatTheyShow) {
    Ref<Label> label = Label::create(Rect(0, 0, 200, 40));
    label->setText("こんにちは");
    EXPECT_EQ(label->displayedText(), "こんにちは");
    // The label refuses interaction, which is why the touch test's label passed touches to its
    // superview.
    EXPECT_FALSE(label->isUserInteractionEnabled());
    // Fixed metrics: five characters of half an em at 17 points.
    Size fits = label->sizeThatFits({1000, 1000});
    EXPECT_DOUBLE_EQ(fits.width, 5 * 8.5);
    label->setNumberOfLines(0);
    // With width 17, each line holds two characters of 8.5, so five characters need three lines,
    // each 17 x 1.25 high, which is 63.75.
    EXPECT_DOUBLE_EQ(label->sizeThatFits({17, 1000}).height, 3 * 17 * 1.25);

    RefPtr<Image> image = Image::create(30, 20);
    Ref<ImageView> imageView = ImageView::create(image, "http://example.test/a.png");
    // Created without a frame, the image view takes its size from the 30 x 20 image.
    EXPECT_EQ(imageView->frame(), Rect(0, 0, 30, 20));
    EXPECT_EQ(imageView->displayedImageSource(), "http://example.test/a.png");
    EXPECT_EQ(imageView->layer().contents(), image.get());
    imageView->setImage(nullptr);
    // Clearing the image also clears the reported source.
    EXPECT_EQ(imageView->displayedImageSource(), "");
}

} // namespace
} // namespace zy::ui
