#pragma once

#include "Classes/runtime/ZyModule.h"
#include "Classes/services/AnalyticsStore.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace zy {

namespace net {
class HttpTask;
class NetworkMonitor;
} // namespace net

// The script module Analytics: usage events as JSON records, each committed to a local SQLite
// queue before the call returns, and uploaded in batches by one worker thread of its own.
// Rows go after a 2xx reply, or when the server refuses them for good (a 4xx but 408 and 429;
// a 413 first halves the batch down to one event). Anything else keeps them, and the worker
// tries again every 15 s.
class AnalyticsModule final : public ZyModule {
    ZY_OBJECT(AnalyticsModule, ZyModule)
public:
    static constexpr size_t kBatchCount = 500;
    static constexpr size_t kBatchBytes = 1024 * 1024;
    static constexpr std::chrono::seconds kFlushDelay{5};
    static constexpr std::chrono::seconds kRetryDelay{15};
    static constexpr std::chrono::seconds kEnrollDelay{10};

    AnalyticsModule() = default;

    // The endpoint of this run ("--analytics-url"), which wins over the setting
    // "AnalyticsURL" and the build's.
    static void setEndpointOverride(std::optional<std::string> url);
    // The URL when it may be used: https, or http to this machine; else none, with why.
    static std::optional<std::string> checkEndpoint(const std::string& text, std::string* why = nullptr);
    // Where the worker reads the time (tests give a manual clock); null: the system's.
    static void setClock(std::shared_ptr<Clock> clock);

    void startup() override;
    void shutdown(const Value& notification) override;
    void destroy() override;

    Value addEvent(const Value& args);
    Value navEvent(const Value& args);
    Value timedEvent(const Value& args);
    Value featureEvent(const Value& args);
    Value settingsEvent(const Value& args);
    Value userEvent(const Value& args);

    // Builds the record and commits it; immediate asks the worker to send at once.
    void queueEvent(const std::string& type, const std::string& name, const Value& data, bool immediate);

    // Tests: waits until the worker has nothing due and sends nothing.
    bool waitUntilIdle(std::chrono::milliseconds timeout);
    AnalyticsStore* store() const { return m_store.get(); }
    std::optional<std::string> endpoint() const { return m_url; }

private:
    struct Schedule {
        std::optional<TimePoint> flushDue;
        std::optional<TimePoint> retryDue;
        std::optional<TimePoint> enrollDue;
        bool flushNow = false;
        bool stop = false;
        bool idle = false;
        RefPtr<net::HttpTask> running;
    };
    enum class Sent { Delivered, Failed, TooLarge, Refused, Cancelled };

    void begin();
    Value startData();
    void enroll();
    bool reachable() const;
    void workerLoop();
    // Sends batches until the queue is empty or one fails.
    void flush();
    // One POST of the rows; status is the reply's HTTP status, when one came.
    Sent send(const std::vector<AnalyticsStore::Row>& rows, std::chrono::milliseconds timeout, int* status,
              bool atShutdown);
    // Drops rows the server refused for good, after the error line.
    void dropRefused(const std::vector<AnalyticsStore::Row>& rows, int status);
    void countFailure(bool offline);
    void scheduleFlush(bool immediate);
    Value namedEvent(const Value& args, const char* member, const char* type);
    void observe();
    void stopObserving();
    void stopWorker();
    Clock& clock() const;
    RefPtr<ZyHost> hostNow() const;

    std::unique_ptr<AnalyticsStore> m_store;
    std::optional<std::string> m_url;
    std::string m_analyticsFolder;
    std::string m_mid;
    Value m_enrollData;
    std::shared_ptr<Clock> m_clock;

    std::mutex m_queueMutex; // orders the sequence numbers with the rows
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Schedule m_schedule;
    std::thread m_worker;

    mutable std::mutex m_monitorMutex;
    RefPtr<net::NetworkMonitor> m_monitor; // made and released on the main thread
    std::vector<NotificationCenter::Token> m_observers;
    bool m_started = false;
};

} // namespace zy
