/*
 * Stands in for the DNS service discovery daemon in tests. Each start method goes through make,
 * which either refuses at once (no daemon, or a kind listed in refuse) with a null operation, or
 * records a new Request in requests and returns it. Only then are the caller's reply callbacks
 * attached. Nothing is answered until the test calls a Request's browse, resolved, addresses,
 * registered or fail, so replies come on the test's thread when it chooses. FakeDnsServiceScope
 * installs a fresh fake as the shared backend while it lives.
 */
#pragma once

#include "platform/net/DnsServiceBackend.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zy::test {

// A discovery daemon played by the test: every request is recorded and answered only when the
// test says so, on the main thread (the test's own).
class FakeDnsServiceBackend final : public net::DnsServiceBackend {
public:
    enum class Kind { Browse, BrowseDomains, Resolve, QueryIpv4, Register };

    // The operation handed to the code under test; its fields record what was asked, and its
    // private callbacks are filled in by the backend's start methods.
    class Request final : public net::DnsServiceOperation {
    public:
        Kind kind;
        std::string name; // the host for a query
        std::string type;
        std::string domain;
        uint16_t port = 0;
        bool cancelled = false;

        // Dropping every callback makes any later answer from the test a no-op, so a cancelled
        // request never reaches its caller.
        void cancel() override {
            cancelled = true;
            m_browse = nullptr;
            m_resolve = nullptr;
            m_query = nullptr;
            m_register = nullptr;
            m_failed = nullptr;
        }
        bool live() const { return !cancelled; }

        // Answers, as the daemon would hand them over: a batch at a time.
        void browse(std::vector<net::DnsServiceBrowseReply> batch) {
            if (auto f = m_browse) f(std::move(batch));
        }
        void resolved(std::string host, uint16_t port) {
            if (auto f = m_resolve) f({{std::move(host), port}});
        }
        void addresses(std::vector<std::string> ipv4) {
            if (auto f = m_query) f(std::move(ipv4));
        }
        // With no name given, the reply echoes the requested name; registered("Printer (2)")
        // instead reports that renamed service.
        void registered(std::string finalName = {}) {
            if (auto f = m_register) f({{finalName.empty() ? name : finalName, type, domain}});
        }
        // A failure ends the request, as a dns_sd error does.
        void fail(int dnssdError) {
            // The failure callback is copied before cancel() clears it, so it fires once; a second
            // fail() finds nothing to call.
            auto f = m_failed;
            cancel();
            if (f) f(dnssdError);
        }

    private:
        friend class FakeDnsServiceBackend;
        Replies<net::DnsServiceBrowseReply> m_browse;
        Replies<net::DnsServiceResolveReply> m_resolve;
        Replies<std::string> m_query;
        Replies<net::DnsServiceRegisterReply> m_register;
        Failed m_failed;
    };

    // Whether a daemon answers; without one every request is refused with kUnknown.
    bool daemon = true;
    // A request of that kind is refused at once with this dns_sd error.
    std::map<Kind, int> refuse;
    // Holding a Ref keeps each request inspectable after the caller drops it; refused starts are
    // never added here.
    std::vector<Ref<Request>> requests;

    // The newest request of the kind, or null.
    Request* last(Kind kind) const {
        // Walks from the back, so the most recently started request of that kind wins.
        for (auto it = requests.rbegin(); it != requests.rend(); ++it)
            if ((*it)->kind == kind) return it->ptr();
        return nullptr;
    }
    size_t count(Kind kind) const {
        size_t n = 0;
        for (auto& r : requests)
            n += r->kind == kind;
        return n;
    }

    Started browse(const std::string& type, const std::string& domain,
                   Replies<net::DnsServiceBrowseReply> replies, Failed failed) override {
        Started started = make(Kind::Browse, {}, type, domain, 0, failed);
        // A refused start has no operation, so its replies are dropped and never called.
        if (started.operation) request(started)->m_browse = std::move(replies);
        return started;
    }
    Started browseDomains(Replies<net::DnsServiceBrowseReply> replies, Failed failed) override {
        Started started = make(Kind::BrowseDomains, {}, {}, {}, 0, failed);
        if (started.operation) request(started)->m_browse = std::move(replies);
        return started;
    }
    Started resolve(const std::string& name, const std::string& type, const std::string& domain,
                    Replies<net::DnsServiceResolveReply> replies, Failed failed) override {
        Started started = make(Kind::Resolve, name, type, domain, 0, failed);
        if (started.operation) request(started)->m_resolve = std::move(replies);
        return started;
    }
    Started queryIpv4(const std::string& host, Replies<std::string> replies, Failed failed) override {
        Started started = make(Kind::QueryIpv4, host, {}, {}, 0, failed);
        if (started.operation) request(started)->m_query = std::move(replies);
        return started;
    }
    Started registerService(const std::string& name, const std::string& type, const std::string& domain,
                            uint16_t port, Replies<net::DnsServiceRegisterReply> replies,
                            Failed failed) override {
        Started started = make(Kind::Register, name, type, domain, port, failed);
        if (started.operation) request(started)->m_register = std::move(replies);
        return started;
    }
    bool daemonAnswers() override { return daemon; }

private:
    // Every non-null operation comes from make, which only creates Request objects, so the
    // downcast holds for anything these methods pass in.
    static Request* request(const Started& started) { return static_cast<Request*>(started.operation.get()); }

    Started make(Kind kind, std::string name, std::string type, std::string domain, uint16_t port,
                 Failed failed) {
        // A missing daemon takes precedence over refuse: even a kind listed there is refused with
        // kUnknown.
        if (!daemon) return {net::dnssd::kUnknown, nullptr};
        if (auto it = refuse.find(kind); it != refuse.end()) return {it->second, nullptr};
        Ref<Request> r = adoptRef(new Request);
        r->kind = kind;
        r->name = std::move(name);
        r->type = std::move(type);
        r->domain = std::move(domain);
        r->port = port;
        r->m_failed = std::move(failed);
        // The request is recorded before the caller gets it back, so the test can see it at once
        // via last() or count().
        requests.push_back(r);
        return {net::dnssd::kNoError, RefPtr<net::DnsServiceOperation>(r.ptr())};
    }
};

// Installs a fresh fake as the process's backend while it lives.
class FakeDnsServiceScope {
public:
    FakeDnsServiceScope() : m_fake(std::make_shared<FakeDnsServiceBackend>()) {
        net::DnsServiceBackend::setShared(m_fake);
    }
    // Clears the shared backend rather than putting back whatever was installed before.
    ~FakeDnsServiceScope() { net::DnsServiceBackend::setShared(nullptr); }
    FakeDnsServiceBackend& operator*() const { return *m_fake; }
    FakeDnsServiceBackend* operator->() const { return m_fake.get(); }

private:
    std::shared_ptr<FakeDnsServiceBackend> m_fake;
};

} // namespace zy::test
