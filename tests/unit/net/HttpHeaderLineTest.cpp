/*
 * Checks how raw response header lines become fields and how HttpResponse::header looks them up.
 * The first test feeds each case's lines one by one into addResponseHeaderLine: values are
 * trimmed, continuation lines fold into the previous field with a single space, and each status
 * line drops the fields gathered so far. The second test shows that lookup ignores case and joins
 * repeated fields with ", ".
 */
#include "platform/net/HttpRequest.h"

#include <gtest/gtest.h>
#include <string_view>
#include <vector>

namespace zy::net {
namespace {

// Header lines as curl hands them over, line breaks included.
TEST(HttpHeaderLines, FieldsAreTrimmedFoldedAndStartedAfreshByEachStatusLine) {
    // `lines` are fed in order into an empty vector, and the result must equal `fields` exactly,
    // order included.
    struct Case {
        const char* name;
        std::vector<std::string_view> lines;
        std::vector<HttpHeader> fields;
    } cases[] = {
        {"plain fields",
         {"HTTP/1.1 200 OK\r\n", "Content-Type:  text/plain \r\n", "Empty:\r\n", "\r\n"},
         {{"Content-Type", "text/plain"}, {"Empty", ""}}},
        {"folded field", {"X-Long: one\r\n", "  two\r\n", "\tthree \r\n"}, {{"X-Long", "one two three"}}},
        {"folded onto an empty value", {"X-Late:\r\n", " first\r\n", " \r\n"}, {{"X-Late", "first"}}},
        {"redirect then final response",
         {"HTTP/1.1 302 Found\r\n", "Location: /next\r\n", "HTTP/1.1 200 OK\r\n", "Set-Cookie: a=b\r\n"},
         {{"Set-Cookie", "a=b"}}},
        // A line with nothing to name before its colon, or no colon, gives no field.
        {"no name", {": value\r\n", "\r: value\r\n", " \t:\r\n", "no colon\r\n"}, {}},
        {"fold before any field", {"  orphan\r\n", "A: 1\r\n"}, {{"A", "1"}}},
    };
    // Each case starts from an empty vector, so a fold or status line can only act on that case's
    // own fields.
    for (const Case& c : cases) {
        std::vector<HttpHeader> fields;
        for (std::string_view line : c.lines)
            addResponseHeaderLine(fields, line);
        EXPECT_EQ(fields, c.fields) << c.name;
    }
}

// "Set-Cookie" and "set-cookie" count as one field whatever the case of the lookup name, and their
// values join in arrival order as "a=1, b=2". An unknown name or an empty name gives nothing.
TEST(HttpHeaderLines, RepeatedFieldsJoinIgnoringCase) {
    HttpResponse response;
    for (std::string_view line : {"Set-Cookie: a=1\r\n", "X: y\r\n", "set-cookie: b=2\r\n"})
        addResponseHeaderLine(response.headers, line);
    EXPECT_EQ(response.header("SET-COOKIE"), "a=1, b=2");
    EXPECT_EQ(response.header("x"), "y");
    EXPECT_FALSE(response.header("Missing"));
    EXPECT_FALSE(response.header(""));
}

} // namespace
} // namespace zy::net
