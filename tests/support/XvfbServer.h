#pragma once

#include <fcntl.h>
#include <filesystem>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace zy::test {

// An X server of our own for the test's lifetime, on a display number nobody uses.
class XvfbServer {
public:
    XvfbServer() {
        for (int n = 90; n < 190 && m_pid <= 0; ++n) {
            std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
            std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            if (std::filesystem::exists(socket) || std::filesystem::exists(lock)) continue;
            pid_t pid = fork();
            if (pid == 0) {
                int null = open("/dev/null", O_RDWR);
                dup2(null, 1);
                dup2(null, 2);
                std::string display = ":" + std::to_string(n);
                execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", "400x600x24", "-nolisten", "tcp",
                       nullptr);
                _exit(127);
            }
            if (pid < 0) return;
            // Ready once its socket appears; gone when it exits (a lost race for the number).
            for (int i = 0; i < 1000; ++i) {
                if (std::filesystem::exists(socket)) {
                    m_pid = pid;
                    m_display = ":" + std::to_string(n);
                    return;
                }
                if (waitpid(pid, nullptr, WNOHANG) == pid) break;
                usleep(10000);
            }
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    ~XvfbServer() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    bool running() const { return m_pid > 0; }
    const std::string& display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

} // namespace zy::test
