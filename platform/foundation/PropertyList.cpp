#include "platform/foundation/PropertyList.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <plist/plist.h>
#include <string_view>
#include <sys/stat.h>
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

// XML lists are read by a reader of their small fixed grammar, in one pass over the text: the
// elements a list holds, `version` on a root <plist> and nothing else in a tag, an XML
// declaration, a DOCTYPE without an internal subset, comments and white space. Whatever else
// it meets is refused where it stands, so no shape of markup costs more than its length. A
// text is decoded here as libplist decodes it (CR and CR LF kept, any byte kept), in one pass;
// numbers, dates and data are libplist's own conversions of the bytes between their tags.
class XmlListReader {
public:
    explicit XmlListReader(std::string_view text) : m_text(text) {}

    std::optional<Value> read(std::string& refusal) {
        const bool read = document();
        if (!m_refusal.empty()) {
            refusal = m_refusal;
            return std::nullopt;
        }
        if (!read) return std::nullopt;
        return std::move(m_root);
    }

private:
    enum class Kind { Array, Dictionary };
    struct Frame {
        Kind kind;
        RefPtr<Array> array;
        RefPtr<Dictionary> dictionary;
        std::optional<std::string> key; // waiting for its value
    };
    enum class Step { Go, Done, Fail };

    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    bool atEnd() const { return m_at >= m_text.size(); }
    bool at(std::string_view s) const { return m_text.substr(m_at).starts_with(s); }
    void skipSpace() {
        while (!atEnd() && isSpace(m_text[m_at]))
            ++m_at;
    }
    bool refuse(std::string why) {
        m_refusal = std::move(why);
        return false;
    }

    bool document() {
        if (at("\xEF\xBB\xBF")) m_at += 3;
        if (at("<?xml") && m_at + 5 < m_text.size() && isSpace(m_text[m_at + 5])) {
            const size_t end = m_text.find("?>", m_at);
            if (end == std::string_view::npos) return false;
            m_at = end + 2;
        }
        bool doctype = false;
        for (;;) {
            skipSpace();
            if (at("<!--")) {
                if (!comment()) return false;
            } else if (!doctype && at("<!DOCTYPE")) {
                if (!documentType()) return false;
                doctype = true;
            } else {
                break;
            }
        }
        const size_t after = m_at + 6;
        if (!at("<plist") || (after < m_text.size() && !isSpace(m_text[after]) && m_text[after] != '>' &&
                              m_text[after] != '/'))
            return body(false);
        m_at = after;
        // Not an empty <plist/>: libplist reads nothing from it.
        if (!versionAttribute() || !at(">")) return false;
        ++m_at;
        return body(true);
    }

    // After "<plist": white space, at most `version` with its value, white space.
    bool versionAttribute() {
        skipSpace();
        if (!at("version")) return true;
        m_at += 7;
        skipSpace();
        if (!at("=")) return false;
        ++m_at;
        skipSpace();
        if (atEnd() || (m_text[m_at] != '"' && m_text[m_at] != '\'')) return false;
        const char quote = m_text[m_at++];
        std::string ignored;
        while (!atEnd() && m_text[m_at] != quote) {
            if (m_text[m_at] == '<') return false;
            if (m_text[m_at] == '&') {
                if (!reference(false, ignored)) return false;
            } else {
                ++m_at;
            }
        }
        if (atEnd()) return false;
        ++m_at;
        skipSpace();
        return true;
    }

    // At "<!--": past its end. XML takes no "--" inside one.
    bool comment() {
        const size_t dashes = m_text.find("--", m_at + 4);
        if (dashes == std::string_view::npos || dashes + 2 >= m_text.size() || m_text[dashes + 2] != '>')
            return false;
        m_at = dashes + 3;
        return true;
    }

    // At "<!DOCTYPE": a name and an optional external identifier; an internal subset, which
    // would declare entities, is refused.
    bool documentType() {
        m_at += 9;
        const size_t nameAt = m_at;
        skipSpace();
        if (m_at == nameAt) return false;
        const size_t name = m_at;
        while (!atEnd() && !isSpace(m_text[m_at]) && m_text[m_at] != '>' && m_text[m_at] != '[')
            ++m_at;
        if (m_at == name) return false;
        skipSpace();
        auto literal = [&](bool publicId) {
            const size_t before = m_at;
            skipSpace();
            if (m_at == before || atEnd() || (m_text[m_at] != '"' && m_text[m_at] != '\'')) return false;
            const char quote = m_text[m_at++];
            const size_t end = m_text.find(quote, m_at);
            if (end == std::string_view::npos) return false;
            if (publicId) {
                static constexpr std::string_view kPublicIdMarks = " \r\n-'()+,./:=?;!*#@$_%";
                for (size_t i = m_at; i < end; ++i) {
                    const char c = m_text[i];
                    if (!std::isalnum(static_cast<unsigned char>(c)) &&
                        kPublicIdMarks.find(c) == std::string_view::npos)
                        return false;
                }
            }
            m_at = end + 1;
            return true;
        };
        if (at("SYSTEM")) {
            m_at += 6;
            if (!literal(false)) return false;
        } else if (at("PUBLIC")) {
            m_at += 6;
            if (!literal(true) || !literal(false)) return false;
        }
        skipSpace();
        if (!at(">")) return false;
        ++m_at;
        return true;
    }

    // At "&": one of the five predefined entities or a character reference, as XML takes them
    // in a text. Decoded into out, as libplist decodes it, when decode is set: libplist takes
    // no reference longer than "#" and 7 characters, and no character 0 or past U+10FFFF.
    bool reference(bool decode, std::string& out) {
        const size_t start = ++m_at;
        if (at("#")) {
            const bool hex = m_at + 1 < m_text.size() && m_text[m_at + 1] == 'x';
            m_at += hex ? 2 : 1;
            uint64_t value = 0;
            const size_t digits = m_at;
            while (!atEnd()) {
                const char c = m_text[m_at];
                int digit = c >= '0' && c <= '9' ? c - '0' : -1;
                if (hex && digit < 0 && std::isxdigit(static_cast<unsigned char>(c)))
                    digit = 10 + (std::tolower(static_cast<unsigned char>(c)) - 'a');
                if (digit < 0) break;
                value = std::min<uint64_t>(value * (hex ? 16 : 10) + static_cast<uint64_t>(digit), 0x110000);
                ++m_at;
            }
            if (m_at == digits || !at(";")) return false;
            ++m_at;
            if (!decode) return true;
            if (m_at - start - 1 > 8 || value == 0 || value > 0x10FFFF) return false;
            if (value >= 0x10000) {
                out += static_cast<char>(0xF0 + ((value >> 18) & 0x7));
                out += static_cast<char>(0x80 + ((value >> 12) & 0x3F));
                out += static_cast<char>(0x80 + ((value >> 6) & 0x3F));
                out += static_cast<char>(0x80 + (value & 0x3F));
            } else if (value >= 0x800) {
                out += static_cast<char>(0xE0 + ((value >> 12) & 0xF));
                out += static_cast<char>(0x80 + ((value >> 6) & 0x3F));
                out += static_cast<char>(0x80 + (value & 0x3F));
            } else if (value >= 0x80) {
                out += static_cast<char>(0xC0 + ((value >> 6) & 0x1F));
                out += static_cast<char>(0x80 + (value & 0x3F));
            } else {
                out += static_cast<char>(value);
            }
            return true;
        }
        static constexpr std::pair<std::string_view, char> kEntities[] = {
            {"lt;", '<'}, {"gt;", '>'}, {"amp;", '&'}, {"apos;", '\''}, {"quot;", '"'}};
        for (const auto& [name, c] : kEntities) {
            if (!at(name)) continue;
            m_at += name.size();
            if (decode) out += c;
            return true;
        }
        return false;
    }

    // After a value's start tag, to past its end tag. A string's or key's text is decoded into
    // text; other values are only checked, libplist converting their bytes.
    bool valueText(std::string_view name, bool decode, std::string& text) {
        for (;;) {
            const size_t special = m_text.find_first_of("<&]", m_at);
            if (special == std::string_view::npos) return false;
            if (decode) text.append(m_text.substr(m_at, special - m_at));
            m_at = special;
            if (m_text[m_at] == '&') {
                if (!reference(decode, text)) return false;
            } else if (m_text[m_at] == ']') {
                if (at("]]>")) return false; // XML takes it only as the end of a CDATA section
                if (decode) text += ']';
                ++m_at;
            } else if (at("<!--")) {
                if (!comment()) return false;
            } else if (at("<![CDATA[")) {
                const size_t end = m_text.find("]]>", m_at + 9);
                if (end == std::string_view::npos) return false;
                if (decode) text.append(m_text.substr(m_at + 9, end - m_at - 9));
                m_at = end + 3;
            } else if (at("</")) {
                m_at += 2;
                if (!at(name)) return false;
                m_at += name.size();
                skipSpace();
                if (!at(">")) return false;
                ++m_at;
                return true;
            } else {
                return false; // libplist takes no tag inside a value
            }
        }
    }

    // A start tag's name, after its "<": one of the grammar's, or empty.
    std::string_view elementName() {
        static constexpr std::string_view kNames[] = {"dict", "key",     "array", "string", "data",
                                                      "date", "integer", "real",  "true",   "false"};
        for (std::string_view name : kNames) {
            if (!at(name)) continue;
            const size_t after = m_at + name.size();
            if (after < m_text.size() && !isSpace(m_text[after]) && m_text[after] != '>' &&
                m_text[after] != '/')
                continue;
            m_at = after;
            return name;
        }
        return {};
    }

    Frame* container() {
        if (!m_stack.empty()) return &m_stack.back();
        return m_emptyRoot ? &*m_emptyRoot : nullptr;
    }
    // Adds a value where libplist would: under the key waiting in a dictionary, at the end of an
    // array, or as the root. False when a dictionary has no key for it.
    bool place(Value value) {
        Frame* parent = container();
        if (!parent) {
            m_root = std::move(value);
            return true;
        }
        if (parent->kind == Kind::Array) {
            parent->array->append(std::move(value));
            return true;
        }
        if (!parent->key) return false;
        parent->dictionary->set(std::move(*parent->key), std::move(value));
        parent->key.reset();
        return true;
    }

    // The root value and what holds it. inPlist: inside a root <plist>, which closes last.
    bool body(bool inPlist) {
        bool hasContent = false;
        for (;;) {
            skipSpace();
            if (atEnd()) return false;
            if (m_text[m_at] != '<') return false; // between tags libplist takes only white space
            if (at("<!--")) {
                if (!comment()) return false;
                continue;
            }
            if (at("</")) {
                m_at += 2;
                if (m_stack.empty()) {
                    // Only the <plist> around an empty root container, or around nothing.
                    if (!inPlist || !hasContent || !at("plist")) return false;
                    m_at += 5;
                    skipSpace();
                    if (!at(">")) return false;
                    ++m_at;
                    return epilog();
                }
                Frame& top = m_stack.back();
                const std::string_view name = top.kind == Kind::Array ? "array" : "dict";
                if (!at(name)) return false;
                m_at += name.size();
                skipSpace();
                if (!at(">")) return false;
                ++m_at;
                m_stack.pop_back();
                --m_depth;
                // libplist is done once the root closes, and reads nothing after it.
                if (!container()) return true;
                continue;
            }
            const size_t tag = m_at++;
            const std::string_view name = elementName();
            if (name.empty()) return false; // an unknown element, or <plist> below the root
            skipSpace();
            const bool empty = at("/>");
            if (!empty && !at(">")) return false; // no attribute but the root's version
            m_at += empty ? 2 : 1;
            if (++m_nodes > kPropertyListMaxNodes) return refuse(tooManyNodes(""));
            hasContent = true;
            switch (element(name, tag, empty)) {
            case Step::Fail:
                return false;
            case Step::Done:
                return true;
            case Step::Go:
                break;
            }
            // A root container that was empty takes what follows it, up to </plist>; alone, nothing.
            if (m_emptyRoot && !inPlist) return epilog();
        }
    }

    Step element(std::string_view name, size_t tag, bool empty) {
        Frame* parent = container();
        const bool isArray = name == "array";
        if (!isArray && name != "dict") {
            bool key = false;
            std::optional<Value> value = leaf(name, tag, empty, parent, key);
            if (!value) return Step::Fail;
            if (key) return Step::Go; // waiting for its value
            if (!place(std::move(*value))) return Step::Fail;
            return container() ? Step::Go : Step::Done;
        }
        if (m_depth == kPropertyListMaxDepth) {
            refuse(tooDeep());
            return Step::Fail;
        }
        Frame frame{isArray ? Kind::Array : Kind::Dictionary, nullptr, nullptr, std::nullopt};
        Value value;
        if (isArray) {
            frame.array = Array::create();
            value = Value(Ref<Array>(*frame.array));
        } else {
            frame.dictionary = Dictionary::create();
            value = Value(Ref<Dictionary>(*frame.dictionary));
        }
        const bool root = !parent;
        if (!place(value)) return Step::Fail;
        if (!empty) {
            ++m_depth;
            m_stack.push_back(std::move(frame));
        } else if (root) {
            // libplist goes on adding what follows an empty root container to it.
            ++m_depth;
            m_emptyRoot = std::move(frame);
        }
        return Step::Go;
    }

    // A value that holds no other: nothing when unreadable. key: it was a dictionary's key, now
    // waiting for its value.
    std::optional<Value> leaf(std::string_view name, size_t tag, bool empty, Frame* parent, bool& key) {
        const bool text = name == "string" || name == "key";
        std::string decoded;
        if (!empty && !valueText(name, text, decoded)) return std::nullopt;
        if (name == "true" || name == "false") return Value(name == "true");
        if (text) {
            // libplist's texts end at a NUL.
            if (const size_t nul = decoded.find('\0'); nul != std::string::npos) decoded.resize(nul);
            // libplist takes an empty <key/> for a text, never a key.
            if (name == "key" && !empty && parent && parent->kind == Kind::Dictionary && !parent->key) {
                parent->key = std::move(decoded);
                key = true;
                return Value();
            }
            return Value(std::move(decoded));
        }
        // The value as libplist reads it, from its start tag to its end tag, as one list.
        const std::string_view list = m_text.substr(tag, m_at - tag);
        plist_t node = nullptr;
        plist_from_xml(list.data(), static_cast<uint32_t>(list.size()), &node);
        if (!node) return std::nullopt;
        std::optional<Value> value = fromNode(node, 0);
        plist_free(node);
        return value;
    }

    // After the root: white space and comments only.
    bool epilog() {
        for (;;) {
            skipSpace();
            if (atEnd()) return true;
            if (!at("<!--") || !comment()) return false;
        }
    }

    std::string_view m_text;
    size_t m_at = 0;
    std::vector<Frame> m_stack;
    std::optional<Frame> m_emptyRoot;
    Value m_root;
    size_t m_depth = 0;
    size_t m_nodes = 0;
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
    // Only a regular file, opened without blocking (a named pipe would wait for a writer) and
    // read no further than the cap: a device or a sparse file never ends or takes its length.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    auto tooLarge = [&] {
        if (refusal) *refusal = "a file of more than " + std::to_string(kPropertyListMaxBytes) + " bytes";
        return std::nullopt;
    };
    if (info.st_size > static_cast<off_t>(kPropertyListMaxBytes)) return tooLarge();
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    // What was opened may have replaced the file since.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string bytes(std::min<size_t>(static_cast<size_t>(info.st_size), kPropertyListMaxBytes) + 1, '\0');
    size_t length = 0;
    bool failed = false;
    while (length < kPropertyListMaxBytes + 1) {
        if (length == bytes.size()) bytes.resize(kPropertyListMaxBytes + 1);
        const ssize_t n = ::read(fd, bytes.data() + length, bytes.size() - length);
        if (n < 0 && errno == EINTR) continue;
        failed = n < 0;
        if (n <= 0) break;
        length += static_cast<size_t>(n);
    }
    ::close(fd);
    if (failed) return std::nullopt;
    if (length > kPropertyListMaxBytes) return tooLarge();
    bytes.resize(length);
    return parsePropertyList(bytes, refusal);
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
