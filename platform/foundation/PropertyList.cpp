#include "platform/foundation/PropertyList.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <plist/plist.h>
#include <sstream>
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
        char* s = nullptr;
        plist_get_string_val(node, &s);
        Value v(s ? s : "");
        std::free(s);
        return v;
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
    case Value::Type::Date: {
        double t = v.date().seconds - kReferenceDateOffset;
        auto sec = static_cast<int32_t>(t);
        return plist_new_date(sec, static_cast<int32_t>((t - sec) * 1e6));
    }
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

} // namespace

bool canStoreInPropertyList(const Value& v) {
    switch (v.type()) {
    case Value::Type::Number:
    case Value::Type::String:
    case Value::Type::Data:
    case Value::Type::Date:
        return true;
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
