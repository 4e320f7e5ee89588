/*
 * Checks HttpTransport against the NetTest server: synchronous perform, asynchronous start with an
 * end handler, redirects, reply caps, time-outs, cancellation, cookies and shutdown. Ends gathers
 * what each asynchronous task's handler receives, under a mutex, because the handler runs on the
 * transport's worker. Several tests compare totalHits or the gate's arrivals before and after, to
 * tell refusals made before sending from failures after the request reached the server.
 */
#include "NetTestSupport.h"

#include "platform/base/Latch.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace zy::net {
namespace {

// Collects every end a task's handler gets, and on which thread.
struct Ends {
    // Guards `results` and `onWorker`, which the worker writes and the test thread reads.
    std::mutex mutex;
    std::vector<HttpResult> results;
    std::vector<bool> onWorker;
    // Opened on every end; tests wait on it for the first.
    Ref<Latch> first = Latch::create();

    HttpEndHandler handler(HttpTransport& transport) {
        // Captures `this` and the transport by reference, so the Ends must outlive every task
        // given this handler.
        return [this, &transport](HttpResult result) {
            {
                std::lock_guard guard(mutex);
                results.push_back(std::move(result));
                onWorker.push_back(transport.isWorkerThread());
            }
            first->open();
        };
    }
    size_t count() {
        std::lock_guard guard(mutex);
        return results.size();
    }
};

// "/redirect" answers with a redirect to "/hello", so the status, body and URL must all come from
// the second response.
TEST_F(NetTest, FinishedReplyCarriesStatusHeadersInOrderBodyAndFinalURL) {
    HttpResult result = m_transport.perform(request("/redirect"));
    ASSERT_TRUE(result.isFinished()) << result.error().message;
    const HttpResponse& r = result.response();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "hello");
    EXPECT_EQ(r.url, m_server.url("/hello"));
    // Only the final response's fields; repeats kept in the order sent.
    std::vector<std::string> twice;
    for (const HttpHeader& h : r.headers) {
        EXPECT_NE(h.name, "Location");
        if (h.name == "X-Twice") twice.push_back(h.value);
    }
    EXPECT_EQ(twice, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(r.header("x-twice"), "a, b");
    EXPECT_EQ(r.header("Content-Type"), "text/plain");
    EXPECT_FALSE(r.header("X-None"));
}

// The server echoes the "say" parameter and the X-Test header as "say|header". The DELETE route
// echoes the method instead, so "DELETE|" shows that the method was sent.
TEST_F(NetTest, RequestCarriesItsMethodAndHeaders) {
    HttpRequest get = request("/echo?say=hi");
    get.headers = {{"X-Test", "one"}};
    HttpResult got = m_transport.perform(get);
    ASSERT_TRUE(got.isFinished()) << got.error().message;
    EXPECT_EQ(got.response().body, "hi|one");

    HttpRequest del = request("/echo");
    del.method = "DELETE";
    del.headers = {{"X-Test", ""}};
    HttpResult deleted = m_transport.perform(del);
    ASSERT_TRUE(deleted.isFinished()) << deleted.error().message;
    EXPECT_EQ(deleted.response().body, "DELETE|");
}

// Each case builds its request, then checks either the status or the error kind, and whether the
// server hit count grew. That tells checks made before sending (bad URL, header, method or scheme)
// from failures after sending (size cap, redirect to file:).
TEST_F(NetTest, EachRequestEndsAsItsCaseSays) {
    zytest::RefusingPort refusing;
    struct Case {
        const char* name;
        std::function<void(HttpRequest&)> make;
        // Set means the request finished with this status; empty means it failed with `kind`.
        std::optional<int> status; // finished with this status, else failed with `kind`
        HttpErrorKind kind;
        bool reachesServer;
    };
    const Case cases[] = {
        {"404 is a reply", [&](HttpRequest& r) { r = request("/missing"); }, 404, {}, true},
        {"redirect followed", [&](HttpRequest& r) { r = request("/redirect"); }, 200, {}, true},
        {"redirect to file: refused",
         [&](HttpRequest& r) { r = request("/to-file"); },
         {},
         HttpErrorKind::RefusedURL,
         true},
        {"file: refused unfetched",
         [&](HttpRequest& r) { r.url = "file:///etc/passwd"; },
         {},
         HttpErrorKind::RefusedURL,
         false},
        {"ftp: refused unfetched",
         [&](HttpRequest& r) { r.url = "ftp://127.0.0.1:" + std::to_string(m_server.port()) + "/"; },
         {},
         HttpErrorKind::RefusedURL,
         false},
        {"not a URL",
         [&](HttpRequest& r) { r.url = "http://127.0.0.1/a b"; },
         {},
         HttpErrorKind::RefusedURL,
         false},
        {"refused port",
         [&](HttpRequest& r) { r.url = refusing.url(); },
         {},
         HttpErrorKind::Transport,
         false},
        {"sized reply over the cap",
         [&](HttpRequest& r) {
             r = request("/big");
             // "/big" sends exactly 4096 bytes with a length, so 4095 fails and 4096 passes.
             r.maxReplyBytes = 4095;
         },
         {},
         HttpErrorKind::TooLarge,
         true},
        {"sized reply at the cap",
         [&](HttpRequest& r) {
             r = request("/big");
             r.maxReplyBytes = 4096;
         },
         200,
         {},
         true},
        {"chunked reply over the cap",
         [&](HttpRequest& r) {
             r = request("/big-chunked");
             // "/big-chunked" sends 8 KiB with no length ahead, so the cap must be enforced while
             // receiving.
             r.maxReplyBytes = 3000;
         },
         {},
         HttpErrorKind::TooLarge,
         true},
        {"header value with CR LF",
         [&](HttpRequest& r) {
             r = request("/echo");
             r.headers = {{"X-Test", "a\r\nX-Injected: 1"}};
         },
         {},
         HttpErrorKind::InvalidRequest,
         false},
        {"header name that is no token",
         [&](HttpRequest& r) {
             r = request("/echo");
             r.headers = {{"X Test", "a"}};
         },
         {},
         HttpErrorKind::InvalidRequest,
         false},
        {"method that is no token",
         [&](HttpRequest& r) {
             r = request("/echo");
             r.method = "GET /x HTTP/1.1\r\n";
         },
         {},
         HttpErrorKind::InvalidRequest,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases that only set `url` still get a 5 s time-out from here.
        HttpRequest r;
        r.timeout = 5s;
        c.make(r);
        int before = totalHits();
        HttpResult result = m_transport.perform(r);
        if (c.status) {
            ASSERT_TRUE(result.isFinished()) << result.error().message;
            EXPECT_EQ(result.response().status, *c.status);
        } else {
            ASSERT_TRUE(result.isError()) << result.response().status;
            // Compares names instead of the enum, so a failure prints readable kinds.
            EXPECT_EQ(httpErrorKindName(result.error().kind), std::string(httpErrorKindName(c.kind)))
                << result.error().message;
            EXPECT_FALSE(result.error().message.empty());
        }
        EXPECT_EQ(totalHits() > before, c.reachesServer);
    }
}

TEST_F(NetTest, RedirectLoopEndsAtTheCap) {
    HttpRequest r = request("/loop");
    r.maxRedirects = 3;
    HttpResult result = m_transport.perform(r);
    ASSERT_TRUE(result.isError(HttpErrorKind::TooManyRedirects))
        << (result.isError() ? result.error().message : "finished");
    // With maxRedirects 3, the first request plus three followed redirects make four hits, and the
    // next redirect is refused.
    EXPECT_EQ(m_loopHits.load(), 4); // the first request and three redirects
}

TEST_F(NetTest, SilentServerTimesOutNotBeforeTheTimeOut) {
    HttpRequest r = request("/gate?id=silent");
    r.timeout = 300ms;
    auto begun = std::chrono::steady_clock::now();
    HttpResult result = m_transport.perform(r);
    auto took = std::chrono::steady_clock::now() - begun;
    ASSERT_TRUE(result.isError(HttpErrorKind::TimedOut))
        << (result.isError() ? result.error().message : "finished");
    // The upper bound leaves room for a slow machine while still catching a time-out that is never
    // honoured.
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 3s);
}

// "/trickle" sends 15 bytes, one every 100 ms, about 1.5 s in all. It still finishes under a 1 s
// time-out because no gap reaches 1 s, and the 1200 ms floor shows it really took longer than the
// time-out.
TEST_F(NetTest, TimeOutCountsFromTheLastByteNotFromTheStart) {
    HttpRequest r = request("/trickle");
    r.timeout = 1s;
    auto begun = std::chrono::steady_clock::now();
    HttpResult result = m_transport.perform(r);
    ASSERT_TRUE(result.isFinished()) << result.error().message;
    EXPECT_EQ(result.response().body, std::string(15, 't'));
    EXPECT_GT(std::chrono::steady_clock::now() - begun, 1200ms);
}

TEST_F(NetTest, CancelWhileRunningEndsOnceAsCancelledOnTheWorker) {
    Ends ends;
    Ref<HttpTask> task = m_transport.start(request("/gate?id=held"), ends.handler(m_transport));
    ASSERT_TRUE(m_gate.waitForArrivals(1));
    // The cancel comes from a third thread, yet the end is still delivered on the worker.
    std::thread([&] { task->cancel(); }).join();
    ASSERT_TRUE(ends.first->waitFor(5s));
    // A second cancel after the end must not deliver anything more.
    task->cancel();
    m_gate.open();
    m_transport.shutdown(); // joins the worker: no end can still be on its way
    ASSERT_EQ(ends.count(), 1u);
    EXPECT_TRUE(ends.results[0].isError(HttpErrorKind::Cancelled));
    EXPECT_TRUE(ends.onWorker[0]);
    EXPECT_TRUE(task->hasEnded());
}

TEST_F(NetTest, CancelBeforeTheWorkerStartsItEndsOnceAsCancelled) {
    std::vector<std::unique_ptr<Ends>> ends;
    std::vector<Ref<HttpTask>> tasks;
    // Each task is cancelled twice right after start, likely before the worker has picked it up,
    // and must still end exactly once.
    for (int i = 0; i < 20; ++i) {
        ends.push_back(std::make_unique<Ends>());
        tasks.push_back(m_transport.start(request("/gate?id=early"), ends.back()->handler(m_transport)));
        tasks.back()->cancel();
        tasks.back()->cancel();
    }
    for (auto& task : tasks)
        task->wait();
    m_gate.open();
    m_transport.shutdown();
    for (auto& e : ends) {
        ASSERT_EQ(e->count(), 1u);
        EXPECT_TRUE(e->results[0].isError(HttpErrorKind::Cancelled));
    }
}

TEST_F(NetTest, CookiesGoInOneFieldAndARequestsOwnStayWithItsHost) {
    auto store = std::make_shared<HttpCookieStore>();
    // Stores "stored=yes" for both host names in one shared store before the cases run.
    for (const std::string& url : {m_server.url("/set-cookie"), otherHostURL("/set-cookie")}) {
        HttpRequest set = request("/");
        set.url = url;
        set.cookieStore = store;
        ASSERT_TRUE(m_transport.perform(set).isFinished()) << url;
    }
    const std::vector<HttpHeader> own = {{"a", "1"}, {"b", "2"}};
    struct Case {
        const char* name;
        const char* path;
        bool withStore;
        std::vector<HttpHeader> cookies;
        // "store and own" expects one combined field, so no " / " appears. Going through
        // "/elsewhere" without the store gives "", because a request's own cookies are dropped on
        // another host.
        std::string seen; // the Cookie fields as the server got them, " / " between fields
    } cases[] = {
        {"store and own", "/cookies", true, own, "stored=yes; a=1; b=2"},
        {"own only", "/cookies", false, own, "a=1; b=2"},
        {"store only", "/cookies", true, {}, "stored=yes"},
        {"redirect to its own host", "/to-cookies", true, own, "stored=yes; a=1; b=2"},
        {"redirect to another host", "/elsewhere", false, own, ""},
        {"redirect to another host, with the store", "/elsewhere", true, own, "stored=yes"},
    };
    for (const Case& c : cases) {
        HttpRequest r = request(c.path);
        r.cookies = c.cookies;
        if (c.withStore) r.cookieStore = store;
        HttpResult result = m_transport.perform(r);
        ASSERT_TRUE(result.isFinished()) << c.name << ": " << result.error().message;
        EXPECT_EQ(result.response().status, 200) << c.name;
        EXPECT_EQ(result.response().body, c.seen) << c.name;
    }
    // The redirect to the other host is followed, not refused, as the final URL shows.
    HttpResult last = m_transport.perform([&] {
        HttpRequest r = request("/elsewhere");
        r.cookies = own;
        return r;
    }());
    ASSERT_TRUE(last.isFinished()) << last.error().message;
    EXPECT_EQ(last.response().url, otherHostURL("/cookies"));
    HttpRequest capped = request("/elsewhere");
    capped.cookies = own;
    // With no redirects allowed, "/elsewhere" fails instead of returning its redirect reply.
    capped.maxRedirects = 0;
    EXPECT_TRUE(m_transport.perform(capped).isError(HttpErrorKind::TooManyRedirects));
}

TEST_F(NetTest, ManyRequestsAtOnceEachEndOnceWithTheirOwnReply) {
    constexpr int kRequests = 24;
    std::vector<std::unique_ptr<Ends>> ends;
    std::vector<Ref<HttpTask>> tasks;
    for (int i = 0; i < kRequests; ++i) {
        ends.push_back(std::make_unique<Ends>());
        tasks.push_back(
            m_transport.start(request("/echo?say=" + std::to_string(i)), ends.back()->handler(m_transport)));
    }
    for (auto& task : tasks)
        ASSERT_TRUE(task->hasEnded() || (task->wait(), true));
    for (int i = 0; i < kRequests; ++i) {
        ASSERT_EQ(ends[i]->count(), 1u);
        ASSERT_TRUE(ends[i]->results[0].isFinished()) << ends[i]->results[0].error().message;
        EXPECT_EQ(ends[i]->results[0].response().body, std::to_string(i) + "|");
        EXPECT_TRUE(ends[i]->onWorker[0]);
    }
}

TEST_F(NetTest, ShutdownCancelsWhatRunsAndLaterRequestsEndCancelledAtOnce) {
    Ends running;
    Ref<HttpTask> task = m_transport.start(request("/gate?id=held"), running.handler(m_transport));
    // A synchronous request runs on its caller's thread; shutdown ends it all the same.
    std::optional<HttpResult> performed;
    std::thread caller([&] { performed = m_transport.perform(request("/gate?id=sync")); });
    // Two arrivals mean both the started and the synchronous request are held at the server before
    // shutdown.
    EXPECT_TRUE(m_gate.waitForArrivals(2));
    m_transport.shutdown();
    caller.join();
    ASSERT_EQ(running.count(), 1u);
    EXPECT_TRUE(running.results[0].isError(HttpErrorKind::Cancelled));
    ASSERT_TRUE(performed);
    EXPECT_TRUE(performed->isError(HttpErrorKind::Cancelled));

    Ends late;
    m_transport.start(request("/hello"), late.handler(m_transport));
    // After shutdown, start delivers its Cancelled end before it returns, on the calling thread.
    ASSERT_EQ(late.count(), 1u);
    EXPECT_TRUE(late.results[0].isError(HttpErrorKind::Cancelled));
    EXPECT_TRUE(m_transport.perform(request("/hello")).isError(HttpErrorKind::Cancelled));
}

TEST_F(NetTest, PerformOnTheWorkerIsRefusedInsteadOfDeadlocking) {
    std::optional<HttpResult> inner;
    Ref<HttpTask> task = m_transport.start(
        request("/hello"), [&](HttpResult) { inner = m_transport.perform(request("/hello")); });
    task->wait();
    ASSERT_TRUE(inner);
    EXPECT_TRUE(inner->isError(HttpErrorKind::InvalidRequest));
}

TEST_F(NetTest, EndHandlerIsReleasedOnceTheEndIsDelivered) {
    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> watch = held;
    // The handler holds the only other owner of `held`, so `watch` expiring after wait shows the
    // transport has let the handler go.
    Ref<HttpTask> task = m_transport.start(request("/hello"), [held = std::move(held)](HttpResult) {});
    task->wait();
    EXPECT_TRUE(watch.expired());
}

} // namespace
} // namespace zy::net
