/*
 * Drives ServiceBrowser and NetService against the fake dns-sd backend and checks, line by line,
 * what their delegates hear. Each test starts a browse, resolve or register. It then fetches the
 * request the fake recorded with last(kind) and plays the daemon's side by calling browse,
 * resolved, addresses, registered or fail on that request. The fake's daemon flag and refuse table
 * decide whether a request is refused at once or lost later. The fixture's manual clock lets
 * timeouts and retries fire only when advance moves it. Recorder turns every callback into a
 * string, and take hands those over, so each expectation covers only the calls since the one
 * before.
 */
#include "FakeDnsServiceBackend.h"
#include "platform/base/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/NetService.h"
#include "platform/net/ServiceBrowser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zy::net {
namespace {

using namespace std::chrono_literals;
using test::FakeDnsServiceBackend;
using test::FakeDnsServiceScope;
using Kind = FakeDnsServiceBackend::Kind;

// Writes down every delegate call as one line.
class Recorder final : public Object, public ServiceBrowserDelegate, public NetServiceDelegate {
public:
    // One entry per callback, in arrival order; a trailing " +" marks a report made while more
    // replies of the same batch follow.
    std::vector<std::string> calls;

    void browserWillSearch(ServiceBrowser&) override { calls.push_back("will search"); }
    void browserDidStopSearch(ServiceBrowser&) override { calls.push_back("did stop search"); }
    void browserDidNotSearch(ServiceBrowser&, int error) override {
        calls.push_back("did not search " + std::to_string(error));
    }
    void browserDidFindService(ServiceBrowser&, NetService& s, bool more) override {
        calls.push_back("found " + s.name() + (more ? " +" : ""));
    }
    void browserDidRemoveService(ServiceBrowser&, NetService& s, bool more) override {
        calls.push_back("removed " + s.name() + (more ? " +" : ""));
    }
    void browserDidFindDomain(ServiceBrowser&, const std::string& d, bool more) override {
        calls.push_back("domain " + d + (more ? " +" : ""));
    }
    void browserDidRemoveDomain(ServiceBrowser&, const std::string& d, bool more) override {
        calls.push_back("gone " + d + (more ? " +" : ""));
    }
    // Host, port and every IPv4 address in the order the service holds them, so the address list
    // is checked as well as the host.
    void netServiceDidResolveAddress(NetService& s) override {
        std::string line = "resolved " + s.hostName() + ":" + std::to_string(s.port());
        for (auto& a : s.ipv4Addresses())
            line += " " + a;
        calls.push_back(line);
    }
    void netServiceDidNotResolve(NetService&, int error) override {
        calls.push_back("did not resolve " + std::to_string(error));
    }
    void netServiceDidPublish(NetService& s) override { calls.push_back("published " + s.name()); }
    void netServiceDidNotPublish(NetService&, int error) override {
        calls.push_back("did not publish " + std::to_string(error));
    }
    void netServiceDidStop(NetService&) override { calls.push_back("did stop"); }

    // Returns the lines so far and leaves the list empty for the next expectation.
    std::vector<std::string> take() { return std::exchange(calls, {}); }
};

using Lines = std::vector<std::string>;

// A browse reply for the test type in local.; its fields run added, name, type, domain, and
// passing false turns it into a removal.
DnsServiceBrowseReply found(std::string name, bool added = true) {
    return {added, std::move(name), "_zytest._tcp.", "local."};
}

class ServiceDiscoveryTest : public testing::Test {
protected:
    // With the manual clock on the main loop before each test body, no deadline fires until
    // advance moves it.
    void SetUp() override {
        RunLoop::main().setClock(m_clock);
        m_recorder = adoptRef(new Recorder);
    }
    // A system clock goes back on the shared main loop so later tests run on real time.
    void TearDown() override { RunLoop::main().setClock(std::make_shared<SystemClock>()); }

    // Lets the main loop fire the timers that fell due.
    void advance(Duration by) {
        m_clock->advance(by);
        RunLoop::main().runOnce();
    }

    // Reached through ->, it exposes the requests the code under test made, the daemon flag and
    // the refuse table, which tests set and then clear again.
    FakeDnsServiceScope m_fake;
    std::shared_ptr<ManualClock> m_clock = std::make_shared<ManualClock>();
    RefPtr<Recorder> m_recorder;
};

// Three codes have their own mapping, three argument-like codes share the bad-argument error, and
// anything else, including codes with no constant here, falls to the unknown error.
TEST(ServiceDiscoveryErrors, DnsSdCodesMapToTheNetworkServiceCodes) {
    const std::pair<int, int> cases[] = {
        {dnssd::kNameConflict, kNetServicesCollisionError},
        {dnssd::kNoSuchName, kNetServicesNotFoundError},
        {dnssd::kBadParam, kNetServicesBadArgumentError},
        {dnssd::kUnsupported, kNetServicesBadArgumentError},
        {dnssd::kInvalid, kNetServicesBadArgumentError},
        {dnssd::kUnknown, kNetServicesUnknownError},
        {-65539 /* NoMemory */, kNetServicesUnknownError},
        {-65555 /* NoAuth */, kNetServicesUnknownError},
    };
    for (auto [given, expected] : cases)
        EXPECT_EQ(netServiceErrorFor(given), expected) << given;
}

TEST_F(ServiceDiscoveryTest, BrowserReportsBatchesOncePerServiceAndStopsWhenLetGo) {
    Ref<ServiceBrowser> browser = ServiceBrowser::create();
    browser->setDelegate(m_recorder.get());
    browser->searchForServices("_zytest._tcp", "local.");
    // "Will search" as soon as the daemon took the request.
    EXPECT_EQ(m_recorder->take(), Lines{"will search"});
    // last gives the most recent request of that kind or null, which the ASSERT guards against.
    auto* request = m_fake->last(Kind::Browse);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->type, "_zytest._tcp");
    EXPECT_EQ(request->domain, "local.");

    // A second interface naming "a" again is the same service.
    request->browse({found("a"), found("b"), found("a"), found("c")});
    // a was added twice and is reported once; every report but the last of the batch carries +
    // because more replies followed in the same call.
    EXPECT_EQ(m_recorder->take(), (Lines{"found a +", "found b +", "found c"}));
    // One removal of a leaves its second sighting, so nothing is reported.
    request->browse({found("a", false)});
    EXPECT_EQ(m_recorder->take(), Lines{});
    // The second removal of a takes it away, together with b, while c stays.
    request->browse({found("a", false), found("b", false)});
    EXPECT_EQ(m_recorder->take(), (Lines{"removed a +", "removed b"}));

    // A second search while one runs is refused with -72003 and does not replace the running
    // request.
    browser->searchForServices("_zytest._tcp", "local.");
    EXPECT_EQ(m_recorder->take(), Lines{"did not search -72003"});
    // stop cancels the daemon request and reports once; a second stop finds nothing running and
    // stays silent.
    browser->stop();
    EXPECT_TRUE(request->cancelled);
    EXPECT_EQ(m_recorder->take(), Lines{"did stop search"});
    browser->stop();
    EXPECT_EQ(m_recorder->take(), Lines{});
}

TEST_F(ServiceDiscoveryTest, RefusalsAndALostDaemonReachTheDelegate) {
    Ref<ServiceBrowser> browser = ServiceBrowser::create();
    browser->setDelegate(m_recorder.get());
    {
        LogCapture log;
        // A request refused outright yields only did not search, with no will search before it,
        // and the refusal is not logged as a missing daemon.
        m_fake->refuse[Kind::Browse] = dnssd::kUnsupported;
        browser->searchForServices("foo", "local.");
        EXPECT_EQ(m_recorder->take(), Lines{"did not search -72004"});
        EXPECT_FALSE(log.contains("no mDNS daemon"));
        m_fake->refuse.clear();
    }
    {
        LogCapture log;
        // With no daemon the search fails at once with -72000, and the missing daemon is logged
        // exactly once.
        m_fake->daemon = false;
        browser->searchForServices("_zytest._tcp", "local.");
        EXPECT_EQ(m_recorder->take(), Lines{"did not search -72000"});
        EXPECT_EQ(log.count(kNoDaemonMessage), 1u);
        m_fake->daemon = true;
    }
    {
        LogCapture log;
        // Here the request is accepted first and the daemon vanishes after; the failure is
        // reported as -72000, as when no daemon was there from the start, followed by did stop
        // search, and searching() is false.
        browser->searchForServices("_zytest._tcp", "local.");
        m_fake->daemon = false;
        m_fake->last(Kind::Browse)->fail(dnssd::kUnknown);
        EXPECT_EQ(m_recorder->take(), (Lines{"will search", "did not search -72000", "did stop search"}));
        EXPECT_EQ(log.count(kNoDaemonMessage), 1u);
        EXPECT_FALSE(browser->searching());
    }
}

TEST_F(ServiceDiscoveryTest, DomainSearchNamesLocalFirstAndOnce) {
    Ref<ServiceBrowser> browser = ServiceBrowser::create();
    browser->setDelegate(m_recorder.get());
    // local. is reported as soon as the search starts, before the daemon has said anything.
    browser->searchForBrowsableDomains();
    EXPECT_EQ(m_recorder->take(), (Lines{"will search", "domain local."}));
    auto* request = m_fake->last(Kind::BrowseDomains);
    ASSERT_TRUE(request);
    // The daemon's own local, without the trailing dot, is taken as the domain already reported,
    // so only example.org. appears; its removal is a lone reply and so carries no +.
    request->browse({{true, "local", {}, "local"}, {true, "example.org.", {}, "example.org."}});
    request->browse({{false, "example.org.", {}, "example.org."}});
    EXPECT_EQ(m_recorder->take(), (Lines{"domain example.org.", "gone example.org."}));
}

TEST_F(ServiceDiscoveryTest, ResolveAsksForTheHostThenItsIpv4Address) {
    Ref<NetService> service = NetService::create("local.", "_zytest._tcp.", "box");
    service->setDelegate(m_recorder.get());
    // Resolution takes two daemon requests: a Resolve for the service name, then an IPv4 query for
    // the host it names.
    service->resolveWithTimeout(5s);
    auto* resolve = m_fake->last(Kind::Resolve);
    ASSERT_TRUE(resolve);
    EXPECT_EQ(resolve->name, "box");
    // Handing back host and port ends the Resolve request and starts the query for box.local..
    resolve->resolved("box.local.", 4242);
    EXPECT_TRUE(resolve->cancelled);
    auto* query = m_fake->last(Kind::QueryIpv4);
    ASSERT_TRUE(query);
    EXPECT_EQ(query->name, "box.local.");
    // Both addresses arrive in one reply and are reported together, in order, in one resolved
    // call.
    query->addresses({"10.0.0.7", "127.0.0.1"});
    EXPECT_EQ(m_recorder->take(), Lines{"resolved box.local.:4242 10.0.0.7 127.0.0.1"});
    EXPECT_TRUE(query->cancelled);
    // The deadline went with the resolution.
    advance(10s);
    // Ten seconds is past the 5 s timeout, so a timer still running would have reported a failure
    // here.
    EXPECT_EQ(m_recorder->take(), Lines{});

    // A host target that is an address already needs no query.
    Ref<NetService> direct = NetService::create("local.", "_zytest._tcp.", "direct");
    direct->setDelegate(m_recorder.get());
    direct->resolveWithTimeout(5s);
    // The numeric host goes straight into the address list, and the query count stays at the one
    // made for box.
    m_fake->last(Kind::Resolve)->resolved("127.0.0.1", 80);
    EXPECT_EQ(m_recorder->take(), Lines{"resolved 127.0.0.1:80 127.0.0.1"});
    EXPECT_EQ(m_fake->count(Kind::QueryIpv4), 1u);
}

TEST_F(ServiceDiscoveryTest, ResolveAsksAgainUntilItsTimeOut) {
    Ref<NetService> service = NetService::create("local.", "_zytest._tcp.", "box");
    service->setDelegate(m_recorder.get());
    // Trace: the first request fails at 5 s and the retry goes out at 6 s. That retry fails at 11
    // s, and the next retry would fall at 12 s, the deadline itself, so the timeout is reported
    // instead and no third request is made.
    service->resolveWithTimeout(12s);
    // The daemon gives up after 5 s; we ask again a second later, until the deadline.
    advance(5s);
    m_fake->last(Kind::Resolve)->fail(dnssd::kUnknown);
    // The retry waits its second; a failure does not ask again at once.
    EXPECT_EQ(m_fake->count(Kind::Resolve), 1u);
    advance(1s);
    EXPECT_EQ(m_fake->count(Kind::Resolve), 2u);
    advance(5s);
    m_fake->last(Kind::Resolve)->fail(dnssd::kUnknown);
    EXPECT_EQ(m_recorder->take(), Lines{});
    advance(1s);
    EXPECT_EQ(m_recorder->take(), Lines{"did not resolve -72007"});
    EXPECT_EQ(m_fake->count(Kind::Resolve), 2u);
    // Every request, failed or retried, ends cancelled, so nothing is left running after the
    // timeout.
    for (auto& request : m_fake->requests)
        EXPECT_TRUE(request->cancelled);
}

TEST_F(ServiceDiscoveryTest, ResolveFailures) {
    // daemonGoes clears the daemon before the failure, atQuery fails the IPv4 query instead of the
    // Resolve, and daemonLines is how often the missing daemon must be logged.
    struct Case {
        const char* name;
        bool daemonGoes;
        bool atQuery;
        Lines expected;
        size_t daemonLines;
    };
    const Case cases[] = {
        {"no IPv4 address", false, true, {"did not resolve -72002"}, 0},
        {"daemon gone while resolving", true, false, {"did not resolve -72000"}, 1},
        {"daemon gone while asking for the address", true, true, {"did not resolve -72000"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        // Each case starts with the daemon present, whatever the case before left.
        m_fake->daemon = true;
        Ref<NetService> service = NetService::create("local.", "_zytest._tcp.", "box");
        service->setDelegate(m_recorder.get());
        service->resolveWithTimeout(30s);
        // Reaching the query stage needs the Resolve answered first.
        if (c.atQuery) m_fake->last(Kind::Resolve)->resolved("box.local.", 1);
        // The flag changes only after the resolve started, so the request is accepted and only its
        // failure meets the missing daemon.
        m_fake->daemon = !c.daemonGoes;
        m_fake->last(c.atQuery ? Kind::QueryIpv4 : Kind::Resolve)->fail(dnssd::kUnknown);
        // The same kUnknown failure gives -72002 when only the address query found nothing, and
        // -72000 whenever the daemon is gone, at either stage.
        EXPECT_EQ(m_recorder->take(), c.expected);
        EXPECT_EQ(log.count(kNoDaemonMessage), c.daemonLines);
    }
    m_fake->daemon = true;
    Ref<NetService> stopped = NetService::create("local.", "_zytest._tcp.", "box");
    stopped->setDelegate(m_recorder.get());
    stopped->resolveWithTimeout(30s);
    // Stopping a pending resolve cancels its request and reports did stop, not a failure.
    stopped->stop();
    EXPECT_TRUE(m_fake->last(Kind::Resolve)->cancelled);
    EXPECT_EQ(m_recorder->take(), Lines{"did stop"});
}

TEST_F(ServiceDiscoveryTest, PublishWaitsForTheDaemonWithinItsDeadline) {
    Ref<NetService> service = NetService::create("local.", "_zytest._tcp", "mine", 5555);
    service->setDelegate(m_recorder.get());
    service->publish();
    auto* request = m_fake->last(Kind::Register);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->port, 5555);
    EXPECT_EQ(request->name, "mine");
    // The daemon registered the service under another name, and the delegate sees that name
    // through s.name().
    request->registered("mine (2)");
    EXPECT_EQ(m_recorder->take(), Lines{"published mine (2)"});
    // Publishing again while registered is refused and leaves the live registration alone.
    service->publish();
    EXPECT_EQ(m_recorder->take(), Lines{"did not publish -72003"});
    EXPECT_FALSE(request->cancelled);
    // Lost later: stopped, not failed.
    request->fail(dnssd::kUnknown);
    EXPECT_EQ(m_recorder->take(), Lines{"did stop"});

    // A daemon that never answers: the request is dropped, so nothing publishes late.
    service->publish();
    auto* silent = m_fake->last(Kind::Register);
    // Trace: after kPublishTimeout - 1s nothing has been reported; the remaining second reaches
    // the deadline.
    advance(NetService::kPublishTimeout - 1s);
    EXPECT_EQ(m_recorder->take(), Lines{});
    advance(1s);
    EXPECT_EQ(m_recorder->take(), Lines{"did not publish -72007"});
    EXPECT_TRUE(silent->cancelled);

    service->publish();
    // A name conflict gives -72001 whether the daemon fails the request after accepting it or
    // refuses it at once.
    m_fake->last(Kind::Register)->fail(dnssd::kNameConflict);
    EXPECT_EQ(m_recorder->take(), Lines{"did not publish -72001"});
    m_fake->refuse[Kind::Register] = dnssd::kNameConflict;
    service->publish();
    EXPECT_EQ(m_recorder->take(), Lines{"did not publish -72001"});
    m_fake->refuse.clear();

    service->publish();
    // The publish is reported as mine (2), the name from the earlier registration, and stop then
    // cancels this request and reports did stop.
    m_fake->last(Kind::Register)->registered();
    service->stop();
    EXPECT_TRUE(m_fake->last(Kind::Register)->cancelled);
    EXPECT_EQ(m_recorder->take(), (Lines{"published mine (2)", "did stop"}));
}

} // namespace
} // namespace zy::net
