/*
 * Checks that opening a URL reaches the driver as opened only when its scheme was given to the
 * child as installed, and that the --machine and --device-name options change what the start
 * script reports. Each run gets its own temp folder and reads back the driver's opened-urls
 * answer.
 */
#include "TempBundle.h"
#include "ZyraxProcess.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Runs zyrax on the start script with a driver that waits for its report and asks for the
// URLs opened; gives the driver's answer to that.
std::string openedURLs(const std::vector<std::string>& options, std::string& output) {
    zy::test::TempFolder temp("zyrax-platform-test");
    std::string commands = (temp / "commands").string();
    // The driver waits for the script's platform: line, asks for the opened URLs, then quits.
    std::ofstream(commands) << "wait-log platform: \nopened-urls\nquit\n";
    std::vector<std::string> arguments{"--data-dir", (temp / "data").string(), "--driver", commands};
    arguments.insert(arguments.end(), options.begin(), options.end());
    ZyraxProcess zyrax(arguments, {"ZY_STARTPAGE=" + kScripts + "open_url.js"});
    EXPECT_EQ(zyrax.wait(), 0);
    output = zyrax.output();
    for (const std::string& line : zyrax.lines()) {
        // Returns the first reply that is a JSON list, even an empty one; an empty string when no
        // such reply came.
        if (line.starts_with("ok [{") || line == "ok []") return line;
    }
    return {};
}

TEST(Platform, OpeningAURLOfAnInstalledSchemeShowsInTheDriver) {
    std::string output;
    EXPECT_EQ(
        openedURLs({"--url-schemes", "http,https,velmora", "--machine", "iPhone3,1", "--device-name", "Taro"},
                   output),
        R"(ok [{"opened":true,"url":"velmora://x"}])")
        << output;
    // iPhone3,1 must be reported as iPhone 4, together with the given device name.
    EXPECT_NE(output.find("platform: true iPhone 4 Taro"), std::string::npos) << output;

    // With no options, velmora is not installed, so the open fails, and the defaults are reported
    // as iPhone 3GS named iPhone.
    EXPECT_EQ(openedURLs({}, output), R"(ok [{"opened":false,"url":"velmora://x"}])") << output;
    EXPECT_NE(output.find("platform: false iPhone 3GS iPhone"), std::string::npos) << output;
}

} // namespace
