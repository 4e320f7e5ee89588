/*
 * Tests for logging and formatting: how log lines get a level tag, how LogCapture scopes collect
 * them, how observers behave when they log or remove themselves, and how formatValues maps
 * printf-style conversions onto Value arguments. While alive, a LogCapture records lines, and the
 * innermost one takes them. The observer test uses two latches to hold one observer call open on a
 * logger thread while removeLogObserver runs on the test thread.
 */
#include "platform/base/Latch.h"
#include "platform/base/Log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace zy {
namespace {

TEST(Log, MessagesWithoutATagBecomeDebugLines) {
    LogCapture capture;
    // A line starting with a bracketed tag keeps it; anything else, including an empty message or
    // a tag after a space, gets "[DEBUG] " in front. logMessage takes its text as is, so "%" is
    // not a conversion.
    log("[ERROR] something %@", Value("broke"));
    log("plain message");
    log("");
    log(" [INFO] leading space is not a tag");
    logMessage("[WARN] 100% literal, not a format");
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{"[ERROR] something broke", "[DEBUG] plain message", "[DEBUG] ",
                                        "[DEBUG]  [INFO] leading space is not a tag",
                                        "[WARN] 100% literal, not a format"}));
}

TEST(Log, InnermostCaptureWins) {
    LogCapture outer;
    {
        LogCapture inner;
        log("[INFO] inner");
        // The inner capture gets the inner line, and the outer one, checked after, must not have
        // it.
        EXPECT_EQ(inner.lines().size(), 1u);
    }
    log("[INFO] outer");
    EXPECT_EQ(outer.lines(), std::vector<std::string>{"[INFO] outer"});
}

TEST(Log, ObserversMayLogAndRemoveThemselvesAndRemovalWaitsForACallInProgress) {
    LogCapture capture;
    // An observer that logs does not hear its own line, and one may remove itself as it runs.
    std::vector<std::string> heard;
    LogObserverToken self = 0;
    // self is still 0 when the observer is added and is set from the returned token; the callback
    // reads it by reference only when it later runs.
    self = addLogObserver([&](const std::string& line) {
        heard.push_back(line);
        log("[INFO] heard %@", line);
        if (line == "[INFO] last") removeLogObserver(self);
    });
    log("[INFO] first");
    log("[INFO] last");
    log("[INFO] unheard");
    EXPECT_EQ(heard, (std::vector<std::string>{"[INFO] first", "[INFO] last"}));
    // The observer does not hear its own "heard" lines, so heard has only the two test lines,
    // while the capture still gets both.
    EXPECT_EQ(capture.count("[INFO] heard"), 2u);

    // Removal from another thread returns only once the call in progress has ended.
    auto entered = Latch::create();
    auto release = Latch::create();
    std::atomic<bool> calling{false};
    LogObserverToken slow = addLogObserver([&](const std::string& line) {
        // Only the slow line blocks; any other line logged meanwhile returns at once.
        if (line != "[INFO] slow") return;
        calling = true;
        entered->open();
        release->waitFor(std::chrono::seconds(20));
        calling = false;
    });
    std::thread logger([] { log("[INFO] slow"); });
    ASSERT_TRUE(entered->waitFor(std::chrono::seconds(20)));
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // lets the removal start waiting
        release->open();
    });
    // Removal must block until release opens and the callback returns, so calling is false when it
    // comes back.
    removeLogObserver(slow);
    EXPECT_FALSE(calling);
    logger.join();
    opener.join();
}

TEST(Format, ConversionsTakeTheNextValueAsTheirKind) {
    // Each conversion reads the next Value as its kind: a double under %d truncates to 2, a string
    // under %d gives 0, and a number under %s prints as text. Missing values print as nothing, %n
    // takes no value and prints nothing, the unknown %y prints nothing, and a trailing lone %
    // stays.
    struct Case {
        const char* format;
        std::vector<Value> values;
        const char* expected;
    } cases[] = {
        {"%d items", {Value(3)}, "3 items"},
        {"%d", {Value(2.9)}, "2"},
        {"%5d|%-5d|%05d", {Value(42), Value(42), Value(42)}, "   42|42   |00042"},
        {"%f ms", {Value(1.5)}, "1.500000 ms"},
        {"%.2f", {Value(3.14159)}, "3.14"},
        {"%x %X %o", {Value(255), Value(255), Value(8)}, "ff FF 10"},
        {"%s and %@", {Value("text"), Value(Array::create())}, "text and (\n)"},
        {"%@", {Value(7)}, "7"},
        {"%ld %lu %lld", {Value(1L), Value(2UL), Value(3LL)}, "1 2 3"},
        {"%c", {Value(static_cast<int>('A'))}, "A"},
        {"100%%", {}, "100%"},
        {"%d %d %d", {Value(1)}, "1  "},
        {"%n%d", {Value(5)}, "5"},
        {"%s", {Value(12)}, "12"},
        {"%d", {Value("12")}, "0"},
        {"%.3s", {Value("abcdef")}, "abc"},
        {"tail %", {}, "tail %"},
        {"%y", {Value(1)}, ""},
        {"%e", {Value(1234.5)}, "1.234500e+03"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatValues(c.format, c.values.data(), c.values.size()), c.expected) << c.format;
    }
    // format takes plain C++ arguments, here a std::string for %@ and a double for %f.
    EXPECT_EQ(format("%@ booted in %f ms", std::string("app"), 12.25), "app booted in 12.250000 ms");
}

} // namespace
} // namespace zy
