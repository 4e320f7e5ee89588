/*
 * Tests option dialogs and alerts driven from scripts, finding the shown platform dialog by
 * searching the view trees of all windows, the last window first. A choice is made by tapping the
 * dialog's button and then letting the dismissal animation run. The tests cover click event
 * contents, argument errors on the script and main threads, and alerts queuing behind each other
 * while other contexts keep running. They also cover alerts giving up when their context shuts
 * down, and an iPad popover sheet re-anchoring after rotation or when anchored to a toolbar.
 * Several tests rely on ZyUIAlertDialogProxy::alertUp(), a shared flag read across tests.
 */
#include "Classes/runtime/ZyUtils.h"
#include "Classes/script/QuorlContext.h"
#include "Classes/view/ZyToolbar.h"
#include "Classes/widgets/ZyUIAlertDialogProxy.h"
#include "Classes/widgets/ZyUIButtonProxy.h"
#include "Classes/widgets/ZyUIOptionDialogProxy.h"
#include "WidgetTestSupport.h"
#include "platform/base/Latch.h"
#include "platform/base/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/UpdateCycle.h"

#include <thread>

namespace zy::test {
namespace {

// Depth-first search of a view and its subviews for the first view of type D. A view is checked
// before its children.
template <class D> D* findIn(ui::View& view) {
    if (auto* found = dynamic_cast<D*>(&view)) return found;
    for (const auto& sub : view.subviews())
        if (D* found = findIn<D>(sub.get())) return found;
    return nullptr;
}

// The dialog of that kind shown on top, or null.
template <class D> D* shownDialog() {
    // Walks the application's windows from last to first, so the most recent window with such a
    // dialog wins.
    auto windows = ui::Application::shared().windows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if (D* found = findIn<D>(it->get())) return found;
    return nullptr;
}

class DialogScripts : public WidgetScripts {
protected:
    // A person's choice: a tap on the entry, then the dismissal played out.
    void choose(ui::Dialog& dialog, int index) {
        ui::Button* entry = dialog.buttonAtIndex(index);
        ASSERT_TRUE(entry);
        tap(centerOf(*entry));
        // Half a second lets the dismissal finish so the dialog leaves the window before the next
        // check.
        advance(0.5);
    }
    // Waits until a dialog of that kind shows, turning the main loop.
    template <class D> D* waitForDialog() {
        D* found = nullptr;
        // Drains the main queue on each try, since the dialog may be shown by work posted from the
        // script thread.
        eventually([&] {
            drain();
            return (found = shownDialog<D>()) != nullptr;
        });
        return found;
    }
};

// attempt() turns a thrown error into its message, or "no error", so a test can read it back as a
// string.
constexpr const char* kHelpers = R"(
    var got = [];
    function attempt(f) { try { f(); return 'no error'; } catch (e) { return String(e.message || e); } }
)";

TEST_F(DialogScripts, AnOptionDialogReportsTheChoiceWithItsCancelAndDestructiveIndices) {
    Ref<QuorlBridge> bridge = run(std::string(kHelpers) + R"(
        var plain = Zy.UI.createOptionDialog({});
        plain.addEventListener('click', function(e) { got.push([e.index, e.cancel, e.destructive].join(':')); });
        var open = Zy.UI.createOptionDialog({title: 'Open With...', options: ['Velmora', 'Clipboard', 'Twitter', 'Cancel'], cancel: 3});
        open.addEventListener('click', function(e) { got.push([e.index, e.cancel, e.destructive].join(':')); });
    )");
    open();
    evalPumping(*bridge, "plain.show()");
    auto* sheet = waitForDialog<ui::ActionSheet>();
    ASSERT_TRUE(sheet);
    // With no options, the sheet has a single "OK" button.
    EXPECT_EQ(sheet->numberOfButtons(), 1);
    EXPECT_EQ(sheet->buttonTitleAtIndex(0), "OK");
    choose(*sheet, 0);
    // Index 0 with no cancel or destructive option set, so both report -1.
    got(*bridge, "0:-1:-1");
    EXPECT_FALSE(shownDialog<ui::ActionSheet>());

    evalPumping(*bridge, "got = []; open.show()");
    sheet = waitForDialog<ui::ActionSheet>();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title(), "Open With...");
    EXPECT_EQ(sheet->numberOfButtons(), 4);
    choose(*sheet, 1);
    // Choosing "Clipboard" gives index 1, with cancel at 3 and no destructive index.
    got(*bridge, "1:3:-1");
    EXPECT_FALSE(shownDialog<ui::ActionSheet>());
}

TEST_F(DialogScripts, AWrongShowArgumentRaisesOnTheScriptThreadAndIsOnlyLoggedOnMain) {
    Ref<QuorlBridge> bridge = run(std::string(kHelpers) + R"(
        var d = Zy.UI.createOptionDialog({options: ['A', 'B']});
        Zy.UI.currentWindow.dialog = d;
    )");
    open();
    // A number passed to show() raises an error inside the script, whose message attempt()
    // returns.
    std::string raised = evalPumping(*bridge, "attempt(function() { d.show(5); })");
    EXPECT_NE(raised.find("Invalid type passed to function. expected: Dictionary, was: Number"),
              std::string::npos)
        << raised;
    drain();
    EXPECT_FALSE(shownDialog<ui::ActionSheet>()) << "the call ended";
    // The dialog is read back from the key the script stored it under on the window.
    auto* proxy = m_holder->valueForUndefinedKey("dialog").objectAs<ZyUIOptionDialogProxy>();
    ASSERT_TRUE(proxy);
    LogCapture log;
    // The same bad argument given on the main thread only logs the error, and the dialog still
    // shows.
    proxy->show(Value(Array::create({Value(5)})));
    EXPECT_TRUE(log.contains("[ERROR] Invalid type passed to function. expected: Dictionary, was: Number"));
    EXPECT_TRUE(shownDialog<ui::ActionSheet>()) << "on the main thread the argument is ignored";
    EXPECT_TRUE(proxy->isShown());
}

TEST_F(DialogScripts, AnAlertHasOneOKButtonByDefaultAndHideOrSuspendFireNoClick) {
    Ref<QuorlBridge> bridge = run(std::string(kHelpers) + R"(
        var a = Zy.UI.createAlertDialog({title: 'T', message: 'M'});
        a.addEventListener('click', function(e) { got.push('click:' + e.index + ':' + e.cancel); });
        var named = Zy.UI.createAlertDialog({message: 'N', ok: 'Fine'});
    )");
    open();
    evalPumping(*bridge, "a.show()");
    auto* alert = shownDialog<ui::AlertView>();
    // Checked without draining: a.show() has shown the alert by the time evalPumping returns.
    ASSERT_TRUE(alert) << "shown before show() returned to the script";
    EXPECT_EQ(alert->message(), "M");
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "OK");
    EXPECT_TRUE(ZyUIAlertDialogProxy::alertUp());
    choose(*alert, 0);
    got(*bridge, "click:0:-1");
    EXPECT_FALSE(ZyUIAlertDialogProxy::alertUp());

    evalPumping(*bridge, "named.show()");
    alert = shownDialog<ui::AlertView>();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "Fine");
    // hide() removes the alert without a click event.
    evalPumping(*bridge, "named.hide({animated: false})");
    drain();
    EXPECT_FALSE(shownDialog<ui::AlertView>());

    // Shown and hidden in one evaluation, the alert must not be left up after a second of time
    // steps.
    evalPumping(*bridge, "got = []; a.show(); a.hide()");
    for (int i = 0; i < 10; ++i)
        advance(0.1);
    EXPECT_FALSE(shownDialog<ui::AlertView>());
    evalPumping(*bridge, "a.show()");
    ASSERT_TRUE(shownDialog<ui::AlertView>());
    // The suspend notification takes the alert down at once and clears alertUp(), still without a
    // click.
    NotificationCenter::defaultCenter().post("ZySuspend");
    drain();
    EXPECT_FALSE(shownDialog<ui::AlertView>()) << "gone at once, without animation";
    EXPECT_FALSE(ZyUIAlertDialogProxy::alertUp());
    EXPECT_EQ(evalPumping(*bridge, "got.join(',')"), "");
}

TEST_F(DialogScripts, ASecondAlertWaitsForTheFirstWhileOtherContextsRunOn) {
    // A second context whose timer increments ticks, to show that it keeps running while the first
    // script waits in alert().
    Ref<QuorlBridge> other = run("var ticks = 0; setInterval(function() { ticks++; }, 1);", "other.js");
    // The script thread waits inside alert(), so it reports through a proxy's store.
    Ref<QuorlBridge> bridge = run(R"(
        var w = Zy.UI.currentWindow;
        setTimeout(function() {
            alert('one');
            w.state = 'after one';
            alert('two');
            w.state = 'after two';
        }, 0);
    )");
    open();
    // Reads the "state" key the script set on its window proxy. The script thread is blocked
    // inside alert(), so the test cannot evaluate script to ask it.
    auto state = [&] { return m_holder->valueForUndefinedKey("state").stringOr(""); };
    auto* first = waitForDialog<ui::AlertView>();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->message(), "one");
    // Once the first alert is up, the script goes on to set "after one".
    EXPECT_TRUE(eventually([&] { return state() == "after one"; }));
    // The script thread waits in the second alert; the other context's timer goes on firing.
    int before = std::stoi(evalPumping(*other, "ticks"));
    EXPECT_TRUE(eventually([&] {
        drain();
        return std::stoi(evalPumping(*other, "ticks")) > before + 3;
    }));
    EXPECT_EQ(shownDialog<ui::AlertView>(), first) << "the second waits";
    EXPECT_EQ(state(), "after one");
    // Dismissing the first alert lets the second one show.
    choose(*first, 0);
    EXPECT_TRUE(eventually([&] {
        drain();
        auto* shown = shownDialog<ui::AlertView>();
        return shown && shown->message() == "two";
    }));
    EXPECT_TRUE(eventually([&] { return state() == "after two"; }));
    choose(*shownDialog<ui::AlertView>(), 0);
    EXPECT_FALSE(ZyUIAlertDialogProxy::alertUp());
}

TEST_F(DialogScripts, AWaitingAlertGivesUpWhenItsContextShutsDown) {
    Ref<QuorlBridge> bridge = run(std::string(kHelpers) + R"(
        setTimeout(function() { alert('one'); alert('two'); got.push('never'); }, 0);
    )");
    open();
    ASSERT_TRUE(waitForDialog<ui::AlertView>());
    // alertUp() must also be true before shutdown, so the test knows the first alert is
    // registered.
    EXPECT_TRUE(eventually([&] {
        drain();
        return ZyUIAlertDialogProxy::alertUp();
    }));
    // The script thread is in the second alert's wait: the shutdown lets it go, and the
    // first alert goes with its context, passing the turn on.
    auto shutdown = std::async(std::launch::async, [&] { shutDown(*bridge); });
    while (shutdown.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
        drain();
    shutdown.get();
    drain();
    // Both alerts are gone and the flag is cleared, so the script never reached got.push('never').
    EXPECT_FALSE(ZyUIAlertDialogProxy::alertUp());
    EXPECT_FALSE(shownDialog<ui::AlertView>());
}

// The shutdown is announced before the context stops; an alert that starts waiting for its
// turn between the two has missed the announcement and must still see the stop.
TEST_F(DialogScripts, AnAlertThatMissedTheShutdownsAnnouncementStillGivesUp) {
    Ref<QuorlBridge> bridge = run(std::string(kHelpers) + R"(
        setTimeout(function() { alert('one'); }, 0);
    )");
    open();
    ASSERT_TRUE(waitForDialog<ui::AlertView>());
    ASSERT_TRUE(eventually([&] { return ZyUIAlertDialogProxy::alertUp(); }));
    // The shutdown notification is posted by hand before the context stops, leaving a gap for a
    // new alert to start waiting.
    NotificationCenter::defaultCenter().post("ZyContextShutdown", RefPtr<Object>(bridge.ptr()));
    RefPtr<QuorlContext> context = bridge->quorlContext();
    ASSERT_TRUE(context);
    auto asked = Latch::create();
    // Runs on the script thread: the new alert waits behind 'one', so the latch stays closed until
    // that evaluation ends.
    context->invokeOnThread(
        [](QuorlContext& c) { c.evalJSAndWait("got.push('asking'); alert('two'); got.push('gave up');"); },
        RefPtr<Latch>(asked.ptr()));
    // Give the script thread time to reach the wait; with it there or not, the stop must free it.
    EXPECT_FALSE(asked->waitFor(std::chrono::milliseconds(100)));
    // Stopping the context must release the waiting alert, which lets the evaluation end and opens
    // the latch.
    context->stop();
    EXPECT_TRUE(asked->waitFor(kPatience)) << "the alert still waits for its turn";
}

// A toolbar proxy of a test: the system has none of its own.
class TestToolbar final : public ZyToolbar {
public:
    // A 44-point bar along the bottom of a 320 by 480 screen (480 − 44 = 436).
    Ref<ui::Toolbar> bar = ui::Toolbar::create(Rect(0, 436, 320, 44));
    RefPtr<ui::View> toolbar() override { return bar; }
};

TEST_F(DialogScripts, OnAPadTheSheetPointsAtItsAnchorAgainAfterARotation) {
    // Switches the device profile to an iPad-sized screen, and clears cached device facts so the
    // new profile is read. Both are restored at the end of the test.
    DeviceProfile pad;
    pad.idiom = DeviceIdiom::Pad;
    pad.screenWidth = 768;
    pad.screenHeight = 1024;
    DeviceProfile::setCurrent(pad);
    ZyUtils::forgetDeviceFacts();
    Ref<QuorlBridge> bridge = run(std::string(kHelpers) + R"(
        var b = Zy.UI.createButton({title: 'Open...'});
        var d = Zy.UI.createOptionDialog({options: ['A', 'Cancel'], cancel: 1});
        d.addEventListener('click', function(e) { got.push(e.index); });
        Zy.UI.currentWindow.button = b;
        Zy.UI.currentWindow.dialog = d;
    )");
    open();
    auto* button = m_holder->valueForUndefinedKey("button").objectAs<ZyUIButtonProxy>();
    ASSERT_TRUE(button);
    Ref<ui::NavigationBar> bar = ui::NavigationBar::create(Rect(0, 0, 320, 44));
    Ref<ui::NavigationItem> item = ui::NavigationItem::create("Title");
    // The button is shown as the right item of a navigation bar, so its anchor is that item's
    // view.
    item->setRightBarButtonItem(button->barButtonItem());
    bar->pushNavigationItem(item);
    m_window->addSubview(bar);
    ui::UpdateCycle::shared().layoutNow();
    Ref<ui::View> itemView = button->barButtonItem()->view();
    // Converts a view's bounds to window coordinates, for comparing with the sheet's anchor
    // rectangle.
    auto screenOf = [](ui::View& v) { return v.convertRectToView(v.bounds(), nullptr); };

    evalPumping(*bridge, "d.show({view: b, animated: false})");
    drain();
    auto* sheet = shownDialog<ui::ActionSheet>();
    ASSERT_TRUE(sheet);
    // Shown with view: b, the sheet is a popover anchored on the button's bar item.
    EXPECT_TRUE(sheet->isPopover());
    EXPECT_EQ(sheet->anchorRect(), screenOf(*itemView));

    // A rotation: dismissed silently with -2, shown again at the item once the bar has turned.
    ui::StatusBar::shared().setOrientation(OrientationLandscapeRight, true);
    drain();
    EXPECT_FALSE(shownDialog<ui::ActionSheet>());
    advance(ui::StatusBar::kRotationDuration + 0.1);
    advance(0.1);
    sheet = shownDialog<ui::ActionSheet>();
    ASSERT_TRUE(sheet) << "shown again";
    EXPECT_EQ(sheet->anchorRect(), screenOf(*itemView));
    EXPECT_EQ(evalPumping(*bridge, "got.join(',')"), "");
    // A tap outside the popover reports the cancel index, 1.
    sheet->tappedOutside();
    advance(0.5);
    got(*bridge, "1");

    // A toolbar anchors by its bar.
    auto toolbar = ZyProxy::make<TestToolbar>(nullptr);
    m_window->addSubview(toolbar->bar);
    auto* dialog = m_holder->valueForUndefinedKey("dialog").objectAs<ZyUIOptionDialogProxy>();
    // With a toolbar proxy as its view, the sheet anchors to the toolbar's bar.
    dialog->show(Value(Dictionary::create({{"view", Value(toolbar)}, {"animated", Value(false)}})));
    sheet = shownDialog<ui::ActionSheet>();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->anchorRect(), screenOf(toolbar->bar.get()));
    // Destroying the dialog proxy removes its sheet.
    dialog->destroy();
    drain();
    EXPECT_FALSE(shownDialog<ui::ActionSheet>()) << "the sheet goes with its context";
    toolbar->destroy();
    DeviceProfile::setCurrent(DeviceProfile());
    ZyUtils::forgetDeviceFacts();
}

} // namespace
} // namespace zy::test
