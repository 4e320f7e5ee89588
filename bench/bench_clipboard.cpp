// Reads that wait for the main thread: Clipboard.getText() and iPhone.appBadge from a script
// loop, while the main thread turns its run loop as the application's does. Each read is a
// hand-over to the main thread and back; reported per read and as a ratio to the raw callback.

#include "JscBaseline.h"

#include "Classes/runtime/QuorlBridge.h"
#include "Classes/runtime/ZyHost.h"
#include "Classes/widgets/ZyUIClipboardProxy.h"
#include "Classes/widgets/ZyUIiPhoneProxy.h"
#include "platform/base/Latch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Pasteboard.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace zy {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kReads = 2000;

// Boots one bridge whose script defines reads(n), a loop that evaluates the given expression n
// times, with Clipboard and iPhone proxies reachable under Zy.UI; times reads(kReads) per
// iteration, then shuts the bridge down.
void readsFromScript(benchmark::State& state, const std::string& read) {
    // mkdtemp fills in the XXXXXX in place, so the pattern must be a writable array; it aborts if
    // no directory could be made.
    char pattern[] = "/tmp/zyrax-bench-clipboard-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    fs::path dir = pattern;
    Bundle::main().setResourcePath(dir);
    std::ofstream(dir / "reads.js") << "var C = Zy.UI.Clipboard, P = Zy.UI.iPhone;\n"
                                       "function reads(n) { var v; for (var i = 0; i < n; i++) v = "
                                    << read << "; return v; }\n";
    ui::Application::shared().reset();
    // Gives Clipboard.getText() a string to return.
    ui::Pasteboard::general().setString("a canvas URL");
    Ref<Dictionary> ui = Dictionary::create({{"Clipboard", Value(ZyProxy::make<ZyUIClipboardProxy>(nullptr))},
                                             {"iPhone", Value(ZyProxy::make<ZyUIiPhoneProxy>(nullptr))}});
    RefPtr<QuorlBridge> bridge = QuorlBridge::create(ZyHost::create()).ptr();
    auto booted = Latch::create();
    bridge->boot([booted](Bridge&) { booted->open(); }, (dir / "reads.js").string(),
                 Dictionary::create({{"UI", Value(ui)}}));
    // Aborts if boot has not opened the latch within 30 s, so no time is taken from a bridge that
    // never started.
    if (!booted->waitFor(std::chrono::seconds(30))) std::abort();

    // The script runs on the context's thread while this thread turns the main run loop until done
    // is set, so each read that waits for the main thread gets served.
    auto runReads = [&](int n) {
        std::atomic<bool> done{false};
        bridge->quorlContext()->invokeOnThread([&, n](QuorlContext& context) {
            context.evalJSAndWait("reads(" + std::to_string(n) + ")");
            done.store(true);
        });
        RunLoop::main().runUntil([&] { return done.load(); }, std::chrono::seconds(60));
    };
    // The warm-up keeps first-call costs out of the timed iterations.
    runReads(100); // warm-up
    double totalNs = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        runReads(kReads);
        totalNs += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    }
    state.SetItemsProcessed(state.iterations() * kReads);
    // For example, 3 iterations totalling 600 ms give 600e6 / (3 × 2000) = 100000 ns per read,
    // reported as 100 us_per_read.
    double perRead = totalNs / (static_cast<double>(state.iterations()) * kReads);
    state.counters["us_per_read"] = perRead / 1000;
    zybench::reportRatio(state, perRead);

    auto stopped = Latch::create();
    bridge->shutdown(stopped);
    // The main loop is turned while waiting for shutdown, one pass per millisecond that the latch
    // stays shut.
    while (!stopped->waitFor(std::chrono::milliseconds(1)))
        RunLoop::main().runOnce();
    ui::Application::shared().reset();
    // The error_code overload keeps a failed removal from throwing.
    std::error_code ec;
    fs::remove_all(dir, ec);
}

void BM_ClipboardGetTextFromScript(benchmark::State& state) {
    readsFromScript(state, "C.getText()");
}
void BM_PhoneAppBadgeFromScript(benchmark::State& state) {
    readsFromScript(state, "P.appBadge");
}

} // namespace
} // namespace zy

BENCHMARK(zy::BM_ClipboardGetTextFromScript)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(zy::BM_PhoneAppBadgeFromScript)->Unit(benchmark::kMillisecond)->Repetitions(5);
