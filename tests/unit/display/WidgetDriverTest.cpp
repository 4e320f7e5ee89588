/*
 * Drives a headless window through text commands: each `run` feeds newline-separated commands and
 * returns one reply line per command, and before each feed the fixture drains the main loop so
 * layout is current. The test builds a navigation bar with a right bar item and a button, taps
 * both by title, and checks that a dump lists their titles. It then shows an action sheet and an
 * alert and taps their entries by title. Dialog choices reach the Choices delegate as button
 * indices, and advancing the clock past the dialog animation is what lets a dismissed dialog
 * report itself hidden.
 */
#include "DriverTestSupport.h"

#include "platform/display/HeadlessFrontEnd.h"
#include "platform/display/TouchDriver.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/Window.h"

namespace zy::display {
namespace {

using namespace zy::ui;

// Keeps every index a dialog reports, in order, so the test checks both which entry was chosen and
// that nothing else fired.
struct Choices : DialogDelegate {
    void dialogClickedButtonAtIndex(Dialog&, int index) override { clicked.push_back(index); }
    std::vector<int> clicked;
};

// The driver reaches buttons, bar items and dialog entries by their titles, which are labels
// in the view tree.
class WidgetDriverTest : public test::DriverTest {
protected:
    // The main loop lays out what changed before the driver reads the screen.
    void beforeFeed() override { drain(); }
};

TEST_F(WidgetDriverTest, TapTextAndDumpReachButtonsBarItemsAndDialogEntries) {
    Ref<NavigationBar> bar = NavigationBar::create(Rect(0, 20, 320, 44));
    Ref<NavigationItem> top = NavigationItem::create("Canvases");
    Ref<BarButtonItem> open = BarButtonItem::create("Open...");
    int opened = 0;
    open->setAction([&](BarButtonItem&) { ++opened; });
    top->setRightBarButtonItem(open);
    bar->pushNavigationItem(top);
    window->addSubview(bar);
    Ref<Button> reload = Button::create(1, Rect(20, 100, 120, 40));
    reload->setTitle("reload");
    int reloads = 0;
    // Fires on touch-up-inside, so each tap-text on the button adds exactly one to reloads.
    reload->addTarget(nullptr, ControlEventTouchUpInside,
                      [&](Control&, ControlEvent, const Touch*) { ++reloads; });
    window->addSubview(reload);

    EXPECT_EQ(run("tap-text reload\ntap-text Open...\n"), (std::vector<std::string>{"ok", "ok"}));
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(opened, 1);
    std::vector<std::string> dump = run("dump\n");
    ASSERT_EQ(dump.size(), 1u);
    // The button, the bar item and the navigation item's title each appear as a label's text in
    // the single dump line.
    for (const char* text : {"\"text\":\"reload\"", "\"text\":\"Open...\"", "\"text\":\"Canvases\""})
        EXPECT_NE(dump[0].find(text), std::string::npos) << text;

    Choices choices;
    Ref<ActionSheet> sheet = ActionSheet::create();
    sheet->setDelegate(&choices);
    sheet->addButtonWithTitle("Safari");
    sheet->addButtonWithTitle("Clipboard");
    sheet->showInView(*window, false);
    EXPECT_EQ(run("tap-text Clipboard\n"), (std::vector<std::string>{"ok"}));
    // Clipboard was added second, so it reports index 1; the extra 50 ms lets the dismissal finish
    // before visibility is read.
    advance(Dialog::kAnimationDuration + 0.05);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(choices.clicked, std::vector<int>{1});

    Ref<AlertView> alert = AlertView::create("Error", "No canvas");
    alert->setDelegate(&choices);
    alert->addButtonWithTitle("OK");
    alert->show(false);
    // The alert covers the screen: what is behind it cannot be tapped, and the driver says so.
    EXPECT_EQ(run("tap-text reload\n"), (std::vector<std::string>{"error \"reload\" is covered"}));
    // The refused tap never reached the button, so the count stays at one.
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(run("tap-text OK\n"), (std::vector<std::string>{"ok"}));
    // OK is the alert's only entry, so index 0 follows the sheet's 1.
    EXPECT_EQ(choices.clicked, (std::vector<int>{1, 0}));
    advance(Dialog::kAnimationDuration + 0.05);
    EXPECT_FALSE(alert->isVisible());
}

} // namespace
} // namespace zy::display
