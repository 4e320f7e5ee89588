/*
 * Drives the zyrax binary on widgets.js through a command file and checks what it reports. The
 * first test parses a dumped view tree to find the one visible button and the one activity
 * indicator. It compares two screen snapshots over the wheel's rectangle to see it change, and
 * checks the replies for the chosen option, the pasteboard, the alert and the app state. The
 * second test runs the program in a window on an Xvfb display and reads the X clipboard with xclip
 * until it holds the copied text.
 */
#include "DumpedTree.h"
#include "TempBundle.h"
#include "XvfbServer.h"
#include "ZyraxProcess.h"
#include "platform/render/Image.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using zy::test::collectNodes;

// Gives the first output line that begins with prefix, or an empty string when none does; the
// tests compare its size with 0 to tell found from missing, which works because a line matching a
// non-empty prefix is never empty.
std::string lineStartingWith(const ZyraxProcess& zyrax, std::string_view prefix) {
    for (const std::string& line : zyrax.lines())
        if (line.starts_with(prefix)) return line;
    return {};
}

// The start script's window shows its button and a spinning indicator with its message; the
// driver taps the button by its title, chooses "Clipboard" in the option dialog it opens, reads
// the pasteboard, and answers the alert that follows with "OK".
TEST(WidgetsRun, TheWindowShowsAButtonAndASpinningIndicatorAndTheDriverAnswersTheDialogs) {
    // Each run gets its own folder; the commands file, both snapshots and the data directory all
    // live under it.
    zy::test::TempFolder temp("zyrax-widgets-test");
    std::string commands = (temp / "commands").string();
    std::string before = (temp / "before.png").string();
    std::string after = (temp / "after.png").string();
    // The driver runs these in order: wait-text waits for text on screen and wait-log for an
    // output line, so the snapshots are taken only once the indicator's message shows, 250 ms
    // apart, and each tap waits for the text it aims at.
    std::ofstream(commands) << "wait-text Loading canvas\n"
                               "dump\n"
                               "snapshot "
                            << before
                            << "\n"
                               "wait 250\n"
                               "snapshot "
                            << after
                            << "\n"
                               "tap-text Open...\n"
                               "wait-text Clipboard\n"
                               "tap-text Clipboard\n"
                               "wait-log chosen: \n"
                               "pasteboard\n"
                               "wait-text OK\n"
                               "tap-text OK\n"
                               "wait-log alert: \n"
                               "app-state\n"
                               "quit\n";
    ZyraxProcess zyrax({"--data-dir", (temp / "data").string(), "--driver", commands},
                       {"ZY_STARTPAGE=" + kScripts + "widgets.js"});
    // wait reads the whole output before returning the exit status, so lines() and output() below
    // hold everything the run printed.
    EXPECT_EQ(zyrax.wait(), 0);
    std::string output = zyrax.output();
    // The script's log line carries the chosen index, the cancel index and the copied text, with
    // its surrounding spaces kept.
    EXPECT_NE(output.find("chosen: 1 cancel 2 copied  http://example.com/canvas/1 "), std::string::npos)
        << output;
    EXPECT_NE(lineStartingWith(zyrax, "ok {\"string\":\" http://example.com/canvas/1 \"").size(), 0u)
        << output;
    EXPECT_NE(output.find("alert: 0 cancel -1"), std::string::npos) << output;
    EXPECT_NE(lineStartingWith(zyrax, "ok {\"badge\":0,\"shakeToEdit\":true,\"statusBar\":{").size(), 0u)
        << output;

    // The window holds the button with its title and, below, the wheel with its message.
    std::string dump = lineStartingWith(zyrax, "ok [{");
    // The dump reply is "ok " followed by a JSON array of windows; substr(3) strips that prefix
    // before parsing.
    ASSERT_FALSE(dump.empty()) << output;
    std::vector<nlohmann::json> nodes;
    // collectNodes gathers the nodes of each window's tree into one list, so the searches below
    // see every depth at once.
    for (const nlohmann::json& window : nlohmann::json::parse(dump.substr(3)))
        collectNodes(window, nodes);
    auto shown = [&](const std::string& cls) {
        std::vector<nlohmann::json> found;
        for (const nlohmann::json& node : nodes)
            if (node["class"] == cls && !node["hidden"].get<bool>()) found.push_back(node);
        return found;
    };
    ASSERT_EQ(shown("ZyUIWindow").size(), 1u) << dump;
    std::vector<nlohmann::json> buttons = shown("ZyUIButton");
    ASSERT_EQ(buttons.size(), 1u) << dump;
    EXPECT_NE(buttons[0].dump().find("\"text\":\"Open...\""), std::string::npos) << buttons[0].dump();
    std::vector<nlohmann::json> indicators = shown("ZyUIActivityIndicator");
    ASSERT_EQ(indicators.size(), 1u) << dump;
    std::vector<nlohmann::json> wheels;
    std::vector<nlohmann::json> inside;
    // Only the indicator's own subtree is searched, so the message and the wheel found are known
    // to belong to it.
    collectNodes(indicators[0], inside);
    bool message = false;
    for (const nlohmann::json& node : inside) {
        // value gives an empty string for a node without text, so such nodes are passed over.
        if (node.value("text", "") == "Loading canvas") message = true;
        if (node["class"] == "ActivityIndicator" && !node["hidden"].get<bool>()) wheels.push_back(node);
    }
    EXPECT_TRUE(message) << indicators[0].dump();
    ASSERT_EQ(wheels.size(), 1u) << indicators[0].dump();

    // The wheel turned between the two snapshots.
    auto first = zy::Image::decodeFile(before);
    auto second = zy::Image::decodeFile(after);
    ASSERT_TRUE(first && second);
    // The wheel's screen rectangle is x, y, width and height, used directly as pixel coordinates
    // in both snapshots; for example {10, 20, 30, 30} scans rows 20 to 49 and columns 10 to 39.
    std::vector<double> wheel = wheels[0]["screen"].get<std::vector<double>>();
    bool turned = false;
    for (int y = static_cast<int>(wheel[1]); y < static_cast<int>(wheel[1] + wheel[3]); ++y)
        for (int x = static_cast<int>(wheel[0]); x < static_cast<int>(wheel[0] + wheel[2]); ++x)
            if (first->pixels()[y * first->pixelWidth() + x] !=
                second->pixels()[y * second->pixelWidth() + x])
                turned = true;
    EXPECT_TRUE(turned) << "the wheel spins";
}

// With a window, what a script copies reaches the desktop's clipboard.
TEST(WidgetsRun, WithAWindowACopyReachesTheDesktopClipboard) {
    // The X server is started for this test alone; without it there is no display for the window
    // or for xclip.
    zy::test::XvfbServer server;
    if (!server.running()) GTEST_SKIP() << "Xvfb could not start here";
    zy::test::TempFolder temp("zyrax-widgets-window-test");
    std::string commands = (temp / "commands").string();
    // The long wait after the choice keeps the program running, and so holding the clipboard,
    // while xclip reads it; the test stops it with SIGTERM when done.
    std::ofstream(commands) << "wait-text Open...\ntap-text Open...\nwait-text Clipboard\ntap-text "
                               "Clipboard\nwait-log chosen: \nwait 10000\nquit\n";
    ZyraxProcess zyrax(
        {"--data-dir", (temp / "data").string(), "--window", "--driver", commands},
        {"ZY_STARTPAGE=" + kScripts + "widgets.js", "DISPLAY=" + server.display(), "SDL_VIDEODRIVER=x11"});
    // waitForLine returns false at the end of the output or after its 60-second safety net, so a
    // run that exits or hangs before the choice fails here.
    ASSERT_TRUE(zyrax.waitForLine("chosen: 1")) << zyrax.output();
    // timeout bounds each xclip call at 5 s, and 2>&1 puts its error text into pasted, so a failed
    // read shows up in the final comparison.
    std::string command = "DISPLAY=" + server.display() + " timeout 5 xclip -o -selection clipboard 2>&1";
    const std::string expected = " http://example.com/canvas/1 ";
    std::string pasted;
    // The window answers a paste from its event pump, which may not have taken the selection
    // over yet: ask again for a while before calling it lost.
    for (int attempt = 0; attempt < 50 && pasted != expected; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Each attempt starts empty so an earlier partial or error reply does not mix in.
        pasted.clear();
        if (FILE* pipe = popen(command.c_str(), "r")) {
            std::array<char, 256> buffer{};
            // fread returns 0 at the end of xclip's output, ending the loop; each chunk of up to
            // 256 bytes is appended as read.
            while (size_t n = fread(buffer.data(), 1, buffer.size(), pipe))
                pasted.append(buffer.data(), n);
            pclose(pipe);
        }
    }
    EXPECT_EQ(pasted, expected);
    // wait then reaps the child, so the destructor has nothing left to kill.
    zyrax.signal(SIGTERM);
    zyrax.wait();
}

} // namespace
