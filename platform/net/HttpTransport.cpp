#include "platform/net/HttpTransport.h"

#include "platform/foundation/URL.h"
#include "platform/net/HttpTransportCore.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_map>

namespace zy::net {

namespace {

using SteadyClock = std::chrono::steady_clock;

// The worker's record of one transfer; the easy handle points back at it.
struct Transfer {
    explicit Transfer(Ref<HttpTask> t) : task(std::move(t)) {}
    ~Transfer() {
        if (easy) curl_easy_cleanup(easy);
        curl_slist_free_all(headerList);
    }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    Ref<HttpTask> task;
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    HttpResponse response;
    SteadyClock::time_point lastActivity;
    bool tooLarge = false;
    char errorBuffer[CURL_ERROR_SIZE] = {};
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    t->lastActivity = SteadyClock::now();
    // Checked as bytes arrive because a chunked reply announces no length.
    if (n > t->task->request().maxReplyBytes - t->response.body.size()) {
        t->tooLarge = true;
        return 0;
    }
    t->response.body.append(data, n);
    return n;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    t->lastActivity = SteadyClock::now();
    std::string_view line(data, n);
    auto& headers = t->response.headers;
    if (line.starts_with("HTTP/")) {
        // Each response of a redirect chain (and each interim 1xx) starts afresh: the final
        // one's fields are the response's.
        headers.clear();
    } else if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
        std::string_view more = trimmed(line);
        if (!headers.empty() && !more.empty()) headers.back().value.append(" ").append(more);
    } else if (size_t colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
        headers.push_back(
            {std::string(trimmed(line.substr(0, colon))), std::string(trimmed(line.substr(colon + 1)))});
    }
    return n;
}

bool isToken(std::string_view s) {
    static constexpr std::string_view kSpecials = "!#$%&'*+-.^_`|~";
    if (s.empty()) return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               kSpecials.find(c) != std::string_view::npos;
    });
}

bool isFieldValue(std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::optional<HttpError> refusal(const HttpRequest& request) {
    RefPtr<URL> url = URL::create(request.url);
    if (!url || (url->scheme() != "http" && url->scheme() != "https") || url->host().empty())
        return HttpError{HttpErrorKind::RefusedURL, "Refused URL: only http and https URLs are fetched"};
    if (!isToken(request.method)) return HttpError{HttpErrorKind::InvalidRequest, "Invalid HTTP method"};
    for (const HttpHeader& h : request.headers) {
        if (!isToken(h.name)) return HttpError{HttpErrorKind::InvalidRequest, "Invalid HTTP header name"};
        if (!isFieldValue(h.value))
            return HttpError{HttpErrorKind::InvalidRequest, "Invalid value for HTTP header " + h.name};
    }
    return std::nullopt;
}

HttpError transportError(CURLcode code, const char* message) {
    std::string text = message && *message ? message : curl_easy_strerror(code);
    return {HttpErrorKind::Transport, std::move(text)};
}

// Sets up the easy handle; false (with the reason in the error buffer) when curl refuses a
// setting we cannot go without.
bool configure(Transfer& t) {
    const HttpRequest& r = t.task->request();
    CURL* e = t.easy;
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorBuffer);
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    if (curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https") != CURLE_OK ||
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") != CURLE_OK ||
        curl_easy_setopt(e, CURLOPT_URL, r.url.c_str()) != CURLE_OK)
        return false;
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(std::max(0, r.maxRedirects)));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    // An announced length over the cap ends the transfer before any of the body is read; curl
    // takes 0 as no limit, so an empty-only cap is left to the body callback.
    if (r.maxReplyBytes > 0) {
        auto cap = static_cast<curl_off_t>(
            std::min<std::size_t>(r.maxReplyBytes, std::numeric_limits<curl_off_t>::max()));
        curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, cap);
    }
    if (r.method == "HEAD")
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    else if (r.method != "GET")
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    for (const HttpHeader& h : r.headers) {
        // curl drops "Name:" and sends "Name;" as an empty field.
        std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
        curl_slist* list = curl_slist_append(t.headerList, line.c_str());
        if (!list) return false;
        t.headerList = list;
    }
    if (t.headerList) curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headerList);
    return true;
}

HttpResult outcome(Transfer& t, CURLcode code) {
    const HttpRequest& r = t.task->request();
    switch (code) {
    case CURLE_OK: {
        long status = 0;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
        char* url = nullptr;
        curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &url);
        t.response.status = static_cast<int>(status);
        t.response.url = url ? url : r.url;
        return std::move(t.response);
    }
    case CURLE_WRITE_ERROR:
        if (!t.tooLarge) break;
        [[fallthrough]];
    case CURLE_FILESIZE_EXCEEDED:
        return HttpError{HttpErrorKind::TooLarge,
                         "The reply is larger than " + std::to_string(r.maxReplyBytes) + " bytes"};
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return HttpError{HttpErrorKind::RefusedURL,
                         std::string("Refused URL: ") +
                             (t.errorBuffer[0] ? t.errorBuffer : curl_easy_strerror(code))};
    case CURLE_TOO_MANY_REDIRECTS:
        return HttpError{HttpErrorKind::TooManyRedirects,
                         t.errorBuffer[0] ? t.errorBuffer : curl_easy_strerror(code)};
    case CURLE_OPERATION_TIMEDOUT:
        return HttpError{HttpErrorKind::TimedOut, "The request timed out"};
    default:
        break;
    }
    return transportError(code, t.errorBuffer);
}

std::once_flag g_curlInit;

} // namespace

// ---- Core

HttpTransport::Core::Core() {
    std::call_once(g_curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    m_multi = curl_multi_init();
}

HttpTransport::Core::~Core() {
    close();
}

bool HttpTransport::Core::enqueue(const Ref<HttpTask>& task) {
    task->setOwner(weak_from_this());
    {
        std::lock_guard guard(m_mutex);
        if (m_stopping || !m_multi) return false;
        m_incoming.push_back(task);
        curl_multi_wakeup(m_multi);
    }
    return true;
}

void HttpTransport::Core::wake() {
    std::lock_guard guard(m_mutex);
    if (m_multi && !m_closed) curl_multi_wakeup(m_multi);
}

void HttpTransport::Core::requestStop() {
    std::lock_guard guard(m_mutex);
    m_stopping = true;
    if (m_multi && !m_closed) curl_multi_wakeup(m_multi);
}

bool HttpTransport::Core::takeIncoming(std::vector<Ref<HttpTask>>& into) {
    std::lock_guard guard(m_mutex);
    for (auto& task : m_incoming)
        into.push_back(std::move(task));
    m_incoming.clear();
    return m_stopping;
}

void HttpTransport::Core::close() {
    CURLM* multi;
    {
        std::lock_guard guard(m_mutex);
        m_stopping = true;
        m_closed = true;
        multi = m_multi;
        m_multi = nullptr;
    }
    if (multi) curl_multi_cleanup(multi);
}

// ---- Worker

class HttpTransport::Worker {
public:
    explicit Worker(std::shared_ptr<Core> core) : m_core(std::move(core)) {}
    void run();

private:
    void begin(const Ref<HttpTask>& task);
    void finish(Transfer* t, HttpResult result);
    void endCancelled();
    void collectDone();
    void endSilent(SteadyClock::time_point now);
    int waitMilliseconds(SteadyClock::time_point now) const;

    std::shared_ptr<Core> m_core;
    std::unordered_map<Transfer*, std::unique_ptr<Transfer>> m_active;
};

void HttpTransport::Worker::run() {
    pthread_setname_np(pthread_self(), "zy-http");
    m_core->setWorker(std::this_thread::get_id());
    CURLM* multi = m_core->multi();
    std::vector<Ref<HttpTask>> incoming;
    for (;;) {
        bool stop = m_core->takeIncoming(incoming);
        for (auto& task : incoming) {
            if (stop)
                task->end(cancelledError());
            else
                begin(task);
        }
        incoming.clear();
        if (stop) break;
        endCancelled();
        int running = 0;
        curl_multi_perform(multi, &running);
        collectDone();
        auto now = SteadyClock::now();
        endSilent(now);
        curl_multi_poll(multi, nullptr, 0, waitMilliseconds(now), nullptr);
    }
    std::vector<Transfer*> all;
    for (auto& [t, owned] : m_active)
        all.push_back(t);
    for (Transfer* t : all)
        finish(t, cancelledError());
    m_core->close();
}

void HttpTransport::Worker::begin(const Ref<HttpTask>& task) {
    if (task->isCancelled()) return task->end(cancelledError());
    if (auto refused = refusal(task->request())) return task->end(std::move(*refused));
    auto owned = std::make_unique<Transfer>(task);
    Transfer* t = owned.get();
    t->easy = curl_easy_init();
    if (!t->easy) return task->end(HttpError{HttpErrorKind::Transport, "Out of memory"});
    if (!configure(*t)) return task->end(transportError(CURLE_FAILED_INIT, t->errorBuffer));
    t->lastActivity = SteadyClock::now();
    if (CURLMcode code = curl_multi_add_handle(m_core->multi(), t->easy); code != CURLM_OK)
        return task->end(HttpError{HttpErrorKind::Transport, curl_multi_strerror(code)});
    m_active.emplace(t, std::move(owned));
}

void HttpTransport::Worker::finish(Transfer* t, HttpResult result) {
    auto it = m_active.find(t);
    if (it == m_active.end()) return;
    std::unique_ptr<Transfer> owned = std::move(it->second);
    m_active.erase(it);
    curl_multi_remove_handle(m_core->multi(), owned->easy);
    Ref<HttpTask> task = owned->task;
    owned.reset();
    task->end(std::move(result));
}

void HttpTransport::Worker::endCancelled() {
    std::vector<Transfer*> cancelled;
    for (auto& [t, owned] : m_active)
        if (t->task->isCancelled()) cancelled.push_back(t);
    for (Transfer* t : cancelled)
        finish(t, cancelledError());
}

void HttpTransport::Worker::collectDone() {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(m_core->multi(), &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        Transfer* t = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
        CURLcode code = msg->data.result;
        if (!t || !m_active.count(t)) continue;
        finish(t, outcome(*t, code));
    }
}

void HttpTransport::Worker::endSilent(SteadyClock::time_point now) {
    std::vector<Transfer*> silent;
    for (auto& [t, owned] : m_active) {
        auto timeout = t->task->request().timeout;
        if (timeout.count() > 0 && now - t->lastActivity >= timeout) silent.push_back(t);
    }
    for (Transfer* t : silent)
        finish(t, HttpError{HttpErrorKind::TimedOut, "The request timed out"});
}

int HttpTransport::Worker::waitMilliseconds(SteadyClock::time_point now) const {
    // Nothing to do but wait for a wake-up; the bound only keeps the value in range.
    long wait = 60000;
    long curlWait = -1;
    curl_multi_timeout(m_core->multi(), &curlWait);
    if (curlWait >= 0) wait = std::min(wait, curlWait);
    for (auto& [t, owned] : m_active) {
        auto timeout = t->task->request().timeout;
        if (timeout.count() <= 0) continue;
        std::chrono::duration<double, std::milli> left = t->lastActivity + timeout - now;
        wait = std::min(wait, std::max(0L, static_cast<long>(std::ceil(left.count()))));
    }
    return static_cast<int>(wait);
}

// ---- HttpTransport

HttpTransport& HttpTransport::shared() {
    static HttpTransport transport;
    return transport;
}

HttpTransport::HttpTransport() : m_core(std::make_shared<Core>()) {
    m_thread = std::thread([core = m_core] { Worker(core).run(); });
}

HttpTransport::~HttpTransport() {
    shutdown();
}

Ref<HttpTask> HttpTransport::start(HttpRequest request, HttpEndHandler handler) {
    Ref<HttpTask> task =
        HttpTask::create(std::move(request), [handler = std::move(handler)](HttpTask&, HttpResult r) {
            if (handler) handler(std::move(r));
        });
    if (!m_core->enqueue(task)) task->end(cancelledError());
    return task;
}

HttpResult HttpTransport::perform(HttpRequest request) {
    if (isWorkerThread())
        return HttpError{HttpErrorKind::InvalidRequest,
                         "A synchronous request cannot run on the HTTP thread"};
    std::optional<HttpResult> result;
    Ref<HttpTask> task = start(std::move(request), [&result](HttpResult r) { result = std::move(r); });
    task->wait();
    return std::move(*result);
}

void HttpTransport::shutdown() {
    m_core->requestStop();
    if (!m_thread.joinable()) return;
    if (m_thread.get_id() == std::this_thread::get_id())
        m_thread.detach();
    else
        m_thread.join();
}

bool HttpTransport::isWorkerThread() const {
    return m_core->isWorker();
}

} // namespace zy::net
