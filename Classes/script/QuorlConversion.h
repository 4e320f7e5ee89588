#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <array>
#include <cstddef>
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
