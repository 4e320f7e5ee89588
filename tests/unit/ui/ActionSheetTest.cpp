/*
 * Tests ActionSheet on a phone and on a pad. On a phone it slides up from the bottom of the
 * screen. On a pad it shows as a popover placed beside an anchor rect or a bar button item. The
 * fixture makes a key window and a sheet with three entries that report to a recording delegate.
 * playPad switches the device profile and resizes that window. Taps go through the application's
 * touch router. Animation time is advanced by hand, and the delegate log records the order of
 * clicked, willDismiss and didDismiss.
 */
#include "DialogTestSupport.h"
#include "UiTestSupport.h"

#include "platform/ui/ActionSheet.h"
#include "platform/ui/LayerRenderer.h"
#include "platform/ui/NavigationBar.h"

namespace zy::ui {
namespace {

using Log = std::vector<std::string>;

class ActionSheetTest : public test::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        main = Window::create(Rect(0, 0, 320, 480));
        main->makeKeyAndVisible();
        sheet = ActionSheet::create("Open With...");
        sheet->setDelegate(&delegate);
        // The three entries take indices 0, 1 and 2.
        for (const char* title : {"Safari", "Mail", "Clipboard"})
            sheet->addButtonWithTitle(title);
    }
    // Must run before the sheet is shown, so that it lays out as a popover for the pad profile.
    void playPad() {
        DeviceProfile pad;
        pad.idiom = DeviceIdiom::Pad;
        pad.screenWidth = 768;
        pad.screenHeight = 1024;
        DeviceProfile::setCurrent(pad);
        main->setFrame(Rect(0, 0, 768, 1024));
    }
    // A touch down and up at the same point with one touch id counts as a tap at that point.
    void tapAt(Point p) {
        Application::shared().touchRouter().touchDown(1, p);
        Application::shared().touchRouter().touchUp(1, p);
    }
    RefPtr<Window> main;
    RefPtr<ActionSheet> sheet;
    test::RecordingDialogDelegate delegate;
};

TEST_F(ActionSheetTest, OnAPhoneItSlidesUpFromTheBottomAndIgnoresTapsAround) {
    sheet->setCancelButtonIndex(2);
    sheet->showInView(*main);
    EXPECT_FALSE(sheet->isPopover());
    double height = sheet->bounds().height();
    // The frame is the final, settled place, flush with the bottom of the 320 by 480 window.
    EXPECT_EQ(sheet->frame(), Rect(0, 480 - height, 320, height));
    // On screen it starts below the bottom edge and rises.
    EXPECT_GT(sheet->layer().presentation().position.y, 480);
    advance(Dialog::kAnimationDuration / 2);
    double halfway = sheet->layer().presentation().position.y;
    EXPECT_LT(halfway, 480 + height / 2);
    EXPECT_GT(halfway, 480 - height / 2);
    // Advancing a full duration more finishes the slide before any taps are made.
    advance(Dialog::kAnimationDuration);
    tapAt({160, 10});
    EXPECT_TRUE(delegate.log.empty());
    EXPECT_TRUE(sheet->isVisible());
    test::tapView(*sheet->buttonAtIndex(2));
    // The extra 0.05 seconds lets the dismissal animation end, so didDismiss is logged.
    advance(Dialog::kAnimationDuration + 0.05);
    EXPECT_EQ(delegate.log, (Log{"clicked 2", "willDismiss 2", "didDismiss 2"}));
}

TEST_F(ActionSheetTest, OnAPadATapOutsideThePopoverChoosesTheCancelIndexEvenOutsideTheEntries) {
    playPad();
    // Index 3 is past the three entries, so no button shows as cancel. A tap outside still reports
    // 3.
    sheet->setCancelButtonIndex(3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(sheet->buttonAtIndex(i)->backgroundColor()->isEqual(*Color::whiteColor()))
            << "none is cancel";
    sheet->showFromRect(Rect(100, 100, 40, 30), *main, false);
    ASSERT_TRUE(sheet->isPopover());
    EXPECT_EQ(sheet->frame().width(), ActionSheet::kPopoverWidth);
    // The anchor rect ends at y 130, and the popover sits one arrow length below it.
    EXPECT_EQ(sheet->frame().y(), 130 + ActionSheet::kArrowLength) << "below its anchor";
    EXPECT_EQ(sheet->frame().x(), ActionSheet::kMargin) << "kept on the screen";
    // A tap on the popover's own background chooses nothing.
    tapAt({sheet->frame().midX(), sheet->frame().y() + 3});
    EXPECT_TRUE(delegate.log.empty());
    tapAt({700, 900});
    advance(Dialog::kAnimationDuration + 0.05);
    EXPECT_EQ(delegate.log, (Log{"clicked 3", "willDismiss 3", "didDismiss 3"}));
    EXPECT_FALSE(sheet->isVisible());
}

TEST_F(ActionSheetTest, OnAPadItPointsAtABarItemAndGoesAboveWhenBelowIsFull) {
    playPad();
    Ref<NavigationBar> bar = NavigationBar::create(Rect(0, 20, 768, 44));
    Ref<NavigationItem> item = NavigationItem::create("Canvases");
    Ref<BarButtonItem> open = BarButtonItem::create("Open...");
    item->setRightBarButtonItem(open);
    bar->pushNavigationItem(item);
    main->addSubview(bar);
    bar->layoutIfNeeded();
    sheet->showFromBarButtonItem(open.get(), false);
    // The anchor is the item's view in window coordinates, since a null view converts to the
    // window.
    Rect anchor = open->view()->convertRectToView(open->view()->bounds(), nullptr);
    EXPECT_EQ(sheet->anchorRect(), anchor);
    EXPECT_EQ(sheet->frame().y(), anchor.maxY() + ActionSheet::kArrowLength);
    EXPECT_LE(sheet->frame().maxX(), 768 - ActionSheet::kMargin);
    // Dismissing from code logs no "clicked" entry, only the two dismiss calls with the given
    // index.
    sheet->dismissWithClickedButtonIndex(-2, false);
    EXPECT_EQ(delegate.log, (Log{"willDismiss -2", "didDismiss -2"}));

    // Near the bottom: above the anchor.
    sheet->showFromRect(Rect(300, 1000, 20, 20), *main, false);
    EXPECT_EQ(sheet->frame().maxY(), 1000 - ActionSheet::kArrowLength);
}

TEST_F(ActionSheetTest, TheSheetAndItsEntriesDraw) {
    main->setBackgroundColor(Color::whiteColor());
    sheet->setDestructiveButtonIndex(0);
    sheet->showInView(*main, false);
    Window& window = *sheet->dialogWindow();
    RefPtr<Image> shot = LayerRenderer::snapshot(window.layer());
    ASSERT_TRUE(shot);
    // Button frames are relative to the sheet, so the sheet's origin is added to get window
    // coordinates for the snapshot.
    Rect destructive = sheet->buttonAtIndex(0)->frame().offset(sheet->frame().x(), sheet->frame().y());
    test::Rgba red = test::Rgba::of(
        shot->pixelAt(static_cast<int>(destructive.x() + 4), static_cast<int>(destructive.midY())));
    EXPECT_TRUE(red.near({204, 38, 31, 255})) << red;
    // A pixel two points in from the sheet's left and bottom edges samples the panel behind the
    // entries, with a wider tolerance of 6.
    test::Rgba panel = test::Rgba::of(shot->pixelAt(2, static_cast<int>(sheet->frame().maxY() - 2)));
    EXPECT_TRUE(panel.near({207, 212, 219, 245}, 6)) << panel;
}

} // namespace
} // namespace zy::ui
