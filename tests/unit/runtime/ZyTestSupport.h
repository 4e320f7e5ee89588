/*
 * Shared fixtures for the proxy tests: a host that logs fired events and counts listener removals
 * before passing events on, a delegate that logs property changes as text, an evaluator that only
 * counts calls, and a gtest base that boots real bridges on scripts written into a temporary
 * bundle. The host and the evaluator guard their counters with a mutex or atomics, so the test
 * thread can read them while a booted bridge may still be writing. ScriptedBridgeTest keeps every
 * bridge it boots so that TearDown can shut each one down before the temporary folder goes away.
 */
#pragma once

#include "BridgeTestSupport.h"
#include "Classes/runtime/QuorlBridge.h"
#include "Classes/runtime/ZyHost.h"
#include "Classes/runtime/ZyModule.h"
#include "Classes/runtime/ZyProxy.h"
#include "Classes/script/QuorlCallback.h"
#include "TempBundle.h"
#include "platform/foundation/Bundle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zy::test {

// A host that records what proxies hand it and passes events on as the real one does.
class RecordingHost final : public ZyHost {
public:
    static Ref<RecordingHost> create() { return adoptRef(new RecordingHost); }

    // The event is recorded before the base call delivers it, so a test sees it even if delivery
    // fails. The inner block releases the lock first, so anything the base call triggers can call
    // events() without deadlocking on the non-recursive mutex.
    void fireEvent(const Value& listener, const Value& event, bool remove, ZyEvaluator& context,
                   const Value& thisObject) override {
        {
            std::lock_guard guard(m_mutex);
            m_events.push_back(event);
        }
        ZyHost::fireEvent(listener, event, remove, context, thisObject);
    }
    // Nothing is forwarded to the base class; removals are only counted. Calls that pass a context
    // are counted a second time, so tests can tell removals with a script context from those
    // without one.
    void removeListener(const Value& listener, ZyEvaluator* context) override {
        (void)listener;
        std::lock_guard guard(m_mutex);
        ++m_removals;
        if (context) ++m_removalsWithContext;
    }
    std::string userAgent() const override { return "TestAgent/9.9"; }

    // Returns a copy taken under the lock, so the caller can iterate it while new events arrive.
    std::vector<Value> events() const {
        std::lock_guard guard(m_mutex);
        return m_events;
    }
    int removals() const {
        std::lock_guard guard(m_mutex);
        return m_removals;
    }
    int removalsWithContext() const {
        std::lock_guard guard(m_mutex);
        return m_removalsWithContext;
    }

private:
    RecordingHost() = default;
    // Mutable so that the const getters can lock it.
    mutable std::mutex m_mutex;
    std::vector<Value> m_events;
    int m_removals = 0;
    int m_removalsWithContext = 0;
};

// A model delegate that records every property change as "key: old -> new".
class RecordingModelDelegate final : public Object, public ZyProxyDelegate {
public:
    static Ref<RecordingModelDelegate> create() { return adoptRef(new RecordingModelDelegate); }
    void propertyChanged(const std::string& key, const Value& oldValue, const Value& newValue,
                         ZyProxy&) override {
        // For example, a key set from nil to 5 is recorded as "key: nil -> 5".
        m_trace.add(key + ": " + name(oldValue) + " -> " + name(newValue));
    }
    std::vector<std::string> calls() const { return m_trace.entries(); }

    // Nil and the null marker told apart.
    static std::string name(const Value& value) {
        // Nil is checked before null so the two stay distinct, and any dictionary collapses to
        // "dict" so traces do not depend on how a dictionary describes itself.
        if (value.isNil()) return "nil";
        if (value.isNull()) return "null";
        if (value.isDictionary()) return "dict";
        return value.description();
    }

private:
    Trace m_trace;
};

// A stand-in script context that only counts what proxies ask of it.
class CountingEvaluator final : public Object, public ZyEvaluator {
public:
    // The host defaults to null, and host() hands back whatever was given.
    static Ref<CountingEvaluator> create(RefPtr<ZyHost> host = nullptr) {
        return adoptRef(new CountingEvaluator(std::move(host)));
    }
    Object& evaluatorObject() override { return *this; }
    void registerProxy(Ref<Object>) override { ++registered; }
    void unregisterProxy(Object&) override { ++unregistered; }
    // No real script context exists, so code that needs one gets null here.
    RefPtr<QuorlContext> quorlContext() const override { return nullptr; }
    Value preloadForKey(const std::string&, const std::string&) const override { return {}; }
    void fireEvent(const Value&, const Value&, bool, const Value&) override { ++fired; }
    Value evalJSAndWait(const std::string&) override { return {}; }
    void evalFile(std::string) override {}
    void evalJSWithoutResult(std::string) override {}
    std::string basename() override { return "app"; }
    RefPtr<ZyHost> host() const override { return m_host; }

    std::atomic<int> registered{0};
    std::atomic<int> unregistered{0};
    std::atomic<int> fired{0};

private:
    explicit CountingEvaluator(RefPtr<ZyHost> host) : m_host(std::move(host)) {}
    RefPtr<ZyHost> m_host;
};

// A temporary application bundle with real bridges booted on small scripts in it.
class ScriptedBridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_temp.emplace("zyrax-proxy");
        m_root = m_temp->root();
        // Clears the variable so a value left in the environment cannot change which page the
        // bridges booted here start with.
        unsetenv("ZY_STARTPAGE");
    }
    void TearDown() override {
        // Bridges are shut down before the temporary folder is reset, because their scripts live
        // in that folder.
        for (auto& bridge : m_bridges)
            shutDown(bridge.get());
        m_bridges.clear();
        m_temp.reset();
    }

    // Paths are relative to the bundle folder inside the temporary root, and missing parent
    // folders are created. Binary mode writes the text byte for byte, and an existing file is
    // overwritten.
    std::filesystem::path write(const std::string& relative, const std::string& text) {
        std::filesystem::path path = m_root / "bundle" / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // Boots a bridge of the host on the script (a file in the bundle) and waits until it ran.
    Ref<QuorlBridge> boot(RefPtr<ZyHost> host, const std::string& file, const std::string& source,
                          RefPtr<Dictionary> preload = Dictionary::create()) {
        std::filesystem::path path = write(file, source);
        Ref<QuorlBridge> bridge = QuorlBridge::create(host);
        auto booted = Latch::create();
        bridge->boot([booted](Bridge&) { booted->open(); }, path.string(), std::move(preload));
        // EXPECT rather than ASSERT: on a timeout the bridge is still stored and returned, so
        // TearDown still shuts it down.
        EXPECT_TRUE(booted->waitFor(kPatience)) << file;
        m_bridges.push_back(bridge);
        return bridge;
    }

    static void shutDown(QuorlBridge& bridge) { shutDownBridge(bridge); }
    static std::string eval(QuorlBridge& bridge, const std::string& code) {
        return evalOnBridge(bridge, code);
    }

    std::filesystem::path m_root;
    std::optional<TempBundle> m_temp;
    std::vector<Ref<QuorlBridge>> m_bridges;
};

} // namespace zy::test
