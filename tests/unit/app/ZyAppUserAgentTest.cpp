/*
 * Tests ZyApp::userAgent. Its text is the product name and build version, then the device's model,
 * system version, the fixed "iPhone OS" and the locale. It is built once per app, gives the same
 * text to concurrent first callers, and scripts read it as userAgent on both the Zy and Zyrax
 * objects.
 */
#include "ZyAppTestSupport.h"

#include "Classes/support/BuildInfo.h"

#include <thread>

namespace zy {
namespace {

using namespace zy::test;

// Builds a profile with only the four fields the user agent reads.
DeviceProfile device(const char* model, const char* system, const char* locale, DeviceIdiom idiom) {
    DeviceProfile profile;
    profile.model = model;
    profile.systemVersion = system;
    profile.locale = locale;
    profile.idiom = idiom;
    return profile;
}

TEST_F(ZyAppTest, TheUserAgentNamesTheRuntimeAndTheDevice) {
    std::string product = std::string("Corvalen Zyrax/") + build::kVersion;
    struct Case {
        DeviceProfile profile;
        std::string expected;
    } cases[] = {
        {device("iPhone", "4.2", "ja_JP", DeviceIdiom::Phone), product + " (iPhone/4.2; iPhone OS; ja_JP;)"},
        {device("iPad", "3.2", "en_US", DeviceIdiom::Pad), product + " (iPad/3.2; iPhone OS; en_US;)"},
    };
    for (const Case& c : cases) {
        // setDevice also clears the cached device facts and resets the platform application, so
        // the app made next reads this profile.
        setDevice(c.profile);
        Ref<ZyApp> app = makeApp();
        EXPECT_EQ(app->userAgent(), c.expected);
        // Made once: a later change of locale does not show.
        DeviceProfile changed = c.profile;
        changed.locale = "de_DE";
        DeviceProfile::setCurrent(changed);
        EXPECT_EQ(app->userAgent(), c.expected);
    }
}

TEST_F(ZyAppTest, TheUserAgentIsMadeOnceWhicheverThreadAsksFirst) {
    setDevice(device("iPhone", "4.2", "ja_JP", DeviceIdiom::Phone));
    Ref<ZyApp> app = makeApp();
    // All eight threads block on this latch, so their first calls to userAgent race; each result
    // must match the value read afterwards on one thread.
    Ref<Latch> go = Latch::create();
    std::vector<std::string> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&, i] {
            go->wait();
            seen[i] = app->userAgent();
        });
    }
    go->open();
    for (auto& thread : threads)
        thread.join();
    for (const std::string& text : seen)
        EXPECT_EQ(text, app->userAgent());
}

TEST_F(ZyAppTest, ScriptsReadTheUserAgentFromTheNamespaceObject) {
    DeviceProfile profile = device("iPhone", "4.2", "ja_JP", DeviceIdiom::Phone);
    setDevice(profile);
    Ref<ZyApp> app = launch();
    RefPtr<QuorlContext> context = app->mainBridge()->quorlContext();
    // The script evaluates on the main script's thread, which only exists once launch has booted
    // it.
    EXPECT_EQ(evalOnScriptThread(*context, "Zy.userAgent"), app->userAgent());
    EXPECT_EQ(evalOnScriptThread(*context, "Zyrax.userAgent"), app->userAgent());
}

} // namespace
} // namespace zy
