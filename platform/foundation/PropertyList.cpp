#include "platform/foundation/PropertyList.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <mutex>
#include <plist/plist.h>
#include <sstream>
#include <string_view>
#include <unistd.h>
#include <utility>
#include <vector>

namespace zy {

namespace {

// Property-list dates count from 2001-01-01.
constexpr double kReferenceDateOffset = 978307200.0;

// depth counts the containers around node. The checks before libplist reads a list keep it
// within the limit; the one here keeps the recursion bounded whatever libplist hands over.
std::optional<Value> fromNode(plist_t node, size_t depth) {
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return Value(b != 0);
    }
    case PLIST_UINT: {
        uint64_t u = 0;
        plist_get_uint_val(node, &u);
        // Negative integers travel as their two's complement.
        return Value(static_cast<long long>(static_cast<int64_t>(u)));
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return Value(d);
    }
    case PLIST_STRING: {
        // Read in place: a binary list's text may hold NUL, which the copying getter of
        // libplist asserts against (aborting the process); the text ends at the NUL.
        const char* s = plist_get_string_ptr(node, nullptr);
        return Value(s ? s : "");
    }
    case PLIST_DATA: {
        char* bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        auto data = Data::create(std::string_view(bytes ? bytes : "", bytes ? length : 0));
        std::free(bytes);
        return Value(data);
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        return Value(Date{sec + usec / 1e6 + kReferenceDateOffset});
    }
    case PLIST_ARRAY: {
        if (depth >= kPropertyListMaxDepth) return std::nullopt;
        std::vector<Value> items;
        items.reserve(plist_array_get_size(node));
        // Walked in order: libplist finds an item by its index from the first one on.
        plist_array_iter iter = nullptr;
        plist_array_new_iter(node, &iter);
        bool complete = true;
        while (complete) {
            plist_t item = nullptr;
            plist_array_next_item(node, iter, &item);
            if (!item) break;
            std::optional<Value> value = fromNode(item, depth + 1);
            complete = value.has_value();
            if (complete) items.push_back(std::move(*value));
        }
        std::free(iter);
        if (!complete) return std::nullopt;
        return Value(Array::create(std::move(items)));
    }
    case PLIST_DICT: {
        if (depth >= kPropertyListMaxDepth) return std::nullopt;
        auto dict = Dictionary::create();
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        bool complete = true;
        while (complete) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, iter, &key, &item);
            if (!key) break;
            std::optional<Value> value = fromNode(item, depth + 1);
            complete = value.has_value();
            if (complete) dict->set(key, std::move(*value));
            std::free(key);
        }
        std::free(iter);
        if (!complete) return std::nullopt;
        return Value(dict);
    }
    default:
        return Value::null();
    }
}

// A list keeps a date as whole seconds from 2001 in 32 bits (1933 to 2069) and microseconds.
bool dateFits(Date date) {
    double t = date.seconds - kReferenceDateOffset;
    return std::isfinite(t) && t >= INT32_MIN && t < INT32_MAX;
}

plist_t toNode(const Value& v) {
    switch (v.type()) {
    case Value::Type::Number:
        if (v.isBoolean()) return plist_new_bool(v.toBool());
        if (v.isIntegerNumber()) return plist_new_uint(static_cast<uint64_t>(v.toInt64()));
        return plist_new_real(v.toDouble());
    case Value::Type::String:
        return plist_new_string(v.string().c_str());
    case Value::Type::Data:
        return plist_new_data(v.data().view().data(), v.data().size());
    case Value::Type::Date:
        // Lists are written as XML, which keeps whole seconds: counted down, as a date's text
        // counts them, so a date before 2001 does not move a second later.
        return plist_new_date(static_cast<int32_t>(std::floor(v.date().seconds - kReferenceDateOffset)), 0);
    case Value::Type::Array: {
        plist_t node = plist_new_array();
        for (const Value& item : v.array())
            plist_array_append_item(node, toNode(item));
        return node;
    }
    case Value::Type::Dictionary: {
        plist_t node = plist_new_dict();
        for (const auto& [key, item] : v.dictionary())
            plist_dict_set_item(node, key.c_str(), toNode(item));
        return node;
    }
    default:
        return nullptr;
    }
}

// libplist asserts (aborting the process) when asked for a dictionary key that holds NUL,
// which a binary list can encode; such a list is refused before its keys are read. The walk
// trusts nothing of the file: whatever does not fit is left to libplist's own checks.
bool binaryKeysHoldNUL(std::string_view b) {
    constexpr size_t kTrailer = 32;
    if (!b.starts_with("bplist") || b.size() < 8 + kTrailer) return false;
    auto byteAt = [&](size_t at) { return static_cast<uint8_t>(b[at]); };
    auto number = [&](size_t at, size_t size, uint64_t& out) {
        if (size == 0 || size > 8 || at > b.size() || size > b.size() - at) return false;
        out = 0;
        for (size_t i = 0; i < size; ++i)
            out = (out << 8) | byteAt(at + i);
        return true;
    };
    const size_t offsetSize = byteAt(b.size() - 26), refSize = byteAt(b.size() - 25);
    uint64_t count = 0, table = 0;
    number(b.size() - 24, 8, count);
    number(b.size() - 8, 8, table);
    if (offsetSize == 0 || table > b.size()) return false;
    auto objectAt = [&](uint64_t ref, size_t& at) {
        uint64_t offset = 0;
        if (ref >= count || ref > (b.size() - table) / offsetSize) return false;
        if (!number(table + ref * offsetSize, offsetSize, offset) || offset >= b.size()) return false;
        at = offset;
        return true;
    };
    // The count after an object's marker (the marker's low half, or an integer object after
    // it); at moves past both.
    auto length = [&](size_t& at, uint64_t& n) {
        n = byteAt(at++) & 0xF;
        if (n != 0xF) return true;
        if (at >= b.size() || (byteAt(at) & 0xF0) != 0x10) return false;
        size_t size = size_t{1} << (byteAt(at) & 0xF);
        if (!number(at + 1, size, n)) return false;
        at += 1 + size;
        return true;
    };
    for (uint64_t ref = 0; ref < count; ++ref) {
        size_t at = 0;
        if (!objectAt(ref, at)) break;
        uint64_t pairs = 0;
        if ((byteAt(at) >> 4) != 0xD || !length(at, pairs)) continue;
        for (uint64_t i = 0; i < pairs; ++i) {
            uint64_t keyRef = 0;
            size_t key = 0;
            if (!number(at + i * refSize, refSize, keyRef)) break;
            if (!objectAt(keyRef, key)) continue;
            int type = byteAt(key) >> 4; // 5: ASCII, 6: UTF-16
            uint64_t units = 0;
            if ((type != 5 && type != 6) || !length(key, units) || key > b.size()) continue;
            size_t room = b.size() - key;
            if (units > room || (type == 6 && units > room / 2)) continue;
            std::string_view text = b.substr(key, type == 5 ? units : units * 2);
            for (size_t j = 0; j < text.size(); j += type == 5 ? 1 : 2) {
                if (text[j] == 0 && (type == 5 || text[j + 1] == 0)) return true;
            }
        }
    }
    return false;
}

std::string tooDeep() {
    return "nesting deeper than " + std::to_string(kPropertyListMaxDepth) + " levels";
}

std::string tooManyNodes(const char* how) {
    return std::string("more than ") + std::to_string(kPropertyListMaxNodes) + " nodes" + how;
}

// libplist's binary reader recurses once a level and copies an object out again for every
// reference to it: a few hundred bytes can ask it for billions of nodes, or for more stack than
// a thread has. This walks the tree that reader would build, in its order and reading the file
// as it does, without building anything: at most kPropertyListMaxDepth frames and
// kPropertyListMaxNodes steps. Where the reader would give up, the walk stops and leaves the
// verdict to it. Empty when the list is within the limits.
std::string binaryPastLimits(std::string_view b) {
    constexpr size_t kTrailer = 32;
    if (b.size() < 8 + kTrailer) return {};
    auto byteAt = [&](size_t at) { return static_cast<uint8_t>(b[at]); };
    // Big-endian; libplist bounds-checks all `size` bytes but reads only the first 8.
    auto number = [&](uint64_t at, uint64_t size, uint64_t& out) {
        if (size == 0 || at > b.size() || size > b.size() - at) return false;
        out = 0;
        for (uint64_t i = 0; i < std::min<uint64_t>(size, 8); ++i)
            out = (out << 8) | byteAt(at + i);
        return true;
    };
    const uint64_t trailer = b.size() - kTrailer;
    const uint64_t offsetSize = byteAt(trailer + 6), refSize = byteAt(trailer + 7);
    uint64_t count = 0, root = 0, table = 0;
    number(trailer + 8, 8, count);
    number(trailer + 16, 8, root);
    number(trailer + 24, 8, table);
    if (offsetSize == 0 || refSize == 0 || root >= count || table < 8 || table >= trailer ||
        count > (trailer - table) / offsetSize)
        return {};

    struct Frame {
        uint64_t refs;  // where the container's references start
        uint64_t count; // references: items, or keys then values
        uint64_t pairs; // a dictionary's, else 0
        uint64_t next;
    };
    std::vector<Frame> stack;
    size_t nodes = 0;
    uint64_t bytes = 0;
    enum class Step { Go, Stop, Deep, Many, Large };
    auto visit = [&](uint64_t ref) {
        if (++nodes > kPropertyListMaxNodes) return Step::Many;
        uint64_t at = 0;
        if (ref >= count || !number(table + ref * offsetSize, offsetSize, at) || at >= b.size())
            return Step::Stop;
        const int type = byteAt(at) >> 4;
        uint64_t length = byteAt(at) & 0xF;
        ++at;
        const bool sized =
            type == 0x4 || type == 0x5 || type == 0x6 || type == 0xA || type == 0xC || type == 0xD;
        if (sized && length == 0xF) {
            if (at >= b.size() || (byteAt(at) & 0xF0) != 0x10) return Step::Stop;
            const uint64_t width = uint64_t{1} << (byteAt(at) & 0xF);
            if (!number(at + 1, width, length)) return Step::Stop;
            at += 1 + width;
        }
        // Nothing longer than the file is read.
        if (sized && length > b.size()) return Step::Stop;
        switch (type) {
        case 0x4: // data
        case 0x5: // ASCII text
            bytes += length;
            break;
        case 0x6: // UTF-16 text, up to 3 bytes a unit in UTF-8
            bytes += length * 3;
            break;
        case 0xA: // array
        case 0xC: // set, read as an array
        case 0xD: // dictionary
            if (stack.size() == kPropertyListMaxDepth) return Step::Deep;
            stack.push_back({at, type == 0xD ? length * 2 : length, type == 0xD ? length : 0, 0});
            break;
        default:
            break;
        }
        return bytes > kPropertyListMaxBytes ? Step::Large : Step::Go;
    };
    Step step = visit(root);
    while (step == Step::Go && !stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.count) {
            stack.pop_back();
            continue;
        }
        // A dictionary's reader takes each key, then its value.
        const uint64_t k = top.next++;
        const uint64_t slot = top.pairs ? (k % 2 ? top.pairs + k / 2 : k / 2) : k;
        uint64_t ref = 0;
        if (!number(top.refs + slot * refSize, refSize, ref)) break;
        step = visit(ref);
    }
    switch (step) {
    case Step::Deep:
        return tooDeep();
    case Step::Many:
        return tooManyNodes(" when expanded");
    case Step::Large:
        return "more than " + std::to_string(kPropertyListMaxBytes) + " bytes of text and data when expanded";
    default:
        return {};
    }
}

// XML lists are read on libxml2's SAX parser: the structure is libxml2's, and the limits are
// counted on it while the values are built, with a stack of our own, so nothing reads the list
// past them. Each value's text is converted by libplist from the bytes between its tags, so a
// value reads exactly as libplist reads it.
constexpr size_t kMarkupSpan = 64 << 10;
constexpr int kMaxNamespaces = 64;

class XmlListReader {
public:
    explicit XmlListReader(std::string_view text) : m_text(text) {}

    std::optional<Value> read(std::string& refusal) {
        static std::once_flag once;
        std::call_once(once, [] { xmlInitParser(); });
        xmlParserCtxtPtr context = xmlNewParserCtxt();
        if (!context) return std::nullopt;
        xmlSAXHandler sax{};
        sax.initialized = XML_SAX2_MAGIC;
        sax.startElementNs = startElement;
        sax.endElementNs = endElement;
        sax.characters = characters;
        sax.ignorableWhitespace = characters;
        sax.cdataBlock = cdata;
        sax.comment = comment;
        sax.processingInstruction = instruction;
        sax.reference = reference;
        sax.serror = error;
        *context->sax = sax;
        // Not the context: libxml2 then looks up no entity a list declares, and expands none.
        context->userData = this;
        m_context = context;
        // Read as UTF-8 whatever the list declares, as libplist reads its bytes; entities are
        // never substituted and nothing is loaded.
        xmlDocPtr declarations = xmlCtxtReadIO(context, readInput, closeInput, this, nullptr, "UTF-8",
                                               XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_RECOVER);
        // libxml2 keeps entity declarations in a document of its own, even in SAX mode.
        if (declarations) xmlFreeDoc(declarations);
        xmlFreeParserCtxt(context);
        m_context = nullptr;
        if (!m_refusal.empty()) {
            refusal = m_refusal;
            return std::nullopt;
        }
        if (m_failed || !(m_done || m_emptyRoot)) return std::nullopt;
        return std::move(m_root);
    }

private:
    enum class Kind { Wrapper, Array, Dictionary };
    struct Frame {
        Kind kind;
        RefPtr<Array> array;
        RefPtr<Dictionary> dictionary;
        std::optional<std::string> key; // waiting for its value
    };
    struct Leaf {
        std::string name;
        size_t open; // the '>' of its start tag, or the '/' of "/>"
        bool empty;
        bool key;
    };

    static XmlListReader& of(void* reader) { return *static_cast<XmlListReader*>(reader); }

    // Where the parser stands in the text: it reads the bytes given, unconverted.
    size_t offset() const {
        const xmlParserInputPtr input = m_context->input;
        return input->consumed + static_cast<size_t>(input->cur - input->base);
    }
    // After each event, so a read can tell how long the parser has gone without one.
    bool progress() {
        if (m_stopped) return false;
        m_lastEvent = offset();
        return true;
    }
    void stop() {
        m_stopped = true;
        xmlStopParser(m_context);
    }
    void fail() {
        m_failed = true;
        stop();
    }
    void refuse(std::string why) {
        m_refusal = std::move(why);
        stop();
    }
    Frame* container() {
        for (auto it = m_stack.rbegin(); it != m_stack.rend(); ++it) {
            if (it->kind != Kind::Wrapper) return &*it;
        }
        return m_emptyRoot ? &*m_emptyRoot : nullptr;
    }
    // Adds a value where libplist would: under the key waiting in a dictionary, at the end of an
    // array, or as the root. False when a dictionary has no key for it.
    bool place(const Value& value) {
        Frame* parent = container();
        if (!parent) {
            m_root = value;
            return true;
        }
        if (parent->kind == Kind::Array) {
            parent->array->append(value);
            return true;
        }
        if (!parent->key) return false;
        parent->dictionary->set(std::move(*parent->key), value);
        parent->key.reset();
        return true;
    }

    static void startElement(void* context, const xmlChar* localName, const xmlChar* prefix, const xmlChar*,
                             int namespaces, const xmlChar**, int, int, const xmlChar**) {
        XmlListReader& r = of(context);
        if (!r.progress()) return;
        r.m_namespaces += namespaces;
        if (r.m_namespaces > kMaxNamespaces) {
            r.refuse("more than " + std::to_string(kMaxNamespaces) + " XML namespace declarations");
            return;
        }
        if (prefix || r.m_leaf) return r.fail(); // libplist knows no such tag, nor tags in a value
        const std::string_view name = reinterpret_cast<const char*>(localName);
        const size_t at = r.offset();
        const bool empty = at < r.m_text.size() && r.m_text[at] == '/';
        if (name == "plist") {
            if (empty) return r.fail();
            r.m_stack.push_back({Kind::Wrapper, nullptr, nullptr, std::nullopt});
            r.m_hasContent = false;
            return;
        }
        static constexpr std::string_view kScalars[] = {"key",  "string", "integer", "real",
                                                        "true", "false",  "date",    "data"};
        const bool isArray = name == "array", isDictionary = name == "dict";
        if (!isArray && !isDictionary &&
            std::find(std::begin(kScalars), std::end(kScalars), name) == std::end(kScalars))
            return r.fail();
        if (++r.m_nodes > kPropertyListMaxNodes) return r.refuse(tooManyNodes(""));
        r.m_hasContent = true;
        Frame* parent = r.container();
        const bool inDictionary = parent && parent->kind == Kind::Dictionary;
        if (!isArray && !isDictionary) {
            // libplist takes an empty <key/> for a text, never a key.
            r.m_leaf =
                Leaf{std::string(name), at, empty, name == "key" && !empty && inDictionary && !parent->key};
            return;
        }
        if (r.m_depth == kPropertyListMaxDepth) return r.refuse(tooDeep());
        Frame frame{isArray ? Kind::Array : Kind::Dictionary, nullptr, nullptr, std::nullopt};
        Value value;
        if (isArray) {
            frame.array = Array::create();
            value = Value(Ref<Array>(*frame.array));
        } else {
            frame.dictionary = Dictionary::create();
            value = Value(Ref<Dictionary>(*frame.dictionary));
        }
        const bool root = !r.container();
        if (!r.place(value)) return r.fail();
        ++r.m_depth;
        // libplist goes on adding what follows an empty root container to it, to the end.
        if (root && empty) {
            r.m_emptyRoot = std::move(frame);
            r.m_endsEmptyRoot = true;
            return;
        }
        r.m_stack.push_back(std::move(frame));
    }

    static void endElement(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
        XmlListReader& r = of(context);
        if (!r.progress()) return;
        if (r.m_leaf) return r.endLeaf();
        if (std::exchange(r.m_endsEmptyRoot, false)) return;
        if (r.m_stack.empty()) return r.fail();
        const Kind kind = r.m_stack.back().kind;
        if (kind == Kind::Wrapper && !r.m_hasContent) return r.fail(); // libplist: an empty <plist>
        r.m_stack.pop_back();
        if (kind == Kind::Wrapper) return;
        --r.m_depth;
        // libplist is done once the root closes, and reads nothing after it.
        if (!r.container()) {
            r.m_done = true;
            r.stop();
        }
    }

    // The value's text is libplist's own reading of the bytes between its tags.
    void endLeaf() {
        const Leaf leaf = std::move(*m_leaf);
        m_leaf.reset();
        const size_t end = offset();
        if (leaf.empty && (leaf.name == "true" || leaf.name == "false"))
            return placeLeaf(Value(leaf.name == "true"));
        std::string list = "<" + leaf.name;
        if (leaf.empty) {
            if (end != leaf.open + 2 || m_text.substr(leaf.open, 2) != "/>") return fail();
            list += "/>";
        } else {
            const size_t close = end > 0 ? m_text.rfind("</", end - 1) : std::string_view::npos;
            if (m_text[leaf.open] != '>' || close == std::string_view::npos || close <= leaf.open ||
                m_text.substr(close + 2, leaf.name.size()) != leaf.name)
                return fail();
            list += ">";
            list += m_text.substr(leaf.open + 1, close - leaf.open - 1);
            list += "</" + leaf.name + ">";
        }
        plist_t node = nullptr;
        plist_from_xml(list.data(), static_cast<uint32_t>(list.size()), &node);
        if (!node) return fail();
        std::optional<Value> value = fromNode(node, 0);
        plist_free(node);
        if (!value) return fail();
        if (leaf.key) {
            if (!value->isString()) return fail();
            container()->key = value->string();
            return;
        }
        placeLeaf(*value);
    }
    void placeLeaf(const Value& value) {
        if (!place(value)) return fail();
        if (!container()) {
            m_done = true;
            stop();
        }
    }

    static void characters(void* context, const xmlChar* text, int length) {
        XmlListReader& r = of(context);
        if (!r.progress() || r.m_leaf) return;
        // Between tags libplist takes nothing but white space.
        for (int i = 0; i < length; ++i) {
            if (!std::strchr(" \t\r\n", text[i])) return r.fail();
        }
    }
    static void cdata(void* context, const xmlChar*, int) {
        XmlListReader& r = of(context);
        if (r.progress() && !r.m_leaf) r.fail();
    }
    static void comment(void* context, const xmlChar*) { of(context).progress(); }
    static void instruction(void* context, const xmlChar*, const xmlChar*) { of(context).progress(); }
    // Only the predefined entities and character references are read, as libplist reads them.
    static void reference(void* context, const xmlChar*) {
        XmlListReader& r = of(context);
        if (r.progress()) r.fail();
    }
    static void error(void* context, xmlErrorPtr e) {
        XmlListReader& r = of(context);
        if (r.m_stopped || !e || e->level != XML_ERR_FATAL) return;
        // libplist takes any byte in a value's text, and libxml2 goes on past one it does not.
        if (e->code == XML_ERR_INVALID_CHAR && r.m_leaf) return;
        r.fail();
    }

    // libxml2 reads a start tag whole before telling of it, and its time grows with the square
    // of the attributes in it: the text is handed over only while the parser keeps telling of
    // what it reads, or is in a comment or a CDATA section, whose time grows with their length.
    static int readInput(void* context, char* buffer, int length) {
        XmlListReader& r = *static_cast<XmlListReader*>(context);
        if (r.m_given - r.m_lastEvent > kMarkupSpan && !r.quietSpanAllowed()) {
            r.m_refusal = "markup longer than " + std::to_string(kMarkupSpan) + " bytes";
            return -1;
        }
        const size_t n = std::min(static_cast<size_t>(std::max(length, 0)), r.m_text.size() - r.m_given);
        std::memcpy(buffer, r.m_text.data() + r.m_given, n);
        r.m_given += n;
        return static_cast<int>(n);
    }
    static int closeInput(void*) { return 0; }
    bool quietSpanAllowed() const {
        size_t at = m_text.find_first_not_of(" \t\r\n/>", m_lastEvent);
        if (at >= m_given) return true;
        std::string_view rest = m_text.substr(at);
        return rest.starts_with("<!--") || rest.starts_with("<![CDATA[");
    }

    std::string_view m_text;
    xmlParserCtxtPtr m_context = nullptr;
    std::vector<Frame> m_stack;
    std::optional<Leaf> m_leaf;
    std::optional<Frame> m_emptyRoot;
    bool m_endsEmptyRoot = false;
    Value m_root;
    size_t m_depth = 0;
    size_t m_nodes = 0;
    int m_namespaces = 0;
    size_t m_given = 0;
    size_t m_lastEvent = 0;
    bool m_hasContent = false;
    bool m_done = false;
    bool m_failed = false;
    bool m_stopped = false;
    std::string m_refusal;
};

std::string xmlTooLarge() {
    return "more than " + std::to_string(kPropertyListMaxBytes) + " bytes of XML";
}
} // namespace

bool canStoreInPropertyList(const Value& value, std::string* refusal) {
    if (refusal) refusal->clear();
    // Walked with a stack of its own and held to what a read takes back, so a value that holds
    // itself, or nests past the limit, is refused rather than followed.
    struct Frame {
        const Value* container;
        size_t next;
    };
    std::vector<Frame> stack;
    size_t nodes = 0;
    // What plist_to_xml writes, or a little more: indents, tags, text with "<", ">" and "&"
    // escaped, data as base64 lines.
    uint64_t xml = 256;
    auto escaped = [](std::string_view text) {
        uint64_t n = text.size();
        for (char c : text)
            n += c == '&' ? 4 : c == '<' || c == '>' ? 3 : 0;
        return n;
    };
    auto admit = [&](const Value& v) {
        if (++nodes > kPropertyListMaxNodes) {
            if (refusal) *refusal = tooManyNodes("");
            return false;
        }
        const uint64_t depth = stack.size();
        xml += 2 * depth + 24;
        if (v.isString()) {
            xml += escaped(v.string());
        } else if (v.type() == Value::Type::Data) {
            const uint64_t size = v.data().size(), indent = std::min<uint64_t>(depth, 8);
            xml += (size + 2) / 3 * 4 + (size / ((76 - indent * 8) / 4 * 3) + 1) * (indent + 1);
        } else if (v.type() != Value::Type::Array && v.type() != Value::Type::Dictionary) {
            xml += 24;
        }
        if (xml > kPropertyListMaxBytes) {
            if (refusal) *refusal = xmlTooLarge();
            return false;
        }
        switch (v.type()) {
        case Value::Type::Number:
        case Value::Type::String:
        case Value::Type::Data:
            return true;
        case Value::Type::Date:
            return dateFits(v.date());
        case Value::Type::Array:
        case Value::Type::Dictionary:
            if (stack.size() == kPropertyListMaxDepth) {
                if (refusal) *refusal = tooDeep();
                return false;
            }
            stack.push_back({&v, 0});
            return true;
        default:
            return false;
        }
    };
    if (!admit(value)) return false;
    while (!stack.empty()) {
        Frame& top = stack.back();
        const Value& container = *top.container;
        const size_t size = container.isArray() ? container.array().size() : container.dictionary().size();
        if (top.next == size) {
            stack.pop_back();
            continue;
        }
        const size_t i = top.next++;
        if (container.isArray()) {
            if (!admit(container.array().at(i))) return false;
        } else {
            ++nodes; // the key
            const auto& [key, item] = container.dictionary().entries()[i];
            xml += 2 * stack.size() + 12 + escaped(key);
            if (!admit(item)) return false;
        }
    }
    return true;
}

std::optional<Value> parsePropertyList(std::string_view bytes, std::string* refusal) {
    if (refusal) refusal->clear();
    if (bytes.empty() || bytes.size() > UINT32_MAX) return std::nullopt;
    const auto length = static_cast<uint32_t>(bytes.size());
    std::string past;
    std::optional<Value> v;
    if (!plist_is_binary(bytes.data(), length)) {
        // libxml2 reads a text this size in well under a second; its own limits on texts and
        // names are lifted for the nesting a list may have.
        if (bytes.size() > kPropertyListMaxBytes)
            past = xmlTooLarge();
        else
            v = XmlListReader(bytes).read(past);
    } else if ((past = binaryPastLimits(bytes)).empty()) {
        plist_t root = nullptr;
        plist_from_bin(bytes.data(), length, &root);
        if (!root) return std::nullopt;
        if (binaryKeysHoldNUL(bytes)) {
            plist_free(root);
            return std::nullopt;
        }
        v = fromNode(root, 0);
        plist_free(root);
        if (!v) past = tooDeep();
    }
    if (!past.empty() && refusal) *refusal = std::move(past);
    return v;
}

std::optional<Value> readPropertyList(const std::string& path, std::string* refusal) {
    if (refusal) refusal->clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return parsePropertyList(buffer.str(), refusal);
}

bool writePropertyList(const std::string& path, const Value& value) {
    if (!canStoreInPropertyList(value)) return false;
    plist_t root = toNode(value);
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root, &xml, &length);
    plist_free(root);
    if (!xml) return false;
    if (length > kPropertyListMaxBytes) {
        plist_to_xml_free(xml);
        return false;
    }
    std::string temporary = path + ".tmp";
    bool ok = false;
    if (FILE* f = std::fopen(temporary.c_str(), "wb")) {
        ok = std::fwrite(xml, 1, length, f) == length;
        ok = std::fflush(f) == 0 && ok;
        ok = fsync(fileno(f)) == 0 && ok;
        ok = std::fclose(f) == 0 && ok;
    }
    plist_to_xml_free(xml);
    if (ok) ok = std::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) std::remove(temporary.c_str());
    return ok;
}

} // namespace zy
