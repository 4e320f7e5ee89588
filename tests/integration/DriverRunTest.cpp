#include "ZyraxProcess.h"

#include "platform/render/Image.h"

#include "DriverToken.h"
#include "Loopback.h"
#include "TempBundle.h"

#include <array>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Runs zyrax with a driver file and returns what it wrote to standard output.
std::string runWithDriver(const std::string& commands, int& status) {
    zy::test::TempFolder temp("zyrax-driver-test");
    std::string path = (temp / "commands").string();
    std::ofstream(path) << commands;
    std::string command = std::string(ZY_BINARY_DIR) + "/bin/zyrax --analytics off --data-dir " +
                          (temp / "data").string() + " --driver " + path + " 2>/dev/null";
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
    std::string out =
        runWithDriver("dump\nsnapshot " + png + "\ntap 100 100\nwait 100\nrotate landscapeleft\nsnapshot " +
                          png + ".2\nbogus\n",
                      status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(
        out,
        "ok []\nok\nerror no view takes a touch at (100, 100)\nok\nok\nok\nerror unknown command 'bogus'\n");
    // The status bar lies along the top; once the device has reported its orientation,
    // turning it turns no interface that the application (portrait only) does not allow.
    auto shot = zy::Image::decodeFile(png);
    auto turned = zy::Image::decodeFile(png + ".2");
    ASSERT_TRUE(shot && turned);
    EXPECT_EQ(shot->pixelWidth(), 320);
    EXPECT_NE(shot->pixelAt(300, 2) & 0xffffff, 0u) << "bar at the top";
    EXPECT_EQ(shot->pixelAt(5, 300) & 0xffffff, 0u) << "black below it";
    EXPECT_NE(turned->pixelAt(300, 2) & 0xffffff, 0u) << "the bar stays at the top";
}

TEST(DriverRun, AClientThatReadsNoRepliesKeepsNeitherTheLoopNorAnInterruptWaiting) {
    std::string path = "/tmp/zy-run-unread-" + std::to_string(getpid()) + ".sock";
    zy::test::TempFolder temp("zyrax-driver-unread");
    ZyraxProcess zyrax({"--data-dir", (temp / "data").string(), "--driver", "unix:" + path},
                       {"ZY_STARTPAGE"});
    ASSERT_TRUE(zyrax.waitForLine("application booted")) << zyrax.output();
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    timeval limit{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    // Each unknown command comes back in its error: 1.8 MB of replies that are never read.
    std::string commands;
    for (int i = 0; i < 30; ++i)
        commands += std::string(60000, 'x') + "\n";
    size_t sent = 0;
    std::thread sender([&] {
        for (ssize_t n; sent < commands.size() &&
                        (n = send(fd, commands.data() + sent, commands.size() - sent, MSG_NOSIGNAL)) > 0;)
            sent += static_cast<size_t>(n);
    });
    sender.join();
    EXPECT_EQ(sent, commands.size()) << "zyrax kept reading its commands";
    zyrax.signal(SIGINT);
    EXPECT_EQ(zyrax.wait(), 0) << zyrax.output();
    close(fd);
}

// A client that sends quit and hangs up at once: its hang-up arrives while the shutdown still
// waits for the scripts, and the program must end as cleanly as when the client stays.
TEST(DriverRun, AClientThatQuitsAndHangsUpAtOnceLeavesACleanExit) {
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        zy::test::TempFolder temp("zyrax-driver-quit");
        std::string path = (temp / "driver.sock").string();
        // The script keeps its thread busy, so the shutdown waits, turning the run loop.
        std::string busy = (temp / "busy.js").string();
        std::ofstream(busy)
            << "setInterval(function () { var t = Date.now(); while (Date.now() - t < 200) {} }, 1);\n";
        ZyraxProcess zyrax({"--data-dir", (temp / "data").string(), "--driver", "unix:" + path},
                           {"ZY_STARTPAGE=" + busy});
        ASSERT_TRUE(zyrax.waitForLine("application booted")) << zyrax.output();
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(send(fd, "quit\n", 5, MSG_NOSIGNAL), 5);
        close(fd);
        EXPECT_EQ(zyrax.wait(), 0) << zyrax.output();
    }
}

// Connects to a driver socket; replies are read with a deadline, so a test that fails still ends.
int connectDriver(const sockaddr* address, socklen_t size) {
    int fd = socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(fd, address, size) != 0) {
        close(fd);
        return -1;
    }
    timeval limit{30, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return fd;
}

// Sends the text and reads until `lines` reply lines came or the connection ended.
std::string converse(int fd, const std::string& text, size_t lines) {
    (void)!send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    std::string got;
    char buffer[4096];
    while (static_cast<size_t>(std::count(got.begin(), got.end(), '\n')) < lines) {
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        got.append(buffer, static_cast<size_t>(n));
    }
    return got;
}

// A pattern that backtracks without end over a run of "a"s that does not match.
std::string costlyPattern(size_t bytes) {
    std::string pattern;
    while (pattern.size() + 5 <= bytes)
        pattern += "(a+)+";
    return pattern;
}

TEST(DriverRun, ACostlyLogSearchKeepsItsTimeoutAndGivesWayToAnInterrupt) {
    zy::test::TempFolder temp("zyrax-driver-costly");
    std::string path = (temp / "driver.sock").string();
    // Lines of "a"s that end in something else: the patterns below try every way to split them.
    std::string script = (temp / "lines.js").string();
    std::ofstream(script)
        << "var a = new Array(41).join('a');\n"
           "for (var i = 0; i < 20; i++) setTimeout(function () { throw new Error(a + '!'); }, 1);\n";
    ZyraxProcess zyrax({"--data-dir", (temp / "data").string(), "--driver", "unix:" + path},
                       {"ZY_STARTPAGE=" + script});
    ASSERT_TRUE(zyrax.waitForLine("application booted")) << zyrax.output();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    int fd = connectDriver(reinterpret_cast<sockaddr*>(&address), sizeof address);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(converse(fd, "wait-log aaaa!\ntimeout 2000\n", 2).substr(0, 6), "ok [ER");
    // Compiled and tried on each line, a long pattern held the main thread for minutes.
    EXPECT_EQ(converse(fd, "wait-log " + costlyPattern(50000) + "\n", 1),
              "error a pattern is limited to 1024 bytes\n");
    // Each line may take its whole allowance; the search as a whole keeps to the timeout.
    std::string longest = costlyPattern(1024);
    EXPECT_EQ(converse(fd, "wait-log " + longest + "\n", 1),
              "error timed out waiting for a log line matching " + longest + "\n");
    // Told to end in the middle of such a search, the program ends in order.
    ASSERT_EQ(converse(fd, "timeout 600000\n", 1), "ok\n");
    std::string wait = "wait-log " + longest + "\n";
    ASSERT_EQ(send(fd, wait.data(), wait.size(), MSG_NOSIGNAL), static_cast<ssize_t>(wait.size()));
    zyrax.signal(SIGINT);
    EXPECT_EQ(zyrax.wait(), 0) << zyrax.output();
    close(fd);
}

// The line in which a "tcp:" driver tells its port (and its token file), once it has come.
std::string listeningLine(ZyraxProcess& zyrax) {
    if (!zyrax.waitForLine("driver listening on 127.0.0.1:")) return {};
    std::string line;
    for (const std::string& each : zyrax.lines())
        if (each.find("driver listening on 127.0.0.1:") != std::string::npos) line = each;
    return line;
}

int portIn(const std::string& line) {
    return std::stoi(line.substr(line.find("127.0.0.1:") + 10));
}

TEST(DriverRun, ATcpDriverServesAClientThatGivesTheTokenFromItsFile) {
    zy::test::TempFolder temp("zyrax-driver-tcp");
    // The session's runtime folder, where the token is kept: the test's own (mkdtemp makes it 0700).
    zy::test::TempFolder runtime("zyrax-driver-run");
    ZyraxProcess zyrax({"--data-dir", (temp / "data").string(), "--driver", "tcp:0"},
                       {"ZY_STARTPAGE", "XDG_RUNTIME_DIR=" + runtime.string()});
    std::string line = listeningLine(zyrax);
    ASSERT_FALSE(line.empty()) << zyrax.output();
    int port = portIn(line);
    std::string token = zy::test::driverToken(runtime.path(), port);
    ASSERT_EQ(token.size(), 64u);
    EXPECT_NE(line.find(zy::test::driverTokenFile(runtime.path(), port).string()), std::string::npos) << line;
    EXPECT_EQ(line.find(token), std::string::npos) << "the token itself is never logged";
    sockaddr_in address = zy::test::loopback(port);
    auto connectTcp = [&] { return connectDriver(reinterpret_cast<sockaddr*>(&address), sizeof address); };

    int stranger = connectTcp();
    ASSERT_GE(stranger, 0);
    EXPECT_EQ(converse(stranger, "quit\n", 2), "error auth required\n") << "refused, then closed";
    close(stranger);
    int client = connectTcp();
    ASSERT_GE(client, 0);
    EXPECT_EQ(converse(client, "auth " + token + "\nopened-urls\nquit\n", 3), "ok\nok []\nok\n");
    EXPECT_EQ(zyrax.wait(), 0) << zyrax.output();
    close(client);
    EXPECT_FALSE(std::filesystem::exists(zy::test::driverTokenFile(runtime.path(), port)))
        << "the token goes with the instance";
}

TEST(DriverRun, TwoInstancesOnOneDataFolderEachKeepTheirToken) {
    zy::test::TempFolder temp("zyrax-driver-two");
    zy::test::TempFolder runtime("zyrax-driver-run");
    std::vector<std::string> arguments{"--analytics", "off",  "--data-dir", (temp / "data").string(),
                                       "--driver",    "tcp:0"};
    std::vector<std::string> environment{"ZY_STARTPAGE", "XDG_RUNTIME_DIR=" + runtime.string()};
    ZyraxProcess first(arguments, environment);
    std::string firstLine = listeningLine(first);
    ASSERT_FALSE(firstLine.empty()) << first.output();
    ZyraxProcess second(arguments, environment);
    std::string secondLine = listeningLine(second);
    ASSERT_FALSE(secondLine.empty()) << second.output();
    // Each given the token read from the file its instance named, now.
    auto talk = [&](int port, const std::string& commands, size_t lines) {
        sockaddr_in address = zy::test::loopback(port);
        int fd = connectDriver(reinterpret_cast<sockaddr*>(&address), sizeof address);
        if (fd < 0) return std::string("cannot connect");
        std::string got =
            converse(fd, "auth " + zy::test::driverToken(runtime.path(), port) + "\n" + commands, lines);
        close(fd);
        return got;
    };
    EXPECT_EQ(talk(portIn(secondLine), "opened-urls\n", 2), "ok\nok []\n");
    EXPECT_EQ(talk(portIn(firstLine), "opened-urls\nquit\n", 3), "ok\nok []\nok\n");
    EXPECT_EQ(first.wait(), 0) << first.output();
    EXPECT_EQ(talk(portIn(secondLine), "opened-urls\nquit\n", 3), "ok\nok []\nok\n")
        << "the first to end left the other's token";
    EXPECT_EQ(second.wait(), 0) << second.output();
}

} // namespace
