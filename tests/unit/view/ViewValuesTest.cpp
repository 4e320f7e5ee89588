/*
 * Checks the values view proxies give back and keep: size and centre are read from the laid-out
 * view, on any thread; a centre copied from another view keeps its dimensions; and background
 * gradients are stored as gradient objects, both from C++ and from scripts on a booted bridge,
 * with bad colours refused.
 */
#include "ViewTestSupport.h"

#include "ValueScriptTest.h"

#include "Classes/runtime/ZyPoint.h"
#include "Classes/view/ZyGradient.h"
#include "Classes/view/ZyRect.h"
#include "ValueBuilders.h"
#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace zy::test {
namespace {

using ViewValues = ViewTest;

TEST_F(ViewValues, SizeAndCentreAreReadFromTheView) {
    auto root = view({{"width", px(320)}, {"height", px(480)}});
    auto kid = view({{"left", px(10)}, {"top", px(20)}, {"width", px(100)}, {"height", px(40)}});
    root->add(Value(kid));
    auto window = openInWindow(*root, Rect(0, 0, 320, 480));

    Value sizeValue = kid->size(), centreValue = kid->center();
    auto* size = sizeValue.objectAs<ZyRect>();
    ASSERT_TRUE(size);
    // Size has a zero origin with the frame's width and height.
    EXPECT_EQ(size->rect(), Rect(0, 0, 100, 40));
    auto* centre = centreValue.objectAs<ZyPoint>();
    ASSERT_TRUE(centre);
    EXPECT_EQ(centre->xDimension(), ZyDimension::pixels(60));
    // Centre is the frame's middle: 10 + 100 / 2 = 60 and 20 + 40 / 2 = 40.
    EXPECT_EQ(centre->yDimension(), ZyDimension::pixels(40));

    // From another thread the caller waits for the main thread.
    std::atomic<bool> done{false};
    Rect fromThread;
    std::thread reader([&] {
        Value read = kid->size();
        fromThread = read.objectAs<ZyRect>()->rect();
        done.store(true);
    });
    // The reader blocks until the main thread answers, so the main loop runs until it is done.
    while (!done.load())
        RunLoop::main().runOnce();
    reader.join();
    EXPECT_EQ(fromThread, Rect(0, 0, 100, 40));
}

TEST_F(ViewValues, ACentreTakenFromAnotherViewKeepsItsDimensions) {
    auto root = view({{"width", px(320)}, {"height", px(480)}});
    auto a = view({{"width", px(10)}, {"height", px(10)}});
    auto b = view({{"left", px(10)}, {"top", px(20)}, {"width", px(100)}, {"height", px(40)}});
    root->add(Value(Array::create({Value(a), Value(b)})));
    auto window = openInWindow(*root, Rect(0, 0, 320, 480));

    a->setCenter(b->center());
    // The copied centre is kept as pixel dimensions in a's layout properties, before any layout
    // runs.
    EXPECT_EQ(a->layoutProperties().centerX, ZyDimension::pixels(60));
    EXPECT_EQ(a->layoutProperties().centerY, ZyDimension::pixels(40));
    settleLayout();
    EXPECT_EQ(a->view().center(), (Point{60, 40}));

    a->setCenter(Value(ZyPoint::create(dict({{"x", "50%"}, {"y", "auto"}}))));
    // Percent and auto centres are kept as such: "50%" becomes percent(0.5).
    EXPECT_EQ(a->layoutProperties().centerX, ZyDimension::percent(0.5f));
    EXPECT_EQ(a->layoutProperties().centerY, ZyDimension::autoSize());
}

TEST_F(ViewValues, ABackgroundGradientIsStoredAsAGradient) {
    auto v = view();
    v->setBackgroundGradient(dict({{"type", "radial"}, {"colors", Value(Array::create({"red", "blue"}))}}));
    auto* gradient = v->valueForUndefinedKey("backgroundGradient").objectAs<ZyGradient>();
    ASSERT_TRUE(gradient);
    EXPECT_EQ(gradient->type(), "radial");
    // Setting the gradient from a dictionary also builds its cached platform gradient.
    EXPECT_TRUE(gradient->cachedGradient());
    Ref<ZyGradient> kept(*gradient);
    auto other = view();
    other->setBackgroundGradient(Value(kept));
    EXPECT_EQ(other->valueForUndefinedKey("backgroundGradient").object(), kept.ptr()) << "shared, not copied";

    v->setBackgroundGradient(Value(3));
    EXPECT_TRUE(v->valueForUndefinedKey("backgroundGradient").isNull()) << "anything else removes it";
}

using ViewValueScripts = ValueScriptTest;

// The holder comes from makeView, not view(), so this fixture destroys it itself at the end.
TEST_F(ViewValueScripts, ScriptsGiveViewsGradients) {
    Ref<ZyUIViewProxy> holder = makeView();
    QuorlBridge& bridge =
        boot("var a = Zy.UI.createView({backgroundGradient: {type: 'radial', colors: ['red', 'blue']}});\n"
             "var b = Zy.UI.createView();\n"
             "Zy.UI.holder.add([a, b]);\n",
             Dictionary::create({{"holder", Value(holder)}}));
    expectOutcomes(bridge,
                   {
                       {"(b.backgroundGradient = {colors: ['lime', 'nosuchcolour']})",
                        "threw: Invalid type passed to function. Colors must be an array of colors"},
                       {"(b.backgroundGradient = {backfillEnd: true, colors: ['lime']}, 'set')", "set"},
                   });
    Value children = holder->children();
    ASSERT_EQ(children.array().size(), 2u);
    auto child = [&](size_t i) { return children.array().get(i).objectAs<ZyViewProxy>(); };
    auto* radial = child(0)->valueForUndefinedKey("backgroundGradient").objectAs<ZyGradient>();
    ASSERT_TRUE(radial);
    EXPECT_EQ(radial->type(), "radial");
    auto* lime = child(1)->valueForUndefinedKey("backgroundGradient").objectAs<ZyGradient>();
    ASSERT_TRUE(lime);
    EXPECT_TRUE(lime->backfillEnd());
    ASSERT_TRUE(lime->cachedGradient());
    // One colour with backfillEnd gives a gradient of a single stop.
    EXPECT_EQ(lime->cachedGradient()->stops().size(), 1u);
    holder->destroy();
}

} // namespace
} // namespace zy::test
