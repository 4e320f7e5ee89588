// Property lists in any of their forms. What is read and can be kept is written out and read
// back, and must come back the same. A well-formed XML list that both read gives the values
// libplist's own reader gave, where libplist reads it sanely: it takes no single quotes around
// a declaration's or the root tag's values (finding a tag's end inside them) and no byte-order
// mark.
#include "FuzzFile.h"
#include "PropertyListFixtures.h"

#include "platform/base/Log.h"
#include "platform/foundation/PropertyList.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <libxml/parser.h>
#include <string_view>

namespace {

// What the XML form keeps: numbers by value (NaN as NaN, -0 as 0) and dates to the second.
bool sameKept(const zy::Value& a, const zy::Value& b) {
    using zy::Value;
    if (a.type() != b.type()) return false;
    switch (a.type()) {
    case Value::Type::Number:
        return (std::isnan(a.toDouble()) && std::isnan(b.toDouble())) || a.toDouble() == b.toDouble();
    case Value::Type::Date:
        return std::floor(a.date().seconds) == std::floor(b.date().seconds);
    case Value::Type::Array:
        if (a.array().size() != b.array().size()) return false;
        for (size_t i = 0; i < a.array().size(); ++i)
            if (!sameKept(a.array().at(i), b.array().at(i))) return false;
        return true;
    case Value::Type::Dictionary:
        if (a.dictionary().size() != b.dictionary().size()) return false;
        for (const auto& [key, item] : a.dictionary()) {
            const Value* other = b.dictionary().find(key);
            if (!other || !sameKept(item, *other)) return false;
        }
        return true;
    default:
        return a == b;
    }
}

// Well-formed as a whole, by libxml2 (nothing loaded, no entity substituted): libplist's own
// reader reads some malformed text too, and differently.
bool wellFormed(std::string_view text) {
    xmlParserCtxtPtr context = xmlNewParserCtxt();
    if (!context) return false;
    xmlSAXHandler sax{};
    sax.initialized = XML_SAX2_MAGIC;
    *context->sax = sax;
    xmlDocPtr declarations = xmlCtxtReadMemory(context, text.data(), static_cast<int>(text.size()), nullptr,
                                               "UTF-8", XML_PARSE_NONET | XML_PARSE_HUGE);
    const bool ok = context->wellFormed;
    if (declarations) xmlFreeDoc(declarations);
    xmlFreeParserCtxt(context);
    return ok;
}

// libplist's reading is compared only where it is sane: before the first value (the
// declarations and the root's tag) no single quote, and no byte-order mark.
bool libplistReadsSanely(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) return false;
    size_t first = text.size();
    for (std::string_view tag :
         {"<dict", "<array", "<string", "<key", "<integer", "<real", "<true", "<false", "<data", "<date"})
        first = std::min(first, text.find(tag));
    return text.substr(0, first).find('\'') == std::string_view::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zy::LogCapture quiet;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::optional<zy::Value> value = zy::parsePropertyList(bytes);
    // libplist's XML reader frees what it builds by recursion: only small texts go to it.
    if (value && size < 65536 && !bytes.starts_with("bplist") && libplistReadsSanely(bytes) &&
        wellFormed(bytes)) {
        std::optional<zy::Value> theirs = zy::test::libplistXmlValue(bytes);
        if (theirs && !zy::test::sameValue(*value, *theirs)) std::abort();
    }
    if (!value) return 0;
    value->description();
    if (!zy::canStoreInPropertyList(*value)) return 0;
    const std::string path = zy::fuzz::scratchPath("plist");
    if (!zy::writePropertyList(path, *value)) std::abort();
    std::optional<zy::Value> back = zy::readPropertyList(path);
    std::remove(path.c_str());
    if (!back || !sameKept(*value, *back)) std::abort();
    return 0;
}
