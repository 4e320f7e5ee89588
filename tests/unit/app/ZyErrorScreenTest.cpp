/*
 * Tests ZyErrorController's error page and how ZyApp shows it. With a fixed text measurer, the
 * tests check where the button and message go on a 320 by 460 frame, and that a message too tall
 * for the room goes into a scroll view. They check that displayText turns a message into valid,
 * bounded plain text, and that with the real fonts the label is measured in its own font and
 * width. Through a launched app, they check that production only logs, that development presents
 * the page modally, that an error raised before the window shows waits for it, and that stacked
 * pages are dismissed one at a time.
 */
#include "Classes/app/ZyErrorController.h"
#include "FixedTextMeasurer.h"
#include "WindowTestSupport.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"

namespace zy {
namespace {

using namespace zy::test;

// The page's parts in the order they were added: title, note, error (or its scroll view), button.
struct Page {
    Ref<ZyErrorController> controller;
    Ref<ui::View> view;
    ui::Label& error() const {
        // Index 2 holds either the message label or a scroll view whose first subview is that
        // label; error() unwraps the scroll view.
        ui::View* shown = view->subviews().at(2).ptr();
        if (auto* scroll = dynamic_cast<ui::ScrollView*>(shown)) shown = scroll->subviews().front().ptr();
        return static_cast<ui::Label&>(*shown);
    }
    ui::ScrollView* scroll() const { return dynamic_cast<ui::ScrollView*>(view->subviews().at(2).ptr()); }
    ui::Button& button() const { return static_cast<ui::Button&>(*view->subviews().at(3)); }
};

class ErrorScreenTest : public ::testing::Test {
protected:
    void SetUp() override { TextMeasurer::setShared(adoptRef(new FixedTextMeasurer)); }
    void TearDown() override { TextMeasurer::setShared(nullptr); }
    static Page page(const std::string& message) {
        Ref<ZyErrorController> controller = ZyErrorController::initWithError(message, nullptr);
        Ref<ui::View> view = controller->view();
        return {controller, view};
    }
};

TEST_F(ErrorScreenTest, OnA320By460FrameTheButtonAndAOneLineMessageSitWhereTheyShould) {
    ASSERT_EQ(ui::Screen::main().applicationFrame().size, (Size{320, 460}));
    Page p = page("short");
    EXPECT_EQ(p.button().frame(), Rect(90, 290, 140, 40));
    EXPECT_EQ(p.button().currentTitle(), "Dismiss");
    // Size 20 in fixed metrics: lines 25 high, 30 characters to the 300 wide label.
    EXPECT_EQ(p.error().frame(), Rect(10, 460 - 285 - 25, 300, 25 + 50));
    // 45 characters at 30 per line take two lines, so the top moves up one more 25-point line: 460
    // - 285 - 50 = 125.
    Page twoLines = page(std::string(45, 'x'));
    EXPECT_EQ(twoLines.error().frame().y(), 460 - 285 - 50) << "a longer message rises";
    EXPECT_FALSE(twoLines.scroll());
}

TEST_F(ErrorScreenTest, AMessageTallerThanTheRoomScrollsWithItsLastLineInView) {
    // 1195 characters plus the 19-character suffix make 1214, over 40 lines at 30 per line, which
    // is taller than the room above the button.
    Page p = page(std::string(40 * 30 - 5, 'y') + " at bad.js (line 2)"); // 40 lines and a bit
    ui::ScrollView* scroll = p.scroll();
    ASSERT_TRUE(scroll);
    // The scroll view spans the full width, from y 55 down to the button's top at 290.
    EXPECT_EQ(scroll->frame(), Rect(0, 55, 320, 290 - 55));
    double height = p.error().frame().height();
    EXPECT_GE(height, 40 * 25);
    EXPECT_EQ(scroll->contentSize().height, height);
    // The content is scrolled to its end, so the last line, which names the file and line, is in
    // view.
    EXPECT_EQ(scroll->contentOffset().y + scroll->bounds().height(), height) << "the file and line show";
    EXPECT_EQ(p.button().frame(), Rect(90, 290, 140, 40));
}

TEST_F(ErrorScreenTest, TheMessageIsShownAsPlainCleanBoundedText) {
    struct Case {
        const char* name;
        std::string given;
        std::string shown;
    };
    // A 10 MB message with marked ends shows that the cut keeps both its start and its end.
    std::string big(10 * 1024 * 1024, 'a');
    big.replace(0, 3, "BEG");
    big.replace(big.size() - 3, 3, "END");
    // A message over 2000 characters keeps its first 1800, then U+2026, then its last 200. Each
    // bad byte, a NUL, and each byte of a truncated or overlong sequence becomes U+FFFD, and
    // markup is left as it is.
    std::vector<Case> cases = {
        {"markup stays text", "<b>x</b> &amp;", "<b>x</b> &amp;"},
        {"bad bytes and NUL",
         std::string("a\xFF"
                     "b\0c\xE2\x82",
                     7) +
             "d",
         "a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD"
         "c\xEF\xBF\xBD\xEF\xBF\xBD"
         "d"},
        {"an overlong form", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"exactly 2000 kept", std::string(2000, 'e'), std::string(2000, 'e')},
        {"10 MB", big, "BEG" + std::string(1797, 'a') + "\xE2\x80\xA6" + std::string(197, 'a') + "END"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZyErrorController::displayText(c.given), c.shown);
    }
    // Multi-byte characters count as one and are never cut.
    std::string accents;
    for (int i = 0; i < 2100; ++i)
        accents += "\xC3\xA9";
    std::string cut = ZyErrorController::displayText(accents);
    // 1800 + 200 kept characters of two bytes each, plus the three-byte ellipsis, give 4003 bytes.
    EXPECT_EQ(cut.size(), (1800 + 200) * 2 + 3);
    EXPECT_EQ(page("<b>x</b> &amp;").error().text(), "<b>x</b> &amp;");
}

// With the real fonts the label is as tall as its own bold text wrapped at its own width, so no
// line is lost; measured in the regular font across the page it would come out shorter.
TEST(ErrorScreenFonts, TheMessageIsMeasuredInTheLabelsBoldFontAndWidth) {
    std::string words;
    // Numbered words are added until the text reaches 60 characters, and then a file-and-line
    // suffix is appended.
    for (int i = 0; words.size() < 60; ++i)
        words += "word" + std::to_string(i) + " ";
    words += "at bad.js (line 2)";
    Ref<ZyErrorController> controller = ZyErrorController::initWithError(words, nullptr);
    Ref<ui::View> page = controller->view();
    auto* shown = dynamic_cast<ui::Label*>(page->subviews().at(2).ptr());
    ASSERT_TRUE(shown) << "not scrolled at this length";
    ui::Label& label = *shown;
    ASSERT_EQ(label.text(), words);
    double width = label.frame().width();
    // The label is inset 10 points on each side of the page.
    EXPECT_EQ(width, page->frame().width() - 20);
    double own = label.sizeThatFits(Size{width, 0}).height;
    // The label's height is the height of its own text wrapped at its width, plus 50.
    EXPECT_EQ(label.frame().height(), own + 50);
    // The label's bottom is anchored at 285 - 50 points above the page's bottom, however many
    // lines it has.
    EXPECT_EQ(label.frame().maxY(), page->frame().height() - 285 + 50);
    TextStyle wrap;
    wrap.lineBreak = LineBreakMode::WordWrap;
    wrap.numberOfLines = 0;
    double regularWide =
        TextMeasurer::shared()
            .measure(words, *Font::create("Helvetica", "Helvetica", 20, false), page->frame().width(), wrap)
            .height;
    // The same text in the regular font across the whole page width comes out shorter, so a label
    // measured that way would fail the height check above.
    EXPECT_LT(regularWide, own) << "the case tells the two measurements apart " << own;
}

// The application with an injected deploy type and a start script of the test's own.
class ErrorScreenAppTest : public WindowScriptTest {
protected:
    void SetUp() override {
        WindowScriptTest::SetUp();
        TextMeasurer::setShared(adoptRef(new FixedTextMeasurer));
    }
    void TearDown() override {
        WindowScriptTest::TearDown();
        TextMeasurer::setShared(nullptr);
    }
    // Writes the start script, sets the deploy type before launch and waits until the app logs the
    // script's error. It then clears the start page variable, so that later launches use the
    // fixture's stub again.
    Ref<ZyApp> startAs(const std::string& deployType, const std::string& file, const std::string& source) {
        std::ofstream(bundle() / file) << source;
        setenv("ZY_STARTPAGE", file.c_str(), 1);
        Ref<ZyApp> app = makeApp();
        app->setDeployType(deployType);
        ui::Application::shared().launch(Value());
        EXPECT_TRUE(eventually([&] {
            drain();
            return logs->contains("application received error");
        })) << logs->text();
        unsetenv("ZY_STARTPAGE");
        drain();
        m_app = app.ptr();
        return app;
    }
    static RefPtr<ZyErrorController> shownError(ui::ViewController& over) {
        // Returns the controller's presented modal only if it is an error page, and null
        // otherwise.
        return RefPtr<ZyErrorController>(dynamic_cast<ZyErrorController*>(over.modalViewController().get()));
    }
};

TEST_F(ErrorScreenAppTest, ProductionOnlyLogs) {
    Ref<ZyApp> app = startAs("production", "bad.js", "var a = 1;\nvar = ;\n");
    // A second of time would be enough for a page to appear, so its absence shows that production
    // only logs.
    advance(1);
    EXPECT_FALSE(root()->modalViewController());
    EXPECT_EQ(logs->count("[ERROR] application received error: "), 1u) << logs->text();
}

TEST_F(ErrorScreenAppTest, DevelopmentShowsAStartScriptsSyntaxErrorOnceTheWindowShows) {
    Ref<ZyApp> app = startAs("development", "bad.js", "var a = 1;\nvar = ;\n");
    advance(1);
    // The script thread logs the error before it posts the screen to the main thread.
    RefPtr<ZyErrorController> screen;
    EXPECT_TRUE(eventually([&] {
        drain();
        screen = shownError(*root());
        return screen != nullptr;
    }));
    ASSERT_TRUE(screen) << logs->text();
    EXPECT_NE(screen->error().find(" at bad.js (line 2)"), std::string::npos) << screen->error();
    // The label shows the error string exactly as the controller holds it.
    EXPECT_EQ(screen->view()->subviews().at(2)->displayedText(), screen->error());
    screen->dismiss();
    advance(1);
    EXPECT_FALSE(root()->modalViewController());
}

// An error that comes before the window shows (the first orientation report shows it) is
// kept and shown then, not handed to a root controller that has no window to present on.
TEST_F(ErrorScreenAppTest, AnErrorBeforeTheWindowShowsWaitsForIt) {
    std::ofstream(bundle() / "fine.js") << "var fine = 1;\n";
    setenv("ZY_STARTPAGE", "fine.js", 1);
    Ref<ZyApp> app = makeApp();
    app->setDeployType("development");
    ui::Application::shared().launch(Value());
    // The orientation report that shows the window is still queued.
    app->showModalError("early");
    EXPECT_FALSE(root()->modalViewController());
    EXPECT_FALSE(app->window()->isKeyWindow());
    EXPECT_TRUE(eventually([&] {
        drain();
        return logs->contains("application booted");
    })) << logs->text();
    unsetenv("ZY_STARTPAGE");
    m_app = app.ptr();
    // Advancing lets the queued report show the window, which then presents the error that was
    // kept.
    advance(1);
    ASSERT_TRUE(app->window()->isKeyWindow());
    RefPtr<ZyErrorController> screen = shownError(*root());
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->error(), "early");
    EXPECT_FALSE(screen->modalViewController()) << "shown once";
}

TEST_F(ErrorScreenAppTest, TwoErrorsStackAndEachDismissRemovesItsOwnWithoutFocusBelow) {
    Ref<ZyApp> app = start(R"(
        var a = track(Zy.UI.createWindow({backgroundColor: '#fff'}), 'a');
    )");
    app->setDeployType("development");
    eval("a.open()");
    EXPECT_EQ(events(), "a:open a:focus");
    app->showModalError("first");
    app->showModalError("second");
    advance(1);
    RefPtr<ZyErrorController> first = shownError(*root());
    ASSERT_TRUE(first);
    // The second page is presented from the first rather than from the root.
    RefPtr<ZyErrorController> second = shownError(*first);
    ASSERT_TRUE(second);
    EXPECT_EQ(first->error(), "first");
    EXPECT_EQ(second->error(), "second");

    // Dismiss taps on the top screen's button.
    auto tapDismiss = [&](ZyErrorController& screen) {
        ui::Button& button = static_cast<ui::Button&>(*screen.view()->subviews().at(3));
        // The tap lands at the centre of the button, converted from the button's own bounds into
        // the touch router's coordinates.
        Rect r = button.convertRectToView(button.bounds(), nullptr);
        ui::TouchRouter& router = ui::Application::shared().touchRouter();
        ASSERT_TRUE(router.touchDown(0, {r.midX(), r.midY()}));
        router.touchUp(0, {r.midX(), r.midY()});
        advance(1);
    };
    tapDismiss(*second);
    EXPECT_EQ(shownError(*root()), first);
    EXPECT_FALSE(first->modalViewController());
    tapDismiss(*first);
    EXPECT_FALSE(root()->modalViewController());
    EXPECT_EQ(events(), "") << "the window below gets no focus";
}

} // namespace
} // namespace zy
