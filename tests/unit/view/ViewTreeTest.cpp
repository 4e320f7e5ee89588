#include "ViewTestSupport.h"

#include "platform/base/Log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace zy::test {
namespace {

using ViewTree = ViewTest;

// Raw pointers of a snapshot, so EXPECT_EQ compares which proxies, in which order.
std::vector<ZyViewProxy*> pointers(const std::vector<Ref<ZyViewProxy>>& list) {
    std::vector<ZyViewProxy*> result;
    for (const auto& item : list)
        result.push_back(item.ptr());
    return result;
}

std::vector<ZyViewProxy*> pointers(const Value& list) {
    std::vector<ZyViewProxy*> result;
    for (const Value& item : list.array())
        result.push_back(item.objectAs<ZyViewProxy>());
    return result;
}

TEST_F(ViewTree, ChildrenAddedElsewhereBeforeTheWindowOpensWaitAndComeAfterTheOthers) {
    auto root = view({{"layout", Value("vertical")}, {"width", px(320)}, {"height", px(480)}});
    auto a = view({{"height", px(10)}});
    auto b = view({{"height", px(20)}});
    auto c = view({{"height", px(30)}});
    // Added off the main thread before opening, b and c are parked rather than inserted.
    std::thread script([&] { root->add(Value(Array::create({Value(b), Value(c)}))); });
    script.join();
    root->add(Value(a));
    // Parked, yet counted: by children and by the auto sizes.
    EXPECT_EQ(pointers(root->children()), (std::vector<ZyViewProxy*>{a.ptr(), b.ptr(), c.ptr()}));
    EXPECT_EQ(pointers(root->childrenSnapshot()), (std::vector<ZyViewProxy*>{a.ptr()}));
    EXPECT_EQ(b->parent().get(), root.ptr());
    // The vertical auto height counts parked children as well: 10 + 20 + 30 = 60.
    EXPECT_EQ(root->autoHeightForWidth(320), 60);

    auto window = openInWindow(*root, Rect(0, 0, 320, 480));
    EXPECT_EQ(pointers(root->childrenSnapshot()), (std::vector<ZyViewProxy*>{a.ptr(), b.ptr(), c.ptr()}));
    for (const auto& child : {a, b, c})
        EXPECT_TRUE(child->windowHasOpened());
    // Once the window opens the parked pair is adopted in order; c is stacked under a and b at y
    // 10 + 20 = 30.
    EXPECT_EQ(c->view().frame(), Rect(0, 30, 320, 30));
}

TEST_F(ViewTree, RemovingTwiceWarnsOnceAndAnArrayMeansItsFirstElement) {
    auto root = view({{"width", px(320)}, {"height", px(480)}});
    auto a = view();
    auto b = view();
    root->add(Value(Array::create({Value(a), Value(b)})));
    auto window = openInWindow(*root, Rect(0, 0, 320, 480));
    EXPECT_EQ(a->view().superview().get(), &root->view());
    LogCapture capture;
    // Given an array, remove takes only its first element, so only a goes and b stays; the second
    // remove of a is the one warning.
    root->remove(Value(Array::create({Value(a), Value(b)})));
    root->remove(Value(a));
    EXPECT_EQ(capture.count("[WARN] called remove for"), 1u) << capture.text();
    EXPECT_TRUE(
        capture.contains("[WARN] called remove for [object ZyUIView] on [object ZyUIView], but [object "
                         "ZyUIView] isn't a child or has already been removed"));
    EXPECT_EQ(pointers(root->childrenSnapshot()), (std::vector<ZyViewProxy*>{b.ptr()}));
    EXPECT_FALSE(a->parent());
    EXPECT_FALSE(a->view().superview());

    // A parked child can be taken back before the window opens, too.
    auto closed = view();
    // Add and remove both run off the main thread on a view whose window never opened, so a is
    // parked and then taken back.
    std::thread script([&] {
        closed->add(Value(a));
        closed->remove(Value(a));
    });
    script.join();
    drain();
    EXPECT_EQ(closed->children().array().size(), 0u);
    EXPECT_FALSE(a->parent());
}

TEST_F(ViewTree, AddTakesViewProxiesOnlyAndNoLoops) {
    auto root = view();
    auto a = view();
    LogCapture capture;
    // One non-view element rejects the whole array: an error is logged and not even a is added.
    root->add(Value(Array::create({Value(a), Value(5)})));
    EXPECT_TRUE(
        capture.contains("[ERROR] Invalid type passed to function. expected: ZyViewProxy, was: Number"))
        << capture.text();
    EXPECT_EQ(root->children().array().size(), 0u);

    root->add(Value(a));
    capture.clear();
    root->add(Value(root));
    a->add(Value(root));
    // Adding root to itself and adding root under its own child a are both refused, one error
    // each.
    EXPECT_EQ(capture.count("[ERROR] Value was not the value expected"), 2u) << capture.text();
    EXPECT_EQ(a->children().array().size(), 0u);
    EXPECT_EQ(root->parent(), nullptr);

    // A child added elsewhere leaves its parent first.
    auto other = view();
    // Moving a to another parent detaches it from root without the already-removed warning.
    other->add(Value(a));
    EXPECT_EQ(root->children().array().size(), 0u);
    EXPECT_EQ(a->parent().get(), other.ptr());
    EXPECT_FALSE(capture.contains("[WARN]")) << capture.text();
}

TEST_F(ViewTree, AChildOutlivingItsParentFindsNone) {
    auto child = view();
    {
        Ref<ZyUIViewProxy> parent = makeView();
        parent->add(Value(child));
        EXPECT_EQ(child->parent().get(), parent.ptr());
        parent->destroy();
    }
    // Once the parent is destroyed and released, the child reports no parent.
    EXPECT_EQ(child->parent(), nullptr);
    child->willChangeSize();
    // A size change with no parent still marks the child SizeDirty.
    EXPECT_TRUE(child->dirtyflags() & SizeDirty);
}

// Threads: these two run under the tsan preset as well.

TEST_F(ViewTree, AddsRacingTheOpeningOfTheWindowAreNeitherLostNorReordered) {
    for (int round = 0; round < 20; ++round) {
        auto root = view({{"layout", Value("vertical")}, {"width", px(320)}, {"height", px(480)}});
        std::vector<Ref<ZyUIViewProxy>> kids;
        for (int i = 0; i < 40; ++i)
            kids.push_back(view({{"height", px(1)}}));
        std::atomic<bool> go{false}, done{false};
        std::thread script([&] {
            // Busy-waits so the adds start as close as possible to the main thread's opening of
            // the window.
            while (!go.load()) {
            }
            for (const auto& kid : kids)
                root->add(Value(kid));
            done.store(true);
        });
        go.store(true);
        auto window = openInWindow(*root, Rect(0, 0, 320, 480));
        // Draining while the thread adds serves whatever it posts to the main thread during
        // opening.
        while (!done.load())
            drain();
        script.join();
        drain();
        auto adopted = root->childrenSnapshot();
        ASSERT_EQ(adopted.size(), kids.size()) << "round " << round;
        for (size_t i = 0; i < kids.size(); ++i) {
            EXPECT_EQ(adopted[i].ptr(), kids[i].ptr()) << "round " << round << " child " << i;
            EXPECT_TRUE(kids[i]->windowHasOpened());
        }
        // Forty views of height 1 stacked vertically put the last at y 39, which also proves none
        // were lost or reordered.
        EXPECT_EQ(kids.back()->view().frame(), Rect(0, 39, 320, 1)) << "round " << round;
        // Each round empties the layout queue before the next round builds a new tree.
        settleLayout();
    }
}

TEST_F(ViewTree, WritesFromAScriptThreadRacingTheLayoutSettleOnTheLastValues) {
    auto root = view({{"width", px(320)}, {"height", px(480)}});
    std::vector<Ref<ZyUIViewProxy>> kids;
    for (int i = 0; i < 20; ++i) {
        kids.push_back(view({{"width", px(10)}, {"height", px(10)}}));
        root->add(Value(kids.back()));
    }
    auto window = openInWindow(*root, Rect(0, 0, 320, 480));
    std::atomic<bool> done{false};
    std::thread script([&] {
        for (int step = 1; step <= 100; ++step) {
            for (const auto& kid : kids) {
                kid->setLeft(px(step));
                kid->setTop(px(step * 2));
                kid->setWidth(px(step + 10));
                // Height is given as a "px" string; the last step writes "120px", which must read
                // as 120.
                kid->setHeight(Value(std::to_string(step + 20) + "px"));
                kid->setZIndex(step % 3);
            }
        }
        done.store(true);
    });
    // Advancing the manual clock lets the layout queue's timer fire while the writes are still
    // coming.
    while (!done.load())
        advance(0.05);
    script.join();
    settleLayout();
    for (const auto& kid : kids) {
        // Final values come from step 100: left 100, top 200, width 110, height 120, and no dirty
        // flags remain after settling.
        EXPECT_EQ(kid->view().frame(), Rect(100, 200, 110, 120));
        EXPECT_EQ(kid->dirtyflags(), 0);
    }
}

} // namespace
} // namespace zy::test
