#pragma once

#include <cstdint>
#include <string>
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

} // namespace zy::test
