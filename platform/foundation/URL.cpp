/*
 * Holds absolute URLs in split form. parse checks the text and cuts it into scheme, authority,
 * path, query and fragment. create resolves a relative reference against a base and clears "." and
 * ".." segments from the path. The constructor then rebuilds m_text from those parts, and
 * absoluteString, description and isEqual all use that text. Escapes stay encoded in the stored
 * path, and only path() decodes them.
 */
#include "platform/foundation/URL.h"

#include <algorithm>
#include <cctype>

namespace zy {

namespace {

bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isHex(char c) {
    return URL::hexDigitValue(c) >= 0;
}

// Letters, digits and the listed unreserved and delimiter characters; "%" is left out because
// validText checks escapes on their own.
bool isURLCharacter(char c) {
    if (isAlpha(c) || isDigit(c)) return true;
    static constexpr std::string_view allowed = "-._~:/?#[]@!$&'()*+,;=";
    return allowed.find(c) != std::string_view::npos;
}

// Rejects any other byte, a "%" without two hex digits after it (so "%4" and "%zz" fail), and a
// second "#".
bool validText(std::string_view text) {
    bool inFragment = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // i + 2 must still be in range: in "a%41" (size 4), i is 1 and i + 2 is 3, so the
            // escape is accepted.
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
            i += 2;
            continue;
        }
        if (!isURLCharacter(c)) return false;
        if (c == '#') {
            if (inFragment) return false;
            inFragment = true;
        }
    }
    return true;
}

// Converts each byte through unsigned char so that tolower never sees a negative value.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

// Cuts the text from the front in this order: scheme, then "//" authority, then "#" fragment, then
// "?" query. The fragment is split off before the query, so a "?" after "#" stays in the fragment.
// Whatever remains is the path, still encoded.
std::optional<URL::Parts> URL::parse(std::string_view text) {
    if (!validText(text)) return std::nullopt;
    Parts parts;
    std::string_view rest = text;

    if (std::string_view scheme = schemeOf(rest); !scheme.empty()) {
        parts.scheme = lower(scheme);
        // The +1 also drops the ":" that follows the scheme.
        rest.remove_prefix(scheme.size() + 1);
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        // The authority ends at the first "/", "?" or "#", or at the end of the text. For "//h?q"
        // the authority is "h" and the rest is "?q".
        size_t end = rest.find_first_of("/?#");
        parts.hasAuthority = true;
        parts.authority = std::string(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    }
    size_t hash = rest.find('#');
    if (hash != std::string_view::npos) {
        parts.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    size_t question = rest.find('?');
    if (question != std::string_view::npos) {
        parts.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    parts.path = std::string(rest);
    return parts;
}

URL::URL(Parts parts)
    : m_scheme(std::move(parts.scheme)), m_hasAuthority(parts.hasAuthority),
      m_authority(std::move(parts.authority)), m_path(std::move(parts.path)), m_query(std::move(parts.query)),
      m_fragment(std::move(parts.fragment)) {
    // The scheme is always written, even when empty. A query or fragment that is present but empty
    // still gets its "?" or "#", so "x:p?" keeps its "?".
    m_text = m_scheme + ":";
    if (m_hasAuthority) m_text += "//" + m_authority;
    m_text += m_path;
    if (m_query) m_text += "?" + *m_query;
    if (m_fragment) m_text += "#" + *m_fragment;
}

// Moves segments from input to output one at a time. A "/.." or "/../" also drops the last segment
// already in output. Trace for "/a/b/../c": output grows to "/a" and then "/a/b"; "/../c" becomes
// "/c" and cuts output back to "/a"; the result is "/a/c". Extra ".." at the root drop nothing.
std::string URL::removeDotSegments(std::string_view path) {
    std::string input(path);
    std::string output;
    while (!input.empty()) {
        if (input.starts_with("../")) {
            input.erase(0, 3);
        } else if (input.starts_with("./")) {
            input.erase(0, 2);
        } else if (input.starts_with("/./")) {
            input.erase(0, 2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.starts_with("/../") || input == "/..") {
            input = input == "/.." ? "/" : input.substr(3);
            size_t slash = output.rfind('/');
            output.erase(slash == std::string::npos ? 0 : slash);
        } else if (input == "." || input == "..") {
            input.clear();
        } else {
            // Copies a single segment with its leading "/", up to the next "/" but not including
            // it.
            size_t start = input[0] == '/' ? 1 : 0;
            size_t next = input.find('/', start);
            output += input.substr(0, next);
            input.erase(0, next == std::string::npos ? input.size() : next);
        }
    }
    return output;
}

// A reference with a scheme is taken as it is, apart from dot-segment removal. Without a scheme,
// the result takes the base's scheme and always the reference's fragment. Only the authority, path
// and query come from the reference or the base, as the branches below decide.
RefPtr<URL> URL::create(std::string_view text, const URL* base) {
    auto reference = parse(text);
    if (!reference) return nullptr;
    Parts& r = *reference;
    if (!r.scheme.empty()) {
        r.path = removeDotSegments(r.path);
        return adoptRef(new URL(std::move(r)));
    }
    if (!base) return nullptr;

    Parts t;
    t.scheme = base->m_scheme;
    t.fragment = std::move(r.fragment);
    if (r.hasAuthority) {
        t.hasAuthority = true;
        t.authority = std::move(r.authority);
        t.path = removeDotSegments(r.path);
        t.query = std::move(r.query);
        return adoptRef(new URL(std::move(t)));
    }
    t.hasAuthority = base->m_hasAuthority;
    t.authority = base->m_authority;
    // An empty reference path, as in "?q" or "#f", keeps the base path. It also keeps the base
    // query unless the reference brings its own.
    if (r.path.empty()) {
        t.path = base->m_path;
        t.query = r.query ? std::move(r.query) : base->m_query;
    } else {
        if (r.path[0] == '/') {
            t.path = removeDotSegments(r.path);
        } else {
            std::string merged;
            if (base->m_hasAuthority && base->m_path.empty()) {
                merged = "/" + r.path;
            } else {
                // Keeps the base path up to and including its last "/". For base "/a/b" and
                // reference "c/../d", merged is "/a/c/../d", which becomes "/a/d".
                size_t slash = base->m_path.rfind('/');
                merged =
                    (slash == std::string::npos ? std::string() : base->m_path.substr(0, slash + 1)) + r.path;
            }
            t.path = removeDotSegments(merged);
        }
        t.query = std::move(r.query);
    }
    return adoptRef(new URL(std::move(t)));
}

// Hex digits are upper case. A byte 0xC3 becomes "%C3", because 0xC3 >> 4 is 12 ("C") and 0xC3 &
// 15 is 3.
std::string URL::percentEncode(std::string_view text, std::string_view keep) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        if (isAlpha(c) || isDigit(c) || keep.find(c) != std::string_view::npos) {
            out += c;
        } else {
            out += '%';
            out += digits[u >> 4];
            out += digits[u & 15];
        }
    }
    return out;
}

std::string URL::percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A "%" that ends the text, or that is not followed by two hex digits, is copied as it is.
        // "%41" becomes "A".
        if (text[i] == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2])) {
            out += static_cast<char>(hexDigitValue(text[i + 1]) * 16 + hexDigitValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

Ref<URL> URL::fileURL(const std::filesystem::path& path, bool isDirectory) {
    std::string text = path.string();
    // An empty directory path becomes "/".
    if (isDirectory && (text.empty() || text.back() != '/')) text += '/';
    Parts parts;
    parts.scheme = "file";
    parts.hasAuthority = true;
    // Keeps "/" and the path-safe delimiters, so "/tmp/a b" is stored as "/tmp/a%20b".
    parts.path = percentEncode(text, "-._~/!$&'()*+,;=:@");
    return adoptRef(new URL(std::move(parts)));
}

std::string URL::host() const {
    std::string_view a = m_authority;
    // Drops user information up to the last "@". A bracketed literal keeps its brackets:
    // "u@[::1]:80" gives "[::1]", and "h:80" gives "h".
    if (size_t at = a.rfind('@'); at != std::string_view::npos) a.remove_prefix(at + 1);
    if (!a.empty() && a[0] == '[') {
        size_t close = a.find(']');
        return std::string(a.substr(0, close == std::string_view::npos ? a.size() : close + 1));
    }
    return std::string(a.substr(0, a.find(':')));
}

std::string URL::path() const {
    return percentDecode(m_path);
}

std::string URL::lastPathComponent() const {
    std::string p = path();
    // A path made only of slashes, like "///", counts as the root. An empty path falls through and
    // gives "".
    if (!p.empty() && p.find_first_not_of('/') == std::string::npos) return "/";
    return lastPathComponentOf(p);
}

int URL::hexDigitValue(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string_view URL::schemeOf(std::string_view text) {
    // Text with no ":", or with a disallowed character before the first ":", has no scheme. For
    // example, "a/b:c" gives empty.
    if (text.empty() || !isAlpha(text[0])) return {};
    for (size_t i = 1; i < text.size(); ++i) {
        char c = text[i];
        if (c == ':') return text.substr(0, i);
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return {};
    }
    return {};
}

std::string URL::lastPathComponentOf(std::string_view text) {
    // The loop stops at size 1, so "/" keeps its slash. rfind then finds it at 0, and the result
    // is "".
    while (text.size() > 1 && text.back() == '/')
        text.remove_suffix(1);
    size_t slash = text.rfind('/');
    return std::string(slash == std::string_view::npos ? text : text.substr(slash + 1));
}

Ref<URL> URL::standardized() const {
    // The braces follow the order of Parts' fields; only the path is rewritten.
    Parts parts{m_scheme, m_hasAuthority, m_authority, removeDotSegments(m_path), m_query, m_fragment};
    return adoptRef(new URL(std::move(parts)));
}

// Equality is exact text equality of the rebuilt strings, so "%41" and "A" in a path are not
// equal.
bool URL::isEqual(const Object& other) const {
    auto* o = dynamic_cast<const URL*>(&other);
    return o && o->m_text == m_text;
}

} // namespace zy
