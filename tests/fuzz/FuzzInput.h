#pragma once

// Reading a fuzz input as a sequence of choices: bytes, numbers, pieces of text and whole
// native values. Running out of input gives zeros and empty text, never an error, so every
// input means something.
#include "platform/base/Value.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace zy::fuzz {

class Input {
public:
    Input(const uint8_t* data, size_t size) : m_rest(reinterpret_cast<const char*>(data), size) {}

    bool empty() const { return m_rest.empty(); }
    std::string_view rest() const { return m_rest; }

    uint8_t byte() {
        if (m_rest.empty()) return 0;
        auto b = static_cast<uint8_t>(m_rest.front());
        m_rest.remove_prefix(1);
        return b;
    }
    bool flag() { return byte() & 1; }
    // One of count choices.
    size_t pick(size_t count) { return count == 0 ? 0 : byte() % count; }
    double real() {
        double d = 0;
        char bytes[sizeof d] = {};
        size_t n = std::min(sizeof d, m_rest.size());
        std::memcpy(bytes, m_rest.data(), n);
        m_rest.remove_prefix(n);
        std::memcpy(&d, bytes, sizeof d);
        return d;
    }
    int32_t integer() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = (v << 8) | byte();
        return static_cast<int32_t>(v);
    }
    // Text up to the next separator (dropped) or the end.
    std::string_view text(char separator = '\0') {
        size_t end = m_rest.find(separator);
        std::string_view out = m_rest.substr(0, end);
        m_rest.remove_prefix(end == std::string_view::npos ? m_rest.size() : end + 1);
        return out;
    }
    // Text of a length read first (at most 255 bytes).
    std::string_view shortText() {
        size_t wanted = byte(); // before the size: it takes a byte of the input itself
        size_t n = std::min(wanted, m_rest.size());
        std::string_view out = m_rest.substr(0, n);
        m_rest.remove_prefix(n);
        return out;
    }
    // A key from the names a reader looks for, or any text.
    std::string key(std::initializer_list<const char*> known) {
        size_t choice = byte();
        if (known.size() && choice < 224) return *(known.begin() + choice % known.size());
        return std::string(shortText());
    }

    // Any native value a script could hand over, nested a few levels at most. Text is read
    // more often than anything else: the readers are mostly about text.
    Value value(std::initializer_list<const char*> keys = {}, int depth = 0) {
        switch (byte() % 14) {
        case 0:
            return Value();
        case 1:
            return Value::null();
        case 2:
            return Value::undefined();
        case 3:
            return Value(flag());
        case 4:
            return Value(integer());
        case 5:
            return Value(real());
        case 6:
            return Value(static_cast<float>(real()));
        case 7:
            return Value(Date{real()});
        case 8:
            if (depth < 4) {
                Ref<Array> array = Array::create();
                for (size_t n = pick(6); n > 0 && !empty(); --n)
                    array->append(value(keys, depth + 1));
                return Value(array);
            }
            return Value();
        case 9:
            if (depth < 4) {
                Ref<Dictionary> dictionary = Dictionary::create();
                for (size_t n = pick(8); n > 0 && !empty(); --n) {
                    std::string name = key(keys);
                    dictionary->set(std::move(name), value(keys, depth + 1));
                }
                return Value(dictionary);
            }
            return Value();
        case 10:
            return Value(Data::create(shortText()));
        default:
            return Value(std::string(shortText()));
        }
    }

private:
    std::string_view m_rest;
};

} // namespace zy::fuzz
