// The script's XML document against bare libxml2 on the same generated 10 MB Atom-like
// document of 55,000 entries, same run: parseString from a script against xmlReadMemory with
// the same options; getElementsByTagName("entry").length and getElementById of the last entry
// against xmlXPathCompiledEval of the same expressions; microseconds per
// item(i).getAttribute("id") over all entries; peak memory growth per MB parsed.
// xmlCopyDoc of the parsed feed against its parse. Through the script HTTP client on
// 127.0.0.1: responseXML of the 10 MB feed at its first, second and later reads (each read is
// a document of its own); 10 MB replies of entity references and of empty elements read as
// responseXML, their time and the peak resident growth in multiples of the reply's size.
// Costly shapes through a script's parseString: one element of 100,000 attributes, 20,000
// namespace declarations looked up by 100,000 elements, and 4 MB of points and 5 MB of a
// table (ordinary data documents of trees 26 to 37 times their text), a table of 60,000
// distinct three-letter codes, and three shapes behind a '<' in a value (300,000 attributes on
// an element; 250,000 prefixes in scope with 200,000 uses; 2,000,000 distinct names).
#include "Classes/runtime/QuorlBridge.h"
#include "Classes/runtime/ZyHost.h"
#include "Classes/runtime/ZyModule.h"
#include "Classes/script/QuorlContext.h"
#include "Classes/services/XmlDocument.h"
#include "Classes/services/ZyDOMProxy.h"
#include "platform/base/Latch.h"
#include "platform/foundation/Bundle.h"

#include "AtomFeed.h"
#include "BenchScript.h"
#include "LocalHttpServer.h"
#include "ProcStatus.h"
#include "Timing.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

using namespace zy;
constexpr int kEntries = 55000;
constexpr int kOptions = XML_PARSE_NOBLANKS | XML_PARSE_NOCDATA | XML_PARSE_NONET | XML_PARSE_IGNORE_ENC;

// The generator, in JavaScript so the script builds the same text without crossing the bridge.
const char* kGenerator = R"JS(
function makeFeed(n) {
    var pad = new Array(97).join('p');
    var parts = ['<feed xmlns="http://www.w3.org/2005/Atom">'];
    for (var i = 0; i < n; ++i)
        parts.push('<entry id="e' + i + '"><title>Entry ' + i + '</title><summary>' + pad + '</summary></entry>\n');
    parts.push('</feed>');
    return parts.join('');
}
)JS";

using zybench::makeFeed;

long peakKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

class Script {
public:
    Script() : m_script("zyrax-bench-xml") {
        // The document proxy reaches the script as Zy.Locale.doc (a preloaded module key).
        Ref<ZyDOMDocumentProxy> doc = ZyProxy::make<ZyDOMDocumentProxy>(nullptr);
        m_script.boot(Dictionary::create({{"Locale", Value(Dictionary::create({{"doc", Value(doc)}}))}}));
        eval(kGenerator);
        eval("var text = makeFeed(" + std::to_string(kEntries) + "); var doc = Zy.Locale.doc;");
    }
    std::string eval(const std::string& code) { return m_script.eval(code); }

private:
    zybench::BenchScript m_script;
};

Script& script() {
    static Script s;
    return s;
}

const std::string& feed() {
    static std::string text = makeFeed(kEntries);
    return text;
}

// The feed through bare libxml2 with the same options, freed at once.
bool bareParse() {
    xmlDocPtr doc = xmlReadMemory(feed().data(), static_cast<int>(feed().size()), nullptr, "UTF-8", kOptions);
    xmlFreeDoc(doc);
    return doc != nullptr;
}

void BM_ParseStringAgainstXmlReadMemory(benchmark::State& state) {
    bool ok = script().eval("doc.parseString(text); doc.getElementsByTagName('entry').length") ==
              std::to_string(kEntries);
    if (!ok) state.SkipWithError("script parse failed");
    double scriptMs = 0, bareMs = 0;
    for (auto _ : state) {
        double ms = zybench::timedMs([&] { return script().eval("doc.parseString(text); 1") == "1"; }, ok);
        state.SetIterationTime(ms / 1000);
        scriptMs += ms;
        state.PauseTiming();
        bareMs += zybench::timedMs(bareParse, ok);
        state.ResumeTiming();
    }
    state.counters["MB"] = feed().size() / 1e6;
    state.counters["bare_ms"] = bareMs / state.iterations();
    state.counters["ratio_to_bare"] = scriptMs / bareMs;
}
BENCHMARK(BM_ParseStringAgainstXmlReadMemory)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

double bareXPath(xmlDocPtr doc, const char* expression, bool& ok) {
    return zybench::timedMs(
        [&] {
            xmlXPathContextPtr context = xmlXPathNewContext(doc);
            xmlXPathCompExprPtr compiled = xmlXPathCompile(BAD_CAST expression);
            xmlXPathObjectPtr result = xmlXPathCompiledEval(compiled, context);
            bool found = result && result->nodesetval && result->nodesetval->nodeNr > 0;
            xmlXPathFreeObject(result);
            xmlXPathFreeCompExpr(compiled);
            xmlXPathFreeContext(context);
            return found;
        },
        ok);
}

void lookups(benchmark::State& state, const std::string& code, const std::string& expected,
             const char* bare) {
    script().eval("doc.parseString(text)");
    xmlDocPtr doc = xmlReadMemory(feed().data(), static_cast<int>(feed().size()), nullptr, "UTF-8", kOptions);
    bool ok = script().eval(code) == expected;
    if (!ok) state.SkipWithError("script lookup failed");
    double scriptMs = 0, bareMs = 0;
    for (auto _ : state) {
        double ms = zybench::timedMs([&] { return script().eval(code) == expected; }, ok);
        state.SetIterationTime(ms / 1000);
        scriptMs += ms;
        state.PauseTiming();
        bareMs += bareXPath(doc, bare, ok);
        state.ResumeTiming();
    }
    xmlFreeDoc(doc);
    state.counters["bare_ms"] = bareMs / state.iterations();
    state.counters["ratio_to_bare"] = scriptMs / bareMs;
}

void BM_GetElementsByTagNameLength(benchmark::State& state) {
    lookups(state, "doc.getElementsByTagName('entry').length", std::to_string(kEntries),
            "//*[local-name()='entry']");
}
BENCHMARK(BM_GetElementsByTagNameLength)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_GetElementByIdOfTheLast(benchmark::State& state) {
    std::string last = "e" + std::to_string(kEntries - 1);
    lookups(state, "doc.getElementById('" + last + "').getAttribute('id')", last,
            ("//*[@id='" + last + "']").c_str());
}
BENCHMARK(BM_GetElementByIdOfTheLast)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_ItemGetAttributeOverAllEntries(benchmark::State& state) {
    script().eval("doc.parseString(text); var list = doc.getElementsByTagName('entry');"
                  "function ids() { var n = list.length, s = 0; for (var i = 0; i < n; ++i)"
                  " s += list.item(i).getAttribute('id').length; return s; }");
    for (auto _ : state)
        benchmark::DoNotOptimize(script().eval("ids()"));
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_ItemGetAttributeOverAllEntries)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// Peak growth of the process for one script parse (a fresh peak: run it alone with
// --benchmark_filter), in MB per MB of text.
void BM_PeakMemoryPerMBParsed(benchmark::State& state) {
    script();
    long before = peakKb();
    for (auto _ : state)
        script().eval("doc.parseString(text); 1");
    long after = peakKb();
    state.counters["peak_MB_per_MB"] = (after - before) / 1024.0 / (feed().size() / 1e6 / 1.048576);
}
BENCHMARK(BM_PeakMemoryPerMBParsed)->Iterations(1)->Unit(benchmark::kMillisecond);

// Whether a kept tree would make responseXML's later reads cheaper: a deep copy of the parsed
// feed against a parse of its text, each freed at once (so both find the same free memory).
void BM_DocumentCopyAgainstParse(benchmark::State& state) {
    std::string error;
    std::shared_ptr<XmlDocument> kept = XmlDocument::parse(feed(), error);
    bool ok = kept != nullptr;
    if (!ok) state.SkipWithError("parse failed");
    double copyMs = 0, parseMs = 0;
    for (auto _ : state) {
        double ms = zybench::timedMs(
            [&] {
                xmlDocPtr copy = xmlCopyDoc(kept->doc(), 1);
                xmlFreeDoc(copy);
                return copy != nullptr;
            },
            ok);
        state.SetIterationTime(ms / 1000);
        copyMs += ms;
        state.PauseTiming();
        parseMs += zybench::timedMs([&] { return XmlDocument::parse(feed(), error) != nullptr; }, ok);
        state.ResumeTiming();
    }
    state.counters["parse_ms"] = parseMs / state.iterations();
    state.counters["copy_to_parse"] = copyMs / parseMs;
}
BENCHMARK(BM_DocumentCopyAgainstParse)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A reply of about 10 MB: the head, the unit over and over, the root's end.
std::string tenMegabytesOf(std::string text, const std::string& unit) {
    const std::string end = "</r>";
    text.reserve(10u << 20);
    while (text.size() + unit.size() + end.size() < (10u << 20))
        text += unit;
    return text + end;
}

// A reply of 10 MB of references to one declared entity.
std::string entityReferences() {
    return tenMegabytesOf("<!DOCTYPE r [<!ENTITY a \"x\">]><r>", "&a;");
}

// A reply of 10 MB of empty elements in a root: a tree of some 34 times its text, if parsed.
std::string emptyElements() {
    return tenMegabytesOf("<r>", "<a/>");
}

struct Replies {
    Replies() {
        server.http().Get("/feed", [](const httplib::Request&, httplib::Response& r) {
            r.set_content(feed(), "application/xml");
        });
        server.http().Get("/entities", [this](const httplib::Request&, httplib::Response& r) {
            r.set_content(entities, "application/xml");
        });
        server.http().Get("/empty", [this](const httplib::Request&, httplib::Response& r) {
            r.set_content(empty, "application/xml");
        });
        server.start();
    }
    std::string entities = entityReferences();
    std::string empty = emptyElements();
    zybench::LocalHttpServer server;
};

Replies& replies() {
    static Replies r;
    return r;
}

// A script with the Network module and a client `x` that fetches a path synchronously.
class ClientScript {
public:
    ClientScript() : m_script("zyrax-bench-xml-client") {
        m_script.boot();
        m_script.host().moduleNamed("Network", &m_script.bridge());
        eval("var x = Zy.Network.createHTTPClient(); function fetch(path) { x.open('GET', '" +
             replies().server.url("/") + "' + path, false); x.send(); return x.responseText.length; }");
    }
    std::string eval(const std::string& code) { return m_script.eval(code); }
    // A collection requested of the context, waited for; false when none came.
    bool collect() {
        QuorlContext& context = *m_script.bridge().quorlContext();
        uint64_t collections = context.collectionCount();
        context.gc();
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (context.collectionCount() == collections) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

private:
    zybench::BenchScript m_script;
};

// Every read parses the text anew, beside xmlReadMemory of the same bytes. Resident growth per
// read of three reads the script drops, from a collected start: `rss_MB_per_read_uncollected`
// before a requested collection (the engine may run its own, told of each tree's size),
// `rss_MB_per_read` after it (the documents go with their proxies' wrappers).
void BM_ResponseXMLFirstSecondAndLaterReads(benchmark::State& state) {
    ClientScript script;
    auto timedRead = [&](bool& ok) {
        return zybench::timedMs([&] { return script.eval("x.responseXML ? 'found' : 'none'") == "found"; },
                                ok);
    };
    bool ok = script.eval("fetch('feed')") == std::to_string(feed().size());
    timedRead(ok);
    double first = 0, second = 0, later = 0, uncollected = 0, growth = 0, bare = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ok = ok && script.eval("fetch('feed')") == std::to_string(feed().size());
        if (!ok) {
            state.SkipWithError("feed request failed");
            break;
        }
        state.ResumeTiming();
        double ms = timedRead(ok);
        state.SetIterationTime(ms / 1000);
        first += ms;
        state.PauseTiming();
        second += timedRead(ok);
        ok = ok && script.collect();
        long before = zybench::statusKiB("VmRSS:");
        for (int i = 0; i < 3; ++i)
            later += timedRead(ok) / 3;
        uncollected += (zybench::statusKiB("VmRSS:") - before) / 1024.0 / 3;
        ok = ok && script.collect();
        growth += (zybench::statusKiB("VmRSS:") - before) / 1024.0 / 3;
        if (!ok || script.eval("x.responseXML.getElementById('e54999').getAttribute('id')") != "e54999")
            state.SkipWithError("responseXML failed");
        bare += zybench::timedMs(bareParse, ok);
        state.ResumeTiming();
    }
    double n = static_cast<double>(state.iterations());
    state.counters["MB"] = feed().size() / 1e6;
    state.counters["bare_parse_ms"] = bare / n;
    state.counters["first_read_ms"] = first / n;
    state.counters["second_read_ms"] = second / n;
    state.counters["later_read_ms"] = later / n;
    state.counters["rss_MB_per_read_uncollected"] = uncollected / n;
    state.counters["rss_MB_per_read"] = growth / n;
}
BENCHMARK(BM_ResponseXMLFirstSecondAndLaterReads)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// A costly reply read as responseXML (refused, or parsed and dropped). Peak growth is taken at
// the first read; run each alone (--benchmark_filter), since pages that earlier benchmarks
// freed would hide it.
void costlyReply(benchmark::State& state, const std::string& path, const std::string& reply) {
    ClientScript script;
    double peak = 0;
    bool ok = true;
    for (auto _ : state) {
        state.PauseTiming();
        ok = script.eval("fetch('" + path + "')") == std::to_string(reply.size());
        if (!ok) {
            state.SkipWithError("request failed");
            break;
        }
        bool measurePeak = peak == 0;
        long before = zybench::statusKiB("VmRSS:");
        if (measurePeak) zybench::resetPeak();
        state.ResumeTiming();
        double ms = zybench::timedMs(
            [&] {
                std::string got = script.eval("var d = x.responseXML; d === null ? 'null' : 'document'");
                return got == "null" || got == "document";
            },
            ok);
        state.SetIterationTime(ms / 1000);
        if (!ok) state.SkipWithError("responseXML failed");
        state.PauseTiming();
        if (measurePeak)
            peak = (zybench::statusKiB("VmHWM:") - before) * 1024.0 / static_cast<double>(reply.size());
        state.counters["refused"] = script.eval("d === null ? 1 : 0") == "1";
        script.eval("d = null");
        state.ResumeTiming();
    }
    state.counters["MB"] = reply.size() / 1e6;
    state.counters["peak_growth_x_reply"] = peak;
}

void BM_EntityReferenceReply(benchmark::State& state) {
    costlyReply(state, "entities", replies().entities);
}
BENCHMARK(BM_EntityReferenceReply)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_EmptyElementReply(benchmark::State& state) {
    costlyReply(state, "empty", replies().empty);
}
BENCHMARK(BM_EmptyElementReply)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Shapes a server may send, parsed by a script's parseString (a document, or the refusal it
// raises): time and the process's peak growth over the parse (a fresh peak: run each alone with
// --benchmark_filter). Each text is built by the script, so only the parse is measured.
const char* kShapes = R"JS(
function shape(name) {
    var parts = [], i;
    if (name === 'attributes') {
        // One element of 100,000 attributes: libxml2 compares each with every earlier one.
        parts.push('<r');
        for (i = 0; i < 100000; ++i) parts.push(' a' + i + '="v"');
        parts.push('/>');
    } else if (name === 'namespaces') {
        // 20,000 prefixes declared, each name looked up through all of them.
        parts.push('<r');
        for (i = 0; i < 20000; ++i) parts.push(' xmlns:p' + i + '="urn:' + i + '"');
        parts.push('>', '<p19999:a p0:x="1"/>'.repeat(100000), '</r>');
    } else if (name === 'points') {
        // 4 MB of points: a tree near 140 MB, 35 times the text.
        parts.push('<r>', '<pt x="12" y="34"/>'.repeat(210000), '</r>');
    } else if (name === 'table') {
        // A 5 MB table of short values.
        parts.push('<t>', '<row><c>1</c><c>22</c><c>333</c></row>'.repeat(138000), '</t>');
    } else if (name === 'codes') {
        // 60,000 distinct three-letter codes, 600 KB.
        var letters = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz';
        parts.push('<t>');
        for (i = 0; i < 60000; ++i)
            parts.push('<c>' + letters[i % 52] + letters[Math.floor(i / 52) % 52] + letters[Math.floor(i / 2704)] + '</c>');
        parts.push('</t>');
    } else if (name.indexOf('hidden ') === 0) {
        // A shape behind a '<' in a value, which libxml2 reports and then reads on past.
        parts.push("<z><e a='<'/>");
        var shape = name.substring(7);
        if (shape === 'attributes') {
            // 300,000 attributes on one element.
            parts.push('<r');
            for (i = 0; i < 300000; ++i) parts.push(' a' + i + '="v"');
            parts.push('/>');
        } else if (shape === 'namespaces') {
            // 250,000 prefixes in scope, 1,000 to an element, and 200,000 uses.
            for (var e = 0; e < 250; ++e) {
                parts.push('<d');
                for (i = 0; i < 1000; ++i) parts.push(' xmlns:p' + (e * 1000 + i) + '="u"');
                parts.push('>');
            }
            parts.push('<p0:a/>'.repeat(200000), '</d>'.repeat(250));
        } else if (shape === 'names') {
            // 2,000,000 distinct names.
            parts.push('<r>');
            for (i = 0; i < 2000000; ++i) parts.push('<n' + i + '/>');
            parts.push('</r>');
        }
        parts.push('</z>');
    }
    return parts.join('');
}
function parseShape(tag) {
    try {
        doc.parseString(shapeText);
        return 'parsed ' + doc.getElementsByTagName(tag).length;
    } catch (e) {
        return 'refused ' + e.message;
    }
}
)JS";

void parsedShape(benchmark::State& state, const std::string& name, const std::string& tag) {
    script().eval(kShapes);
    script().eval("var shapeText = shape('" + name + "'); doc.parseString('<x/>'); 1");
    double peak = 0;
    std::string result;
    for (auto _ : state) {
        long before = zybench::statusKiB("VmRSS:");
        if (peak == 0) zybench::resetPeak();
        auto begun = std::chrono::steady_clock::now();
        result = script().eval("parseShape('" + tag + "')");
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count());
        state.PauseTiming();
        if (peak == 0) peak = (zybench::statusKiB("VmHWM:") - before) / 1024.0;
        script().eval("doc.parseString('<x/>'); 1");
        state.ResumeTiming();
    }
    state.counters["MB"] = std::stod(script().eval("shapeText.length")) / 1e6;
    state.counters["peak_growth_MB"] = peak;
    state.counters["parsed"] = result.rfind("parsed", 0) == 0;
    state.SetLabel(result.substr(0, 90));
    script().eval("shapeText = null; 1");
}

void BM_ShapeManyAttributes(benchmark::State& state) {
    parsedShape(state, "attributes", "r");
}
BENCHMARK(BM_ShapeManyAttributes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ShapeManyNamespaces(benchmark::State& state) {
    parsedShape(state, "namespaces", "a");
}
BENCHMARK(BM_ShapeManyNamespaces)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ShapePoints(benchmark::State& state) {
    parsedShape(state, "points", "pt");
}
BENCHMARK(BM_ShapePoints)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ShapeTable(benchmark::State& state) {
    parsedShape(state, "table", "c");
}
BENCHMARK(BM_ShapeTable)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ShapeShortCodes(benchmark::State& state) {
    parsedShape(state, "codes", "c");
}
BENCHMARK(BM_ShapeShortCodes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ShapeHiddenAttributes(benchmark::State& state) {
    parsedShape(state, "hidden attributes", "r");
}
BENCHMARK(BM_ShapeHiddenAttributes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ShapeHiddenNamespaces(benchmark::State& state) {
    parsedShape(state, "hidden namespaces", "a");
}
BENCHMARK(BM_ShapeHiddenNamespaces)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ShapeHiddenNames(benchmark::State& state) {
    parsedShape(state, "hidden names", "r");
}
BENCHMARK(BM_ShapeHiddenNames)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
