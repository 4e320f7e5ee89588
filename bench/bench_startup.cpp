// Start-up: from spawning build/bin/zyrax to its "application booted" line, with the embedded
// start script, headless. Each run is ended with SIGTERM after the line (not timed). Reported:
// the median wall time over the runs, and the median of the in-process figure the boot line
// itself gives (launch finished to start script run). The baseline is the same executable
// spawned with --help, which ends before any of the runtime starts.
#include "ChildProcess.h"
#include "Timing.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using zybench::median;

std::string zyraxPath() {
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (self.parent_path() / "zyrax").string();
}

struct Spawned {
    pid_t pid = -1;
    int fd = -1;
};

// The default start script runs: the environment's is left out.
Spawned spawn(const std::vector<std::string>& arguments) {
    static const std::string program = zyraxPath();
    static const std::vector<std::string> environment = zy::test::environmentWith({"ZY_STARTPAGE"});
    std::vector<std::string> args{program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    Spawned child;
    child.pid = zy::test::spawnWithOutput(args, environment, child.fd);
    return child;
}

// Reads until a line holding the text arrives; gives that line, or empty at the end of output.
std::string readUntil(int fd, const std::string& text, std::string& buffer) {
    char chunk[4096];
    for (;;) {
        for (size_t end; (end = buffer.find('\n')) != std::string::npos;) {
            std::string line = buffer.substr(0, end);
            buffer.erase(0, end + 1);
            if (line.find(text) != std::string::npos) return line;
        }
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 30000) <= 0) return {};
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0) return {};
        buffer.append(chunk, static_cast<size_t>(n));
    }
}

int finish(Spawned& child, int signal) {
    if (signal) kill(child.pid, signal);
    char chunk[4096];
    while (read(child.fd, chunk, sizeof chunk) > 0) {
    }
    close(child.fd);
    int status = 0;
    waitpid(child.pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_SpawnToApplicationBooted(benchmark::State& state) {
    std::string data = "/tmp/zyrax-bench-startup-" + std::to_string(getpid());
    std::vector<double> wall;
    std::vector<double> inProcess;
    for (auto _ : state) {
        auto begun = Clock::now();
        Spawned child = spawn({"--data-dir", data});
        std::string buffer;
        std::string line = readUntil(child.fd, "application booted in ", buffer);
        auto booted = Clock::now();
        int status = finish(child, SIGTERM);
        if (line.empty() || status != 0) {
            state.SkipWithError("zyrax did not boot and end cleanly");
            break;
        }
        std::chrono::duration<double> seconds = booted - begun;
        state.SetIterationTime(seconds.count());
        wall.push_back(seconds.count() * 1000);
        inProcess.push_back(std::strtod(line.c_str() + line.find(" in ") + 4, nullptr));
    }
    state.counters["median_ms"] = median(wall);
    state.counters["booted_in_process_median_ms"] = median(inProcess);
    std::error_code ec;
    std::filesystem::remove_all(data, ec);
}
BENCHMARK(BM_SpawnToApplicationBooted)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

// The floor: the same executable, spawned and gone before the runtime starts.
void BM_SpawnHelpOnly(benchmark::State& state) {
    std::vector<double> wall;
    for (auto _ : state) {
        auto begun = Clock::now();
        Spawned child = spawn({"--help"});
        int status = finish(child, 0);
        std::chrono::duration<double> seconds = Clock::now() - begun;
        if (status != 0) {
            state.SkipWithError("zyrax --help failed");
            break;
        }
        state.SetIterationTime(seconds.count());
        wall.push_back(seconds.count() * 1000);
    }
    state.counters["median_ms"] = median(wall);
}
BENCHMARK(BM_SpawnHelpOnly)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

} // namespace
