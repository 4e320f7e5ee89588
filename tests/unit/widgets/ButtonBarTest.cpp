/*
 * Tests button bars and tabbed bars built from scripts. Each test runs a script that adds a bar to
 * the current window, opens it, then taps points or changes properties. The checks cover the click
 * indices the script records, the proxy's index and the ZyUIButtonBar's platform SegmentedControl.
 * A last test drives a SegmentedControl directly to check segment sizing and that selection
 * changes made in code send no value-changed event.
 */
#include "Classes/widgets/ZyUIButtonBar.h"
#include "Classes/widgets/ZyUIButtonBarProxy.h"
#include "WidgetTestSupport.h"
#include "platform/base/Log.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/UpdateCycle.h"

#include <cmath>

namespace zy::test {
namespace {

// Casts the proxy's view to ZyUIButtonBar, the native view every bar proxy here is expected to
// have.
ZyUIButtonBar& nativeOf(ZyUIButtonBarProxy& proxy) {
    return static_cast<ZyUIButtonBar&>(proxy.view());
}

// Gives the platform segmented control held inside the bar's native view.
ui::SegmentedControl& controlOf(ZyUIButtonBarProxy& proxy) {
    return nativeOf(proxy).segmentedControl();
}

// A bar 200 wide at the window's top left; "got" records each click's index.
std::string barScript(const std::string& factory, const std::string& options) {
    return "var got = [];\n"
           "var bar = Zy.UI." +
           factory + "({left: 0, top: 0, width: 200, height: 44" + (options.empty() ? "" : ", " + options) +
           "});\n"
           "bar.addEventListener('click', function(e) { got.push(e.index); });\n"
           "Zy.UI.currentWindow.add(bar);\n";
}

// Each case builds a fresh bar and taps at y 22, the middle of the 44-point bar. With two segments
// over 200 points, x 50 lands in segment 0 and x 150 in segment 1. expectIndex -1 is the button
// bar's index, which never holds a selection.
TEST_F(WidgetScripts, TapsOnBarsReportAsEachModeSays) {
    struct Case {
        const char* name;
        const char* factory;
        const char* options;
        std::vector<double> tapsAtX; // segments share the 200 points
        const char* expectGot;
        int expectIndex;
    };
    std::vector<Case> cases = {
        {"button bar: every tap, twice in a row too",
         "createButtonBar",
         "labels: ['A', 'B']",
         {50, 50},
         "0,0",
         -1},
        {"tabbed bar: the selected one again is nothing",
         "createTabbedBar",
         "labels: ['A', 'B'], index: 1",
         {150},
         "",
         1},
        {"tabbed bar: another one reports",
         "createTabbedBar",
         "labels: ['A', 'B'], index: 1",
         {50, 150},
         "0,1",
         1},
        {"a disabled segment takes no tap",
         "createTabbedBar",
         "labels: ['A', {title: 'B', enabled: false}]",
         {150, 50},
         "0",
         0},
        {"an index outside the segments selects none",
         "createTabbedBar",
         "labels: ['A', 'B'], index: 5",
         {150},
         "1",
         1},
    };
    // Each case has its own bridge and window. The bar is removed and the window closed at the end
    // so the next case's child<> lookup finds only its own bar.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ref<QuorlBridge> bridge = run(barScript(c.factory, c.options));
        open();
        // Lays out the window at once so the segments have frames before the taps hit them.
        ui::UpdateCycle::shared().layoutNow();
        for (double x : c.tapsAtX)
            tap({x, 22});
        got(*bridge, c.expectGot);
        EXPECT_EQ(evalPumping(*bridge, "String(bar.index)"), std::to_string(c.expectIndex));
        auto& proxy = child<ZyUIButtonBarProxy>();
        // Only a tabbed bar keeps a selected segment, so the control's selection is checked for it
        // alone.
        if (std::string(c.factory) == "createTabbedBar") {
            EXPECT_EQ(controlOf(proxy).selectedSegmentIndex(), c.expectIndex);
        }
        evalPumping(*bridge, "Zy.UI.currentWindow.remove(bar)");
        drain();
        m_holder->windowWillClose();
        m_holder->windowDidClose();
        // Clears the fixture's window so that the next open() makes a new one.
        m_window = nullptr;
    }
}

// The native bar keeps the script's index even while the control has too few segments to show it.
// Once the labels reach that index again, the control selects it, and no click is sent.
TEST_F(WidgetScripts, AnIndexOutsideTheLabelsWaitsForLabelsThatHaveIt) {
    Ref<QuorlBridge> bridge = run(barScript("createTabbedBar", "labels: ['A', 'B', 'C', 'D'], index: 3"));
    open();
    auto& proxy = child<ZyUIButtonBarProxy>();
    EXPECT_EQ(controlOf(proxy).selectedSegmentIndex(), 3);
    evalPumping(*bridge, "bar.labels = ['A', 'B']");
    drain();
    EXPECT_EQ(controlOf(proxy).numberOfSegments(), 2u);
    // The control shows no selection.
    EXPECT_EQ(controlOf(proxy).selectedSegmentIndex(), -1) << "5 of two selects none";
    // The native bar still holds 3.
    EXPECT_EQ(nativeOf(proxy).selectedIndex(), 3);
    evalPumping(*bridge, "bar.labels = ['A', 'B', 'C', 'D', 'E']");
    drain();
    EXPECT_EQ(controlOf(proxy).selectedSegmentIndex(), 3);
    got(*bridge, "");
}

// Style changes keep the fixed width of 50 set on label 0. Label 1 keeps width 0, meaning no fixed
// width. The fitting height follows the style: 44 for style 0, 40 for style 3 and 30 for style 2.
TEST_F(WidgetScripts, StylesKeepFixedWidthsAndSetTheHeight) {
    Ref<QuorlBridge> bridge = run(barScript("createTabbedBar", "labels: [{title: 'A', width: 50}, 'B']"));
    open();
    auto& proxy = child<ZyUIButtonBarProxy>();
    ui::SegmentedControl& control = controlOf(proxy);
    EXPECT_EQ(control.segmentedControlStyle(), 0);
    EXPECT_EQ(control.sizeThatFits(Size()).height, 44);
    evalPumping(*bridge, "bar.style = 3");
    drain();
    EXPECT_EQ(control.segmentedControlStyle(), 3);
    EXPECT_EQ(control.widthForSegment(0), 50);
    EXPECT_EQ(control.widthForSegment(1), 0);
    EXPECT_EQ(control.sizeThatFits(Size()).height, 40);
    evalPumping(*bridge, "bar.style = 2");
    drain();
    EXPECT_EQ(control.sizeThatFits(Size()).height, 30);
    EXPECT_EQ(control.widthForSegment(0), 50);
    // The fixed one keeps 50 in the 200 points; the other takes the rest.
    ui::UpdateCycle::shared().layoutNow();
    EXPECT_EQ(control.segmentView(0).frame().width(), 50);
    EXPECT_EQ(control.segmentView(1).frame().width(), 150);
}

// With no width in the layout but a width on every label, the control is as wide as the labels'
// sum, 60 + 70 = 130.
TEST_F(WidgetScripts, LabelsAllWithWidthsAndNoLayoutWidthFitTheControl) {
    Ref<QuorlBridge> bridge = run(R"(
        var bar = Zy.UI.createButtonBar({left: 0, top: 0, height: 44,
                                         labels: [{title: 'A', width: 60}, {title: 'B', width: 70}]});
        Zy.UI.currentWindow.add(bar);
    )");
    open();
    ui::UpdateCycle::shared().layoutNow();
    auto& proxy = child<ZyUIButtonBarProxy>();
    EXPECT_TRUE(nativeOf(proxy).controlSpecifiedWidth());
    EXPECT_EQ(controlOf(proxy).frame().width(), 130);
}

// A string in place of the labels array logs a type error naming the expected and actual types,
// and the control gets no segments.
TEST_F(WidgetScripts, LabelsGivenAsTextAreAnArgumentErrorAndLeaveTheBarEmpty) {
    LogCapture log;
    Ref<QuorlBridge> bridge = run(barScript("createButtonBar", "labels: 'A,B'"));
    open();
    auto& proxy = child<ZyUIButtonBarProxy>();
    EXPECT_EQ(controlOf(proxy).numberOfSegments(), 0u);
    EXPECT_TRUE(log.contains("Invalid type passed to function")) << log.text();
    EXPECT_TRUE(log.contains("expected: Array, was: String")) << log.text();
}

// Without its own style, a tabbed bar shown as a bar button item takes style 2 and a 30-point
// custom view. Given style 1, it keeps that style and a 44-point view.
TEST_F(WidgetScripts, ABarOnABarTakesTheBarStyleUnlessGivenOne) {
    Ref<QuorlBridge> bridge = run(R"(
        var plain = Zy.UI.createTabbedBar({labels: ['A', 'B']});
        var styled = Zy.UI.createTabbedBar({labels: ['A', 'B'], style: 1});
        Zy.UI.currentWindow.add(plain);
        Zy.UI.currentWindow.add(styled);
    )");
    // Not opened: the views are first made for the bar items.
    size_t at = 0;
    // Child 0 is "plain" and child 1 is "styled", matching the order the script added them.
    for (auto [name, expect] : {std::pair<const char*, int>{"plain", 2}, {"styled", 1}}) {
        auto* proxy = &child<ZyUIButtonBarProxy>(at++);
        // The window was never opened, so no view exists until barButtonItem() asks for one.
        ASSERT_FALSE(proxy->existingView()) << name;
        RefPtr<ui::BarButtonItem> item = proxy->barButtonItem();
        ASSERT_TRUE(item && item->customView()) << name;
        EXPECT_TRUE(proxy->isUsingBarButtonItem());
        EXPECT_EQ(controlOf(*proxy).segmentedControlStyle(), expect) << name;
        EXPECT_EQ(item->customView()->frame().height(), expect == 2 ? 30 : 44) << name;
        // Releases the custom view so the proxy no longer uses the bar item.
        proxy->removeBarButtonView();
    }
}

// Sets a shared text measurer so the label probe and the control measure "Alpha" the same way.
TEST_F(WidgetScripts, SegmentsFitTheirContentAndCodeChangesSendNothing) {
    TextMeasurer::setShared(adoptRef(new FixedTextMeasurer));
    Ref<ui::SegmentedControl> control = ui::SegmentedControl::create(Rect(0, 0, 300, 44));
    int changes = 0;
    // Counts value-changed events; every selection below is made in code, so the count must stay
    // 0.
    control->addTarget(nullptr, ui::ControlEventValueChanged,
                       [&changes](ui::Control&, ui::ControlEvent, const ui::Touch*) { ++changes; });
    control->insertSegmentWithTitle("Alpha", 0);
    control->insertSegmentWithImage(Image::create(16, 16), 1);
    control->insertSegmentWithTitle("C", 2);
    control->setWidthForSegment(100, 2);
    Ref<ui::Label> probe = ui::Label::create();
    probe->setFont(Font::create("Helvetica", "Helvetica-Bold", 13, true));
    probe->setText("Alpha");
    // A title segment's content width is its bold 13-point title width rounded up, plus 20. The
    // image segment's content width is 36, and segment 2 is fixed at 100.
    double alphaWidth = std::ceil(probe->sizeThatFits(Size()).width) + 20;
    EXPECT_EQ(control->sizeThatFits(Size()), (Size{alphaWidth + 36 + 100, 44}));
    control->setSelectedSegmentIndex(1);
    // Index 7 is past the three segments, so nothing ends up selected.
    control->setSelectedSegmentIndex(7);
    EXPECT_EQ(control->selectedSegmentIndex(), -1);
    EXPECT_EQ(changes, 0);
    // At its fitting size each segment has its own content's width, however long its title.
    control->setFrame(Rect(0, 0, alphaWidth + 36 + 100, 44));
    control->layoutSubviews();
    EXPECT_EQ(control->segmentView(0).frame().width(), alphaWidth);
    EXPECT_EQ(control->segmentView(1).frame().width(), 36);
    // Wider, the room left is shared equally; the fixed segment keeps its width.
    control->setFrame(Rect(0, 0, 300, 44));
    control->layoutSubviews();
    // Example: in 300 points, the fixed segment takes 100, leaving 200. After the two content
    // widths, the room left is split in half between segments 0 and 1.
    double extra = (200 - alphaWidth - 36) / 2;
    EXPECT_DOUBLE_EQ(control->segmentView(0).frame().width(), alphaWidth + extra);
    EXPECT_DOUBLE_EQ(control->segmentView(1).frame().width(), 36 + extra);
    // The fixed segment sits after the other two, at x 200, with its 100 points.
    EXPECT_EQ(control->segmentView(2).frame(), Rect(200, 0, 100, 44));
    // The segment views take no touches themselves.
    EXPECT_FALSE(control->segmentView(0).isUserInteractionEnabled());
    // A segment's last subview shows its title.
    EXPECT_EQ(control->segmentView(0).subviews().back()->displayedText(), "Alpha");
}

} // namespace
} // namespace zy::test
