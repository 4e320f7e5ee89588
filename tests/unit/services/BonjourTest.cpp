/*
 * Bonjour scripting tests run against a FakeDnsServiceBackend that plays the discovery daemon. It
 * records each request by kind and lets the test answer, refuse or fail it. The main loop runs on
 * a ManualClock, so time-outs fire only when advance moves time forward. Calls that wait for a
 * reply, such as resolve and publish, are started with begin, answered through the recorded
 * request, and collected with end. The tests cover browsing in batches, resolving to a socket,
 * publishing and withdrawing, domain search, the mapping of error codes to names, and shutting
 * down while a call waits.
 */
#include "BonjourTestSupport.h"
#include "Classes/services/ZyNetworkBonjourServiceProxy.h"
#include "FakeDnsServiceBackend.h"
#include "platform/base/Log.h"
#include "platform/net/NetService.h"

namespace zy {
namespace {

using namespace zy::test;
using namespace std::chrono_literals;
using Kind = FakeDnsServiceBackend::Kind;

// Builds a browse reply for the test type, with the trailing dot that discovered types carry.
// added set to false reports a removal.
net::DnsServiceBrowseReply found(std::string name, bool added = true) {
    return {added, std::move(name), "_zytest._tcp.", "local."};
}

// Scripts against a discovery daemon the test plays, on a manual main-loop clock.
class BonjourTest : public BonjourScriptTest {
protected:
    void SetUp() override {
        BonjourScriptTest::SetUp();
        // Installed after the base SetUp and replaced with a SystemClock after the base TearDown,
        // so later tests get real time again.
        RunLoop::main().setClock(m_clock);
    }
    void TearDown() override {
        BonjourScriptTest::TearDown();
        RunLoop::main().setClock(std::make_shared<SystemClock>());
    }

    void advance(Duration by) {
        m_clock->advance(by);
        // One turn of the loop after moving the clock lets timers that have just come due fire.
        RunLoop::main().runOnce();
    }
    // Turns the main loop until the script has made a request of the kind (the n-th).
    FakeDnsServiceBackend::Request* awaitRequest(Kind kind, size_t n = 1) {
        // Returns nullptr rather than a stale request if the n-th request of that kind has not
        // arrived within kPatience.
        RunLoop::main().runUntil([&] { return m_fake->count(kind) >= n; }, kPatience);
        return m_fake->count(kind) >= n ? m_fake->last(kind) : nullptr;
    }

    // A browser "b" that records each "updatedServices" as the names joined by commas.
    void searchingBrowser() {
        // Each update is recorded as one entry, so the test can tell how many events fired as well
        // as what each one listed.
        ASSERT_EQ(call("(b = Network.createBonjourBrowser({serviceType: '_zytest._tcp'}), updates = [],"
                       " b.addEventListener('updatedServices', function (e) {"
                       " updates.push(e.services.map(function (s) { return s.name; }).join()); }),"
                       " b.search())"),
                  "null");
    }
    // A listening script socket "sock" on 127.0.0.1.
    int listeningSocket() {
        return std::stoi(
            call("(sock = Network.createTCPSocket({hostName: '127.0.0.1', port: 0}), sock.listen(),"
                 " sock.port)"));
    }

    FakeDnsServiceScope m_fake;
    std::shared_ptr<ManualClock> m_clock = std::make_shared<ManualClock>();
};

TEST(BonjourErrorNames, EachPlatformCodeHasItsNameAndOthersNone) {
    // Only codes -72000 through -72007 have names. The neighbouring -72008 and -71999, zero, and
    // codes outside that range give the empty string.
    const std::pair<int, const char*> cases[] = {
        {-72000, "UnknownError"},
        {-72001, "NameCollisionError"},
        {-72002, "NotFoundError"},
        {-72003, "InProgress"},
        {-72004, "BadArgumentError"},
        {-72005, "Cancelled"},
        {-72006, "InvalidError"},
        {-72007, "TimeoutError"},
        {-72008, ""},
        {-71999, ""},
        {0, ""},
        {-65537, ""},
    };
    for (auto [code, name] : cases)
        EXPECT_EQ(ZyNetworkBonjourServiceProxy::stringForErrorCode(code), name) << code;
}

TEST_F(BonjourTest, BrowserSearchesAndFiresOneUpdatePerBatch) {
    // A new browser defaults to the "local." domain and is not searching.
    EXPECT_EQ(call("(b = Network.createBonjourBrowser(), b.domain + ' ' + b.searching)"), "local. false");
    // Without a service type the search is refused before any request reaches the backend.
    EXPECT_THAT(call("b.search()"), testing::StartsWith("threw: Service type not set."));
    EXPECT_EQ(m_fake->count(Kind::Browse), 0u);

    searchingBrowser();
    EXPECT_EQ(call("b.searching"), "true");
    auto* request = m_fake->last(Kind::Browse);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->type, "_zytest._tcp");
    EXPECT_EQ(request->domain, "local.");

    // Three services in one reply produce a single update, "a,b,c". Removing b in the next reply
    // produces "a,c".
    request->browse({found("a"), found("b"), found("c")});
    request->browse({found("b", false)});
    EXPECT_EQ(await("updates.join('|')", "a,b,c|a,c"), "a,b,c|a,c");
    // The browser does not expose services as a property, only through the event.
    EXPECT_EQ(call("(s = b.services, typeof s)"), "undefined");

    EXPECT_EQ(call("b.stopSearch(), b.searching"), "false");
    // Stopping cancels the backend request.
    EXPECT_TRUE(request->cancelled);
    // A new search starts from an empty list.
    EXPECT_EQ(call("b.search(), b.searching"), "true");
    // The new search has its own request, and its first update lists only "d", not earlier
    // services.
    m_fake->last(Kind::Browse)->browse({found("d")});
    EXPECT_EQ(await("updates[2]", "d"), "d");
}

TEST_F(BonjourTest, SearchFailuresRaiseTheirNames) {
    struct Case {
        int refusal;
        const char* message;
    };
    // Both kUnsupported and kBadParam map to BadArgumentError. kUnknown and a code with no name
    // both map to UnknownError.
    const Case cases[] = {
        {net::dnssd::kUnsupported, "threw: Failed to search: BadArgumentError."},
        {net::dnssd::kBadParam, "threw: Failed to search: BadArgumentError."},
        {net::dnssd::kNoSuchName, "threw: Failed to search: NotFoundError."},
        {net::dnssd::kUnknown, "threw: Failed to search: UnknownError."},
        {-65539, "threw: Failed to search: UnknownError."},
    };
    call("b = Network.createBonjourBrowser({serviceType: 'foo'})");
    for (const Case& c : cases) {
        m_fake->refuse[Kind::Browse] = c.refusal;
        EXPECT_THAT(call("b.search()"), testing::StartsWith(c.message)) << c.refusal;
        // A refused search leaves the browser not searching.
        EXPECT_EQ(call("b.searching"), "false");
    }
    m_fake->refuse.clear();
    // The error of a failed call does not outlive the next one.
    EXPECT_EQ(call("b.search()"), "null");
}

TEST_F(BonjourTest, WithoutADaemonCallsFailAtOnceAndALostOneStopsTheSearch) {
    {
        LogCapture log;
        // With no daemon the call fails straight away and logs kNoDaemonMessage once.
        m_fake->daemon = false;
        EXPECT_THAT(call("Network.createBonjourBrowser({serviceType: '_zytest._tcp'}).search()"),
                    testing::StartsWith("threw: Failed to search: UnknownError."));
        EXPECT_EQ(log.count(net::kNoDaemonMessage), 1u);
        m_fake->daemon = true;
    }
    LogCapture log;
    searchingBrowser();
    m_fake->daemon = false;
    // A failure arriving while the daemon is gone ends the search and logs the message once more.
    m_fake->last(Kind::Browse)->fail(net::dnssd::kUnknown);
    EXPECT_EQ(call("b.searching"), "false");
    EXPECT_EQ(log.count(net::kNoDaemonMessage), 1u);
}

TEST_F(BonjourTest, ResolveGivesAnUnconnectedSocketToTheFirstIpv4Address) {
    searchingBrowser();
    m_fake->last(Kind::Browse)->browse({found("box"), found("other")});
    ASSERT_EQ(await("updates.length", "1"), "1");
    // This listener is added after the first update, so only the next batch, now box, other and
    // late, sets svc and other.
    call("b.addEventListener('updatedServices', function (e) { svc = e.services[0]; other = e.services[1]; "
         "})");
    m_fake->last(Kind::Browse)->browse({found("late")});
    ASSERT_EQ(await("typeof svc", "object"), "object");
    // Before resolving, a discovered service is not local and has an empty socket.
    EXPECT_EQ(call("[svc.name, svc.type, svc.domain, svc.local, svc.socket].join()"),
              "box,_zytest._tcp.,local.,false,");

    // A non-number time-out is refused before any request is made.
    EXPECT_THAT(call("svc.resolve('soon')"),
                testing::StartsWith("threw: Invalid type passed to function. expected: Number, was: String"));
    EXPECT_EQ(m_fake->count(Kind::Resolve), 0u);

    // resolve waits for the daemon, so it runs as an eval in flight while the test answers the
    // request.
    EvalInFlight resolving = begin("svc.resolve(2)");
    auto* request = awaitRequest(Kind::Resolve);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->name, "box");
    request->resolved("box.local.", 4242);
    m_fake->last(Kind::QueryIpv4)->addresses({"127.0.0.1", "10.1.2.3"});
    EXPECT_EQ(end(resolving), "null");
    EXPECT_EQ(call("[svc.socket.hostName, svc.socket.port, svc.socket.mode, svc.socket.valid].join()"),
              "127.0.0.1,4242,3,false");

    // A second resolve is refused, and no new request is made.
    EXPECT_THAT(call("svc.resolve()"), testing::StartsWith("threw: Attempt to re-resolve service."));
    EXPECT_EQ(m_fake->count(Kind::Resolve), 1u);

    // Without an argument the time-out is 120 s; then the call ends, and nothing is asked.
    EvalInFlight waiting = begin("other.resolve()");
    ASSERT_TRUE(awaitRequest(Kind::Resolve, 2));
    advance(119s);
    // Ticking the loop for 50 ms without moving the clock shows that the call is still waiting at
    // 119 s.
    RunLoop::main().runUntil([] { return false; }, 50ms);
    EXPECT_FALSE(waiting.done->isOpen());
    // The extra second reaches the 120 s default, so the call throws TimeoutError, the request is
    // cancelled, and no socket is set.
    advance(1s);
    EXPECT_THAT(end(waiting), testing::StartsWith("threw: Did not resolve: TimeoutError."));
    EXPECT_TRUE(m_fake->last(Kind::Resolve)->cancelled);
    EXPECT_EQ(call("other.socket"), "null");
}

TEST_F(BonjourTest, ResolveOfAServiceWithoutAnIpv4AddressEnds) {
    searchingBrowser();
    call("b.addEventListener('updatedServices', function (e) { svc = e.services[0]; })");
    m_fake->last(Kind::Browse)->browse({found("box")});
    ASSERT_EQ(await("typeof svc", "object"), "object");
    EvalInFlight resolving = begin("svc.resolve(30)");
    ASSERT_TRUE(awaitRequest(Kind::Resolve));
    m_fake->last(Kind::Resolve)->resolved("box.local.", 1);
    // A failed IPv4 query ends the resolve with NotFoundError.
    m_fake->last(Kind::QueryIpv4)->fail(net::dnssd::kUnknown);
    EXPECT_THAT(end(resolving), testing::StartsWith("threw: Did not resolve: NotFoundError."));
    // A script-made service that was never published has nothing to resolve.
    EXPECT_THAT(call("Network.createBonjourService().resolve()"),
                testing::StartsWith("threw: Did not resolve: InvalidError."));
}

TEST_F(BonjourTest, PublishChecksBeforeItActsAndKeepsTheLiveService) {
    int port = listeningSocket();
    ASSERT_GT(port, 0);
    call("s = Network.createBonjourService({name: 'mine', type: '_zytest._tcp'})");
    // Before it is published, the service is local, its name reads empty even though one was
    // given, and it has no socket.
    EXPECT_EQ(call("[s.local, s.name, s.socket].join()"), "true,,");
    struct Case {
        const char* code;
        const char* message;
    };
    // Bad arguments and a missing socket are refused before any register request is made.
    const Case refusals[] = {
        {"s.publish('x')",
         "threw: Invalid type passed to function. expected: ZyNetworkTCPSocketProxy, was: String"},
        {"s.publish(b)", "threw: Invalid type passed to function. expected: ZyNetworkTCPSocketProxy, was: "
                         "ZyNetworkBonjourBrowserProxy"},
        {"s.publish()", "threw: Attempt to publish service with no associated socket."},
    };
    call("b = Network.createBonjourBrowser()");
    for (const Case& c : refusals)
        EXPECT_THAT(call(c.code), testing::StartsWith(c.message)) << c.code;
    EXPECT_EQ(m_fake->count(Kind::Register), 0u);

    EvalInFlight publishing = begin("s.publish(sock)");
    auto* request = awaitRequest(Kind::Register);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->name, "mine");
    EXPECT_EQ(request->type, "_zytest._tcp");
    EXPECT_EQ(request->domain, "local.");
    // The register request carries the given name, the type without a trailing dot, "local.", and
    // the listening socket's port.
    EXPECT_EQ(request->port, port);
    request->registered();
    EXPECT_EQ(end(publishing), "null");
    EXPECT_EQ(call("[s.name, s.type, s.domain, s.socket.port == sock.port].join()"),
              "mine,_zytest._tcp,local.,true");

    // While published, the service can be neither published again nor resolved, and neither
    // attempt withdraws the registration.
    EXPECT_THAT(call("s.publish(sock)"), testing::StartsWith("threw: Attempt to republish service."));
    EXPECT_THAT(call("s.resolve()"),
                testing::StartsWith("threw: Attempt to resolve published Bonjour service."));
    EXPECT_FALSE(request->cancelled);
    EXPECT_EQ(m_fake->count(Kind::Register), 1u);
    EXPECT_EQ(call("s.name"), "mine");

    EXPECT_EQ(call("s.stop()"), "null");
    // stop() cancels the registration request, after which publishing is allowed again with a
    // fresh request.
    EXPECT_TRUE(request->cancelled);
    // Stopped, it may be published again.
    EvalInFlight again = begin("s.publish(sock)");
    ASSERT_TRUE(awaitRequest(Kind::Register, 2));
    m_fake->last(Kind::Register)->registered();
    EXPECT_EQ(end(again), "null");
}

TEST_F(BonjourTest, PublishFailuresRaiseAndLeaveNothingBehind) {
    listeningSocket();
    // A discovered service is never published.
    searchingBrowser();
    call("b.addEventListener('updatedServices', function (e) { svc = e.services[0]; })");
    m_fake->last(Kind::Browse)->browse({found("box")});
    ASSERT_EQ(await("typeof svc", "object"), "object");
    // Services found by browsing can never be published.
    EXPECT_THAT(call("svc.publish(sock)"),
                testing::StartsWith("threw: Attempt to republish discovered Bonjour service."));

    call("s = Network.createBonjourService({name: 'mine', type: '_zytest._tcp'})");
    // kNameConflict maps to NameCollisionError and kInvalid to BadArgumentError. A refused publish
    // leaves the service free to try again.
    m_fake->refuse[Kind::Register] = net::dnssd::kNameConflict;
    EXPECT_THAT(call("s.publish(sock)"),
                testing::StartsWith("threw: Failed to publish: NameCollisionError."));
    m_fake->refuse[Kind::Register] = net::dnssd::kInvalid;
    EXPECT_THAT(call("s.publish(sock)"), testing::StartsWith("threw: Failed to publish: BadArgumentError."));
    m_fake->refuse.clear();

    // A daemon that never answers: TimeoutError after 10 s, and the request is withdrawn.
    EvalInFlight silent = begin("s.publish(sock)");
    auto* request = awaitRequest(Kind::Register);
    ASSERT_TRUE(request);
    // Moving the clock by kPublishTimeout with no reply ends the call and withdraws the request.
    advance(net::NetService::kPublishTimeout);
    EXPECT_THAT(end(silent), testing::StartsWith("threw: Failed to publish: TimeoutError."));
    EXPECT_TRUE(request->cancelled);
}

TEST_F(BonjourTest, DomainSearchListsLocalFirst) {
    call("s = Network.createBonjourService(), domains = [],"
         " s.addEventListener('updatedDomains', function (e) { domains.push(e.domains.join()); })");
    EXPECT_EQ(call("s.isSearching()"), "false");
    // searchDomains starts a domain browse, and isSearching reflects it.
    EXPECT_EQ(call("s.searchDomains(), s.isSearching()"), "true");
    auto* request = m_fake->last(Kind::BrowseDomains);
    ASSERT_TRUE(request);
    // The reply lists example.org. first, but the recorded updates are "local." and then
    // "local.,example.org.", with local. always ahead.
    request->browse({{true, "example.org.", {}, "example.org."}, {true, "local.", {}, "local."}});
    EXPECT_EQ(await("domains.join('|')", "local.|local.,example.org."), "local.|local.,example.org.");
    EXPECT_EQ(call("s.stopDomainSearch(), s.isSearching()"), "false");
    EXPECT_TRUE(request->cancelled);

    // A refused domain search throws UnknownError.
    m_fake->refuse[Kind::BrowseDomains] = net::dnssd::kUnknown;
    EXPECT_THAT(call("s.searchDomains()"), testing::StartsWith("threw: Failed to search: UnknownError."));
    m_fake->refuse.clear();

    // A found service has no domain browser: both calls do nothing.
    searchingBrowser();
    call("b.addEventListener('updatedServices', function (e) { svc = e.services[0]; })");
    m_fake->last(Kind::Browse)->browse({found("box")});
    ASSERT_EQ(await("typeof svc", "object"), "object");
    // Neither call makes a request, so the count stays at the single earlier domain browse.
    EXPECT_EQ(call("svc.searchDomains(), svc.stopDomainSearch(), svc.isSearching()"), "false");
    EXPECT_EQ(m_fake->count(Kind::BrowseDomains), 1u);
}

TEST_F(BonjourTest, AContextShuttingDownEndsAWaitingCall) {
    listeningSocket();
    call("s = Network.createBonjourService({name: 'mine', type: '_zytest._tcp'})");
    EvalInFlight silent = begin("s.publish(sock)");
    auto* request = awaitRequest(Kind::Register);
    ASSERT_TRUE(request);
    auto stopped = Latch::create();
    // Shutting down must both open the latch and end the in-flight publish. The cancellation of
    // the pending request comes later, on the main thread.
    bridge().shutdown(stopped);
    EXPECT_TRUE(
        RunLoop::main().runUntil([&] { return stopped->isOpen() && silent.done->isOpen(); }, kPatience));
    // The withdrawn request is let go on the main thread.
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return request->cancelled; }, kPatience));
}

} // namespace
} // namespace zy
