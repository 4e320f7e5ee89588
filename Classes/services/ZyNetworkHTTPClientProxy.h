#pragma once

#include "Classes/runtime/ZyProxy.h"
#include "platform/net/HttpRequest.h"
#include "platform/net/HttpTask.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace zy {

// The script's HTTP client, after the browser's request object: open, setRequestHeader,
// send, abort, the ready states 0 to 4 and five callbacks, each called with a snapshot of the
// client (ZyNetworkHTTPClientResultProxy) as `this`. The transfer runs on the HTTP transport;
// its reports arrive on the transport's thread, so what they change is atomic or locked, and
// events are queued on the callbacks' script threads.
class ZyNetworkHTTPClientProxy : public ZyProxy {
    ZY_OBJECT(ZyNetworkHTTPClientProxy, ZyProxy)
public:
    enum : int32_t { UNSENT = 0, OPENED = 1, HEADERS_RECEIVED = 2, LOADING = 3, DONE = 4 };

    ZyNetworkHTTPClientProxy() = default;

    // The cookies every script client shares.
    static std::shared_ptr<net::HttpCookieStore> sharedCookieStore();
    // The largest body a send keeps in memory (128 MiB; tests lower it).
    static void setMaxBodyBytes(size_t bytes);
    static size_t maxBodyBytes();

    void configure() override;
    // Cancels what runs and lets go of the exchange (its reply) and the callbacks; a client torn
    // down opens and sends nothing more.
    void destroy() override;
    // Kept by the page context only while a request runs (countRequest): a finished client the
    // script let go of is freed with its reply by the engine's collection. The context still
    // tears it down at its end (endsWithContext).
    bool keptByContext() const override { return false; }

    // Script members.
    int readyState() const { return m_readyState.load(); }
    bool connected() const { return m_connected.load(); }
    int status() const;
    Value connectionType() const;
    Value location() const;
    Value responseText() const;
    Value responseData() const;
    // The response text as an XML document, a new one at every read, in the reading script's
    // context; null without text.
    Value responseXML() const;
    Value responseHeaders() const;
    Value getResponseHeader(const Value& args);
    Value file() const;
    void setFile(const Value& value);
    bool validatesSecureCertificate() const { return m_validatesSecureCertificate.load(); }
    void setValidatesSecureCertificate(const Value& value);
    Value timeout() const;
    void setTimeout(const Value& value);
    Value onload() const { return callback(0); }
    Value onerror() const { return callback(1); }
    Value onreadystatechange() const { return callback(2); }
    Value ondatastream() const { return callback(3); }
    Value onsendstream() const { return callback(4); }
    void setOnload(const Value& v) { setCallback(0, v); }
    void setOnerror(const Value& v) { setCallback(1, v); }
    void setOnreadystatechange(const Value& v) { setCallback(2, v); }
    void setOndatastream(const Value& v) { setCallback(3, v); }
    void setOnsendstream(const Value& v) { setCallback(4, v); }
    void open(const Value& args);
    void setRequestHeader(const Value& args);
    void send(const Value& args);
    void abort(const Value& args);
    std::string description() const override { return "[object ZyNetworkClient]"; }

    // The response headers as one dictionary (repeats joined); null without a response.
    RefPtr<Dictionary> headerDictionary() const;
    // The header's value looked up ignoring case, or none.
    std::optional<std::string> headerValue(const std::string& name) const;

    int64_t uploadProgress() const { return m_uploadProgress.load(); }
    int64_t downloadProgress() const { return m_downloadProgress.load(); }

    // One exchange: what open made and send sent, and its reply.
    struct Exchange;

private:
    friend class ZyNetworkHTTPClientResultProxy;

    // The finished reply of the current exchange, for the result proxies; none before.
    RefPtr<Object> finishedReply() const;

    Value callback(int index) const;
    void setCallback(int index, const Value& value);
    std::shared_ptr<Exchange> exchange() const;
    bool isCurrent(const Exchange& exchange) const;
    bool tornDown() const;

    // The transport's reports, on its thread.
    void requestProgress(Exchange& exchange, const net::HttpProgress& progress);
    void requestEnded(const std::shared_ptr<Exchange>& exchange, net::HttpResult result);
    // Tells the engine of the finished reply's bytes, once.
    void reportReply(Exchange& exchange);
    void requestFinished(Exchange& exchange);
    void requestFailed(Exchange& exchange, const std::string& description);
    void enterReadyState(int32_t state, bool failed);
    void fire(const char* type, int index, Value data);
    void stopNetworkUnit(Exchange& exchange);
    void startNetworkUnit(Exchange& exchange);
    // Counts a request under way (+1 at send, -1 at its end): the page context keeps the
    // client while any is, and lets go of it after the last.
    void countRequest(int change);

    std::atomic<int32_t> m_readyState{UNSENT};
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_async{true};
    std::atomic<int64_t> m_uploadProgress{0};
    std::atomic<int64_t> m_downloadProgress{0};
    std::atomic<int64_t> m_downloadLength{0};
    std::atomic<int64_t> m_uploadLength{0};
    std::atomic<bool> m_validatesSecureCertificate{true};

    mutable std::mutex m_mutex; // guards the fields below
    std::shared_ptr<Exchange> m_exchange;
    int m_requests = 0;           // under way
    bool m_keptByContext = false; // as last told to the page context
    bool m_telling = false;       // a thread is telling the page context
    bool m_tornDown = false;      // destroy has let go of the exchange
    Value m_timeout;
    Value m_callbacks[5];
};

// What a callback sees as `this`: the client's state when the event was fired, reading
// through to the client for everything else.
class ZyNetworkHTTPClientResultProxy : public ZyProxy {
    ZY_OBJECT(ZyNetworkHTTPClientResultProxy, ZyProxy)
public:
    ZyNetworkHTTPClientResultProxy() = default;
    static Ref<ZyNetworkHTTPClientResultProxy> create(ZyNetworkHTTPClientProxy& client);
    // Not torn down with the context: the script may keep it.
    bool keptByContext() const override { return false; }
    bool endsWithContext() const override { return false; }

    Value valueForUndefinedKey(const std::string& key) override;
    // Its own response text parsed, in its execution context.
    Value responseXML() const;
    Value getResponseHeader(const Value& args);
    Value abort(const Value& args);
    Value open(const Value& args);
    Value setRequestHeader(const Value& args);
    Value setTimeout(const Value& args);
    void destroy() override;

private:
    void initWithDelegate(ZyNetworkHTTPClientProxy& client);

    mutable std::mutex m_mutex;
    RefPtr<ZyNetworkHTTPClientProxy> m_delegate;
    RefPtr<Dictionary> m_responseHeaders;
    RefPtr<Object> m_reply; // the finished reply it was made for
};

// The text (a string or SharedText) parsed as an XML document proxy in that context; null for
// null text. A parse failure is reported (raised off the main thread) and gives null; a text
// refused for what its tree would cost gives null and a warning.
Value parseResponseXML(const ZyProxy& reporter, const Value& text, ZyEvaluator* context);

// The encoding a body declares in an XML prologue or a "charset=" near its start; "UTF-8"
// when it names none of the known ones.
std::string SniffTextEncoding(std::string_view bytes);
// The bytes as UTF-8 text from the charset, none when they cannot be decoded with it.
std::optional<std::string> decodeText(std::string_view bytes, const std::string& charset);

} // namespace zy
