#include "platform/net/HttpRequest.h"

#include <algorithm>

namespace zy::net {

namespace {

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

} // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    std::optional<std::string> joined;
    for (const HttpHeader& h : headers) {
        if (!equalIgnoringCase(h.name, name)) continue;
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
