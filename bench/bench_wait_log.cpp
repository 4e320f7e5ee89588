// How long a driver "wait-log" with a 100 ms timeout takes over lines that a backtracking
// pattern (1 KB, the longest taken) needs its whole allowance for, against the same wait with a
// pattern that fails at once, in the same run: the timeout holds for the whole command.

#include "platform/base/Log.h"
#include "platform/display/HeadlessFrontEnd.h"
#include "platform/display/TouchDriver.h"
#include "platform/foundation/RunLoop.h"

#include "Timing.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace zy {
namespace {

using Clock = std::chrono::steady_clock;

class WaitLogFixture {
public:
    WaitLogFixture() {
        m_session =
            display::DriverSession::create(m_frontEnd, [this](const std::string& line) { m_reply = line; });
        LogCapture quiet;
        for (int i = 0; i < 20; ++i)
            log("[INFO] bench " + std::string(40, 'a') + "!");
        run("timeout 100");
    }
    ~WaitLogFixture() {
        m_session->close();
        while (RunLoop::main().runOnce()) {
        }
    }
    // Seconds until the command's reply.
    double run(const std::string& command) {
        m_reply.clear();
        auto start = Clock::now();
        m_session->feed(command + "\n");
        auto deadline = start + std::chrono::seconds(120);
        while (m_reply.empty()) {
            if (Clock::now() > deadline) std::abort();
            RunLoop::main().runOnce(std::chrono::milliseconds(5));
        }
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

private:
    display::HeadlessFrontEnd m_frontEnd;
    RefPtr<display::DriverSession> m_session;
    std::string m_reply;
};

std::string costlyPattern() {
    std::string pattern = "bench ";
    while (pattern.size() + 5 <= 1024)
        pattern += "(a+)+";
    return pattern;
}

// Each iteration: the costly wait (the iteration time) and the cheap one, in turns first.
void BM_WaitLogTimeoutOverCostlyLines(benchmark::State& state) {
    WaitLogFixture fixture;
    const std::string costly = "wait-log " + costlyPattern();
    const std::string cheap = "wait-log bench b";
    std::vector<double> costlyMs, cheapMs;
    bool costlyFirst = true;
    for (auto _ : state) {
        double seconds = 0;
        if (costlyFirst) {
            seconds = fixture.run(costly);
            cheapMs.push_back(fixture.run(cheap) * 1e3);
        } else {
            cheapMs.push_back(fixture.run(cheap) * 1e3);
            seconds = fixture.run(costly);
        }
        costlyMs.push_back(seconds * 1e3);
        costlyFirst = !costlyFirst;
        state.SetIterationTime(seconds);
    }
    double costlyMedian = zybench::median(costlyMs), cheapMedian = zybench::median(cheapMs);
    state.counters["costly_median_ms"] = costlyMedian;
    state.counters["costly_max_ms"] = *std::max_element(costlyMs.begin(), costlyMs.end());
    state.counters["cheap_median_ms"] = cheapMedian;
    state.counters["costly_over_cheap"] = costlyMedian / cheapMedian;
}
BENCHMARK(BM_WaitLogTimeoutOverCostlyLines)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
} // namespace zy
