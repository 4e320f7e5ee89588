#pragma once

#include "BridgeTestSupport.h"
#include "Classes/runtime/QuorlBridge.h"
#include "TempBundle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

namespace zy::test {

// Scripts run by real bridges in a temporary bundle; native values can be handed to them
// as Zy.UI.<name> through the bridge's preload.
class ValueScriptTest : public ::testing::Test {
protected:
    void SetUp() override { m_temp.emplace("zyrax-view"); }
    void TearDown() override {
        for (auto& bridge : m_bridges)
            shutDownBridge(bridge.get());
        m_bridges.clear();
        m_temp.reset();
    }

    QuorlBridge& boot(const std::string& source, RefPtr<Dictionary> onUI = Dictionary::create()) {
        std::filesystem::path path = m_temp->bundle() / "start.js";
        std::ofstream(path, std::ios::binary) << source;
        Ref<QuorlBridge> bridge = QuorlBridge::create();
        auto booted = Latch::create();
        bridge->boot([booted](Bridge&) { booted->open(); }, path.string(),
                     Dictionary::create({{"UI", Value(std::move(onUI))}}));
        EXPECT_TRUE(booted->waitFor(kPatience));
        m_bridges.push_back(bridge);
        return bridge.get();
    }

    // The expression's value as text, or "threw: " and the message of what it throws.
    static std::string attempt(QuorlBridge& bridge, const std::string& expression) {
        return evalOnBridge(bridge, "(function () { try { return String(" + expression +
                                        "); } catch (e) { return 'threw: ' + e.message; } })()");
    }

    struct Case {
        const char* expression;
        const char* expected;
    };
    // Each expression is run in turn (so earlier ones may set up later ones).
    static void expectOutcomes(QuorlBridge& bridge, std::initializer_list<Case> cases) {
        for (const Case& c : cases) {
            std::string got = attempt(bridge, c.expression);
            EXPECT_TRUE(got.starts_with(c.expected)) << c.expression << " gave " << got;
        }
    }

    std::optional<TempBundle> m_temp;
    std::vector<Ref<QuorlBridge>> m_bridges;
};

} // namespace zy::test
