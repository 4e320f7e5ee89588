#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace zy {

// Limits of one conversion between script and native values. Past them the conversion fails
// with a clear error instead of exhausting the stack or the memory.
struct ConversionLimits {
    static constexpr size_t kMaxDepth = 200;       // nested arrays and objects
    static constexpr size_t kMaxValues = 1u << 20; // values converted in one call, all levels
    static constexpr double kMaxArrayLength = 1u << 20;
};

// Text crosses with the engine's length-aware calls, so embedded NULs and characters outside
// the Basic Multilingual Plane survive both ways. Malformed UTF-8 and lone surrogates become
// U+FFFD.
std::u16string utf16FromUTF8(std::string_view utf8);
std::string utf8FromUTF16(const char16_t* chars, size_t length);

// An engine string of the text; the caller releases it.
JSStringRef createScriptString(std::string_view utf8);
std::string stringFromScript(JSStringRef string);
// A script string of the text, made in pieces when it is large (SharedText reaches scripts so).
JSValueRef makeLargeString(JSContextRef ctx, std::string_view utf8);

// A hash of a name for tables on the path of every read: eight bytes at a time, the last ones
// as if the name were padded with zero bytes.
inline uint64_t nameHash(std::string_view name) {
    uint64_t h = name.size() * 0x9e3779b97f4a7c15ull;
    for (size_t i = 0; i < name.size(); i += 8) {
        char padded[8] = {};
        size_t count = std::min<size_t>(8, name.size() - i);
        for (size_t j = 0; j < count; ++j)
            padded[j] = name[i + j];
        uint64_t word;
        std::memcpy(&word, padded, 8);
        h = (h ^ word) * 0xff51afd7ed558ccdull;
    }
    return h ^ (h >> 32);
}

// The text of an engine string, read without a heap allocation when it is short and ASCII, as
// property names nearly always are; otherwise as stringFromScript reads it. Its nameHash is
// worked out on the way, on first use: the engine writes the text a byte at a time, and the
// words of it are best read a little later than at once.
class ScriptName {
public:
    explicit ScriptName(JSStringRef string);
    ScriptName(const ScriptName&) = delete;
    ScriptName& operator=(const ScriptName&) = delete;

    std::string_view view() {
        settle();
        return m_inline ? std::string_view(m_buffer, m_length) : m_text;
    }
    std::string string() { return std::string(view()); }
    // The bytes the engine wrote when it wrote exactly one per character, before any check
    // (they may still not be ASCII); empty otherwise.
    std::string_view written() const {
        return m_string && m_written == m_length + 1 ? std::string_view(m_buffer, m_length)
                                                     : std::string_view();
    }
    uint64_t hash() {
        settle();
        return m_hash;
    }

private:
    void settle() {
        if (!m_settled) settleText();
    }
    void settleText();

    static constexpr size_t kInline = 64;
    JSStringRef m_string;
    size_t m_length = 0;
    size_t m_written = 0;
    bool m_settled = false;
    bool m_inline = false;
    uint64_t m_hash = 0;
    char m_buffer[kInline];
    std::string m_text;
};

// An engine string released when it goes.
class ScriptText {
public:
    explicit ScriptText(std::string_view utf8) : m_string(createScriptString(utf8)) {}
    ~ScriptText() { JSStringRelease(m_string); }
    ScriptText(const ScriptText&) = delete;
    ScriptText& operator=(const ScriptText&) = delete;
    operator JSStringRef() const { return m_string; }

private:
    JSStringRef m_string;
};

// Engine values converted for one engine call. The engine scans only the native stack for
// live values, so up to kInline of them live here on the stack; a larger buffer is on the
// heap and protects its values until it goes.
class ScriptValueBuffer {
public:
    static constexpr size_t kInline = 16;

    ScriptValueBuffer(JSContextRef ctx, size_t capacity) : m_ctx(ctx) {
        if (capacity > kInline) m_heap.reserve(capacity);
    }
    ~ScriptValueBuffer() {
        for (JSValueRef value : m_heap)
            JSValueUnprotect(m_ctx, value);
    }
    ScriptValueBuffer(const ScriptValueBuffer&) = delete;
    ScriptValueBuffer& operator=(const ScriptValueBuffer&) = delete;

    void append(JSValueRef value) {
        if (m_heap.empty() && m_size < kInline) {
            m_inline[m_size++] = value;
            return;
        }
        if (m_heap.empty()) {
            for (size_t i = 0; i < m_size; ++i) {
                JSValueProtect(m_ctx, m_inline[i]);
                m_heap.push_back(m_inline[i]);
            }
        }
        JSValueProtect(m_ctx, value);
        m_heap.push_back(value);
        ++m_size;
    }
    size_t size() const { return m_size; }
    const JSValueRef* data() const { return m_heap.empty() ? m_inline.data() : m_heap.data(); }

private:
    JSContextRef m_ctx;
    std::array<JSValueRef, kInline> m_inline{};
    std::vector<JSValueRef> m_heap;
    size_t m_size = 0;
};

} // namespace zy
