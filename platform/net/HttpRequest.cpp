/*
 * Parses raw response header lines into name-value fields and looks fields up by name without
 * regard to case. It also names each HTTP error kind. addResponseHeaderLine and
 * HttpResponse::header share the trimming and case rules below.
 */
#include "platform/net/HttpRequest.h"

#include <algorithm>

namespace zy::net {

namespace {

// Only ASCII A to Z are folded, and the sizes must match first.
bool equalIgnoringCase(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// Strips spaces and tabs from the front. It also strips CR and LF from the end, which removes the
// line break a raw line carries.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

} // namespace

void addResponseHeaderLine(std::vector<HttpHeader>& headers, std::string_view line) {
    if (line.starts_with("HTTP/")) {
        // Each response of a redirect chain (and each interim 1xx) starts afresh: the final
        // one's fields are the response's.
        headers.clear();
    } else if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
        // A continuation is appended to the last field with a single space. One that arrives
        // before any field is dropped.
        std::string_view more = trimmed(line);
        if (!headers.empty() && !more.empty()) {
            std::string& value = headers.back().value;
            value.append(value.empty() ? "" : " ").append(more);
        }
    } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
        // A line with an empty name, like ": x", is dropped.
        std::string_view name = trimmed(line.substr(0, colon));
        if (!name.empty())
            headers.push_back({std::string(name), std::string(trimmed(line.substr(colon + 1)))});
    }
}

// Repeats are joined in order: "Set-Cookie: a" and "Set-Cookie: b" give "a, b".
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
    // Reached only for a value outside the listed kinds.
    return "unknown";
}

} // namespace zy::net
