#include "platform/display/TouchDriver.h"

#include "platform/base/Log.h"
#include "platform/base/ProcessExit.h"
#include "platform/display/ViewTree.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/net/NetworkMonitor.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/StatusBar.h"
#include "platform/ui/UpdateCycle.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sstream>
#include <sys/random.h>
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
// One pass of a "wait-log" search stops after this (and the line it is on), and the next pass
// goes on from there, so a costly pattern over many lines never holds the main thread.
constexpr auto kSearchSlice = std::chrono::milliseconds(10);
// The matcher's own limit for one line, in its steps (about a tenth of a millisecond each): a
// line that needs more counts as no match.
constexpr int32_t kLineSteps = 100;
// Longer lines are refused rather than collected.
constexpr size_t kMaxLine = 64 * 1024;
// Stands in the queue for a refused line; a queued line never holds a line break.
const std::string kLineTooLong = "\n";
// The random bytes of a TCP driver's token (written as hex), and the longest first line a
// connection may send before it has given the token.
constexpr size_t kTokenBytes = 32;
constexpr size_t kMaxAuthLine = 256;

// Takes as long whatever the texts hold, so the time a wrong token takes tells nothing of the
// right one.
bool equalInConstantTime(std::string_view given, std::string_view expected) {
    unsigned char difference = given.size() == expected.size() ? 0 : 1;
    for (size_t i = 0; i < expected.size(); ++i)
        difference |= static_cast<unsigned char>(expected[i] ^ (i < given.size() ? given[i] : 0));
    return difference == 0;
}

bool randomHex(size_t bytes, std::string& out) {
    std::vector<unsigned char> raw(bytes);
    for (size_t at = 0; at < raw.size();) {
        ssize_t n = getrandom(raw.data() + at, raw.size() - at, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += static_cast<size_t>(n);
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    out.clear();
    for (unsigned char b : raw) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return true;
}

// Longer patterns are refused: the matcher's cost per step grows with the pattern, and its
// compile cannot be stopped, so a short pattern keeps both within the command's time limit.
constexpr size_t kMaxPattern = 1024;

// Until when a search may run; the matcher asks between its steps.
struct SearchLimit {
    TimePoint deadline;
};

UBool searchMayGoOn(const void* context, int32_t) {
    const auto* limit = static_cast<const SearchLimit*>(context);
    return !terminationRequested() && RunLoop::main().clock().now() < limit->deadline;
}

enum class Match { Yes, No, Stopped };

// ICU's matcher keeps its backtracking on the heap, within a limit, so a long line cannot
// overflow the stack; a search that hits the limit counts as no match.
Match matches(URegularExpression* pattern, const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    uregex_setUText(pattern, ut, &status);
    bool found = U_SUCCESS(status) && uregex_find(pattern, 0, &status) && U_SUCCESS(status);
    UErrorCode reset = U_ZERO_ERROR;
    uregex_setText(pattern, u"", 0, &reset);
    utext_close(ut);
    if (status == U_REGEX_STOPPED_BY_CALLER) return Match::Stopped;
    return found ? Match::Yes : Match::No;
}

struct RegexCloser {
    void operator()(URegularExpression* re) const { uregex_close(re); }
};

// The recent log lines since the first driver started, for "wait-log"; line i is the i-th
// line logged.
class LogRecord {
public:
    static LogRecord& shared() {
        static LogRecord* record = new LogRecord;
        return *record;
    }
    enum class Search { Found, Exhausted, OutOfTime, Stopped };
    // Looks at the lines from `next` on until one matches (`next` is then its index), the lines
    // run out, `until` passes, or the pattern's search limit stops a match (Stopped); `next` is
    // where to go on. Lines are matched outside the lock, so a slow search never holds up a
    // thread that logs.
    Search find(size_t& next, URegularExpression* pattern, std::chrono::steady_clock::time_point until,
                std::string& line) {
        while (true) {
            std::shared_ptr<const std::string> candidate;
            {
                std::lock_guard guard(m_mutex);
                next = std::max(next, m_base);
                if (next >= m_base + m_lines.size()) return Search::Exhausted;
                candidate = m_lines[next - m_base];
            }
            Match match = matches(pattern, *candidate);
            if (match == Match::Stopped) return Search::Stopped;
            if (match == Match::Yes) {
                line = *candidate;
                return Search::Found;
            }
            ++next;
            if (std::chrono::steady_clock::now() >= until) return Search::OutOfTime;
        }
    }

private:
    static constexpr size_t kLineLimit = 100000;
    static constexpr size_t kByteLimit = 16 * 1024 * 1024;
    LogRecord() {
        addLogObserver([this](const std::string& text) {
            auto line = std::make_shared<const std::string>(text);
            std::lock_guard guard(m_mutex);
            m_bytes += line->size();
            m_lines.push_back(std::move(line));
            // The newest line stays, however long.
            while (m_lines.size() > 1 && (m_lines.size() > kLineLimit || m_bytes > kByteLimit)) {
                m_bytes -= m_lines.front()->size();
                m_lines.pop_front();
                ++m_base;
            }
        });
    }
    std::mutex m_mutex;
    std::deque<std::shared_ptr<const std::string>> m_lines;
    size_t m_base = 0;
    size_t m_bytes = 0;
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

// Space-separated numbers; every tap passes here, so no stream is made for it.
bool parseNumbers(std::string_view text, std::vector<double>& out) {
    constexpr std::string_view kSpace = " \t\r\n";
    while (true) {
        size_t start = text.find_first_not_of(kSpace);
        if (start == std::string_view::npos) return true;
        text.remove_prefix(start);
        std::string_view word = text.substr(0, text.find_first_of(kSpace));
        double v = 0;
        auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
        if (ec != std::errc() || end != word.data() + word.size() || !std::isfinite(v)) return false;
        out.push_back(v);
        text.remove_prefix(word.size());
    }
}

// A reply's JSON; text that is not UTF-8 (typed or shown bytes) becomes U+FFFD rather than
// an exception that would end the application.
std::string jsonReply(const nlohmann::json& json) {
    return "ok " + json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string describePoint(Point p) {
    return format("(%g, %g)", p.x, p.y);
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
    m_onRoom = nullptr;
    if (m_timer) m_timer->invalidate();
    m_timer = nullptr;
}

void DriverSession::runNext() {
    while (!m_closed && !m_busy && !m_commands.empty()) {
        std::string line = std::move(m_commands.front());
        m_commands.pop_front();
        if (m_commands.size() + 1 == kMaxPending && m_onRoom) m_onRoom();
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
    // A touch or a key goes to the screen as laid out now, not as the last pass left it.
    if (command == "tap" || command == "tap2" || command == "tap-text" || command == "drag" ||
        command == "type" || command == "key")
        ui::UpdateCycle::shared().layoutForInput();
    if (command == "tap") {
        if (!parseNumbers(rest, numbers) || numbers.size() != 2) return finish("error usage: tap X Y");
        return tapAt({numbers[0], numbers[1]});
    }
    if (command == "tap2") {
        if (!parseNumbers(rest, numbers) || numbers.size() != 4)
            return finish("error usage: tap2 X1 Y1 X2 Y2");
        Point first{numbers[0], numbers[1]};
        std::vector<ui::TouchRouter::FingerPoint> fingers{{kDriverFinger, first},
                                                          {kDriverFinger + 1, {numbers[2], numbers[3]}}};
        if (!app.touchRouter().touchesDown(fingers))
            return finish("error no view takes a touch at " + describePoint(first));
        // Both fingers lift together on the next pass.
        Ref<DriverSession> self(*this);
        RunLoop::main().post([self, fingers] {
            ui::Application::shared().touchRouter().touchesUp(fingers);
            self->finish("ok");
        });
        return;
    }
    if (command == "tap-text") {
        if (rest.empty()) return finish("error usage: tap-text TEXT");
        std::optional<ShownText> shown = findViewShowingText(rest);
        if (!shown) return finish("error no view shows \"" + rest + "\"");
        Point centre{shown->screen.midX(), shown->screen.midY()};
        // The touch goes wherever the hit test sends it. Landing on the view, inside it or on a
        // view around it (a button around its title) it reaches the text; anywhere else (a
        // sheet over it) it would tap something the text does not belong to.
        RefPtr<ui::View> hit = app.touchRouter().viewAt(centre);
        if (hit && !hit->isDescendantOfView(shown->view.ptr()) && !shown->view->isDescendantOfView(hit.get()))
            return finish("error \"" + rest + "\" is covered");
        return tapAt(centre);
    }
    if (command == "drag") {
        if (!parseNumbers(rest, numbers) || (numbers.size() != 4 && numbers.size() != 5))
            return finish("error usage: drag X1 Y1 X2 Y2 [STEPS]");
        // Checked before it becomes an int: a count past the int range has no int.
        double steps = numbers.size() == 5 ? std::trunc(numbers[4]) : 10;
        if (steps < 1 || steps > 1000) return finish("error drag takes 1 to 1000 steps");
        return drag({numbers[0], numbers[1]}, {numbers[2], numbers[3]}, static_cast<int>(steps));
    }
    if (command == "type") {
        if (rest.empty()) return finish("error usage: type TEXT");
        // One character at a time, as a keyboard would, so each one is a change of its own.
        for (size_t at = 0; at < rest.size();) {
            size_t end = at + 1;
            while (end < rest.size() && (static_cast<unsigned char>(rest[end]) & 0xC0) == 0x80)
                ++end;
            if (!app.insertText(rest.substr(at, end - at))) return finish("error nothing takes text");
            at = end;
        }
        return finish("ok");
    }
    if (command == "key") {
        bool taken;
        if (rest == "return")
            taken = app.insertText("\n");
        else if (rest == "backspace")
            taken = app.deleteBackward();
        else
            return finish("error usage: key return|backspace");
        return finish(taken ? "ok" : "error nothing takes text");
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
    if (command == "wait-text") {
        if (rest.empty()) return finish("error usage: wait-text TEXT");
        return waitForText(rest);
    }
    if (command == "app-state") {
        const ui::StatusBar& bar = ui::StatusBar::shared();
        nlohmann::json out;
        out["statusBar"] = {{"hidden", bar.isHidden()},
                            {"style", bar.style()},
                            {"orientation", bar.orientation()},
                            {"networkActivity", bar.isNetworkActivityIndicatorVisible()}};
        out["badge"] = app.applicationIconBadgeNumber();
        out["shakeToEdit"] = app.applicationSupportsShakeToEdit();
        return finish(jsonReply(out));
    }
    if (command == "snapshot") {
        if (rest.empty()) return finish("error usage: snapshot PATH");
        return finish(m_frontEnd.snapshot(rest) ? "ok" : "error could not write " + rest);
    }
    if (command == "dump") {
        ui::UpdateCycle::shared().layoutNow();
        return finish(jsonReply(dumpViewTree()));
    }
    if (command == "pasteboard") {
        ui::Pasteboard& board = ui::Pasteboard::general();
        nlohmann::json out;
        out["types"] = board.types();
        if (auto s = board.string()) out["string"] = *s;
        if (auto u = board.url()) out["url"] = *u;
        return finish(jsonReply(out));
    }
    if (command == "opened-urls") {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& opened : app.openedURLs())
            out.push_back({{"url", opened.url}, {"opened", opened.opened}});
        return finish(jsonReply(out));
    }
    if (command == "rotate") {
        int orientation = 0;
        std::string problem = DeviceProfile::parseOrientation(rest, orientation);
        if (!problem.empty()) return finish("error " + problem);
        ui::Device::current().setOrientation(orientation);
        return finish("ok");
    }
    if (command == "shake") {
        app.shake();
        return finish("ok");
    }
    if (command == "network") {
        // Forced on every monitor, and announced each time.
        auto status = net::networkStatusFromName(rest);
        if (!status) return finish("error usage: network none|wifi|mobile|lan|unknown");
        net::NetworkMonitor::setOverride(status);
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

void DriverSession::waitForText(const std::string& text) {
    TimePoint deadline = RunLoop::main().clock().now() + m_waitTimeout;
    Ref<DriverSession> self(*this);
    auto check = std::make_shared<std::function<void()>>();
    *check = [self, text, deadline, check] {
        if (self->m_closed) {
            *check = nullptr;
            return;
        }
        ui::UpdateCycle::shared().layoutNow();
        std::string reply;
        if (findViewShowingText(text).has_value())
            reply = "ok";
        else if (RunLoop::main().clock().now() >= deadline)
            reply = "error timed out waiting for a view showing \"" + text + "\"";
        if (!reply.empty()) {
            Ref<DriverSession> session = self;
            *check = nullptr; // this closure is gone from here on
            session->finish(reply);
            return;
        }
        self->m_timer = RunLoop::main().scheduleTimer(kLogPoll, false, [check](Timer&) {
            if (*check) (*check)();
        });
    };
    (*check)();
}

void DriverSession::waitForLog(const std::string& pattern) {
    if (pattern.size() > kMaxPattern)
        return finish("error a pattern is limited to " + std::to_string(kMaxPattern) + " bytes");
    // The limit holds for the whole command: the compile, each line and the wait between.
    auto limit = std::make_shared<SearchLimit>(SearchLimit{RunLoop::main().clock().now() + m_waitTimeout});
    UErrorCode status = U_ZERO_ERROR;
    UText* source = utext_openUTF8(nullptr, pattern.data(), static_cast<int64_t>(pattern.size()), &status);
    UParseError where{};
    std::shared_ptr<URegularExpression> regex(uregex_openUText(source, 0, &where, &status), RegexCloser());
    utext_close(source);
    if (U_FAILURE(status) || !regex) return finish(std::string("error bad pattern: ") + u_errorName(status));
    // A pattern that backtracks without end gives up on a line instead of holding the loop; the
    // callback stops any match once the command's time is up or the program is told to end.
    uregex_setTimeLimit(regex.get(), kLineSteps, &status);
    uregex_setMatchCallback(regex.get(), searchMayGoOn, limit.get(), &status);
    Ref<DriverSession> self(*this);
    auto check = std::make_shared<std::function<void()>>();
    auto next = std::make_shared<size_t>(m_logCursor);
    *check = [self, regex, limit, pattern, check, next] {
        // Told to end: the search stops here, and the session goes with the driver.
        if (self->m_closed || terminationRequested()) {
            *check = nullptr;
            return;
        }
        std::string line;
        auto found = LogRecord::shared().find(*next, regex.get(),
                                              std::chrono::steady_clock::now() + kSearchSlice, line);
        if (found == LogRecord::Search::Found) {
            Ref<DriverSession> session = self;
            session->m_logCursor = *next + 1;
            *check = nullptr; // this closure is gone from here on
            session->finish("ok " + line);
            return;
        }
        if (found == LogRecord::Search::Stopped && terminationRequested()) {
            *check = nullptr;
            return;
        }
        if (found == LogRecord::Search::Stopped || RunLoop::main().clock().now() >= limit->deadline) {
            Ref<DriverSession> session = self;
            std::string reply = "error timed out waiting for a log line matching " + pattern;
            *check = nullptr;
            session->finish(reply);
            return;
        }
        // An unfinished search goes on at the next pass; a finished one waits for new lines.
        Duration again = found == LogRecord::Search::OutOfTime ? Duration::zero() : kLogPoll;
        self->m_timer = RunLoop::main().scheduleTimer(again, false, [check](Timer&) {
            if (*check) (*check)();
        });
    };
    (*check)();
}

std::unique_ptr<TouchDriver> TouchDriver::open(const std::string& spec, FrontEnd& frontEnd,
                                               std::string& error) {
    // Lines are remembered from the driver's start, not from a socket's first client, so a
    // client that connects late still finds what was logged before it came.
    LogRecord::shared();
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
    for (auto& [id, connection] : m_connections) {
        if (connection.authTimer) connection.authTimer->invalidate();
        connection.watch->cancel();
        connection.session->close();
        ::close(connection.fd);
    }
    if (m_acceptRetry) m_acceptRetry->invalidate();
    if (m_listenWatch) m_listenWatch->cancel();
    if (m_listenFd >= 0) ::close(m_listenFd);
    if (!m_socketPath.empty()) unlink(m_socketPath.c_str());
    // Only the file this driver wrote: another may have taken its place since.
    struct stat info {};
    if (!m_tokenPath.empty() && lstat(m_tokenPath.c_str(), &info) == 0 && info.st_dev == m_tokenDevice &&
        info.st_ino == m_tokenInode)
        unlink(m_tokenPath.c_str());
    if (m_tokenFd >= 0) ::close(m_tokenFd);
    // A folder made for this driver alone goes with its token, when it is still the one made.
    if (!m_ownFolder.empty() && lstat(m_ownFolder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
        info.st_dev == m_ownFolderDevice && info.st_ino == m_ownFolderInode)
        rmdir(m_ownFolder.c_str());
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
    m_inputWatch = RunLoop::main().watchFd(STDIN_FILENO, POLLIN, [session, this](short) {
        char buffer[4096];
        ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n > 0) {
            session->feed(std::string_view(buffer, static_cast<size_t>(n)));
            if (!session->wantsInput()) m_inputWatch->setEvents(0);
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            m_inputWatch->cancel();
            session->endOfInput();
        }
    });
    session->setRoomHandler([this] { m_inputWatch->setEvents(POLLIN); });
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
        listen(fd, SOMAXCONN) != 0) {
        error = "cannot listen on 127.0.0.1:" + portText + ": " + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return false;
    }
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    // Any local user can reach the port: a connection first proves it can read our token file.
    if (!writeToken(error)) {
        ::close(fd);
        return false;
    }
    log("[INFO] driver listening on 127.0.0.1:%d; a connection first sends \"auth TOKEN\" with the "
        "token in %@",
        m_port, m_tokenPath);
    listenOn(fd);
    return true;
}

namespace {

// A folder of our own that no other user can enter: made 0700 when missing; a link, a
// non-folder or another user's folder is refused, a looser mode of ours tightened.
int openPrivateFolder(const std::filesystem::path& path, std::string& error) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot make " + path.string() + ": " + std::strerror(errno);
        return -1;
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        error =
            path.string() + (errno == ELOOP || errno == ENOTDIR ? std::string(": not a folder (or a link)")
                                                                : ": " + std::string(std::strerror(errno)));
        return -1;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || info.st_uid != geteuid()) {
        error = path.string() + ": belongs to another user";
        ::close(fd);
        return -1;
    }
    if ((info.st_mode & 077) != 0 && fchmod(fd, 0700) != 0) {
        error = "cannot make " + path.string() + " private: " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

// A folder of our own with a random name under parent, for when the fixed one is not ours:
// mkdtemp makes it 0700 and fails rather than take one that exists, so no one else can have
// made it first, and a sticky temporary folder keeps others from moving it away.
int makeOwnTokenFolder(const std::filesystem::path& parent, const std::string& prefix,
                       std::filesystem::path& made, std::string& error) {
    std::string pattern = (parent / (prefix + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) {
        error = "cannot make a folder in " + parent.string() + ": " + std::strerror(errno);
        return -1;
    }
    int fd = openPrivateFolder(pattern, error);
    if (fd < 0) {
        ::rmdir(pattern.c_str());
        return -1;
    }
    made = pattern;
    return fd;
}

// Where the token is kept: outside the application's folders, which scripts read, in a folder
// only we may enter. The session's runtime folder when it is ours alone, else one of our own
// in the temporary folder ($TMPDIR, else /tmp): zyrax-UID, or, when another user or a link
// holds that name, a fresh one beside it, which `fresh` says is ours to remove at the end.
int openTokenFolder(std::filesystem::path& folder, bool& fresh, std::string& error) {
    fresh = false;
    std::vector<std::filesystem::path> candidates;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        struct stat info {};
        if (stat(runtime, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
            (info.st_mode & 077) == 0)
            candidates.push_back(std::filesystem::path(runtime) / "zyrax");
    }
    const char* temporary = std::getenv("TMPDIR");
    std::filesystem::path shared = temporary && temporary[0] == '/' ? temporary : "/tmp";
    const std::string fixedName = "zyrax-" + std::to_string(geteuid());
    candidates.push_back(shared / fixedName);
    for (const std::filesystem::path& candidate : candidates) {
        if (Bundle::isWithin(candidate, Bundle::main().dataPath()) ||
            Bundle::isWithin(candidate, Bundle::main().resourcePath())) {
            error = candidate.string() + " lies in the application's folders";
            continue;
        }
        int fd = openPrivateFolder(candidate, error);
        if (fd >= 0) {
            folder = candidate;
            return fd;
        }
        if (&candidate != &candidates.back()) continue;
        // Anyone may make the fixed name first: a name of our own keeps the driver ours.
        std::string problem;
        fd = makeOwnTokenFolder(shared, fixedName, folder, problem);
        if (fd >= 0) {
            fresh = true;
            return fd;
        }
        error += "; " + problem;
    }
    return -1;
}

} // namespace

bool TouchDriver::writeToken(std::string& error) {
    if (!randomHex(kTokenBytes, m_token)) {
        error = std::string("cannot make the driver's token: ") + std::strerror(errno);
        return false;
    }
    std::filesystem::path folder;
    bool fresh = false;
    std::string problem;
    int folderFd = openTokenFolder(folder, fresh, problem);
    if (folderFd < 0) {
        error = "no private folder for the driver's token: " + problem;
        m_token.clear();
        return false;
    }
    std::string name = kTokenFilePrefix + std::to_string(m_port);
    std::string path = (folder / name).string();
    // Made afresh, so it is ours and no one else's from its first byte; whatever was left
    // there is removed, not followed.
    unlinkat(folderFd, name.c_str(), 0);
    int fd = ::openat(folderFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    std::string text = m_token + "\n";
    struct stat info {};
    bool written = fd >= 0 && fstat(fd, &info) == 0 &&
                   write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    int failure = errno;
    if (!written) {
        error = "cannot write the driver's token to " + path + ": " + std::strerror(failure);
        if (fd >= 0) {
            unlinkat(folderFd, name.c_str(), 0);
            ::close(fd);
        }
        ::close(folderFd);
        if (fresh) ::rmdir(folder.c_str());
        m_token.clear();
        return false;
    }
    if (fresh) {
        struct stat made {};
        fstat(folderFd, &made);
        m_ownFolder = folder.string();
        m_ownFolderDevice = made.st_dev;
        m_ownFolderInode = made.st_ino;
    }
    ::close(folderFd);
    // Held open to the end: while it is, no file made in its place can take its inode number.
    m_tokenFd = fd;
    m_tokenPath = path;
    m_tokenDevice = info.st_dev;
    m_tokenInode = info.st_ino;
    return true;
}

void TouchDriver::listenOn(int fd) {
    m_listenFd = fd;
    m_listenWatch = RunLoop::main().watchFd(fd, POLLIN, [this](short) { accept(); });
}

void TouchDriver::accept() {
    int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) pauseListening(errno);
        return;
    }
    m_acceptFailing = false;
    if (!m_socketPath.empty()) {
        // The socket file is ours alone; a peer of another user came in some other way.
        ucred peer{};
        socklen_t size = sizeof peer;
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != geteuid()) {
            log("[WARN] driver refused a connection from another user");
            ::close(fd);
            return;
        }
    }
    uint64_t id = m_nextConnection++;
    std::weak_ptr<int> alive = m_lifetime;
    auto session = DriverSession::create(
        m_frontEnd, [this, id](const std::string& line) { reply(id, line); },
        [this, id, alive] {
            RunLoop::main().post([this, id, alive] {
                if (!alive.lock()) return;
                auto it = m_connections.find(id);
                if (it == m_connections.end()) return;
                it->second.closing = true;
                if (it->second.unsent.empty()) closeConnection(id);
            });
        });
    session->setRoomHandler([this, id] {
        if (auto it = m_connections.find(id); it != m_connections.end()) updateEvents(it->second);
    });
    Ref<FdWatch> watch =
        RunLoop::main().watchFd(fd, POLLIN, [this, id](short revents) { onReady(id, revents); });
    Connection connection;
    connection.fd = fd;
    connection.session = session;
    connection.watch = watch;
    connection.authorized = m_token.empty();
    if (!connection.authorized) {
        dropOldestWaiting();
        connection.authTimer = RunLoop::main().scheduleTimer(kAuthDeadline, false, [this, id, alive](Timer&) {
            if (!alive.lock()) return;
            auto it = m_connections.find(id);
            if (it != m_connections.end() && !it->second.authorized) refuse(id);
        });
    }
    m_connections.emplace(id, std::move(connection));
}

void TouchDriver::dropOldestWaiting() {
    size_t waiting = 0;
    std::optional<uint64_t> oldest;
    // Serial numbers grow, so the first met is the oldest.
    for (auto& [id, c] : m_connections) {
        if (c.authorized || c.closing) continue;
        if (!oldest) oldest = id;
        ++waiting;
    }
    if (waiting >= kMaxWaiting) refuse(*oldest);
}

void TouchDriver::pauseListening(int error) {
    // The listener stays readable while the connection waits, so watching it would spin.
    if (!m_acceptFailing)
        log("[WARN] driver cannot accept a connection: %@; waiting for one to close",
            std::string(std::strerror(error)));
    m_acceptFailing = true;
    m_listenWatch->setEvents(0);
    // Descriptors freed elsewhere bring it back too.
    if (m_acceptRetry) m_acceptRetry->invalidate();
    std::weak_ptr<int> alive = m_lifetime;
    m_acceptRetry = RunLoop::main().scheduleTimer(std::chrono::seconds(1), false, [this, alive](Timer&) {
        if (alive.lock()) m_listenWatch->setEvents(POLLIN);
    });
}

void TouchDriver::onReady(uint64_t id, short revents) {
    auto it = m_connections.find(id);
    if (it == m_connections.end()) return;
    Connection& c = it->second;
    if ((revents & (POLLOUT | POLLERR | POLLHUP)) && !c.unsent.empty() && !flush(c)) return closeLater(id);
    if (c.closing && c.unsent.empty()) return closeConnection(id);
    if ((revents & (POLLIN | POLLERR | POLLHUP)) && !c.inputEnded && c.session->wantsInput()) {
        char buffer[4096];
        ssize_t n = recv(c.fd, buffer, sizeof buffer, 0);
        Ref<DriverSession> session = *c.session;
        std::string_view bytes(buffer, n > 0 ? static_cast<size_t>(n) : 0);
        if (n > 0 && !c.authorized) {
            if (!authorize(id, c, bytes)) return;
        }
        if (n > 0) {
            if (!bytes.empty()) session->feed(bytes);
        } else if (n == 0 && !c.authorized) {
            return closeConnection(id);
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            c.inputEnded = true;
            session->endOfInput();
        }
        // A command (quit's shutdown wait, above all) may have turned the run loop, and a
        // close posted meanwhile may have ended this connection: look it up again.
        it = m_connections.find(id);
        if (it == m_connections.end()) return;
    }
    updateEvents(it->second);
}

bool TouchDriver::authorize(uint64_t id, Connection& c, std::string_view& bytes) {
    size_t end = bytes.find('\n');
    c.authLine.append(bytes.substr(0, std::min(end, kMaxAuthLine + 1)));
    if (end == std::string_view::npos && c.authLine.size() <= kMaxAuthLine) {
        bytes = {};
        return true;
    }
    std::string line = c.authLine;
    c.authLine.clear();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    constexpr std::string_view kAuth = "auth ";
    bool granted = end != std::string_view::npos && line.size() <= kMaxAuthLine &&
                   line.compare(0, kAuth.size(), kAuth) == 0 &&
                   equalInConstantTime(std::string_view(line).substr(kAuth.size()), m_token);
    if (!granted) {
        refuse(id);
        return false;
    }
    c.authorized = true;
    if (c.authTimer) c.authTimer->invalidate();
    bytes.remove_prefix(end + 1);
    reply(id, "ok");
    return true;
}

void TouchDriver::refuse(uint64_t id) {
    auto it = m_connections.find(id);
    if (it == m_connections.end()) return;
    Connection& c = it->second;
    // Nothing more is read; the connection closes once the reply is out.
    c.inputEnded = true;
    c.closing = true;
    if (c.authTimer) c.authTimer->invalidate();
    reply(id, "error auth required");
    it = m_connections.find(id);
    if (it != m_connections.end() && it->second.unsent.empty()) closeConnection(id);
}

void TouchDriver::reply(uint64_t id, const std::string& line) {
    auto it = m_connections.find(id);
    if (it == m_connections.end()) return;
    Connection& c = it->second;
    c.unsent += line;
    c.unsent += '\n';
    if (!flush(c)) return closeLater(id);
    if (c.unsent.size() > kMaxUnsent) {
        log("[WARN] driver dropped a connection that did not read its replies");
        return closeLater(id);
    }
    updateEvents(c);
}

bool TouchDriver::flush(Connection& c) {
    size_t at = 0;
    while (at < c.unsent.size()) {
        ssize_t n = send(c.fd, c.unsent.data() + at, c.unsent.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            at += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            return false;
        }
    }
    c.unsent.erase(0, at);
    return true;
}

void TouchDriver::updateEvents(Connection& c) {
    short events = 0;
    if (!c.inputEnded && c.session->wantsInput()) events |= POLLIN;
    if (!c.unsent.empty()) events |= POLLOUT;
    c.watch->setEvents(events);
}

void TouchDriver::closeLater(uint64_t id) {
    auto it = m_connections.find(id);
    if (it == m_connections.end()) return;
    it->second.inputEnded = true;
    it->second.unsent.clear();
    it->second.watch->setEvents(0);
    it->second.session->close();
    std::weak_ptr<int> alive = m_lifetime;
    RunLoop::main().post([this, id, alive] {
        if (alive.lock()) closeConnection(id);
    });
}

void TouchDriver::closeConnection(uint64_t id) {
    auto it = m_connections.find(id);
    if (it == m_connections.end()) return;
    if (it->second.authTimer) it->second.authTimer->invalidate();
    it->second.watch->cancel();
    it->second.session->close();
    ::close(it->second.fd);
    m_connections.erase(it);
    // A descriptor is free again.
    if (m_acceptFailing && m_listenWatch) m_listenWatch->setEvents(POLLIN);
}

} // namespace zy::display
