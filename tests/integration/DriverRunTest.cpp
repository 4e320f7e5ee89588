#include "platform/render/Image.h"

#include "TempBundle.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs zyrax with a driver file and returns what it wrote to standard output.
std::string runWithDriver(const std::string& commands, int& status) {
    zy::test::TempFolder temp("zyrax-driver-test");
    std::string path = (temp / "commands").string();
    std::ofstream(path) << commands;
    std::string command = std::string(ZY_BINARY_DIR) + "/bin/zyrax --data-dir " + (temp / "data").string() +
                          " --driver " + path + " 2>/dev/null";
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    std::array<char, 4096> buffer;
    size_t n;
    while (pipe && (n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        out.append(buffer.data(), n);
    int raw = pipe ? pclose(pipe) : -1;
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

TEST(DriverRun, TheProgramAnswersEachCommandAndQuitsAtTheEnd) {
    zy::test::TempFolder shots("zyrax-driver-shots");
    std::string png = (shots / "shot.png").string();
    int status = -1;
    std::string out = runWithDriver(
        "dump\nsnapshot " + png + "\ntap 100 100\nrotate landscapeleft\nsnapshot " + png + ".2\nbogus\n",
        status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(
        out, "ok []\nok\nerror no view takes a touch at (100, 100)\nok\nok\nerror unknown command 'bogus'\n");
    // The status bar lies along the top; turning the device turns no interface while no
    // controller asks for it.
    auto shot = zy::Image::decodeFile(png);
    auto turned = zy::Image::decodeFile(png + ".2");
    ASSERT_TRUE(shot && turned);
    EXPECT_EQ(shot->pixelWidth(), 320);
    EXPECT_NE(shot->pixelAt(300, 2) & 0xffffff, 0u) << "bar at the top";
    EXPECT_EQ(shot->pixelAt(5, 300) & 0xffffff, 0u) << "black below it";
    EXPECT_NE(turned->pixelAt(300, 2) & 0xffffff, 0u) << "the bar stays at the top";
}

} // namespace
