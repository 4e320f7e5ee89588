#include "platform/foundation/PropertyList.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <plist/plist.h>
#include <sstream>
#include <string_view>
#include <unistd.h>

namespace zy {

namespace {

// Property-list dates count from 2001-01-01.
constexpr double kReferenceDateOffset = 978307200.0;

Value fromNode(plist_t node) {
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
        auto array = Array::create();
        uint32_t n = plist_array_get_size(node);
        for (uint32_t i = 0; i < n; ++i)
            array->append(fromNode(plist_array_get_item(node, i)));
        return Value(array);
    }
    case PLIST_DICT: {
        auto dict = Dictionary::create();
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        while (true) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, iter, &key, &item);
            if (!key) break;
            dict->set(key, fromNode(item));
            std::free(key);
        }
        std::free(iter);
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

} // namespace

bool canStoreInPropertyList(const Value& v) {
    switch (v.type()) {
    case Value::Type::Number:
    case Value::Type::String:
    case Value::Type::Data:
        return true;
    case Value::Type::Date:
        return dateFits(v.date());
    case Value::Type::Array:
        for (const Value& item : v.array()) {
            if (!canStoreInPropertyList(item)) return false;
        }
        return true;
    case Value::Type::Dictionary:
        for (const auto& [key, item] : v.dictionary()) {
            if (!canStoreInPropertyList(item)) return false;
        }
        return true;
    default:
        return false;
    }
}

std::optional<Value> parsePropertyList(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > UINT32_MAX) return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root) return std::nullopt;
    if (binaryKeysHoldNUL(bytes)) {
        plist_free(root);
        return std::nullopt;
    }
    Value v = fromNode(root);
    plist_free(root);
    return v;
}

std::optional<Value> readPropertyList(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return parsePropertyList(buffer.str());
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
