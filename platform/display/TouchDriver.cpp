#include "platform/display/TouchDriver.h"

#include "platform/base/Log.h"
#include "platform/display/ViewTree.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/UpdateCycle.h"

#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unicode/uregex.h>
#include <unicode/utext.h>
#include <unistd.h>
#include <vector>

namespace zy::display {

namespace {

// The driver's finger, apart from the mouse's.
constexpr int kDriverFinger = 1000;
constexpr Duration kDragStepInterval = std::chrono::milliseconds(16);
constexpr Duration kLogPoll = std::chrono::milliseconds(20);
// Longer lines are refused rather than collected.
constexpr size_t kMaxLine = 64 * 1024;
// Stands in the queue for a refused line; a queued line never holds a line break.
const std::string kLineTooLong = "\n";

// ICU's matcher keeps its backtracking on the heap, within a limit, so a long line cannot
// overflow the stack; a search that hits the limit counts as no match.
bool matches(URegularExpression* pattern, const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    uregex_setUText(pattern, ut, &status);
    bool found = U_SUCCESS(status) && uregex_find(pattern, 0, &status) && U_SUCCESS(status);
    UErrorCode reset = U_ZERO_ERROR;
    uregex_setText(pattern, u"", 0, &reset);
    utext_close(ut);
    return found;
}

struct RegexCloser {
    void operator()(URegularExpression* re) const { uregex_close(re); }
};

// Every log line since the first driver started, for "wait-log".
class LogRecord {
public:
    static LogRecord& shared() {
        static LogRecord* record = new LogRecord;
        return *record;
    }
    // The first line at or after cursor that matches, with its index.
    bool find(size_t cursor, URegularExpression* pattern, size_t& index, std::string& line) {
        std::lock_guard guard(m_mutex);
        for (size_t i = std::max(cursor, m_base); i < m_base + m_lines.size(); ++i) {
            const std::string& candidate = m_lines[i - m_base];
            if (matches(pattern, candidate)) {
                index = i;
                line = candidate;
                return true;
            }
        }
        return false;
    }

private:
    static constexpr size_t kLimit = 100000;
    LogRecord() {
        addLogObserver([this](const std::string& line) {
            std::lock_guard guard(m_mutex);
            m_lines.push_back(line);
            if (m_lines.size() > kLimit) {
                m_lines.pop_front();
                ++m_base;
            }
        });
    }
    std::mutex m_mutex;
    std::deque<std::string> m_lines;
    size_t m_base = 0;
};

std::string trim(std::string_view s) {
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string_view::npos) return {};
    size_t b = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(a, b - a + 1));
}

// Splits off the first word; rest is what follows it, trimmed.
std::string firstWord(const std::string& line, std::string& rest) {
    size_t end = line.find_first_of(" \t");
    if (end == std::string::npos) {
        rest.clear();
        return line;
    }
    rest = trim(std::string_view(line).substr(end));
    return line.substr(0, end);
}

bool parseNumbers(const std::string& text, std::vector<double>& out) {
    std::istringstream in(text);
    std::string word;
    while (in >> word) {
        double v = 0;
        auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
        if (ec != std::errc() || end != word.data() + word.size() || !std::isfinite(v)) return false;
        out.push_back(v);
    }
    return true;
}

std::string describePoint(Point p) {
    return format("(%g, %g)", p.x, p.y);
}

void writeAll(int fd, const std::string& text) {
    size_t at = 0;
    while (at < text.size()) {
        ssize_t n = send(fd, text.data() + at, text.size() - at, MSG_NOSIGNAL);
        if (n < 0 && errno == ENOTSOCK) n = write(fd, text.data() + at, text.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        at += static_cast<size_t>(n);
    }
}

} // namespace

Ref<DriverSession> DriverSession::create(FrontEnd& frontEnd, Writer writer,
                                         std::function<void()> onInputDone) {
    LogRecord::shared();
    return adoptRef(new DriverSession(frontEnd, std::move(writer), std::move(onInputDone)));
}

DriverSession::DriverSession(FrontEnd& frontEnd, Writer writer, std::function<void()> onInputDone)
    : m_frontEnd(frontEnd), m_writer(std::move(writer)), m_onInputDone(std::move(onInputDone)) {}

void DriverSession::feed(std::string_view bytes) {
    if (m_closed) return;
    while (!bytes.empty()) {
        size_t nl = bytes.find('\n');
        std::string_view piece = bytes.substr(0, nl);
        if (!m_skippingLine)
            m_partial.append(piece.substr(0, kMaxLine + 1 - std::min(m_partial.size(), kMaxLine + 1)));
        if (!m_skippingLine && m_partial.size() > kMaxLine) {
            // A line without end would grow without bound; it gets its error in its turn.
            m_partial.clear();
            m_commands.push_back(kLineTooLong);
            m_skippingLine = true;
        }
        if (nl == std::string_view::npos) break;
        if (!m_skippingLine) m_commands.push_back(std::move(m_partial));
        m_partial.clear();
        m_skippingLine = false;
        bytes.remove_prefix(nl + 1);
    }
    runNext();
}

void DriverSession::endOfInput() {
    if (m_closed || m_inputDone) return;
    if (!m_partial.empty()) m_commands.push_back(std::move(m_partial));
    m_partial.clear();
    m_inputDone = true;
    runNext();
}

void DriverSession::close() {
    m_closed = true;
    m_commands.clear();
    if (m_timer) m_timer->invalidate();
    m_timer = nullptr;
}

void DriverSession::runNext() {
    while (!m_closed && !m_busy && !m_commands.empty()) {
        std::string line = std::move(m_commands.front());
        m_commands.pop_front();
        if (line == kLineTooLong) {
            m_busy = true;
            finish("error a line is limited to " + std::to_string(kMaxLine) + " bytes");
            continue;
        }
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        m_busy = true;
        execute(line);
    }
    if (!m_closed && !m_busy && m_commands.empty() && m_inputDone && m_onInputDone) {
        auto done = std::move(m_onInputDone);
        m_onInputDone = nullptr;
        done();
    }
}

void DriverSession::finish(const std::string& reply) {
    if (m_closed) return;
    m_writer(reply);
    m_busy = false;
    // The next command waits for one pass of the run loop, so what this one set off settles.
    if (m_nextScheduled) return;
    m_nextScheduled = true;
    Ref<DriverSession> self(*this);
    RunLoop::main().post([self] {
        self->m_nextScheduled = false;
        self->runNext();
    });
}

void DriverSession::execute(const std::string& line) {
    std::string rest;
    std::string command = firstWord(line, rest);
    ui::Application& app = ui::Application::shared();
    std::vector<double> numbers;
    if (command == "tap") {
        if (!parseNumbers(rest, numbers) || numbers.size() != 2) return finish("error usage: tap X Y");
        return tapAt({numbers[0], numbers[1]});
    }
    if (command == "tap-text") {
        if (rest.empty()) return finish("error usage: tap-text TEXT");
        RefPtr<ui::View> view = findViewShowingText(rest);
        if (!view) return finish("error no view shows \"" + rest + "\"");
        return tapAt(screenCenter(*view));
    }
    if (command == "drag") {
        if (!parseNumbers(rest, numbers) || (numbers.size() != 4 && numbers.size() != 5))
            return finish("error usage: drag X1 Y1 X2 Y2 [STEPS]");
        int steps = numbers.size() == 5 ? static_cast<int>(numbers[4]) : 10;
        if (steps < 1 || steps > 1000) return finish("error drag takes 1 to 1000 steps");
        return drag({numbers[0], numbers[1]}, {numbers[2], numbers[3]}, steps);
    }
    if (command == "type") {
        if (rest.empty()) return finish("error usage: type TEXT");
        return finish(app.insertText(rest) ? "ok" : "error nothing takes text");
    }
    if (command == "wait") {
        if (!parseNumbers(rest, numbers) || numbers.size() != 1 || numbers[0] < 0 || numbers[0] > 3600000)
            return finish("error usage: wait MILLISECONDS");
        Ref<DriverSession> self(*this);
        m_timer =
            RunLoop::main().scheduleTimer(std::chrono::microseconds(static_cast<int64_t>(numbers[0] * 1000)),
                                          false, [self](Timer&) { self->finish("ok"); });
        return;
    }
    if (command == "timeout") {
        if (!parseNumbers(rest, numbers) || numbers.size() != 1 || numbers[0] < 0 || numbers[0] > 3600000)
            return finish("error usage: timeout MILLISECONDS");
        m_waitTimeout = std::chrono::microseconds(static_cast<int64_t>(numbers[0] * 1000));
        return finish("ok");
    }
    if (command == "wait-log") {
        if (rest.empty()) return finish("error usage: wait-log PATTERN");
        return waitForLog(rest);
    }
    if (command == "snapshot") {
        if (rest.empty()) return finish("error usage: snapshot PATH");
        return finish(m_frontEnd.snapshot(rest) ? "ok" : "error could not write " + rest);
    }
    if (command == "dump") {
        ui::UpdateCycle::shared().layoutNow();
        return finish("ok " + dumpViewTree().dump());
    }
    if (command == "pasteboard") {
        ui::Pasteboard& board = ui::Pasteboard::general();
        nlohmann::json out;
        out["types"] = board.types();
        if (auto s = board.string()) out["string"] = *s;
        if (auto u = board.url()) out["url"] = *u;
        return finish("ok " + out.dump());
    }
    if (command == "opened-urls") {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& opened : app.openedURLs())
            out.push_back({{"url", opened.url}, {"opened", opened.opened}});
        return finish("ok " + out.dump());
    }
    if (command == "rotate") {
        int orientation = 0;
        std::string problem = DeviceProfile::parseOrientation(rest, orientation);
        if (!problem.empty()) return finish("error " + problem);
        ui::Device::current().setOrientation(orientation);
        return finish("ok");
    }
    if (command == "memory-warning") {
        app.receiveMemoryWarning();
        return finish("ok");
    }
    if (command == "suspend") {
        app.suspend();
        return finish("ok");
    }
    if (command == "resume") {
        app.resume();
        return finish("ok");
    }
    if (command == "quit") {
        finish("ok");
        app.terminate();
        return;
    }
    finish("error unknown command '" + command + "'");
}

void DriverSession::tapAt(Point point) {
    ui::TouchRouter& router = ui::Application::shared().touchRouter();
    if (!router.touchDown(kDriverFinger, point))
        return finish("error no view takes a touch at " + describePoint(point));
    // The finger lifts on the next pass, after what the touch-down set off.
    Ref<DriverSession> self(*this);
    RunLoop::main().post([self, point] {
        ui::Application::shared().touchRouter().touchUp(kDriverFinger, point);
        self->finish("ok");
    });
}

void DriverSession::drag(Point from, Point to, int steps) {
    ui::TouchRouter& router = ui::Application::shared().touchRouter();
    if (!router.touchDown(kDriverFinger, from))
        return finish("error no view takes a touch at " + describePoint(from));
    Ref<DriverSession> self(*this);
    auto step = std::make_shared<std::function<void(int)>>();
    *step = [self, from, to, steps, step](int i) {
        ui::TouchRouter& r = ui::Application::shared().touchRouter();
        double f = static_cast<double>(i) / steps;
        Point p{from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f};
        if (i < steps) {
            r.touchMove(kDriverFinger, p);
            RunLoop::main().scheduleTimer(kDragStepInterval, false, [step, i](Timer&) { (*step)(i + 1); });
            return;
        }
        r.touchMove(kDriverFinger, to);
        r.touchUp(kDriverFinger, to);
        Ref<DriverSession> session = self;
        *step = nullptr; // breaks the cycle; this closure is gone from here on
        session->finish("ok");
    };
    // Moves 16 ms apart on the run loop's clock, as a finger's come: a quick drag flings.
    RunLoop::main().scheduleTimer(kDragStepInterval, false, [step](Timer&) { (*step)(1); });
}

void DriverSession::waitForLog(const std::string& pattern) {
    UErrorCode status = U_ZERO_ERROR;
    UText* source = utext_openUTF8(nullptr, pattern.data(), static_cast<int64_t>(pattern.size()), &status);
    UParseError where{};
    std::shared_ptr<URegularExpression> regex(uregex_openUText(source, 0, &where, &status), RegexCloser());
    utext_close(source);
    if (U_FAILURE(status) || !regex) return finish(std::string("error bad pattern: ") + u_errorName(status));
    // A pattern that backtracks without end gives up on a line instead of holding the loop.
    uregex_setTimeLimit(regex.get(), 1000, &status);
    TimePoint deadline = RunLoop::main().clock().now() + m_waitTimeout;
    Ref<DriverSession> self(*this);
    auto check = std::make_shared<std::function<void()>>();
    *check = [self, regex, deadline, pattern, check] {
        if (self->m_closed) {
            *check = nullptr;
            return;
        }
        size_t index = 0;
        std::string line;
        if (LogRecord::shared().find(self->m_logCursor, regex.get(), index, line)) {
            Ref<DriverSession> session = self;
            session->m_logCursor = index + 1;
            *check = nullptr; // this closure is gone from here on
            session->finish("ok " + line);
            return;
        }
        if (RunLoop::main().clock().now() >= deadline) {
            Ref<DriverSession> session = self;
            std::string reply = "error timed out waiting for a log line matching " + pattern;
            *check = nullptr;
            session->finish(reply);
            return;
        }
        self->m_timer = RunLoop::main().scheduleTimer(kLogPoll, false, [check](Timer&) {
            if (*check) (*check)();
        });
    };
    (*check)();
}

std::unique_ptr<TouchDriver> TouchDriver::open(const std::string& spec, FrontEnd& frontEnd,
                                               std::string& error) {
    std::unique_ptr<TouchDriver> driver(new TouchDriver(frontEnd));
    bool ok;
    if (spec == "-")
        ok = driver->openStdin();
    else if (spec.rfind("unix:", 0) == 0)
        ok = driver->listenUnix(spec.substr(5), error);
    else if (spec.rfind("tcp:", 0) == 0)
        ok = driver->listenTcp(spec.substr(4), error);
    else
        ok = driver->openFile(spec, error);
    if (!ok) return nullptr;
    return driver;
}

TouchDriver::~TouchDriver() {
    if (m_session) m_session->close();
    if (m_inputWatch) m_inputWatch->cancel();
    for (auto& [fd, connection] : m_connections) {
        connection.watch->cancel();
        connection.session->close();
        ::close(fd);
    }
    if (m_listenWatch) m_listenWatch->cancel();
    if (m_listenFd >= 0) ::close(m_listenFd);
    if (!m_socketPath.empty()) unlink(m_socketPath.c_str());
}

namespace {
void writeStdout(const std::string& line) {
    std::string out = line + "\n";
    fwrite(out.data(), 1, out.size(), stdout);
    fflush(stdout);
}
} // namespace

bool TouchDriver::openFile(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the driver file " + path + ": " + std::strerror(errno);
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    m_session = DriverSession::create(m_frontEnd, writeStdout, [] { ui::Application::shared().terminate(); });
    Ref<DriverSession> session = *m_session;
    std::string contents = text.str();
    // The commands start once the application has launched and the run loop turns.
    RunLoop::main().post([session, contents] {
        session->feed(contents);
        session->endOfInput();
    });
    return true;
}

bool TouchDriver::openStdin() {
    m_session = DriverSession::create(m_frontEnd, writeStdout, [] { ui::Application::shared().terminate(); });
    Ref<DriverSession> session = *m_session;
    auto watch = std::make_shared<RefPtr<FdWatch>>();
    m_inputWatch = RunLoop::main().watchFd(STDIN_FILENO, POLLIN, [session, this](short) {
        char buffer[4096];
        ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n > 0) {
            session->feed(std::string_view(buffer, static_cast<size_t>(n)));
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            m_inputWatch->cancel();
            session->endOfInput();
        }
    });
    return true;
}

bool TouchDriver::listenUnix(const std::string& path, std::string& error) {
    sockaddr_un address{};
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        error = "the socket path must be 1 to " + std::to_string(sizeof address.sun_path - 1) + " bytes long";
        return false;
    }
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0) {
        // A stale socket from an earlier run goes; anything else stays where it is.
        if (!S_ISSOCK(info.st_mode)) {
            error = path + " exists and is not a socket";
            return false;
        }
        unlink(path.c_str());
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The socket file takes this mode when bind makes it, so no other user can connect in the
    // moment before the chmod below.
    if (fd >= 0) fchmod(fd, 0600);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 4) != 0) {
        error = "cannot listen on " + path + ": " + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return false;
    }
    chmod(path.c_str(), 0600);
    m_socketPath = path;
    listenOn(fd);
    return true;
}

bool TouchDriver::listenTcp(const std::string& portText, std::string& error) {
    int port = -1;
    auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    if (ec != std::errc() || end != portText.data() + portText.size() || port < 0 || port > 65535) {
        error = "the port must be a number from 0 to 65535";
        return false;
    }
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 4) != 0) {
        error = "cannot listen on 127.0.0.1:" + portText + ": " + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return false;
    }
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    log("[INFO] driver listening on 127.0.0.1:%d", m_port);
    listenOn(fd);
    return true;
}

void TouchDriver::listenOn(int fd) {
    m_listenFd = fd;
    m_listenWatch = RunLoop::main().watchFd(fd, POLLIN, [this](short) { accept(); });
}

void TouchDriver::accept() {
    int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    auto session = DriverSession::create(
        m_frontEnd, [fd](const std::string& line) { writeAll(fd, line + "\n"); },
        [this, fd] {
            std::weak_ptr<int> alive = m_lifetime;
            RunLoop::main().post([this, fd, alive] {
                if (alive.lock()) closeConnection(fd);
            });
        });
    Ref<FdWatch> watch = RunLoop::main().watchFd(fd, POLLIN, [this, fd, session](short) {
        char buffer[4096];
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            session->feed(std::string_view(buffer, static_cast<size_t>(n)));
            return;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
        if (auto it = m_connections.find(fd); it != m_connections.end()) it->second.watch->cancel();
        session->endOfInput();
    });
    m_connections.emplace(fd, Connection{session, watch});
}

void TouchDriver::closeConnection(int fd) {
    auto it = m_connections.find(fd);
    if (it == m_connections.end()) return;
    it->second.watch->cancel();
    it->second.session->close();
    ::close(fd);
    m_connections.erase(it);
}

} // namespace zy::display
