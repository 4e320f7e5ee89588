#include "UiTestSupport.h"

#include "platform/ui/Toolbar.h"

namespace zy::ui {
namespace {

class ToolbarTest : public test::UiTest {};

TEST_F(ToolbarTest, FlexibleSpacesShareWhatTheItemsLeave) {
    Ref<Toolbar> bar = Toolbar::create(Rect(0, 0, 320, 44));
    Ref<BarButtonItem> a = BarButtonItem::create("", 1);
    a->setWidth(40);
    Ref<BarButtonItem> gap1 =
        BarButtonItem::createWithSystemItem(static_cast<int>(BarButtonSystemItem::FlexibleSpace));
    Ref<BarButtonItem> fixed =
        BarButtonItem::createWithSystemItem(static_cast<int>(BarButtonSystemItem::FixedSpace));
    fixed->setWidth(20);
    Ref<BarButtonItem> gap2 =
        BarButtonItem::createWithSystemItem(static_cast<int>(BarButtonSystemItem::FlexibleSpace));
    Ref<BarButtonItem> b = BarButtonItem::create("", 0);
    b->setWidth(60);
    bar->setItems({a, gap1, fixed, gap2, b});
    bar->layoutIfNeeded();
    // 320 less six gaps of 6 (the ends and between) less 40 + 20 + 60 leaves 164, 82 a space.
    EXPECT_EQ(a->view()->frame(), Rect(6, 7, 40, 30));
    EXPECT_EQ(gap1->view()->frame().width(), 82);
    EXPECT_EQ(fixed->view()->frame().width(), 20);
    EXPECT_EQ(b->view()->frame().maxX(), 320 - Toolbar::kMargin);
    // A plain item in a toolbar has no border; a bordered one has.
    EXPECT_EQ(b->view()->layer().borderWidth(), 0);
    EXPECT_EQ(a->view()->layer().borderWidth(), 1);
    bar->setItems({b});
    bar->layoutIfNeeded();
    EXPECT_FALSE(a->view()->superview());
    EXPECT_EQ(bar->subviews().size(), 1u);
}

} // namespace
} // namespace zy::ui
