/*
 * Integration tests that start the program as a child process through ZyraxProcess, wait for a log
 * line, stop it by a signal or by driver commands, and then check its exit status and logged
 * lines. Each test follows the same order: it waits for a line first, then signals, then calls
 * wait(), and only then reads lines(). The two bundle tests share bootBundle, which boots a given
 * bundle folder and returns its log. kStartLine and kBootLine are the exact start line and the
 * boot line pattern that the first test looks for.
 */
#include "ZyraxProcess.h"

#include "Classes/support/BuildInfo.h"
#include "PropertyListFixtures.h"
#include "TempBundle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Built from the build's version and hash constants, so the exact-match count below follows
// whatever build is under test.
const std::string kStartLine =
    std::string("[INFO] VuvudidIzerid/1.0 (") + zy::build::kVersion + "." + zy::build::kBuildHash + ")";
// regex_match must cover the whole line, so the time needs exactly six decimals: "booted in
// 12.345678 ms" matches, but "booted in 12.34 ms" does not.
const std::regex kBootLine(R"(\[DEBUG\] application booted in [0-9]+\.[0-9]{6} ms)");

// Runs start.js from BUNDLE until it has booted, stops it, and gives its log lines.
std::vector<std::string> bootBundle(const zy::test::TempFolder& temp, const std::filesystem::path& bundle) {
    // The start page is named without a folder; the test that runs it expects it to be read from
    // BUNDLE.
    ZyraxProcess zyrax({"--data-dir", (temp / "data").string(), "--bundle", bundle.string()},
                       {"ZY_STARTPAGE=start.js"});
    // EXPECT, not ASSERT: a gtest ASSERT cannot be used in a function that returns a value, and
    // the process must still be signalled and reaped.
    EXPECT_TRUE(zyrax.waitForLine("application booted")) << zyrax.output();
    zyrax.signal(SIGTERM);
    EXPECT_EQ(zyrax.wait(), 0) << zyrax.output();
    return zyrax.lines();
}

// The whole log, for a failure's message.
std::string joined(const std::vector<std::string>& lines) {
    // Each line gets its own newline, so an empty log gives an empty string.
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

TEST(StartUp, LogsTheStartAndBootLinesAndEndsCleanlyOnAnInterrupt) {
    zy::test::TempFolder temp("zyrax-start-up-test");
    ZyraxProcess zyrax({"--data-dir", (temp / "data").string()}, {"ZY_STARTPAGE"});
    // ASSERT here, because every check below reads lines that only exist after boot.
    ASSERT_TRUE(zyrax.waitForLine("application booted")) << zyrax.output();
    // SIGINT, unlike the SIGTERM used elsewhere, must also end the program with status 0.
    zyrax.signal(SIGINT);
    EXPECT_EQ(zyrax.wait(), 0) << zyrax.output();

    const auto& lines = zyrax.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), kStartLine), 1) << zyrax.output();
    auto start = std::find(lines.begin(), lines.end(), kStartLine);
    auto boot = std::find_if(lines.begin(), lines.end(),
                             [](const std::string& l) { return std::regex_match(l, kBootLine); });
    ASSERT_NE(boot, lines.end()) << zyrax.output();
    // If the start line were absent, start would equal end, which lies after boot, so this check
    // would fail as well.
    EXPECT_LT(start, boot) << zyrax.output();
    for (const std::string& line : lines) {
        // Any line with an error or warning prefix fails, so a clean start logs neither.
        EXPECT_FALSE(line.starts_with("[ERROR]") || line.starts_with("[WARN]")) << line;
    }
}

TEST(StartUp, TheBundleOptionNamesTheFolderTheStartScriptAndStylesheetComeFrom) {
    zy::test::TempFolder temp("zyrax-start-up-test");
    std::filesystem::path bundle = temp / "bundle";
    std::filesystem::create_directories(bundle);
    // The script calls a function that does not exist, so the resulting script error shows that
    // this particular start.js was run.
    std::ofstream(bundle / "start.js") << "fromTheChosenBundle();\n";
    const std::vector<std::string> lines = bootBundle(temp, bundle);
    auto has = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(has("[ERROR] Script Error = Can't find variable: fromTheChosenBundle at start.js (line 1)."))
        << joined(lines);
    // No stylesheet is written; the check only needs the path that is read to lie inside the
    // chosen bundle.
    EXPECT_TRUE(has("[DEBUG] reading stylesheet from: " + (bundle / "stylesheet.plist").string()))
        << joined(lines);
}

// A settings file nested past the limit of a read (it used to overflow the stack at every start)
// is set aside with a warning naming both paths; the run goes on with defaults and the next one
// starts clean.
TEST(StartUp, ARefusedSettingsFileIsSetAsideAndTheRunGoesOnWithDefaults) {
    zy::test::TempFolder temp("zyrax-start-up-test");
    std::filesystem::path data = temp / "data", settings = data / "settings.plist";
    std::filesystem::create_directories(data);
    std::ofstream(settings) << zy::test::nestedXmlList(100000);
    std::string setAside;
    // Both runs share one data folder: the first must warn and move the file, and the second must
    // start without any warning.
    for (int run = 0; run < 2; ++run) {
        ZyraxProcess zyrax({"--data-dir", data.string()}, {"ZY_STARTPAGE=" + kScripts + "good.js"});
        ASSERT_TRUE(zyrax.waitForLine("application booted")) << zyrax.output();
        zyrax.signal(SIGTERM);
        EXPECT_EQ(zyrax.wait(), 0) << zyrax.output();
        const std::string warning = "[WARN] settings file " + settings.string() +
                                    " refused (nesting deeper than 512 levels); set aside as ";
        auto warned = std::find_if(zyrax.lines().begin(), zyrax.lines().end(),
                                   [&](const std::string& line) { return line.starts_with(warning); });
        // The second run breaks before reassigning setAside, so setAside keeps the path reported
        // by the first run.
        if (run == 1) {
            EXPECT_EQ(warned, zyrax.lines().end()) << zyrax.output();
            break;
        }
        ASSERT_NE(warned, zyrax.lines().end()) << zyrax.output();
        // Takes the text between the warning prefix and the next ';'. For example, "…set aside as
        // /d/settings.plist.refused-X; …" gives "/d/settings.plist.refused-X".
        setAside = warned->substr(warning.size(), warned->find(';', warning.size()) - warning.size());
        EXPECT_TRUE(setAside.starts_with(settings.string() + ".refused-")) << *warned;
        // A size equal to the content written shows that the file was moved whole.
        EXPECT_EQ(std::filesystem::file_size(setAside), zy::test::nestedXmlList(100000).size());
    }
    // The set-aside copy survives the second run.
    EXPECT_TRUE(std::filesystem::exists(setAside));
}

// A stylesheet and a strings table past the limits are each refused with an error, and the run
// goes on as if they were missing: L() gives the default it is handed.
TEST(StartUp, ARefusedStylesheetOrStringsTableLogsAnErrorAndCountsAsMissing) {
    zy::test::TempFolder temp("zyrax-start-up-test");
    std::filesystem::path bundle = temp / "bundle";
    std::filesystem::create_directories(bundle / "en.lproj");
    // The error message carries L()'s result, so a logged "fallback" shows that the strings table
    // gave no text.
    std::ofstream(bundle / "start.js") << "throw new Error('texts: ' + L('greeting', 'fallback'));\n";
    std::ofstream(bundle / "stylesheet.plist") << zy::test::nestedXmlList(100000);
    std::ofstream(bundle / "en.lproj" / "Localizable.strings") << zy::test::nestedXmlList(100000);
    const std::vector<std::string> lines = bootBundle(temp, bundle);
    auto has = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(has("[ERROR] stylesheet " + (bundle / "stylesheet.plist").string() +
                    " refused (nesting deeper than 512 levels); no styles are used"))
        << joined(lines);
    // The strings table is named relative to the bundle, while the stylesheet above is named by
    // its full path.
    EXPECT_TRUE(has(
        "[ERROR] strings table en.lproj/Localizable.strings refused (nesting deeper than 512 levels); its "
        "texts are not used"))
        << joined(lines);
    EXPECT_TRUE(has("[ERROR] Script Error = texts: fallback at start.js (line 1).")) << joined(lines);
}

TEST(StartUp, TheDriversLifecycleCommandsAreAnsweredAndQuitEndsItCleanly) {
    zy::test::TempFolder temp("zyrax-start-up-test");
    std::filesystem::path commands = temp / "commands";
    // Five commands: wait for boot, then suspend, resume, memory-warning and quit. No signal is
    // sent, so quit alone must end the process.
    std::ofstream(commands) << "wait-log application booted\nsuspend\nresume\nmemory-warning\nquit\n";
    ZyraxProcess zyrax({"--data-dir", (temp / "data").string(), "--driver", commands.string()},
                       {"ZY_STARTPAGE"});
    EXPECT_EQ(zyrax.wait(), 0) << zyrax.output();
    const auto& lines = zyrax.lines();
    auto replies =
        std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("ok"); });
    // One "ok" per command; any other line starting with "ok" would also count here.
    EXPECT_EQ(replies, 5) << zyrax.output();
}

} // namespace
