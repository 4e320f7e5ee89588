/*
 * Checks how NavigationBar lays out the top item's left and right bar button views and its title,
 * offers a back button when an item lies below, and draws its tint and title. The fixture places
 * the bar at y 20 across a 320 by 480 window. Each test pushes items and calls layoutIfNeeded
 * before reading frames, hit-testing or taking a snapshot.
 */
#include "UiTestSupport.h"

#include "platform/ui/LayerRenderer.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/Window.h"

namespace zy::ui {
namespace {

class NavigationBarTest : public test::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        window = Window::create(Rect(0, 0, 320, 480));
        bar = NavigationBar::create(Rect(0, 20, 320, NavigationBar::kHeight));
        window->addSubview(Ref<View>(*bar));
        window->makeKeyAndVisible();
    }
    RefPtr<Window> window;
    RefPtr<NavigationBar> bar;
};

TEST_F(NavigationBarTest, ItemsSitAtTheSidesWithTheTitleBetween) {
    Ref<NavigationItem> item = NavigationItem::create("Canvases");
    Ref<BarButtonItem> left = BarButtonItem::create("Close");
    Ref<BarButtonItem> right =
        BarButtonItem::createWithSystemItem(static_cast<int>(BarButtonSystemItem::Refresh));
    item->setLeftBarButtonItem(left);
    item->setRightBarButtonItem(right);
    bar->pushNavigationItem(item);
    bar->layoutIfNeeded();
    // The bar fits to 44 points high whatever size it is offered.
    EXPECT_EQ(bar->sizeThatFits(Size()).height, 44);
    Rect l = left->view()->frame();
    Rect r = right->view()->frame();
    EXPECT_EQ(l.x(), NavigationBar::kMargin);
    EXPECT_EQ(r.maxX(), 320 - NavigationBar::kMargin);
    // Bar button views are centred vertically in the bar's own coordinates: half of 44 is 22.
    EXPECT_EQ(l.midY(), 22);
    EXPECT_EQ(left->view()->superview().get(), bar.get());
    EXPECT_EQ(bar->titleLabel().text(), "Canvases");
    // With a short title, the label is centred on the bar's width: 320 / 2 = 160.
    EXPECT_EQ(bar->titleLabel().frame().midX(), 160);
    EXPECT_FALSE(bar->backButton());

    // A long title is kept between the items.
    item->setTitle(std::string(60, 'x'));
    // A 60-character title is clamped between the left item's right edge and the right item's left
    // edge.
    bar->layoutIfNeeded();
    EXPECT_GE(bar->titleLabel().frame().x(), l.maxX());
    EXPECT_LE(bar->titleLabel().frame().maxX(), r.x());

    // Replacing an item takes the old view out.
    Ref<BarButtonItem> other = BarButtonItem::create("Open...");
    item->setRightBarButtonItem(other);
    bar->layoutIfNeeded();
    // The next layout takes the replaced view out of the bar and adds the new one.
    EXPECT_FALSE(right->view()->superview());
    EXPECT_EQ(other->view()->superview().get(), bar.get());
}

TEST_F(NavigationBarTest, AnItemBelowGivesABackButtonThatPops) {
    bar->pushNavigationItem(NavigationItem::create("Home"));
    bar->pushNavigationItem(NavigationItem::create("Detail"));
    bar->layoutIfNeeded();
    ASSERT_TRUE(bar->backButton());
    // The back button takes the title of the item below the top item.
    EXPECT_EQ(bar->backButton()->titleLabel().text(), "Home");
    Rect r = bar->backButton()->convertRectToView(bar->backButton()->bounds(), nullptr);
    Application::shared().touchRouter().touchDown(1, {r.midX(), r.midY()});
    Application::shared().touchRouter().touchUp(1, {r.midX(), r.midY()});
    // Tapping the back button pops the top item.
    EXPECT_EQ(bar->topItem()->title(), "Home");
    // With only one item left, popping returns nothing.
    EXPECT_FALSE(bar->popNavigationItem()) << "the bottom item stays";
    bar->layoutIfNeeded();
    EXPECT_FALSE(bar->backButton());
}

TEST_F(NavigationBarTest, TheBarDrawsItsTintAndItsTitle) {
    bar->setTintColor(Color::create(1, 0, 0));
    bar->pushNavigationItem(NavigationItem::create("Hi"));
    bar->layoutIfNeeded();
    RefPtr<Image> shot = LayerRenderer::snapshot(window->layer());
    ASSERT_TRUE(shot);
    // y 60 lies inside the bar, which spans 20 to 64, so the pixel shows the plain tint.
    test::Rgba low = test::Rgba::of(shot->pixelAt(10, 20 + 40));
    EXPECT_TRUE(low.near({255, 0, 0, 255})) << low;
    Rect t = bar->titleLabel().convertRectToView(bar->titleLabel().bounds(), nullptr);
    test::Rgba ink = test::Rgba::of(shot->pixelAt(static_cast<int>(t.x() + 2), static_cast<int>(t.midY())));
    EXPECT_TRUE(ink.near({255, 255, 255, 255})) << ink;
}

} // namespace
} // namespace zy::ui
