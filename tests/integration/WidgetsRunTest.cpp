#include "TempBundle.h"
#include "XvfbServer.h"
#include "ZyraxProcess.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

const std::string kScript = std::string(ZY_SOURCE_DIR) + "/tests/integration/scripts/widgets.js";

std::string lineStartingWith(const ZyraxProcess& zyrax, std::string_view prefix) {
    for (const std::string& line : zyrax.lines())
        if (line.starts_with(prefix)) return line;
    return {};
}

// The driver chooses "Clipboard" in the start script's option dialog by its title, reads the
// pasteboard, and answers the alert that follows with "OK".
TEST(WidgetsRun, TheDriverChoosesADialogEntryAndAnswersTheAlertByTheirTitles) {
    zy::test::TempFolder temp("zyrax-widgets-test");
    std::string commands = (temp / "commands").string();
    std::ofstream(commands) << "wait-text Clipboard\n"
                               "tap-text Clipboard\n"
                               "wait-log chosen: \n"
                               "pasteboard\n"
                               "wait-text OK\n"
                               "tap-text OK\n"
                               "wait-log alert: \n"
                               "app-state\n"
                               "quit\n";
    ZyraxProcess zyrax({"--data-dir", (temp / "data").string(), "--driver", commands},
                       {"ZY_STARTPAGE=" + kScript});
    EXPECT_EQ(zyrax.wait(), 0);
    std::string output = zyrax.output();
    EXPECT_NE(output.find("chosen: 1 cancel 2 copied  http://example.com/canvas/1 "), std::string::npos)
        << output;
    EXPECT_NE(lineStartingWith(zyrax, "ok {\"string\":\" http://example.com/canvas/1 \"").size(), 0u)
        << output;
    EXPECT_NE(output.find("alert: 0 cancel -1"), std::string::npos) << output;
    EXPECT_NE(lineStartingWith(zyrax, "ok {\"badge\":0,\"shakeToEdit\":true,\"statusBar\":{").size(), 0u)
        << output;
}

// With a window, what a script copies reaches the desktop's clipboard.
TEST(WidgetsRun, WithAWindowACopyReachesTheDesktopClipboard) {
    zy::test::XvfbServer server;
    if (!server.running()) GTEST_SKIP() << "Xvfb could not start here";
    zy::test::TempFolder temp("zyrax-widgets-window-test");
    std::string commands = (temp / "commands").string();
    std::ofstream(commands)
        << "wait-text Clipboard\ntap-text Clipboard\nwait-log chosen: \nwait 10000\nquit\n";
    ZyraxProcess zyrax({"--data-dir", (temp / "data").string(), "--window", "--driver", commands},
                       {"ZY_STARTPAGE=" + kScript, "DISPLAY=" + server.display(), "SDL_VIDEODRIVER=x11"});
    ASSERT_TRUE(zyrax.waitForLine("chosen: 1")) << zyrax.output();
    std::string command = "DISPLAY=" + server.display() + " timeout 5 xclip -o -selection clipboard 2>&1";
    std::string pasted;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::array<char, 256> buffer{};
        while (size_t n = fread(buffer.data(), 1, buffer.size(), pipe))
            pasted.append(buffer.data(), n);
        pclose(pipe);
    }
    EXPECT_EQ(pasted, " http://example.com/canvas/1 ");
    zyrax.signal(SIGTERM);
    zyrax.wait();
}

} // namespace
