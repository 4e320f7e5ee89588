/*
 * A gtest fixture that gives each test a fresh folder under /tmp, a main bundle whose resources
 * are that folder's "bundle", an English device profile and the shared locale set to "en". Tests
 * write files into the folder, boot script bridges on them and evaluate expressions through those
 * bridges. TearDown shuts down every booted bridge and waits for it and its script context to end.
 * Only then does it put back the saved resource path and device profile and remove the folder.
 */
#pragma once

#include "Classes/core/QuorlBridge.h"
#include "Classes/core/ZyLocale.h"
#include "CoreTestSupport.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DeviceProfile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace zy::test {

namespace fs = std::filesystem;

// A temporary application bundle as the main bundle, an English device, and the shared
// locale reset to English over that bundle.
class ScriptBundleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the XXXXXX in place, so the array must be writable.
        char pattern[] = "/tmp/zyrax-globals-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        fs::create_directories(m_root / "bundle");
        m_savedResources = Bundle::main().resourcePath();
        Bundle::main().setResourcePath(m_root / "bundle");
        m_savedProfile = DeviceProfile::current();
        DeviceProfile profile = m_savedProfile;
        profile.locale = "en_US";
        profile.preferredLanguages = {"en"};
        DeviceProfile::setCurrent(profile);
        ZyLocale::instance().setLocale("en");
    }
    void TearDown() override {
        for (auto& bridge : m_bridges) {
            // The context is taken before shutdown so its end can be awaited afterwards; a bridge
            // may have none.
            RefPtr<QuorlContext> context = bridge->quorlContext();
            auto stopped = Latch::create();
            bridge->shutdown(stopped);
            EXPECT_TRUE(stopped->waitFor(kPatience));
            if (context) {
                EXPECT_TRUE(context->endedLatch()->waitFor(kPatience));
            }
        }
        m_bridges.clear();
        Bundle::main().setResourcePath(m_savedResources);
        DeviceProfile::setCurrent(m_savedProfile);
        ZyLocale::instance().setLocale("en");
        std::error_code ec;
        // The error_code form keeps a failed removal from throwing during TearDown.
        fs::remove_all(m_root, ec);
    }

    // Writes raw bytes at a path relative to the root, making parent folders first, and returns
    // the full path.
    fs::path write(const std::string& relative, const std::string& text) {
        fs::path path = m_root / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // A bridge that has run the script at the path.
    QuorlBridge& boot(const fs::path& script) {
        Ref<QuorlBridge> bridge = QuorlBridge::create();
        auto booted = Latch::create();
        // The boot callback only opens the latch, so the wait below ends once the script has run;
        // the options are an empty dictionary.
        bridge->boot([booted](Bridge&) { booted->open(); }, script.string(), Dictionary::create());
        EXPECT_TRUE(booted->waitFor(kPatience));
        // Kept so that TearDown shuts the bridge down.
        m_bridges.push_back(bridge);
        return bridge.get();
    }

    // Starts from the profile saved in SetUp, so only the locale and languages differ from the
    // real device.
    void useDevice(const std::string& locale, std::vector<std::string> languages) {
        DeviceProfile profile = m_savedProfile;
        profile.locale = locale;
        profile.preferredLanguages = std::move(languages);
        DeviceProfile::setCurrent(profile);
    }

    // The expression's value as text, or "threw: " and the message of what it throws.
    static std::string attempt(QuorlBridge& bridge, const std::string& expression) {
        // Wraps the expression in a function with a try, so a throw comes back as text instead of
        // failing the evaluation.
        return eval(bridge, "(function () { try { return String(" + expression +
                                "); } catch (e) { return 'threw: ' + e.message; } })()");
    }

    static std::string eval(QuorlBridge& bridge, const std::string& code) { return evalOnBridge(bridge, code); }

    fs::path m_root;
    fs::path m_savedResources;
    DeviceProfile m_savedProfile;
    std::vector<Ref<QuorlBridge>> m_bridges;
};

} // namespace zy::test
