#include "Classes/script/QuorlContext.h"
#include "Classes/services/XmlDocument.h"
#include "Classes/services/ZyDOMProxy.h"
#include "Classes/services/ZyNetworkHTTPClientProxy.h"
#include "ServicesTestSupport.h"
#include "platform/base/Log.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>

namespace zy {
namespace {

using namespace zy::test;

const char* kFeed = R"(<?xml version="1.0"?>
<!DOCTYPE feed [<!ENTITY brand "Velmora">]>
<feed xmlns="http://www.w3.org/2005/Atom" xmlns:media="http://search.yahoo.com/mrss/">
  <title>Photos from &brand;</title>
  <!-- a comment -->
  <entry id="e1" kind="photo"><title>First</title><media:thumbnail url="t1.jpg"/></entry>
  <entry id="e2"><title><![CDATA[Second <b>]]></title><a:b xmlns:a="urn:a">qualified</a:b></entry>
</feed>)";

// Replies of a loopback server read as responseXML; /count counts what hostile documents
// try to fetch.
class XmlTest : public ServicesTest {
protected:
    void SetUp() override {
        ServicesTest::SetUp();
        auto& s = m_server.server();
        s.Get(R"(/doc/(\w+))", [this](const httplib::Request& q, httplib::Response& r) {
            std::lock_guard guard(m_mutex);
            r.set_content(m_replies[q.matches[1]], "application/xml; charset=utf-8");
        });
        s.Get(R"(/count.*)", [this](const httplib::Request&, httplib::Response& r) {
            ++m_fetched;
            r.set_content("<!ENTITY leak \"FETCHED\">", "text/plain");
        });
        m_server.start();
        reply("feed", kFeed);
        run("var root = '" + m_server.url("/") +
            "';"
            "function xml(name) { var c = Network.createHTTPClient(); c.open('GET', root + 'doc/' + name, "
            "false);"
            "  c.send(); return c.responseXML; }"
            "var doc = xml('feed');");
    }
    void TearDown() override {
        ServicesTest::TearDown();
        m_server.stop();
        XmlDocument::setMaxBytes(32u * 1024 * 1024);
        XmlDocument::setMaxTreeBytes(256u << 20);
    }
    void reply(const std::string& name, std::string body) {
        std::lock_guard guard(m_mutex);
        m_replies[name] = std::move(body);
    }
    std::string value(const std::string& expression) { return attempt(bridge(), expression); }

    zytest::LocalHttpServer m_server;
    std::mutex m_mutex;
    std::map<std::string, std::string> m_replies;
    std::atomic<int> m_fetched{0};
};

TEST_F(XmlTest, WalksTheDocument) {
    const std::pair<const char*, const char*> cases[] = {
        {"doc.nodeType", "1"},
        {"doc.documentElement.nodeName", "feed"},
        {"doc.documentElement.parentNode.nodeType", "9"},
        {"doc.documentElement.parentNode.parentNode", "null"},
        {"doc.getElementsByTagName('nothing')", "null"},
        {"doc.getElementsByTagName('entry').length", "2"},
        {"doc.getElementsByTagName('thumbnail').item(0).getAttribute('url')", "t1.jpg"},
        {"doc.getElementsByTagName('media:thumbnail').length", "1"},
        {"doc.getElementsByTagName('a:b').item(0).text", "qualified"},
        {"doc.getElementsByTagName('*')", "null"},
        {"doc.getElementsByTagName('title').item(0).text", "Photos from Velmora"},
        {"doc.getElementsByTagName('title').item(2).firstChild.nodeType", "3"},
        {"doc.getElementsByTagName('title').item(2).text", "Second <b>"},
        {"doc.getElementsByTagName('title').item(5)", "null"},
        {"doc.getElementsByTagName('title').item(-1)", "null"},
        {"doc.getElementById('e1').nodeValue", "null"},
        {"doc.getElementById('e1').text", "First"},
        {"doc.getElementById('e1').tagName", "entry"},
        {"doc.getElementById('e1').namespaceURI", "http://www.w3.org/2005/Atom"},
        {"doc.getElementById('e2').getElementsByTagName('entry')", "null"},
        {"doc.getElementById('e2').previousSibling.getAttribute('id')", "e1"},
        {"doc.documentElement.childNodes.length", "4"},
        {"doc.documentElement.childNodes.item(1).nodeType", "8"},
        {"doc.getElementById('e1').attributes.length", "2"},
        {"doc.getElementById('e1').attributes.item(1).nodeValue", "photo"},
        {"doc.getElementById('e1').attributes.item(2)",
         "threw: Value passed to function exceeds allowed range"},
        {"doc.getElementById('e1').attributes.getNamedItem('none').nodeName", "null"},
        {"doc.firstChild.firstChild.attributes.length", "0"},
        {"doc.evaluate('//_def_ns:entry').length", "2"},
        {"doc.evaluate('//@kind').item(0).value", "photo"},
        {"doc.evaluate('//@kind').item(0).ownerElement.getAttribute('id')", "e1"},
        {"doc.evaluate('count(//*)')", "null"},
        {"doc.evaluate('//[')", "null"},
        {"doc.evaluate('/_def_ns:feed/namespace::media').item(0).nodeType", "7"},
        {"doc.evaluate('/_def_ns:feed/namespace::media').item(0).nodeValue", "http://search.yahoo.com/mrss/"},
        {"doc.getElementById('e1').ownerDocument.documentElement.nodeName", "feed"},
        {"doc.getElementById('e1').ownerDocument.nodeName", "null"},
        {"doc.getElementById('e1').hasChildNodes()", "true"},
        {"doc.getElementById('e1').appendChild(doc)", "threw: mutation not supported"},
        {"doc.getElementById('e1').getAttribute(3)", "threw: Invalid type passed to function"},
        {"doc.getElementById('e1').firstChild.XMLString", "<title>First</title>"},
        {"doc.equals(doc) + ' ' + doc.equals(xml('feed'))", "true false"},
    };
    for (const auto& [expression, expected] : cases) {
        std::string got = value(expression);
        if (std::string_view(expected).starts_with("threw: "))
            EXPECT_EQ(got.rfind(expected, 0), 0u) << expression << " gave " << got;
        else
            EXPECT_EQ(got, expected) << expression;
    }
}

TEST_F(XmlTest, SetAttributeAddsOnlyNewNamesAndCopiesStayApart) {
    EXPECT_EQ(
        value(
            "(function () { var e = doc.getElementById('e1'); e.setAttribute('kind', 'x');"
            " e.setAttribute('seen', 2); e.setAttribute('other', null);"
            " return [e.getAttribute('kind'), e.getAttribute('seen'), e.hasAttribute('other')].join(); })()"),
        "photo,2,false");
    EXPECT_EQ(
        value("doc.getElementById('e1').setAttribute('a')").rfind("threw: Invalid number of arguments", 0),
        0u);
    EXPECT_EQ(value("(function () { var copy = doc.getElementById('e1').ownerDocument;"
                    " copy.getElementById('e1').setAttribute('only', 'copy');"
                    " return [copy.getElementById('e1').getAttribute('only'),"
                    " doc.getElementById('e1').getAttribute('only')].join('/'); })()"),
              "copy/");
}

TEST_F(XmlTest, ArgumentsNeverBecomeXPath) {
    reply("ids", R"(<r><a id="x' or '1'='1">quote</a><a id="a'b&quot;c">both</a><b id="plain"/></r>)");
    run("var ids = xml('ids');");
    EXPECT_EQ(value("ids.getElementById(\"x' or '1'='1\").text"), "quote");
    EXPECT_EQ(value("ids.getElementById('a\\'b\"c').text"), "both");
    EXPECT_EQ(value("ids.getElementById(\"nothing' or '1'='1\")"), "null");
    EXPECT_EQ(value("doc.getElementsByTagName(\"entry'] | //*[local-name()='title\")"), "null");
}

TEST_F(XmlTest, HostileRepliesAreRefusedOrLeftUnexpanded) {
    std::string url = m_server.url("/count");
    std::string file = (m_root / "secret.txt").string();
    std::ofstream(file) << "SECRET-FILE-TEXT";
    auto nested = [](int depth) {
        std::string open, close;
        for (int i = 0; i < depth; ++i) {
            open += "<d>";
            close += "</d>";
        }
        return open + close;
    };
    struct Case {
        std::string name, body, expected;
    };
    const Case cases[] = {
        {"dtd", "<!DOCTYPE r SYSTEM \"" + url + "\"><r>x</r>", "1"},
        {"general", "<!DOCTYPE r [<!ENTITY e SYSTEM \"" + url + "\">]><r>&e;</r>", "1"},
        {"file", "<!DOCTYPE r [<!ENTITY e SYSTEM \"file://" + file + "\">]><r>&e;</r>", "1"},
        {"param", "<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + url + "\"> %p;]><r>x</r>", "1"},
        {"deep", nested(258), "threw: Excessive depth"},
        {"deepok", nested(257), "257"},
        {"sjis", "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><r>\xe3\x81\x82</r>", "1"},
        {"canvas", "[{\"name\":\"canvas\"}]", "threw: Start tag expected, '<' not found"},
        // First bytes that would pass for UCS-4 are read as UTF-8 all the same.
        {"ucs4", std::string("\0\0\0<\0\0\0r\0\0\0/\0\0\0>", 16), "threw: Document is empty"},
    };
    for (const Case& c : cases) {
        reply(c.name, c.body);
        std::string got = value(
            "(function () { var d = xml('" + c.name +
            "'); var r = d.documentElement; var a = r.getAttribute('a');"
            " return a !== null ? a.length : (r.text.indexOf('SECRET') >= 0 || r.text.indexOf('FETCHED') >= 0"
            " ? 'leaked' : d.getElementsByTagName(r.nodeName).length); })()");
        if (c.expected.starts_with("threw: "))
            EXPECT_EQ(got.rfind(c.expected, 0), 0u) << c.name << " gave " << got;
        else
            EXPECT_EQ(got, c.expected) << c.name;
    }
    EXPECT_EQ(value("xml('sjis').documentElement.text"), "\xe3\x81\x82");
    EXPECT_EQ(m_fetched.load(), 0);
}

// A reply whose tree would cost far more than its text (one node per entity reference, or
// entities expanding past the limit or in a loop, a tree past its budget, or a text, a value
// or the whole text over its size limit) is refused: responseXML is null and a warning says
// why, in words of our own; parseString reports it. A document that uses entities as documents
// do parses whole, as does one whose tree comes near its budget.
TEST_F(XmlTest, CostlyRepliesAreRefusedWithAWarning) {
    auto repeat = [](const std::string& unit, int times) {
        std::string out;
        for (int i = 0; i < times; ++i)
            out += unit;
        return out;
    };
    auto laughs = [] {
        std::string dtd = "<!DOCTYPE l [<!ENTITY l0 \"lol\">";
        for (int i = 1; i < 10; ++i)
            dtd += "<!ENTITY l" + std::to_string(i) + " \"" + [&] {
                std::string refs;
                for (int j = 0; j < 10; ++j)
                    refs += "&l" + std::to_string(i - 1) + ";";
                return refs;
            }() + "\">";
        return dtd + "]><l>&l9;</l>";
    };
    // Empty elements cost about 34 times their text: some 64 MiB of tree (the budget, lowered
    // here) for each 1.9 MB of them.
    const int kEmptyPastTheBudget = 600000, kEmptyWithinTheBudget = 400000;
    const std::string dtd = "<!DOCTYPE r [<!ENTITY a \"x\"><!ENTITY brand \"Velmora\">"
                            "<!ENTITY big \"" +
                            std::string(1000, 'x') + "\">]>";
    std::string entries;
    for (int i = 0; i < 500; ++i)
        entries += "<t n=\"&brand;\">&brand; " + std::to_string(i) + "</t>";
    struct Case {
        std::string name, body;
        const char* warning; // null: parsed
        size_t maxBytes = 32u << 20;
    } cases[] = {
        {"textrefs", dtd + "<r>" + repeat("&a;", 100000) + "</r>", "XML entity references exceed the limit"},
        {"attrrefs", dtd + "<r>" + repeat("<e v=\"" + repeat("&a;&amp;", 500) + "\"/>", 200) + "</r>",
         "XML entity references exceed the limit"},
        {"bigtext", dtd + "<r>" + repeat("&big;", 2000) + "</r>", "XML entity expansion exceeds the limit"},
        {"bigattr", dtd + "<r a=\"" + repeat("&big;", 2000) + "\"/>",
         "XML entity expansion exceeds the limit"},
        {"large", "<r>" + std::string(100, 'x') + "</r>",
         "XML document too large (more than 64 bytes: 107 bytes of text)", 64},
        {"flat", "<r>" + repeat("<a/>", kEmptyPastTheBudget) + "</r>",
         "XML document tree exceeds the limit (more than 67108864 bytes for 2400007 bytes of text)"},
        {"laughs", laughs(), "XML entity expansion exceeds the limit"},
        {"loop", "<!DOCTYPE r [<!ENTITY a \"&b;\"><!ENTITY b \"&a;\">]><r>&a;</r>",
         "XML entity expansion exceeds the limit"},
        {"longattr", "<r a=\"" + std::string(10000001, 'x') + "\"/>",
         "XML attribute value exceeds the limit (more than 10000000 bytes)"},
        {"longtext", "<r>" + std::string(10000001, 'x') + "</r>",
         "XML text exceeds the limit (more than 10000000 bytes)"},
        {"ordinary", dtd + "<r a=\"" + repeat("&big;", 100) + "\">" + entries + "</r>", nullptr},
        {"nearbudget",
         dtd + "<r a=\"" + repeat("&big;", 100) + "\">" + entries + repeat("<a/>", kEmptyWithinTheBudget) +
             "</r>",
         nullptr},
    };
    for (const Case& c : cases) {
        reply(c.name, c.body);
        XmlDocument::setMaxBytes(c.maxBytes);
        XmlDocument::setMaxTreeBytes(64u << 20);
        LogCapture log;
        std::string got = value("(function () { var d = xml('" + c.name +
                                "'); if (d === null) return 'null'; var t = d.getElementsByTagName('t');"
                                " return [d.documentElement.getAttribute('a').length, t.length,"
                                " t.item(499).text, t.item(499).getAttribute('n')].join(); })()");
        if (c.warning) {
            EXPECT_EQ(got, "null") << c.name;
            EXPECT_TRUE(log.contains(std::string("[WARN] responseXML is null: ") + c.warning))
                << c.name << ": " << log.text();
            run("var text = (function () { var c = Network.createHTTPClient();"
                " c.open('GET', root + 'doc/" +
                c.name + "', false); c.send(); return c.responseText; })();");
            EXPECT_EQ(value("doc.parseString(text)").rfind(std::string("threw: ") + c.warning, 0), 0u)
                << c.name;
        } else {
            EXPECT_EQ(got, "100000,500,Velmora 499,Velmora") << c.name;
            EXPECT_FALSE(log.contains("[WARN]")) << log.text();
        }
    }
}

// Shapes libxml2 takes time over out of proportion to their text (attributes compared pairwise
// within an element, prefixes looked up through every declaration in scope, declared values
// compared pairwise within a group, distinct names each added along a longer chain) are refused
// before that time is spent, each on the far side of its bound; on the near side, and ordinary
// data documents of some megabytes whose tree is dozens of times their text, parse whole.
// Behind an error (a '<' in a value, ahead of the shape or holding it), libxml2 would go on with
// no limit of ours running: the parse ends at the error, which is the reason, whatever follows.
TEST_F(XmlTest, ShapesAreParsedOrRefusedByTheirCost) {
    auto repeat = [](const std::string& unit, int times) {
        std::string out;
        out.reserve(unit.size() * static_cast<size_t>(times));
        for (int i = 0; i < times; ++i)
            out += unit;
        return out;
    };
    // Attributes a<from>.. and declarations of the prefixes p<from>..; quoted by `q`.
    auto attributes = [](int from, int to, char q = '"') {
        std::string out;
        for (int i = from; i < to; ++i)
            out += " a" + std::to_string(i) + "=" + q + "v" + q;
        return out;
    };
    auto prefixes = [](int from, int to) {
        std::string out;
        for (int i = from; i < to; ++i)
            out += " xmlns:p" + std::to_string(i) + "=\"urn:" + std::to_string(i) + "\"";
        return out;
    };
    auto declared = [](int count) {
        std::string out = "<!DOCTYPE r [<!ATTLIST e";
        for (int i = 0; i < count; ++i)
            out += " a" + std::to_string(i) + " CDATA \"v\"";
        return out + ">]>";
    };
    // Attributes of r, each of the values v0..v<values - 1>.
    auto enumerated = [](int attributes, int values) {
        std::string group = " (v0";
        for (int i = 1; i < values; ++i)
            group += "|v" + std::to_string(i);
        std::string out = "<!DOCTYPE r [<!ATTLIST r";
        for (int i = 0; i < attributes; ++i)
            out += " a" + std::to_string(i) + group + ") #IMPLIED";
        return out + ">]><r a0=\"v5\"/>";
    };
    auto names = [](int count) {
        std::string out = "<r>";
        for (int i = 0; i < count; ++i)
            out += "<n" + std::to_string(i) + "/>";
        return out + "</r>";
    };
    // Distinct three-letter codes, as texts or values.
    auto codes = [](int count, bool values) {
        const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
        std::string out = "<t>";
        for (int i = 0; i < count; ++i) {
            std::string code = {letters[i % 52], letters[i / 52 % 52], letters[i / 2704]};
            out += values ? "<c v=\"" + code + "\"/>" : "<c>" + code + "</c>";
        }
        return out + "</t>";
    };
    auto ids = [](int count) {
        std::string out = "<r>";
        for (int i = 0; i < count; ++i)
            out += "<e xml:id=\"i" + std::to_string(i) + "\"/>";
        return out + "</r>";
    };
    // The shape behind an error: ahead of it, or inside the value that has it.
    auto hidden = [](const std::string& shape) { return "<z><e a='<'/>" + shape + "</z>"; };
    auto inside = [](const std::string& shape) { return "<z><e a='<" + shape + "'/></z>"; };
    const std::string unescaped = "Unescaped '<' not allowed in attributes values";
    const std::string attributeLimit = "XML attributes exceed the limit (more than 1000 on one element)";
    const std::string namesLimit = "XML names exceed the limit (more than 50000 distinct names and IDs)";
    std::string facts; // a few hundred prefixes, as a financial report's facts use them
    for (int i = 0; i < 20000; ++i)
        facts += "<p" + std::to_string(i % 300) + ":f p0:c=\"c" + std::to_string(i) + "\">" +
                 std::to_string(i) + "</p" + std::to_string(i % 300) + ":f>";
    enum Ends { Parsed, Refused, Broken };
    struct Case {
        std::string name, body;
        std::string read;     // statements that read the document d and return a value
        std::string expected; // its value, the warning, or the error
        Ends ends = Parsed;
    } cases[] = {
        {"attributes", "<r" + attributes(0, 500) + prefixes(0, 500) + "/>",
         "return d.documentElement.attributes.length + ' ' + d.documentElement.getAttribute('a499');",
         "500 v"},
        {"attributes1001", "<r" + attributes(0, 501) + prefixes(0, 500) + "/>", "", attributeLimit, Refused},
        {"entity1001", "<!DOCTYPE r [<!ENTITY e \"&#60;e" + attributes(0, 1001, '\'') + "/>\">]><r>&e;</r>",
         "", attributeLimit, Refused},
        {"declared1001", declared(1001) + "<r/>", "",
         "XML attribute declarations exceed the limit (more than 1000 for one element)", Refused},
        {"defaulted250", declared(1000) + "<r>" + repeat("<e/>", 250) + "</r>",
         "return d.getElementsByTagName('e').length;", "250"},
        {"defaulted251", declared(1000) + "<r>" + repeat("<e/>", 251) + "</r>", "",
         "XML attributes exceed the limit (more than 125000000 pairs within elements)", Refused},
        {"scope1000", "<r" + prefixes(0, 500) + "><s" + prefixes(500, 1000) + "><p999:a p0:x=\"1\"/></s></r>",
         "return d.getElementsByTagName('p999:a').item(0).attributes.item(0).nodeValue;", "1"},
        {"scope1001", "<r" + prefixes(0, 500) + "><s" + prefixes(500, 1001) + "><p999:a p0:x=\"1\"/></s></r>",
         "", "XML namespace declarations exceed the limit (more than 1000 in scope)", Refused},
        // The root looks its 1000 prefixes up 1001 times, each element after it 1000 times.
        {"lookups", "<r" + prefixes(0, 1000) + ">" + repeat("<p999:a/>", 248999) + "</r>",
         "return d.documentElement.lastChild.nodeName;", "p999:a"},
        {"lookupsPast", "<r" + prefixes(0, 1000) + ">" + repeat("<p999:a/>", 249000) + "</r>", "",
         "XML namespace lookups exceed the limit (more than 250000000 declarations searched)", Refused},
        {"values1000", enumerated(1, 1000), "return d.documentElement.getAttribute('a0');", "v5"},
        {"values1001", enumerated(1, 1001), "",
         "XML declaration exceeds the limit (more than 1000 values in one group)", Refused},
        {"valuePairs", enumerated(250, 1000), "return d.documentElement.getAttribute('a0');", "v5"},
        {"valuePairsPast", enumerated(251, 1000), "",
         "XML declarations exceed the limit (more than 125000000 pairs of values within groups)", Refused},
        {"names", names(45000), "return d.documentElement.lastChild.nodeName;", "n44999"},
        {"namesPast", names(50000), "", namesLimit, Refused},
        // Some 60,000 of them, 600 KB: texts and values are not names.
        {"codeTexts", codes(60000, false),
         "var c = d.getElementsByTagName('c'); return c.length + ' ' + c.item(59999).text;", "60000 rJW"},
        {"codeValues", codes(60000, true),
         "var c = d.getElementsByTagName('c'); return c.length + ' ' + c.item(59999).getAttribute('v');",
         "60000 rJW"},
        {"ids", ids(45000), "return d.getElementsByTagName('e').length;", "45000"},
        {"idsPast", ids(50001), "", namesLimit, Refused},
        {"hiddenAttributes", hidden("<r" + attributes(0, 501) + prefixes(0, 500) + "/>"), "", unescaped,
         Broken},
        {"insideAttributes", inside("<r" + attributes(0, 501) + prefixes(0, 500) + "/>"), "", unescaped,
         Broken},
        {"hiddenScope", hidden("<r" + prefixes(0, 500) + "><s" + prefixes(500, 1001) + "><p999:a/></s></r>"),
         "", unescaped, Broken},
        {"insideScope", inside("<r" + prefixes(0, 500) + "><s" + prefixes(500, 1001) + "><p999:a/></s></r>"),
         "", unescaped, Broken},
        {"hiddenNames", hidden(names(50000)), "", unescaped, Broken},
        {"insideNames", inside(names(50000)), "", unescaped, Broken},
        // libxml2's own limits past the error do not answer for it either.
        {"hiddenLongName", hidden("<" + std::string(60000, 'n') + "/>"), "", unescaped, Broken},
        {"facts", "<r" + prefixes(0, 300) + ">" + facts + "</r>",
         "var f = d.getElementsByTagName('f'); return f.length + ' ' + f.item(19999).text;", "20000 19999"},
        // 12 MB of text in two texts, neither near the limit of one; the declared encoding is
        // ignored as ever.
        {"twoTexts",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r><p>\xc3\xa9" + std::string(6000000, 'x') +
             "</p><p>" + std::string(6000000, 'y') + "</p></r>",
         "var p = d.getElementsByTagName('p'); return [p.length, p.item(0).text.length, "
         "p.item(0).text.charAt(0),"
         " p.item(1).text.length].join(' ');",
         "2 6000001 \xc3\xa9 6000000"},
        // 4 MB of points: some 140 MB of tree.
        {"points", "<r>" + repeat("<pt x=\"12\" y=\"34\"/>", 210000) + "</r>",
         "var p = d.getElementsByTagName('pt'); return p.length + ' ' + p.item(209999).getAttribute('y');",
         "210000 34"},
    };
    for (const Case& c : cases) {
        reply(c.name, c.body);
        LogCapture log;
        std::string got =
            value("(function () { var d = xml('" + c.name + "'); if (d === null) return 'null'; " +
                  (c.ends == Parsed ? c.read : "return 'parsed';") + " })()");
        if (c.ends == Parsed) {
            EXPECT_EQ(got, c.expected) << c.name;
            EXPECT_FALSE(log.contains("[WARN]")) << c.name << ": " << log.text();
            continue;
        }
        if (c.ends == Broken) {
            EXPECT_EQ(got.rfind("threw: " + c.expected, 0), 0u) << c.name << " gave " << got;
        } else {
            EXPECT_EQ(got, "null") << c.name;
            EXPECT_TRUE(log.contains("[WARN] responseXML is null: " + c.expected))
                << c.name << ": " << log.text();
        }
        run("var text = (function () { var c = Network.createHTTPClient(); c.open('GET', root + 'doc/" +
            c.name + "', false); c.send(); return c.responseText; })();");
        EXPECT_EQ(value("doc.parseString(text)").rfind("threw: " + c.expected, 0), 0u) << c.name;
    }
}

TEST_F(XmlTest, NodesOutliveTheirDocumentsProxies) {
    reply("other", "<other/>");
    EXPECT_EQ(
        value("(function () { var d = xml('feed'); var list = d.getElementsByTagName('entry');"
              " var e = d.getElementById('e2'); var ns = d.evaluate('/_def_ns:feed/namespace::*').item(0);"
              " d.parseString('<other/>'); d = null;"
              " return [list.item(1).getAttribute('id'), e.firstChild.text, ns.nodeValue.length > 0,"
              " xml('other').documentElement.nodeName].join(); })()"),
        "e2,Second <b>,true,other");
    run("var keep = doc.getElementsByTagName('title'); doc.parseString('<x/>');");
    std::fflush(nullptr);
    EXPECT_EQ(value("keep.item(0).text + ' ' + doc.documentElement.nodeName"), "Photos from Velmora x");
    EXPECT_EQ(value("doc.parseString('<x>'), doc.nodeName").rfind("threw: ", 0), 0u);
}

// Every read of responseXML is a document of its own: those the script drops, with every
// proxy reached from them, go at its next collection; one a kept node reaches stays.
TEST_F(XmlTest, DroppedDocumentsGoAtACollectionWhileKeptNodesKeepTheirs) {
    constexpr int kReads = 40;
    run("var kept = xml('feed').getElementsByTagName('entry').item(1);"
        "var c = Network.createHTTPClient(); c.open('GET', root + 'doc/feed', false); c.send();");
    size_t before = XmlDocument::liveCount();
    ASSERT_EQ(value("(function () { var seen = 0; for (var i = 0; i < " + std::to_string(kReads) +
                    "; ++i) { var d = c.responseXML; var e = d.getElementById('e1');"
                    " var owner = e.evaluate('@id').item(0).ownerElement.ownerDocument;"
                    " seen += e.attributes.item(0).nodeValue === 'e1' &&"
                    " owner.getElementsByTagName('title').item(1).firstChild.nodeValue === 'First';"
                    " } return seen; })()"),
              std::to_string(kReads));
    QuorlContext& context = *bridge().quorlContext();
    uint64_t collections = context.collectionCount();
    context.gc();
    ASSERT_TRUE(eventually([&] { return context.collectionCount() > collections; }));
    EXPECT_LE(XmlDocument::liveCount(), before) << "documents the script dropped are still alive";
    EXPECT_EQ(value("kept.getAttribute('id') + ' ' + kept.ownerDocument.documentElement.nodeName + ' ' +"
                    " kept.parentNode.getElementsByTagName('entry').length"),
              "e2 feed 2");
}

TEST_F(XmlTest, ResponseXMLIsNullWithoutTextAndOnTheCallbackSnapshot) {
    reply("empty", "");
    EXPECT_EQ(value("xml('empty')"), "null");
    run("var seen = ''; var c = Network.createHTTPClient(); c.onload = function () {"
        " seen = this.responseXML.getElementById('e2').getAttribute('id'); };"
        " c.open('GET', root + 'doc/feed'); c.send();");
    EXPECT_EQ(waitFor("seen", "e2"), "e2");
}

// The engine hears of a tree by its size, not its text's: a dense one is tens of times its text,
// one large text about its text; and once per document, whichever proxy crosses first.
TEST(XmlDocumentSize, TheTreeIsCountedByItsNodesOnce) {
    std::string dense = "<r>";
    for (int i = 0; i < 20000; ++i)
        dense += "<a x=\"1\"/>";
    dense += "</r>";
    const std::string large = "<r>" + std::string(1 << 20, 'x') + "</r>";
    const struct {
        const std::string& text;
        double least, most; // the tree's bytes in multiples of the text
    } cases[] = {{dense, 20, 60}, {large, 1, 1.1}};
    for (const auto& c : cases) {
        std::string error;
        std::shared_ptr<XmlDocument> document = XmlDocument::parse(c.text, error);
        ASSERT_TRUE(document) << error;
        double ratio = static_cast<double>(document->treeBytes()) / static_cast<double>(c.text.size());
        EXPECT_GE(ratio, c.least);
        EXPECT_LE(ratio, c.most);
    }
    Ref<ZyDOMDocumentProxy> doc = ZyProxy::make<ZyDOMDocumentProxy>(nullptr);
    ASSERT_TRUE(doc->parse(large));
    Value root = doc->documentElement();
    auto* element = root.objectAs<ZyDOMNodeProxy>();
    ASSERT_NE(element, nullptr);
    EXPECT_GT(element->takeUncountedBytes(), large.size());
    EXPECT_EQ(doc->takeUncountedBytes(), 0u);
    EXPECT_EQ(element->takeUncountedBytes(), 0u);
    doc->destroy();
}

// Proxies reach other contexts' threads: reads and an added attribute meet only under the
// document's lock (run under the tsan preset).
TEST(XmlDocumentThreads, TwoThreadsReadWhileOneSetsAttributes) {
    std::string error;
    std::shared_ptr<XmlDocument> parsed = XmlDocument::parse("<r a=\"1\"><c>text</c></r>", error);
    ASSERT_TRUE(parsed) << error;
    Ref<ZyDOMElementProxy> root = ZyProxy::make<ZyDOMElementProxy>(nullptr);
    root->setElement(parsed, xmlDocGetRootElement(parsed->doc()));
    parsed = nullptr;
    std::atomic<int> mismatches{0};
    std::thread reader([&] {
        for (int i = 0; i < 300; ++i) {
            if (root->getAttribute(Value(Array::create({Value("a")}))).stringOr() != "1") ++mismatches;
            if (root->XMLString().stringOr().find("<c>text</c>") == std::string::npos) ++mismatches;
        }
    });
    std::thread writer([&] {
        for (int i = 0; i < 300; ++i)
            root->setAttribute(Value(Array::create({Value("n" + std::to_string(i)), Value("v")})));
    });
    reader.join();
    writer.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(root->getAttribute(Value(Array::create({Value("n299")}))).stringOr(), "v");
    root->destroy();
}

// Two script contexts, each on its thread, share one document: one reads while the other
// adds attributes (run under the tsan preset).
class XmlSharedTest : public ScriptBundleTest {};

TEST_F(XmlSharedTest, TwoContextsReadWhileOneSetsAttributes) {
    Ref<ZyDOMDocumentProxy> shared = ZyProxy::make<ZyDOMDocumentProxy>(nullptr);
    ASSERT_TRUE(shared->parse("<r a=\"1\"><c id=\"x\">text</c><c>more</c></r>"));
    auto preload = [&] {
        return Dictionary::create({{"Locale", Value(Dictionary::create({{"doc", Value(shared)}}))}});
    };
    QuorlBridge& reader = boot(write("reader.js", "var doc = Zy.Locale.doc;\n"), preload());
    QuorlBridge& writer = boot(write("writer.js", "var doc = Zy.Locale.doc;\n"), preload());
    std::string read, written;
    std::thread readerThread([&] {
        read =
            eval(reader, "(function () { var bad = 0; for (var i = 0; i < 1000; ++i) {"
                         " var r = doc.documentElement; if (r.getAttribute('a') !== '1') ++bad;"
                         " if (doc.getElementsByTagName('c').length !== 2) ++bad;"
                         " if (doc.getElementById('x').text !== 'text') ++bad;"
                         " if (r.XMLString.indexOf('<c id=\"x\">text</c>') < 0) ++bad; } return bad; })()");
    });
    std::thread writerThread([&] {
        written = eval(writer, "(function () { var r = doc.documentElement; for (var i = 0; i < 500; ++i)"
                               " r.setAttribute('n' + i, 'v'); return r.getAttribute('n499'); })()");
    });
    readerThread.join();
    writerThread.join();
    EXPECT_EQ(read, "0");
    EXPECT_EQ(written, "v");
    EXPECT_EQ(eval(reader, "doc.documentElement.attributes.length"), "501");
}

// One client that two script contexts reach (a window's beside the main one): each read is a
// document of the reading context, so neither context sees what the other did to its reads,
// also while both read at once (run under the tsan preset).
class XmlTwoContextsTest : public ScriptBundleTest {
protected:
    void SetUp() override {
        ScriptBundleTest::SetUp();
        m_server.server().Get("/feed", [](const httplib::Request&, httplib::Response& r) {
            r.set_content("<feed><entry id=\"e1\">one</entry></feed>", "application/xml");
        });
        m_server.start();
    }
    void TearDown() override {
        ScriptBundleTest::TearDown();
        m_server.stop();
    }
    zytest::LocalHttpServer m_server;
};

TEST_F(XmlTwoContextsTest, EachContextReadsDocumentsOfItsOwn) {
    Ref<ZyNetworkHTTPClientProxy> client = ZyProxy::make<ZyNetworkHTTPClientProxy>(nullptr);
    auto preload = [&] {
        return Dictionary::create({{"Locale", Value(Dictionary::create({{"client", Value(client)}}))}});
    };
    QuorlBridge& main = boot(write("main.js", "var client = Zy.Locale.client;\n"), preload());
    QuorlBridge& window = boot(write("window.js", "var client = Zy.Locale.client;\n"), preload());
    eval(main, "client.open('GET', '" + m_server.url("/feed") +
                   "', false); client.send(); var d = client.responseXML;");
    EXPECT_EQ(
        attempt(window,
                "(function () { var w = client.responseXML; w.documentElement.setAttribute('seen', 'w');"
                " w.getElementById('e1').setAttribute('kind', 'w'); w.parseString('<other/>');"
                " return w.documentElement.nodeName; })()"),
        "other");
    EXPECT_EQ(attempt(main,
                      "[d.documentElement.getAttribute('seen'), d.getElementById('e1').getAttribute('kind'),"
                      " client.responseXML.documentElement.getAttribute('seen'),"
                      " client.responseXML.documentElement.nodeName].join()"),
              ",,,feed");

    const std::string reads = "(function () { var bad = 0; for (var i = 0; i < 100; ++i) {"
                              " var r = client.responseXML.documentElement; r.setAttribute('n' + i, 'v');"
                              " if (r.attributes.length !== 1) ++bad; } return bad; })()";
    std::string mainBad, windowBad;
    std::thread other([&] { windowBad = attempt(window, reads); });
    mainBad = attempt(main, reads);
    other.join();
    EXPECT_EQ(mainBad, "0");
    EXPECT_EQ(windowBad, "0");
    client->destroy();
}

// Nodes taken from a document keep it after their document proxy parses another text and
// goes (run under the asan preset: a freed document read here is a report).
TEST(XmlDocumentLifetime, NodesKeepTheirDocumentAfterItsProxyGoes) {
    auto args = [](Value value) { return Value(Array::create({std::move(value)})); };
    Ref<ZyDOMDocumentProxy> doc = ZyProxy::make<ZyDOMDocumentProxy>(nullptr);
    ASSERT_TRUE(doc->parse(R"(<feed xmlns="urn:f" xmlns:m="urn:m"><entry id="a"><t>one</t></entry>)"
                           R"(<entry id="b"><t>two</t></entry></feed>)"));
    Value list = doc->getElementsByTagName(args(Value("entry")));
    Value element = doc->getElementById(args(Value("b")));
    Value namespaces = doc->evaluateDocument(args(Value("/_def_ns:feed/namespace::m")));
    ASSERT_TRUE(doc->parse("<other/>"));
    doc->destroy();

    auto* entries = list.objectAs<ZyDOMNodeListProxy>();
    ASSERT_NE(entries, nullptr);
    auto* second = entries->item(args(Value(1))).objectAs<ZyDOMElementProxy>();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->getAttribute(args(Value("id"))).stringOr(), "b");
    auto* byId = element.objectAs<ZyDOMElementProxy>();
    ASSERT_NE(byId, nullptr);
    EXPECT_EQ(byId->text().stringOr(), "two");
    EXPECT_EQ(byId->getElementsByTagName(args(Value("t"))).objectAs<ZyDOMNodeListProxy>()->length(), 1);
    auto* nsList = namespaces.objectAs<ZyDOMNodeListProxy>();
    ASSERT_NE(nsList, nullptr);
    auto* ns = nsList->item(args(Value(0))).objectAs<ZyDOMNodeProxy>();
    ASSERT_NE(ns, nullptr);
    EXPECT_EQ(ns->nodeValue().stringOr(), "urn:m");
}

} // namespace
} // namespace zy
