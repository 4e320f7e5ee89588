#pragma once

#include "Classes/runtime/ZyProxy.h"
#include "platform/net/TcpSocket.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>

#include <optional>
#include <string>

namespace zy {

// The script's raw TCP socket over IPv4: it listens and serves every peer that connects, or
// connects to one host. Peers live on the main run loop (net::TcpConnection); script calls
// only queue bytes, never waiting for a peer nor touching a descriptor. Peers are named by
// counted handles, so a later peer on a reused descriptor is never taken for an earlier one. A
// server's peer leaves the table once it ended or failed; a connected socket's failed peer stays,
// closed, until the socket closes: writes to it do nothing.
class ZyNetworkTCPSocketProxy : public ZyProxy {
    ZY_OBJECT(ZyNetworkTCPSocketProxy, ZyProxy)
public:
    ZyNetworkTCPSocketProxy() = default;

    // How long `connect` waits for the connection.
    static constexpr std::chrono::seconds kConnectTimeout{30};
    // Bytes fired as "read" that the script has not reached yet, past which no peer reads.
    static constexpr size_t kUnreadLimit = 4 * 1024 * 1024;
    // Where that wait reads the time (null: the system's); tests move a manual one.
    static void setClock(std::shared_ptr<Clock> clock);

    void configure() override;
    void destroy() override;

    Value hostName() const;
    void setHostName(const Value& value);
    int port() const;
    void setPort(const Value& value);
    int mode() const;
    void setMode(const Value& value);
    bool stripTerminator() const;
    void setStripTerminator(const Value& value);
    bool valid() const;
    // Bytes fired as "read" events that the script has not reached yet (up to 64 KiB more).
    size_t unreadBytes() const;

    void listen(const Value& args);
    void connect(const Value& args);
    void write(const Value& args);
    void close(const Value& args);

private:
    net::TcpConnection::Handler peerHandler();
    void peerEvent(net::TcpConnection& peer, net::TcpConnection::Event event, std::string bytes, int error);
    void removePeer(int64_t handle);
    void closeAll();
    bool validLocked() const;
    // The checks listen and connect share, under the lock: the address to use, or none once
    // the script has been told why not. Whatever was open is closed.
    std::optional<in_addr> addressToOpenLocked();
    // Whether the read pause changes (main thread, as a read fires; script thread, as the
    // script reaches it).
    bool noteUnread(size_t size);
    bool noteRead(size_t size);
    bool readPaused() const;
    void applyReadPause();
    std::function<bool()> waitEnds();

    mutable std::recursive_mutex m_mutex; // guards the fields below; `close` holds it throughout
    std::condition_variable_any m_configured;
    std::optional<std::string> m_hostName;
    int m_port = 0;
    int m_mode = 3;
    bool m_stripTerminator = false;
    RefPtr<net::TcpListener> m_listener;
    RefPtr<net::TcpConnection> m_connection; // a connecting socket's one peer
    bool m_connectDone = false;
    std::map<int64_t, Ref<net::TcpConnection>> m_peers;
    std::atomic<bool> m_ending{false};
    // Bytes fired as "read" that the script has not reached yet; past the bound no peer reads.
    mutable std::mutex m_unreadMutex; // after m_mutex
    size_t m_unread = 0;
    bool m_readPaused = false;
    // Bytes fired since the last note to the script thread (main thread).
    static constexpr size_t kUnreadNoteBytes = 64 * 1024;
    size_t m_unnoted = 0;
};

} // namespace zy
