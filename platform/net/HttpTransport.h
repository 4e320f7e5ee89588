#pragma once

#include "platform/net/HttpRequest.h"
#include "platform/net/HttpTask.h"

#include <functional>
#include <memory>
#include <thread>

namespace zy::net {

// HTTP and HTTPS over libcurl: one worker thread drives every transfer of the transport through
// one multi handle, which also keeps connections alive between requests to the same host.
// Certificates are always validated.
class HttpTransport {
public:
    // The process-wide transport, made on first use.
    static HttpTransport& shared();

    HttpTransport();
    // Shuts down.
    ~HttpTransport();
    HttpTransport(const HttpTransport&) = delete;
    HttpTransport& operator=(const HttpTransport&) = delete;

    // Starts the request; the handler gets its one end on the worker thread and must not block
    // there for long. On a transport that has been shut down the task ends at once, cancelled,
    // on the calling thread.
    Ref<HttpTask> start(HttpRequest request, HttpEndHandler handler);
    // The same, waiting for the end: run on the calling thread with its own connections (as
    // performHere), and ended cancelled by shutdown like the worker's. Refused (an
    // InvalidRequest error) on the worker thread.
    HttpResult perform(HttpRequest request);

    // Runs the request on the calling thread, without a hand-over to the worker, and returns
    // once its end handler has returned there. `started` gets the task first, so that another
    // thread can cancel it. Each calling thread keeps its own connections alive.
    static void performHere(HttpRequest request, HttpEndHandler handler,
                            const std::function<void(const Ref<HttpTask>&)>& started = {});

    // Ends every task as cancelled and joins the worker; later requests end cancelled at once.
    void shutdown();
    bool isWorkerThread() const;

private:
    friend class HttpRequestQueue;
    class Core;
    class Worker;

    std::shared_ptr<Core> m_core;
    std::thread m_thread;
};

} // namespace zy::net
