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
#include <sys/types.h>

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

    // Whether more input is welcome; a source stops reading while this is false, so a client
    // far ahead of a long command cannot queue without bound.
    bool wantsInput() const { return m_commands.size() < kMaxPending; }
    // Called when wantsInput() turns true again.
    void setRoomHandler(std::function<void()> handler) { m_onRoom = std::move(handler); }
    static constexpr size_t kMaxPending = 64;

private:
    DriverSession(FrontEnd& frontEnd, Writer writer, std::function<void()> onInputDone);
    void runNext();
    void execute(const std::string& line);
    void finish(const std::string& reply);
    void tapAt(Point point);
    void drag(Point from, Point to, int steps);
    void waitForLog(const std::string& pattern);
    // Until a visible view shows exactly the text, or the wait times out.
    void waitForText(const std::string& text);

    FrontEnd& m_frontEnd;
    Writer m_writer;
    std::function<void()> m_onInputDone;
    std::function<void()> m_onRoom;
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
    // A TCP connection's first line must be "auth TOKEN" with the token written to this file
    // (readable by its owner only); empty for other sources. It lies in $XDG_RUNTIME_DIR/zyrax
    // when that runtime folder is ours alone, else in zyrax-UID in $TMPDIR or /tmp, or, when
    // that name is a link or another user's, in a fresh zyrax-UID-XXXXXX beside it that goes
    // with the driver: a folder of ours (0700), never inside the application's folders, where
    // scripts read and downloads write. Named by the port, so that drivers of several
    // instances keep their own.
    const std::string& tokenPath() const { return m_tokenPath; }
    static constexpr const char* kTokenFilePrefix = "driver-token-";
    // A TCP connection that has not given its token within this is closed; of those waiting at
    // once, the oldest goes when one more comes. Other users' idle connections must not take
    // our descriptors, nor hold the place of one that has the token.
    static constexpr Duration kAuthDeadline = std::chrono::seconds(5);
    static constexpr size_t kMaxWaiting = 8;

    // Replies a connection has not taken yet beyond this drop the connection: a client that
    // does not read them must not grow the application without bound.
    static constexpr size_t kMaxUnsent = 8 * 1024 * 1024;

private:
    // A connection's replies wait here while its socket is full; nothing blocks the main thread.
    struct Connection {
        int fd = -1;
        RefPtr<DriverSession> session;
        RefPtr<FdWatch> watch;
        std::string unsent;
        bool inputEnded = false; // nothing more is read
        bool closing = false;    // closes once its replies are written
        bool authorized = true;  // false until a TCP connection has sent its token
        std::string authLine;    // the first line, while it arrives
        RefPtr<Timer> authTimer; // closes it when the token is late
    };

    explicit TouchDriver(FrontEnd& frontEnd) : m_frontEnd(frontEnd) {}
    bool openFile(const std::string& path, std::string& error);
    bool openStdin();
    bool listenUnix(const std::string& path, std::string& error);
    bool listenTcp(const std::string& port, std::string& error);
    bool writeToken(std::string& error);
    // Takes bytes of a connection that has not sent its token yet; false once it is refused.
    bool authorize(uint64_t id, Connection& connection, std::string_view& bytes);
    // "error auth required", then the connection closes; nothing more is read.
    void refuse(uint64_t id);
    // Makes room for one more connection waiting to give its token.
    void dropOldestWaiting();
    void listenOn(int fd);
    void accept();
    void pauseListening(int error);
    void onReady(uint64_t id, short revents);
    void reply(uint64_t id, const std::string& line);
    // Writes what the socket takes now; false when the connection is broken.
    bool flush(Connection& connection);
    void updateEvents(Connection& connection);
    // Closes from a later pass: the connection's session may be running right now.
    void closeLater(uint64_t id);
    void closeConnection(uint64_t id);

    FrontEnd& m_frontEnd;
    RefPtr<DriverSession> m_session;
    RefPtr<FdWatch> m_inputWatch;
    int m_listenFd = -1;
    RefPtr<FdWatch> m_listenWatch;
    bool m_acceptFailing = false;
    RefPtr<Timer> m_acceptRetry;
    std::string m_socketPath;
    int m_port = 0;
    std::string m_token;
    std::string m_tokenPath;
    // The token file as written: only that file is removed at the end. Kept open until then.
    dev_t m_tokenDevice = 0;
    ino_t m_tokenInode = 0;
    int m_tokenFd = -1;
    // The folder made for the token when the fixed one was not ours (empty otherwise): removed
    // with the token, and only while it is the folder made.
    std::string m_ownFolder;
    dev_t m_ownFolderDevice = 0;
    ino_t m_ownFolderInode = 0;
    // Keyed by a serial number, not the descriptor: a closed descriptor's number comes back.
    std::map<uint64_t, Connection> m_connections;
    uint64_t m_nextConnection = 0;
    // Work deferred to the run loop holds this weakly: the loop can outlive the driver.
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
};

} // namespace zy::display
