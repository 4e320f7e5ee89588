/*
 * Runs HTTP requests for scripts through a request object shaped like XMLHttpRequest, plus the
 * result object each event carries. `open` builds a new Exchange (request, reply bytes, response
 * or error) and swaps it in as the current one. `setRequestHeader` and `setFile` then add to it,
 * and `send` assembles a raw body or form fields, copies the request and hands it to the shared
 * transport, or performs it on the script thread when not async. Transport callbacks append to the
 * exchange's body; `requestEnded` turns it into shared bytes or an error and fires events only
 * while that exchange is still current. Reads of text, data and XML go through the exchange
 * helpers, which decode with the reply's charset or a sniffed one. `countRequest` keeps the client
 * registered with its page context while any request runs.
 */
#include "Classes/services/ZyNetworkHTTPClientProxy.h"

#include "Classes/runtime/ClassKinds.h"
#include "Classes/runtime/ZyHost.h"
#include "Classes/runtime/ZyUtils.h"
#include "Classes/script/QuorlCallback.h"
#include "Classes/script/QuorlContext.h"
#include "Classes/script/QuorlMethod.h"
#include "Classes/script/SharedText.h"
#include "Classes/services/FilesystemPlaces.h"
#include "Classes/services/Mimetypes.h"
#include "Classes/services/XmlDocument.h"
#include "Classes/services/ZyBlob.h"
#include "Classes/services/ZyDOMProxy.h"
#include "Classes/services/ZyFile.h"
#include "Classes/support/IcuText.h"
#include "Classes/support/ValueReading.h"
#include "platform/base/ClassRegistry.h"
#include "platform/base/Latch.h"
#include "platform/base/Log.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/HttpTransport.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zy {

// Script members of the client; responseText, responseData and responseXML are registered both as
// properties and as methods, so a script may read them either way, and each settable property
// pairs with a setter whose name ends in a colon.
ZY_REGISTER_CLASS(ZyNetworkHTTPClientProxy, [](ClassBuilder<ZyNetworkHTTPClientProxy>& c) {
    using P = ZyNetworkHTTPClientProxy;
    c.kind(KindProxy)
        .defaultFactory()
        .property("readyState", &P::readyState)
        .property("connected", &P::connected)
        .property("status", &P::status)
        .property("connectionType", &P::connectionType)
        .property("location", &P::location)
        .property("responseText", &P::responseText)
        .method("responseText", &P::responseText)
        .property("responseData", &P::responseData)
        .method("responseData", &P::responseData)
        .property("responseXML", &P::responseXML)
        .method("responseXML", &P::responseXML)
        .property("responseHeaders", &P::responseHeaders)
        .method("getResponseHeader:", &P::getResponseHeader)
        .property("file", &P::file)
        .method("setFile:", &P::setFile)
        .property("validatesSecureCertificate", &P::validatesSecureCertificate)
        .method("setValidatesSecureCertificate:", &P::setValidatesSecureCertificate)
        .property("timeout", &P::timeout)
        .method("setTimeout:", &P::setTimeout)
        .property("onload", &P::onload)
        .method("setOnload:", &P::setOnload)
        .property("onerror", &P::onerror)
        .method("setOnerror:", &P::setOnerror)
        .property("onreadystatechange", &P::onreadystatechange)
        .method("setOnreadystatechange:", &P::setOnreadystatechange)
        .property("ondatastream", &P::ondatastream)
        .method("setOndatastream:", &P::setOndatastream)
        .property("onsendstream", &P::onsendstream)
        .method("setOnsendstream:", &P::setOnsendstream)
        .method("open:", &P::open)
        .method("setRequestHeader:", &P::setRequestHeader)
        .method("send:", &P::send)
        .method("abort:", &P::abort);
})

ZY_REGISTER_CLASS(ZyNetworkHTTPClientResultProxy, [](ClassBuilder<ZyNetworkHTTPClientResultProxy>& c) {
    using R = ZyNetworkHTTPClientResultProxy;
    // The result proxy registers only responseXML, getResponseHeader and the forwarding methods;
    // every other key comes from the values initWithDelegate stores or from valueForUndefinedKey,
    // which asks the live client.
    c.property("responseXML", &R::responseXML)
        .method("responseXML", &R::responseXML)
        .method("getResponseHeader:", &R::getResponseHeader)
        .method("abort:", &R::abort)
        .method("open:", &R::open)
        .method("setRequestHeader:", &R::setRequestHeader)
        .method("setTimeout:", &R::setTimeout);
})

// One exchange: what open made and send sent. Detached when a later open replaces it.
struct ZyNetworkHTTPClientProxy::Exchange {
    // Built by open and extended by setRequestHeader; send sends a copy, so headers set after send
    // do not reach a running request.
    net::HttpRequest request;
    // Fixed at open from whether onsendstream was set then; progress is only wired in send when
    // this or downloadDelegate is true.
    bool uploadDelegate = false;
    // Fixed at open from whether ondatastream was set then; requestProgress also checks it before
    // firing.
    bool downloadDelegate = false;
    // Where its network units are counted: kept, since the context may go first.
    RefPtr<ZyHost> host;

    // Guards task through contentTypeSet; the XML fields further down have their own lock.
    mutable std::mutex mutex; // guards the fields below
    // Set by send on the script thread; a teardown may read it on another.
    RefPtr<net::HttpTask> task;
    // Appended by the transport's onBodyData and sized by onBodyLength; requestEnded moves it into
    // bytes on success or clears it on failure.
    std::string body; // live while loading
    // The whole body once the reply has finished, shared with the text scripts read.
    std::shared_ptr<const std::string> bytes;
    // Worked out once per finished reply.
    std::optional<Value> text;
    // Set only when the request finishes; error is set instead when it fails, so after the end
    // exactly one of the two is present.
    std::optional<net::HttpResponse> response;
    std::optional<net::HttpError> error;
    // The download path setFile resolved; send copies it into the request's downloadPath.
    std::optional<std::string> file;
    // Set when the script sets Content-Type in any letter case, so send does not add its default
    // type.
    bool contentTypeSet = false;

    // Why the text gives no document, once a read found out; every read that does get one
    // parses the text anew (a copy of a kept tree costs as much).
    std::mutex xmlMutex; // guards the fields below
    // A finished reply's parse failure, so later reads report it again without parsing anew.
    std::optional<std::string> xmlError;
    // Whether that failure was a refusal for cost, which readDocument logs as a warning instead of
    // throwing.
    bool xmlRefused = false;
};

namespace {

// Slots of m_callbacks; destroy releases the same five.
constexpr int kOnload = 0, kOnerror = 1, kOnreadystatechange = 2, kOndatastream = 3, kOnsendstream = 4;
// 128 * 1024 * 1024 = 134217728 bytes by default; send rejects a larger in-memory body, and open
// hands the value to each request as maxReplyBytes. Atomic, so any thread may change it.
std::atomic<size_t> g_maxBodyBytes{128u * 1024 * 1024};
// Numbers in-memory form parts; fetch_add(1) + 1 makes the first name "1." and the tenth "a.", as
// the hex format prints them.
std::atomic<uint64_t> g_dataPartCounter{0};

// HTTP token characters: digits, ASCII letters and the listed specials; an empty string fails.
// "X-Custom" passes, "Bad Name" fails on its space.
bool isToken(std::string_view s) {
    static constexpr std::string_view kSpecials = "!#$%&'*+-.^_`|~";
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               kSpecials.find(c) != std::string_view::npos;
    });
}

// The length 3 is needed: built from the literal alone, the view would stop at the NUL and never
// search for it.
bool hasControl(std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// ASCII-only lowering, the same in every locale; bytes outside A to Z pass unchanged.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// 0 when the first n bytes, lower-cased, equal the pattern; else the 1-based place of the
// first that differs.
size_t prefixMismatchIgnoringCase(const char* bytes, std::string_view pattern, size_t n) {
    // Both bytes and pattern must hold at least n bytes; callers check that. Comparing "chXrset="
    // with "charset=" returns 3, which SniffTextEncoding adds to its position.
    for (size_t i = 0; i < n; ++i)
        if (lower(bytes[i]) != lower(pattern[i])) return i + 1;
    return 0;
}

// A lower-case name as it appears in a body, and the charset name given to the ICU converter for
// it.
struct KnownEncoding {
    std::string_view name;
    const char* charset;
};
// Searched in order; the first name that prefixes the text wins.
constexpr KnownEncoding kKnownEncodings[] = {
    {"windows-1252", "windows-1252"},
    {"iso-8859-1", "ISO-8859-1"},
    {"utf-8", "UTF-8"},
    {"shift-jis", "Shift_JIS"},
    {"x-euc", "EUC-JP"},
    {"windows-1250", "windows-1250"},
    {"windows-1251", "windows-1251"},
    {"windows-1253", "windows-1253"},
    {"windows-1254", "windows-1254"},
};

// Finds "charset=" in any case, takes the original-case text after it up to a ';', then trims
// spaces and quotes from both ends. For `text/html; Charset="ISO-8859-1"` it returns ISO-8859-1;
// for `charset= utf-8 ;x` it returns utf-8.
std::optional<std::string> charsetOf(const std::optional<std::string>& contentType) {
    if (!contentType) return std::nullopt;
    std::string text = *contentType;
    std::string lowered;
    for (char c : text)
        lowered += lower(c);
    // Lowering keeps one byte per byte, so the place found in lowered is the same place in text.
    size_t at = lowered.find("charset=");
    if (at == std::string::npos) return std::nullopt;
    std::string value = text.substr(at + 8);
    if (size_t end = value.find(';'); end != std::string::npos) value.resize(end);
    while (!value.empty() && (value.back() == ' ' || value.back() == '"'))
        value.pop_back();
    while (!value.empty() && (value.front() == ' ' || value.front() == '"'))
        value.erase(0, 1);
    // An empty value counts as none, so replyText falls back to UTF-8.
    if (value.empty()) return std::nullopt;
    return value;
}

} // namespace

namespace {

bool isUTF8Name(std::string_view charset) {
    return equalIgnoringCase(charset, "utf-8") || equalIgnoringCase(charset, "utf8");
}

// The bytes decoded with the charset; Nil when they cannot be. UTF-8 text of a finished reply
// is the reply's own bytes, shared, not a copy.
Value textIn(std::string_view bytes, std::string_view charset,
             const std::shared_ptr<const std::string>& shared) {
    // A finished reply named UTF-8 is wrapped as SharedText over its own bytes when valid; invalid
    // bytes give Nil so the caller tries sniffing. Text still loading comes with no shared pointer
    // and goes through decodeText even for UTF-8.
    if (shared && isUTF8Name(charset))
        return isValidUTF8(bytes) ? Value(RefPtr<Object>(SharedText::create(shared))) : Value();
    // decodeText gives nullopt for an unknown charset or any unmappable byte, which becomes Nil.
    auto text = decodeText(bytes, std::string(charset));
    return text ? Value(std::move(*text)) : Value();
}

// The text of a reply's bytes: with the charset the reply names (else UTF-8), else with the
// one the bytes name; null when neither decodes them.
Value replyText(std::string_view bytes, const std::optional<std::string>& contentType,
                const std::shared_ptr<const std::string>& shared) {
    // No bytes read as null, not as an empty string.
    if (bytes.empty()) return Value::null();
    // The declared charset is tried first, UTF-8 when none is named, then the sniffed one.
    // Example: no charset in Content-Type and Shift_JIS bytes under an XML declaration naming
    // shift-jis: UTF-8 fails, the sniff gives Shift_JIS.
    Value text = textIn(bytes, charsetOf(contentType).value_or("UTF-8"), shared);
    if (text.isNil()) text = textIn(bytes, SniffTextEncoding(bytes), shared);
    return text.isNil() ? Value::null() : text;
}

// responseText of an exchange: a finished reply's is worked out once; a loading one's is what
// has come so far.
Value exchangeText(ZyNetworkHTTPClientProxy::Exchange& e) {
    // Held while a finished reply's text is worked out, so two readers never both compute and
    // store it.
    std::unique_lock lock(e.mutex);
    std::optional<std::string> contentType = e.response ? e.response->header("Content-Type") : std::nullopt;
    if (e.bytes) {
        // Stored on the first read; later reads return the same Value, so a SharedText keeps
        // sharing the bytes.
        if (!e.text) e.text = replyText(*e.bytes, contentType, e.bytes);
        return *e.text;
    }
    // Before the first body bytes arrive, the text is null.
    if (e.body.empty()) return Value::null();
    // Copied so the decoding below runs without the lock that the transport's onBodyData takes to
    // append.
    std::string bytes = e.body;
    lock.unlock();
    // No shared pointer: the copy is decoded, never wrapped.
    return replyText(bytes, contentType, nullptr);
}

// A failed exchange has no data; otherwise a blob of the finished bytes, or of what has come so
// far, typed by the reply's Content-Type.
Value exchangeData(ZyNetworkHTTPClientProxy::Exchange& e) {
    std::lock_guard guard(e.mutex);
    if (e.error) return Value::null();
    std::optional<std::string> type = e.response ? e.response->header("Content-Type") : std::nullopt;
    return Value(RefPtr<Object>(ZyBlob::withData(e.bytes ? *e.bytes : e.body, type)));
}

// The UTF-8 of a response text: a string, or a finished reply's shared bytes.
std::string_view utf8Of(const Value& text) {
    // SharedText carries a finished reply's bytes; any other Value is read as a plain string.
    auto* shared = text.objectAs<SharedText>();
    return shared ? std::string_view(shared->utf8()) : std::string_view(text.string());
}

// A read's document in that context; without one, the reason: a text that is not XML is
// reported as parseString reports it, one refused for what its tree would cost gives a warning.
Value readDocument(const ZyProxy& reporter, std::shared_ptr<XmlDocument> xml, const std::string& error,
                   bool refused, ZyEvaluator* context) {
    // With no tree: a refusal for cost logs a warning and gives null, while any other failure
    // throws the parser's message, or "out of memory" when the parser gave none, and then gives
    // null.
    if (!xml) {
        if (refused)
            log("[WARN] responseXML is null: %@", error);
        else
            reporter.throwException(error.empty() ? "out of memory" : error, {}, ZY_ERROR_LOCATION);
        return Value::null();
    }
    // The document proxy is made in the context passed in, which callers pick as the executing
    // context or else the page context.
    Ref<ZyDOMDocumentProxy> document = ZyProxy::make<ZyDOMDocumentProxy>(context);
    document->setDocument(xml);
    xmlNodePtr root;
    {
        // The root is read under the document's own lock, the lock every access to its tree goes
        // through here.
        std::lock_guard lock(xml->lock());
        root = xmlDocGetRootElement(xml->doc());
    }
    document->setElement(xml, root);
    return Value(RefPtr<Object>(document));
}

// A finished reply's document, a new one at every read, in the reading context.
Value exchangeXML(ZyNetworkHTTPClientProxy::Exchange& e, const ZyProxy& reporter, ZyEvaluator* context) {
    bool finished;
    {
        std::lock_guard guard(e.mutex);
        finished = e.bytes != nullptr;
    }
    // Known finished before the text is read, so that a loading reply's failure is never kept
    // as the finished one's.
    Value text = exchangeText(e);
    // A loading reply is parsed from what has come so far, each time, and nothing about it is
    // stored.
    if (!finished) return parseResponseXML(reporter, text, context);
    // An empty or undecodable reply gives null without any exception.
    if (text.isNull()) return Value::null();
    std::optional<std::string> known;
    bool refused = false;
    {
        std::lock_guard lock(e.xmlMutex);
        known = e.xmlError;
        refused = e.xmlRefused;
    }
    // A stored failure is reported again, throw or warning as first found, without parsing.
    if (known) return readDocument(reporter, nullptr, *known, refused, context);
    std::string error;
    std::shared_ptr<XmlDocument> xml = XmlDocument::parse(utf8Of(text), error, &refused);
    // Only failures are stored, under xmlMutex rather than the exchange's lock, since parsing
    // happens outside both.
    if (!xml) {
        std::lock_guard lock(e.xmlMutex);
        e.xmlError = error;
        e.xmlRefused = refused;
    }
    return readDocument(reporter, std::move(xml), error, refused, context);
}

} // namespace

// One finished reply as the result proxies of its events read it: on the script thread, when
// they read it, not on the transport's thread when the event is fired.
class ZyNetworkHTTPClientReply final : public Object {
    ZY_OBJECT(ZyNetworkHTTPClientReply, Object)
public:
    // Holds the exchange itself, so its reads still work after a later open has replaced the
    // client's current exchange.
    ZyNetworkHTTPClientReply() = default;
    static Ref<ZyNetworkHTTPClientReply>
    create(std::shared_ptr<ZyNetworkHTTPClientProxy::Exchange> exchange) {
        // Only create sets m_exchange; a reply made with the default constructor gives null for
        // every read.
        Ref<ZyNetworkHTTPClientReply> reply = adoptRef(new ZyNetworkHTTPClientReply);
        reply->m_exchange = std::move(exchange);
        return reply;
    }
    // Null, not an exception, when there is no exchange.
    Value responseText() const { return m_exchange ? exchangeText(*m_exchange) : Value::null(); }
    Value responseData() const { return m_exchange ? exchangeData(*m_exchange) : Value::null(); }
    // The reporter is the proxy whose method was called, so exceptions are thrown from it, in the
    // context it passes.
    Value responseXML(const ZyProxy& reporter, ZyEvaluator* context) const {
        return m_exchange ? exchangeXML(*m_exchange, reporter, context) : Value::null();
    }

private:
    std::shared_ptr<ZyNetworkHTTPClientProxy::Exchange> m_exchange;
};

// responseText and responseData are the keys initWithDelegate hands to QuorlPropertyDelegate over
// a reply.
ZY_REGISTER_CLASS(ZyNetworkHTTPClientReply, [](ClassBuilder<ZyNetworkHTTPClientReply>& c) {
    c.method("responseText", &ZyNetworkHTTPClientReply::responseText)
        .method("responseData", &ZyNetworkHTTPClientReply::responseData);
})

std::string SniffTextEncoding(std::string_view body) {
    // Two ways in: a body starting with "<?xml" (any case) takes its encoding from the first
    // "encoding=" anywhere in it; otherwise a "charset=" is sought near the start. Example: for
    // <?xml version="1.0" encoding="ISO-8859-1"?> the name starts 10 bytes after "encoding="
    // begins, past the quote, and matches iso-8859-1.
    const char* bytes = body.data();
    size_t length = body.size();
    if (length >= 5 && prefixMismatchIgnoringCase(bytes, "<?xml", 5) == 0) {
        size_t at = body.find("encoding=");
        if (at != std::string_view::npos) {
            // Nine bytes for "encoding=" and one for the opening quote.
            size_t name = at + 10;
            for (const KnownEncoding& e : kKnownEncodings)
                if (name + e.name.size() <= length &&
                    prefixMismatchIgnoringCase(bytes + name, e.name, e.name.size()) == 0)
                    return e.charset;
            // A declaration naming no known encoding gives UTF-8 without looking for charset=.
            return "UTF-8";
        }
    }
    // The scan runs while more than limit bytes remain. A 100-byte body has limit 8, so places 0
    // to 91 are tried and the 8-byte compare stays inside it; a 5000-byte body has limit 3000, so
    // places 0 to 1999 are tried.
    size_t limit = length <= 2008 ? 8 : length - 2000;
    size_t position = 0;
    while (length - position > limit) {
        // On a mismatch the position moves past the first differing byte, by the count the compare
        // returned.
        size_t k = prefixMismatchIgnoringCase(bytes + position, "charset=", 8);
        if (k != 0) {
            position += k;
            continue;
        }
        // Names are tried at the byte after "="; when none matches, scanning goes on from there.
        position += 8;
        for (const KnownEncoding& e : kKnownEncodings)
            if (length - position > e.name.size() &&
                prefixMismatchIgnoringCase(bytes + position, e.name, e.name.size()) == 0)
                return e.charset;
    }
    // No known name found: UTF-8.
    return "UTF-8";
}

std::optional<std::string> decodeText(std::string_view bytes, const std::string& charset) {
    // Decodes to UTF-16 with the named charset, then encodes that as UTF-8, each step with its own
    // ICU converter.
    UErrorCode status = U_ZERO_ERROR;
    // An unknown charset name fails here, giving nullopt.
    UConverter* converter = ucnv_open(charset.c_str(), &status);
    if (U_FAILURE(status)) return std::nullopt;
    // Any byte the charset cannot map fails the whole decoding.
    ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    // Room for two UTF-16 units per byte plus slack; if the result did not fit, ICU reports a
    // failure and the decoding gives nullopt.
    std::u16string text(bytes.size() * 2 + 16, u'\0');
    int32_t length =
        ucnv_toUChars(converter, reinterpret_cast<UChar*>(text.data()), static_cast<int32_t>(text.size()),
                      bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    ucnv_close(converter);
    if (U_FAILURE(status)) return std::nullopt;
    // Cuts the buffer back to the units ICU wrote.
    text.resize(static_cast<size_t>(length));
    // A fresh status for the second converter, since the first one's ended the first step.
    UErrorCode back = U_ZERO_ERROR;
    UConverter* utf8 = ucnv_open("UTF-8", &back);
    // Three UTF-8 bytes per UTF-16 unit is enough: a surrogate pair is two units and needs four
    // bytes.
    std::string out(static_cast<size_t>(length) * 3 + 4, '\0');
    int32_t written = ucnv_fromUChars(utf8, out.data(), static_cast<int32_t>(out.size()),
                                      reinterpret_cast<const UChar*>(text.data()), length, &back);
    ucnv_close(utf8);
    if (U_FAILURE(back)) return std::nullopt;
    out.resize(static_cast<size_t>(written));
    return out;
}

// ---- ZyNetworkHTTPClientProxy

std::shared_ptr<net::HttpCookieStore> ZyNetworkHTTPClientProxy::sharedCookieStore() {
    // One cookie store for the whole process: open gives it to every request of every client, so
    // cookies a reply sets go with later requests.
    static const std::shared_ptr<net::HttpCookieStore> store = std::make_shared<net::HttpCookieStore>();
    return store;
}

// Affects requests opened and bodies sent after the change; requests already opened keep the value
// copied into them.
void ZyNetworkHTTPClientProxy::setMaxBodyBytes(size_t bytes) {
    g_maxBodyBytes.store(bytes);
}

size_t ZyNetworkHTTPClientProxy::maxBodyBytes() {
    return g_maxBodyBytes.load();
}

void ZyNetworkHTTPClientProxy::configure() {
    ZyProxy::configure();
    // The ready-state names are set as values on each client; the result proxy stores its own
    // numbers for the same names.
    const std::pair<const char*, int> constants[] = {{"UNSENT", UNSENT},
                                                     {"OPENED", OPENED},
                                                     {"HEADERS_RECEIVED", HEADERS_RECEIVED},
                                                     {"LOADING", LOADING},
                                                     {"DONE", DONE}};
    for (const auto& [name, value] : constants)
        replaceValue(Value(value), name, false);
}

void ZyNetworkHTTPClientProxy::countRequest(int change) {
    // Telling the context happens outside the lock, so the first thread to find the count
    // differing from what the context was told tells it, again until both agree; a thread
    // meanwhile only changes the count.
    EvaluatorRef context = pageContext();
    // Unregistering may drop the context's reference, the last one, while this call still runs.
    Ref<ZyNetworkHTTPClientProxy> protect(*this); // the context may hold the last reference
    std::unique_lock lock(m_mutex);
    m_requests += change;
    // Another call is already in the loop below and will see the new count when it locks again.
    // Example: count 1 and kept; an end (-1) unregisters with the lock released, a send (+1)
    // meanwhile only sets the count back to 1, and the loop then finds 1 > 0 differs from false
    // and registers again.
    if (m_telling) return;
    m_telling = true;
    while ((m_requests > 0) != m_keptByContext) {
        m_keptByContext = m_requests > 0;
        bool keep = m_keptByContext;
        lock.unlock();
        if (context) {
            if (keep)
                context->registerProxy(Ref<Object>(*this));
            else
                context->unregisterProxy(*this);
        }
        lock.lock();
    }
    m_telling = false;
}

// Callers work on the returned pointer without the client's lock, so an open on another thread
// affects only later calls.
std::shared_ptr<ZyNetworkHTTPClientProxy::Exchange> ZyNetworkHTTPClientProxy::exchange() const {
    std::lock_guard guard(m_mutex);
    return m_exchange;
}

// Compares identity; events and progress of an exchange a later open replaced are dropped with it.
bool ZyNetworkHTTPClientProxy::isCurrent(const Exchange& exchange) const {
    std::lock_guard guard(m_mutex);
    return m_exchange.get() == &exchange;
}

bool ZyNetworkHTTPClientProxy::tornDown() const {
    std::lock_guard guard(m_mutex);
    return m_tornDown;
}

Value ZyNetworkHTTPClientProxy::callback(int index) const {
    std::lock_guard guard(m_mutex);
    // An empty slot reads as null; every caller tests isNull.
    return m_callbacks[index].isNil() ? Value::null() : m_callbacks[index];
}

void ZyNetworkHTTPClientProxy::setCallback(int index, const Value& value) {
    // Only a QuorlCallback is kept; any other value clears the slot. The guard, declared after
    // old, is destroyed first, so old's teardown runs unlocked.
    Value old = value.objectAs<QuorlCallback>() ? value : Value();
    // The callback it replaces is let go after the lock: its teardown takes locks of its own.
    std::lock_guard guard(m_mutex);
    std::swap(m_callbacks[index], old);
}

// -1 before any open, 0 from open until a response arrives or when the request fails, then the
// reply's status.
int ZyNetworkHTTPClientProxy::status() const {
    auto e = exchange();
    if (!e) return -1;
    std::lock_guard guard(e->mutex);
    return e->response ? e->response->status : 0;
}

// The method as opened: a switch to POST that send makes lives only in the copy it sends.
Value ZyNetworkHTTPClientProxy::connectionType() const {
    auto e = exchange();
    return e ? Value(e->request.method) : Value::null();
}

// The reply's URL when it has a non-empty one, else the URL open resolved.
Value ZyNetworkHTTPClientProxy::location() const {
    auto e = exchange();
    if (!e) return Value::null();
    std::lock_guard guard(e->mutex);
    return Value(e->response && !e->response->url.empty() ? e->response->url : e->request.url);
}

Value ZyNetworkHTTPClientProxy::responseText() const {
    auto e = exchange();
    return e ? exchangeText(*e) : Value::null();
}

// Anything but a string or SharedText, such as null while nothing has come, gives null with no
// exception; nothing is stored, so every call parses.
Value parseResponseXML(const ZyProxy& reporter, const Value& text, ZyEvaluator* context) {
    if (!text.isString() && !text.objectAs<SharedText>()) return Value::null();
    std::string error;
    bool refused = false;
    std::shared_ptr<XmlDocument> parsed = XmlDocument::parse(utf8Of(text), error, &refused);
    return readDocument(reporter, std::move(parsed), error, refused, context);
}

Value ZyNetworkHTTPClientProxy::responseXML() const {
    // The document is made in the executing context when there is one, else in the page context.
    EvaluatorRef context = executionContext();
    if (!context) context = pageContext();
    auto e = exchange();
    return e ? exchangeXML(*e, *this, context.get()) : Value::null();
}

Value ZyNetworkHTTPClientProxy::responseData() const {
    auto e = exchange();
    return e ? exchangeData(*e) : Value::null();
}

// Null until the reply has finished; then a reply object over the exchange, which outlives a later
// open.
RefPtr<Object> ZyNetworkHTTPClientProxy::finishedReply() const {
    auto e = exchange();
    if (!e) return nullptr;
    {
        std::lock_guard guard(e->mutex);
        if (!e->bytes) return nullptr;
    }
    return RefPtr<Object>(ZyNetworkHTTPClientReply::create(e));
}

// One entry per header name compared without case, keyed by the first spelling met, its value
// whatever the response's header lookup gives for that name; null before any response.
RefPtr<Dictionary> ZyNetworkHTTPClientProxy::headerDictionary() const {
    auto e = exchange();
    if (!e) return nullptr;
    std::lock_guard guard(e->mutex);
    if (!e->response) return nullptr;
    Ref<Dictionary> headers = Dictionary::create();
    std::vector<std::string> seen;
    for (const net::HttpHeader& h : e->response->headers) {
        if (std::any_of(seen.begin(), seen.end(),
                        [&](const std::string& s) { return equalIgnoringCase(s, h.name); }))
            continue;
        seen.push_back(h.name);
        headers->set(h.name, Value(e->response->header(h.name).value_or("")));
    }
    return headers;
}

std::optional<std::string> ZyNetworkHTTPClientProxy::headerValue(const std::string& name) const {
    auto e = exchange();
    if (!e) return std::nullopt;
    std::lock_guard guard(e->mutex);
    return e->response ? e->response->header(name) : std::nullopt;
}

Value ZyNetworkHTTPClientProxy::responseHeaders() const {
    RefPtr<Dictionary> headers = headerDictionary();
    return headers ? Value(Ref<Dictionary>(*headers)) : Value::null();
}

Value ZyNetworkHTTPClientProxy::getResponseHeader(const Value& args) {
    // Before any open the result is null even for a name that is not a string; the type check
    // comes after.
    if (!exchange()) return Value::null();
    const Value& name = argumentAt(args, 0);
    if (!name.isString()) {
        throwException(kInvalidTypeReason, typeDetail("String", name.typeName()), ZY_ERROR_LOCATION);
        return Value::null();
    }
    auto value = headerValue(name.string());
    return value ? Value(*value) : Value::null();
}

Value ZyNetworkHTTPClientProxy::file() const {
    auto e = exchange();
    if (!e) return Value::null();
    std::lock_guard guard(e->mutex);
    return e->file ? Value(*e->file) : Value::null();
}

// Accepts a path string or a file object; anything else throws. A relative path such as
// downloads/a.zip is taken as the data folder's downloads/a.zip.
void ZyNetworkHTTPClientProxy::setFile(const Value& value) {
    std::string path;
    if (value.isString()) {
        path = value.string();
    } else if (auto* given = value.objectAs<ZyFile>()) {
        path = given->path();
    } else {
        throwException("Invalid class " + value.typeName() + " for file: Expected string or file", {},
                       ZY_ERROR_LOCATION);
        return;
    }
    // Downloads land only where a file object may write, resolved as it resolves its path; a
    // relative path is taken from the data folder.
    std::string full =
        std::filesystem::path(path).is_absolute() ? path : (Bundle::main().dataPath() / path).string();
    std::optional<std::string> inside = FilesystemPlaces::writablePlace(full, true);
    if (!inside) {
        throwException(kUnexpectedValueReason,
                       "expected a path in the data folder that the application may write, was: " + path,
                       ZY_ERROR_LOCATION);
        return;
    }
    // The path is checked even before open, but only stored on an exchange, and open makes a fresh
    // one without a file, so setFile must follow open.
    auto e = exchange();
    if (!e) return;
    std::lock_guard guard(e->mutex);
    e->file = *inside;
}

void ZyNetworkHTTPClientProxy::setValidatesSecureCertificate(const Value& value) {
    // Read when send builds the request, so it applies to later sends.
    m_validatesSecureCertificate.store(ZyUtils::boolValue(value));
}

Value ZyNetworkHTTPClientProxy::timeout() const {
    std::lock_guard guard(m_mutex);
    return m_timeout.isNil() ? Value::null() : m_timeout;
}

// Kept on the client, not the exchange: open reads it, so it must be set before open to affect
// that request.
void ZyNetworkHTTPClientProxy::setTimeout(const Value& value) {
    // The result proxy hands on the script's argument list.
    Value given = value.isArray() ? argumentAt(value, 0) : value;
    // Nothing clears it, so timeout reads null again.
    if (given.isNothing()) given = Value();
    std::lock_guard guard(m_mutex);
    std::swap(m_timeout, given);
}

void ZyNetworkHTTPClientProxy::open(const Value& args) {
    // A method that is not a string leaves it unset, and the request uses GET.
    std::optional<std::string> method = ZyUtils::stringValue(argumentAt(args, 0));
    RefPtr<URL> base = baseURL();
    // A relative URL is resolved against the proxy's base URL; only http and https are accepted.
    RefPtr<URL> url = ZyUtils::toURL(argumentAt(args, 1), base.get());
    if (!url || (url->scheme() != "http" && url->scheme() != "https")) {
        throwException(kUnexpectedValueReason,
                       "expected an http or https URL, was: " + argumentAt(args, 1).description(),
                       ZY_ERROR_LOCATION);
        return;
    }
    // Async unless a third argument is given and reads false.
    bool async = argumentCount(args) < 3 || ZyUtils::boolValue(argumentAt(args, 2));
    auto e = std::make_shared<Exchange>();
    net::HttpRequest& r = e->request;
    r.url = url->absoluteString();
    r.method = method.value_or("GET");
    // Milliseconds: 2500, or the string "2500", gives a 2.5 s request timeout; zero, negative or
    // non-finite values set none.
    Value timeout = this->timeout();
    if (timeout.isNumber() || timeout.isString()) {
        double seconds = ZyUtils::doubleValue(timeout) / 1000.0;
        if (seconds > 0 && std::isfinite(seconds))
            r.timeout = std::chrono::milliseconds(static_cast<int64_t>(std::llround(seconds * 1000.0)));
    }
    // Callbacks set after open still fire only when these flags were true here.
    e->uploadDelegate = !callback(kOnsendstream).isNull();
    e->downloadDelegate = !callback(kOndatastream).isNull();
    RefPtr<ZyHost> host = this->host();
    std::string agent = host ? host->userAgent() : std::string();
    // No User-Agent header when there is no host or it reports none.
    if (!agent.empty()) r.headers.push_back({"User-Agent", agent});
    r.headers.push_back({"X-Requested-With", "XMLHttpRequest"});
    r.cookieStore = sharedCookieStore();
    // Snapshot of the global cap at open time.
    r.maxReplyBytes = maxBodyBytes();
    Value keepAlive = valueForUndefinedKey("enableKeepAlive");
    // The script key enableKeepAlive: unset or null keeps the connection alive; any other value is
    // read as a boolean defaulting to true.
    r.keepAlive = keepAlive.isNothing() || keepAlive.isNull() ? true : ZyUtils::boolValue(keepAlive, true);
    // Starts as the new exchange so the swap installs it and previous takes the old one, released
    // after the lock.
    std::shared_ptr<Exchange> previous = e;
    bool gone;
    {
        std::lock_guard guard(m_mutex);
        gone = m_tornDown;
        // The previous exchange is let go, not cancelled: it reports nothing more here.
        if (!gone) std::swap(m_exchange, previous);
    }
    if (gone) {
        log("[WARN] open() on an HTTP client torn down with its script context: nothing is opened");
        return;
    }
    // Reset for the new exchange; send reads async later.
    m_connected.store(false);
    m_async.store(async);
    // Both states are entered at once, each firing readystatechange when set, so send accepts
    // either.
    enterReadyState(OPENED, false);
    enterReadyState(HEADERS_RECEIVED, false);
}

void ZyNetworkHTTPClientProxy::setRequestHeader(const Value& args) {
    size_t count = argumentCount(args);
    if (count < 2) {
        throwException(kInvalidArgCountReason, "expected 2 arguments, received: " + std::to_string(count),
                       ZY_ERROR_LOCATION);
        return;
    }
    std::optional<std::string> name = ZyUtils::stringValue(argumentAt(args, 0));
    std::optional<std::string> value = ZyUtils::stringValue(argumentAt(args, 1));
    // The name must be an HTTP token; a null or non-string name throws.
    if (!name || !isToken(*name)) {
        throwException(kUnexpectedValueReason, "expected a header name, was: " + name.value_or("null"),
                       ZY_ERROR_LOCATION);
        return;
    }
    // A null value is allowed: an empty header, or for Cookie a clearing of the cookies.
    if (value && hasControl(*value)) {
        throwException(kUnexpectedValueReason, "a header value holds CR, LF or NUL", ZY_ERROR_LOCATION);
        return;
    }
    auto e = exchange();
    // Only the exact spelling "Cookie" goes to the cookie list; other headers, repeats included,
    // are appended as given.
    if (*name != "Cookie") {
        // Before any open the header goes nowhere, without an error.
        if (!e) return;
        std::lock_guard guard(e->mutex);
        e->request.headers.push_back({*name, value.value_or("")});
        if (equalIgnoringCase(*name, "Content-Type")) e->contentTypeSet = true;
        return;
    }
    // A null Cookie value clears every cookie set on this exchange.
    if (!value) {
        if (!e) return;
        std::lock_guard guard(e->mutex);
        e->request.cookies.clear();
        return;
    }
    size_t equals = value->find('=');
    // Exactly one '=': "a=b" is taken, while "ab" and "a=b=c" throw.
    if (equals == std::string::npos || value->find('=', equals + 1) != std::string::npos) {
        throwException("invalid arguments for setting cookie. value should be in the format 'name=value'", {},
                       ZY_ERROR_LOCATION);
        return;
    }
    std::string cookieName = value->substr(0, equals);
    std::string cookieValue = value->substr(equals + 1);
    if (!isToken(cookieName) || cookieValue.find(';') != std::string::npos) {
        throwException(kUnexpectedValueReason, "a cookie holds ';' or a name that is not a token",
                       ZY_ERROR_LOCATION);
        return;
    }
    if (!e) return;
    std::lock_guard guard(e->mutex);
    auto& cookies = e->request.cookies;
    // A cookie of the same name is replaced and the new one goes to the end.
    auto same = std::find_if(cookies.begin(), cookies.end(),
                             [&](const net::HttpHeader& c) { return c.name == cookieName; });
    if (same != cookies.end()) cookies.erase(same);
    cookies.push_back({cookieName, cookieValue});
}

void ZyNetworkHTTPClientProxy::send(const Value& args) {
    auto e = exchange();
    int32_t state = m_readyState.load();
    // A send outside OPENED and HEADERS_RECEIVED, such as a second one while loading, only logs
    // and returns.
    if (!e || (state != OPENED && state != HEADERS_RECEIVED)) {
        log("[ERROR] Must set a connection to OPENED before send()");
        return;
    }
    std::vector<net::HttpBodyPiece> body;
    std::vector<net::HttpFormPart> form;
    bool allStrings = true;
    bool raw = false;
    size_t inMemory = 0;
    // Consecutive in-memory pieces merge; a file piece starts a new one. Strings "a", "b", a file
    // blob, then "c" give the pieces "ab", the file, and "c".
    auto appendBytes = [&](std::string bytes) {
        inMemory += bytes.size();
        if (!body.empty() && body.back().path.empty())
            body.back().bytes += bytes;
        else
            body.push_back(net::HttpBodyPiece::data(std::move(bytes)));
    };
    size_t count = argumentCount(args);
    for (size_t i = 0; i < count; ++i) {
        const Value& item = argumentAt(args, i);
        // Strings and blobs make a raw body; allStrings stays true only while every item is a
        // string.
        if (item.isString()) {
            raw = true;
            appendBytes(item.string());
        } else if (auto* blob = item.objectAs<ZyBlob>()) {
            raw = true;
            allStrings = false;
            // A file-backed blob is sent from its path and not counted in inMemory.
            if (auto path = blob->filePath())
                body.push_back(net::HttpBodyPiece::file(*path));
            else
                appendBytes(blob->data().value_or(std::string()));
        } else if (item.isDictionary()) {
            // Each dictionary entry becomes one form part; arguments of other types add nothing.
            for (const auto& [key, value] : item.dictionary().entries()) {
                net::HttpFormPart part;
                part.name = key;
                if (auto* blob = value.objectAs<ZyBlob>()) {
                    std::string type = blob->mimeType();
                    part.contentType = type;
                    if (auto path = blob->filePath()) {
                        part.kind = net::HttpFormPart::Kind::File;
                        part.path = *path;
                        part.fileName = std::filesystem::path(*path).filename().string();
                    } else {
                        part.kind = net::HttpFormPart::Kind::Data;
                        part.value = blob->data().value_or(std::string());
                        inMemory += part.value.size();
                        char name[32];
                        std::snprintf(name, sizeof name, "%llx.",
                                      static_cast<unsigned long long>(g_dataPartCounter.fetch_add(1) + 1));
                        // An in-memory blob part gets a numbered file name with the extension for
                        // its MIME type, such as "1." plus that extension.
                        part.fileName = name + Mimetypes::extensionForMimeType(type);
                    }
                } else {
                    // Non-blob values are sent as their string form; a value with none sends an
                    // empty field.
                    part.value = ZyUtils::stringValue(value).value_or(std::string());
                    inMemory += part.value.size();
                }
                form.push_back(std::move(part));
            }
        }
    }
    // Raw pieces and form fields cannot be mixed in one body.
    if (raw && !form.empty()) {
        throwException(kUnexpectedValueReason, "a body of strings or blobs cannot be sent with form fields",
                       ZY_ERROR_LOCATION);
        return;
    }
    // Counts strings, in-memory blobs and form values, not files; with the default cap a 200 MiB
    // string throws before anything is sent.
    if (inMemory > maxBodyBytes()) {
        throwException(kValueOutOfRangeReason,
                       "the body is larger than " + std::to_string(maxBodyBytes()) + " bytes",
                       ZY_ERROR_LOCATION);
        return;
    }
    net::HttpRequest request;
    {
        std::lock_guard guard(e->mutex);
        // Copied under the lock; e->request itself keeps what open and setRequestHeader made.
        request = e->request;
        request.downloadPath = e->file;
        // Still so when the body is written: no link has since turned it elsewhere.
        request.downloadAllowed = [](const std::string& target) {
            return FilesystemPlaces::writablePlace(target, false) == target;
        };
        // The default type goes only on a raw body and only when the script set no Content-Type; a
        // form gets none here.
        if (!body.empty() && !e->contentTypeSet)
            request.headers.push_back(
                {"Content-Type", allStrings ? "text/plain; charset=utf-8" : "application/octet-stream"});
    }
    // Empty strings alone do not make a body.
    bool hasBody = !form.empty() || std::any_of(body.begin(), body.end(), [](const net::HttpBodyPiece& p) {
        return !p.path.empty() || !p.bytes.empty();
    });
    // A form makes POST unless the method is PUT; any body on GET, DELETE or HEAD makes POST, so
    // open("GET") then send("x") sends POST.
    if (!form.empty() && request.method != "PUT") request.method = "POST";
    if (hasBody && (request.method == "GET" || request.method == "DELETE" || request.method == "HEAD"))
        request.method = "POST";
    request.body = std::move(body);
    request.form = std::move(form);
    request.acceptCompressed = true;
    request.validateCertificate = m_validatesSecureCertificate.load();

    // Kept by the end handler so the client lives until the request ends.
    Ref<ZyNetworkHTTPClientProxy> self(*this);
    // The transport callbacks reach the exchange by this pointer; the end handler holds its shared
    // pointer.
    Exchange* raw_e = e.get();
    // Progress is wired only when a stream callback was set at open; the weak pointer lets a
    // client the script dropped go while progress still arrives.
    if (e->uploadDelegate || e->downloadDelegate)
        request.onProgress = [weak = WeakPtr<ZyNetworkHTTPClientProxy>(this),
                              raw_e](const net::HttpProgress& p) {
            if (RefPtr<ZyNetworkHTTPClientProxy> client = weak.lock()) client->requestProgress(*raw_e, p);
        };
    // Appends under the exchange lock, the one exchangeText takes to copy the body.
    request.onBodyData = [raw_e](std::string_view bytes) {
        std::lock_guard guard(raw_e->mutex);
        raw_e->body.append(bytes);
    };
    // Reserves room when the transport learns the body's length.
    request.onBodyLength = [raw_e](size_t length) {
        std::lock_guard guard(raw_e->mutex);
        raw_e->body.reserve(length);
    };

    m_connected.store(true);
    // Progress counters restart for each send.
    m_uploadProgress.store(0);
    m_downloadProgress.store(0);
    // A reused client never measures against the last reply.
    m_uploadLength.store(0);
    m_downloadLength.store(0);
    // Kept on the exchange so its units can be given back even after the context has gone.
    e->host = host();
    // Given back when the request ends; a non-async send takes a second unit below and gives it
    // back once performHere returns.
    startNetworkUnit(*e);
    enterReadyState(LOADING, false);

    // The handler holds the client and the exchange until the request ends, and the page
    // context keeps the client meanwhile (so that a context ending cancels it).
    auto handler = [self, e](net::HttpResult result) { self->requestEnded(e, std::move(result)); };
    // Counted before starting, so the context holds the client from the start.
    countRequest(+1);
    if (m_async.load()) {
        // The handler may run at any time after this, before the task is set.
        RefPtr<net::HttpTask> task = net::HttpTransport::shared().start(std::move(request), handler);
        {
            std::lock_guard guard(e->mutex);
            e->task = task;
        }
        // A teardown on another thread (the context's end) that came before the task was set
        // found nothing to cancel.
        if (tornDown()) task->cancel();
        return;
    }
    startNetworkUnit(*e);
    NotificationCenter::Token observer = 0;
    EvaluatorRef context = pageContext();
    // Runs here, on the script thread; the events it fires run once send has returned.
    net::HttpTransport::performHere(std::move(request), handler, [&](const Ref<net::HttpTask>& task) {
        {
            std::lock_guard guard(e->mutex);
            e->task = task.ptr();
        }
        if (tornDown()) task->cancel();
        if (context)
            observer = NotificationCenter::defaultCenter().addObserver(
                "ZyContextShutdown", [task](const Notification&) { task->cancel(); },
                &context->evaluatorObject());
    });
    // A zero token means no observer was added.
    if (observer) NotificationCenter::defaultCenter().removeObserver(observer);
    stopNetworkUnit(*e);
}

// Cancels only when a task exists and the client was connected; exchanging connected to false
// means only one abort or destroy cancels.
void ZyNetworkHTTPClientProxy::abort(const Value&) {
    auto e = exchange();
    if (!e) return;
    RefPtr<net::HttpTask> task;
    {
        std::lock_guard guard(e->mutex);
        task = e->task;
    }
    if (!task || !m_connected.exchange(false)) return;
    task->cancel();
}

void ZyNetworkHTTPClientProxy::startNetworkUnit(Exchange& exchange) {
    // Without a host nothing is counted, for start and stop alike.
    if (exchange.host) exchange.host->startNetwork();
}

void ZyNetworkHTTPClientProxy::stopNetworkUnit(Exchange& exchange) {
    if (exchange.host) exchange.host->stopNetwork();
}

// Progress of a replaced exchange is dropped. sent and received are increments added to running
// totals: with an uploadTotal of 1000, steps of 400 and 600 give 0.4 then 1.0.
void ZyNetworkHTTPClientProxy::requestProgress(Exchange& exchange, const net::HttpProgress& p) {
    if (!isCurrent(exchange)) return;
    // Totals are kept only when the transport knows them; an unknown total gives an infinite
    // ratio.
    if (p.uploadTotal > 0) m_uploadLength.store(p.uploadTotal);
    if (p.downloadTotal > 0) m_downloadLength.store(p.downloadTotal);
    auto ratio = [](int64_t done, int64_t total) {
        return total > 0 ? static_cast<float>(done) / static_cast<float>(total)
                         : std::numeric_limits<float>::infinity();
    };
    if (p.sent > 0) {
        int64_t done = m_uploadProgress.fetch_add(p.sent) + p.sent;
        // Fires only when the flag was set at open and the callback is still set.
        if (exchange.uploadDelegate && !callback(kOnsendstream).isNull())
            fire("sendstream", kOnsendstream,
                 Value(Dictionary::create({{"progress", Value(ratio(done, m_uploadLength.load()))}})));
    }
    if (p.received > 0) {
        int64_t done = m_downloadProgress.fetch_add(p.received) + p.received;
        if (exchange.downloadDelegate && !callback(kOndatastream).isNull())
            fire("datastream", kOndatastream,
                 Value(Dictionary::create({{"progress", Value(ratio(done, m_downloadLength.load()))}})));
    }
}

void ZyNetworkHTTPClientProxy::requestEnded(const std::shared_ptr<Exchange>& exchange,
                                            net::HttpResult result) {
    {
        std::lock_guard guard(exchange->mutex);
        // On success the body moves into shared bytes that later text reads share; on failure the
        // error is kept and what had come is dropped.
        if (result.isFinished()) {
            exchange->response = std::move(result.response());
            exchange->bytes = std::make_shared<const std::string>(std::move(exchange->body));
            exchange->body = std::string();
        } else {
            exchange->error = result.error();
            exchange->body.clear();
        }
    }
    // The exchange has been stored before this check, so a reply object over it still reads the
    // result.
    if (!isCurrent(*exchange)) {
        // A later open let this one go: only its network unit is left to give back.
        stopNetworkUnit(*exchange);
        countRequest(-1);
        return;
    }
    // Success reports the reply's size, then enters DONE and fires load; failure enters DONE and
    // fires error with the message.
    if (result.isFinished()) {
        reportReply(*exchange);
        requestFinished(*exchange);
    } else {
        requestFailed(*exchange, result.error().message);
    }
    // Its last events are queued, holding what they need; from here the script's references
    // alone keep the client.
    countRequest(-1);
}

void ZyNetworkHTTPClientProxy::reportReply(Exchange& exchange) {
    // The engine collects as its own heap grows and sees nothing of a reply that a small
    // client object keeps: told once, a client the script dropped is collected in time.
    size_t bytes;
    {
        std::lock_guard guard(exchange.mutex);
        // Capacity, as that is what the string holds; nothing is reported without a context.
        bytes = exchange.bytes ? exchange.bytes->capacity() : 0;
    }
    EvaluatorRef context = pageContext();
    if (RefPtr<QuorlContext> script = context ? context->quorlContext() : nullptr)
        script->reportExtraMemory(bytes);
}

void ZyNetworkHTTPClientProxy::requestFinished(Exchange& exchange) {
    // Events fired here snapshot connected as still true; requestFailed clears it before entering
    // DONE.
    enterReadyState(DONE, false);
    m_connected.store(false);
    stopNetworkUnit(exchange);
}

void ZyNetworkHTTPClientProxy::requestFailed(Exchange& exchange, const std::string& description) {
    stopNetworkUnit(exchange);
    m_connected.store(false);
    enterReadyState(DONE, true);
    // Fires only when onerror is set, carrying the transport's message under the key error.
    if (!callback(kOnerror).isNull())
        fire("error", kOnerror, Value(Dictionary::create({{"error", Value(description)}})));
}

void ZyNetworkHTTPClientProxy::enterReadyState(int32_t state, bool failed) {
    // readystatechange fires on every state; load fires only on a DONE that did not fail, with
    // onload set.
    m_readyState.store(state);
    if (!callback(kOnreadystatechange).isNull()) fire("readystatechange", kOnreadystatechange, Value());
    if (state != DONE || failed || callback(kOnload).isNull()) return;
    int closing = -1;
    float ratio = 1.0f;
    // Before load, a final progress of 1.0 is sent when stream progress stopped short. Download
    // 900 of 1000 gives 0.9, so datastream fires 1.0, then load; download is chosen over upload. A
    // length of 0 gives an infinite ratio, and no extra event.
    if (!callback(kOndatastream).isNull() && m_downloadProgress.load() > 0) {
        closing = kOndatastream;
        ratio = static_cast<float>(m_downloadProgress.load()) / static_cast<float>(m_downloadLength.load());
    } else if (!callback(kOnsendstream).isNull() && m_uploadProgress.load() > 0) {
        closing = kOnsendstream;
        ratio = static_cast<float>(m_uploadProgress.load()) / static_cast<float>(m_uploadLength.load());
    }
    if (closing >= 0 && ratio < 1.0f)
        fire(closing == kOndatastream ? "datastream" : "sendstream", closing,
             Value(Dictionary::create({{"progress", Value(1.0f)}})));
    fire("load", kOnload, Value());
}

void ZyNetworkHTTPClientProxy::fire(const char* type, int index, Value data) {
    // A callback removed since the caller's check fires nothing.
    Value listener = callback(index);
    if (listener.isNull()) return;
    // Each event gets its own result proxy, holding the client's state at the moment of firing.
    Ref<ZyNetworkHTTPClientResultProxy> snapshot = ZyNetworkHTTPClientResultProxy::create(*this);
    // An event without data gets an empty dictionary.
    fireEventToListener(type, data.isNil() ? Value(Dictionary::create()) : data, listener,
                        Value(RefPtr<Object>(snapshot)));
}

void ZyNetworkHTTPClientProxy::destroy() {
    std::shared_ptr<Exchange> e;
    Value released[5];
    {
        std::lock_guard guard(m_mutex);
        // From here open refuses to make an exchange and send cancels what it starts.
        m_tornDown = true;
        // Let go of, the exchange reports nothing more here: a request still running only gives
        // back its network unit when it ends.
        std::swap(e, m_exchange);
        // The exchange and callbacks are swapped out under the lock and released after it, when
        // these locals go.
        for (int i = 0; i < 5; ++i)
            std::swap(released[i], m_callbacks[i]);
    }
    RefPtr<net::HttpTask> task;
    if (e) {
        std::lock_guard guard(e->mutex);
        task = e->task;
    }
    // A connected request is cancelled and marked DONE without events, its callbacks being gone.
    if (task && m_connected.exchange(false)) {
        task->cancel();
        m_readyState.store(DONE);
    }
    ZyProxy::destroy();
}

// ---- ZyNetworkHTTPClientResultProxy

Ref<ZyNetworkHTTPClientResultProxy> ZyNetworkHTTPClientResultProxy::create(ZyNetworkHTTPClientProxy& client) {
    Ref<ZyNetworkHTTPClientResultProxy> proxy = adoptRef(new ZyNetworkHTTPClientResultProxy);
    // Takes the client's page context and snapshots its state.
    proxy->initWithDelegate(client);
    return proxy;
}

void ZyNetworkHTTPClientResultProxy::initWithDelegate(ZyNetworkHTTPClientProxy& client) {
    EvaluatorRef context = client.pageContext();
    initWithPageContext(context.get());
    {
        std::lock_guard guard(m_mutex);
        // A plain pointer to the client, cleared by destroy; each use copies it to a reference
        // under the lock.
        m_delegate = &client;
        // Headers as they are now; getResponseHeader falls back to them.
        m_responseHeaders = client.headerDictionary();
    }
    int state = client.readyState();
    const std::pair<const char*, Value> stored[] = {
        {"readyState", Value(state)},
        {"status", Value(client.status())},
        {"connected", Value(client.connected())},
        {"UNSENT", Value(0)},
        {"OPENED", Value(1)},
        {"HEADERS_RECEIVED", Value(2)},
        {"LOADING", Value(3)},
        {"DONE", Value(4)},
    };
    // readyState, status and connected are stored as of the event's firing.
    for (const auto& [key, value] : stored)
        replaceValue(value, key, false);
    // A finished reply's text and bytes are read from that reply, when the script reads them.
    RefPtr<Object> reply = state == ZyNetworkHTTPClientProxy::DONE ? client.finishedReply() : nullptr;
    {
        std::lock_guard guard(m_mutex);
        m_reply = reply;
    }
    // At DONE with a finished reply, reads go to that reply. At DONE without one, after a failure,
    // the client's current values are stored when not null. Before DONE, reads go through to the
    // client and follow whatever it holds when read.
    for (const char* key : {"responseText", "responseData"}) {
        if (reply) {
            replaceValue(Value(RefPtr<Object>(QuorlPropertyDelegate::create(Ref<Object>(*reply), key))), key,
                         false);
        } else if (state == ZyNetworkHTTPClientProxy::DONE) {
            Value now =
                std::string_view(key) == "responseText" ? client.responseText() : client.responseData();
            if (!now.isNull() && !now.isNil()) replaceValue(now, key, false);
        } else {
            replaceValue(Value(RefPtr<Object>(QuorlPropertyDelegate::create(Ref<Object>(client), key))), key,
                         false);
        }
    }
}

Value ZyNetworkHTTPClientResultProxy::valueForUndefinedKey(const std::string& key) {
    // Stored values come first, then the client's live value for the key; after destroy, Nil.
    Value stored = ZyProxy::valueForUndefinedKey(key);
    if (!stored.isNil()) return stored;
    RefPtr<ZyNetworkHTTPClientProxy> client;
    {
        std::lock_guard guard(m_mutex);
        client = m_delegate;
    }
    return client ? client->valueForKey(key) : Value();
}

Value ZyNetworkHTTPClientResultProxy::responseXML() const {
    RefPtr<Object> reply;
    {
        std::lock_guard guard(m_mutex);
        reply = m_reply;
    }
    EvaluatorRef context = executionContext();
    if (!context) context = pageContext();
    // A finished reply's document is read from its exchange, in the reading context.
    if (reply) return static_cast<ZyNetworkHTTPClientReply&>(*reply).responseXML(*this, context.get());
    Value text = const_cast<ZyNetworkHTTPClientResultProxy*>(this)->valueForKey("responseText");
    // A stored string is parsed as is; any other object, such as a property delegate, means the
    // text is read from the client.
    if (!text.isString() && !text.isNothing()) {
        // Not yet done: the text is read through to the client.
        std::lock_guard guard(m_mutex);
        text = m_delegate ? m_delegate->responseText() : Value::null();
    }
    return parseResponseXML(*this, text, context.get());
}

Value ZyNetworkHTTPClientResultProxy::getResponseHeader(const Value& args) {
    RefPtr<ZyNetworkHTTPClientProxy> client;
    RefPtr<Dictionary> headers;
    {
        std::lock_guard guard(m_mutex);
        client = m_delegate;
        headers = m_responseHeaders;
    }
    const Value& name = argumentAt(args, 0);
    // The client's current header is tried first, then the headers stored at firing, matched
    // without case.
    if (client && name.isString()) {
        if (auto value = client->headerValue(name.string())) return Value(*value);
    }
    // A name that is not a string throws, whether or not a client remains.
    if (!name.isString()) {
        throwException(kInvalidTypeReason, typeDetail("String", name.typeName()), ZY_ERROR_LOCATION);
        return Value::null();
    }
    if (headers) {
        for (const auto& [key, value] : headers->entries())
            if (equalIgnoringCase(key, name.string())) return value;
    }
    return Value::null();
}

Value ZyNetworkHTTPClientResultProxy::abort(const Value& args) {
    RefPtr<ZyNetworkHTTPClientProxy> client;
    {
        std::lock_guard guard(m_mutex);
        client = m_delegate;
    }
    // After destroy the client is gone and these forwarders do nothing.
    if (client) client->abort(args);
    return Value();
}

Value ZyNetworkHTTPClientResultProxy::open(const Value& args) {
    RefPtr<ZyNetworkHTTPClientProxy> client;
    {
        std::lock_guard guard(m_mutex);
        client = m_delegate;
    }
    // Opens a new exchange on the client; this result keeps its own snapshot and reply.
    if (client) client->open(args);
    return Value();
}

Value ZyNetworkHTTPClientResultProxy::setRequestHeader(const Value& args) {
    RefPtr<ZyNetworkHTTPClientProxy> client;
    {
        std::lock_guard guard(m_mutex);
        client = m_delegate;
    }
    // Reaches the client's current exchange, as a direct call would.
    if (client) client->setRequestHeader(args);
    return Value();
}

Value ZyNetworkHTTPClientResultProxy::setTimeout(const Value& args) {
    RefPtr<ZyNetworkHTTPClientProxy> client;
    {
        std::lock_guard guard(m_mutex);
        client = m_delegate;
    }
    // Receives the script's argument list; setTimeout takes its first item.
    if (client) client->setTimeout(args);
    return Value();
}

void ZyNetworkHTTPClientResultProxy::destroy() {
    {
        std::lock_guard guard(m_mutex);
        // Cleared together under the lock; later reads find no client, headers or reply.
        m_delegate = nullptr;
        m_responseHeaders = nullptr;
        m_reply = nullptr;
    }
    ZyProxy::destroy();
}

} // namespace zy
