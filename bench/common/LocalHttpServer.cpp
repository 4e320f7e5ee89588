/*
 * Runs an httplib server on its own thread: start binds a free loopback port and spins until it
 * listens, and the destructor stops and joins only if start was called.
 */
#include "LocalHttpServer.h"

namespace zybench {

LocalHttpServer::LocalHttpServer() {
    m_server.set_tcp_nodelay(true);
    m_server.set_keep_alive_max_count(1000000);
}

LocalHttpServer::~LocalHttpServer() {
    if (!m_thread.joinable()) return;
    m_server.stop();
    m_thread.join();
}

void LocalHttpServer::start() {
    m_port = m_server.bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    while (!m_server.is_running())
        std::this_thread::yield();
}

std::string LocalHttpServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

} // namespace zybench
