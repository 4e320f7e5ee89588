#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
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
