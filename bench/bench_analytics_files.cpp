// The analytics queue and file objects against their bare baselines, same run:
// - addEvent from a script into the queue on disk (events/s), beside bare SQLite inserts of
//   records alike (WAL, synchronous NORMAL, one committed insert each);
// - a 10,000-event backlog sent to a local server until the queue is empty (ms);
// - a 100 MB file written, read (read(), data) and copied by a file object, against std
//   streams with fsync; the copy's growth of the peak resident size.
// Run with 2>/dev/null: every addEvent logs its "[INFO]" line, as it does in the application.
#include "Classes/runtime/QuorlBridge.h"
#include "Classes/runtime/ZyHost.h"
#include "Classes/script/QuorlContext.h"
#include "Classes/services/AnalyticsModule.h"
#include "Classes/services/ZyBlob.h"
#include "Classes/services/ZyFilesystemFileProxy.h"
#include "Classes/support/BuildInfo.h"
#include "platform/base/Latch.h"
#include "platform/foundation/Bundle.h"
#include "platform/net/NetworkMonitor.h"

#include "BenchScript.h"
#include "LocalHttpServer.h"
#include "ProcStatus.h"
#include "Timing.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace zy;
using zybench::median;
using zybench::timedMs;
namespace fs = std::filesystem;
// Events per timed script call and per bare insert run, so both rates cover the same count.
constexpr int kEvents = 2000;
// Events queued while the network is unreachable, then sent off in one timed run.
constexpr int kBacklog = 10000;
// Decimal 100 MB, that is 100,000,000 bytes; the read checks compare against this exact count.
constexpr size_t kFileBytes = 100u * 1000 * 1000;

// One script context over a data folder of its own, with the Analytics module made on this
// (the main) thread, sending to a local server while the network says LAN.
class Environment {
public:
    // The resource and data paths, the endpoint override and the analytics switch are set before
    // boot and before the module is fetched, so the module sees them from its first use.
    Environment() : m_script("zyrax-bench-analytics") {
        fs::create_directories(root() / "bundle");
        Bundle::main().setResourcePath(root() / "bundle");
        Bundle::main().setDataPath(root() / "data");
        // The handler sets status 200, so each send to /track succeeds.
        m_server.http().Post("/track", [](const httplib::Request&, httplib::Response& r) { r.status = 200; });
        m_server.start();
        // Starts unreachable; BM_BacklogToLocalServer switches to LAN only for its timed part.
        net::NetworkMonitor::setOverride(net::NetworkStatus::NotReachable);
        build::setAnalyticsEnabled(true);
        AnalyticsModule::setEndpointOverride(m_server.url("/track"));
        m_script.boot();
        // Null when the named module is not an AnalyticsModule; the destructor checks for that.
        m_module = dynamic_cast<AnalyticsModule*>(
            m_script.host().moduleNamed("Analytics", &m_script.bridge()).get());
        // events(n) returns true only after all n adds, so a thrown error gives a result other
        // than "true".
        eval("var A = Zy.Analytics;"
             "function events(n) { for (var i = 0; i < n; ++i) A.addEvent('bench', 'event', {i: i, "
             "screen: 'canvas list', source: 'thumbnail'}); return true; }");
    }
    ~Environment() {
        // Runs before the members are destroyed, so the module is torn down while the script and
        // the server still exist.
        if (m_module) m_module->destroy();
    }
    std::string eval(const std::string& code) { return m_script.eval(code); }
    AnalyticsModule& module() { return *m_module; }
    fs::path root() const { return m_script.root(); }

private:
    zybench::LocalHttpServer m_server;
    zybench::BenchScript m_script;
    AnalyticsModule* m_module = nullptr;
};

Environment& environment() {
    // A function-local static, built on first use and shared by all three benchmarks, so they
    // share one queue and one data folder.
    static Environment e;
    return e;
}

// The same statements the queue runs, on a database of its own.
class BareSqlite {
public:
    explicit BareSqlite(const fs::path& path) {
        sqlite3_open(path.c_str(), &m_db);
        // Waits up to 5000 ms on a locked database instead of failing at once.
        sqlite3_busy_timeout(m_db, 5000);
        // WAL and synchronous NORMAL match the settings the header lists for the queue.
        sqlite3_exec(m_db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        sqlite3_exec(m_db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
        sqlite3_exec(m_db, "CREATE TABLE IF NOT EXISTS pending_events (data TEXT)", nullptr, nullptr,
                     nullptr);
    }
    ~BareSqlite() { sqlite3_close(m_db); }
    // Each insert is prepared, stepped and finalised alone, outside any transaction, so each row
    // is its own commit; the loop stops at the first failure.
    bool inserts(int n, const std::string& record) {
        for (int i = 0; i < n; ++i) {
            sqlite3_stmt* stmt = nullptr;
            sqlite3_prepare_v2(m_db, "INSERT INTO pending_events VALUES (?)", -1, &stmt, nullptr);
            // SQLITE_TRANSIENT makes SQLite take its own copy of the bytes before the step.
            sqlite3_bind_text(stmt, 1, record.data(), static_cast<int>(record.size()), SQLITE_TRANSIENT);
            bool ok = sqlite3_step(stmt) == SQLITE_DONE;
            sqlite3_finalize(stmt);
            if (!ok) return false;
        }
        return true;
    }

private:
    sqlite3* m_db = nullptr;
};

void BM_AddEventFromScript(benchmark::State& state) {
    Environment& env = environment();
    // Kept in the same root as the queue's data.
    BareSqlite bare(env.root() / "bare.db");
    // A record of the size the queue writes.
    std::string record(330, 'r');
    double scriptMs = 0, bareMs = 0;
    bool ok = true;
    for (auto _ : state) {
        double ms = timedMs(
            [&] {
                std::string r = env.eval("events(" + std::to_string(kEvents) + ")");
                // The result may print as "true" or as "1"; both count as success.
                return r == "true" || r == "1";
            },
            ok);
        if (!ok) state.SkipWithError("script events failed");
        // With manual time only the script part counts; the bare inserts below are timed with
        // timing paused and kept in their own sum.
        state.SetIterationTime(ms / 1000);
        scriptMs += ms;
        state.PauseTiming();
        bareMs += timedMs([&] { return bare.inserts(kEvents, record); }, ok);
        state.ResumeTiming();
    }
    // For example, 5 iterations of 2000 events give 10,000 events.
    double n = static_cast<double>(state.iterations()) * kEvents;
    // For example, 10,000 events in 4000 ms give 2500 events/s.
    state.counters["events_per_s"] = n / (scriptMs / 1000);
    state.counters["bare_inserts_per_s"] = n / (bareMs / 1000);
    // Above 1 the script path is slower than the bare inserts; zero bare time reports 0 instead of
    // dividing.
    state.counters["ratio_to_bare"] = bareMs > 0 ? scriptMs / bareMs : 0;
}
BENCHMARK(BM_AddEventFromScript)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BacklogToLocalServer(benchmark::State& state) {
    Environment& env = environment();
    AnalyticsModule& module = env.module();
    for (auto _ : state) {
        state.PauseTiming();
        // Marked unreachable, then waits for pending work, so the backlog is only queued, not
        // sent.
        net::NetworkMonitor::setOverride(net::NetworkStatus::NotReachable);
        module.waitUntilIdle(std::chrono::seconds(10));
        for (int i = 0; i < kBacklog; ++i)
            module.queueEvent("bench", "backlog", Value(Dictionary::create({{"i", Value(i)}})), false);
        // Reported as backlog_events, so a count other than 10,000 shows in the output.
        int64_t queued = module.store()->pendingCount();
        net::NetworkMonitor::setOverride(net::NetworkStatus::LAN);
        state.ResumeTiming();
        auto begun = std::chrono::steady_clock::now();
        // The timed part starts with this single event, queued with true after the switch to LAN,
        // and ends once the store is empty.
        module.queueEvent("bench", "now", Value(), true);
        // Polls each millisecond for up to 60 s, so the time has about 1 ms resolution.
        while (module.store()->pendingCount() > 0 &&
               std::chrono::steady_clock::now() - begun < std::chrono::seconds(60))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begun).count();
        // A queue still not empty after 60 s marks the run as errored.
        if (module.store()->pendingCount() > 0) state.SkipWithError("the backlog was not sent");
        state.SetIterationTime(ms / 1000);
        state.counters["backlog_events"] = static_cast<double>(queued);
    }
}
BENCHMARK(BM_BacklogToLocalServer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Flushes the file through a new read-only descriptor once the stream is closed; false if open or
// fsync fails.
bool syncFile(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY);
    bool ok = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    return ok;
}

void BM_FileObject100MB(benchmark::State& state) {
    Environment& env = environment();
    // The file objects work in Documents under the data path; the bare files sit in the script's
    // root.
    fs::path documents = Bundle::main().dataPath() / "Documents";
    fs::create_directories(documents);
    // Built once outside the loop and used by both paths, so filling 100 MB is never timed.
    const std::string content(kFileBytes, 'f');
    Ref<ZyFilesystemFileProxy> source = ZyFilesystemFileProxy::withPath((documents / "source").string());
    Ref<ZyFilesystemFileProxy> copy = ZyFilesystemFileProxy::withPath((documents / "copy").string());
    fs::path bareSource = env.root() / "bare-source", bareCopy = env.root() / "bare-copy";
    double writeMs = 0, readMs = 0, copyMs = 0;
    std::vector<double> writeRatios, readRatios, copyRatios;
    double copyGrowthKiB = 0;
    bool ok = true;
    // Both argument lists are built once, so the loop times only the calls.
    const Value writeArgs(Array::create({Value(content)}));
    // Passing the source object makes copy->write copy file to file.
    const Value copyArgs(Array::create({Value(source)}));
    // Each iteration times a file object and the bare streams back to back, in turn first, and
    // the ratios are the medians of those pairs: another process's burst of disk traffic lands
    // on one pair instead of weighing on a sum.
    bool bareFirst = false;
    for (auto _ : state) {
        double write = 0, read = 0, copied = 0, bareWrite = 0, bareRead = 0, bareCopied = 0;
        auto objectRound = [&] {
            write = timedMs([&] { return source->write(writeArgs).toBool(); }, ok);
            if (!ok) state.SkipWithError("write failed");
            read = timedMs(
                [&] {
                    Value value = source->read(Value());
                    auto* blob = value.objectAs<ZyBlob>();
                    // value_or("") makes missing data fail the size check.
                    return blob && blob->data().value_or("").size() == kFileBytes;
                },
                ok);
            if (!ok) state.SkipWithError("read failed");
            // Resident size before, peak reset, then peak after: for example 300,000 KiB before
            // and a 402,400 KiB peak add 102,400 KiB.
            long before = zybench::statusKiB("VmRSS:");
            zybench::resetPeak();
            copied = timedMs([&] { return copy->write(copyArgs).toBool(); }, ok);
            copyGrowthKiB += static_cast<double>(zybench::statusKiB("VmHWM:") - before);
            if (!ok) state.SkipWithError("copy failed");
        };
        auto bareRound = [&] {
            bareWrite = timedMs(
                [&] {
                    {
                        // The inner scope closes the stream, flushing its buffer before syncFile
                        // runs.
                        std::ofstream out(bareSource, std::ios::binary | std::ios::trunc);
                        out.write(content.data(), static_cast<std::streamsize>(content.size()));
                        if (!out) return false;
                    }
                    return syncFile(bareSource);
                },
                ok);
            bareRead = timedMs(
                [&] {
                    std::ifstream in(bareSource, std::ios::binary);
                    // Reads the whole file into one string, the bare counterpart of read()
                    // returning a blob.
                    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                    return bytes.size() == kFileBytes;
                },
                ok);
            bareCopied = timedMs(
                [&] {
                    {
                        std::ifstream in(bareSource, std::ios::binary);
                        std::ofstream out(bareCopy, std::ios::binary | std::ios::trunc);
                        // Streams the source buffer straight into the copy.
                        out << in.rdbuf();
                        if (!out) return false;
                    }
                    return syncFile(bareCopy);
                },
                ok);
        };
        // The first iteration runs the object first, the next the bare streams first, and so on.
        if (bareFirst) bareRound();
        objectRound();
        if (!bareFirst) bareRound();
        bareFirst = !bareFirst;
        writeMs += write;
        readMs += read;
        copyMs += copied;
        // Per-iteration ratios; above 1 the file object is slower than the streams.
        writeRatios.push_back(write / bareWrite);
        readRatios.push_back(read / bareRead);
        copyRatios.push_back(copied / bareCopied);
        // Only the file object's three times make up the iteration time.
        state.SetIterationTime((write + read + copied) / 1000);
    }
    double n = static_cast<double>(state.iterations());
    state.counters["write_ratio"] = median(writeRatios);
    state.counters["read_ratio"] = median(readRatios);
    state.counters["copy_ratio"] = median(copyRatios);
    state.counters["write_ms"] = writeMs / n;
    state.counters["read_ms"] = readMs / n;
    state.counters["copy_ms"] = copyMs / n;
    // For example, 7 iterations summing 716,800 KiB give 100 MiB.
    state.counters["copy_rss_growth_MiB"] = copyGrowthKiB / n / 1024;
}
BENCHMARK(BM_FileObject100MB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

} // namespace
