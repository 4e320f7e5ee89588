/*
 * Implements the tagged Value and its three shared collections: construction and routing of
 * objects to their collection kind, numeric conversions that clamp rather than overflow, identity
 * and value equality, and property-list style descriptions. Numbers keep the type code they were
 * made with, and the conversion, equality and description code reads them as real, signed or
 * unsigned according to that code. Dictionary keeps entries in insertion order in one vector and,
 * once past kLinearLimit entries, adds an open-addressing table of positions into that vector,
 * which set, remove and rebuildIndex keep in step.
 */
#include "platform/base/Value.h"

#include "platform/base/ClassRegistry.h"

#include <charconv>
#include <cmath>
#include <ctime>
#include <limits>

namespace zy {

// Registers the three collection classes with the class registry, each with an empty setup
// callback, so that their class info exists for the chain walk in the Value(RefPtr<Object>)
// constructor.
ZY_REGISTER_CLASS(Array, [](auto&) {})
ZY_REGISTER_CLASS(Dictionary, [](auto&) {})
ZY_REGISTER_CLASS(Data, [](auto&) {})

Value Value::null() {
    Value v;
    v.m_v = NullTag{};
    return v;
}

Value Value::undefined() {
    Value v;
    v.m_v = UndefinedTag{};
    return v;
}

Value::Value(Ref<Array> a) : m_v(std::move(a)) {}
Value::Value(Ref<Dictionary> d) : m_v(std::move(d)) {}
Value::Value(Ref<Data> d) : m_v(std::move(d)) {}
Value::Value(RefPtr<Object> o) {
    if (!o) return;
    // Collections keep their own kind whichever pointer type they arrive through. The class
    // chain answers that in a few pointer steps, where a cast would search the type graph of
    // every object that crosses, proxies included.
    const ClassInfo& array = Array::staticClassInfo();
    const ClassInfo& dictionary = Dictionary::staticClassInfo();
    const ClassInfo& data = Data::staticClassInfo();
    // The walk stops at the first match, so a subclass of Array is stored as Array; an object
    // whose chain holds none of the three is kept as a plain Object.
    for (const ClassInfo* cls = &o->classInfo(); cls; cls = cls->superclass()) {
        if (cls == &array) {
            m_v = Ref<Array>(static_cast<Array&>(*o));
            return;
        }
        if (cls == &dictionary) {
            m_v = Ref<Dictionary>(static_cast<Dictionary&>(*o));
            return;
        }
        if (cls == &data) {
            m_v = Ref<Data>(static_cast<Data&>(*o));
            return;
        }
    }
    m_v = o.releaseNonNull();
}

namespace {

// 9223372036854775807.0 rounds to 2^63 as a double, so the >= test catches every value the cast
// cannot hold, while -2^63 is exact and safe to return directly.
int64_t clampToInt64(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (d <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(d);
}

uint64_t clampToUInt64(double d) {
    if (std::isnan(d) || d <= 0) return 0;
    if (d >= 18446744073709551615.0) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(d);
}

// to_chars with no precision gives the shortest text that reads back to the same double, for
// example 0.1 gives "0.1", not "0.1000000000000000055".
std::string shortestDouble(double d) {
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
    return std::string(buffer, result.ptr);
}

// Prefixes four spaces to the text and to every line after a newline, so nested collection
// descriptions indent one level per depth.
std::string indent(const std::string& text) {
    std::string out = "    ";
    for (char c : text) {
        out += c;
        if (c == '\n') out += "    ";
    }
    return out;
}

// Collections quote texts that are not plain words, as property-list descriptions do.
std::string elementDescription(const Value& v) {
    if (!v.isString()) return v.description();
    const std::string& s = v.string();
    // An empty string is never plain, so it prints as two quotes; only double quotes and
    // backslashes are escaped.
    bool plain = !s.empty();
    for (char c : s) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.')) plain = false;
    }
    if (plain) return s;
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

} // namespace

Value Value::number(double d, char typeCode) {
    Value v;
    switch (typeCode) {
    case 'f':
    case 'd':
        v.m_v = Number::real(d, typeCode);
        break;
    case 'Q':
        v.m_v = Number::unsignedInteger(clampToUInt64(d));
        break;
    case 'c':
        // NaN and zero both give false; any other value goes through the same clamping as the
        // integer codes.
        v.m_v = Number::integer(d != 0 && !std::isnan(d) ? clampToInt64(d) : 0, 'c');
        break;
    default:
        v.m_v = Number::integer(clampToInt64(d), typeCode);
        break;
    }
    return v;
}

bool Value::isIntegerNumber() const {
    return isNumber() && !std::get<Number>(m_v).isReal();
}

int64_t Value::toInt64() const {
    if (!isNumber()) return 0;
    const Number& n = std::get<Number>(m_v);
    if (n.isReal()) return clampToInt64(n.d);
    // A 'Q' value above the int64 maximum reads as that maximum rather than wrapping negative.
    if (n.code == 'Q')
        return n.u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                   ? std::numeric_limits<int64_t>::max()
                   : static_cast<int64_t>(n.u);
    return n.i;
}

uint64_t Value::toUInt64() const {
    if (!isNumber()) return 0;
    const Number& n = std::get<Number>(m_v);
    if (n.isReal()) return clampToUInt64(n.d);
    if (n.code == 'Q') return n.u;
    // Negative signed integers read as 0 when asked for unsigned.
    return n.i < 0 ? 0 : static_cast<uint64_t>(n.i);
}

int Value::toInt() const {
    int64_t v = toInt64();
    if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

bool Value::toBool() const {
    if (!isNumber()) return false;
    const Number& n = std::get<Number>(m_v);
    if (n.isReal()) return n.d != 0 && !std::isnan(n.d);
    // For integer codes only the stored bits are tested, so a 'Q' value reads through the same
    // union member.
    return n.i != 0;
}

bool Value::same(const Value& other) const {
    if (type() != other.type()) return false;
    switch (type()) {
    case Type::Nil:
    case Type::Null:
    case Type::Undefined:
        return true;
    case Type::Number: {
        const Number& a = std::get<Number>(m_v);
        const Number& b = std::get<Number>(other.m_v);
        // Compares the raw union bits with the type code, so two reals are the same only when
        // bit-identical: 0.0 and -0.0 differ, and 1 stored as 'i' and as 'l' differ.
        return a.code == b.code && a.u == b.u;
    }
    case Type::String:
        return string() == other.string();
    case Type::Array:
        return &array() == &other.array();
    case Type::Dictionary:
        return &dictionary() == &other.dictionary();
    case Type::Date:
        return date() == other.date();
    case Type::Data:
        return &data() == &other.data();
    case Type::Exception:
        return &exception() == &other.exception();
    case Type::Object:
        return object() == other.object();
    }
    return false;
}

bool Value::equals(const Value& other) const {
    if (type() != other.type()) return false;
    switch (type()) {
    case Type::Number:
        if (isIntegerNumber() && other.isIntegerNumber()) {
            // Both readings must agree when either side is unsigned. For example 'Q' 0 against 'i'
            // -3 gives 0 == 0 unsigned but 0 != -3 signed, so they are unequal; 'Q' 2^63 against
            // 'q' max clamps to the same int64 but differs unsigned.
            if (numberType() == 'Q' || other.numberType() == 'Q')
                return toUInt64() == other.toUInt64() && toInt64() == other.toInt64();
            return toInt64() == other.toInt64();
        }
        // A mix of real and integer, or two reals, compares as doubles, so 'i' 2 equals 'd' 2.0
        // and NaN never equals itself.
        return toDouble() == other.toDouble();
    case Type::Array:
        return array().isEqual(other.array());
    case Type::Dictionary:
        return dictionary().isEqual(other.dictionary());
    case Type::Data:
        return data().isEqual(other.data());
    case Type::Exception:
        return exception() == other.exception();
    case Type::Object:
        // Identity is tested first, so an object equals itself without calling isEqual.
        return object() == other.object() || object()->isEqual(*other.object());
    default:
        return same(other);
    }
}

std::string Value::description() const {
    switch (type()) {
    case Type::Nil:
        return "(null)";
    case Type::Null:
        return "<null>";
    case Type::Undefined:
        return "undefined";
    case Type::Number:
        if (isIntegerNumber())
            return numberType() == 'Q' ? std::to_string(toUInt64()) : std::to_string(toInt64());
        return shortestDouble(toDouble());
    case Type::String:
        return string();
    case Type::Array:
        return array().description();
    case Type::Dictionary:
        return dictionary().description();
    case Type::Date: {
        // A script's invalid date (NaN) or a getTime() of any size names no calendar day.
        double seconds = std::floor(date().seconds);
        if (!std::isfinite(seconds) || std::fabs(seconds) > 1e15) return "Invalid Date";
        std::time_t t = static_cast<std::time_t>(seconds);
        std::tm tm{};
        if (!gmtime_r(&t, &tm)) return "Invalid Date";
        char buffer[64];
        std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S +0000", &tm);
        return buffer;
    }
    case Type::Data:
        return data().description();
    case Type::Exception:
        return exception().name + ": " + exception().reason;
    case Type::Object:
        return object()->description();
    }
    return {};
}

std::string Value::typeName() const {
    switch (type()) {
    case Type::Nil:
        return "nil";
    case Type::Null:
        return "null";
    case Type::Undefined:
        return "undefined";
    case Type::Number:
        return numberType() == 'c' ? "Boolean" : "Number";
    case Type::String:
        return "String";
    case Type::Array:
        return "Array";
    case Type::Dictionary:
        return "Dictionary";
    case Type::Date:
        return "Date";
    case Type::Data:
        return "Data";
    case Type::Exception:
        return "Exception";
    case Type::Object:
        return object()->className();
    }
    return {};
}

std::string Array::description() const {
    // An empty array prints as "(" and ")" on two lines; otherwise each element sits on its own
    // indented line with commas between.
    if (m_items.empty()) return "(\n)";
    std::string out = "(\n";
    for (size_t i = 0; i < m_items.size(); ++i) {
        out += indent(elementDescription(m_items[i]));
        out += i + 1 < m_items.size() ? ",\n" : "\n";
    }
    return out + ")";
}

bool Array::isEqual(const Object& other) const {
    auto* o = dynamic_cast<const Array*>(&other);
    if (!o || o->size() != size()) return false;
    for (size_t i = 0; i < size(); ++i) {
        if (!m_items[i].equals(o->m_items[i])) return false;
    }
    return true;
}

Ref<Dictionary> Dictionary::create(std::initializer_list<Entry> entries) {
    auto d = create();
    for (const auto& e : entries)
        d->set(e.first, e.second);
    return d;
}

// While m_slots is empty the entries are scanned in order. Otherwise linear probing starts at the
// key's hash masked to the power-of-two table size and stops at a free slot; the table is never
// more than half full, so a free slot always ends the loop.
size_t Dictionary::position(std::string_view key) const {
    if (m_slots.empty()) {
        for (size_t i = 0; i < m_entries.size(); ++i) {
            if (m_entries[i].first == key) return i;
        }
        return m_entries.size();
    }
    size_t mask = m_slots.size() - 1;
    for (size_t slot = std::hash<std::string_view>()(key) & mask;; slot = (slot + 1) & mask) {
        uint32_t entry = m_slots[slot];
        if (entry == 0) return m_entries.size();
        if (m_entries[entry - 1].first == key) return entry - 1;
    }
}

// Requires a built table with a free slot; stores the position plus one so that 0 can mark a free
// slot.
void Dictionary::indexEntry(size_t at) {
    size_t mask = m_slots.size() - 1;
    size_t slot = std::hash<std::string_view>()(m_entries[at].first) & mask;
    while (m_slots[slot] != 0)
        slot = (slot + 1) & mask;
    m_slots[slot] = static_cast<uint32_t>(at + 1);
}

void Dictionary::rebuildIndex() {
    m_slots.clear();
    if (m_entries.size() <= kLinearLimit) {
        m_slots.shrink_to_fit();
        return;
    }
    // The table is the smallest power of two, at least 16, that is twice the entry count. For
    // example 17 entries: 16 and 32 are both under 34, so 64 slots.
    size_t capacity = 16;
    while (capacity < m_entries.size() * 2)
        capacity *= 2;
    m_slots.assign(capacity, 0);
    for (size_t i = 0; i < m_entries.size(); ++i)
        indexEntry(i);
}

const Value* Dictionary::find(std::string_view key) const {
    size_t at = position(key);
    return at == m_entries.size() ? nullptr : &m_entries[at].second;
}

Value Dictionary::get(std::string_view key) const {
    const Value* v = find(key);
    return v ? *v : Value();
}

void Dictionary::set(std::string key, Value value) {
    size_t at = position(key);
    if (at != m_entries.size()) {
        m_entries[at].second = std::move(value);
        return;
    }
    // The new entry's position equals the old size, which is the value position returned for an
    // absent key, so at already indexes it.
    m_entries.emplace_back(std::move(key), std::move(value));
    // Kept at most half full.
    if (m_entries.size() * 2 > m_slots.size())
        rebuildIndex();
    else
        indexEntry(at);
}

bool Dictionary::remove(std::string_view key) {
    size_t at = position(key);
    if (at == m_entries.size()) return false;
    // Erasing shifts every later position down by one, so the whole index is rebuilt, and a
    // dictionary shrinking to kLinearLimit goes back to linear search.
    m_entries.erase(m_entries.begin() + static_cast<long>(at));
    rebuildIndex();
    return true;
}

void Dictionary::clear() {
    m_entries.clear();
    m_slots.clear();
}

std::vector<std::string> Dictionary::keys() const {
    std::vector<std::string> out;
    out.reserve(m_entries.size());
    for (const auto& e : m_entries)
        out.push_back(e.first);
    return out;
}

Ref<Dictionary> Dictionary::copy() const {
    auto d = create();
    d->m_entries = m_entries;
    // The slots hold positions, not pointers, so the copied table stays valid for the copied
    // entries.
    d->m_slots = m_slots;
    return d;
}

std::string Dictionary::description() const {
    std::string out = "{\n";
    for (const auto& [key, value] : m_entries) {
        out += indent(elementDescription(Value(key)) + " = " + elementDescription(value) + ";") + "\n";
    }
    return out + "}";
}

bool Dictionary::isEqual(const Object& other) const {
    auto* o = dynamic_cast<const Dictionary*>(&other);
    if (!o || o->size() != size()) return false;
    // Sizes match and keys are unique, so finding every one of our keys in the other proves both
    // hold the same keys; insertion order does not matter.
    for (const auto& [key, value] : m_entries) {
        const Value* theirs = o->find(key);
        if (!theirs || !value.equals(*theirs)) return false;
    }
    return true;
}

std::string Data::description() const {
    static const char digits[] = "0123456789abcdef";
    std::string out = "<";
    for (size_t i = 0; i < m_bytes.size(); ++i) {
        // Two hex digits per byte with a space every four bytes, for example five bytes 1 to 5
        // give "<01020304 05>".
        if (i > 0 && i % 4 == 0) out += ' ';
        out += digits[m_bytes[i] >> 4];
        out += digits[m_bytes[i] & 15];
    }
    return out + ">";
}

bool Data::isEqual(const Object& other) const {
    auto* o = dynamic_cast<const Data*>(&other);
    return o && o->m_bytes == m_bytes;
}

} // namespace zy
