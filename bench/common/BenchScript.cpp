#include "BenchScript.h"

#include "Classes/script/QuorlContext.h"
#include "platform/base/Latch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/RunLoop.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace zybench {

using namespace zy;

BenchScript::BenchScript(const std::string& prefix, const std::string& start) {
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    m_root = pattern;
    Bundle::main().setResourcePath(m_root);
    // The data folder too: modules make their places there, never in the user's own.
    Bundle::main().setDataPath(m_root / "data");
    std::ofstream(m_root / "start.js") << start;
}

BenchScript::~BenchScript() {
    shutdown();
    std::error_code ec;
    std::filesystem::remove_all(m_root, ec);
}

void BenchScript::boot(Ref<Dictionary> modules) {
    m_host = ZyHost::create();
    m_bridge = QuorlBridge::create(m_host).ptr();
    std::atomic<bool> booted{false};
    m_bridge->boot([&booted](Bridge&) { booted = true; }, (m_root / "start.js").string(), modules);
    while (!booted)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void BenchScript::run(QuorlContext::Method method) {
    auto ran = Latch::create();
    m_bridge->quorlContext()->invokeOnThread(std::move(method), RefPtr<Latch>(ran.ptr()));
    ran->waitFor(std::chrono::seconds(120));
}

std::string BenchScript::eval(const std::string& code) {
    std::string result;
    run([&](QuorlContext& context) { result = context.evalJSAndWait(code).description(); });
    return result;
}

std::string BenchScript::evalTurningMainLoop(const std::string& code) {
    auto ran = Latch::create();
    std::string result;
    m_bridge->quorlContext()->invokeOnThread(
        [&](QuorlContext& context) {
            try {
                result = context.evalJSAndWait(code).description();
            } catch (const NativeException& e) {
                result = std::string("threw: ") + e.reason();
            }
        },
        RefPtr<Latch>(ran.ptr()));
    RunLoop::main().runUntil([&] { return ran->isOpen(); }, std::chrono::seconds(600));
    // Read only once the job has ended: it writes the result until then.
    ran->wait();
    return result;
}

void BenchScript::shutdown() {
    if (!m_bridge || m_shutDown) return;
    m_shutDown = true;
    // The shutdown is told at the stop's start; the context's proxies go after it, on the
    // script thread, which must end before the benchmark moves on.
    RefPtr<QuorlContext> context = m_bridge->quorlContext();
    auto stopped = Latch::create();
    m_bridge->shutdown(stopped);
    // Turned, in case the context's last work waits for the main thread.
    RunLoop::main().runUntil(
        [&] { return stopped->isOpen() && (!context || context->endedLatch()->isOpen()); },
        std::chrono::seconds(60));
}

} // namespace zybench
