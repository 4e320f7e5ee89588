#pragma once

#include "platform/display/FrontEnd.h"
#include "platform/foundation/RunLoop.h"
#include "platform/render/Geometry.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace zy::display {

// One stream of driver commands and their replies. Commands run one after another on the
// main thread; each gets one reply line: "ok", "ok <result>" or "error <reason>". Blank lines
// and lines that begin with "#" are skipped without a reply. The commands are listed in the
// README.
class DriverSession : public Object {
public:
    using Writer = std::function<void(const std::string& line)>;

    static Ref<DriverSession> create(FrontEnd& frontEnd, Writer writer,
                                     std::function<void()> onInputDone = {});

    // Bytes as they arrive; complete lines are queued as commands.
    void feed(std::string_view bytes);
    // No more input: once the queued commands are done, onInputDone is called.
    void endOfInput();
    // Stops at once: pending commands are dropped, nothing more is written.
    void close();
    bool isIdle() const { return !m_busy && m_commands.empty(); }

private:
    DriverSession(FrontEnd& frontEnd, Writer writer, std::function<void()> onInputDone);
    void runNext();
    void execute(const std::string& line);
    void finish(const std::string& reply);
    void tapAt(Point point);
    void drag(Point from, Point to, int steps);
    void waitForLog(const std::string& pattern);

    FrontEnd& m_frontEnd;
    Writer m_writer;
    std::function<void()> m_onInputDone;
    std::string m_partial;
    // Inside a line that grew too long: what is left of it is dropped.
    bool m_skippingLine = false;
    std::deque<std::string> m_commands;
    bool m_busy = false;
    bool m_inputDone = false;
    bool m_closed = false;
    bool m_nextScheduled = false;
    size_t m_logCursor = 0;
    Duration m_waitTimeout = std::chrono::seconds(10);
    RefPtr<Timer> m_timer;
};

// Reads driver commands from a file, standard input or a local socket and runs them.
// A file or standard input that ends quits the application once its commands are done; a
// socket takes any number of connections, one session each.
class TouchDriver {
public:
    // spec: "-" (standard input), "unix:PATH", "tcp:PORT" (on 127.0.0.1; 0 picks a free
    // port), or a file's path. Null with a reason when it cannot start.
    static std::unique_ptr<TouchDriver> open(const std::string& spec, FrontEnd& frontEnd, std::string& error);
    ~TouchDriver();

    // The TCP port listened on (0 for other sources).
    int port() const { return m_port; }

private:
    explicit TouchDriver(FrontEnd& frontEnd) : m_frontEnd(frontEnd) {}
    bool openFile(const std::string& path, std::string& error);
    bool openStdin();
    bool listenUnix(const std::string& path, std::string& error);
    bool listenTcp(const std::string& port, std::string& error);
    void listenOn(int fd);
    void accept();
    void closeConnection(int fd);

    struct Connection {
        Ref<DriverSession> session;
        Ref<FdWatch> watch;
    };
    FrontEnd& m_frontEnd;
    RefPtr<DriverSession> m_session;
    RefPtr<FdWatch> m_inputWatch;
    int m_listenFd = -1;
    RefPtr<FdWatch> m_listenWatch;
    std::string m_socketPath;
    int m_port = 0;
    std::map<int, Connection> m_connections;
    // Work deferred to the run loop holds this weakly: the loop can outlive the driver.
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
};

} // namespace zy::display
