/*
 * Tests the search bar widget from scripts. A script places the bar in a parent view and records
 * every focus, blur, change, return and cancel event from both into the global got array. The got
 * helper compares that array after native taps, text input and responder changes. A second test
 * checks the bar's fitted height with and without a prompt, and that the UI module has no switch
 * factory.
 */
#include "Classes/widgets/ZyUISearchBar.h"
#include "Classes/widgets/ZyUISearchBarProxy.h"
#include "WidgetTestSupport.h"
#include "platform/ui/Keyboard.h"

namespace zy::test {
namespace {

// Each listener records its source, the event type and e.value, so the entries show both which
// views heard an event and in what order.
constexpr const char* kSearchScript = R"(
    var got = [];
    var box = Zy.UI.createView({left: 0, top: 0, width: 320, height: 200});
    var s = Zy.UI.createSearchBar({left: 0, top: 20, width: 320, height: 44, showCancel: true,
                                   hintText: 'Find'});
    ['focus', 'blur', 'change', 'return', 'cancel'].forEach(function(type) {
        s.addEventListener(type, function(e) { got.push('bar ' + type + ':' + e.value); });
        box.addEventListener(type, function(e) { got.push('parent ' + type + ':' + e.value); });
    });
    box.add(s);
    Zy.UI.currentWindow.add(box);
)";

TEST_F(WidgetScripts, ASearchBarReportsEachKeyAndOnlyItsOwnFocus) {
    Ref<QuorlBridge> bridge = run(kSearchScript);
    open();
    auto& box = child<ZyUIViewProxy>();
    auto& proxy = *box.children().array().get(0).objectAs<ZyUISearchBarProxy>();
    ui::SearchBar& bar = proxy.searchBar();
    EXPECT_EQ(bar.placeholder(), "Find");
    ASSERT_TRUE(bar.cancelButton());

    // Tapping the field starts editing and shows the shared keyboard. Only the bar reports focus;
    // the parent does not.
    tap(centerOf(bar.field()));
    EXPECT_TRUE(bar.isEditing());
    EXPECT_TRUE(ui::Keyboard::shared().isVisible());
    got(*bridge, "bar focus:");

    // Typed one key at a time; return is the search key, not text.
    evalPumping(*bridge, "got = []");
    ui::Application& app = ui::Application::shared();
    ASSERT_TRUE(app.insertText("a"));
    ASSERT_TRUE(app.insertText("b"));
    // The newline becomes a return event carrying the text so far and is not added to the value,
    // which stays ab.
    ASSERT_TRUE(app.insertText("\n"));
    got(*bridge,
        "bar change:a,parent change:a,bar change:ab,parent change:ab,bar return:ab,parent return:ab");
    EXPECT_EQ(evalPumping(*bridge, "s.value"), "ab");
    EXPECT_EQ(bar.text(), "ab");

    evalPumping(*bridge, "got = []");
    // The cancel tap reports cancel with the current text to both the bar and the parent.
    tap(centerOf(*bar.cancelButton()));
    got(*bridge, "bar cancel:ab,parent cancel:ab");

    // Ending the editing reports a blur on the bar only.
    evalPumping(*bridge, "got = []");
    // Moving first responder to the root view ends editing; the parent does not see the blur.
    ZyUIView::makeRootViewFirstResponder();
    drain();
    EXPECT_FALSE(bar.isEditing());
    got(*bridge, "bar blur:ab");

    // Text set by code reports nothing.
    evalPumping(*bridge, "got = []; s.value = 'x'; got.push('set')");
    drain();
    EXPECT_EQ(bar.text(), "x");
    got(*bridge, "set");
}

TEST_F(WidgetScripts, ASearchBarIs44HighOr75WithAPromptAndThereIsNoSwitch) {
    Ref<QuorlBridge> bridge = run(R"(
        var s = Zy.UI.createSearchBar({width: 320, height: 44});
        Zy.UI.currentWindow.add(s);
    )");
    open();
    ui::SearchBar& bar = child<ZyUISearchBarProxy>().searchBar();
    EXPECT_EQ(bar.sizeThatFits(Size{320, 0}).height, 44);
    evalPumping(*bridge, "s.prompt = 'Names'");
    drain();
    EXPECT_EQ(bar.prompt(), "Names");
    // Setting a prompt raises the fitted height for a 320-wide bar from 44 to 75.
    EXPECT_EQ(bar.sizeThatFits(Size{320, 0}).height, 75);
    evalPumping(*bridge, "s.showCancel = true");
    drain();
    EXPECT_TRUE(bar.showsCancelButton());
    EXPECT_EQ(bar.frame().size, (Size{320, 75})) << "the bar fits its prompt once the cancel button shows";
    // An unknown factory throws with the module's invalid-method message rather than returning a
    // view.
    EXPECT_EQ(evalPumping(*bridge, "try { Zy.UI.createSwitch({}); 'made' } catch (e) { e.message }"),
              "invalid method (createSwitch) passed to UIModule");
}

} // namespace
} // namespace zy::test
