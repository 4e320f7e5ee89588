// Response header lines as a server may send them (status lines, folded lines, fields with and
// without a name, any bytes), then looked up by name as the HTTP client's scripts do.
#include "platform/net/HttpRequest.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

// What is trimmed off names and values: blanks before, blanks and the line break after.
bool isLeading(char c) {
    return c == ' ' || c == '\t';
}
bool isTrailing(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
bool padded(const std::string& s) {
    return !s.empty() && (isLeading(s.front()) || isTrailing(s.back()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zy::net;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    HttpResponse response;
    std::vector<std::string> asked;
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end == std::string_view::npos ? rest.size() : end + 1);
        rest.remove_prefix(line.size());
        // A line that starts with "?" asks for a field instead of giving one.
        if (line.starts_with('?')) {
            asked.emplace_back(line.substr(1, line.find_first_of("\r\n") - 1));
            continue;
        }
        addResponseHeaderLine(response.headers, line);
    }
    for (const HttpHeader& h : response.headers) {
        // Every field kept has a name, and neither name nor value is padded.
        if (h.name.empty() || padded(h.name) || padded(h.value)) std::abort();
        std::optional<std::string> joined = response.header(h.name);
        if (!joined || joined->find(h.value) == std::string::npos) std::abort();
    }
    for (const std::string& name : asked)
        response.header(name);
    return 0;
}
