/*
 * Tests how a LayoutConstraint becomes a size, a position and an autoresizing mask inside a
 * parent, and how a view proxy's setters fill that constraint from script values. SizeFromLayout
 * runs first and its result feeds PositionFromLayout, with one mask variable passed to both calls.
 * FixedSizer stands in for a view's own sizing when a dimension is auto. ApplyLayoutToView turns
 * the same inputs into a view's frame. The setter tests read the constraint back through
 * layoutProperties and valueForUndefinedKey, including lengths that are not finite.
 */
#include "Classes/view/LayoutConstraint.h"
#include "Classes/view/ZyUIViewProxy.h"
#include "platform/base/Log.h"
#include "platform/ui/View.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace zy {
namespace {

// Shorthand so the case table below stays readable.
ZyDimension px(float v) {
    return ZyDimension::pixels(v);
}

// A sizer that answers the auto sizes it was given and records what it was asked.
class FixedSizer : public LayoutAutosizing {
public:
    // An empty optional is the sizer giving no answer, which lets a test cover both the answered
    // and the unanswered auto size.
    std::optional<float> autoWidth, autoHeight;
    // Stays -1 until autoHeightForWidth is called, so a test can tell both that it was asked and
    // for which width.
    float askedHeightForWidth = -1;
    // Ignores the width it is given; only the height query is recorded.
    std::optional<float> autoWidthForWidth(float) override { return autoWidth; }
    std::optional<float> autoHeightForWidth(float width) override {
        askedHeightForWidth = width;
        return autoHeight;
    }
};

// The parent is always 320 wide. For "left and right stretch the width", the width is 320 - 10 -
// 10 = 300 and the centre is 10 + 300 / 2 = 160. The height is 480 and y is 240, so with no
// vertical constraint the view fills the parent's height and is centred in it.
TEST(LayoutFunctions, SizeCentreAndMaskInAParentOf320By480) {
    struct Case {
        const char* name;
        LayoutConstraint c;
        // The anchor is the fraction of the view that the returned point marks. With a width of
        // 100 and the anchor at 0, the view is centred at 160, and its left edge is 160 - 50 =
        // 110.
        float anchorX, anchorY, parentHeight;
        float width, height, x, y;
        // The mask expected once both calls have written to it.
        unsigned mask;
    } cases[] = {
        {"left and right stretch the width",
         {.left = px(10), .right = px(10)},
         .5f,
         .5f,
         480,
         300,
         480,
         160,
         240,
         ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight},
        {"a width alone is centred", {.width = px(100)}, .5f, .5f, 480, 100, 480, 160, 240, 21},
        {"centred with the anchor at the corner", {.width = px(100)}, 0, 0, 480, 100, 480, 110, 0, 21},
        {"width and right", {.right = px(20), .width = px(100)}, .5f, .5f, 480, 100, 480, 250, 240, 17},
        {"top, bottom and height average the two placements",
         {.top = px(10), .bottom = px(20), .height = px(100)},
         .5f,
         .5f,
         480,
         320,
         100,
         160,
         235,
         ui::AutoresizingFlexibleWidth},
        {"centerY in percent",
         {.centerY = ZyDimension::percent(.5f), .height = px(20)},
         .5f,
         .5f,
         200,
         320,
         20,
         160,
         100,
         ui::AutoresizingFlexibleWidth},
        {"centerX loses to left and right without a width",
         {.centerX = px(50), .left = px(10), .right = px(10)},
         .5f,
         .5f,
         480,
         300,
         480,
         160,
         240,
         18},
        {"centerX wins with a width",
         {.centerX = px(50), .left = px(10), .width = px(100)},
         .5f,
         .5f,
         480,
         100,
         480,
         50,
         240,
         16},
    };
    // Worked examples from the table. Width 100 with right 20 puts the left edge at 320 - 20 - 100
    // = 200, so the centre is at 250. With top 10, bottom 20 and height 100, the two centres are
    // 60 and 460 - 50 = 410, and their average is 235.
    for (const Case& t : cases) {
        // Reset for each case, so the expected mask covers only this case's two calls.
        unsigned mask = 0;
        // A null sizer means no auto size is ever answered.
        Size size = SizeFromLayout(t.c, nullptr, 320, t.parentHeight, &mask);
        // Uses the size just computed, so a wrong size also shows up as a wrong position.
        Point at = PositionFromLayout(t.c, static_cast<float>(size.width), static_cast<float>(size.height),
                                      t.anchorX, t.anchorY, 320, t.parentHeight, &mask);
        EXPECT_EQ(size.width, t.width) << t.name;
        EXPECT_EQ(size.height, t.height) << t.name;
        EXPECT_EQ(at.x, t.x) << t.name;
        EXPECT_EQ(at.y, t.y) << t.name;
        EXPECT_EQ(mask, t.mask) << t.name;
    }
}

TEST(LayoutFunctions, AutoSizesAndMinimums) {
    // The auto height is asked for the computed width; the minimum width replaces it after.
    FixedSizer sizer;
    sizer.autoHeight = 42;
    LayoutConstraint c{.width = px(50), .height = ZyDimension::autoSize(), .minimumWidth = 200};
    unsigned mask = 0;
    Size size = SizeFromLayout(c, &sizer, 320, 480, &mask);
    // The sizer is asked for the declared width of 50, not for the minimum of 200 that replaces it
    // afterwards.
    EXPECT_EQ(sizer.askedHeightForWidth, 50);
    EXPECT_EQ(size.width, 200);
    EXPECT_EQ(size.height, 42);
    // Zero because the width is declared and the auto height got an answer, so neither dimension
    // is left flexible.
    EXPECT_EQ(mask, 0u);

    // An auto width nobody answers fills the margins and is flexible.
    LayoutConstraint fill{.left = px(10), .right = px(30), .width = ZyDimension::autoSize(), .height = px(5)};
    FixedSizer silent;
    mask = 0;
    // 320 - 10 - 30 = 280, the space between the two margins.
    size = SizeFromLayout(fill, &silent, 320, 480, &mask);
    EXPECT_EQ(size.width, 280);
    EXPECT_TRUE(mask & ui::AutoresizingFlexibleWidth);

    // An answered one is used and not flexible.
    silent.autoWidth = 64;
    mask = 0;
    size = SizeFromLayout(fill, &silent, 320, 480, &mask);
    EXPECT_EQ(size.width, 64);
    EXPECT_FALSE(mask & ui::AutoresizingFlexibleWidth);

    // A minimum height lifts a smaller height.
    LayoutConstraint tall{.height = px(10), .minimumHeight = 25};
    // A null mask pointer is accepted when only the size is wanted.
    EXPECT_EQ(SizeFromLayout(tall, nullptr, 320, 480, nullptr).height, 25);
}

TEST(LayoutFunctions, ApplyLayoutToViewPlacesTheViewInTheRectangle) {
    Ref<ui::View> view = ui::View::create();
    LayoutConstraint c{.left = px(10), .width = px(100), .top = px(5), .height = px(20)};
    // The rectangle's origin offsets the constraint: (50 + 10, 60 + 5) gives (60, 65).
    ApplyLayoutToView(&c, view.get(), Rect(50, 60, 320, 480));
    EXPECT_EQ(view->frame(), Rect(60, 65, 100, 20));
    // Only the left and top edges are pinned, so the right and bottom margins are the ones left
    // free to change.
    EXPECT_EQ(view->autoresizingMask(),
              unsigned(ui::AutoresizingFlexibleRightMargin | ui::AutoresizingFlexibleBottomMargin));

    LogCapture capture;
    // A null constraint is reported and does nothing; the frame stays as the previous call set it.
    ApplyLayoutToView(nullptr, view.get(), Rect(0, 0, 1, 1));
    EXPECT_TRUE(capture.contains("[ERROR] Trying to constraint a view without a proxy's layout."));
    EXPECT_EQ(view->frame(), Rect(60, 65, 100, 20));
}

TEST(LayoutSetters, FillTheRecordAndTheStore) {
    Ref<ZyUIViewProxy> proxy = ZyProxy::make<ZyUIViewProxy>(nullptr);
    proxy->setLeft(Value("10px"));
    proxy->setWidth(Value("50%"));
    proxy->setHeight(Value("AUTO"));
    // The layout name is matched here in capitalised form, while an unknown name falls back to
    // LayoutAbsolute further down.
    proxy->setLayout(Value("Horizontal"));
    proxy->setMinWidth(Value(12));
    LayoutConstraint c = proxy->layoutProperties();
    EXPECT_EQ(c.left, px(10));
    EXPECT_EQ(c.width, ZyDimension::percent(.5f));
    EXPECT_EQ(c.height, ZyDimension::autoSize());
    EXPECT_EQ(c.layout, LayoutHorizontal);
    EXPECT_EQ(c.minimumWidth, 12);
    // The store keeps the value as it was given, so "10px" comes back as text and not as a parsed
    // dimension.
    EXPECT_EQ(proxy->valueForUndefinedKey("left").description(), "10px");
    EXPECT_EQ(proxy->valueForUndefinedKey("minimumWidth").toDouble(), 12);
    proxy->setLayout(Value("sideways"));
    EXPECT_EQ(proxy->layoutProperties().layout, LayoutAbsolute);

    // "center" with anything but a dictionary clears both centre dimensions.
    proxy->setCenter(Value(Dictionary::create({{"x", Value(10)}, {"y", Value("20%")}})));
    EXPECT_EQ(proxy->layoutProperties().centerX, px(10));
    EXPECT_EQ(proxy->layoutProperties().centerY, ZyDimension::percent(.2f));
    proxy->setCenter(Value(5));
    EXPECT_EQ(proxy->layoutProperties().centerX, ZyDimension::undefined());
    EXPECT_EQ(proxy->layoutProperties().centerY, ZyDimension::undefined());

    // "size" needs a dictionary: anything else is reported and changes nothing.
    LayoutConstraint before = proxy->layoutProperties();
    LogCapture capture;
    proxy->setSize(Value(5));
    EXPECT_TRUE(
        capture.contains("[ERROR] Invalid type passed to function. expected: Dictionary, was: Number"))
        << capture.text();
    EXPECT_EQ(proxy->layoutProperties(), before);
    proxy->setSize(Value(Dictionary::create({{"width", Value(7)}, {"height", Value("auto")}})));
    EXPECT_EQ(proxy->layoutProperties().width, px(7));
    EXPECT_EQ(proxy->layoutProperties().height, ZyDimension::autoSize());
    // Destroyed explicitly at the end of each setter test.
    proxy->destroy();
}

TEST(LayoutSetters, LengthsThatAreNotFiniteReadAsZeroPixels) {
    Ref<ZyUIViewProxy> proxy = ZyProxy::make<ZyUIViewProxy>(nullptr);
    float nan = std::numeric_limits<float>::quiet_NaN();
    float inf = std::numeric_limits<float>::infinity();
    proxy->setLeft(Value(nan));
    proxy->setWidth(Value(inf));
    // 1e999 is beyond the range of a float, so it counts as infinite and reads as zero pixels like
    // the NaN and infinity above.
    proxy->setTop(Value("1e999px"));
    proxy->setMinHeight(Value(nan));
    proxy->setMinWidth(Value(-inf));
    LayoutConstraint c = proxy->layoutProperties();
    EXPECT_EQ(c.left, px(0));
    EXPECT_EQ(c.width, px(0));
    EXPECT_EQ(c.top, px(0));
    EXPECT_EQ(c.minimumHeight, 0);
    EXPECT_EQ(c.minimumWidth, 0);
    EXPECT_EQ(DimensionFromValue(Value("auto")), ZyDimension::autoSize());
    // An empty value is undefined, which is not the same as auto or zero.
    EXPECT_EQ(DimensionFromValue(Value()), ZyDimension::undefined());
    proxy->destroy();
}

} // namespace
} // namespace zy
