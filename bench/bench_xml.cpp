// The script's XML document against bare libxml2 on the same generated 10 MB Atom-like
// document of 55,000 entries, same run: parseString from a script against xmlReadMemory with
// the same options; getElementsByTagName("entry").length and getElementById of the last entry
// against xmlXPathCompiledEval of the same expressions; microseconds per
// item(i).getAttribute("id") over all entries; peak memory growth per MB parsed.
#include "Classes/runtime/QuorlBridge.h"
#include "Classes/runtime/ZyHost.h"
#include "Classes/script/QuorlContext.h"
#include "Classes/services/XmlDocument.h"
#include "Classes/services/ZyDOMProxy.h"
#include "platform/base/Latch.h"
#include "platform/foundation/Bundle.h"

#include "AtomFeed.h"
#include "BenchScript.h"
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
        bareMs += zybench::timedMs(
            [&] {
                xmlDocPtr doc =
                    xmlReadMemory(feed().data(), static_cast<int>(feed().size()), nullptr, "UTF-8", kOptions);
                xmlFreeDoc(doc);
                return doc != nullptr;
            },
            ok);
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

} // namespace
