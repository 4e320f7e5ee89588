/*
 * Tests bar button items: how titled, image, custom-view and system-numbered items build their
 * views, styles and widths. It also checks that a tap on an item's view in a toolbar, or a direct
 * sendAction, calls the item's action only while the item is enabled.
 */
#include "UiTestSupport.h"

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/Window.h"

namespace zy::ui {
namespace {

class BarButtonItemTest : public test::UiTest {};

TEST_F(BarButtonItemTest, EachKindOfItemShowsWhatItWasMadeFrom) {
    Ref<BarButtonItem> titled = BarButtonItem::create("Close", 1);
    EXPECT_EQ(titled->style(), BarButtonItemStyle::Bordered);
    // Titled items build a Button as their view; the cast checks that.
    auto* button = dynamic_cast<Button*>(titled->view().ptr());
    ASSERT_TRUE(button);
    EXPECT_EQ(button->titleLabel().text(), "Close");
    // "Close" at bold 12: 30 wide, with the padding on both sides.
    EXPECT_EQ(titled->layoutWidth(), 30 + 2 * BarButtonItem::kPadding);
    // An explicit width overrides the measured one.
    titled->setWidth(80);
    EXPECT_EQ(titled->layoutWidth(), 80);
    titled->setTitle("Shut");
    EXPECT_EQ(button->titleLabel().text(), "Shut");
    // Disabling the item disables its button too.
    titled->setEnabled(false);
    EXPECT_FALSE(button->isEnabled());

    Ref<BarButtonItem> empty = BarButtonItem::create("");
    EXPECT_EQ(dynamic_cast<Button*>(empty->view().ptr())->titleLabel().text(), "");

    RefPtr<Image> image = Image::create(16, 12);
    // Image items are Plain, and their button shows the very same image object.
    Ref<BarButtonItem> pictured = BarButtonItem::createWithImage(image, 7);
    EXPECT_EQ(pictured->style(), BarButtonItemStyle::Plain);
    EXPECT_EQ(dynamic_cast<Button*>(pictured->view().ptr())->currentImage().get(), image.get());

    Ref<View> custom = View::create(Rect(0, 0, 50, 20));
    Ref<BarButtonItem> wrapped = BarButtonItem::createWithCustomView(custom);
    // The custom view is used as given, and its 50-point frame width becomes the layout width.
    EXPECT_EQ(wrapped->view().ptr(), custom.ptr());
    EXPECT_EQ(wrapped->layoutWidth(), 50);

    struct Case {
        int number;
        int item;
        const char* title;
        BarButtonItemStyle style;
    } cases[] = {{0, 0, "Done", BarButtonItemStyle::Done},
                 {1, 1, "Cancel", BarButtonItemStyle::Bordered},
                 {3, 3, "Save", BarButtonItemStyle::Done},
                 {13, 13, "\u21BB", BarButtonItemStyle::Bordered},
                 {99, 0, "Done", BarButtonItemStyle::Done}};
    for (const auto& c : cases) {
        Ref<BarButtonItem> system = BarButtonItem::createWithSystemItem(c.number);
        EXPECT_EQ(system->systemItem(), c.item);
        EXPECT_EQ(system->style(), c.style);
        EXPECT_EQ(dynamic_cast<Button*>(system->view().ptr())->titleLabel().text(), c.title) << c.number;
    }
}

TEST_F(BarButtonItemTest, ATapOnItsViewSendsTheActionUnlessDisabled) {
    Ref<Window> window = Window::create(Rect(0, 0, 320, 480));
    Ref<Toolbar> bar = Toolbar::create(Rect(0, 436, 320, 44));
    Ref<BarButtonItem> item = BarButtonItem::create("Reload");
    int actions = 0;
    item->setAction([&](BarButtonItem&) { ++actions; });
    bar->setItems({item});
    window->addSubview(bar);
    window->makeKeyAndVisible();
    // Lays the bar out so the item's view has its frame before the tap point is computed.
    bar->layoutIfNeeded();
    // Converting to nullptr gives window coordinates, which the touch router takes.
    Rect r = item->view()->convertRectToView(item->view()->bounds(), nullptr);
    TouchRouter& router = Application::shared().touchRouter();
    router.touchDown(1, {r.midX(), r.midY()});
    router.touchUp(1, {r.midX(), r.midY()});
    EXPECT_EQ(actions, 1);
    item->setEnabled(false);
    router.touchDown(1, {r.midX(), r.midY()});
    router.touchUp(1, {r.midX(), r.midY()});
    // Calling sendAction directly on a disabled item also leaves the count at 1.
    item->sendAction();
    EXPECT_EQ(actions, 1);
}

} // namespace
} // namespace zy::ui
