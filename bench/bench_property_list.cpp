// Property lists read from XML: for every element of the grammar and every costly shape (tags
// inside tags, attributes, distinct names, entities, nesting, long texts, comments,
// instructions, a DOCTYPE), the shape generated at N and 2N bytes (16 and 32 MiB), each read in
// turn. Reported: milliseconds at each size, their ratio (linear is 2), the peak resident growth
// at 2N in MB, and whether the list was read (0: refused, unreadable or past a limit).
#include "platform/foundation/PropertyList.h"

#include "ProcStatus.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <malloc.h>
#include <string>
#include <string_view>
#include <vector>

namespace {

using zy::parsePropertyList;

constexpr size_t kN = 16 << 20;

// piece over and over, between head and tail, to about size bytes in all.
std::string fill(std::string_view head, std::string_view piece, std::string_view tail, size_t size) {
    std::string out(head);
    const size_t room = size > head.size() + tail.size() ? size - head.size() - tail.size() : 0;
    out.reserve(size);
    for (size_t n = room / piece.size(); n; --n)
        out += piece;
    return out += tail;
}

// Padding after a value of `nodes` nodes that keeps a list of them within the node budget at
// 32 MiB, as indents would.
std::string pad(int nodes) {
    return "\n" + std::string(150 * static_cast<size_t>(nodes), '\t');
}

std::string values(std::string_view value, size_t size, int nodes = 1) {
    return fill("<plist version=\"1.0\"><array>", std::string(value) + pad(nodes), "</array></plist>", size);
}

struct Shape {
    const char* name;
    std::function<std::string(size_t)> make;
};

const Shape kShapes[] = {
    // The grammar's elements.
    {"dict", [](size_t n) { return values("<dict><key>k</key><integer>1</integer></dict>", n, 3); }},
    {"key",
     [](size_t n) { return fill("<plist><dict>", "<key>k</key><true/>" + pad(2), "</dict></plist>", n); }},
    {"array", [](size_t n) { return values("<array><array/></array>", n, 2); }},
    {"string", [](size_t n) { return values("<string>a &lt;text&gt; &amp; &#x1F600;</string>", n); }},
    {"data", [](size_t n) { return values("<data>SGVsbG8gdGhlcmUsIGRhdGE=</data>", n); }},
    {"date", [](size_t n) { return values("<date>2011-03-13T07:06:40Z</date>", n); }},
    {"integer", [](size_t n) { return values("<integer>-9223372036854775808</integer>", n); }},
    {"real", [](size_t n) { return values("<real>-2.5e-300</real>", n); }},
    {"true", [](size_t n) { return values("<true/>", n); }},
    {"false", [](size_t n) { return values("<false></false>", n); }},
    {"plist, the declarations and white space",
     [](size_t n) {
         return fill("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//x//DTD PLIST "
                     "1.0//EN\" \"plist.dtd\">\n<plist version=\"1.0\">",
                     " \r\n\t", "<true/></plist>", n);
     }},
    // Costly shapes: refused at once, or read in time linear in their length.
    {"plist wrappers in a dictionary",
     [](size_t n) { return fill("<plist><dict>", "<plist>", "<key>k</key><true/></dict></plist>", n); }},
    {"nested plist", [](size_t n) { return fill("", "<plist>", "<true/>", n); }},
    {"attributes",
     [](size_t n) { return fill("<plist><dict><key", " a=\"\"", ">k</key><true/></dict></plist>", n); }},
    {"distinct names",
     [](size_t n) {
         std::string out = "<plist><array><true";
         for (size_t i = 0; out.size() < n; ++i)
             out.append(" a").append(std::to_string(i)).append("=\"\"");
         return out + "/></array></plist>";
     }},
    {"namespaces",
     [](size_t n) { return fill("<plist><array><true", " xmlns:a=\"u\"", "/></array></plist>", n); }},
    {"entities &amp;", [](size_t n) { return fill("<plist><string>", "&amp;", "</string></plist>", n); }},
    {"character references", [](size_t n) { return fill("<plist><key>", "&#x1F600;", "</key></plist>", n); }},
    {"entities in a number",
     [](size_t n) { return fill("<plist><integer>", "&amp;", "</integer></plist>", n); }},
    {"nesting", [](size_t n) { return fill("<plist>", "<array>", "</plist>", n); }},
    {"nesting 512 deep, over and over",
     [](size_t n) {
         std::string block;
         for (int i = 0; i < 512; ++i)
             block += "<array>";
         for (int i = 0; i < 512; ++i)
             block += "</array>";
         return fill("<plist><array>", block, "</array></plist>", n);
     }},
    {"a long text", [](size_t n) { return fill("<plist><string>", "text\r\n", "</string></plist>", n); }},
    {"a long CDATA section",
     [](size_t n) { return fill("<plist><string><![CDATA[", "]] >", "]]></string></plist>", n); }},
    {"a long comment", [](size_t n) { return fill("<plist><!--", "- ", "--><true/></plist>", n); }},
    {"comments", [](size_t n) { return fill("<plist><array>", "<!-- c -->", "</array></plist>", n); }},
    {"comments in a text",
     [](size_t n) { return fill("<plist><string>", "a<!---->", "</string></plist>", n); }},
    {"instructions", [](size_t n) { return fill("<plist><array>", "<?pi x?>", "</array></plist>", n); }},
    {"a long instruction",
     [](size_t n) { return fill("<plist><array><?pi ", "x", "?></array></plist>", n); }},
    {"a DOCTYPE of a long id",
     [](size_t n) { return fill("<!DOCTYPE plist SYSTEM \"", "x", "\"><plist><true/></plist>", n); }},
    {"a DOCTYPE with a subset",
     [](size_t n) { return fill("<!DOCTYPE plist [", "<!ENTITY a \"b\">", "]><plist><true/></plist>", n); }},
};

// Milliseconds a read of text takes, the fastest of a few, each from cold caches: the text at
// N would stay in the cache where the text at 2N does not.
double readMs(const std::string& text, bool& read) {
    static std::vector<char> evict(64 << 20);
    double best = 1e300;
    for (int round = 0; round < 5; ++round) {
        for (size_t i = 0; i < evict.size(); i += 64)
            evict[i] = static_cast<char>(evict[i] + round);
        benchmark::ClobberMemory();
        const auto begun = std::chrono::steady_clock::now();
        read = parsePropertyList(text).has_value();
        best = std::min(
            best,
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begun).count());
    }
    return best;
}

void BM_Shape(benchmark::State& state, const Shape* shape) {
    for (auto _ : state) {
        const std::string small = shape->make(kN), large = shape->make(2 * kN);
        // The peak first, before reads have left freed memory in the process.
        malloc_trim(0);
        zybench::resetPeak();
        const long before = zybench::statusKiB("VmRSS:");
        bool read = parsePropertyList(large).has_value();
        const long peak = zybench::statusKiB("VmHWM:");
        const double atN = readMs(small, read), at2N = readMs(large, read);
        state.counters["ms_N"] = atN;
        state.counters["ms_2N"] = at2N;
        state.counters["ratio"] = at2N / atN;
        state.counters["peak_MB"] = static_cast<double>(peak - before) / 1024;
        state.counters["read"] = read;
    }
}

const bool kRegistered = [] {
    // Freed memory is kept for the next read at either size: past 32 MiB glibc would map every
    // block afresh and the reads at 2N would pay page faults those at N do not.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_TOP_PAD, 256 << 20);
    for (const Shape& shape : kShapes)
        benchmark::RegisterBenchmark(shape.name, BM_Shape, &shape)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace
