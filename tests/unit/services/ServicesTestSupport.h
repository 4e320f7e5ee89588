#pragma once

#include "../runtime/GlobalTestSupport.h"
#include "Classes/runtime/ZyHost.h"
#include "Classes/runtime/ZyModule.h"
#include "FakeNetworkMonitor.h"
#include "LocalHttpServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace zy::test {

// The one fake monitor every Network module of this program gets.
inline FakeNetworkMonitor& fakeMonitor() {
    static Ref<FakeNetworkMonitor> fake = [] {
        Ref<FakeNetworkMonitor> made = FakeNetworkMonitor::create();
        net::NetworkMonitor::setFactory([made] { return Ref<net::NetworkMonitor>(made); });
        return made;
    }();
    return fake.get();
}

// A booted bridge over a temporary bundle whose Network module is made on the main thread
// (which a test holds while it waits for the script thread).
class ServicesTest : public ScriptBundleTest {
protected:
    void SetUp() override {
        ScriptBundleTest::SetUp();
        fakeMonitor();
        m_bridge = &boot(write("start.js", "var started = true;\n"), preload());
        ZyHost::defaultHost()->moduleNamed("Network", m_bridge);
        run("var Network = Zy.Network;");
    }

    // Native values the script reaches as Zy.<module>.<key> (a file blob, say).
    virtual RefPtr<Dictionary> preload() { return nullptr; }

    QuorlBridge& bridge() { return *m_bridge; }
    std::string run(const std::string& code) { return eval(*m_bridge, code); }
    // Evaluates the expression until it gives the expected text or the patience runs out.
    std::string waitFor(const std::string& expression, const std::string& expected) {
        std::string last;
        auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (std::chrono::steady_clock::now() < deadline) {
            last = attempt(*m_bridge, expression);
            if (last == expected) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return last;
    }
    static int networkCount() { return ZyHost::defaultHost()->networkActivityCount(); }

    QuorlBridge* m_bridge = nullptr;
};

} // namespace zy::test
