#include "Classes/support/UrlReading.h"

#include "Classes/support/DeviceChecks.h"
#include "Classes/support/ReadingHelpers.h"
#include "platform/base/Format.h"
#include "platform/foundation/Bundle.h"

#include <filesystem>

namespace zy {

namespace fs = std::filesystem;

using namespace reading;

namespace {

// ---- URLs ----

bool pathWithin(const fs::path& path, const fs::path& base) {
    fs::path rel = path.lexically_relative(base.lexically_normal());
    if (rel.empty() || *rel.begin() == "..") return false;
    return Bundle::containedPath(base, rel.string()).has_value();
}

// A local path that lies inside the resources or the data folder, "." and ".." worked out.
std::optional<fs::path> allowedLocalPath(const std::string& text) {
    if (text.empty() || text[0] != '/' || text.find('\0') != std::string::npos) return std::nullopt;
    fs::path path = fs::path(text).lexically_normal();
    Bundle& bundle = Bundle::main();
    for (const fs::path& base : {bundle.resourcePath(), bundle.dataPath()}) {
        if (base.empty()) continue;
        std::error_code ec;
        fs::path canonicalBase = fs::weakly_canonical(base, ec);
        if (pathWithin(path, base) || (!ec && pathWithin(path, canonicalBase))) return path;
    }
    return std::nullopt;
}

// Schemes through which the runtime itself would read something. Any other scheme
// (sms:, tel:, mailto:, another application's own) is only handed to the platform to open.
bool isFetchingScheme(const std::string& scheme) {
    static constexpr std::string_view fetching[] = {
        "about", "blob",   "data", "dict",       "ftp",  "ftps",     "gopher", "gophers",
        "imap",  "imaps",  "jar",  "javascript", "ldap", "ldaps",    "mqtt",   "pop3",
        "pop3s", "rtmp",   "rtsp", "scp",        "sftp", "smb",      "smbs",   "smtp",
        "smtps", "telnet", "tftp", "ws",         "wss",  "resource", "chrome", "view-source"};
    for (std::string_view s : fetching)
        if (scheme == s) return true;
    return false;
}

// The URL as the runtime may use it: a file inside the application's folders (or nothing),
// http and https as they are, and launch URLs of other applications.
RefPtr<URL> admitted(const URL& url) {
    if (url.isFileURL()) {
        std::string host = url.host();
        if (!host.empty() && !equalsIgnoringCase(host, "localhost")) return nullptr;
        auto path = allowedLocalPath(url.path());
        if (!path) return nullptr;
        return URL::fileURL(*path, url.encodedPath().ends_with('/')).ptr();
    }
    if (url.scheme() == "http" || url.scheme() == "https") return RefPtr<URL>(const_cast<URL*>(&url));
    if (url.scheme().empty() || isFetchingScheme(url.scheme())) return nullptr;
    return RefPtr<URL>(const_cast<URL*>(&url));
}

RefPtr<URL> admittedWith2X(const RefPtr<URL>& url) {
    if (!url) return nullptr;
    RefPtr<URL> allowed = admitted(*url);
    if (!allowed) return nullptr;
    Ref<URL> variant = UrlReading::checkFor2XImage(*allowed);
    if (variant.ptr() == allowed.get()) return allowed;
    // A variant is a sibling, but it could be a link that leads out of the folders.
    RefPtr<URL> allowedVariant = admitted(*variant);
    return allowedVariant ? allowedVariant : allowed;
}

// Every character outside printable ASCII as the escapes of its UTF-8 bytes.
std::string escapeNonPrintable(std::string_view text) {
    return URL::percentEncode(text, " !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~");
}

} // namespace

// ---- URLs ----

RefPtr<URL> UrlReading::toURL(const Value& value, const URL* base) {
    // Proxies pass their base URL (ZyProxy::_baseURL) as base.
    if (URL* url = value.objectAs<URL>()) return admittedWith2X(URL::create(url->absoluteString(), base));
    if (!value.isString()) return nullptr;
    std::string text = value.string();

    if (text.starts_with('/')) {
        if (text.find('\0') != std::string::npos) return nullptr;
        return admittedWith2X(URL::fileURL(text).ptr());
    }
    if (text.starts_with("sms:") || text.starts_with("tel:") || text.starts_with("mailto:"))
        return URL::create(text);
    if (text.starts_with("http") && text.size() >= 8) {
        if (size_t slash = text.find('/', 7); slash != std::string::npos)
            text = text.substr(0, slash) + escapeNonPrintable(std::string_view(text).substr(slash));
    }
    if (RefPtr<URL> url = URL::create(text, base)) return admittedWith2X(url);
    size_t question = text.find('?');
    if (question == std::string::npos) return nullptr;
    std::string joined =
        format("%@?%@", text.substr(0, question), encodeURIParameters(text.substr(question + 1)));
    return admittedWith2X(URL::create(joined));
}

Ref<URL> UrlReading::checkFor2XImage(const URL& url) {
    // Only files have variants; the device is not asked for every remote image.
    if (!url.isFileURL()) return Ref<URL>(const_cast<URL&>(url));
    return checkFor2XImage(url, DeviceChecks::isRetinaDisplay(), DeviceChecks::isIPad());
}

Ref<URL> UrlReading::checkFor2XImage(const URL& url, bool retina, bool pad) {
    Ref<URL> same(const_cast<URL&>(url));
    if (!url.isFileURL() || !retina) return same;
    std::string path = url.path();
    if (!path.ends_with(".png") && !path.ends_with(".jpg")) return same;
    std::string stem = path.substr(0, path.size() - 4), extension = path.substr(path.size() - 4);
    const char* device = pad ? "~ipad" : "~iphone";
    for (const std::string& candidate :
         {format("%@@2x%@%@", stem, device, extension), format("%@@2x%@", stem, extension),
          format("%@%@%@", stem, device, extension)}) {
        std::error_code ec;
        if (fs::exists(candidate, ec)) return URL::fileURL(candidate);
    }
    return same;
}

std::string UrlReading::encodeQueryPart(std::string_view text) {
    return URL::percentEncode(text, "-._~&");
}

std::string UrlReading::encodeURIParameters(std::string_view query) {
    std::string out;
    size_t start = 0;
    while (true) {
        size_t amp = query.find('&', start);
        std::string_view piece =
            query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
        if (size_t eq = piece.find('='); eq != std::string_view::npos)
            out += encodeQueryPart(piece.substr(0, eq)) + "=" + encodeQueryPart(piece.substr(eq + 1));
        else
            out += encodeQueryPart(piece);
        if (amp == std::string_view::npos) break;
        out += '&';
        start = amp + 1;
    }
    return out;
}

} // namespace zy
