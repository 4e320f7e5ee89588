/*
 * Drives the loader against a local test server and a fake transport. Its asynchronous loadImage
 * reports to a recording delegate on the main thread, and its synchronous loadRemote and
 * loadImmediateImage return images directly. The tests cover caching by Cache-Control and status,
 * one report per failure, timeouts, cancellation, and cache hits on other threads while a fetch
 * stalls. The queue tests check that at most four transfers run at once, in order, and how
 * suspend, resume and cancel treat queued and parked loads. The gate holds /gate requests at the
 * server until released; m_host counts activity; runUntil waits for main-thread deliveries to
 * reach a condition.
 */
#include "ImageLoaderTestSupport.h"

#include "platform/base/Log.h"
#include "platform/base/WeakPtr.h"

#include <future>
#include <thread>

namespace zy::test {
namespace {

// A cache hit is posted to the main thread rather than reported inside loadImage, and it neither
// fetches nor starts host activity.
TEST_F(ImageLoaderTest, ACachedImageIsDeliveredOnTheMainThreadAfterTheCallWithoutARequest) {
    Ref<URL> target = url("/png?w=5&h=2");
    ASSERT_TRUE(m_loader->cache(blankImage(5, 2), target.get()));
    Ref<RecordingLoaderDelegate> delegate = RecordingLoaderDelegate::create();
    Ref<ImageLoaderRequest> request = m_loader->loadImage(target, delegate.ptr());
    EXPECT_TRUE(delegate->calls.empty()) << "delivered inside the call";
    ASSERT_TRUE(runUntil([&] { return !delegate->calls.empty(); }));
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"success 5x2"}));
    EXPECT_TRUE(delegate->allOnMain);
    EXPECT_EQ(totalHits(), 0);
    EXPECT_EQ(m_host.started, 0) << "no network activity for a cache hit";

    // From another thread too, still delivered on the main thread.
    Ref<RecordingLoaderDelegate> other = RecordingLoaderDelegate::create();
    // Called from a worker thread, the hit still reaches the delegate on the main thread.
    std::thread([&] { m_loader->loadImage(target, other.ptr()); }).join();
    ASSERT_TRUE(runUntil([&] { return !other->calls.empty(); }));
    EXPECT_TRUE(other->allOnMain);
    EXPECT_EQ(totalHits(), 0);
}

// Each case loads its URL twice, so one fetch means the second load came from the cache. no-cache
// and max-age=0 prevent caching; No-Cache differs in case and is still cached; a non-2xx reply is
// delivered but refetched, even with max-age.
TEST_F(ImageLoaderTest, CachingFollowsCacheControlCaseSensitivelyAndOnly2xxRepliesAreCached) {
    struct Case {
        const char* query;
        int fetchesForTwoLoads;
    };
    const Case cases[] = {
        {"", 1},
        {"&cc=no-cache", 2},
        {"&cc=private,%20max-age%3D0", 2},
        {"&cc=No-Cache", 1}, // the search is case-sensitive
        {"&cc=max-age%3D600", 1},
        {"&status=404", 2}, // delivered, never cached
        {"&status=500&cc=max-age%3D600", 2},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A path of its own per case keeps the counts apart.
        std::string path = "/png?w=3&h=3&n=" + std::to_string(n++) + c.query;
        int before = hits("/png");
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(loadAndWait(*m_loader, url(path)), (std::vector<std::string>{"success 3x3"})) << path;
        EXPECT_EQ(hits("/png") - before, c.fetchesForTwoLoads) << path;
        EXPECT_EQ(m_host.active, 0) << path;
    }

    // The synchronous road: a 404 picture is returned, and fetched again next time.
    Ref<URL> missing = url("/png?w=2&h=2&status=404&road=sync");
    int before = hits("/png");
    // Both 404 loads fetch, while the found picture is fetched once and then returned as the same
    // object, for 3 fetches in all.
    ASSERT_TRUE(m_loader->loadRemote(missing.ptr()));
    ASSERT_TRUE(m_loader->loadRemote(missing.ptr()));
    EXPECT_EQ(hits("/png") - before, 2);
    Ref<URL> found = url("/png?w=2&h=2&road=sync");
    RefPtr<Image> first = m_loader->loadRemote(found.ptr());
    EXPECT_EQ(m_loader->loadRemote(found.ptr()), first);
    EXPECT_EQ(hits("/png") - before, 3);
    EXPECT_EQ(m_host.active, 0);
}

// Every failure must produce exactly one delegate call, with the expected prefix, a kind suffix
// and fetch count. A refused connection or a refused scheme never reaches the server; /loop hits
// it 11 times, the first request plus 10 redirects.
TEST_F(ImageLoaderTest, EveryFailureReachesTheDelegateOnceAndTheActivityCountReturnsToZero) {
    zytest::RefusingPort refusing;
    const std::string loaderDomain = "failed com.vuvudidizerid._vuvudidizerid.imageloader 1 ";
    struct Case {
        std::string url;
        std::string call; // the start of the one call expected
        int fetches;
    };
    const std::vector<Case> cases = {
        {m_server.url("/empty"), loaderDomain + "Response returned nil", 1},
        {m_server.url("/text"), loaderDomain + "Returned invalid image data", 1},
        {m_server.url("/svg"), loaderDomain + "Returned invalid image data", 1},
        {refusing.url("/png"), "failed zy.net", 0},
        {m_server.url("/huge"), "failed zy.net", 1},
        {m_server.url("/to-file"), "failed zy.net", 1},
        {m_server.url("/loop"), "failed zy.net", 11},
        {"ftp://127.0.0.1/png", "failed zy.net", 0},
        {"file:///no/such/file.png", "failed zy.net", 0},
    };
    // Parallel to cases by index, so both lists must stay in the same order.
    const char* kinds[] = {"",
                           "",
                           "",
                           "(transport)",
                           "(too large)",
                           "(refused URL)",
                           "(too many redirects)",
                           "(refused URL)",
                           "(refused URL)"};
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        int before = totalHits();
        std::vector<std::string> calls = loadAndWait(*m_loader, URL::create(c.url).releaseNonNull());
        ASSERT_EQ(calls.size(), 1u) << c.url;
        EXPECT_TRUE(calls[0].starts_with(c.call)) << c.url << ": " << calls[0];
        EXPECT_TRUE(calls[0].ends_with(kinds[i])) << c.url << ": " << calls[0];
        EXPECT_EQ(totalHits() - before, c.fetches) << c.url;
        EXPECT_EQ(m_host.active, 0) << c.url;
        // The synchronous road gives nothing and keeps nothing.
        RefPtr<URL> u = URL::create(c.url);
        // The synchronous road returns null for the same failures, and cacheCount stays 0 at the
        // end.
        EXPECT_FALSE(m_loader->loadRemote(u.get())) << c.url;
        EXPECT_FALSE(m_loader->loadImmediateImage(u.get())) << c.url;
        EXPECT_EQ(m_host.active, 0) << c.url;
    }
    EXPECT_EQ(m_loader->cacheCount(), 0u);
}

TEST_F(ImageLoaderTest, ASilentServerTimesOut) {
    // A 300 ms timeout against a gate that is never released for this id, on both roads.
    Ref<ImageLoader> loader = makeLoader(nullptr, 300ms);
    EXPECT_EQ(loadAndWait(*loader, url("/gate?id=silent")),
              (std::vector<std::string>{"failed zy.net 1 The request timed out (timed out)"}))
        << "the transport's own message";
    EXPECT_EQ(m_host.active, 0);
    EXPECT_FALSE(loader->loadRemote(url("/gate?id=silent-sync").ptr()));
    EXPECT_EQ(m_host.active, 0);
}

TEST_F(ImageLoaderTest, CancellingARunningOrAParkedLoadReportsACancellation) {
    // Running: held at the server, then cancelled.
    Ref<RecordingLoaderDelegate> running = RecordingLoaderDelegate::create();
    Ref<ImageLoaderRequest> request = m_loader->loadImage(url("/gate?id=run"), running.ptr());
    // Waiting for the arrival ensures the cancel hits a transfer already at the server, counted as
    // active.
    ASSERT_TRUE(m_gate.waitForArrivals(1));
    EXPECT_EQ(m_host.active, 1);
    request->cancel();
    ASSERT_TRUE(runUntil([&] { return !running->calls.empty(); }));
    EXPECT_EQ(running->calls, (std::vector<std::string>{"cancelled"}));
    EXPECT_EQ(m_host.active, 0);
    // After cancel the request drops its transfer as well as reporting.
    EXPECT_FALSE(request->request()) << "the transfer is let go";

    // Parked: the queue exists now; suspended, a new load waits and is never fetched.
    m_loader->suspend();
    Ref<RecordingLoaderDelegate> parked = RecordingLoaderDelegate::create();
    Ref<ImageLoaderRequest> waiting = m_loader->loadImage(url("/png?parked"), parked.ptr());
    waiting->cancel();
    RunLoop::main().runOnce();
    EXPECT_TRUE(parked->calls.empty()) << "reported at resume";
    m_loader->resume();
    EXPECT_EQ(parked->calls, (std::vector<std::string>{"cancelled"}));
    EXPECT_EQ(hits("/png"), 0);
    EXPECT_EQ(m_host.active, 0);
    // Releases the held "run" request at the server.
    m_gate.open();
}

TEST_F(ImageLoaderTest, ARequestHoldsItsDelegateOnlyUntilTheOutcome) {
    Ref<URL> target = url("/png?w=2&h=2");
    RefPtr<ImageLoaderRequest> request;
    WeakPtr<RecordingLoaderDelegate> weak;
    {
        // Only the request holds the delegate once this scope ends; the weak pointer shows it is
        // let go right after the outcome.
        Ref<RecordingLoaderDelegate> delegate = RecordingLoaderDelegate::create();
        weak = delegate;
        request = m_loader->loadImage(target, delegate.ptr()).ptr();
    }
    EXPECT_FALSE(weak.expired()) << "held while the load runs";
    ASSERT_TRUE(runUntil([&] { return weak.expired(); }));
    EXPECT_FALSE(request->delegate());
}

TEST_F(ImageLoaderTest, AStalledRemoteLoadDoesNotBlockAnotherThreadsCacheHit) {
    Ref<URL> cached = url("/png?cached");
    // Held here, so that the memory warnings keep the entry and only drop its variants.
    RefPtr<Image> shown = m_loader->cache(blankImage(40, 40), cached.get());
    auto stalled =
        std::async(std::launch::async, [&] { return m_loader->loadRemote(url("/gate?id=stall").ptr()); });
    ASSERT_TRUE(m_gate.waitForArrivals(1));
    // Hits of several sizes, stretchable images and memory warnings at once on four threads.
    std::vector<std::future<int>> hits;
    for (int t = 0; t < 4; ++t) {
        hits.push_back(std::async(std::launch::async, [&, t] {
            int good = 0;
            for (int i = 0; i < 50; ++i) {
                double side = 10 + (i + t) % 3;
                RefPtr<Image> image = m_loader->loadImmediateImage(cached.ptr(), Size{side, 0});
                good += image && image->size() == Size{side, side};
                good += m_loader->loadImmediateStretchableImage(cached.ptr()) != nullptr;
                if (i % 10 == t) m_loader->didReceiveMemoryWarning();
            }
            return good;
        }));
    }
    for (auto& hit : hits) {
        // Well inside the 10 s for which the server holds the fetch.
        ASSERT_EQ(hit.wait_for(4s), std::future_status::ready) << "blocked behind the stalled fetch";
        EXPECT_EQ(hit.get(), 100);
    }
    EXPECT_EQ(m_gate.arrivals().size(), 1u) << "the fetch was still held all along";
    m_gate.open();
    RefPtr<Image> fetched = stalled.get();
    ASSERT_TRUE(fetched);
    // Once released, the gate serves its 6 x 3 picture to the stalled synchronous load.
    EXPECT_EQ(fetched->size(), (Size{6, 3}));
    EXPECT_EQ(m_host.active, 0);
}

TEST_F(ImageLoaderTest, AHundredImagesComeFourAtATimeAndThenFromTheCache) {
    Ref<RecordingLoaderDelegate> delegate = RecordingLoaderDelegate::create();
    auto target = [&](int i) { return url("/gate?id=" + std::to_string(i)); };
    for (int i = 0; i < 100; ++i)
        m_loader->loadImage(target(i), delegate.ptr());
    // The server holds each until the next would be the fifth in flight.
    for (size_t arrived = 4; arrived <= 100; ++arrived) {
        ASSERT_TRUE(m_gate.waitForArrivals(arrived));
        m_gate.releaseOne();
    }
    m_gate.open();
    ASSERT_TRUE(runUntil([&] { return delegate->calls.size() == 100; }));
    EXPECT_EQ(m_gate.maxInFlight(), 4);
    EXPECT_EQ(m_gate.arrivals().size(), 100u);
    EXPECT_EQ(m_host.active, 0);

    int fetched = totalHits();
    Ref<RecordingLoaderDelegate> again = RecordingLoaderDelegate::create();
    for (int i = 0; i < 100; ++i)
        m_loader->loadImage(target(i), again.ptr());
    ASSERT_TRUE(runUntil([&] { return again->calls.size() == 100; }));
    // The second round must be served entirely from the cache, with no new hits.
    EXPECT_EQ(again->calls, std::vector<std::string>(100, "success 6x3"));
    EXPECT_EQ(totalHits(), fetched) << "served from the cache";
}

TEST_F(ImageLoaderTest, HiresFromUserInfoMarksTheCachedEntry) {
    Ref<URL> target = url("/png?w=4&h=4&hires");
    Ref<RecordingLoaderDelegate> delegate = RecordingLoaderDelegate::create();
    // A userInfo dictionary with hires set to true marks the resulting cache entry.
    m_loader->loadImage(target, delegate.ptr(), Value(Dictionary::create({{"hires", Value(true)}})));
    ASSERT_TRUE(runUntil([&] { return !delegate->calls.empty(); }));
    RefPtr<ImageCacheEntry> entry = m_loader->entryForKey(target.ptr());
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->hires());
}

// ---- the queue, on a transport that ends tasks only when told ----

class ImageLoaderQueueTest : public ImageLoaderTest {
protected:
    // A transport whose tasks end only when finish() is called with their start index.
    std::shared_ptr<FakeRunner> m_runner = std::make_shared<FakeRunner>();
    static void drain() {
        // Runs main-loop tasks until runOnce reports that none remain.
        while (RunLoop::main().runOnce()) {
        }
    }
    std::string fake(int i) { return "http://images.invalid/" + std::to_string(i) + ".png"; }
    Ref<ImageLoaderRequest> load(ImageLoader& loader, int i, RecordingLoaderDelegate& delegate) {
        return loader.loadImage(URL::create(fake(i)).releaseNonNull(), &delegate);
    }
};

TEST_F(ImageLoaderQueueTest, AtMostFourRunInTheOrderAskedAndParkedLoadsStartInOrderOnResume) {
    Ref<ImageLoader> loader = makeLoader(m_runner);
    Ref<RecordingLoaderDelegate> delegate = RecordingLoaderDelegate::create();
    // Before the first remote load there is no queue to suspend: the load starts at once.
    loader->suspend();
    EXPECT_FALSE(loader->isSuspended());
    std::vector<Ref<ImageLoaderRequest>> requests;
    requests.push_back(load(loader.get(), 0, delegate.get()));
    EXPECT_EQ(m_runner->startedURLs(), (std::vector<std::string>{fake(0)}));

    // Defaults sent with every request: GET, a 20 s timeout, a 16 MiB reply cap, 10 redirects and
    // one User-Agent header.
    net::HttpRequest sent = m_runner->request(0);
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.timeout, 20000ms);
    EXPECT_EQ(sent.maxReplyBytes, 16u * 1024 * 1024);
    EXPECT_EQ(sent.maxRedirects, 10);
    ASSERT_EQ(sent.headers.size(), 1u);
    EXPECT_EQ(sent.headers[0], (net::HttpHeader{"User-Agent", "ZyTest/1.0"}));

    for (int i = 1; i < 7; ++i)
        requests.push_back(load(loader.get(), i, delegate.get()));
    EXPECT_EQ(m_runner->startedURLs(), (std::vector<std::string>{fake(0), fake(1), fake(2), fake(3)}));
    // All seven count as active, including the three waiting for a slot.
    EXPECT_EQ(m_host.active, 7) << "counted when queued";

    m_runner->finish(1, pngBytes(1, 1));
    drain();
    EXPECT_EQ(m_host.active, 6);
    EXPECT_EQ(m_runner->startedURLs().back(), fake(4)) << "the next in order takes the slot";
    EXPECT_EQ(m_runner->runningCount(), 4u);

    // Suspended: running ones go on, new ones are parked in the loader.
    loader->suspend();
    EXPECT_TRUE(loader->isSuspended());
    for (int i = 7; i < 10; ++i)
        requests.push_back(load(loader.get(), i, delegate.get()));
    for (size_t i : {0, 2, 3, 4})
        m_runner->finish(i, pngBytes(1, 1));
    drain();
    EXPECT_EQ(m_runner->startedURLs().size(), 5u) << "nothing starts while suspended";
    EXPECT_EQ(m_host.active, 2) << "the two waiting in the queue; parked loads are not counted yet";

    // Resume starts the queued 5 and 6, then the parked 7 and 8; 9 waits until a slot frees after
    // finishing 5 to 8.
    loader->resume();
    std::vector<std::string> expected;
    for (int i = 0; i < 9; ++i)
        expected.push_back(fake(i));
    EXPECT_EQ(m_runner->startedURLs(), expected) << "queued ones first, then the parked in order";
    for (size_t i = 5; i < 9; ++i)
        m_runner->finish(i, pngBytes(1, 1));
    m_runner->finish(9, pngBytes(1, 1));
    ASSERT_TRUE(runUntil([&] { return delegate->calls.size() == 10; }));
    EXPECT_EQ(m_host.active, 0);
    EXPECT_TRUE(delegate->allOnMain);
}

TEST_F(ImageLoaderQueueTest, CancelEndsEveryQueuedAndRunningLoadAsCancelled) {
    Ref<ImageLoader> loader = makeLoader(m_runner);
    Ref<RecordingLoaderDelegate> delegate = RecordingLoaderDelegate::create();
    for (int i = 0; i < 6; ++i)
        load(loader.get(), i, delegate.get());
    // Four of the six had started and two were queued; cancel reports all six as cancelled and
    // starts nothing more.
    loader->cancel();
    ASSERT_TRUE(runUntil([&] { return delegate->calls.size() == 6; }));
    EXPECT_EQ(delegate->calls, std::vector<std::string>(6, "cancelled"));
    EXPECT_EQ(m_runner->startedURLs().size(), 4u);
    EXPECT_EQ(m_host.active, 0);
}

} // namespace
} // namespace zy::test
