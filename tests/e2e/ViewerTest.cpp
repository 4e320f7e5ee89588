/*
 * End-to-end tests that start the viewer against a canvas server running inside the test process
 * and drive it through a ViewerSession. The server's queued or fixed replies decide what the
 * canvas list holds. The tests read back view dumps, JSON trees with screen boxes, classes, text
 * and alpha, send tap and wait commands, and check timing, logs, opened URLs and the pasteboard.
 * Helpers find thumbnails, the loading indicator, buttons and the full-size panel in a dump by
 * class, text and frame size. The last tests run the viewer binary through a shell to check how
 * the server option, the stored setting and the default are chosen.
 */
#include "CanvasServer.h"
#include "ViewerSession.h"

#include "platform/foundation/Settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/wait.h>

// Replies name only the fields a case changes; the rest keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace e2e {
namespace {

using zycanvas::CanvasServer;

// Every session's zyrax must end cleanly: a crash at shutdown fails the test that ran it.
[[maybe_unused]] const bool kExitsChecked = [] {
    // Runs once during static initialisation, before any test, so every session's exit check
    // reports as a non-fatal failure of the running test.
    ViewerSession::exitCheck() = [](const std::string& message) { ADD_FAILURE() << message; };
    return true;
}();

// Boxes match within 0.02 points, close enough for thirds written as 111.6667.
constexpr double kTolerance = 0.02;
const std::string kFailedEnglish = "Velmora server cannot to be connected.";
const std::string kFailedJapanese = "Velmoraサーバに接続できません。";
const std::string kIndicatorMessage = "loading canvas datas...";

// Each of the four numbers is checked on its own, so a failure shows which one is off, labelled
// with what.
void expectBox(const Box& box, double x, double y, double width, double height, const std::string& what) {
    EXPECT_NEAR(box.x, x, kTolerance) << what;
    EXPECT_NEAR(box.y, y, kTolerance) << what;
    EXPECT_NEAR(box.width, width, kTolerance) << what;
    EXPECT_NEAR(box.height, height, kTolerance) << what;
}

// The image sources the grid shows, in reading order ("" for a thumbnail without its picture).
std::vector<std::string> gridImages(const Json& dump) {
    std::vector<std::string> images;
    for (const Found& f : thumbnails(dump))
        images.push_back(imageOf(f));
    return images;
}

// The activity indicator: the view holding the label with its message.
std::optional<Found> indicator(const Json& dump) {
    // Takes the first label showing the message that has a parent; popping the last chain element
    // makes the found path end at the label's parent view.
    for (Found& label : viewsShowingText(dump, kIndicatorMessage)) {
        if (!label.parent()) continue;
        label.chain.pop_back();
        return label;
    }
    return std::nullopt;
}

// The button showing a title: the outermost of the button views around its label (the script's
// button and the platform button inside it).
const Json* buttonOf(const Found& label) {
    const Json* button = nullptr;
    // Walks outward from the label's parent, since the index starts at size − 2, and stops at the
    // first ancestor whose class name lacks "Button". The last one kept is the outermost of that
    // unbroken run, and a label with no button parent gives null.
    for (size_t i = label.chain.size() - 1; i-- > 0;) {
        if (label.chain[i]->value("class", std::string()).find("Button") == std::string::npos) break;
        button = label.chain[i];
    }
    return button;
}

bool indicatorShown(const Json& dump) {
    auto found = indicator(dump);
    // A dump with no indicator counts as not shown.
    return found && found->visible();
}

bool showsText(const Json& dump, const std::string& text) {
    // Any one visible view showing the text is enough; hidden copies do not count.
    for (const Found& f : viewsShowingText(dump, text))
        if (f.visible()) return true;
    return false;
}

// A viewer against a canvas server in this process.
class Viewer : public ::testing::Test {
protected:
    // Each test gets a fresh server; if it fails to start, the test ends before any session is
    // made.
    void SetUp() override { ASSERT_TRUE(server.start()); }

    void launch(std::vector<std::string> arguments = {}) {
        // The server option goes first, so a test's own arguments follow it.
        arguments.insert(arguments.begin(), {"--canvas-server", server.rootURL()});
        session = std::make_unique<ViewerSession>(arguments);
    }

    std::vector<std::string> imagesOf(std::initializer_list<int> numbers) {
        std::vector<std::string> images;
        for (int n : numbers)
            images.push_back(server.imageURL(n));
        return images;
    }

    // Waits until the grid shows exactly these pictures, each loaded.
    std::optional<Json> waitForGrid(const std::vector<std::string>& images) {
        // Both conditions must hold in the same dump; the session's wait returns an empty optional
        // if no dump ever matches.
        return session->waitForDump(
            [&](const Json& d) { return gridImages(d) == images && !indicatorShown(d); });
    }

    // Taps the middle of a view as the dump shows it on the screen.
    std::string tapOn(const Json& node) {
        // screen is [x, y, width, height] and the tap goes to the center; for example, [5, 45,
        // 100, 150] taps at 55, 120.
        const Json& r = node.at("screen");
        double x = r[0].get<double>() + r[2].get<double>() / 2,
               y = r[1].get<double>() + r[3].get<double>() / 2;
        return session->send("tap " + std::to_string(x) + " " + std::to_string(y));
    }

    CanvasServer server;
    std::unique_ptr<ViewerSession> session;
};

TEST_F(Viewer, ShowsTheCanvasListAsAGridOfThumbnails) {
    // hold keeps the reply back until releaseOne, so the loading state can be inspected.
    server.queueReply({.count = 7, .hold = true});
    launch();
    ASSERT_TRUE(server.waitForHeld(1, 15s)) << session->output();
    auto posts = server.requests("POST");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].path, "/");
    EXPECT_EQ(posts[0].body, "test recent_canvas_list: before_time:30110411235900000");

    // While the reply is held, the indicator shows in the middle of the display.
    auto loading = session->waitForDump(indicatorShown);
    ASSERT_TRUE(loading) << session->dump().dump();
    auto shown = indicator(*loading);
    // A 60 × 60 box at 130, 210 is centered in a 320 × 480 area: (320 − 60) / 2 = 130 and (480 −
    // 60) / 2 = 210.
    expectBox(boxIn(shown->node(), shown->window()), 130, 210, 60, 60, "indicator");

    server.releaseOne();
    auto grid = waitForGrid(imagesOf({1, 2, 3, 4, 5, 6, 7}));
    ASSERT_TRUE(grid) << session->dump().dump();
    // A 320-wide row split into thirds of 106.6667 gives columns at 5, 5 + 106.6667 and 5 + 2 ×
    // 106.6667, each thumbnail 5 in from its cell.
    const double lefts[] = {5, 111.6667, 218.3333};
    auto views = thumbnails(*grid);
    for (size_t i = 0; i < views.size(); ++i) {
        // Rows of 3, 3 and 1 below the 40-point bar, 160 high, each thumbnail 5 below its top.
        expectBox(boxIn(views[i].node(), views[i].window()), lefts[i % 3], 40 + 160 * (i / 3) + 5, 100, 150,
                  "thumbnail " + std::to_string(i + 1));
    }
    auto reload = viewsShowingText(*grid, "reload");
    ASSERT_EQ(reload.size(), 1u);
    const Json* button = buttonOf(reload[0]);
    ASSERT_NE(button, nullptr) << grid->dump();
    expectBox(boxIn(*button, reload[0].window()), 60, 5, 200, 30, "reload button");
    // Still one POST: showing the grid makes no further list request.
    EXPECT_EQ(server.requests("POST").size(), 1u);
}

// The viewer allows portrait only: launched on a device held in landscape, it shows upright.
TEST_F(Viewer, LaunchedInLandscapeShowsUpright) {
    server.queueReply({.count = 1});
    launch({"--orientation", "landscaperight"});
    auto grid = waitForGrid(imagesOf({1}));
    ASSERT_TRUE(grid) << session->dump().dump();
    auto reload = viewsShowingText(*grid, "reload");
    ASSERT_EQ(reload.size(), 1u);
    const Json* button = buttonOf(reload[0]);
    ASSERT_NE(button, nullptr) << grid->dump();
    const Json& onScreen = button->at("screen");
    // The button's screen box keeps the portrait size, 200 × 30.
    EXPECT_EQ(onScreen[2].get<double>(), 200) << "lying along the top of the screen";
    EXPECT_EQ(onScreen[3].get<double>(), 30);
}

TEST_F(Viewer, OfTwoReloadsTheLastReplyToArriveWins) {
    server.setReply({.count = 1});
    launch();
    ASSERT_TRUE(waitForGrid(imagesOf({1}))) << session->output();
    // Queued replies are used in order: the first reload's request is held, and the second gets
    // five canvases.
    server.queueReply({.count = 2, .hold = true});
    server.queueReply({.count = 5});
    EXPECT_EQ(session->send("tap-text reload"), "ok");
    // The first reload's request is waiting on the server before the second tap, so both requests
    // are in flight together.
    ASSERT_TRUE(server.waitForHeld(1, 10s));
    EXPECT_EQ(session->send("tap-text reload"), "ok");
    // The second reply comes first; the first, held until then, comes last and stays.
    ASSERT_TRUE(waitForGrid(imagesOf({1, 2, 3, 4, 5}))) << session->dump().dump();
    server.releaseOne();
    ASSERT_TRUE(waitForGrid(imagesOf({1, 2}))) << session->dump().dump();
    // Three list requests in all: one at launch and one for each reload.
    EXPECT_EQ(server.requests("POST").size(), 3u);
}

struct FailureCase {
    const char* name;
    bool refused; // else status 500
    const char* languages;
    const std::string* text;
};

// Shows the case name for the parameter in test output.
void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

class ViewerFailure : public Viewer, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ViewerFailure, AFailedReloadAlertsAndKeepsTheGrid) {
    const FailureCase& c = GetParam();
    server.setReply({.count = 2});
    launch({"--languages", c.languages});
    ASSERT_TRUE(waitForGrid(imagesOf({1, 2}))) << session->output();
    // Refused stops the server so connections fail; otherwise the server answers with status 500.
    if (c.refused)
        server.stop();
    else
        server.setReply({.status = 500});
    EXPECT_EQ(session->send("tap-text reload"), "ok");
    auto alerted =
        session->waitForDump([&](const Json& d) { return showsText(d, "Alert") && showsText(d, *c.text); });
    ASSERT_TRUE(alerted) << session->dump().dump() << session->output();
    // The grid from before the failure stays as it was.
    EXPECT_EQ(gridImages(*alerted), imagesOf({1, 2}));
    // The script hides the indicator right after it asks for the alert, so a dump may fall between.
    EXPECT_TRUE(session->waitForDump([](const Json& d) { return !indicatorShown(d); }))
        << "the indicator stays shown";
    auto settled = session->dump();
    EXPECT_TRUE(showsText(settled, *c.text)) << "the alert stays up";
    EXPECT_EQ(gridImages(settled), imagesOf({1, 2}));
}

// French gets the English text, and a region subtag such as ja-JP still gets the Japanese text.
INSTANTIATE_TEST_SUITE_P(Cases, ViewerFailure,
                         ::testing::Values(FailureCase{"RefusedInEnglish", true, "en", &kFailedEnglish},
                                           FailureCase{"Status500InJapanese", false, "ja", &kFailedJapanese},
                                           FailureCase{"RefusedInJapaneseJapan", true, "ja-JP",
                                                       &kFailedJapanese},
                                           FailureCase{"Status500InFrench", false, "fr", &kFailedEnglish}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Viewer, KeepsTheValidLinesInOrderAndAnEmptyReplyEmptiesTheGrid) {
    // Lines with three fields, a leading space, a double space or no text are dropped. A trailing
    // space, a fifth field or a trailing CR still keep a line, so canvases 1, 5, 6, 7 and 8
    // remain, in order.
    server.setReply({.lines = std::vector<std::string>{
                         "a {root}canvas/1 {root}image/1.png 20110411235900000",
                         "three {root}canvas/2 {root}image/2.png",
                         " leading {root}canvas/3 {root}image/3.png t",
                         "double  {root}canvas/4 {root}image/4.png t",
                         "",
                         "trailing {root}canvas/5 {root}image/5.png t ",
                         "five {root}canvas/6 {root}image/6.png t more",
                         "crlf {root}canvas/7 {root}image/7.png t\r",
                         "missing {root}canvas/8 {root}image/missing.png t",
                     }});
    launch();
    // Images 1, 5, 6 and 7 are the first four of five thumbnails; the fifth belongs to the line
    // whose picture is absent.
    std::vector<std::string> images = imagesOf({1, 5, 6, 7});
    // The missing picture keeps the placeholder, whatever that shows.
    auto grid = session->waitForDump([&](const Json& d) {
        auto shown = gridImages(d);
        // Only the first four sources are compared; the fifth is checked below to differ from the
        // absent picture's URL.
        return shown.size() == 5 && std::equal(images.begin(), images.end(), shown.begin());
    });
    ASSERT_TRUE(grid) << session->dump().dump() << session->output();
    EXPECT_NE(gridImages(*grid)[4], server.rootURL() + "image/missing.png");
    // The failed load is logged with its URL.
    EXPECT_TRUE(
        session->waitForOutput("[ERROR] Failed to load image: " + server.rootURL() + "image/missing.png"))
        << session->output();

    // After the second POST arrives, an empty list reply leaves the grid with no thumbnails at
    // all.
    server.setReply({.lines = std::vector<std::string>{}});
    EXPECT_EQ(session->send("tap-text reload"), "ok");
    ASSERT_TRUE(server.waitForRequests("POST", 2, 10s));
    EXPECT_TRUE(waitForGrid({})) << session->dump().dump();
}

// The full-size canvas: the script's image view outside the grid, and the panel holding it
// (280 × 420 on a 320 × 460 window).
struct FullSize {
    Found panel;
    Found image;
};

std::optional<FullSize> fullSize(const Json& dump) {
    // Collects every image view of that class; those inside a table view, where the grid lives,
    // are skipped below.
    auto outside =
        findViews(dump, [](const Json& n) { return n.value("class", std::string()) == "ZyUIImageView"; });
    for (Found& image : outside) {
        bool inTable = false;
        for (const Json* node : image.chain)
            inTable = inTable || node->value("class", std::string()).find("TableView") != std::string::npos;
        if (inTable) continue;
        Found panel = image;
        // Climbs from the image view toward the root and takes the first ancestor, or the image
        // view itself, whose frame is 280 × 420. The root itself is never tested.
        while (panel.chain.size() > 1) {
            Box frame = frameOf(panel.node());
            if (std::abs(frame.width - 280) < kTolerance && std::abs(frame.height - 420) < kTolerance)
                return FullSize{panel, image};
            panel.chain.pop_back();
        }
    }
    return std::nullopt;
}

TEST_F(Viewer, ATappedThumbnailOpensItsCanvasFadingIn) {
    server.setReply({.count = 3});
    launch();
    auto grid = waitForGrid(imagesOf({1, 2, 3}));
    ASSERT_TRUE(grid) << session->output();
    // Timed from just before the tap, so the fade's duration can be bounded from below.
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(tapOn(thumbnails(*grid)[1].node()), "ok");

    // The fade-in: alpha climbs from 0 to 1 over 700 ms.
    std::vector<double> alphas;
    auto opened = session->waitForDump([&](const Json& d) {
        auto shown = fullSize(d);
        if (!shown) return false;
        // Records the panel's presentationAlpha from each dump where it shows, with −1 when the
        // field is absent.
        alphas.push_back(shown->panel.node().value("presentationAlpha", -1.0));
        return alphas.back() >= 1.0;
    });
    auto faded = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(opened) << session->dump().dump() << session->output();
    // Leaves 100 ms of margin below the 700 ms fade.
    EXPECT_GE(faded, 600ms);
    // The alphas seen must never fall, and at least one must lie strictly between 0.05 and 0.95,
    // so a step of the fade was caught rather than a jump.
    EXPECT_TRUE(std::is_sorted(alphas.begin(), alphas.end()));
    EXPECT_TRUE(std::any_of(alphas.begin(), alphas.end(), [](double a) { return a > 0.05 && a < 0.95; }))
        << "no step of the fade was seen";

    // The picture loads on its own; the fade does not wait for it.
    auto loaded = session->waitForDump([&](const Json& d) {
        auto full = fullSize(d);
        return full && imageOf(full->image) == server.imageURL(2);
    });
    EXPECT_TRUE(loaded) << "the tapped canvas: " << session->dump().dump();
    // Layout is checked on the dump in which the fade ended.
    auto shown = fullSize(*opened);
    const Found* panel = &shown->panel;
    // A 280 × 420 panel at 20, 20 leaves 20 on each side of the 320 × 460 window.
    expectBox(frameOf(panel->node()), 20, 20, 280, 420, "panel");
    Box image = boxIn(shown->image.node(), panel->node());
    // The width is two thirds of the height: 370 × 2 / 3 = 246.6667.
    EXPECT_NEAR(image.width, 246.6667, kTolerance);
    EXPECT_NEAR(image.height, 370, kTolerance);
    auto close = viewsShowingText(*opened, "Close");
    auto open = viewsShowingText(*opened, "Open...");
    ASSERT_EQ(close.size(), 1u);
    ASSERT_EQ(open.size(), 1u);
    const Json* closeButton = buttonOf(close[0]);
    const Json* openButton = buttonOf(open[0]);
    ASSERT_TRUE(closeButton && openButton) << opened->dump();
    EXPECT_NEAR(boxIn(*closeButton, panel->node()).x, 20, kTolerance);
    EXPECT_NEAR(boxIn(*openButton, panel->node()).x, 160, kTolerance);
    // The element just before the close button in its chain, one step toward the root, is its row;
    // that row's top lies 385 down in the panel.
    auto at = std::find(close[0].chain.begin(), close[0].chain.end(), closeButton);
    ASSERT_NE(at, close[0].chain.begin());
    EXPECT_NEAR(boxIn(**(at - 1), panel->node()).y, 385, kTolerance) << "the button row's top";
}

// A plain wait is enough: headless, the panel is laid out as a window would lay it out, and
// tap-text acts on the laid-out screen.
TEST_F(Viewer, AfterAPlainWaitTheOpenedCanvasButtonsAreTapped) {
    server.setReply({.count = 1});
    launch();
    auto grid = waitForGrid(imagesOf({1}));
    ASSERT_TRUE(grid) << session->output();
    EXPECT_EQ(tapOn(thumbnails(*grid)[0].node()), "ok");
    // A fixed 1500 ms wait, longer than the 700 ms fade, comes before the tap by text.
    EXPECT_EQ(session->send("wait 1500"), "ok");
    EXPECT_EQ(session->send("tap-text Open..."), "ok") << session->dump().dump();
    EXPECT_EQ(session->send("wait-text Clipboard"), "ok") << session->dump().dump();
}

// Closing by either road fades the panel out over 500 ms, closes the window and ends its script.
class ViewerClose : public Viewer, public ::testing::WithParamInterface<bool> {};

TEST_P(ViewerClose, FadesOutClosesTheWindowAndEndsItsScript) {
    // true closes by tapping the picture, false by the Close button.
    bool byImage = GetParam();
    server.setReply({.count = 1});
    launch();
    auto grid = waitForGrid(imagesOf({1}));
    ASSERT_TRUE(grid) << session->output();
    // Script threads are counted by name prefix; rfind at position 0 is a starts-with test.
    auto countScripts = [&] {
        auto names = session->threadNames();
        return std::count_if(names.begin(), names.end(),
                             [](const std::string& n) { return n.rfind("quorl$", 0) == 0; });
    };
    auto before = countScripts();
    EXPECT_EQ(tapOn(thumbnails(*grid)[0].node()), "ok");
    auto opened = session->waitForDump([&](const Json& d) {
        auto shown = fullSize(d);
        return shown && shown->panel.node().value("presentationAlpha", 0.0) >= 1.0;
    });
    ASSERT_TRUE(opened) << session->dump().dump() << session->output();
    // Opening the panel adds exactly one script thread.
    EXPECT_EQ(countScripts(), before + 1) << "the window runs a script thread of its own";

    auto started = std::chrono::steady_clock::now();
    if (byImage) {
        EXPECT_EQ(tapOn(fullSize(*opened)->image.node()), "ok");
    } else {
        EXPECT_EQ(session->send("tap-text Close"), "ok");
    }
    std::vector<double> alphas;
    auto closed = session->waitForDump([&](const Json& d) {
        auto shown = fullSize(d);
        if (shown) alphas.push_back(shown->panel.node().value("presentationAlpha", -1.0));
        return !shown;
    });
    auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(closed) << session->dump().dump();
    // Leaves 50 ms of margin below the 500 ms fade-out.
    EXPECT_GE(took, 450ms);
    // Checked in reverse order: alpha must never rise during the fade-out.
    EXPECT_TRUE(std::is_sorted(alphas.rbegin(), alphas.rend()));
    EXPECT_TRUE(std::any_of(alphas.begin(), alphas.end(), [](double a) { return a > 0.05 && a < 0.95; }))
        << "no step of the fade was seen";
    EXPECT_EQ(gridImages(*closed), imagesOf({1})) << "the grid is back";

    // Gives the script thread up to 2.5 s to end, polling every 20 ms through the session's wait.
    auto ended = std::chrono::steady_clock::now() + 1s + 1500ms;
    while (countScripts() > before && std::chrono::steady_clock::now() < ended)
        session->send("wait 20");
    EXPECT_EQ(countScripts(), before) << "the window's script thread ended";
    // The viewer must still exit with status 0 after all this.
    EXPECT_EQ(session->quit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Roads, ViewerClose, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "ByTheImage" : "ByClose"; });

struct OpenWithCase {
    const char* name;
    const char* idiom;
    const char* entry;
    bool installed; // velmora and tweetie
    const char* languages;
    // What opened-urls gives, with "{root}" for the server's root URL escaped as a component.
    std::string openedURLs;
    std::string alertTitle; // "" for none
    std::string alertText;
    bool copies;
};

const std::string kVelmoraMissing = "Cannot launch Velmora App. Please confirm it has been installed.";
const std::string kTwitterMissing = "Cannot launch Twitter App.  Please confirm it has been installed.";

// The search resumes after the inserted text, so a replacement that contains the searched text is
// not replaced again; for example, ':' becomes '%3A' once.
std::string replaceAll(std::string text, const std::string& what, const std::string& with) {
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

void PrintTo(const OpenWithCase& c, std::ostream* out) {
    *out << c.name;
}

class ViewerOpenWith : public Viewer, public ::testing::WithParamInterface<OpenWithCase> {};

TEST_P(ViewerOpenWith, HandsTheCanvasOn) {
    const OpenWithCase& c = GetParam();
    server.setReply({.lines = std::vector<std::string>{"c#1&x {root}canvas/1 {root}image/1.png t"}});
    std::vector<std::string> arguments{"--idiom", c.idiom, "--languages", c.languages};
    // Without the two URL schemes, opening either app fails and the case expects the matching
    // alert.
    if (c.installed) arguments.insert(arguments.end(), {"--url-schemes", "velmora,tweetie"});
    launch(arguments);
    auto grid = waitForGrid(imagesOf({1}));
    ASSERT_TRUE(grid) << session->output();
    EXPECT_EQ(tapOn(thumbnails(*grid)[0].node()), "ok");
    ASSERT_EQ(session->send("wait-text Open..."), "ok") << session->dump().dump();
    EXPECT_EQ(session->send("tap-text Open..."), "ok");
    ASSERT_EQ(session->send("wait-text Clipboard"), "ok") << session->dump().dump();
    // That entry shows only on the phone idiom; on pad it is absent.
    EXPECT_EQ(showsText(session->dump(), "Twitter"), std::string(c.idiom) == "phone");
    EXPECT_EQ(session->send(std::string("tap-text ") + c.entry), "ok");

    if (!c.alertTitle.empty()) {
        EXPECT_TRUE(session->waitForDump([&](const Json& d) {
            return showsText(d, c.alertTitle) && showsText(d, c.alertText);
        })) << session->dump().dump();
    } else {
        // Let whatever the choice does be done before looking.
        ASSERT_TRUE(session->waitForDump([](const Json& d) { return !showsText(d, "Clipboard"); }));
        // A further 300 ms lets any alert come up before checking that none did.
        session->send("wait 300");
        Json after = session->dump();
        EXPECT_FALSE(showsText(after, "Velmora missing") || showsText(after, "Twitter App missing"));
    }
    // The root URL is escaped as a component, ':' to %3A and '/' to %2F, and put in place of
    // {root} in the expected opened URLs.
    std::string escapedRoot = replaceAll(replaceAll(server.rootURL(), ":", "%3A"), "/", "%2F");
    EXPECT_EQ(session->send("opened-urls"), "ok " + replaceAll(c.openedURLs, "{root}", escapedRoot));
    std::string pasteboard = session->send("pasteboard");
    if (c.copies)
        EXPECT_NE(pasteboard.find("\"string\":\" " + server.canvasURL(1) + " \""), std::string::npos)
            << pasteboard;
    else
        EXPECT_EQ(pasteboard.find("\"string\""), std::string::npos) << pasteboard;
}

const std::string kNothingOpened = "[]";
// The canvas name c#1&x appears in the opened URL with # and & percent-escaped.
const std::string kVelmoraOpened = R"([{"opened":true,"url":"velmora://c%231%26x"}])";
const std::string kTwitterOpened =
    R"([{"opened":true,"url":"tweetie:///post?message=%20{root}canvas%2F1%20"}])";

INSTANTIATE_TEST_SUITE_P(
    Cases, ViewerOpenWith,
    ::testing::Values(
        OpenWithCase{"PhoneVelmora", "phone", "Velmora", true, "en", kVelmoraOpened, "", "", false},
        OpenWithCase{"PhoneVelmoraMissing", "phone", "Velmora", false, "en", kNothingOpened,
                     "Velmora missing", kVelmoraMissing, false},
        OpenWithCase{"PhoneVelmoraMissingJapanese", "phone", "Velmora", false, "ja", kNothingOpened,
                     "Velmora missing", "Velmoraが見つかりません。インストール済みか確認して下さい。", false},
        OpenWithCase{"PhoneClipboard", "phone", "Clipboard", false, "en", kNothingOpened, "", "", true},
        OpenWithCase{"PhoneTwitter", "phone", "Twitter", true, "en", kTwitterOpened, "", "", false},
        OpenWithCase{"PhoneTwitterMissing", "phone", "Twitter", false, "en", kNothingOpened,
                     "Twitter App missing", kTwitterMissing, false},
        OpenWithCase{"PhoneTwitterMissingJapanese", "phone", "Twitter", false, "ja", kNothingOpened,
                     "Twitter App missing",
                     "Twitterアプリが見つかりません。インストール済みか確認して下さい。", false},
        OpenWithCase{"PhoneCancel", "phone", "Cancel", true, "en", kNothingOpened, "", "", false},
        OpenWithCase{"PadVelmora", "pad", "Velmora", true, "en", kVelmoraOpened, "", "", false},
        OpenWithCase{"PadVelmoraMissing", "pad", "Velmora", false, "en", kNothingOpened, "Velmora missing",
                     kVelmoraMissing, false},
        OpenWithCase{"PadClipboard", "pad", "Clipboard", true, "en", kNothingOpened, "", "", true},
        OpenWithCase{"PadCancel", "pad", "Cancel", true, "en", kNothingOpened, "", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// zyrax runs briefly with a start script that reports Zy.canvasServerURL through an uncaught
// error's message, then quits.
struct ZyraxRun {
    int status;
    std::string output;
};

// Writes a driver command file and a start script to a temp folder, then runs the binary through a
// shell with both display variables empty, collecting stdout and stderr together. reportURL makes
// the driver wait for the script's log line before quitting.
ZyraxRun runZyrax(const std::vector<std::string>& arguments, const std::string& dataDir, bool reportURL) {
    zy::test::TempFolder temp("zyrax-e2e-option");
    std::string driver = (temp / "commands").string();
    std::ofstream(driver) << (reportURL ? "wait-log canvas server: \nquit\n" : "quit\n");
    std::string script = (temp / "report.js").string();
    std::ofstream(script) << "throw new Error('canvas server: ' + Zy.canvasServerURL);\n";
    // Every path and argument is wrapped in single quotes for the shell.
    std::string command = "DISPLAY= WAYLAND_DISPLAY= ZY_STARTPAGE='" + script + "' '" +
                          std::string(ZY_BINARY_DIR) + "/bin/zyrax' --data-dir '" + dataDir + "' --driver '" +
                          driver + "'";
    for (const std::string& a : arguments)
        command += " '" + a + "'";
    command += " 2>&1";
    ZyraxRun run{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[4096];
    // Reads until EOF; if the pipe could not be opened, the output stays empty.
    for (size_t n; pipe && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        run.output.append(buffer, n);
    int raw = pipe ? pclose(pipe) : -1;
    // A process ended by a signal, or a failed popen, reports −1 instead of an exit status.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return run;
}

// Accepted URLs start normally and exit with 0; rejected ones exit with status 2 and name the
// rejected value.
TEST(ViewerCanvasServerOption, TakesOnlyHttpAndHttpsURLsWithAHost) {
    zy::test::TempFolder data("zyrax-e2e-data");
    for (const char* good : {"http://127.0.0.1:9/", "https://canvas.example/list"}) {
        ZyraxRun run = runZyrax({"--canvas-server", good}, data.string(), false);
        EXPECT_EQ(run.status, 0) << good << run.output;
    }
    for (const char* bad :
         {"ftp://canvas.example/", "file:///tmp/list", "canvas.example/list", "", "http://"}) {
        ZyraxRun run = runZyrax({"--canvas-server", bad}, data.string(), false);
        EXPECT_EQ(run.status, 2) << bad;
        EXPECT_NE(run.output.find(std::string("--canvas-server: not an http or https URL: ") + bad),
                  std::string::npos)
            << run.output;
    }
}

TEST(ViewerCanvasServerOption, TheOptionComesBeforeTheSettingWhichComesBeforeTheDefault) {
    zy::test::TempFolder data("zyrax-e2e-data");
    // With an empty data folder, the built-in default is reported.
    ZyraxRun fresh = runZyrax({}, data.string(), true);
    EXPECT_NE(fresh.output.find("canvas server: http://127.0.0.1:8080/"), std::string::npos) << fresh.output;
    {
        zy::Settings settings((data / "settings.plist").string());
        settings.set("CanvasServerURL", zy::Value("https://stored.example/"));
        ASSERT_TRUE(settings.synchronize());
    }
    ZyraxRun stored = runZyrax({}, data.string(), true);
    EXPECT_NE(stored.output.find("canvas server: https://stored.example/"), std::string::npos)
        << stored.output;
    ZyraxRun given = runZyrax({"--canvas-server", "http://given.example:81/"}, data.string(), true);
    EXPECT_NE(given.output.find("canvas server: http://given.example:81/"), std::string::npos)
        << given.output;
    // The order is option, then stored setting, then default; an option used once is not saved.
    ZyraxRun again = runZyrax({}, data.string(), true);
    EXPECT_NE(again.output.find("canvas server: https://stored.example/"), std::string::npos)
        << "the option is not written to the settings" << again.output;

    {
        zy::Settings settings((data / "settings.plist").string());
        settings.set("CanvasServerURL", zy::Value("ftp://stored.example/"));
        ASSERT_TRUE(settings.synchronize());
    }
    // A stored setting with a wrong scheme is ignored with a warning, and the default is used.
    ZyraxRun bad = runZyrax({}, data.string(), true);
    EXPECT_NE(bad.output.find("canvas server: http://127.0.0.1:8080/"), std::string::npos) << bad.output;
    EXPECT_NE(bad.output.find("[WARN] CanvasServerURL"), std::string::npos) << bad.output;
}

} // namespace
} // namespace e2e
