/*
 * Checks how URL parses text, resolves references against a base, refuses malformed text, escapes
 * and decodes file paths, and reads single hex digits and percent escapes. Each table-driven test
 * streams the input into a failing assertion so the broken case is named. The URL object tests and
 * the static text helpers differ: the helpers work on raw text as written, while a URL object
 * lowercases its scheme and decodes its path.
 */
#include "platform/foundation/URL.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace zy {
namespace {

TEST(URL, ResolvesReferencesAgainstABase) {
    // The base has a parameter, a query and three directory levels, so the cases can test
    // replacing each part in turn and `..` climbing past the root.
    RefPtr<URL> base = URL::create("http://a/b/c/d;p?q");
    ASSERT_TRUE(base);
    struct Case {
        const char* reference;
        const char* expected;
    } cases[] = {
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},
        {";x", "http://a/b/c/;x"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"g/../h", "http://a/b/c/h"},
    };
    for (const Case& c : cases) {
        RefPtr<URL> url = URL::create(c.reference, base.get());
        ASSERT_TRUE(url) << c.reference;
        EXPECT_EQ(url->absoluteString(), c.expected) << c.reference;
    }
}

// Each is refused for a different reason: a raw space, a non-hex escape, a truncated escape, a raw
// non-ASCII byte, a quote, a second '#', braces, and a relative path with no base.
TEST(URL, RefusesTextThatCannotStandInAURL) {
    for (const char* text :
         {"http://host/a b", "http://host/%zz", "http://host/%4", "http://host/\xC3\xA9", "http://host/a\"b",
          "http://host/a#b#c", "http://host/{x}", "relative/without/base"}) {
        EXPECT_FALSE(URL::create(text)) << text;
    }
    // The same kinds of characters are accepted once percent-escaped, and a scheme with no "//"
    // authority is accepted too.
    EXPECT_TRUE(URL::create("http://host/a%20b?x=%C3%A9#frag"));
    EXPECT_TRUE(URL::create("tel:+1-555-0100"));
}

TEST(URL, FileURLsEscapeTheirPathAndDecodeItBack) {
    // Space becomes %20, '%' becomes %25 and '#' becomes %23, so the '#' stays in the path instead
    // of starting a fragment; path() and lastPathComponent() decode them back.
    Ref<URL> file = URL::fileURL("/tmp/a b/100%/x#y.png");
    EXPECT_EQ(file->absoluteString(), "file:///tmp/a%20b/100%25/x%23y.png");
    EXPECT_TRUE(file->isFileURL());
    EXPECT_EQ(file->path(), "/tmp/a b/100%/x#y.png");
    EXPECT_EQ(file->lastPathComponent(), "x#y.png");

    Ref<URL> folder = URL::fileURL("/srv/bundle", true);
    EXPECT_EQ(folder->absoluteString(), "file:///srv/bundle/");
    EXPECT_EQ(URL::create("img/a.png", folder.ptr())->absoluteString(), "file:///srv/bundle/img/a.png");
    // The scheme is lowercased, while the host keeps its case and loses its user info and port.
    EXPECT_EQ(URL::create("HTTP://Host:8080/x")->scheme(), "http");
    EXPECT_EQ(URL::create("http://user@Host:8080/x")->host(), "Host");
}

TEST(URL, HexDigitValues) {
    const std::string digits = "0123456789abcdef";
    for (size_t i = 0; i < digits.size(); ++i) {
        EXPECT_EQ(URL::hexDigitValue(digits[i]), static_cast<int>(i)) << digits[i];
        EXPECT_EQ(URL::hexDigitValue(static_cast<char>(std::toupper(digits[i]))), static_cast<int>(i))
            << digits[i];
    }
    // The explicit length 8 keeps the embedded NUL, so '\0' and the byte 0xff are both checked to
    // give -1.
    for (char c : std::string("gG #x-\0\xff", 8))
        EXPECT_EQ(URL::hexDigitValue(c), -1) << c;
}

// Percent decoding turns only well-formed escapes into bytes. '+' is not a space, and "%%41" keeps
// its first '%' because '%' is no hex digit, then decodes "%41" to 'A'.
TEST(URL, PercentDecodingLeavesWhatIsNoEscape) {
    struct Case {
        const char* text;
        const char* decoded;
    } cases[] = {
        {"a%20b", "a b"}, {"%C3%a9", "\xC3\xA9"}, {"a+b", "a+b"}, {"%zz%4", "%zz%4"},
        {"100%", "100%"}, {"%%41", "%A"},         {"%2", "%2"},   {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(URL::percentDecode(c.text), c.decoded) << c.text;
}

TEST(URL, SchemeAndLastComponentOfText) {
    struct Case {
        const char* text;
        const char* scheme;
    } schemes[] = {
        {"http://x", "http"}, {"FILE:///a", "FILE"}, {"a+b-c.d:x", "a+b-c.d"},
        {"/abs/path", ""},    {"rel/a:b", ""},       {"1http://x", ""},
        {":x", ""},           {"no-colon", ""},
    };
    for (const Case& c : schemes)
        EXPECT_EQ(URL::schemeOf(c.text), c.scheme) << c.text;

    // lastPathComponentOf works on raw text: it ignores one trailing slash ("/a/b/" gives "b"),
    // does not decode, and gives "" when only slashes remain.
    struct Component {
        const char* text;
        const char* last;
    } components[] = {
        {"/a/b/c.js", "c.js"},
        {"/a/b/", "b"},
        {"c.js", "c.js"},
        {"file:///x/a%20b.js", "a%20b.js"},
        {"/", ""},
        {"///", ""},
        {"", ""},
    };
    for (const Component& c : components)
        EXPECT_EQ(URL::lastPathComponentOf(c.text), c.last) << c.text;
    // A URL's own last component is decoded, and its root is "/".
    EXPECT_EQ(URL::create("file:///x/a%20b.js")->lastPathComponent(), "a b.js");
    // A URL object's root path "/" is its own last component, but a URL with no path at all gives
    // "".
    EXPECT_EQ(URL::create("http://host/")->lastPathComponent(), "/");
    EXPECT_EQ(URL::create("http://host")->lastPathComponent(), "");
}

} // namespace
} // namespace zy
