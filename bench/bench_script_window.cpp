// Script windows: from open() on the main thread to the window's "open", for a window whose
// url names a trivial script, the boot of its own script context included (median); and the
// memory an open script window takes (resident set growth over 20 open windows, per window).
// The application runs headless with a start script of its own; closed windows' contexts are
// shut down between runs, outside the timing.
#include "Classes/app/ZyApp.h"
#include "Classes/runtime/QuorlBridge.h"
#include "Classes/view/ZyUIWindowProxy.h"
#include "platform/base/Log.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

namespace zy {
namespace {

namespace fs = std::filesystem;

struct Running {
    fs::path folder;
    RefPtr<ZyApp> app;
};

// Launches the application once for the program, on a start script that does nothing.
Running& running() {
    static Running run = [] {
        Running made;
        made.folder = fs::temp_directory_path() / ("zyrax-bench-scriptwin-" + std::to_string(getpid()));
        fs::create_directories(made.folder);
        // Scripts are read from the application's folders only: this one is its data folder.
        Bundle::main().setDataPath(made.folder);
        std::ofstream(made.folder / "start.js") << "var started = true;";
        std::ofstream(made.folder / "trivial.js") << "var w = Zy.UI.currentWindow;";
        setenv("ZY_STARTPAGE", (made.folder / "start.js").c_str(), 1);
        std::atomic<bool> booted{false};
        LogObserverToken token = addLogObserver([&](const std::string& line) {
            if (line.find("application booted") != std::string::npos) booted = true;
        });
        made.app = adoptRef(new ZyApp);
        ui::Application::shared().setDelegate(made.app.get());
        ui::Application::shared().launch(Value());
        RunLoop::main().runUntil([&] { return booted.load(); }, std::chrono::seconds(20));
        removeLogObserver(token);
        return made;
    }();
    return run;
}

Ref<ZyUIWindowProxy> makeWindow() {
    Running& run = running();
    Ref<ZyUIWindowProxy> window = ZyProxy::make<ZyUIWindowProxy>(run.app->mainBridge().get());
    window->setValueForKey(Value((run.folder / "trivial.js").string()), "url");
    return window;
}

bool openAndWait(ZyUIWindowProxy& window) {
    window.open(Value());
    return RunLoop::main().runUntil([&] { return window.opened(); }, std::chrono::seconds(20));
}

// Closes the window and waits (untimed) until its context's thread has ended.
void closeAndStop(ZyUIWindowProxy& window) {
    RefPtr<QuorlBridge> context = window.scriptContext();
    RefPtr<QuorlContext> thread = context ? context->quorlContext() : nullptr;
    window.close(Value());
    if (context) context->shutdown(nullptr);
    if (thread) {
        RunLoop::main().runUntil([&] { return thread->endedLatch()->isOpen(); }, std::chrono::seconds(20));
    }
    while (RunLoop::main().runOnce()) {
    }
}

long residentKiB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void BM_ScriptWindowOpenToOpenEvent(benchmark::State& state) {
    running();
    std::vector<double> samples;
    bool ranScript = true;
    for (auto _ : state) {
        state.PauseTiming();
        Ref<ZyUIWindowProxy> window = makeWindow();
        state.ResumeTiming();
        auto begun = std::chrono::steady_clock::now();
        if (!openAndWait(window.get())) state.SkipWithError("the window did not open");
        ranScript = ranScript && window->scriptContext();
        samples.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begun).count());
        state.PauseTiming();
        closeAndStop(window.get());
        state.ResumeTiming();
    }
    std::sort(samples.begin(), samples.end());
    if (!samples.empty()) state.counters["median_ms"] = samples[samples.size() / 2];
    if (!ranScript) state.SkipWithError("the windows ran no script");
    state.SetLabel("open() to \"open\", context boot included");
}
BENCHMARK(BM_ScriptWindowOpenToOpenEvent)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_MemoryPerOpenScriptWindow(benchmark::State& state) {
    running();
    constexpr int kWindows = 20;
    for (auto _ : state) {
        long before = residentKiB();
        std::vector<Ref<ZyUIWindowProxy>> windows;
        for (int i = 0; i < kWindows; ++i) {
            windows.push_back(makeWindow());
            if (!openAndWait(windows.back().get())) state.SkipWithError("a window did not open");
        }
        long after = residentKiB();
        state.counters["KiB_per_window"] = static_cast<double>(after - before) / kWindows;
        state.PauseTiming();
        for (auto& window : windows)
            closeAndStop(window.get());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MemoryPerOpenScriptWindow)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
} // namespace zy
