#pragma once

#include "platform/net/HttpTaskRunner.h"
#include "platform/net/HttpTransport.h"

#include <curl/curl.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace zy::net {

// Easy handles kept for reuse by the thread that drives a multi handle: a fresh one costs
// large zeroed buffers, a reused one keeps them.
class EasyPool {
public:
    ~EasyPool() { clear(); }
    CURL* take();
    void give(CURL* easy);
    void clear();

private:
    std::vector<CURL*> m_handles;
    bool m_closed = false;
};

// What a transport shares with its worker, its tasks and its queues; it outlives the transport
// while any of them still holds it.
class HttpTransport::Core final : public HttpTaskRunner,
                                  public HttpTask::Owner,
                                  public std::enable_shared_from_this<Core> {
public:
    Core();
    ~Core() override;

    // Hands the task to the worker; false once shutting down, when the caller ends it itself.
    bool enqueue(const Ref<HttpTask>& task) override;
    void wake() override;
    void taskCancelled(HttpTask&) override { wake(); }
    void requestStop();

    // The worker's side.
    CURLM* multi() const { return m_multi; }
    void setWorker(std::thread::id id) { m_worker.store(id); }
    bool isWorker() const { return m_worker.load() == std::this_thread::get_id(); }
    // Moves the newly started tasks into `into`; true when a stop was asked for, after which
    // nothing more is accepted.
    bool takeIncoming(std::vector<Ref<HttpTask>>& into);
    // Releases the multi handle; no wake-up reaches it afterwards.
    void close();

    EasyPool& easyPool() { return m_easyPool; }

    // Requests performed on their callers' threads, so that shutdown ends them too. track is
    // false once shutting down, when the caller cancels the task itself.
    bool track(const Ref<HttpTask>& task);
    void untrack(const HttpTask& task);
    std::vector<std::pair<Ref<HttpTask>, std::thread::id>> takeTracked();

private:
    std::vector<std::pair<Ref<HttpTask>, std::thread::id>> m_performing;
    std::mutex m_mutex;
    CURLM* m_multi = nullptr;
    std::vector<Ref<HttpTask>> m_incoming;
    bool m_stopping = false;
    bool m_closed = false;
    std::atomic<std::thread::id> m_worker{};
    EasyPool m_easyPool;
};

} // namespace zy::net
