/*
 * Runs the zyrax program on start scripts and checks what it logs and how it ends. runStartPage
 * starts it with a fresh data folder and the start page in the environment, waits for the boot
 * line, sends a signal, then keeps the exit status and the log lines minus the lines every run
 * writes. The first tests compare those lines with what each start page should leave and check
 * that SIGTERM and SIGINT end the program with status 0, even while a script is busy. The last one
 * drives a bundle whose main script includes and requires a pipe, a folder, a missing file and,
 * where allowed, a device, and reports every error it caught in one line.
 */
#include "TempBundle.h"
#include "ZyraxProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <vector>

namespace {

// regex_match needs the whole line to match, so the time must carry exactly six decimals, as in
// "application booted in 12.345678 ms".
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
    // An empty start page sets the bare name with no "=", the case the table calls the embedded
    // app.js.
    std::vector<std::string> environment{startPage.empty() ? "ZY_STARTPAGE" : "ZY_STARTPAGE=" + startPage};
    zy::test::TempFolder data("zyrax-start-script-test");
    ZyraxProcess zyrax({"--data-dir", data.string()}, environment);
    StartRun run{-1, {}, false, {}};
    // The signal is sent even when the boot line never came, so a failed boot still ends the
    // process and its output can be shown.
    run.booted = zyrax.waitForLine("application booted");
    zyrax.signal(signal);
    run.status = zyrax.wait();
    for (const std::string& line : zyrax.lines()) {
        // Only lines matching one of the three patterns in full are dropped; everything else,
        // errors included, reaches run.lines in log order.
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
        // This case's first line goes on past a fixed start, so only its start is checked; it is
        // removed before the rest is compared with the table.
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
    // Waiting for this error means the interrupt lands while busy_natives.js is still running.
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

// Zy.include and require of what is no regular file raise, as for a missing file, and the
// script goes on: a named pipe is never waited on, a device never read.
TEST(StartScript, IncludeAndRequireRaiseForWhatIsNoRegularFile) {
    zy::test::TempFolder temp("zyrax-script-files");
    std::filesystem::path bundle = temp / "bundle";
    // A directory with a script's name, so a name lookup alone would find it.
    std::filesystem::create_directories(bundle / "folder.js");
    // A named pipe with no writer: opening it for reading would block, which is why it must never
    // be waited on.
    ASSERT_EQ(mkfifo((bundle / "pipe.js").c_str(), 0600), 0);
    struct Case {
        std::string name;
        std::string included; // what Zy.include raises
        std::string required; // what require raises
    };
    std::vector<Case> cases{
        {"pipe", "Error loading script pipe.js. not a regular file",
         "Error loading module pipe. not a regular file"},
        {"folder", "Error loading script folder.js. Is a directory",
         "Error loading module folder. Is a directory"},
        {"missing", "Could not find the file missing.js", "Couldn't find module: missing"},
    };
    // A device of our own needs the right to make one; /dev/zero as the start script stands in
    // for it above.
    if (mknod((bundle / "null.js").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0)
        cases.push_back({"null", "Error loading script null.js. not a regular file",
                         "Error loading module null. not a regular file"});
    else
        std::cout << "no device row: mknod is not allowed here\n";
    // For the cases pipe and folder, names becomes "'pipe', 'folder'" and expected lists the
    // include then the require message of each, all joined by "; ".
    std::string names, expected;
    for (const Case& c : cases) {
        names += (names.empty() ? "'" : ", '") + c.name + "'";
        expected += (expected.empty() ? "" : "; ") + c.included + "; " + c.required;
    }
    std::ofstream(bundle / "main.js")
        << "var seen = [];\n"
           "["
        << names
        << "].forEach(function (name) {\n"
           "    try { Zy.include(name + '.js'); seen.push('included ' + name); } catch (e) { "
           "seen.push(e.message); }\n"
           "    try { require(name); seen.push('required ' + name); } catch (e) { seen.push(e.message); }\n"
           "});\n"
           "setTimeout(function () { throw new Error('files: ' + seen.join('; ')); }, 0);\n";
    // The script's timer throws one "files:" error once both loops are done; the driver waits for
    // that log line and then quits.
    std::vector<std::string> arguments = drivenRun(temp.path(), "timeout 10000\nwait-log files:\nquit\n");
    arguments.insert(arguments.end(), {"--bundle", bundle.string()});
    ZyraxProcess zyrax(arguments, {"ZY_STARTPAGE=main.js"});
    EXPECT_EQ(zyrax.wait(), 0) << zyrax.output();
    // Exactly one announcement, with every caught message in case order, shows that each include
    // and require raised and the script went on.
    EXPECT_EQ(zyrax.announced("files"), std::vector<std::string>{expected}) << zyrax.output();
    // The absence of this warning shows that the main script stopped in time, so no pipe or device
    // read held it.
    EXPECT_EQ(zyrax.output().find("did not stop"), std::string::npos) << zyrax.output();
}

} // namespace
