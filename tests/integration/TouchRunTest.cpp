#include "TempBundle.h"
#include "ZyraxProcess.h"
#include "platform/render/Image.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Whether two ARGB pixels differ by at most the tolerance in each colour channel.
bool near(uint32_t pixel, uint32_t expected, int tolerance = 24) {
    for (int shift : {0, 8, 16})
        if (std::abs(static_cast<int>((pixel >> shift) & 0xff) -
                     static_cast<int>((expected >> shift) & 0xff)) > tolerance)
            return false;
    return true;
}

// A script's views in a window of the real program, driven by taps, a two-finger tap and a drag:
// the listeners get the events with their fields, and a snapshot shows both gradients.
TEST(TouchRun, DriverTouchesReachTheListenersAndTheSnapshotShowsBothGradients) {
    zy::test::TempFolder temp("zyrax-touch-run");
    std::string shot = (temp / "gradients.png").string();
    ZyraxProcess zyrax(drivenRun(temp.path(), "timeout 20000\n"
                                              "wait-log touches: open\n"
                                              "tap 50 80\n"
                                              "wait-log touches: singletap\n"
                                              "tap2 40 100 80 140\n"
                                              "wait-log touches: twofingertap\n"
                                              "drag 100 150 200 152 5\n"
                                              "wait-log touches: swipe\n"
                                              "snapshot " +
                                                  shot + "\nquit\n"),
                       {"ZY_STARTPAGE=" + kScripts + "touches.js"});
    ASSERT_EQ(zyrax.wait(), 0) << zyrax.output();
    for (const std::string& line : zyrax.lines())
        EXPECT_FALSE(line.starts_with("error")) << line;
    std::vector<std::string> announced = zyrax.announced("touches");
    // x, y in the view (its window starts below the 20-point status bar); the global point in
    // the screen's window. Each touch-down clicks; the drag swipes as it moves.
    auto count = [&](const std::string& text) {
        return std::count(announced.begin(), announced.end(), text);
    };
    EXPECT_EQ(count("open"), 1) << zyrax.output();
    EXPECT_EQ(count("click v 50,60 50,80"), 1) << zyrax.output();
    EXPECT_EQ(count("singletap v 50,60 50,80"), 1) << zyrax.output();
    EXPECT_EQ(count("twofingertap v 60,100 60,120"), 1) << zyrax.output();
    EXPECT_EQ(count("click v 100,130 100,150"), 1) << zyrax.output();
    EXPECT_GE(count("swipe v 100,130 100,150 right"), 1) << zyrax.output();
    EXPECT_EQ(std::count_if(announced.begin(), announced.end(),
                            [](const std::string& a) { return a.starts_with("singletap"); }),
              1)
        << "the two-finger tap and the drag are no single taps";

    auto image = zy::Image::decodeFile(shot);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->pixelWidth(), 320);
    auto at = [&](int x, int y) { return image->pixels()[y * image->pixelWidth() + x]; };
    // Linear, on screen at (0, 240) 150 x 200: red at the top to blue at the bottom.
    EXPECT_TRUE(near(at(75, 241), 0xffff0000u)) << std::hex << at(75, 241);
    EXPECT_TRUE(near(at(75, 438), 0xff0000ffu)) << std::hex << at(75, 438);
    EXPECT_TRUE(near(at(75, 340), 0xff800080u, 40)) << std::hex << at(75, 340);
    // Radial, at (170, 240): white in the middle to black at half the diagonal.
    EXPECT_TRUE(near(at(245, 340), 0xffffffffu)) << std::hex << at(245, 340);
    EXPECT_TRUE(near(at(171, 241), 0xff000000u)) << std::hex << at(171, 241);
    EXPECT_FALSE(near(at(245, 290), 0xffffffffu) || near(at(245, 290), 0xff000000u))
        << std::hex << at(245, 290);
}

} // namespace
