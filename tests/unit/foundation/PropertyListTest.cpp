/*
 * Tests the property list reader and writer against the grammar and limits they enforce.
 * parsePropertyList takes XML or binary bytes and returns a Value or nothing, with an optional
 * reason that is empty when the bytes are simply unreadable and names the limit when nesting, node
 * count or expanded bytes pass it. The XML cases are compared value by value with libplist's
 * reader through test helpers. writePropertyList and canStoreInPropertyList must refuse what could
 * not be read back, and readPropertyList reads only regular files up to kPropertyListMaxBytes.
 * nodesAndDepth measures results without recursion, and the realistic builders supply lists of
 * real size.
 */
#include "platform/foundation/PropertyList.h"

#include "PropertyListFixtures.h"
#include "TempBundle.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace zy {
namespace {

using namespace std::string_view_literals;

TEST(PropertyList, ReadsWhatItCanAndRefusesTheRest) {
    struct Case {
        const char* name;
        // The sv suffix keeps the NUL bytes inside the binary cases; a plain char pointer would
        // end the bytes at the first one.
        std::string_view bytes;
        std::optional<Value> expected;
    } cases[] = {
        {"xml dictionary",
         R"(<?xml version="1.0"?><plist version="1.0"><dict><key>n</key><integer>-7</integer>)"
         R"(<key>s</key><string>text</string><key>b</key><true/></dict></plist>)",
         Value(Dictionary::create({{"n", Value(-7LL)}, {"s", Value("text")}, {"b", Value(true)}}))},
        // Binary lists may put NUL inside a text; libplist hands the text over up to it.
        {"binary text holding NUL",
         "bplist00\xd1\x01\x02QkSa\x00"
         "b\x08\x0b\x0d\x00\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00"
         "\x00\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x11"sv,
         Value(Dictionary::create({{"k", Value("a")}}))},
        {"binary text ending in NUL",
         "bplist00\xa1\x01Rx\x00\x08\x0a\x00\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00\x02"
         "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x0d"sv,
         Value(Array::create({Value("x")}))},
        // A key cannot hold NUL: such a list is refused, whichever form the key takes.
        {"binary key holding NUL",
         "bplist00\xd1\x01\x02Rk\x00Qv\x08\x0b\x0e\x00\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00"
         "\x00\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x10"sv,
         std::nullopt},
        {"binary UTF-16 key holding NUL",
         "bplist00\xd1\x01\x02\x62\x00\xe9\x00\x00Qv\x08\x0b\x10\x00\x00\x00\x00\x00\x00\x01\x01\x00\x00"
         "\x00\x00\x00\x00\x00\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x12"sv,
         std::nullopt},
        {"empty", "", std::nullopt},
        {"not a list", "hello there", std::nullopt},
        {"cut binary", "bplist00\xd1\x01\x02QkSa"sv, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No reason is asked for here; only whether a value comes back, and which, is checked.
        std::optional<Value> read = parsePropertyList(c.bytes);
        // Fatal on mismatch, because the comparison below needs both values present.
        ASSERT_EQ(read.has_value(), c.expected.has_value());
        if (read) {
            EXPECT_EQ(*read, *c.expected) << read->description();
        }
    }
}

// Declared ahead so the XML test can use the realistic settings defined further down.
Value realisticSettings();

// The text the runtime writes for a value.
std::string writtenText(const test::TempFolder& folder, const Value& value) {
    // Reuses one file name per folder, so each call overwrites the previous list before its bytes
    // are returned whole.
    std::string file = (folder.path() / "written.plist").string();
    EXPECT_TRUE(writePropertyList(file, value));
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// XML lists give the values libplist's own reader gave, to the bit: every kind of value in the
// forms libplist takes, entities, white space, comments and CDATA, keys paired as it pairs them,
// and what the runtime writes. Where libplist reads nothing, nor does the reader; what lies
// outside a list's grammar it refuses though libplist reads it, and a byte-order mark it reads.
TEST(PropertyList, ReadsXmlListsAsLibplistDoes) {
    // Wraps a body in the declaration, DOCTYPE and plist tags, each on its own line.
    auto list = [](std::string_view body) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<!DOCTYPE plist PUBLIC \"-//x//DTD PLIST 1.0//EN\" \"plist.dtd\">\n<plist "
               "version=\"1.0\">\n" +
               std::string(body) + "\n</plist>\n";
    };
    auto array = [&](std::string_view items) {
        return list("<array>\n" + std::string(items) + "\n</array>");
    };
    test::TempFolder folder("zyrax-plist");
    auto written = [&](const Value& value) { return writtenText(folder, value); };
    // One dictionary holding every kind of value with awkward content: markup characters, CR and
    // LF, control bytes, a CDATA closer, accented and four-byte characters, the integer extremes,
    // tiny and huge reals, dates on both sides of 2001 and binary data, so the writer's escaping
    // is read back in full.
    const Value everyKind(Dictionary::create(
        {{"text", Value("a <b> & \"c\" 'd' \r\n line\r\tend ]]> \x01\x1f é 😀")},
         {"empty", Value("")},
         {"<&key>", Value(-5)},
         {"numbers",
          Value(Array::create({Value(0), Value(9223372036854775807LL), Value(-9223372036854775807LL - 1),
                               Value(0.1), Value(-2.5e-300), Value(1e300), Value(true), Value(false)}))},
         {"when", Value(Date{1300000000})},
         {"before 2001", Value(Date{900000000})},
         {"data", Value(Data::create(std::string("\x00\x01\xff binary", 10)))},
         {"much data", Value(Data::create(std::string(1000, 'z')))},
         {"nested",
          Value(Dictionary::create(
              {{"list", Value(Array::create({Value(Array::create()), Value(Dictionary::create())}))}}))}}));
    // read says whether this reader gives a value; libplistDiffers marks cases where libplist does
    // the opposite.
    struct Case {
        const char* name;
        std::string xml;
        bool read;
        bool libplistDiffers = false;
    } cases[] = {
        {"integers",
         array(
             "<integer>0</integer><integer>42</integer><integer>-7</integer><integer>+5</integer>"
             "<integer>0x1F</integer><integer>010</integer><integer> \n 12 </integer><integer>12abc</integer>"
             "<integer>9223372036854775807</integer><integer>9223372036854775808</integer>"
             "<integer>18446744073709551615</integer><integer>-9223372036854775808</integer>"
             "<integer>99999999999999999999</integer><integer>-99999999999999999999</integer>"
             "<integer>--3</integer><integer>x</integer><integer/><integer></integer>"),
         true},
        {"reals",
         array(
             "<real>1.5</real><real>-0.25</real><real>1e308</real><real>1e309</real><real>nan</real>"
             "<real>inf</real><real>-infinity</real><real>+infinity</real><real>0x1p3</real><real> 2.5</real>"
             "<real>4.9e-324</real><real>x</real><real/><real></real>"),
         true},
        {"booleans", array("<true/><false/><true></true><false> </false><true>yes</true>"), true},
        {"texts",
         array("<string>plain</string><string>&lt;&gt;&amp;&quot;&apos;</string>"
               "<string>&#65;&#x42;&#x1F600;&#233;&#x7FF;&#x800;</string><string>  a\n\tb  </string>"
               "<string>crlf\r\nand\rcr</string><string>a<!-- comment -->b</string>"
               "<string><![CDATA[<x>&amp;]]>tail</string><string>h\xc3\xa9llo</string>"
               "<string/><string></string><string>\x01\x7f</string><string>]]&gt;</string>"
               "<string>&#13;&#10;</string><string>a&amp;lt;b</string>"),
         true},
        {"data",
         array(
             "<data>SGVsbG8=</data><data>\n\tSGVs\n\tbG8=\n</data><data>SG!Vs bG8</data><data>SGVsbG8</data>"
             "<data>SGVsbG8=SGk=</data><data>=</data><data/><data></data><data>   </data>"),
         true},
        {"dates",
         array("<date>2011-03-13T07:06:40Z</date><date>1932-12-13T20:45:52Z</"
               "date><date>1901-01-01T00:00:00Z</date>"
               "<date>2070-01-01T00:00:00Z</date><date>2011-03-13</date><date>2011-03-13T07:06</date>"
               "<date>not a date at all</date><date> 2001-01-01T00:00:00Z</date><date/><date></date>"),
         true},
        {"keys as libplist pairs them",
         list("<dict><key>a</key><string>1</string><key>a</key><integer>2</integer><key>b</key><key>c</key>"
              "<key></key><true/><key>last</key></dict>"),
         true},
        {"an empty key is a text", list("<dict><key>k</key><key/><key>z</key><array/></dict>"), true},
        {"nested containers",
         list("<dict>\n\t<key>x</key>\n\t<array>\n\t\t<dict/>\n\t\t<array/>\n\t\t<dict><key>y</"
              "key><array><array>"
              "<string>deep</string></array></array></dict>\n\t</array>\n\t<key>e</key><dict></dict>\n</"
              "dict>"),
         true},
        {"bare root", "<dict><key>a</key><integer>1</integer></dict>", true},
        {"root value", list("<string>only</string>"), true},
        {"an empty root and what follows it", list("<dict/><key>a</key><array><true/></array><key>b</key>"),
         true},
        {"comments and the declarations",
         "<?xml version='1.0'?><!-- c --><!DOCTYPE plist><!-- c --><plist version = '1.0' ><!-- c -->"
         "<array ><!-- c --><true /><!-- c --></array ></plist ><!-- c -->",
         true},
        {"a byte-order mark", "\xEF\xBB\xBF" + list("<string>x</string>"), true, true},
        {"an instruction", list("<array><?pi x?><true/></array>"), false, true},
        {"an attribute on another element", list("<array x=\"1\"><true/></array>"), false, true},
        {"another attribute on the plist", "<plist version=\"1.0\" a='b'><true/></plist>", false, true},
        {"a namespace", "<plist xmlns=\"u\"><true/></plist>", false, true},
        {"a plist below the root", list("<plist><true/></plist>"), false, true},
        {"a DTD of its own", "<!DOCTYPE plist [ ]><plist><true/></plist>", false, true},
        {"what the runtime writes", written(everyKind), true},
        {"what the runtime writes, realistic", written(realisticSettings()), true},
        {"a value without its key", list("<dict><string>x</string></dict>"), false},
        {"an empty key first", list("<dict><key/><string>x</string></dict>"), false},
        {"an empty plist", "<plist></plist>", false},
        {"an unknown tag", list("<array><thing/></array>"), false},
        {"a tag inside a value", list("<string>a<b/>c</string>"), false},
        {"text between tags", list("<array>text<true/></array>"), false},
        {"an entity of its own", "<!DOCTYPE plist [<!ENTITY e \"x\">]><plist><string>&e;</string></plist>",
         false},
        {"an unknown entity", list("<string>&nbsp;</string>"), false},
        {"entities that expand",
         "<!DOCTYPE plist [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><plist><string>&c;&c;&c;&c;</string></plist>",
         false},
        {"an entity in the external subset", list("<string>&ext;</string>"), false},
        {"a nul character reference", list("<string>&#0;</string>"), false},
        {"a character reference libplist finds too long", list("<string>&#x0000041;</string>"), false},
        {"cut short", "<?xml version=\"1.0\"?><plist><array><string>x</str", false},
        {"mismatched tags", list("<array><dict></array></dict>"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Seeded with a non-empty text so the check below proves the reader clears the reason even
        // on a refusal.
        std::string refusal = "unset";
        std::optional<Value> ours = parsePropertyList(c.xml, &refusal);
        std::optional<Value> theirs = test::libplistXmlValue(c.xml);
        // No case here passes a limit, so a refusal is plain unreadability and the reason stays
        // empty.
        EXPECT_EQ(refusal, "");
        ASSERT_EQ(ours.has_value(), c.read);
        // libplist reads exactly when this reader does, except in the cases marked as differing.
        ASSERT_EQ(theirs.has_value(), c.read != c.libplistDiffers);
        if (ours && theirs) {
            // Values are compared only where both sides read.
            EXPECT_TRUE(test::sameValue(*ours, *theirs)) << ours->description() << "\n"
                                                         << theirs->description();
        }
    }
}

// Nodes (values and keys) and nesting of a value, walked without recursion.
std::pair<size_t, size_t> nodesAndDepth(const Value& root) {
    size_t nodes = 0, deepest = 0;
    // An explicit stack of value and depth replaces recursion, so a list 512 deep costs no call
    // stack. A container sits one level below its parent, so a scalar root has depth 0; each
    // dictionary key adds a node beside its value. For 512 nested arrays around one true: 512 + 1
    // = 513 nodes, deepest 512.
    std::vector<std::pair<const Value*, size_t>> pending{{&root, 0}};
    while (!pending.empty()) {
        auto [v, depth] = pending.back();
        pending.pop_back();
        ++nodes;
        if (v->isArray()) {
            deepest = std::max(deepest, depth + 1);
            for (const Value& item : v->array())
                pending.push_back({&item, depth + 1});
        } else if (v->isDictionary()) {
            deepest = std::max(deepest, depth + 1);
            for (const auto& [key, item] : v->dictionary()) {
                ++nodes;
                pending.push_back({&item, depth + 1});
            }
        }
    }
    return {nodes, deepest};
}

// What real lists hold: a user's settings with a cache of records, and a stylesheet for many
// scripts, written as the runtime writes lists.
Value realisticSettings() {
    // 2000 records of five keys each give the cache its bulk; every third record is starred.
    auto records = Array::create();
    for (int i = 0; i < 2000; ++i) {
        records->append(Value(Dictionary::create({{"id", Value(i)},
                                                  {"title", Value("Canvas " + std::to_string(i))},
                                                  {"when", Value(Date{1300000000.0 + i})},
                                                  {"starred", Value(i % 3 == 0)},
                                                  {"thumb", Value(Data::create("\x89PNG"))}})));
    }
    return Value(Dictionary::create({{"AppleLanguages", Value(Array::create({Value("ja"), Value("en")}))},
                                     {"APNSRemoteDeviceUUID", Value("0a1b2c3d")},
                                     {"CanvasServerURL", Value("http://127.0.0.1:8080/")},
                                     {"recent", Value(records)}}));
}

Value realisticStylesheet() {
    // 40 scripts, each with 30 classes of 8 properties, stored under classes, ids and a density
    // map; odd properties are colour texts and even ones integers.
    auto classes = Dictionary::create(), ids = Dictionary::create(), byDensity = Dictionary::create();
    for (int script = 0; script < 40; ++script) {
        auto perClass = Dictionary::create(), perId = Dictionary::create();
        for (int c = 0; c < 30; ++c) {
            auto properties = Dictionary::create();
            for (int p = 0; p < 8; ++p)
                properties->set("property" + std::to_string(p),
                                Value(p % 2 ? Value("#33" + std::to_string(c)) : Value(c * p)));
            perClass->set("class" + std::to_string(c), Value(properties));
            perId->set("id" + std::to_string(c), Value(properties->copy()));
        }
        std::string base = "window" + std::to_string(script);
        classes->set(base, Value(perClass));
        ids->set(base, Value(perId));
        byDensity->set(base, Value(Dictionary::create({{"high", Value(perClass->copy())}})));
    }
    return Value(Dictionary::create(
        {{"classes", Value(classes)}, {"ids", Value(ids)}, {"classes_density", Value(byDensity)}}));
}

// A list is refused once what it expands to passes the nesting, the nodes or, shared, the bytes
// a read takes, however few bytes it is; the reason says which. Lists at the limits, and lists
// as large as real ones, are read whole.
TEST(PropertyList, RefusesListsThatExpandOrNestPastTheLimitsAndReadsThoseWithin) {
    using test::ListObject;
    test::TempFolder folder("zyrax-plist");
    auto written = [&](const Value& value) { return writtenText(folder, value); };
    // Around a list nested 513 deep, closing tags that a comment or CDATA holds.
    std::string hiddenClosers = "<plist version=\"1.0\">";
    for (int i = 0; i < 513; ++i)
        hiddenClosers += "<array><!-- </array></array> --><string><![CDATA[</array>]]></string>";
    for (int i = 0; i < 513; ++i)
        hiddenClosers += "</array>";
    hiddenClosers += "</plist>";
    // One text of 64 KiB, referred to 512 times: 32 MiB once copied out.
    auto sharedText = [](size_t references) {
        // Object 0 is the text and object 1 an array of `references` pointers to it, so the text
        // counts once per reference: 512 × 64 KiB is exactly 32 MiB, and 513 passes it by one
        // text.
        return test::binaryList({{ListObject::Text, std::string(64 << 10, 't'), {}},
                                 {ListObject::Array, {}, std::vector<uint32_t>(references, 0)}});
    };
    // An array of 499 arrays that each hold 500 references to one text: 250,000 nodes.
    auto atTheBudget = [](size_t extra) {
        // The root, object 2, holds 499 references to object 1, which holds 500 to the text: 1 +
        // 499 × (1 + 500) = 250,000 nodes at depth 2. Each extra reference to the text adds one
        // node at the root.
        std::vector<ListObject> objects{{ListObject::Text, "x", {}},
                                        {ListObject::Array, {}, std::vector<uint32_t>(500, 0)},
                                        {ListObject::Array, {}, std::vector<uint32_t>(499, 1)}};
        objects.back().refs.insert(objects.back().refs.end(), extra, 0);
        return test::binaryList(objects);
    };
    const Value settings = realisticSettings(), stylesheet = realisticStylesheet();
    // A piece n times over, in a few appends.
    auto repeated = [](std::string_view piece, size_t n) {
        std::string out(piece);
        out.reserve(piece.size() * n);
        // Doubles while the string stays within the target, then tops up with its own prefix: for
        // "ab" and 5, ab becomes abab, then abababab at 8, and 16 would pass 10, so 2 more bytes
        // make 10.
        while (out.size() * 2 <= piece.size() * n)
            out += out;
        out.append(out.data(), piece.size() * n - out.size());
        return n ? out : std::string();
    };
    // Arrays nested `depth` deep, each opened by `open`, inside `prolog` and the list's tags.
    auto nested = [&](std::string_view prolog, std::string_view open, size_t depth) {
        // With depth d the list holds d arrays around one true, so d + 1 nodes at depth d.
        return std::string(prolog) + "<plist version=\"1.0\">" + repeated(open, depth) + "<true/>" +
               repeated("</array>", depth) + "</plist>";
    };
    // A start tag, left open, with the attributes a<first> to a<first + count - 1>.
    auto attributes = [](std::string_view open, int first, int count) {
        std::string out(open);
        for (int i = first; i < first + count; ++i)
            out.append(" a").append(std::to_string(i)).append("=\"\"");
        return out;
    };
    auto many = [&](std::string_view prolog, size_t count) {
        // count trues in one array make count + 1 nodes at depth 1, so 249,999 values reach
        // exactly 250,000.
        return std::string(prolog) + "<plist version=\"1.0\"><array>" + repeated("<true/>", count) +
               "</array></plist>";
    };
    // libxml2 takes no "[" in a public id (libplist did); in a system id it does.
    const std::string bracketId = "<!DOCTYPE plist PUBLIC \"-//x//EN\" \"-//x//[\">";
    const std::string bracketPublicId = "<!DOCTYPE plist PUBLIC \"-//x//[\" \"y\">";
    // Quotes that hold what would end a tag, a declaration or a comment early, none of them
    // hiding the nesting: where the grammar has them, read as libplist reads them; elsewhere
    // (attributes, instructions, a DTD of the list's own) refused where they stand.
    struct Quoted {
        // prolog goes before the list's tags and open is the start tag repeated at each level;
        // refused marks shapes rejected at any depth.
        std::string prolog, open;
        bool refused;
    } quoted[] = {
        {"", "<array a=\">\">", true},
        {"", "<array a=\"/>\">", true},
        {"", "<array a='/>' b=\"]>\">", true},
        {"", "<array a=\"-->\"><!-- <array> -->", true},
        {"", "<array a=\"[\"><?pi a=\"/>\" b='[' ]> --> ?>", true},
        {bracketId, "<array>", false},
        {"<!DOCTYPE plist SYSTEM \"]> --> [\">", "<array>", false},
        {"<!DOCTYPE plist SYSTEM ']> --> [\"'>", "<array><!-- <array> -->", false},
        {"<!DOCTYPE plist [ <!ENTITY x \"]>\"> ]>", "<array>", true},
        {"<?xml version=\"1.0\"?><?pi a=\"]>\" b='[' c=\"-->\" d=\"/>\"?>", "<array>", true},
    };

    struct Case {
        const char* name;
        std::string bytes;
        const char* refusal; // null: read whole; empty: unreadable
        // Expected nodes and depth of the value read, as nodesAndDepth counts them.
        std::pair<size_t, size_t> nodesAndDepth;
    } cases[] = {
        {"binary dictionaries, 8 levels of 10 references",
         test::expandingBinaryList(ListObject::Dictionary, 8, 10),
         "more than 250000 nodes when expanded",
         {}},
        {"binary arrays, 8 levels of 10 references",
         test::expandingBinaryList(ListObject::Array, 8, 10),
         "more than 250000 nodes when expanded",
         {}},
        {"binary text shared past 32 MiB",
         sharedText(513),
         "more than 33554432 bytes of text and data when expanded",
         {}},
        {"one node past the budget", atTheBudget(1), "more than 250000 nodes when expanded", {}},
        {"XML nested 100,000 deep", test::nestedXmlList(100000), "nesting deeper than 512 levels", {}},
        {"binary nested 100,000 deep", test::nestedBinaryList(100000), "nesting deeper than 512 levels", {}},
        {"XML nested 513 deep", test::nestedXmlList(513), "nesting deeper than 512 levels", {}},
        {"binary nested 513 deep", test::nestedBinaryList(513), "nesting deeper than 512 levels", {}},
        {"XML nested 513 deep past closers in comments and CDATA",
         hiddenClosers,
         "nesting deeper than 512 levels",
         {}},
        {"XML nested 512 deep", test::nestedXmlList(512), nullptr, {513, 512}},
        {"binary nested 512 deep", test::nestedBinaryList(512), nullptr, {513, 512}},
        {"binary arrays, 5 levels of 10 references",
         test::expandingBinaryList(ListObject::Array, 5, 10),
         nullptr,
         {111111, 5}},
        {"exactly the node budget", atTheBudget(0), nullptr, {250000, 2}},
        {"binary text shared up to 32 MiB", sharedText(512), nullptr, {513, 1}},
        {"realistic settings", written(settings), nullptr, nodesAndDepth(settings)},
        {"realistic stylesheet", written(stylesheet), nullptr, nodesAndDepth(stylesheet)},
    };
    // Moved into a vector so the quoted and shape cases can follow. Five levels of ten references
    // give 1 + 10 + 100 + 1,000 + 10,000 + 100,000 = 111,111 nodes at depth 5, while eight levels
    // would pass 111 million, far beyond 250,000.
    std::vector<Case> all(std::make_move_iterator(std::begin(cases)),
                          std::make_move_iterator(std::end(cases)));
    // Each quoted shape is tried one level past the limit and at it: refused shapes give an empty
    // reason at both depths, the others read at 512 and name the nesting at 513.
    for (const auto& [prolog, open, refused] : quoted) {
        all.push_back({"quoted, 513 deep",
                       nested(prolog, open, 513),
                       refused ? "" : "nesting deeper than 512 levels",
                       {}});
        all.push_back({"quoted, 512 deep", nested(prolog, open, 512), refused ? "" : nullptr, {513, 512}});
    }
    // Shapes that would be costly if the markup were read before being refused; each expected
    // reason shows which check comes first. With a bracket in a public id the list is unreadable
    // at once; in a system id it is read, so 5,000,000 trues of 7 bytes make 35 MB, past
    // 33,554,432 bytes, and 250,000 trues plus their array make 250,001 nodes.
    Case shapes[] = {
        {"249,000 nested arrays whose attribute holds />", nested("", "<array a=\"/>\">", 249000), "", {}},
        {"1,000,000 nested arrays behind [ in a DOCTYPE id",
         nested(bracketId, "<array>", 1000000),
         "nesting deeper than 512 levels",
         {}},
        {"1,000,000 nested arrays behind [ in a public id",
         nested(bracketPublicId, "<array>", 1000000),
         "",
         {}},
        {"250,001 values behind [ in a public id", many(bracketPublicId, 250001), "", {}},
        {"5,000,000 values behind [ in a DOCTYPE id",
         many(bracketId, 5000000),
         "more than 33554432 bytes of XML",
         {}},
        {"250,000 values behind [ in a DOCTYPE id", many(bracketId, 250000), "more than 250000 nodes", {}},
        {"249,999 values behind [ in a DOCTYPE id", many(bracketId, 249999), nullptr, {250000, 1}},
        // Markup outside the grammar is refused at once, whatever its shape.
        {"300,000 attributes on one tag", attributes("<plist", 1, 300000) + "><true/></plist>", "", {}},
        {"a namespace", "<plist xmlns:n=\"u\"><true/></plist>", "", {}},
        {"100 keys of 100 attributes",
         "<plist><dict>" + repeated(attributes("<key", 0, 100) + ">k</key><true/>", 100) + "</dict></plist>",
         "",
         {}},
        {"5,000 distinct attribute names",
         [&] {
             // 50 keys of 100 attributes each, named a0 to a4999 with none repeated.
             std::string out = "<plist><dict>";
             for (int i = 0; i < 50; ++i)
                 out += attributes("<key", i * 100, 100) + ">k</key><true/>";
             return out + "</dict></plist>";
         }(),
         "",
         {}},
        {"wrappers in a dictionary",
         "<plist><dict>" + repeated("<plist>", 1000) + repeated("<key>k</key><true/>", 1000) +
             repeated("</plist>", 1000) + "</dict></plist>",
         "",
         {}},
        {"wrappers around a value",
         repeated("<plist>", 1000) + "<true/>" + repeated("</plist>", 1000),
         "",
         {}},
        {"a byte-order mark", "\xEF\xBB\xBF" + written(settings), nullptr, nodesAndDepth(settings)},
        // Each value's entities cost its length: 256 KiB of "&" as the runtime writes it, and
        // 1 MiB of a character reference.
        {"a text of 256 KiB of &amp;",
         written(Value(Array::create({Value(std::string(1 << 18, '&'))}))),
         nullptr,
         {2, 1}},
        {"a text of 1 MiB of character references",
         "<plist><key>" + repeated("&#x1F600;", 1 << 17) + "</key></plist>",
         nullptr,
         {1, 0}},
        // Comments, CDATA and texts take what length they need.
        {"a text, a comment and CDATA of 1 MiB each",
         "<plist><!--" + std::string(1 << 20, 'c') + "--><array><string>" + std::string(1 << 20, 't') +
             "</string><string><![CDATA[" + std::string(1 << 20, 'c') + "]]></string></array></plist>",
         nullptr,
         {3, 1}},
        {"32 MiB",
         "<plist><true/></plist><!--" + std::string(kPropertyListMaxBytes - 29, 'c') + "-->",
         nullptr,
         {1, 0}},
        {"one byte more",
         "<plist><true/></plist><!--" + std::string(kPropertyListMaxBytes - 28, 'c') + "-->",
         "more than 33554432 bytes of XML",
         {}},
    };
    // The last two shapes sit on the byte cap: 26 bytes of tags and comment opener, the filler and
    // the 3-byte closer make exactly kPropertyListMaxBytes, then one byte more.
    all.insert(all.end(), std::make_move_iterator(std::begin(shapes)),
               std::make_move_iterator(std::end(shapes)));
    for (const Case& c : all) {
        SCOPED_TRACE(c.name);
        // Seeded so that both a named reason and an empty one are shown to be written by the
        // reader.
        std::string refusal = "unset";
        std::optional<Value> read = parsePropertyList(c.bytes, &refusal);
        // A null expected reason means the bytes must be read; any other, empty included, means
        // refused with exactly that reason.
        if (c.refusal) {
            EXPECT_FALSE(read);
            EXPECT_EQ(refusal, c.refusal);
            continue;
        }
        ASSERT_TRUE(read);
        EXPECT_EQ(refusal, "");
        EXPECT_EQ(nodesAndDepth(*read), c.nodesAndDepth);
    }
    // What the runtime writes it reads back the same, and refuses to write what it would refuse.
    EXPECT_EQ(parsePropertyList(written(settings)), settings);
    EXPECT_EQ(parsePropertyList(written(stylesheet)), stylesheet);
    Value tooDeep("x");
    // 512 wraps give 512 levels of arrays around a text, the deepest a list may hold; one more
    // wrap makes 513.
    for (int i = 0; i < 512; ++i)
        tooDeep = Value(Array::create({tooDeep}));
    std::string refusal;
    EXPECT_TRUE(canStoreInPropertyList(tooDeep, &refusal));
    tooDeep = Value(Array::create({tooDeep}));
    EXPECT_FALSE(canStoreInPropertyList(tooDeep, &refusal));
    EXPECT_EQ(refusal, "nesting deeper than 512 levels");
    // Nor what it would write as more XML than a read takes: "&" is written as "&amp;".
    EXPECT_TRUE(canStoreInPropertyList(Value(std::string(kPropertyListMaxBytes - 1024, 't')), &refusal));
    EXPECT_EQ(refusal, "");
    // 7 MiB of "&" becomes 35 MiB as "&amp;", past the 32 MiB cap, though the value itself is far
    // smaller.
    EXPECT_FALSE(canStoreInPropertyList(Value(Array::create({Value(std::string(7 << 20, '&'))})), &refusal));
    EXPECT_EQ(refusal, "more than 33554432 bytes of XML");
    // Base64 turns 25 MiB of data into about 33.3 MiB of text, past the cap.
    EXPECT_FALSE(canStoreInPropertyList(Value(Data::create(std::string(25 << 20, 'd'))), &refusal));
    EXPECT_EQ(refusal, "more than 33554432 bytes of XML");
}

// A list keeps a date as 32-bit whole seconds from 2001: those it can hold come back to the
// second (the part before 2001 counted down, not toward zero); the others are refused rather
// than written as some other day.
TEST(PropertyList, WritesTheDatesItCanHoldAndRefusesTheRest) {
    test::TempFolder folder("zyrax-plist");
    const std::string file = (folder.path() / "dates.plist").string();
    // Unix seconds at the start of 2001, the epoch a list counts its dates from.
    const double since2001 = 978307200;
    struct Case {
        const char* name;
        double seconds;
        const char* readBack; // null: refused
    } cases[] = {
        {"whole second", 1300000000, "2011-03-13 07:06:40 +0000"},
        {"half a second before 2001", since2001 - 0.5, "2000-12-31 23:59:59 +0000"},
        {"first second it holds", since2001 - 2147483648.0, "1932-12-13 20:45:52 +0000"},
        {"past its last second", since2001 + 2147483648.0, nullptr},
        {"before its first second", since2001 - 2147483649.0, nullptr},
        {"far future", 1e300, nullptr},
        {"invalid date", std::nan(""), nullptr},
    };
    // Held dates are whole 32-bit seconds from 2001: −2,147,483,648 is the first, +2,147,483,648
    // one past the last. Half a second before 2001 goes down to 23:59:59 rather than toward
    // midnight.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Value list(Dictionary::create({{"when", Value(Date{c.seconds})}}));
        // The writer fails exactly where canStoreInPropertyList refuses, so no refused date
        // reaches the file.
        EXPECT_EQ(canStoreInPropertyList(list), c.readBack != nullptr);
        ASSERT_EQ(writePropertyList(file, list), c.readBack != nullptr);
        if (!c.readBack) continue;
        std::optional<Value> read = readPropertyList(file);
        ASSERT_TRUE(read);
        // The date reads back as UTC text, to the second.
        EXPECT_EQ(read->dictionary().get("when").description(), c.readBack);
    }
}

// A list is read from a regular file only, opened without blocking and read no further than
// the cap: a named pipe or a link to a device is unreadable at once, a file past the cap is
// refused before it is read, and one at the cap is read.
TEST(PropertyList, ReadsOnlyRegularFilesUpToTheCap) {
    test::TempFolder folder("zyrax-plist");
    auto path = [&](const char* name) { return (folder.path() / name).string(); };
    // A pipe with no writer would block a plain open; the reader must return at once.
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    // A link to a device that never ends and is not a regular file.
    std::filesystem::create_symlink("/dev/zero", path("zero"));
    // A list, then zeros (no disk taken) up to size: a read stops at the end of the list.
    auto sized = [&](const char* name, size_t size) {
        std::ofstream(path(name), std::ios::binary) << "<plist><true/></plist>";
        // Growing the file pads it with zeros after the list.
        std::filesystem::resize_file(path(name), size);
        return path(name);
    };
    struct Case {
        const char* name;
        std::string path;
        bool read;
        const char* refusal;
    } cases[] = {
        {"a named pipe", path("pipe"), false, ""},
        {"a link to /dev/zero", path("zero"), false, ""},
        {"a file past the cap", sized("large", kPropertyListMaxBytes + 1), false,
         "a file of more than 33554432 bytes"},
        {"a file at the cap", sized("cap", kPropertyListMaxBytes), true, ""},
    };
    // Unreadable paths give an empty reason, the oversized file names the cap, and the file at the
    // cap reads as true, its zero padding ignored.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string refusal = "unset";
        std::optional<Value> read = readPropertyList(c.path, &refusal);
        EXPECT_EQ(read.has_value(), c.read);
        if (read) {
            EXPECT_EQ(*read, Value(true));
        }
        EXPECT_EQ(refusal, c.refusal);
    }
}

} // namespace
} // namespace zy
