#pragma once

#include "BridgeTestSupport.h"
#include "Classes/runtime/QuorlBridge.h"
#include "Classes/support/ZyLocale.h"
#include "TempBundle.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DeviceProfile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

namespace zy::test {

namespace fs = std::filesystem;

// A temporary application bundle as the main bundle, an English device, and the shared
// locale reset to English over that bundle.
class ScriptBundleTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_temp.emplace("zyrax-globals");
        m_root = m_temp->root();
        m_savedProfile = DeviceProfile::current();
        DeviceProfile profile = m_savedProfile;
        profile.locale = "en_US";
        profile.preferredLanguages = {"en"};
        DeviceProfile::setCurrent(profile);
        ZyLocale::instance().setLocale("en");
    }
    void TearDown() override {
        for (auto& bridge : m_bridges)
            shutDownBridge(bridge.get());
        m_bridges.clear();
        DeviceProfile::setCurrent(m_savedProfile);
        ZyLocale::instance().setLocale("en");
        m_temp.reset();
    }

    fs::path write(const std::string& relative, const std::string& text) {
        fs::path path = m_root / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // A bridge that has run the script at the path, with the values to fix on its modules.
    QuorlBridge& boot(const fs::path& script, RefPtr<Dictionary> preload = nullptr) {
        Ref<QuorlBridge> bridge = QuorlBridge::create();
        auto booted = Latch::create();
        bridge->boot([booted](Bridge&) { booted->open(); }, script.string(),
                     preload ? std::move(preload) : Dictionary::create());
        EXPECT_TRUE(booted->waitFor(kPatience));
        m_bridges.push_back(bridge);
        return bridge.get();
    }

    void useDevice(const std::string& locale, std::vector<std::string> languages) {
        DeviceProfile profile = m_savedProfile;
        profile.locale = locale;
        profile.preferredLanguages = std::move(languages);
        DeviceProfile::setCurrent(profile);
    }

    // The expression's value as text, or "threw: " and the message of what it throws.
    static std::string attempt(QuorlBridge& bridge, const std::string& expression) {
        return eval(bridge, "(function () { try { return String(" + expression +
                                "); } catch (e) { return 'threw: ' + e.message; } })()");
    }

    static std::string eval(QuorlBridge& bridge, const std::string& code) {
        return evalOnBridge(bridge, code);
    }

    fs::path m_root;
    std::optional<TempBundle> m_temp;
    DeviceProfile m_savedProfile;
    std::vector<Ref<QuorlBridge>> m_bridges;
};

} // namespace zy::test
