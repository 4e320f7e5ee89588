/*
 * Checks HttpRequestQueue on top of the NetTest server: requests go to /gate, where the fixture's
 * gate holds each one until released, so the test controls when a running request finishes. Each
 * end is recorded in m_delivered by the handler that add installs. This shows how many run at
 * once, in what order they start, and that suspend, cancel, reset and destruction end parked
 * requests as Cancelled. Ends are delivered on the queue's run loop; runUntilDelivered spins the
 * main loop until a running total of ends is reached.
 */
#include "NetTestSupport.h"

#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpRequestQueue.h"

#include <thread>
#include <vector>

namespace zy::net {
namespace {

// What reached the run loop, in order; only the loop's thread writes it.
struct Delivered {
    // Request ids in the order their ends were delivered.
    std::vector<std::string> ids;
    std::vector<HttpResult> results;
    // Starts true and is ANDed on every end, so a single end off the loop makes it false for good.
    bool allOnLoop = true;
};

class QueueTest : public NetTest {
protected:
    // The handler captures `id` by value and `loop` by reference, so the loop must outlive every
    // pending end.
    Ref<HttpTask> add(HttpRequestQueue& queue, const std::string& id, RunLoop& loop = RunLoop::main()) {
        return queue.add(request("/gate?id=" + id), [this, id, &loop](HttpResult result) {
            m_delivered.allOnLoop = m_delivered.allOnLoop && loop.isCurrent();
            m_delivered.ids.push_back(id);
            m_delivered.results.push_back(std::move(result));
        });
    }
    // `count` is a running total for the whole test, not for one batch, so later calls pass sums
    // such as 10 (6 + 4). Gives false if 5 s pass first.
    bool runUntilDelivered(size_t count) {
        return RunLoop::main().runUntil([&] { return m_delivered.ids.size() >= count; }, 5s);
    }
    // Gives "0" up to n-1 as strings, matching the gate ids that add sends.
    static std::vector<std::string> ids(int n) {
        std::vector<std::string> out;
        for (int i = 0; i < n; ++i)
            out.push_back(std::to_string(i));
        return out;
    }

    Delivered m_delivered;
};

TEST_F(QueueTest, RunsAtMostTheLimitAtOnceAndStartsInTheOrderAdded) {
    HttpRequestQueue queue(m_transport, RunLoop::main(), 2);
    for (const std::string& id : ids(6))
        add(queue, id);
    // Waiting for `arrived` arrivals before each release means the server never holds more than
    // the requests the queue let start. Starting at 2 and stopping at 6, with one release per
    // step, covers all six requests.
    for (size_t arrived = 2; arrived <= 6; ++arrived) {
        ASSERT_TRUE(m_gate.waitForArrivals(arrived));
        m_gate.releaseOne();
    }
    m_gate.open();
    ASSERT_TRUE(runUntilDelivered(6));
    EXPECT_EQ(m_gate.maxInFlight(), 2);
    EXPECT_TRUE(m_delivered.allOnLoop);
    for (const HttpResult& r : m_delivered.results)
        EXPECT_TRUE(r.isFinished());
    EXPECT_EQ(queue.runningCount(), 0u);

    // With one at a time the server sees them exactly in the order added.
    HttpRequestQueue serial(m_transport, RunLoop::main(), 1);
    for (const char* id : {"a", "b", "c", "d"})
        add(serial, id);
    // 10 is the six earlier ends plus these four.
    ASSERT_TRUE(runUntilDelivered(10));
    std::vector<std::string> arrivals = m_gate.arrivals();
    // The gate keeps every arrival of the test, so only the last four belong to the serial queue.
    std::vector<std::string> tail(arrivals.end() - 4, arrivals.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(std::vector<std::string>(m_delivered.ids.end() - 4, m_delivered.ids.end()), tail);
}

TEST_F(QueueTest, SuspendedQueueStartsNothingAndResumeStartsTheParkedInOrder) {
    HttpRequestQueue queue(m_transport, RunLoop::main(), 1);
    queue.suspend();
    for (const std::string& id : ids(3))
        add(queue, id);
    EXPECT_EQ(queue.waitingCount(), 3u);
    EXPECT_EQ(queue.runningCount(), 0u);
    // A request of our own through the same transport has been and gone: the queue's would
    // have reached the server before it.
    ASSERT_TRUE(m_transport.perform(request("/hello")).isFinished());
    // The queue's parked requests would have reached /gate before our own request finished if the
    // suspended queue had started them.
    EXPECT_EQ(hits("/gate"), 0);

    m_gate.open();
    queue.resume();
    ASSERT_TRUE(runUntilDelivered(3));
    EXPECT_EQ(m_gate.arrivals(), ids(3));
    EXPECT_EQ(m_delivered.ids, ids(3));
}

// With a limit of 2, requests 0 and 1 are held at the gate while 2, 3 and 4 are parked, so
// cancelAll must end both kinds.
TEST_F(QueueTest, CancelAllEndsEveryRequestOnceAsCancelledOnTheRunLoop) {
    HttpRequestQueue queue(m_transport, RunLoop::main(), 2);
    for (const std::string& id : ids(5))
        add(queue, id);
    ASSERT_TRUE(m_gate.waitForArrivals(2));
    queue.cancelAll();
    ASSERT_TRUE(runUntilDelivered(5));
    EXPECT_TRUE(m_delivered.allOnLoop);
    for (const HttpResult& r : m_delivered.results)
        EXPECT_TRUE(r.isError(HttpErrorKind::Cancelled));
    EXPECT_EQ(queue.waitingCount(), 0u);
    EXPECT_EQ(queue.runningCount(), 0u);
    // The parked ones never reached the server.
    EXPECT_EQ(m_gate.arrivals().size(), 2u);

    // Nothing more arrives for them, and the queue goes on serving.
    m_gate.open();
    add(queue, "after");
    ASSERT_TRUE(runUntilDelivered(6));
    // One more loop turn gives any stray second end a chance to show up before the count is
    // checked.
    RunLoop::main().runOnce();
    ASSERT_EQ(m_delivered.ids.size(), 6u);
    EXPECT_EQ(m_delivered.ids.back(), "after");
    EXPECT_TRUE(m_delivered.results.back().isFinished());
}

// With a limit of 1, "a" is held at the gate and "b" and "c" are parked.
TEST_F(QueueTest, CancellingAParkedRequestEndsItAtOnceAndItNeverStarts) {
    HttpRequestQueue queue(m_transport, RunLoop::main(), 1);
    add(queue, "a");
    Ref<HttpTask> b = add(queue, "b");
    add(queue, "c");
    ASSERT_TRUE(m_gate.waitForArrivals(1));
    // Cancelling the parked "b" ends it while "a" is still held, so "b" is delivered first and
    // never reaches the server.
    b->cancel();
    ASSERT_TRUE(runUntilDelivered(1));
    EXPECT_EQ(m_delivered.ids, std::vector<std::string>{"b"});
    EXPECT_TRUE(m_delivered.results[0].isError(HttpErrorKind::Cancelled));

    m_gate.open();
    ASSERT_TRUE(runUntilDelivered(3));
    EXPECT_EQ(m_gate.arrivals(), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(m_delivered.ids, (std::vector<std::string>{"b", "a", "c"}));
}

// reset both cancels the parked requests and clears the suspension, so "z" runs without a resume.
TEST_F(QueueTest, ResetCancelsEverythingAndLeavesTheQueueRunning) {
    HttpRequestQueue queue(m_transport, RunLoop::main(), 4);
    queue.suspend();
    add(queue, "x");
    add(queue, "y");
    queue.reset();
    EXPECT_FALSE(queue.isSuspended());
    ASSERT_TRUE(runUntilDelivered(2));
    for (const HttpResult& r : m_delivered.results)
        EXPECT_TRUE(r.isError(HttpErrorKind::Cancelled));

    m_gate.open();
    add(queue, "z");
    ASSERT_TRUE(runUntilDelivered(3));
    EXPECT_TRUE(m_delivered.results.back().isFinished());
    EXPECT_EQ(m_gate.arrivals(), std::vector<std::string>{"z"});
}

TEST_F(QueueTest, EndsArriveOnTheGivenRunLoopEvenWhenItIsNotMain) {
    // This loop runs on its own thread, so the handler's counters are atomics instead of
    // m_delivered.
    RunLoop loop;
    std::thread thread([&] { loop.run(); });
    m_gate.open();
    std::atomic<int> finished{0};
    std::atomic<bool> allOnLoop{true};
    Ref<Latch> done = Latch::create();
    {
        HttpRequestQueue queue(m_transport, loop, 2);
        for (const std::string& id : ids(3))
            queue.add(request("/gate?id=" + id), [&](HttpResult result) {
                if (!loop.isCurrent()) allOnLoop = false;
                if (result.isFinished()) ++finished;
                // Only the third successful end opens the latch that the test thread waits on.
                if (finished == 3) done->open();
            });
        EXPECT_TRUE(done->waitFor(5s));
    }
    loop.stop();
    thread.join();
    EXPECT_EQ(finished.load(), 3);
    EXPECT_TRUE(allOnLoop);
}

TEST_F(QueueTest, DestroyingTheQueueCancelsWhatItHolds) {
    {
        HttpRequestQueue queue(m_transport, RunLoop::main(), 1);
        add(queue, "running");
        add(queue, "parked");
        ASSERT_TRUE(m_gate.waitForArrivals(1));
    }
    // Both ends arrive after the queue is gone, on the main loop, as Cancelled.
    ASSERT_TRUE(runUntilDelivered(2));
    for (const HttpResult& r : m_delivered.results)
        EXPECT_TRUE(r.isError(HttpErrorKind::Cancelled));
}

} // namespace
} // namespace zy::net
