#include "platform/foundation/PropertyList.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <plist/plist.h>
#include <sstream>
#include <string_view>
#include <unistd.h>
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

// libplist's XML reader keeps its path on the heap, but what it builds is freed, and read here,
// by recursion; so an XML list's nesting and elements are counted on its text first. Skipped as
// that reader skips them: declarations, comments, CDATA and a DOCTYPE with its internal subset,
// so nothing in them can close an element early. Empty when the list is within the limits.
std::string xmlPastLimits(std::string_view b) {
    size_t depth = 0, nodes = 0;
    size_t at = 0;
    auto skipPast = [&](std::string_view end, size_t from) {
        size_t found = b.find(end, from);
        at = found == std::string_view::npos ? b.size() : found + end.size();
    };
    while ((at = b.find('<', at)) != std::string_view::npos) {
        std::string_view rest = b.substr(at);
        if (rest.starts_with("<?")) {
            skipPast("?>", at + 2);
        } else if (rest.starts_with("<!--")) {
            skipPast("-->", at + 4);
        } else if (rest.starts_with("<![CDATA[")) {
            skipPast("]]>", at + 9);
        } else if (rest.starts_with("<!")) {
            size_t mark = b.find_first_of("[>", at);
            if (mark != std::string_view::npos && b[mark] == '[')
                skipPast("]>", mark);
            else
                skipPast(">", at);
        } else {
            const bool closing = rest.starts_with("</");
            const size_t nameAt = at + (closing ? 2 : 1);
            const size_t end = b.find('>', nameAt);
            if (end == std::string_view::npos) break;
            std::string_view name =
                b.substr(nameAt, std::min(b.find_first_of(" \t\r\n/<>", nameAt), end) - nameAt);
            const bool container = name == "array" || name == "dict";
            if (closing) {
                if (container && depth > 0) --depth;
            } else if (name != "plist") {
                if (++nodes > kPropertyListMaxNodes) return tooManyNodes("");
                if (container && b[end - 1] != '/' && ++depth > kPropertyListMaxDepth) return tooDeep();
            }
            at = end + 1;
        }
    }
    return {};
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
    auto admit = [&](const Value& v) {
        if (++nodes > kPropertyListMaxNodes) {
            if (refusal) *refusal = tooManyNodes("");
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
            if (!admit(container.dictionary().entries()[i].second)) return false;
        }
    }
    return true;
}

std::optional<Value> parsePropertyList(std::string_view bytes, std::string* refusal) {
    if (refusal) refusal->clear();
    if (bytes.empty() || bytes.size() > UINT32_MAX) return std::nullopt;
    const auto length = static_cast<uint32_t>(bytes.size());
    std::string past = plist_is_binary(bytes.data(), length) ? binaryPastLimits(bytes) : xmlPastLimits(bytes);
    if (!past.empty()) {
        if (refusal) *refusal = std::move(past);
        return std::nullopt;
    }
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), length, &root);
    if (!root) return std::nullopt;
    if (binaryKeysHoldNUL(bytes)) {
        plist_free(root);
        return std::nullopt;
    }
    std::optional<Value> v = fromNode(root, 0);
    plist_free(root);
    if (!v && refusal) *refusal = tooDeep();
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
