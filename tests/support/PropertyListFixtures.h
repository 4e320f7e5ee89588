#pragma once

#include "platform/base/Value.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <plist/plist.h>
#include <string>
#include <string_view>
#include <vector>

// Property lists made in the test that reads them: binary ones whose objects share references,
// and lists nested deep.
namespace zy::test {

// One object of a binary list: a text, or an array or dictionary of references to objects by
// their index (a dictionary's as key, value pairs).
struct ListObject {
    enum Kind { Text, Array, Dictionary } kind;
    std::string text;
    std::vector<uint32_t> refs;
};

// A binary list of the objects, the last one its root; references and offsets take 4 bytes.
inline std::string binaryList(const std::vector<ListObject>& objects) {
    std::string out = "bplist00";
    auto put = [&](uint64_t value, int bytes) {
        for (int i = bytes - 1; i >= 0; --i)
            out += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    auto marker = [&](int type, size_t count) {
        if (count < 15) {
            out += static_cast<char>(type << 4 | static_cast<int>(count));
            return;
        }
        out += static_cast<char>(type << 4 | 0xF);
        out += '\x12'; // an integer of 4 bytes
        put(count, 4);
    };
    std::vector<uint64_t> offsets;
    for (const ListObject& o : objects) {
        offsets.push_back(out.size());
        if (o.kind == ListObject::Text) {
            marker(0x5, o.text.size());
            out += o.text;
            continue;
        }
        marker(o.kind == ListObject::Array ? 0xA : 0xD,
               o.kind == ListObject::Array ? o.refs.size() : o.refs.size() / 2);
        if (o.kind == ListObject::Array) {
            for (uint32_t ref : o.refs)
                put(ref, 4);
        } else {
            for (size_t i = 0; i < o.refs.size(); i += 2)
                put(o.refs[i], 4);
            for (size_t i = 1; i < o.refs.size(); i += 2)
                put(o.refs[i], 4);
        }
    }
    const uint64_t table = out.size();
    for (uint64_t offset : offsets)
        put(offset, 4);
    out.append(6, '\0');
    out += '\x04'; // offset size
    out += '\x04'; // reference size
    put(objects.size(), 8);
    put(objects.size() - 1, 8); // the root
    put(table, 8);
    return out;
}

// levels containers, each referring fanOut times to the one below, the lowest to one text: a
// few hundred bytes that copy out to about fanOut^levels nodes.
inline std::string expandingBinaryList(ListObject::Kind kind, int levels, int fanOut) {
    std::vector<ListObject> objects{{ListObject::Text, "leaf", {}}};
    std::vector<uint32_t> keys;
    if (kind == ListObject::Dictionary) {
        for (int i = 0; i < fanOut; ++i) {
            keys.push_back(static_cast<uint32_t>(objects.size()));
            objects.push_back({ListObject::Text, "k" + std::to_string(i), {}});
        }
    }
    uint32_t below = 0;
    for (int level = 0; level < levels; ++level) {
        ListObject o{kind, {}, {}};
        for (int i = 0; i < fanOut; ++i) {
            if (kind == ListObject::Dictionary) o.refs.push_back(keys[static_cast<size_t>(i)]);
            o.refs.push_back(below);
        }
        below = static_cast<uint32_t>(objects.size());
        objects.push_back(std::move(o));
    }
    return binaryList(objects);
}

// depth arrays, each the only item of the one around it, the innermost holding one text.
inline std::string nestedBinaryList(size_t depth) {
    std::vector<ListObject> objects{{ListObject::Text, "x", {}}};
    for (size_t i = 0; i < depth; ++i)
        objects.push_back({ListObject::Array, {}, {static_cast<uint32_t>(i)}});
    return binaryList(objects);
}

inline std::string nestedXmlList(size_t depth) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
    for (size_t i = 0; i < depth; ++i)
        out += "<array>";
    out += "<string>x</string>";
    for (size_t i = 0; i < depth; ++i)
        out += "</array>";
    return out + "\n</plist>\n";
}

// libplist's own reading of an XML list, as values, the way the runtime took them from it
// before it read XML itself: what that reader must match. It recurses, so only for small lists.
inline std::optional<Value> libplistXmlValue(std::string_view xml) {
    plist_t root = nullptr;
    plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &root);
    if (!root) return std::nullopt;
    struct Convert {
        static Value of(plist_t node) {
            switch (plist_get_node_type(node)) {
            case PLIST_BOOLEAN: {
                uint8_t b = 0;
                plist_get_bool_val(node, &b);
                return Value(b != 0);
            }
            case PLIST_UINT: {
                uint64_t u = 0;
                plist_get_uint_val(node, &u);
                return Value(static_cast<long long>(static_cast<int64_t>(u)));
            }
            case PLIST_REAL: {
                double d = 0;
                plist_get_real_val(node, &d);
                return Value(d);
            }
            case PLIST_STRING: {
                const char* s = plist_get_string_ptr(node, nullptr);
                return Value(s ? s : "");
            }
            case PLIST_DATA: {
                uint64_t length = 0;
                const char* bytes = plist_get_data_ptr(node, &length);
                return Value(Data::create(std::string_view(bytes ? bytes : "", bytes ? length : 0)));
            }
            case PLIST_DATE: {
                int32_t sec = 0, usec = 0;
                plist_get_date_val(node, &sec, &usec);
                return Value(Date{sec + usec / 1e6 + 978307200.0});
            }
            case PLIST_ARRAY: {
                auto array = Array::create();
                for (uint32_t i = 0; i < plist_array_get_size(node); ++i)
                    array->append(of(plist_array_get_item(node, i)));
                return Value(array);
            }
            case PLIST_DICT: {
                auto dictionary = Dictionary::create();
                plist_dict_iter iter = nullptr;
                plist_dict_new_iter(node, &iter);
                for (;;) {
                    char* key = nullptr;
                    plist_t item = nullptr;
                    plist_dict_next_item(node, iter, &key, &item);
                    if (!key) break;
                    dictionary->set(key, of(item));
                    std::free(key);
                }
                std::free(iter);
                return Value(dictionary);
            }
            default:
                return Value::null();
            }
        }
    };
    Value value = Convert::of(root);
    plist_free(root);
    return value;
}

// The same value to the bit: the same types, numbers, texts and dates, entries in the same order.
inline bool sameValue(const Value& a, const Value& b) {
    if (a.type() != b.type()) return false;
    switch (a.type()) {
    case Value::Type::Number: {
        if (a.isBoolean() != b.isBoolean() || a.isIntegerNumber() != b.isIntegerNumber()) return false;
        if (a.isIntegerNumber()) return a.toInt64() == b.toInt64();
        const double x = a.toDouble(), y = b.toDouble();
        return (std::isnan(x) && std::isnan(y)) || std::memcmp(&x, &y, sizeof x) == 0;
    }
    case Value::Type::Date:
        return a.date().seconds == b.date().seconds ||
               (std::isnan(a.date().seconds) && std::isnan(b.date().seconds));
    case Value::Type::Array:
        if (a.array().size() != b.array().size()) return false;
        for (size_t i = 0; i < a.array().size(); ++i)
            if (!sameValue(a.array().at(i), b.array().at(i))) return false;
        return true;
    case Value::Type::Dictionary: {
        const auto &x = a.dictionary().entries(), &y = b.dictionary().entries();
        if (x.size() != y.size()) return false;
        for (size_t i = 0; i < x.size(); ++i)
            if (x[i].first != y[i].first || !sameValue(x[i].second, y[i].second)) return false;
        return true;
    }
    default:
        return a == b;
    }
}

} // namespace zy::test
