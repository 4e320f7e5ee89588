/*
 * Tests ZyUIButton proxies both inside views and as bar button items. Script tests check the
 * touchstart, click and touchend events a tap produces, including the click's local and global
 * coordinates. They also cover highlight passing to child buttons and sizing from images. The
 * ButtonTest fixture makes proxies directly from property lists and destroys every one it made in
 * TearDown. Its tests cover fixed sizes of system styles, control replacement when the style
 * changes, and how a bar button item is made and kept in step with its proxy.
 */
#include "platform/ui/Button.h"
#include "Classes/widgets/ZyUIButton.h"
#include "Classes/widgets/ZyUIButtonProxy.h"
#include "Classes/widgets/ZyUINavBarButton.h"
#include "WidgetTestSupport.h"
#include "platform/base/Log.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/BarButtonItem.h"

namespace zy::test {
namespace {

// The platform button lives inside the proxy's ZyUIButton view.
ui::Button& platformOf(ZyUIButtonProxy& proxy) {
    auto* b = static_cast<ZyUIButton&>(proxy.view()).platformButton();
    EXPECT_TRUE(b) << "no platform button";
    return *b;
}

// Each event is logged into the script's got array. A click records its local x and y and the
// global point, so a test can check both coordinate spaces. The button sits at 20,30 and is 100 by
// 40.
constexpr const char* kButtonScript = R"(
    var got = [];
    function record(b, name) {
        b.addEventListener('click', function(e) {
            got.push(name + 'click:' + e.x + ':' + e.y + ':' + e.globalPoint.x + ':' + e.globalPoint.y);
        });
        b.addEventListener('touchstart', function(e) { got.push(name + 'start'); });
        b.addEventListener('touchend', function(e) { got.push(name + 'end'); });
    }
    var b = Zy.UI.createButton({title: 'Go', left: 20, top: 30, width: 100, height: 40});
    record(b, '');
    Zy.UI.currentWindow.add(b);
)";

TEST_F(WidgetScripts, ATapGivesOneClickInsideOneTouchPairAndNothingWhileDisabled) {
    Ref<QuorlBridge> bridge = run(kButtonScript);
    open();
    tap({70, 50});
    // Tap at 70,50: the local point is 70 − 20 = 50 and 50 − 30 = 20, and the global point is
    // 70,50.
    got(*bridge, "start,click:50:20:70:50,end");

    // Dragged out past the margin: the highlight goes, no click.
    evalPumping(*bridge, "got = []");
    // Presses inside, then moves far below the button before lifting.
    ASSERT_TRUE(router().touchDown(0, {70, 50}));
    router().touchMove(0, {70, 300});
    router().touchUp(0, {70, 300});
    drain();
    got(*bridge, "start,end");

    // Disabled: not one event, though the touches still reach the view behind the control.
    evalPumping(*bridge, "got = []; b.enabled = false");
    drain();
    EXPECT_FALSE(platformOf(child<ZyUIButtonProxy>()).isEnabled());
    // This tap on the disabled button must add nothing to got.
    tap({70, 50});
    // The "on" marker separates what the disabled tap produced, which is nothing, from what the
    // enabled tap produces.
    evalPumping(*bridge, "b.enabled = true; got.push('on')");
    drain();
    tap({70, 50});
    // Only the tap made after re-enabling is reported.
    got(*bridge, "on,start,click:50:20:70:50,end");
}

// The inner button sits at 10,5 inside the outer one, so on screen it covers x 30–60 and y 35–55.
// The touch at 110,60 misses it, yet the inner button is still highlighted with its parent and
// cleared on lift.
TEST_F(WidgetScripts, AChildOfAPressedButtonIsHighlightedAndClearedWithIt) {
    Ref<QuorlBridge> bridge = run(std::string(kButtonScript) + R"(
        var inner = Zy.UI.createButton({title: 'In', left: 10, top: 5, width: 30, height: 20});
        b.add(inner);
    )");
    open();
    ZyUIButtonProxy& outer = child<ZyUIButtonProxy>();
    // The inner proxy is the outer proxy's first child.
    auto& inner = *outer.children().array().get(0).objectAs<ZyUIButtonProxy>();
    ui::Button& innerButton = platformOf(inner);
    EXPECT_EQ(inner.view().superview().get(), &platformOf(outer)) << "children go inside the control";
    ASSERT_TRUE(router().touchDown(0, {110, 60}));
    EXPECT_TRUE(platformOf(outer).isHighlighted());
    EXPECT_TRUE(innerButton.isHighlighted());
    router().touchUp(0, {110, 60});
    drain();
    EXPECT_FALSE(innerButton.isHighlighted());
    // Only the outer button reports: 110 − 20 = 90 and 60 − 30 = 30.
    got(*bridge, "start,click:90:30:110:60,end");
}

// Writes two PNG files for the script to load: a 40 by 30 picture and a 20 by 20 background.
TEST_F(WidgetScripts, AnImageSizesAnAutoButtonAndABackgroundImageMakesItCustom) {
    RefPtr<Image> picture = Image::create(40, 30);
    write("pic.png", picture->encodePng());
    write("back.png", Image::create(20, 20)->encodePng());
    Ref<QuorlBridge> bridge = run(R"(
        var pictured = Zy.UI.createButton({left: 0, top: 0, width: 'auto', height: 'auto', image: 'pic.png'});
        var backed = Zy.UI.createButton({left: 0, top: 100, width: 80, height: 30, title: 'B', backgroundImage: 'back.png'});
        var later = Zy.UI.createButton({left: 0, top: 200, title: 'L'});
        Zy.UI.currentWindow.add(pictured);
        Zy.UI.currentWindow.add(backed);
        Zy.UI.currentWindow.add(later);
    )");
    open();
    ZyUIButtonProxy& pictured = child<ZyUIButtonProxy>(0);
    // With auto width and height, the button takes the 40 by 30 image's size.
    EXPECT_EQ(pictured.view().bounds().size, (Size{40, 30}));
    // A foreground image alone keeps the rounded-rect type.
    EXPECT_EQ(platformOf(pictured).buttonType(), ui::ButtonType::RoundedRect);

    ZyUIButtonProxy& backed = child<ZyUIButtonProxy>(1);
    ui::Button& custom = platformOf(backed);
    // A background image switches the control to the custom type, with a white highlighted title.
    EXPECT_EQ(custom.buttonType(), ui::ButtonType::Custom);
    ASSERT_TRUE(custom.titleColorForState(ui::ControlStateHighlighted));
    EXPECT_EQ(custom.titleColorForState(ui::ControlStateHighlighted)->description(),
              Color::whiteColor()->description());
    EXPECT_TRUE(custom.backgroundImageForState(ui::ControlStateNormal));

    // An image set later also sizes the sides left unset, here both.
    ZyUIButtonProxy& later = child<ZyUIButtonProxy>(2);
    // Several short time steps let the layout settle before sizes are read.
    for (int i = 0; i < 10; ++i)
        advance(0.05);
    // The button sits at top 200 in the 320 by 480 window, so it gets 320 by 480 − 200 = 280.
    EXPECT_EQ(later.view().bounds().size, (Size{320, 280})) << "no size: the room left";
    evalPumping(*bridge, "later.image = 'pic.png'");
    drain();
    ASSERT_TRUE(platformOf(later).imageForState(ui::ControlStateNormal)) << "the image loaded";
    // Setting the image turned the unset width into a pixel dimension, so the button shrinks to
    // the image's size.
    EXPECT_EQ(later.layoutProperties().width.type, DimensionPixels);
    for (int i = 0; i < 10; ++i)
        advance(0.05);
    EXPECT_EQ(later.view().bounds().size, (Size{40, 30}));
}

// Builds buttons outside any script. The fixture keeps a reference to each so TearDown can destroy
// them before the view fixture is torn down.
class ButtonTest : public ViewTest {
protected:
    // Applies the properties in the given order, so a later key can overwrite an earlier one.
    Ref<ZyUIButtonProxy> button(std::vector<std::pair<std::string, Value>> properties) {
        Ref<ZyUIButtonProxy> proxy = ZyProxy::make<ZyUIButtonProxy>(nullptr);
        for (const auto& [key, value] : properties)
            proxy->setValueForKey(value, key);
        m_buttons.push_back(proxy);
        return proxy;
    }
    void TearDown() override {
        for (auto& proxy : m_buttons)
            proxy->destroy();
        m_buttons.clear();
        ViewTest::TearDown();
    }
    std::vector<Ref<ZyUIButtonProxy>> m_buttons;
};

TEST_F(ButtonTest, TheFixedSystemButtonsKeepTheirSizeWhateverTheLayoutSays) {
    struct Case {
        int style;
        Size size;
    };
    // Styles -15, -14 and -13 keep their own sizes whatever the 100 by 50 layout asks for. Styles
    // 1 and 0 take the layout's size.
    for (Case c : {Case{-15, {29, 31}}, Case{-14, {18, 19}}, Case{-13, {18, 19}}, Case{1, {100, 50}},
                   Case{0, {100, 50}}}) {
        Ref<ZyUIViewProxy> holder = view();
        Ref<ZyUIButtonProxy> proxy =
            button({{"style", Value(c.style)}, {"width", Value(100)}, {"height", Value(50)}});
        holder->add(Value(proxy));
        Ref<ui::Window> window = openInWindow(*holder, Rect(0, 0, 320, 480));
        EXPECT_EQ(proxy->view().bounds().size, c.size) << "style " << c.style;
        // fixed only names the negative styles in the failure message. Every style is expected to
        // have no flexible width or height.
        bool fixed = c.style < 0;
        unsigned flexible = proxy->view().autoresizingMask() &
                            (ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
        EXPECT_EQ(flexible != 0, false) << "style " << c.style << (fixed ? " is fixed" : "");
    }
}

TEST_F(ButtonTest, ANewStyleReplacesTheControlOnlyWhenItDiffers) {
    Ref<ZyUIViewProxy> holder = view();
    Ref<ZyUIButtonProxy> proxy =
        button({{"title", Value("T")}, {"style", Value(1)}, {"width", Value(80)}, {"height", Value(30)}});
    holder->add(Value(proxy));
    Ref<ui::Window> window = openInWindow(*holder, Rect(0, 0, 320, 480));
    // Counts how many direct subviews of the proxy's view are platform buttons.
    auto buttons = [&] {
        int n = 0;
        for (const auto& sub : proxy->view().subviews())
            n += dynamic_cast<ui::Button*>(sub.ptr()) != nullptr;
        return n;
    };
    ui::Button* first = &platformOf(*proxy);
    // Setting the same style again must keep the very same control.
    proxy->setValueForKey(Value(1), "style");
    EXPECT_EQ(&platformOf(*proxy), first) << "the same type keeps its control";
    // Style 0 replaces the control with one custom button that keeps the title.
    proxy->setValueForKey(Value(0), "style");
    EXPECT_EQ(buttons(), 1);
    EXPECT_EQ(platformOf(*proxy).buttonType(), ui::ButtonType::Custom);
    EXPECT_EQ(platformOf(*proxy).titleForState(ui::ControlStateNormal), "T")
        << "the new control shows the title";
    // Style -2 shows the small wheel spinning in the middle.
    proxy->setValueForKey(Value(-2), "style");
    // The control is reached through ZyUIButton::button(), since with style -2 it is not a
    // platform button.
    auto* wheel = dynamic_cast<ui::ActivityIndicator*>(&static_cast<ZyUIButton&>(proxy->view()).button());
    ASSERT_TRUE(wheel);
    EXPECT_TRUE(wheel->isAnimating());
    // The wheel is centered in the 80 by 30 button, at 40,15.
    EXPECT_EQ(wheel->center(), (Point{40, 15}));
    EXPECT_EQ(buttons(), 0);
}

// Each case makes a bar button item from a property list and reduces it to a short string. The
// string names, in order of precedence, a custom view and its kind (with any wheel's state), a
// system item number when it is non-negative, or the title with any non-plain style, width and
// disabled flag.
TEST_F(ButtonTest, BarItemsFollowTheMakingRules) {
    LogCapture log;
    struct Case {
        std::vector<std::pair<std::string, Value>> properties;
        std::string expect;
    };
    std::vector<Case> cases = {
        {{}, "title:"},
        {{{"title", Value("Reload")}, {"style", Value(1)}}, "title:Reload style:1"},
        {{{"systemButton", Value(-15)}}, "custom:Button"},
        {{{"systemButton", Value(-2)}}, "custom:ZyUIView spinning"},
        {{{"systemButton", Value(13)}}, "system:13"},
        {{{"systemButton", Value(-5)}, {"title", Value("x")}}, "system:0"},
        {{{"title", Value("W")}, {"width", Value(70)}, {"enabled", Value(false)}},
         "title:W width:70 disabled"},
    };
    for (const Case& c : cases) {
        Ref<ZyUIButtonProxy> proxy = button(c.properties);
        RefPtr<ui::BarButtonItem> item = proxy->barButtonItem();
        ASSERT_TRUE(item);
        EXPECT_TRUE(proxy->isUsingBarButtonItem());
        // Asking again must return the same item.
        EXPECT_EQ(proxy->barButtonItem(), item) << "made once";
        std::string shown;
        if (ui::View* custom = item->customView()) {
            shown = "custom:";
            if (dynamic_cast<ui::Button*>(custom))
                shown += "Button";
            else if (dynamic_cast<ZyUIView*>(custom))
                shown += "ZyUIView";
            for (const auto& sub : custom->subviews()) {
                if (auto* wheel = dynamic_cast<ui::ActivityIndicator*>(sub.ptr()))
                    shown += wheel->isAnimating() ? " spinning" : " still";
            }
        } else if (item->systemItem() >= 0) {
            shown = "system:" + std::to_string(item->systemItem());
        } else {
            shown = "title:" + item->title();
            if (item->style() != ui::BarButtonItemStyle::Plain)
                shown += " style:" + std::to_string(static_cast<int>(item->style()));
            if (item->width() > 0) shown += " width:" + std::to_string(static_cast<int>(item->width()));
            if (!item->isEnabled()) shown += " disabled";
        }
        EXPECT_EQ(shown, c.expect);
    }
    // Changes reach the item; a number is no image.
    Ref<ZyUIButtonProxy> proxy = button({{"title", Value("A")}});
    RefPtr<ui::BarButtonItem> item = proxy->barButtonItem();
    // A title set after the item exists still reaches it.
    proxy->setValueForKey(Value("B"), "title");
    EXPECT_EQ(item->title(), "B");
    // A number as image is rejected with a logged error, and the item keeps no image.
    proxy->setValueForKey(Value(5), "image");
    EXPECT_TRUE(log.contains("[ERROR] Unexpected object of type Number provided for image")) << log.text();
    EXPECT_FALSE(item->image());
    // Dropped: the item forgets the proxy.
    proxy->removeBarButtonView();
    EXPECT_FALSE(proxy->isUsingBarButtonItem());
    proxy->setValueForKey(Value("C"), "title");
    EXPECT_EQ(item->title(), "B");
}

// A bar item's click reaches the script with type "click" and no x coordinate. Once the proxy is
// destroyed, the nav bar button drops its proxy and further actions add nothing to got.
TEST_F(WidgetScripts, ABarItemClickReachesTheProxyOnlyWhileTheProxyLives) {
    Ref<QuorlBridge> bridge = run(R"(
        var got = [];
        var b = Zy.UI.createButton({title: 'Bar'});
        b.addEventListener('click', function(e) { got.push('click:' + e.type + ':' + (e.x === undefined)); });
        Zy.UI.currentWindow.add(b);
    )");
    open();
    auto& proxy = child<ZyUIButtonProxy>();
    RefPtr<ui::BarButtonItem> item = proxy.barButtonItem();
    RefPtr<ZyUINavBarButton> shown = proxy.navBarButton();
    item->sendAction();
    got(*bridge, "click:click:true");
    proxy.destroy();
    EXPECT_FALSE(shown->proxy()) << "the item no longer names the proxy";
    item->sendAction();
    drain();
    // Still one entry: the action sent after destroy was dropped.
    EXPECT_EQ(evalPumping(*bridge, "got.length"), "1");
}

} // namespace
} // namespace zy::test
