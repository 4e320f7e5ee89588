#pragma once

#include "platform/net/DnsServiceBackend.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <net/if.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace zy::test {

// A real mDNS daemon for one test, without touching the machine's own: the test program runs
// that test again under `unshare --net --mount`, where only a loopback interface exists. In
// there the test brings lo up with multicast, puts a tmpfs on /run, and starts a dbus-daemon on
// a private system-bus configuration and an avahi-daemon on its own configuration (lo only,
// IPv4), ready once `avahi-daemon -c` and a request of ours succeed, and stopped by pid.
//
// Where that is impossible (no root, no unshare, no daemons installed) the test is skipped,
// saying why; with ZY_REQUIRE_BONJOUR=1 it fails instead.
class AvahiNamespace {
public:
    static constexpr const char* kDirVariable = "ZY_AVAHI_NAMESPACE";

    AvahiNamespace() = default;
    AvahiNamespace(const AvahiNamespace&) = delete;
    AvahiNamespace& operator=(const AvahiNamespace&) = delete;
    ~AvahiNamespace() {
        stop(m_avahi);
        stop(m_dbus);
    }

    // True inside the rerun, once the daemons answer. Outside, reruns the current test and
    // reports its outcome (or skips); the caller then returns at once.
    bool enter() {
        if (const char* dir = std::getenv(kDirVariable)) {
            m_dir = dir;
            std::string failure = startDaemons();
            if (failure.empty()) return true;
            // The test that reran this one skips or fails, saying why.
            std::ofstream(m_dir + "/unavailable") << failure;
            return false;
        }
        rerun();
        return false;
    }

    // Stops avahi-daemon (SIGTERM) and waits until it has gone.
    void killAvahi() { stop(m_avahi); }
    std::string avahiLog() const { return readFile(m_dir + "/avahi.log"); }

private:
    using Clock = std::chrono::steady_clock;

    static std::string readFile(const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static std::string which(const std::string& program) {
        std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
        std::stringstream dirs(path + ":/usr/sbin:/sbin:/usr/bin:/bin");
        std::string dir;
        while (std::getline(dirs, dir, ':'))
            if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0)
                return dir + "/" + program;
        return {};
    }

    static void unavailable(const std::string& why) {
        const char* require = std::getenv("ZY_REQUIRE_BONJOUR");
        if (require && std::string(require) == "1") {
            ADD_FAILURE() << "ZY_REQUIRE_BONJOUR=1, but no Bonjour daemon can run here: " << why;
            return;
        }
        GTEST_SKIP() << "no Bonjour daemon can run here: " << why;
    }

    // Starts a program with its output in a file; it dies with this process. Everything the
    // child needs is made before fork, since this process has threads.
    static pid_t spawn(const std::vector<std::string>& args, const std::string& output,
                       const std::vector<std::string>& extraEnvironment = {}) {
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<std::string> environment(extraEnvironment);
        for (char** e = environ; *e; ++e)
            environment.push_back(*e);
        std::vector<char*> envp;
        for (auto& e : environment)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        pid_t parent = ::getpid();
        pid_t pid = ::fork();
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(127);
            if (out >= 0) {
                ::dup2(out, 1);
                ::dup2(out, 2);
            }
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        if (out >= 0) ::close(out);
        return pid;
    }

    static bool exited(pid_t pid, int* status = nullptr) {
        int s = 0;
        pid_t r = ::waitpid(pid, &s, WNOHANG);
        if (r == pid && status) *status = s;
        return r == pid || r < 0;
    }

    void stop(pid_t& pid) {
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        auto deadline = Clock::now() + std::chrono::seconds(5);
        bool gone = false;
        while (!(gone = exited(pid)) && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!gone) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }

    void rerun() {
        if (::geteuid() != 0) return unavailable("a private network namespace needs root");
        std::string unshare = which("unshare");
        for (const char* program : {"unshare", "dbus-daemon", "avahi-daemon"})
            if (which(program).empty()) return unavailable(std::string(program) + " is not installed");
        char self[4096] = {};
        if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return unavailable("no /proc/self/exe");
        char dirTemplate[] = "/tmp/zyrax-avahi-XXXXXX";
        if (!::mkdtemp(dirTemplate)) return unavailable(std::string("mkdtemp: ") + std::strerror(errno));
        m_dir = dirTemplate;
        const auto* test = testing::UnitTest::GetInstance()->current_test_info();
        std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
        pid_t pid = spawn(
            {unshare, "--net", "--mount", self, filter}, m_dir + "/output",
            {std::string(kDirVariable) + "=" + m_dir, "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + m_dir + "/bus"});
        // The rerun has a deadline of its own, so nothing here can hang.
        int status = 0;
        auto deadline = Clock::now() + std::chrono::seconds(150);
        bool hung = true;
        while (Clock::now() < deadline && (hung = !exited(pid, &status)))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (hung) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        std::string output = readFile(m_dir + "/output");
        std::string why = readFile(m_dir + "/unavailable");
        std::filesystem::remove_all(m_dir);
        if (hung) {
            ADD_FAILURE() << "the test under unshare did not end within 150 s:\n" << output;
        } else if (!why.empty()) {
            unavailable(why);
        } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            // unshare itself refused (no CAP_SYS_ADMIN in this container): no test ran.
            if (output.find("[ RUN      ]") == std::string::npos)
                unavailable("unshare --net --mount failed: " + output);
            else
                ADD_FAILURE() << "the test failed under unshare:\n" << output;
        }
    }

    std::string startDaemons() {
        int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq request{};
        std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
        bool up = sock >= 0 && ::ioctl(sock, SIOCGIFFLAGS, &request) == 0;
        request.ifr_flags |= IFF_UP | IFF_MULTICAST;
        up = up && ::ioctl(sock, SIOCSIFFLAGS, &request) == 0;
        if (sock >= 0) ::close(sock);
        if (!up) return std::string("cannot bring lo up: ") + std::strerror(errno);
        // Private to this mount namespace: the daemons' pid files and sockets live here.
        if (::mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") != 0)
            return std::string("cannot mount a tmpfs on /run: ") + std::strerror(errno);
        ::mkdir("/run/avahi-daemon", 0755);
        ::mkdir("/run/dbus", 0755);

        std::ofstream(m_dir + "/bus.conf")
            << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=)"
            << m_dir << R"(/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_type="method_return"/>
    <allow send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="signal"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
  </policy>
</busconfig>
)";
        std::ofstream(m_dir + "/avahi.conf") << R"([server]
host-name=zyrax-test
use-ipv4=yes
use-ipv6=no
allow-interfaces=lo
enable-dbus=yes
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
)";
        m_dbus =
            spawn({which("dbus-daemon"), "--config-file=" + m_dir + "/bus.conf", "--nofork", "--nopidfile"},
                  m_dir + "/dbus.log");
        auto deadline = Clock::now() + std::chrono::seconds(10);
        while (::access((m_dir + "/bus").c_str(), F_OK) != 0) {
            if (exited(m_dbus) || Clock::now() >= deadline)
                return "dbus-daemon did not start: " + readFile(m_dir + "/dbus.log");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::string avahi = which("avahi-daemon");
        m_avahi =
            spawn({avahi, "-f", m_dir + "/avahi.conf", "--no-drop-root", "--no-chroot", "--no-proc-title"},
                  m_dir + "/avahi.log");
        deadline = Clock::now() + std::chrono::seconds(15);
        while (true) {
            if (exited(m_avahi)) {
                m_avahi = -1;
                return "avahi-daemon stopped: " + avahiLog();
            }
            pid_t check = spawn({avahi, "-c"}, m_dir + "/check.log");
            int status = 0;
            ::waitpid(check, &status, 0);
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                net::DnsServiceBackend::shared()->daemonAnswers())
                return {};
            if (Clock::now() >= deadline) return "avahi-daemon did not answer within 15 s: " + avahiLog();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    std::string m_dir;
    pid_t m_dbus = -1;
    pid_t m_avahi = -1;
};

} // namespace zy::test
