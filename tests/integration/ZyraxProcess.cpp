/*
 * Launches the zyrax binary as a child and collects its output as lines from one descriptor.
 * readSome is the only reader: it polls until a deadline and splits what arrives at newlines. At
 * the end of the output it closes the descriptor and keeps any unterminated tail as a last line.
 * waitForLine and wait both read through it under a 60-second deadline; wait then reaps the child
 * once, killing it first if the output never ended, and the destructor kills and reaps any child
 * that wait never reaped.
 */
#include "ZyraxProcess.h"

#include "ChildProcess.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
constexpr auto kSafetyNet = std::chrono::seconds(60);
}

ZyraxProcess::ZyraxProcess(const std::vector<std::string>& arguments,
                           const std::vector<std::string>& environment) {
    // The program path is fixed at build time from the binary directory and also serves as
    // argv[0].
    std::string program = std::string(ZY_BINARY_DIR) + "/bin/zyrax";
    std::vector<std::string> args{program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    // Test runs keep analytics off unless the test asks for it.
    bool analyticsChosen = std::any_of(arguments.begin(), arguments.end(), [](const std::string& a) {
        return a == "--analytics" || a.starts_with("--analytics=");
    });
    // Unless a test passes --analytics itself, in either form, "--analytics off" is appended after
    // its arguments.
    if (!analyticsChosen) args.insert(args.end(), {"--analytics", "off"});
    m_pid = zy::test::spawnWithOutput(std::move(args), zy::test::environmentWith(environment), m_fd);
}

ZyraxProcess::~ZyraxProcess() {
    // A child never reaped by wait is killed and reaped here, so no test leaves a process or
    // zombie behind.
    if (m_pid > 0 && !m_waited) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    if (m_fd >= 0) close(m_fd);
}

bool ZyraxProcess::readSome(std::chrono::steady_clock::time_point deadline) {
    if (m_fd < 0) return false;
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // A deadline already passed, or less than a millisecond away, counts as nothing read.
    if (left.count() <= 0) return false;
    pollfd p{m_fd, POLLIN, 0};
    // A timeout (0) or poll error (negative) ends this read without closing the descriptor, so a
    // later call may read on.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[4096];
    ssize_t n = read(m_fd, buffer, sizeof buffer);
    // 0 is end of output and a negative value an error; either closes the descriptor for good,
    // keeps an unterminated tail as a final line, and makes every later call return false at once.
    if (n <= 0) {
        close(m_fd);
        m_fd = -1;
        if (!m_partial.empty()) m_lines.push_back(std::move(m_partial));
        m_partial.clear();
        return false;
    }
    m_partial.append(buffer, static_cast<size_t>(n));
    // Each complete line moves into m_lines without its newline, and whatever follows the last
    // newline waits in m_partial; for example "a\nb" gives line "a" and leaves "b".
    for (size_t end; (end = m_partial.find('\n')) != std::string::npos;) {
        m_lines.push_back(m_partial.substr(0, end));
        m_partial.erase(0, end + 1);
    }
    return true;
}

bool ZyraxProcess::waitForLine(std::string_view text) {
    auto deadline = std::chrono::steady_clock::now() + kSafetyNet;
    // checked carries over between reads, so each line is searched only once.
    size_t checked = 0;
    for (;;) {
        for (; checked < m_lines.size(); ++checked) {
            if (m_lines[checked].find(text) != std::string::npos) return true;
        }
        // False on the deadline, at end of output or on a poll error; lines read so far stay in
        // m_lines.
        if (!readSome(deadline)) return false;
    }
}

void ZyraxProcess::signal(int sig) {
    // Ignored once the child is reaped, so a pid that may have been reused receives nothing.
    if (m_pid > 0 && !m_waited) kill(m_pid, sig);
}

int ZyraxProcess::wait() {
    auto deadline = std::chrono::steady_clock::now() + kSafetyNet;
    // Reads until end of output or the 60-second deadline.
    while (readSome(deadline)) {
    }
    if (m_pid <= 0) return -1;
    if (!m_waited) {
        int status = 0;
        // An open descriptor here means the deadline passed first, so the child is killed and
        // waitpid cannot block.
        if (m_fd >= 0) kill(m_pid, SIGKILL); // the output never ended: it hangs
        waitpid(m_pid, &status, 0);
        m_waited = true;
        // A child ended by a signal, including the SIGKILL above or a test's SIGTERM, reports -1;
        // later calls return the stored status.
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return m_status;
}

std::string ZyraxProcess::output() const {
    std::string out;
    for (const auto& line : m_lines)
        out += line + "\n";
    return out;
}

std::vector<std::string> ZyraxProcess::announced(std::string_view tag,
                                                 std::vector<std::string>* others) const {
    // For tag "net", the line "[WARN] 'net: lost' at x" yields "lost".
    const std::string marker = "'" + std::string(tag) + ": ";
    std::vector<std::string> messages;
    for (const std::string& line : m_lines) {
        // Lines that are neither errors nor warnings are skipped and never reach others.
        if (!line.starts_with("[ERROR]") && !line.starts_with("[WARN]")) continue;
        size_t at = line.find(marker);
        if (at == std::string::npos) {
            if (others) others->push_back(line);
            continue;
        }
        size_t from = at + marker.size();
        // The message ends before the first " at " after it; with none, find gives npos and substr
        // keeps the rest of the line.
        messages.push_back(line.substr(from, line.find(" at ", from) - from));
    }
    return messages;
}

std::vector<std::string> drivenRun(const std::filesystem::path& folder, const std::string& commands,
                                   const std::vector<std::string>& extra) {
    // The commands file is overwritten on each call, so a folder holds only the latest run's
    // commands.
    std::ofstream(folder / "commands") << commands;
    std::vector<std::string> arguments{"--data-dir", (folder / "data").string(), "--driver",
                                       (folder / "commands").string()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
}
