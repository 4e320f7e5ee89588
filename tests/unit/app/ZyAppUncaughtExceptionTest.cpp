/*
 * Tests ZyApp's handling of uncaught exceptions. With the handler installed, an exception that
 * escapes a thread logs an error line with a stack trace before the process dies. Calling
 * logUncaughtException again while its own message is being logged exits with status 1. A single
 * call logs exactly one message and leaves the handler ready for the next.
 */
#include "Classes/app/ZyApp.h"
#include "platform/base/Log.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace zy {
namespace {

TEST(ZyAppUncaughtException, IsLoggedWithItsStackTraceBeforeTheProcessEnds) {
    // The threadsafe style re-runs the test binary for the dying child, which suits a statement
    // that starts a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            ZyApp::installUncaughtExceptionHandler();
            std::thread([] { throw std::runtime_error("nobody catches this"); }).join();
        },
        "\\[ERROR\\] The application has crashed with an unhandled exception\\. Stack trace:\n\n.*\n\n");
}

TEST(ZyAppUncaughtException, ASecondOneWhileLoggingEndsTheProcessWithStatus1) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            addLogObserver([](const std::string&) { ZyApp::logUncaughtException(); });
            ZyApp::logUncaughtException();
            std::exit(0); // not reached
        },
        testing::ExitedWithCode(1), "");
}

TEST(ZyAppUncaughtException, TheTraceIsOneMessageOfSymbolLines) {
    LogCapture capture;
    ZyApp::logUncaughtException();
    ASSERT_EQ(capture.lines().size(), 1u);
    std::string text = capture.lines()[0];
    EXPECT_TRUE(text.starts_with(
        "[ERROR] The application has crashed with an unhandled exception. Stack trace:\n\n"));
    EXPECT_TRUE(text.ends_with("\n\n"));
    // The header holds two newlines and the ending two more, so a count above four needs at least
    // one symbol line in between.
    EXPECT_GT(std::count(text.begin(), text.end(), '\n'), 4) << text;
    // Handled and done: the next one is logged again rather than ending the process.
    ZyApp::logUncaughtException();
    EXPECT_EQ(capture.lines().size(), 2u);
}

} // namespace
} // namespace zy
