/*
 * Tests how the canvas server URL is chosen: which texts count as a server URL, the order in which
 * a process-wide override, the value stored in Settings and the built-in default are consulted,
 * and the warning logged when a stored value is unusable. The override is shared between tests, so
 * each test that relies on it first clears it with setOverride(std::nullopt), and the order test
 * clears it again at its end so later tests see the stored value.
 */
#include "Classes/support/CanvasServerSetting.h"

#include "platform/base/Log.h"

#include <gtest/gtest.h>

namespace zy {
namespace {

// The cases show that the scheme is compared without regard to case and that user, port, query and
// fragment are accepted, while an empty host, a space in the host and the other schemes listed are
// refused.
TEST(CanvasServerSetting, OnlyHttpAndHttpsURLsWithAHostServe) {
    struct Case {
        const char* text;
        bool serves;
    } cases[] = {
        {"http://127.0.0.1:8080/", true},
        {"https://canvas.example/list", true},
        {"HTTP://Canvas.Example", true},
        {"http://user@host:81/x?y#z", true},
        {"ftp://canvas.example/", false},
        {"file:///tmp/list", false},
        {"canvas.example/list", false},
        {"", false},
        {"http://", false},
        {"http:///path", false},
        {"http://a b/", false},
        {"velmora://c1", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CanvasServerSetting::isServerURL(c.text), c.serves) << c.text;
}

TEST(CanvasServerSetting, TheOverrideComesBeforeTheStoredValueWhichComesBeforeTheDefault) {
    Settings settings;
    CanvasServerSetting::setOverride(std::nullopt);
    EXPECT_EQ(CanvasServerSetting::url(settings), "http://127.0.0.1:8080/");
    settings.set(CanvasServerSetting::kSettingKey, Value("https://stored.example/"));
    EXPECT_EQ(CanvasServerSetting::url(settings), "https://stored.example/");
    CanvasServerSetting::setOverride("http://given.example:9/");
    EXPECT_EQ(CanvasServerSetting::url(settings), "http://given.example:9/");
    EXPECT_EQ(settings.get(CanvasServerSetting::kSettingKey).string(), "https://stored.example/")
        << "the override is never stored";
    CanvasServerSetting::setOverride(std::nullopt);
}

// Three calls with the same bad value log one warning in total, and storing a different bad value
// (the number 42) logs a second one.
TEST(CanvasServerSetting, AStoredValueThatIsNoServerURLWarnsOnceAndTheDefaultServes) {
    Settings settings;
    CanvasServerSetting::setOverride(std::nullopt);
    LogCapture log;
    settings.set(CanvasServerSetting::kSettingKey, Value("ftp://stored.example/"));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(CanvasServerSetting::url(settings), "http://127.0.0.1:8080/");
    EXPECT_EQ(log.count("[WARN]"), 1u) << log.text();
    EXPECT_TRUE(log.contains("[WARN] CanvasServerURL in the settings is not an http or https URL: "
                             "ftp://stored.example/; using http://127.0.0.1:8080/"))
        << log.text();

    settings.set(CanvasServerSetting::kSettingKey, Value(42));
    EXPECT_EQ(CanvasServerSetting::url(settings), "http://127.0.0.1:8080/");
    EXPECT_EQ(log.count("[WARN]"), 2u) << "another bad value warns again";
}

} // namespace
} // namespace zy
