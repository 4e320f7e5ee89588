#include "platform/net/HttpRequest.h"

#include <strings.h>

namespace zy::net {

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    std::optional<std::string> joined;
    for (const HttpHeader& h : headers) {
        if (h.name.size() != name.size() || strncasecmp(h.name.data(), name.data(), name.size()) != 0)
            continue;
        if (joined)
            joined->append(", ").append(h.value);
        else
            joined = h.value;
    }
    return joined;
}

const char* httpErrorKindName(HttpErrorKind kind) {
    switch (kind) {
    case HttpErrorKind::Cancelled:
        return "cancelled";
    case HttpErrorKind::TimedOut:
        return "timed out";
    case HttpErrorKind::TooLarge:
        return "too large";
    case HttpErrorKind::RefusedURL:
        return "refused URL";
    case HttpErrorKind::TooManyRedirects:
        return "too many redirects";
    case HttpErrorKind::InvalidRequest:
        return "invalid request";
    case HttpErrorKind::Transport:
        return "transport";
    }
    return "unknown";
}

} // namespace zy::net
