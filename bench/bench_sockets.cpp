// One C++ client on 127.0.0.1 against a script echo (a listening socket whose "read" listener
// writes e.data back) and, in the same run, against a plain C++ echo thread: the 64-byte round
// trip (median and 99th percentile) and 256 MiB sent in 64 KiB writes and read back (MB/s).
// The main run loop, which carries the script's sockets, turns on this thread while the client
// works on its own. The round trip is also measured with every thread of the run on one core:
// the script echo hands each message from thread to thread, the plain echo never does, and
// on a machine where waking an idle core is dear (a virtual one, say) that wake, not the work,
// sets the first figure.
// Then the memory a script's writes hold while peers read nothing (peak resident size, as
// counters): one peer sent one-character writes until it fails, and 48 peers each sent 15 MiB,
// just under a peer's bound. And the resident size of a script server before and after peers
// that each send a line and reset: a peer that failed is forgotten.
#include "Classes/runtime/QuorlBridge.h"
#include "Classes/runtime/ZyHost.h"
#include "Classes/runtime/ZyModule.h"
#include "Classes/script/QuorlContext.h"
#include "platform/base/Latch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/RunLoop.h"

#include "BenchScript.h"
#include "ProcStatus.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace zy;
using Clock = std::chrono::steady_clock;

constexpr int kRoundTrips = 400;
constexpr size_t kSmall = 64;
constexpr size_t kChunk = 64 * 1024;
constexpr size_t kBulk = 256u * 1024 * 1024;

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

int connectTo(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to = loopback(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) std::abort();
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

bool sendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool receiveAll(int fd, char* into, size_t size) {
    while (size > 0) {
        ssize_t n = ::recv(fd, into, size, 0);
        if (n <= 0) return false;
        into += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The plain echo: one thread serving each connection it accepts, blocking.
class PlainEcho {
public:
    PlainEcho() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at = loopback(0);
        socklen_t length = sizeof at;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(m_fd, 8) != 0)
            std::abort();
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&at), &length);
        m_port = ntohs(at.sin_port);
        m_thread = std::thread([this] {
            for (;;) {
                int peer = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (peer < 0) return;
                int on = 1;
                ::setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                std::vector<char> buffer(kChunk);
                for (;;) {
                    ssize_t n = ::recv(peer, buffer.data(), buffer.size(), 0);
                    if (n <= 0 || !sendAll(peer, buffer.data(), static_cast<size_t>(n))) break;
                }
                ::close(peer);
            }
        });
    }
    ~PlainEcho() {
        ::shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
        ::close(m_fd);
    }
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
    std::thread m_thread;
};

// One script context whose listener echoes every read to its sender.
class ScriptEcho {
public:
    ScriptEcho() : m_script("zyrax-bench-sockets") {
        m_script.boot();
        m_script.host().moduleNamed("Network", &m_script.bridge());
        m_port =
            std::atoi(m_script
                          .eval("var echo = Zy.Network.createTCPSocket({hostName: '127.0.0.1', port: 0});"
                                "echo.addEventListener('read', function (e) { echo.write(e.data, e.from); });"
                                "echo.listen(); echo.port")
                          .c_str());
        if (m_port <= 0) std::abort();
    }
    int port() const { return m_port; }

private:
    zybench::BenchScript m_script;
    int m_port = 0;
};

// Runs the client on a thread of its own while this (the main) thread turns the run loop.
bool whileLoopTurns(const std::function<bool()>& client) {
    std::atomic<bool> done{false};
    bool ok = false;
    std::thread worker([&] {
        ok = client();
        done = true;
        RunLoop::main().wakeUp();
    });
    RunLoop::main().runUntil([&] { return done.load(); }, std::chrono::minutes(5));
    worker.join();
    return ok;
}

// Microseconds of each 64-byte round trip over one connection.
bool roundTrips(int port, std::vector<double>& times) {
    int fd = connectTo(port);
    char out[kSmall], in[kSmall];
    std::fill(std::begin(out), std::end(out), 'r');
    bool ok = true;
    for (int i = 0; i < kRoundTrips && ok; ++i) {
        auto begun = Clock::now();
        ok = sendAll(fd, out, sizeof out) && receiveAll(fd, in, sizeof in);
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begun).count());
    }
    ::close(fd);
    return ok;
}

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(fraction * values.size()))];
}

// Keeps the calling thread, and every thread it starts meanwhile, on the core it runs on now.
class OnOneCore {
public:
    OnOneCore() {
        ::sched_getaffinity(0, sizeof m_before, &m_before);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(::sched_getcpu(), &one);
        ::sched_setaffinity(0, sizeof one, &one);
    }
    ~OnOneCore() { ::sched_setaffinity(0, sizeof m_before, &m_before); }

private:
    cpu_set_t m_before;
};

// Each iteration times a batch against the script echo and one against the plain echo back to
// back, in turn first, so that a busy machine weighs on both alike; the ratio is the median of
// the iterations' ratios of batch medians.
void roundTripBenchmark(benchmark::State& state) {
    ScriptEcho scriptEcho;
    PlainEcho plainEcho;
    int scriptPort = scriptEcho.port();
    int plainPort = plainEcho.port();
    std::vector<double> script, plain, ratios;
    bool scriptFirst = true;
    for (auto _ : state) {
        std::vector<double> scriptTimes, plainTimes;
        auto runScript = [&] {
            if (!whileLoopTurns([&] { return roundTrips(scriptPort, scriptTimes); }))
                state.SkipWithError("script echo failed");
        };
        auto runPlain = [&] {
            state.PauseTiming();
            if (!whileLoopTurns([&] { return roundTrips(plainPort, plainTimes); }))
                state.SkipWithError("plain echo failed");
            state.ResumeTiming();
        };
        if (scriptFirst) {
            runScript();
            runPlain();
        } else {
            runPlain();
            runScript();
        }
        scriptFirst = !scriptFirst;
        double total = 0;
        for (double t : scriptTimes)
            total += t;
        state.SetIterationTime(total / 1e6);
        ratios.push_back(percentile(scriptTimes, 0.5) / percentile(plainTimes, 0.5));
        script.insert(script.end(), scriptTimes.begin(), scriptTimes.end());
        plain.insert(plain.end(), plainTimes.begin(), plainTimes.end());
    }
    state.counters["script_median_us"] = percentile(script, 0.5);
    state.counters["script_p99_us"] = percentile(script, 0.99);
    state.counters["plain_median_us"] = percentile(plain, 0.5);
    state.counters["plain_p99_us"] = percentile(plain, 0.99);
    state.counters["median_ratio_to_plain"] = percentile(ratios, 0.5);
}

void BM_RoundTrip64Bytes(benchmark::State& state) {
    roundTripBenchmark(state);
}
BENCHMARK(BM_RoundTrip64Bytes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

void BM_RoundTrip64BytesOnOneCore(benchmark::State& state) {
    OnOneCore pinned;
    roundTripBenchmark(state);
}
BENCHMARK(BM_RoundTrip64BytesOnOneCore)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

// Seconds to send kBulk bytes in 64 KiB writes while a second thread reads them back.
bool bulk(int port, double& seconds) {
    int fd = connectTo(port);
    std::string chunk(kChunk, 'b');
    std::atomic<bool> sentOk{true};
    auto begun = Clock::now();
    std::thread sender([&] {
        for (size_t sent = 0; sent < kBulk && sentOk; sent += kChunk)
            sentOk = sendAll(fd, chunk.data(), chunk.size());
    });
    std::vector<char> buffer(kChunk);
    size_t received = 0;
    while (received < kBulk) {
        ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0) break;
        received += static_cast<size_t>(n);
    }
    seconds = std::chrono::duration<double>(Clock::now() - begun).count();
    ::shutdown(fd, SHUT_RDWR);
    sender.join();
    ::close(fd);
    return sentOk && received == kBulk;
}

void BM_Bulk256MiBIn64KiBWrites(benchmark::State& state) {
    ScriptEcho scriptEcho;
    PlainEcho plainEcho;
    int scriptPort = scriptEcho.port();
    int plainPort = plainEcho.port();
    double scriptSeconds = 0, plainSeconds = 0;
    for (auto _ : state) {
        double seconds = 0;
        if (!whileLoopTurns([&] { return bulk(scriptPort, seconds); }))
            state.SkipWithError("script echo failed");
        state.SetIterationTime(seconds);
        scriptSeconds += seconds;
        state.PauseTiming();
        if (!whileLoopTurns([&] { return bulk(plainPort, seconds); }))
            state.SkipWithError("plain echo failed");
        plainSeconds += seconds;
        state.ResumeTiming();
    }
    double n = static_cast<double>(state.iterations());
    double megabytes = kBulk / 1e6;
    state.counters["script_MB_per_s"] = megabytes / (scriptSeconds / n);
    state.counters["plain_MB_per_s"] = megabytes / (plainSeconds / n);
    state.counters["ratio_to_plain"] = plainSeconds / scriptSeconds;
}
BENCHMARK(BM_Bulk256MiBIn64KiBWrites)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// A listening script that knows each peer once it sent a byte and counts write errors.
class ScriptServer {
public:
    ScriptServer() : m_script("zyrax-bench-sockets") {
        m_script.boot();
        m_script.host().moduleNamed("Network", &m_script.bridge());
        m_port = std::atoi(
            m_script
                .eval("var server = Zy.Network.createTCPSocket({hostName: '127.0.0.1', port: 0});"
                      "var peers = [], failed = 0, code = 0;"
                      "server.addEventListener('read', function (e) { peers.push(e.from); });"
                      "server.addEventListener('writeError', function (e) { failed++; code = e.code; });"
                      "server.listen(); server.port")
                .c_str());
        if (m_port <= 0) std::abort();
    }
    ~ScriptServer() {
        m_script.eval("server.close()");
        for (int fd : m_peers)
            ::close(fd);
    }
    // Peers that each send one byte and then read nothing; false when the script did not see
    // them all.
    bool connectPeers(int count) {
        for (int i = 0; i < count; ++i) {
            int fd = connectTo(m_port);
            m_peers.push_back(fd);
            if (!sendAll(fd, "x", 1)) return false;
        }
        std::string want = std::to_string(count);
        return RunLoop::main().runUntil([&] { return m_script.eval("peers.length") == want; },
                                        std::chrono::seconds(30));
    }
    // Runs code on the script thread while this thread turns the main loop, as in a program.
    std::string evalWhileLoopTurns(const std::string& code) {
        std::string result;
        whileLoopTurns([&] {
            result = m_script.eval(code);
            return true;
        });
        return result;
    }
    int failed() { return std::atoi(m_script.eval("failed").c_str()); }
    // The code of the last write error.
    int errorCode() { return std::atoi(m_script.eval("code").c_str()); }

private:
    zybench::BenchScript m_script;
    int m_port = 0;
    std::vector<int> m_peers;
};

void reportResident(benchmark::State& state, long beforeKiB) {
    long peak = zybench::statusKiB("VmHWM:");
    state.counters["peak_rss_MB"] = static_cast<double>(peak) / 1024;
    state.counters["rss_growth_MB"] = static_cast<double>(peak - beforeKiB) / 1024;
}

// One-character writes (two bytes with the terminator) to a peer that reads nothing, in
// batches, until the peer fails or 12 million were written.
void BM_TinyWritesToAPeerThatReadsNothing(benchmark::State& state) {
    constexpr long kBatch = 100000;
    constexpr long kMostWrites = 12000000;
    for (auto _ : state) {
        ScriptServer server;
        if (!server.connectPeers(1)) state.SkipWithError("peer not seen");
        zybench::resetPeak();
        long before = zybench::statusKiB("VmRSS:");
        long writes = 0;
        while (writes < kMostWrites && server.failed() == 0) {
            server.evalWhileLoopTurns("for (var i = 0; i < " + std::to_string(kBatch) +
                                      "; i++) server.write('x', peers[0]);");
            writes += kBatch;
        }
        reportResident(state, before);
        state.counters["writes_until_error"] = static_cast<double>(writes);
        state.counters["failed_peers"] = server.failed();
        state.counters["error_code"] = server.errorCode();
    }
}
BENCHMARK(BM_TinyWritesToAPeerThatReadsNothing)->Unit(benchmark::kMillisecond)->Iterations(1);

// 48 peers that read nothing, each sent 15 writes of 1 MiB (a string the script keeps).
void BM_48PeersThatReadNothingEachJustUnderItsBound(benchmark::State& state) {
    constexpr int kPeers = 48;
    for (auto _ : state) {
        ScriptServer server;
        if (!server.connectPeers(kPeers)) state.SkipWithError("peers not seen");
        server.evalWhileLoopTurns("var big = new Array(1024 * 1024 + 1).join('y'); big.length");
        zybench::resetPeak();
        long before = zybench::statusKiB("VmRSS:");
        server.evalWhileLoopTurns("peers.forEach(function (h) {"
                                  " for (var i = 0; i < 15; i++) server.write(big, h); })");
        // The failures reach the script through the main loop.
        RunLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(200));
        reportResident(state, before);
        state.counters["failed_peers"] = server.failed();
        state.counters["error_code"] = server.errorCode();
    }
}
BENCHMARK(BM_48PeersThatReadNothingEachJustUnderItsBound)->Unit(benchmark::kMillisecond)->Iterations(1);

// Peers that each connect, send a line and reset (SO_LINGER 0), one after another, against a
// script server with a read and a readError listener, in batches of 500 that the server has
// seen out before the next: the resident size after a warm-up of 1000 such peers, after the
// rest, and after a collection of the script's garbage. Growth that does not follow the count
// is the script engine's; a table that kept dead peers would add over a kilobyte each.
void BM_PeersThatSendALineAndReset(benchmark::State& state) {
    const long resets = state.range(0);
    constexpr long kWarmUp = 1000;
    constexpr long kBatch = 500;
    for (auto _ : state) {
        zybench::BenchScript script("zyrax-bench-sockets");
        script.boot();
        script.host().moduleNamed("Network", &script.bridge());
        int port =
            std::atoi(script
                          .eval("var reads = 0, failures = 0;"
                                "var server = Zy.Network.createTCPSocket({hostName: '127.0.0.1', port: 0});"
                                "server.addEventListener('read', function () { reads++; });"
                                "server.addEventListener('readError', function () { failures++; });"
                                "server.listen(); server.port")
                          .c_str());
        if (port <= 0) std::abort();
        // Each peer's reset is one "readError"; all of them seen, the server has let go of all.
        auto resetPeers = [&](long count, long total) {
            bool ok = whileLoopTurns([&] {
                static constexpr char kLine[] = "hello, then gone\n";
                for (long i = 0; i < count; ++i) {
                    int fd = connectTo(port);
                    if (!sendAll(fd, kLine, sizeof kLine - 1)) return false;
                    linger hard{1, 0};
                    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
                    ::close(fd);
                }
                return true;
            });
            std::string want = std::to_string(total);
            return ok && RunLoop::main().runUntil([&] { return script.eval("failures") == want; },
                                                  std::chrono::seconds(60));
        };
        bool seen = resetPeers(kWarmUp, kWarmUp);
        long before = zybench::statusKiB("VmRSS:");
        for (long done = 0; seen && done < resets; done += kBatch)
            seen = resetPeers(kBatch, kWarmUp + done + kBatch);
        if (!seen) state.SkipWithError("peers not seen");
        long after = zybench::statusKiB("VmRSS:");
        script.bridge().gc();
        RunLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(500));
        long collected = zybench::statusKiB("VmRSS:");
        state.counters["rss_before_MB"] = static_cast<double>(before) / 1024;
        state.counters["rss_after_MB"] = static_cast<double>(after) / 1024;
        state.counters["rss_growth_MB"] = static_cast<double>(after - before) / 1024;
        state.counters["rss_growth_after_gc_MB"] = static_cast<double>(collected - before) / 1024;
        state.counters["bytes_per_reset"] =
            static_cast<double>(after - before) * 1024 / static_cast<double>(resets);
        script.eval("server.close()");
    }
}
BENCHMARK(BM_PeersThatSendALineAndReset)
    ->Arg(20000)
    ->Arg(60000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace
