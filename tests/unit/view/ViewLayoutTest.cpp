/*
 * Tests how view proxies are laid out: vertical and horizontal parents, stacking order by z-index,
 * the layout queue that batches changes until its next timer tick, hidden views, view calls from
 * other threads, and snapshots taken with toImage. Each test builds proxies with the fixture's
 * view helper and usually opens the root in a 320 x 480 window. It then moves time forward with
 * advance, drain or settleLayout and checks frames, queue statistics or dirty flags. The queue's
 * state is shared and static, so some tests settle it and reset its statistics before measuring.
 */
#include "ViewTestSupport.h"

#include "Classes/services/ZyBlob.h"
#include "platform/base/Log.h"

#include <functional>
#include <gtest/gtest.h>

#include <thread>

namespace zy::test {
namespace {

using ViewLayout = ViewTest;

TEST_F(ViewLayout, AVerticalParentStacksItsChildren) {
    auto root = view({{"layout", Value("vertical")}, {"width", px(320)}, {"height", px(480)}});
    auto a = view({{"height", px(40)}});
    auto b = view({{"height", px(30)}});
    auto c = view({{"height", Value("auto")}});
    root->add(Value(Array::create({Value(a), Value(b), Value(c)})));
    LogCapture capture;
    auto window = openInWindow(*root, Rect(0, 0, 320, 480));
    // Each child takes the full width of 320 and they stack at y 0, 0 + 40 = 40 and 40 + 30 = 70.
    // The auto-height child has no content, so it gets 0 and a warning is logged.
    EXPECT_EQ(a->sandboxBounds(), Rect(0, 0, 320, 40));
    EXPECT_EQ(b->sandboxBounds(), Rect(0, 40, 320, 30));
    EXPECT_EQ(c->sandboxBounds(), Rect(0, 70, 320, 0));
    EXPECT_EQ(b->view().frame(), Rect(0, 40, 320, 30));
    EXPECT_TRUE(
        capture.contains("[WARN] [object ZyUIView] has an auto height value of 0, meaning this view may "
                         "not be visible."))
        << capture.text();
}

// A child of a flow keeps the slot its parent gave it through every layout tick after it is
// shown again or restacked, whether the parent's pass comes in that tick or not at all.
TEST_F(ViewLayout, AFlowChildKeepsItsSlotWhenShownOrRestacked) {
    struct Change {
        const char* name;
        std::function<void(ZyViewProxy&)> apply;
    };
    // Each change is applied to the last of three 100 x 40 children, and its frame is then checked
    // over six ticks of 20 ms.
    const Change changes[] = {
        {"z-index", [](ZyViewProxy& v) { v.setZIndex(5); }},
        {"shown",
         [](ZyViewProxy& v) {
             v.hide(Value());
             v.show(Value());
         }},
    };
    for (const Change& c : changes) {
        for (const char* layout : {"vertical", "horizontal"}) {
            SCOPED_TRACE(std::string(layout) + ", " + c.name);
            auto root = view({{"layout", Value(layout)}, {"width", px(320)}, {"height", px(480)}});
            std::vector<Ref<ZyUIViewProxy>> kids;
            for (int i = 0; i < 3; ++i) {
                kids.push_back(view({{"width", px(100)}, {"height", px(40)}}));
                root->add(Value(kids.back()));
            }
            auto window = openInWindow(*root, Rect(0, 0, 320, 480));
            Rect slot = kids[2]->view().frame();
            // A slot at the origin could not tell a kept slot from a reset one.
            ASSERT_NE(slot.origin, Point()) << "the last child stands after the others";
            c.apply(*kids[2]);
            for (int tick = 0; tick < 6; ++tick) {
                advance(0.02);
                EXPECT_EQ(kids[2]->view().frame(), slot) << "tick " << tick;
                EXPECT_TRUE(kids[2]->view().superview()) << "tick " << tick;
            }
            root->windowWillClose();
            root->windowDidClose();
        }
    }
}

TEST_F(ViewLayout, AHorizontalParentWrapsIntoRows) {
    auto root = view({{"width", px(320)}, {"height", px(480)}});
    auto row = view({{"layout", Value("horizontal")}, {"width", px(320)}, {"height", Value("auto")}});
    auto a = view({{"width", px(100)}, {"height", px(30)}});
    auto b = view({{"width", px(100)}, {"height", px(50)}});
    auto c = view({{"width", px(150)}, {"height", px(20)}});
    row->add(Value(Array::create({Value(a), Value(b), Value(c)})));
    root->add(Value(row));
    auto window = openInWindow(*root, Rect(0, 0, 320, 480));
    // a and b fit side by side (100 + 100 = 200 of 320). c would reach 350, so it wraps to a new
    // row at y 50, the height of the taller view in the first row. That gives the row an auto
    // height of 50 + 20 = 70.
    EXPECT_EQ(a->view().frame(), Rect(0, 0, 100, 30));
    EXPECT_EQ(b->view().frame(), Rect(100, 0, 100, 50));
    EXPECT_EQ(c->view().frame(), Rect(0, 50, 150, 20));
    EXPECT_EQ(row->view().bounds().size, (Size{320, 70}));
    EXPECT_EQ(row->autoHeightForWidth(320), 70);
}

TEST_F(ViewLayout, SiblingsStackByZIndexThenOrderAbovePlainViews) {
    auto root = view({{"width", px(320)}, {"height", px(480)}});
    auto window = openInWindow(*root, Rect(0, 0, 320, 480));
    Ref<ui::View> plain = ui::View::create();
    root->view().addSubview(plain);
    auto a = view({{"zIndex", px(1)}});
    auto b = view({{"zIndex", px(1)}});
    auto c = view({{"zIndex", px(0)}});
    root->add(Value(a));
    root->add(Value(b));
    root->add(Value(c));
    auto order = [&] {
        std::vector<ui::View*> views;
        for (const auto& subview : root->view().subviews())
            views.push_back(subview.ptr());
        return views;
    };
    // The plain view stays at the bottom, c with zIndex 0 comes next, and a and b, which share
    // zIndex 1, keep the order they were added in.
    EXPECT_EQ(order(), (std::vector<ui::View*>{plain.ptr(), &c->view(), &a->view(), &b->view()}));
    a->setZIndex(2);
    advance(0.05);
    // Once the next tick has passed, raising a to 2 puts it above b.
    EXPECT_EQ(order(), (std::vector<ui::View*>{plain.ptr(), &c->view(), &b->view(), &a->view()}));
}

TEST_F(ViewLayout, ChangesInARowQueueOnceAndLayOutOnceAtTheNextTick) {
    auto root = view({{"width", px(320)}, {"height", px(480)}});
    auto x = view({{"width", px(10)}, {"height", px(10)}});
    root->add(Value(x));
    auto window = openInWindow(*root, Rect(0, 0, 320, 480));
    settleLayout();
    // Settling first and then resetting the counters means only the four setters below are
    // counted.
    ZyLayoutQueue::resetStatistics();

    x->setLeft(px(10));
    x->setTop(px(20));
    x->setWidth(px(100));
    x->setHeight(px(50));
    // Four setters on one proxy queue it just once.
    EXPECT_EQ(ZyLayoutQueue::pendingCount(), 1u);
    EXPECT_TRUE(ZyLayoutQueue::timerRunning());
    // Until the tick, the frame stays centred at (320 - 10) / 2 = 155 and (480 - 10) / 2 = 235.
    EXPECT_EQ(x->view().frame(), Rect(155, 235, 10, 10));
    advance(0.04);
    EXPECT_EQ(x->view().frame(), Rect(155, 235, 10, 10));
    // The tick falls between 40 and 50 ms, and it applies all four changes in one layout.
    advance(0.01);
    EXPECT_EQ(x->view().frame(), Rect(10, 20, 100, 50));
    ZyLayoutQueue::Statistics stats = ZyLayoutQueue::statistics();
    EXPECT_EQ(stats.ticksWithWork, 1u);
    EXPECT_EQ(stats.proxiesLaidOut, 1u);
    EXPECT_EQ(stats.relayouts, 1u);
    EXPECT_EQ(x->dirtyflags(), 0);

    // The timer runs on until a tick finds nothing, then stops.
    EXPECT_TRUE(ZyLayoutQueue::timerRunning());
    // The second tick finds no work, so it stops the timer, and two ticks have been counted in
    // all.
    advance(0.05);
    EXPECT_FALSE(ZyLayoutQueue::timerRunning());
    EXPECT_EQ(ZyLayoutQueue::statistics().ticks, 2u);
}

TEST_F(ViewLayout, AChildQueuedAfterItsParentGoesFirst) {
    auto root = view({{"width", px(320)}, {"height", px(480)}});
    auto parent = view();
    auto child = view();
    auto other = view();
    parent->add(Value(child));
    root->add(Value(parent));
    root->add(Value(other));
    auto window = openInWindow(*root, Rect(0, 0, 320, 480));
    settleLayout();
    other->setZIndex(1);
    parent->setZIndex(2);
    child->setZIndex(3);
    // other, parent and child are queued in that order. The child still comes first, ahead of its
    // already-queued parent, while other keeps its place before the parent.
    auto pending = ZyLayoutQueue::pendingProxies();
    ASSERT_EQ(pending.size(), 3u);
    EXPECT_EQ(pending[0].ptr(), child.ptr());
    EXPECT_EQ(pending[1].ptr(), other.ptr());
    EXPECT_EQ(pending[2].ptr(), parent.ptr());
}

TEST_F(ViewLayout, AHiddenViewIsSkippedByTheTickAndRepositionedWhenShown) {
    auto root = view({{"width", px(320)}, {"height", px(480)}});
    auto x = view({{"left", px(0)}, {"top", px(0)}, {"width", px(100)}, {"height", px(50)}});
    root->add(Value(x));
    auto window = openInWindow(*root, Rect(0, 0, 320, 480));
    settleLayout();

    x->hide(Value());
    EXPECT_TRUE(x->view().isHidden());
    // A change made while the view is hidden stays queued across a tick, leaves the frame alone
    // and keeps the view in its superview.
    x->setWidth(px(60));
    advance(0.05);
    EXPECT_TRUE(x->dirtyflags() & QueuedForLayout);
    EXPECT_EQ(x->view().frame(), Rect(0, 0, 100, 50));
    EXPECT_EQ(x->view().superview().get(), &root->view());

    // Showing the view applies the pending width at once and clears its queued flag.
    x->show(Value());
    EXPECT_FALSE(x->view().isHidden());
    EXPECT_EQ(x->view().frame(), Rect(0, 0, 60, 50));
    EXPECT_FALSE(x->dirtyflags() & QueuedForLayout);
}

TEST_F(ViewLayout, ViewCallsFromAnotherThreadRunOnTheMainThread) {
    auto x = view();
    std::thread caller([&] {
        // Not attached and not to be made: nothing.
        x->makeViewPerformSelector("setVisible_:", Value(false), false, false);
        // Unlike the first call, this one asks for the view to be made, so after a drain the view
        // exists and is hidden.
        x->makeViewPerformSelector("setVisible_:", Value(false), true, false);
    });
    caller.join();
    EXPECT_FALSE(x->existingView());
    drain();
    ASSERT_TRUE(x->existingView());
    EXPECT_TRUE(x->view().isHidden());
    LogCapture capture;
    // An unknown selector logs an error instead of being applied.
    x->makeViewPerformSelector("noSuchSetter:", Value(), true, true);
    EXPECT_TRUE(capture.contains("[ERROR]")) << capture.text();
}

TEST_F(ViewLayout, ASnapshotLaysTheChildrenOutInThePlacedView) {
    auto root = view({{"layout", Value("vertical")}});
    root->add(Value(view({{"width", px(100)}, {"height", px(40)}})));
    root->add(Value(view({{"width", px(100)}, {"height", px(30)}})));
    // The root has no window and no size of its own. The snapshot lays its children out, so the
    // image is 100 wide and 40 + 30 = 70 high, and it is a JPEG.
    Value blob = root->toImage(Value(Array::create()));
    auto* image = blob.objectAs<ZyBlob>();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 100);
    EXPECT_EQ(image->height(), 70);
    EXPECT_EQ(image->mimeType(), "image/jpeg");
    ASSERT_TRUE(image->image());
    auto kids = root->childrenSnapshot();
    EXPECT_EQ(kids[1]->view().frame(), Rect(0, 40, 100, 30));
}

// A view shown in an open window is drawn where it stands: its frame and its children's stay,
// whether its size is laid out or has to be found for the picture.
TEST_F(ViewLayout, ASnapshotOfAShownViewLeavesItAndItsChildrenWhereTheyWere) {
    struct Case {
        const char* name;
        Value width, height;
        Size picture;
    };
    // In the "empty" case the panel is 0 x 0, so the picture takes its size from the 30 x 20
    // child.
    const Case cases[] = {
        {"laid out", px(100), px(80), Size{100, 80}},
        {"empty", px(0), px(0), Size{30, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto root = view();
        auto panel = view({{"left", px(50)},
                           {"top", px(60)},
                           {"width", c.width},
                           {"height", c.height},
                           {"layout", Value("vertical")}});
        auto child = view({{"width", px(30)}, {"height", px(20)}});
        panel->add(Value(child));
        root->add(Value(panel));
        auto window = openInWindow(root.get(), Rect(0, 0, 320, 480));
        Rect panelFrame = panel->view().frame();
        Rect childFrame = child->view().frame();
        Value blob = panel->toImage(Value(Array::create()));
        auto* image = blob.objectAs<ZyBlob>();
        ASSERT_TRUE(image);
        EXPECT_EQ((Size{double(image->width()), double(image->height())}), c.picture);
        // The snapshot leaves the panel's and the child's frames as they were.
        EXPECT_EQ(panel->view().frame(), panelFrame);
        EXPECT_EQ(child->view().frame(), childFrame);
        root->windowWillClose();
        root->windowDidClose();
    }
}

} // namespace
} // namespace zy::test
