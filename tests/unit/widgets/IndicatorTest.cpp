/*
 * Tests the activity indicator widget through its proxy. Each fixture test builds a proxy from
 * key–value properties, places it in a fresh view inside a visible 320 by 480 window, and inspects
 * the native view, its wheel and its optional message label. Property changes go through the
 * proxy, and the shared update cycle is forced before geometry is read. Show and hide take effect
 * only after a drain. A script test checks that the style constants on the phone namespace reach
 * the native wheel.
 */
#include "Classes/widgets/ZyUIActivityIndicator.h"
#include "Classes/widgets/ZyUIActivityIndicatorProxy.h"
#include "WidgetTestSupport.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Label.h"
#include "platform/ui/UpdateCycle.h"

namespace zy::test {
namespace {

// Font dictionary of size 10, so text widths match the fixed metrics the expected centres and
// sizes are worked out from.
Ref<Dictionary> smallFont() {
    return Dictionary::create({{"fontSize", Value(10)}});
}

class IndicatorTest : public ViewTest {
protected:
    // Destroys every created proxy first, then drops the proxy and window references, and only
    // then runs the base teardown.
    void TearDown() override {
        for (auto& proxy : m_indicators)
            proxy->destroy();
        m_indicators.clear();
        m_windows.clear();
        ViewTest::TearDown();
    }
    // Applies the properties in the given order, then adds the proxy to a new container view
    // opened in a key window. Proxy and window are kept in the fixture, so the returned reference
    // stays valid until TearDown.
    ZyUIActivityIndicatorProxy& indicator(std::vector<std::pair<std::string, Value>> properties) {
        Ref<ZyUIActivityIndicatorProxy> proxy = ZyProxy::make<ZyUIActivityIndicatorProxy>(nullptr);
        for (const auto& [key, value] : properties)
            proxy->setValueForKey(value, key);
        Ref<ZyUIViewProxy> holder = view();
        holder->add(Value(proxy));
        Ref<ui::Window> window = openInWindow(*holder, Rect(0, 0, 320, 480));
        window->makeKeyAndVisible();
        m_windows.push_back(window);
        m_indicators.push_back(proxy);
        return proxy.get();
    }
    // Unchecked downcast; it relies on the indicator proxy's view being a ZyUIActivityIndicator.
    static ZyUIActivityIndicator& native(ZyUIActivityIndicatorProxy& proxy) {
        return static_cast<ZyUIActivityIndicator&>(proxy.view());
    }
    // Runs pending layout at once, so geometry reads reflect the last property change.
    static void layout() { ui::UpdateCycle::shared().layoutNow(); }
    std::vector<Ref<ZyUIActivityIndicatorProxy>> m_indicators;
    std::vector<Ref<ui::Window>> m_windows;
};

TEST_F(IndicatorTest, HiddenUntilShownThenTheWheelAndMessageAreCentredAsAPair) {
    ZyUIActivityIndicatorProxy& proxy = indicator({{"message", Value("loading")},
                                                   {"font", Value(smallFont())},
                                                   {"left", Value(0)},
                                                   {"top", Value(0)},
                                                   {"width", Value(200)},
                                                   {"height", Value(100)}});
    ZyUIActivityIndicator& view = native(proxy);
    // A new indicator stays hidden until show is called.
    EXPECT_TRUE(view.isHidden());
    proxy.show(Value());
    // show needs the drain before the view is visible, and the layout before the centres are set.
    drain();
    layout();
    EXPECT_FALSE(view.isHidden());
    ui::ActivityIndicator& wheel = view.indicatorView();
    EXPECT_TRUE(wheel.isAnimating());
    EXPECT_TRUE(wheel.isTurning());
    EXPECT_EQ(wheel.style(), ui::ActivityIndicatorStyle::White);
    ASSERT_TRUE(view.messageLabel());
    // "loading" is 35 wide in the fixed metrics; the wheel 20: the pair is 60 wide around 100.
    EXPECT_EQ(wheel.center(), (Point{80, 50}));
    // The pair spans 70 to 130. The wheel covers 70–90, then a 5 gap, then the 35-wide label from
    // 95 to 130, so the label centre is 112.5.
    EXPECT_EQ(view.messageLabel()->center(), (Point{112.5, 50}));

    // BIG later changes the wheel at once and keeps the pair centred.
    proxy.setValueForKey(Value(0), "style");
    layout();
    EXPECT_EQ(wheel.style(), ui::ActivityIndicatorStyle::WhiteLarge);
    EXPECT_EQ(wheel.bounds().size, (Size{37, 37}));
    EXPECT_EQ(wheel.center(), (Point{80, 50}));
    // With the 37-wide wheel the pair is 37 + 5 + 35 = 77 wide and starts at 61.5. The wheel
    // centre stays at 80, and the label spans 103.5 to 138.5, centred at 121.
    EXPECT_EQ(view.messageLabel()->center(), (Point{121, 50}));

    // No message: the wheel alone in the middle.
    proxy.setValueForKey(Value(""), "message");
    layout();
    // An empty message removes the label entirely rather than keeping an empty one.
    EXPECT_FALSE(view.messageLabel());
    EXPECT_EQ(wheel.center(), (Point{100, 50}));

    proxy.hide(Value());
    drain();
    EXPECT_TRUE(view.isHidden());
    // hide stops the wheel's animation as well as hiding the view.
    EXPECT_FALSE(wheel.isAnimating());
    EXPECT_FALSE(wheel.isTurning()) << "no timer once hidden";
}

TEST_F(IndicatorTest, AnAutoSizedIndicatorFitsTheWheelTheGapAndTheMessage) {
    ZyUIActivityIndicatorProxy& proxy = indicator({{"message", Value("abcd")},
                                                   {"font", Value(smallFont())},
                                                   {"width", Value("auto")},
                                                   {"height", Value("auto")}});
    // 20 + 5 + 20 wide; the wheel is taller than the 12.5 of the text.
    EXPECT_EQ(proxy.view().bounds().size, (Size{45, 20}));
    ZyUIActivityIndicatorProxy& plain =
        indicator({{"width", Value("auto")}, {"height", Value("auto")}, {"style", Value(0)}});
    // Without a message, the auto size is only the large wheel's 37 by 37.
    EXPECT_EQ(plain.view().bounds().size, (Size{37, 37}));
}

// The script's s and ind are globals, so later evaluations on the same bridge can still read them.
TEST_F(WidgetScripts, TheStyleConstantsComeFromThePhoneNamespace) {
    Ref<QuorlBridge> bridge = run(R"(
        var s = Zy.UI.iPhone.ActivityIndicatorStyle;
        var ind = Zy.UI.createActivityIndicator({style: s.BIG, message: 'loading canvas datas...'});
        Zy.UI.currentWindow.add(ind);
        ind.show();
    )");
    // BIG, PLAIN and DARK read as 0, 1 and 2. BIG given at creation yields the WhiteLarge wheel
    // checked below.
    EXPECT_EQ(evalPumping(*bridge, "[s.BIG, s.PLAIN, s.DARK].join(',')"), "0,1,2");
    open();
    auto& proxy = child<ZyUIActivityIndicatorProxy>();
    auto& view = static_cast<ZyUIActivityIndicator&>(proxy.view());
    EXPECT_FALSE(view.isHidden());
    EXPECT_EQ(view.indicatorView().style(), ui::ActivityIndicatorStyle::WhiteLarge);
    ASSERT_TRUE(view.messageLabel());
    EXPECT_EQ(view.messageLabel()->text(), "loading canvas datas...");
}

} // namespace
} // namespace zy::test
