#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zy::net {

struct HttpHeader {
    std::string name;
    std::string value;
    bool operator==(const HttpHeader&) const = default;
};

class HttpCookieStore;

// One piece of a raw body: bytes, or a file's contents read from disk as they are sent.
struct HttpBodyPiece {
    std::string bytes;
    std::string path; // a file when not empty
    static HttpBodyPiece data(std::string bytes) { return {std::move(bytes), {}}; }
    static HttpBodyPiece file(std::string path) { return {{}, std::move(path)}; }
};

// One entry of a form body: a plain field, a part of bytes or a part read from a file.
struct HttpFormPart {
    enum class Kind { Field, Data, File };
    Kind kind = Kind::Field;
    std::string name;
    std::string value;       // the field's text or the part's bytes
    std::string path;        // a file part's file
    std::string fileName;    // parts only
    std::string contentType; // parts only
};

// Counts of wire bytes as they go: new bytes sent and received since the last report, and
// the expected totals (0 while unknown).
struct HttpProgress {
    int64_t sent = 0;
    int64_t received = 0;
    int64_t uploadTotal = 0;
    int64_t downloadTotal = 0;
};

// What to fetch and within which bounds. Members added later (a body from bytes, a file or form
// fields; progress callbacks; a cookie store; a download file) default to absent, so a request
// that leaves them out behaves as it does without them.
struct HttpRequest {
    // Absolute http or https URL; any other scheme is refused unfetched, and so is a redirect
    // to one.
    std::string url;
    // An HTTP token ("GET", "POST", ...); "HEAD" asks for no body.
    std::string method = "GET";
    // Sent in this order; one named like a header the transport adds itself (Host, Accept)
    // replaces it. Names must be tokens and values free of CR, LF and NUL, else the request is
    // refused unsent; an empty value is sent empty.
    std::vector<HttpHeader> headers;
    // The longest silence allowed: from the start (connecting included) and after each byte
    // received. Zero waits for ever.
    std::chrono::milliseconds timeout{20000};
    // Largest reply body kept; a longer one (announced or as it arrives) ends the transfer.
    std::size_t maxReplyBytes = 128 * 1024 * 1024;
    // Redirects followed; one more ends the transfer.
    int maxRedirects = 10;

    // A raw body, sent in order with its length. With form parts as well, the form wins.
    std::vector<HttpBodyPiece> body;
    // Fields alone go URL-encoded, with any data or file part as multipart/form-data. A body
    // goes with whatever method is given; POST stays POST on 301 and 302 and turns to GET on
    // 303.
    std::vector<HttpFormPart> form;
    // Cookies received are kept here and sent with later requests of every transfer that
    // shares the store.
    std::shared_ptr<HttpCookieStore> cookieStore;
    // This request's own cookies (name, value), sent to its own host only, never across a
    // redirect to another.
    std::vector<HttpHeader> cookies;
    // Called on the transport's thread as bytes move, and when a total becomes known.
    std::function<void(const HttpProgress&)> onProgress;
    // When set, the reply's body goes here as it arrives (on the transport's thread) instead
    // of into the response; the size cap still counts it.
    std::function<void(std::string_view)> onBodyData;
    // Called once before the first bytes go there, with the length the reply announced (when it
    // announced one within the cap), so that the sink makes room for all of it at once.
    std::function<void(std::size_t)> onBodyLength;
    // Asks for gzip and deflate and decodes them; progress still counts the bytes as sent.
    bool acceptCompressed = false;
    bool validateCertificate = true;
    // False: a fresh connection, closed afterwards.
    bool keepAlive = true;
    // The body goes to a temporary file beside this path, renamed over it when the transfer
    // finishes, removed otherwise; no size cap applies and the response's body stays empty.
    std::optional<std::string> downloadPath;
    // Asked (on the transport's thread) before the temporary is made and again before it
    // replaces downloadPath: false fails the transfer, nothing replaced.
    std::function<bool(const std::string& path)> downloadAllowed;
};

// A cookie jar shared by the transfers that name it, from any number of threads.
class HttpCookieStore {
public:
    HttpCookieStore();
    ~HttpCookieStore();
    HttpCookieStore(const HttpCookieStore&) = delete;
    HttpCookieStore& operator=(const HttpCookieStore&) = delete;

    // The curl share handle (CURLSH*) the transfers attach to.
    void* shareHandle() const { return m_share; }

private:
    struct Locks;
    std::unique_ptr<Locks> m_locks;
    void* m_share = nullptr;
};

struct HttpResponse {
    int status = 0;
    // The final response's header fields in the order received, repeats kept.
    std::vector<HttpHeader> headers;
    std::string body;
    // The URL that gave this response, after redirects.
    std::string url;

    // Every field of that name (compared ignoring case) joined by ", "; none when absent.
    std::optional<std::string> header(std::string_view name) const;
};

// One header line as received, line break included, added to a response's fields: a status
// line starts them afresh, a line that begins with a blank continues the last field, and
// anything else without a name before a colon is dropped.
void addResponseHeaderLine(std::vector<HttpHeader>& headers, std::string_view line);

enum class HttpErrorKind {
    Cancelled,
    TimedOut,
    TooLarge,
    // Not an absolute http or https URL, at the start or on a redirect.
    RefusedURL,
    TooManyRedirects,
    // A method or header that cannot be sent as given.
    InvalidRequest,
    // Anything else the connection or the peer did; the message is curl's.
    Transport,
};

const char* httpErrorKindName(HttpErrorKind kind);

struct HttpError {
    HttpErrorKind kind = HttpErrorKind::Transport;
    std::string message;
};

// How a request ended: finished with a response (any status) or failed with an error.
class HttpResult {
public:
    HttpResult(HttpResponse response) : m_value(std::move(response)) {}
    HttpResult(HttpError error) : m_value(std::move(error)) {}

    bool isFinished() const { return m_value.index() == 0; }
    bool isError() const { return m_value.index() == 1; }
    bool isError(HttpErrorKind kind) const { return isError() && error().kind == kind; }
    const HttpResponse& response() const { return std::get<HttpResponse>(m_value); }
    HttpResponse& response() { return std::get<HttpResponse>(m_value); }
    const HttpError& error() const { return std::get<HttpError>(m_value); }

private:
    std::variant<HttpResponse, HttpError> m_value;
};

using HttpEndHandler = std::function<void(HttpResult)>;

} // namespace zy::net
