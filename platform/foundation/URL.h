#pragma once

#include "platform/base/Object.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zy {

// An absolute URL, immutable. Text is accepted only when every character may stand in a URL
// (letters, digits, "-._~", the delimiters ":/?#[]@!$&'()*+,;=" and "%" followed by two hex
// digits); anything else, a blank or a byte outside ASCII included, makes no URL.
class URL : public Object {
public:
    // The URL of the text, a relative reference being resolved against base. Null when the
    // text is not a valid URL, or is relative and there is no base.
    static RefPtr<URL> create(std::string_view text, const URL* base = nullptr);
    // The file URL of an absolute path, escaped as needed; a directory's URL ends in "/" so
    // that relative references resolve inside it.
    static Ref<URL> fileURL(const std::filesystem::path& path, bool isDirectory = false);

    const std::string& absoluteString() const { return m_text; }
    // Lower-cased.
    const std::string& scheme() const { return m_scheme; }
    bool isFileURL() const { return m_scheme == "file"; }
    bool hasAuthority() const { return m_hasAuthority; }
    const std::string& authority() const { return m_authority; }
    // The authority without user information and port.
    std::string host() const;
    // The path with its escapes decoded (for a file URL, the file system path).
    std::string path() const;
    const std::string& encodedPath() const { return m_path; }
    const std::optional<std::string>& query() const { return m_query; }
    const std::optional<std::string>& fragment() const { return m_fragment; }
    // The last component of the decoded path; the root's is "/".
    std::string lastPathComponent() const;
    // The same URL with "." and ".." segments of its path worked out.
    Ref<URL> standardized() const;

    // Every byte outside the given unreserved set becomes "%XX".
    static std::string percentEncode(std::string_view text, std::string_view keep);
    // "%XX" escapes decoded; a "%" not followed by two hex digits stays as it is.
    static std::string percentDecode(std::string_view text);
    static std::string removeDotSegments(std::string_view path);

    // The value of a hexadecimal digit (0 to 15), or -1 for any other character.
    static int hexDigitValue(char c);
    // The scheme that begins text as it is written ("HTTP" for "HTTP://x"): a letter, then
    // letters, digits, "+", "-" or ".", up to the first ":". Empty when the text begins with
    // none, as a path does. Works on any text, also one that makes no URL.
    static std::string_view schemeOf(std::string_view text);
    // What follows the last "/" once trailing ones are dropped: "c" for "/a/b/c/". Text only,
    // no decoding; the root ("/") has none and gives "".
    static std::string lastPathComponentOf(std::string_view text);

    bool isEqual(const Object& other) const override;
    std::string description() const override { return m_text; }

private:
    struct Parts {
        std::string scheme;
        bool hasAuthority = false;
        std::string authority;
        std::string path;
        std::optional<std::string> query;
        std::optional<std::string> fragment;
    };
    static std::optional<Parts> parse(std::string_view text);
    explicit URL(Parts parts);

    std::string m_scheme;
    bool m_hasAuthority = false;
    std::string m_authority;
    std::string m_path;
    std::optional<std::string> m_query;
    std::optional<std::string> m_fragment;
    std::string m_text;
};

} // namespace zy
