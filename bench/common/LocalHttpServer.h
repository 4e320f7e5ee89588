#pragma once

#include <httplib.h>

#include <string>
#include <thread>

namespace zybench {

// A keep-alive HTTP server on 127.0.0.1 for benchmarks: add routes through http(), then start().
class LocalHttpServer {
public:
    LocalHttpServer();
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    httplib::Server& http() { return m_server; }
    // Binds a free port and returns once the server accepts connections.
    void start();
    // "http://127.0.0.1:<port>" followed by path.
    std::string url(const std::string& path) const;

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
};

} // namespace zybench
