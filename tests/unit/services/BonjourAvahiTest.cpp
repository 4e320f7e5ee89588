/*
 * Bonjour scripting tests run against a real avahi-daemon inside a private, loopback-only
 * namespace that AvahiNamespace sets up. When that namespace cannot be entered, SetUp skips the
 * script fixture and every test returns at once. The scripts publish a TCP echo listener, browse
 * and resolve it, connect through the resolved socket, and then check how name clashes, malformed
 * types and a killed daemon surface as thrown errors.
 */
#include "AvahiNamespace.h"
#include "BonjourTestSupport.h"
#include "platform/base/Log.h"

namespace zy {
namespace {

using namespace zy::test;

// Scripts against a real avahi-daemon on a loopback-only network of the test's own.
class BonjourAvahiTest : public BonjourScriptTest {
protected:
    void SetUp() override {
        // The script fixture is set up only once inside the namespace, so its daemon connection
        // sees the private network. TearDown mirrors the same guard.
        m_inside = m_avahi.enter();
        if (m_inside) BonjourScriptTest::SetUp();
    }
    void TearDown() override {
        if (m_inside) BonjourScriptTest::TearDown();
    }

    // A listener "srv" on 127.0.0.1 that writes back whatever a peer sends.
    int echoListener() {
        // Port 0 lets the system choose, and the comma expression makes the call's result the
        // chosen port. The read handler writes back to e.from.
        return std::stoi(call("(srv = Network.createTCPSocket({hostName: '127.0.0.1', port: 0}),"
                              " srv.addEventListener('read', function (e) { srv.write(e.data, e.from); }),"
                              " srv.listen(), srv.port)"));
    }
    // A browser "b" whose latest list of services is "found".
    std::string browse(const std::string& type) {
        // search() returns nothing, so a successful call yields "null". Each updatedServices event
        // replaces "found" with the complete latest list.
        return call(
            "(b = Network.createBonjourBrowser({serviceType: '" + type +
            "'}), found = [], b.addEventListener('updatedServices', function (e) { found = e.services; }),"
            " b.search())");
    }

    AvahiNamespace m_avahi;
    bool m_inside = false;
};

TEST_F(BonjourAvahiTest, APublishedListenerIsFoundResolvedAndEchoes) {
    if (!m_inside) return;
    int port = echoListener();
    // The daemon's log is attached because a publish failure here usually comes from the daemon
    // itself.
    ASSERT_EQ(call("(s = Network.createBonjourService({name: 'zyrax echo', type: '_zytest._tcp'}),"
                   " s.publish(srv), s.name)"),
              "zyrax echo")
        << m_avahi.avahiLog();
    ASSERT_EQ(browse("_zytest._tcp"), "null");
    // await polls the expression until it gives the expected text, because discovery arrives
    // asynchronously.
    ASSERT_EQ(await("found.length && found[0].name", "zyrax echo"), "zyrax echo");
    // Discovered services report their type and domain with a trailing dot.
    EXPECT_EQ(call("[found[0].type, found[0].domain].join()"), "_zytest._tcp.,local.");
    // resolve(10) leads to a socket aimed at the listener's own address and port.
    EXPECT_EQ(call("(svc = found[0], svc.resolve(10), [svc.socket.hostName, svc.socket.port].join())"),
              "127.0.0.1," + std::to_string(port));
    // The data travels over loopback to srv, whose handler echoes it back to c.
    EXPECT_EQ(call("(c = svc.socket, got = [], c.stripTerminator = true,"
                   " c.addEventListener('read', function (e) { got.push(e.data.text); }),"
                   " c.connect(), c.write('hello'))"),
              "null");
    EXPECT_EQ(await("got.join('')", "hello"), "hello");

    // Withdrawn, it leaves the browser's list.
    EXPECT_EQ(call("s.stop()"), "null");
    // After stop() the daemon withdraws the record, and the browser's next update is empty.
    EXPECT_EQ(await("found.length", "0"), "0");
}

TEST_F(BonjourAvahiTest, ATakenNameAndAMalformedTypeAreRefused) {
    if (!m_inside) return;
    echoListener();
    ASSERT_EQ(call("Network.createBonjourService({name: 'twice', type: '_zytest._tcp'}).publish(srv)"),
              "null");
    // The same name for another port is another service.
    call("(other = Network.createTCPSocket({hostName: '127.0.0.1', port: 0}), other.listen())");
    // Reusing a name is refused only when it would be a different service: the same name on
    // another port gives NameCollisionError.
    EXPECT_THAT(call("Network.createBonjourService({name: 'twice', type: '_zytest._tcp'}).publish(other)"),
                testing::StartsWith("threw: Failed to publish: NameCollisionError."));
    // A type that is not of the _name._proto form is refused when publishing and when searching.
    EXPECT_THAT(call("Network.createBonjourService({name: 'odd', type: 'foo'}).publish(srv)"),
                testing::StartsWith("threw: Failed to publish: BadArgumentError."));
    EXPECT_THAT(browse("foo"), testing::StartsWith("threw: Failed to search: BadArgumentError."));
}

TEST_F(BonjourAvahiTest, ALostDaemonEndsTheSearchAndThePublication) {
    if (!m_inside) return;
    echoListener();
    ASSERT_EQ(
        call("(s = Network.createBonjourService({name: 'mine', type: '_zytest._tcp'}), s.publish(srv))"),
        "null");
    ASSERT_EQ(browse("_zytest._tcp"), "null");
    ASSERT_EQ(call("b.searching"), "true");

    LogCapture log;
    // Killing the daemon ends both the live search and the publication, each of which logs
    // kNoDaemonMessage. That is why two messages are awaited.
    m_avahi.killAvahi();
    EXPECT_EQ(await("b.searching", "false"), "false");
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return log.count(net::kNoDaemonMessage) >= 2; }, kPatience))
        << log.text();
    // No longer published, so publishing is tried again, and refused at once.
    EXPECT_THAT(call("s.publish(srv)"), testing::StartsWith("threw: Failed to publish: UnknownError."));
    EXPECT_THAT(call("b.search()"), testing::StartsWith("threw: Failed to search: UnknownError."));
}

} // namespace
} // namespace zy
