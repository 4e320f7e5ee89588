#include "TempBundle.h"
#include "ZyraxProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <string>
#include <vector>

namespace {

const std::regex kBooted(R"(\[DEBUG\] application booted in [0-9]+\.[0-9]{6} ms)");
const std::regex kStarted(R"(\[INFO\] VuvudidIzerid/1\.0 \([0-9]+\.[0-9]+\.[0-9]+\.[0-9a-f]{7}\))");
// The host reads the stylesheet as the program starts.
const std::regex kStylesheet(R"(\[DEBUG\] reading stylesheet from: .*/stylesheet\.plist)");

// Runs zyrax on a start page until it has booted, then ends it with the signal.
struct StartRun {
    int status;
    std::vector<std::string> lines; // without the start, boot and stylesheet lines
    bool booted;
    std::string output;
};

StartRun runStartPage(const std::string& startPage, int signal = SIGTERM) {
    std::vector<std::string> environment{startPage.empty() ? "ZY_STARTPAGE" : "ZY_STARTPAGE=" + startPage};
    zy::test::TempFolder data("zyrax-start-script-test");
    ZyraxProcess zyrax({"--data-dir", data.string()}, environment);
    StartRun run{-1, {}, false, {}};
    run.booted = zyrax.waitForLine("application booted");
    zyrax.signal(signal);
    run.status = zyrax.wait();
    for (const std::string& line : zyrax.lines()) {
        if (!std::regex_match(line, kBooted) && !std::regex_match(line, kStylesheet) &&
            !std::regex_match(line, kStarted))
            run.lines.push_back(line);
    }
    run.output = zyrax.output();
    return run;
}

TEST(StartScript, LogsWhatBecameOfTheStartScriptAndEndsCleanlyOnASignal) {
    struct Case {
        std::string startPage;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}}, // the embedded app.js
        {kScripts + "good.js", {}},
        {kScripts + "syntax_error.js",
         {"[ERROR] Syntax Error = Unexpected token ';' at syntax_error.js (line 1)",
          "[ERROR] application received error: Unexpected token ';' at syntax_error.js (line 1)"}},
        {kScripts + "script_error.js",
         {"[ERROR] Script Error = Can't find variable: missingFunction at script_error.js (line 2).",
          "[ERROR] application received error: Can't find variable: missingFunction at script_error.js (line "
          "2)"}},
        {kScripts + "no_such_script.js",
         {"[ERROR] error loading path: file://" + kScripts + "no_such_script.js, No such file or directory",
          "[ERROR] application received error: Could not find the file no_such_script.js"}},
        {"../outside.js", {"[ERROR] application received error: Could not find the file outside.js"}},
        // A device file is no script: it would be read without end.
        {"/dev/zero",
         {"[ERROR] error loading path: file:///dev/zero, not a regular file",
          "[ERROR] application received error: Error loading script zero. not a regular file"}},
    };
    for (const Case& c : cases) {
        StartRun run = runStartPage(c.startPage);
        EXPECT_TRUE(run.booted) << c.startPage << ":\n" << run.output;
        EXPECT_EQ(run.status, 0) << c.startPage << ":\n" << run.output;
        if (c.startPage == "../outside.js") {
            ASSERT_FALSE(run.lines.empty());
            EXPECT_TRUE(run.lines[0].starts_with(
                "[ERROR] start page ../outside.js is not inside the application bundle"))
                << run.output;
            run.lines.erase(run.lines.begin());
        }
        EXPECT_EQ(run.lines, c.lines) << c.startPage << ":\n" << run.output;
    }
}

TEST(StartScript, AnInterruptDuringABusyScriptEndsItWithoutTouchingFreedMemory) {
    ZyraxProcess zyrax({"--data-dir", "/tmp/zyrax-start-script-test"},
                       {"ZY_STARTPAGE=" + kScripts + "busy_natives.js"});
    ASSERT_TRUE(zyrax.waitForLine("[ERROR] Invalid type passed to function")) << zyrax.output();
    zyrax.signal(SIGINT);
    EXPECT_EQ(zyrax.wait(), 0) << zyrax.output();
    EXPECT_NE(
        zyrax.output().find("[WARN] the main script did not stop within 3000 ms; ending without clean-up"),
        std::string::npos)
        << zyrax.output();
    EXPECT_EQ(zyrax.output().find("Sanitizer"), std::string::npos) << zyrax.output();
}

TEST(StartScript, AnInterruptEndsItCleanlyToo) {
    StartRun run = runStartPage(kScripts + "good.js", SIGINT);
    EXPECT_TRUE(run.booted) << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(run.lines.empty()) << run.output;
}

} // namespace
