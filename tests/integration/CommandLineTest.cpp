/*
 * Runs the built zyrax binary through the shell with popen and checks its exit status and its
 * combined standard output and error. Most runs pass `--analytics off` first. The tests check that
 * help lists the options, that scripts/run's help names the same options as zyrax's own help, that
 * each bad argument ends with status 2 and a given message, and that a data folder inside the
 * bundle is refused whatever the spelling of its path. Device options are run both until SIGTERM
 * and to the end of an empty driver file.
 */
#include "TempBundle.h"
#include "ZyraxProcess.h"

#include <array>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>

namespace {

// status is -1 when the command could not be started or did not exit normally.
struct ZyraxRun {
    int status;
    std::string output;
};

// The command's status and its standard output and error.
ZyraxRun runCommand(const std::string& command) {
    ZyraxRun run{-1, {}};
    // The shell parses the command, so quoting inside the arguments, such as `--machine ''`,
    // reaches zyrax as one argument, here an empty one.
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        run.output.append(buffer.data(), n);
    int status = pclose(pipe);
    // A run ended by a signal reports -1, never mistaken for an exit code.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Standard error is merged with standard output, so the error messages the tests look for appear
// in `output`.
ZyraxRun runZyrax(const std::string& arguments) {
    // Test runs keep analytics off.
    return runCommand(std::string(ZY_BINARY_DIR) + "/bin/zyrax --analytics off " + arguments + " 2>&1");
}

TEST(CommandLine, HelpListsTheOptions) {
    ZyraxRun run = runZyrax("--help");
    EXPECT_EQ(run.status, 0);
    for (const char* option :
         {"--help", "--idiom", "--system-version", "--screen", "--locale", "--orientation", "--machine",
          "--device-name", "--url-schemes", "--analytics", "--analytics-url"}) {
        EXPECT_NE(run.output.find(option), std::string::npos) << option;
    }
}

// The option names a help text lists, each once: lines that begin "  --name".
std::set<std::string> optionNames(const std::string& help) {
    std::set<std::string> names;
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        // Only lines with exactly two spaces before "--" count; short forms such as "-h" and
        // deeper-indented text are skipped.
        if (!line.starts_with("  --")) continue;
        // The name ends at the first space or '=' after it: "  --screen=WIDTHxHEIGHT  size" gives
        // "--screen". A line with neither keeps the whole rest of the line.
        names.insert(line.substr(2, line.find_first_of(" =", 2) - 2));
    }
    return names;
}

// scripts/run --help (or -h) answers at once on a fresh clone, installing and building nothing,
// and lists zyrax's own options (the README's table, which must keep up with zyrax).
TEST(CommandLine, TheRunScriptsHelpListsZyraxsOwnOptions) {
    zy::test::TempFolder clone("zyrax-cli-clone");
    std::filesystem::create_directories(clone / "scripts");
    std::filesystem::copy_file(std::string(ZY_SOURCE_DIR) + "/scripts/run", clone / "scripts/run");
    std::filesystem::copy_file(std::string(ZY_SOURCE_DIR) + "/README.md", clone / "README.md");
    // zyrax's own help is the reference that the copied script must match.
    std::set<std::string> zyraxOptions = optionNames(runZyrax("--help").output);
    for (const char* asked : {"--help", "-h"}) {
        SCOPED_TRACE(asked);
        ZyraxRun run = runCommand("bash " + (clone / "scripts/run").string() + " " + asked + " 2>&1");
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_TRUE(run.output.starts_with("Usage: scripts/run")) << run.output;
        std::set<std::string> listed = optionNames(run.output);
        EXPECT_EQ(listed, zyraxOptions) << run.output;
        // More than 10 names are required, so two empty sets can never pass as equal.
        EXPECT_GT(listed.size(), 10u);
        // The clone holds only the two copied entries, scripts and README.md; a third would mean
        // the script built or installed something.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(clone.path()),
                                std::filesystem::directory_iterator()),
                  2)
            << "nothing was built";
    }
}

TEST(CommandLine, BadArgumentsAreRefusedWithAClearError) {
    struct Case {
        const char* arguments;
        const char* message;
    } cases[] = {
        {"--nonsense", "unknown option '--nonsense'"},
        {"--idiom", "needs a value"},
        {"--idiom tablet", "idiom must be phone or pad"},
        {"--screen 320", "screen must be WIDTHxHEIGHT"},
        {"--screen 0x480", "screen width must be a positive number"},
        {"--orientation sideways", "orientation must be"},
        {"--help=yes", "takes no value"},
        {"--bundle /no/such/folder", "--bundle: not a folder: /no/such/folder"},
        {"--machine ''", "--machine: machine must not be empty"},
        {"--url-schemes 'http,a b'", "--url-schemes: not a URL scheme: a b"},
        {"--url-schemes http,-x", "--url-schemes: not a URL scheme: -x"},
        {"--analytics maybe", "--analytics: analytics must be on or off"},
        {"--analytics-url http://example.com/p/v2/mobile-track",
         "--analytics-url: the analytics endpoint must be https, or http to this machine"},
        {"--analytics-url 'not a url'", "the analytics endpoint must be https"},
    };
    for (const Case& c : cases) {
        ZyraxRun run = runZyrax(c.arguments);
        // Every refused argument must end with status 2, not 1 or a crash.
        EXPECT_EQ(run.status, 2) << c.arguments;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << c.arguments << ": " << run.output;
    }
}

TEST(CommandLine, ADataFolderInsideTheBundleIsRefused) {
    zy::test::TempFolder root("zyrax-cli-test");
    std::filesystem::create_directories(root / "bundle/sub");
    // The link reaches the bundle under another name, and the paths with ".." reach it through
    // other folders; all must be resolved to be refused.
    std::filesystem::create_symlink(root / "bundle", root / "link");
    std::string b = (root / "bundle").string();
    std::string r = root.string();
    struct Case {
        std::string arguments;
        bool refused;
    } cases[] = {
        {"--bundle " + b + " --data-dir " + b, true},
        {"--bundle " + b + "/ --data-dir " + b, true},
        {"--bundle " + b + " --data-dir " + b + "/data", true},
        {"--bundle " + b + " --data-dir " + r + "/link/new/data/", true},
        {"--bundle " + r + "/link --data-dir " + b + "/sub/../data", true},
        {"--data-dir " + r + "/other/../bundle/x --bundle " + b, true},
        // Beside the bundle, even under a name it begins with, is allowed.
        {"--bundle " + b + " --data-dir " + b + "-data --help", false},
    };
    // The one allowed case carries `--help`, so it prints its help and exits with status 0 without
    // running.
    for (const Case& c : cases) {
        // A run let through ends with its (empty) command file.
        ZyraxRun run = runZyrax(c.arguments + (c.refused ? " --driver /dev/null" : ""));
        // A refusal is recognised by its message alone; the status is checked separately below.
        bool refused = run.output.find("--data-dir: must not lie inside the bundle") != std::string::npos;
        EXPECT_EQ(refused, c.refused) << c.arguments << ": " << run.output;
        EXPECT_EQ(run.status, c.refused ? 2 : 0) << c.arguments;
    }
    // No case, refused or not, may create the data folder inside the bundle.
    EXPECT_FALSE(std::filesystem::exists(root / "bundle/data")) << "nothing was made inside the bundle";
}

TEST(CommandLine, RunsWithDeviceOptionsUntilTerminated) {
    zy::test::TempFolder data("zyrax-cli-test");
    ZyraxProcess zyrax({"--idiom", "pad", "--screen=768x1024", "--locale", "ja_JP", "--languages", "ja,en",
                        "--data-dir", data.string()},
                       {"ZY_STARTPAGE"});
    // The run counts as started once "application booted" is printed; only then is it terminated.
    EXPECT_TRUE(zyrax.waitForLine("application booted")) << zyrax.output();
    zyrax.signal(SIGTERM);
    EXPECT_EQ(zyrax.wait(), 0) << zyrax.output();
}

TEST(CommandLine, RunsAndExitsCleanlyWithDeviceOptions) {
    zy::test::TempFolder data("zyrax-cli-test");
    // The same options end on their own here: the empty driver file at /dev/null leaves nothing to
    // do, and the exit status must be 0.
    ZyraxRun run = runZyrax("--idiom pad --screen=768x1024 --locale ja_JP --languages ja,en --data-dir " +
                            data.string() + " --driver /dev/null");
    EXPECT_EQ(run.status, 0) << run.output;
}

} // namespace
