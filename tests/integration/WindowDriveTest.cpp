/*
 * Drives zyrax through command files on two scripts and checks the view trees it dumps and the
 * snapshots it takes. The first test walks five dumps in order: a modal presented over the first
 * window, the refocus after it closes, a wide window that turns the interface, a device rotation,
 * and the wide window's close, comparing frames and screen rectangles at each. The second checks,
 * at two stages, that the navigation bar and the toolbar each hold two views of the expected size.
 * It also checks that the snapshot pixel at the centre of each held view is close to its colour.
 * Dumps are picked out by their "ok [{" prefix and searched with nodesOf.
 */
#include "DumpedTree.h"
#include "ZyraxProcess.h"

#include "TempBundle.h"
#include "UiTestSupport.h"
#include "platform/render/Image.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using zy::test::nodesOf;

using nlohmann::json;

// Reads a rectangle field as x, y, width and height in one vector, so it can be compared with a
// braced list in a single EXPECT_EQ.
std::vector<double> rect(const json& value) {
    return value.get<std::vector<double>>();
}

TEST(WindowDrive, WindowsOpenOverTheSplashPresentModalsTurnTheInterfaceAndRefocus) {
    zy::test::TempFolder temp("zyrax-window-drive");
    std::string shot = (temp / "modal.png").string();
    // Each wait-log holds the next command back until the script logs that step, so the five dumps
    // follow the stages in order: modal open, first window focused again, wide window open, after
    // the rotation, and wide window closed.
    std::ofstream(temp / "commands") << "timeout 20000\n"
                                        "wait-log windows: modal open\n"
                                        "dump\n"
                                        "snapshot "
                                     << shot
                                     << "\n"
                                        "tap 160 214\n"
                                        "wait-log windows: first focused again\n"
                                        "dump\n"
                                        "tap 160 270\n"
                                        "wait-log windows: wide open\n"
                                        "dump\n"
                                        "rotate landscaperight\n"
                                        "dump\n"
                                        "tap 160 240\n"
                                        "wait-log windows: wide closed\n"
                                        "dump\n"
                                        "quit\n";
    ZyraxProcess zyrax({"--data-dir", (temp / "data").string(), "--driver", (temp / "commands").string()},
                       {"ZY_STARTPAGE=" + kScripts + "windows.js"});
    // A non-zero exit stops the test here, since the dumps would then be incomplete.
    ASSERT_EQ(zyrax.wait(), 0) << zyrax.output();
    std::vector<json> dumps;
    std::vector<std::string> replies;
    for (const std::string& line : zyrax.lines()) {
        // Dump replies begin "ok [{"; the first three characters are stripped before parsing.
        if (line.starts_with("ok [{")) dumps.push_back(json::parse(line.substr(3)));
        // Only the first five characters of each reply are kept, enough to tell "ok" from "error";
        // a dump reply lands both here and among the dumps.
        if (line.starts_with("ok") || line.starts_with("error")) replies.push_back(line.substr(0, 5));
    }
    ASSERT_EQ(dumps.size(), 5u) << zyrax.output();
    // Every command the driver answered, taps and rotation included, must have succeeded.
    for (const std::string& reply : replies)
        EXPECT_TRUE(reply.starts_with("ok")) << zyrax.output();

    // The first window replaced the splash; the modal shows in a navigation controller.
    const json& presented = dumps[0];
    std::vector<json> roots = nodesOf(presented, "ZyRootView");
    ASSERT_EQ(roots.size(), 1u);
    // A single subview under the root means the splash is gone and only the window stands there.
    ASSERT_EQ(roots[0]["subviews"].size(), 1u) << "the window, no splash";
    EXPECT_EQ(roots[0]["subviews"][0]["class"], "ZyUIWindow");
    // Two windows in the tree: the first one and the presented modal.
    EXPECT_EQ(nodesOf(presented, "ZyUIWindow").size(), 2u);
    std::vector<json> bars = nodesOf(presented, "NavigationBar");
    ASSERT_EQ(bars.size(), 1u);
    // The bar starts at y 20 and spans 320 by 44 on the screen.
    EXPECT_EQ(rect(bars[0]["screen"]), (std::vector<double>{0, 20, 320, 44}));
    // Wrapping the bar in an array lets nodesOf search its subtree alone.
    std::vector<json> inBar = nodesOf(json::array({bars[0]}), "ZyUIView");
    ASSERT_EQ(inBar.size(), 1u) << "the plain view stands in the bar";
    std::vector<double> plain = rect(inBar[0]["frame"]);
    // Only the plain view's size, 40 by 30, is checked; its position within the bar is left free.
    EXPECT_EQ((std::vector<double>{plain[2], plain[3]}), (std::vector<double>{40, 30}));
    EXPECT_EQ(nodesOf(json::array({bars[0]}), "ZyUIActivityIndicator").size(), 1u);
    auto image = zy::Image::decodeFile(shot);
    ASSERT_TRUE(image);
    // Only the width is checked: 320 pixels, the portrait screen width.
    EXPECT_EQ(image->pixelWidth(), 320);

    // Closing the modal focused the first window again, whose listener dimmed its marker.
    const json& refocused = dumps[1];
    // No bar left means the modal's navigation controller is gone from the tree.
    EXPECT_TRUE(nodesOf(refocused, "NavigationBar").empty());
    std::vector<json> windows = nodesOf(refocused, "ZyUIWindow");
    ASSERT_EQ(windows.size(), 1u);
    // The first dump, taken before the refocus, must still show 1.0 for the same subview, so the
    // change came with the focus.
    EXPECT_EQ(windows[0]["subviews"][0]["alpha"], 0.5);
    EXPECT_EQ(nodesOf(presented, "ZyUIWindow")[0]["subviews"][0]["alpha"], 1.0);

    // The window that allows landscape left only turned the interface as it opened, and the
    // device turning to landscape right left it so.
    auto wideWindow = [](const json& tree) {
        std::vector<json> shown = nodesOf(tree, "ZyUIWindow");
        return shown.back();
    };
    // The refocused first window's frame is the portrait reference, reused after the close.
    std::vector<double> portrait = rect(windows[0]["frame"]);
    EXPECT_EQ(portrait, (std::vector<double>{0, 0, 320, 460}));
    // Opened, the wide window's frame is 480 by 300 where the portrait one is 320 by 460.
    EXPECT_EQ(rect(wideWindow(dumps[2])["frame"]), (std::vector<double>{0, 0, 480, 300}));
    // An unchanged screen rectangle after the rotation is how the test sees that landscape right
    // left the interface as it was.
    EXPECT_EQ(wideWindow(dumps[3])["screen"], wideWindow(dumps[2])["screen"]);
    // The wide window's last subview is the corner view; its screen rectangle is read once the
    // window is open and must be the same after the rotation.
    std::vector<double> corner = rect(wideWindow(dumps[2])["subviews"].back()["screen"]);
    EXPECT_EQ(corner[2], 30) << "the corner view stands turned on the screen";
    EXPECT_EQ(corner[3], 50);
    EXPECT_EQ(rect(wideWindow(dumps[3])["subviews"].back()["screen"]), corner);

    // Closing it turned the interface back.
    std::vector<json> after = nodesOf(dumps[4], "ZyUIWindow");
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(rect(after[0]["frame"]), portrait);
}

// A view that stands in a bar shows with what it holds: the coloured view it is sized by is in
// the dump under the bar, at its size, and drawn there. So it does again when it is put back in
// the bar after another window it was moved into has closed, which took its views away.
TEST(WindowDrive, AViewInTheNavigationBarOrTheToolbarShowsTheViewItHolds) {
    zy::test::TempFolder temp("zyrax-bar-views");
    std::string firstShot = (temp / "bars.png").string(), againShot = (temp / "bars-again.png").string();
    // drivenRun writes the commands into the folder and returns arguments pointing at it; the 200
    // and 400 ms waits come between each log and its dump and snapshot.
    ZyraxProcess zyrax(drivenRun(temp.path(), "timeout 20000\n"
                                              "wait-log barviews: open\n"
                                              "wait 200\n"
                                              "dump\n"
                                              "snapshot " +
                                                  firstShot +
                                                  "\n"
                                                  "tap 160 240\n"
                                                  "wait-log barviews: again\n"
                                                  "wait 400\n"
                                                  "dump\n"
                                                  "snapshot " +
                                                  againShot + "\nquit\n"),
                       {"ZY_STARTPAGE=" + kScripts + "bar_views.js"});
    ASSERT_EQ(zyrax.wait(), 0) << zyrax.output();
    std::vector<json> dumps;
    for (const std::string& line : zyrax.lines())
        if (line.starts_with("ok [{")) dumps.push_back(json::parse(line.substr(3)));
    // Two dumps: one when the bar views first show, one after the tap and the script's "again"
    // log.
    ASSERT_EQ(dumps.size(), 2u) << zyrax.output();

    // Stage holds its dump by reference; dumps is not changed after this point, so the references
    // stay valid through the loop.
    struct Stage {
        const char* name;
        const json& dump;
        std::string shot;
    };
    struct Case {
        const char* bar;
        uint32_t color;
    };
    // Each stage is checked against both bars, with SCOPED_TRACE naming the stage and the bar in
    // any failure.
    for (const Stage& stage :
         {Stage{"first shown", dumps[0], firstShot}, Stage{"shown again", dumps[1], againShot}}) {
        SCOPED_TRACE(stage.name);
        auto image = zy::Image::decodeFile(stage.shot);
        ASSERT_TRUE(image);
        // Each bar's held view is expected to be drawn in its own colour, written here without
        // alpha.
        for (const Case& c : {Case{"NavigationBar", 0x00cc00}, Case{"Toolbar", 0xcc0000}}) {
            SCOPED_TRACE(c.bar);
            std::vector<json> bars = nodesOf(stage.dump, c.bar);
            ASSERT_EQ(bars.size(), 1u) << stage.dump.dump();
            std::vector<json> views = nodesOf(json::array({bars[0]}), "ZyUIView");
            // The first ZyUIView under the bar is taken as the holder and the second as the view
            // it holds; nodesOf's order decides which is which.
            ASSERT_EQ(views.size(), 2u) << "the holder and the view it holds\n" << bars[0].dump();
            std::vector<double> holder = rect(views[0]["frame"]), held = rect(views[1]["screen"]);
            // Both sizes must be 90 by 30; positions are not compared.
            EXPECT_EQ((std::vector<double>{holder[2], holder[3]}), (std::vector<double>{90, 30}));
            EXPECT_EQ((std::vector<double>{held[2], held[3]}), (std::vector<double>{90, 30}));
            // The centre of the held view, truncated to whole pixels; for example {10, 7, 90, 30}
            // gives 55, 22.
            int x = static_cast<int>(held[0] + held[2] / 2), y = static_cast<int>(held[1] + held[3] / 2);
            // Near the colour: a translucent bar blends its own tint in.
            zy::test::Rgba shown = zy::test::Rgba::of(image->pixelAt(x, y));
            // The expected colour gets a full alpha byte before the comparison; near allows a
            // difference of up to 0x30.
            EXPECT_TRUE(shown.near(zy::test::Rgba::of(0xff000000u | c.color), 0x30))
                << shown << " at " << x << "," << y;
        }
    }
}

} // namespace
