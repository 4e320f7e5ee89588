#pragma once

#include "Classes/runtime/QuorlBridge.h"
#include "Classes/runtime/ZyHost.h"
#include "Classes/script/QuorlContext.h"

#include <filesystem>
#include <string>

namespace zybench {

// One script context on the real bridge, booted on this (the main) thread from a start script (a
// trivial one unless given) in a folder of its own under /tmp, which is the bundle until a
// benchmark says otherwise. The folder goes with this.
class BenchScript {
public:
    explicit BenchScript(const std::string& prefix, const std::string& start = "var ready = true;\n");
    ~BenchScript();
    BenchScript(const BenchScript&) = delete;
    BenchScript& operator=(const BenchScript&) = delete;

    // Boots the start script with these preloaded module keys and waits until it has run.
    void boot(zy::Ref<zy::Dictionary> modules = zy::Dictionary::create());
    // Runs method on the script thread and waits until it has run.
    void run(zy::QuorlContext::Method method);
    // Runs code on the script thread and gives its result's description.
    std::string eval(const std::string& code);
    // The same, turning the main loop meanwhile, for scripts whose calls wait for it.
    std::string evalTurningMainLoop(const std::string& code);
    // Ends the context and waits until it has (this does it at the latest).
    void shutdown();

    const std::filesystem::path& root() const { return m_root; }
    zy::ZyHost& host() { return *m_host; }
    zy::QuorlBridge& bridge() { return *m_bridge; }

private:
    std::filesystem::path m_root;
    zy::RefPtr<zy::ZyHost> m_host;
    zy::RefPtr<zy::QuorlBridge> m_bridge;
    bool m_shutDown = false;
};

} // namespace zybench
