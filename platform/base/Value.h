#pragma once

#include "platform/base/Object.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace zy {

class Array;
class Dictionary;
class Data;

// A point in time, in seconds since 1970-01-01 UTC.
struct Date {
    double seconds = 0;
    bool operator==(const Date&) const = default;
};

// A native exception carried as a value: its name ("org.vuvudidizerid...") and reason.
struct Exception {
    std::string name;
    std::string reason;
    bool operator==(const Exception&) const = default;
};

// One tagged value. Nil (absent), Null (the null marker inside collections) and Undefined are
// three different things. A number keeps the type code it was made from ('c' boolean, 'i',
// 'l', 'q', 'Q', 'f', 'd'). Arrays, dictionaries, data and objects are shared references.
class Value {
public:
    enum class Type : uint8_t {
        Nil,
        Null,
        Undefined,
        Number,
        String,
        Array,
        Dictionary,
        Date,
        Data,
        Exception,
        Object
    };

    Value() = default;
    static Value null();
    static Value undefined();

    Value(bool b) : m_v(Number::integer(b ? 1 : 0, 'c')) {}
    Value(char c) : m_v(Number::integer(c, 'c')) {}
    Value(int i) : m_v(Number::integer(i, 'i')) {}
    Value(long i) : m_v(Number::integer(i, 'l')) {}
    Value(long long i) : m_v(Number::integer(i, 'q')) {}
    Value(unsigned i) : m_v(Number::unsignedInteger(i)) {}
    Value(unsigned long i) : m_v(Number::unsignedInteger(i)) {}
    Value(unsigned long long i) : m_v(Number::unsignedInteger(i)) {}
    Value(float f) : m_v(Number::real(f, 'f')) {}
    Value(double d) : m_v(Number::real(d, 'd')) {}
    // A number with an explicit type code; integer codes keep the integer part.
    static Value number(double d, char typeCode);

    Value(const char* s) : m_v(std::string(s ? s : "")) {}
    Value(std::string s) : m_v(std::move(s)) {}
    Value(std::string_view s) : m_v(std::string(s)) {}

    Value(Ref<Array> a);
    Value(Ref<Dictionary> d);
    Value(Ref<Data> d);
    Value(Date d) : m_v(d) {}
    Value(Exception e) : m_v(std::make_shared<const Exception>(std::move(e))) {}
    // A null pointer becomes Nil.
    Value(RefPtr<Object> o);
    Value(Object* o) : Value(RefPtr<Object>(o)) {}
    template <class T> Value(const Ref<T>& o) : Value(RefPtr<Object>(o.ptr())) {}
    template <class T> Value(const RefPtr<T>& o) : Value(RefPtr<Object>(o.get())) {}
    // Keep pointers from silently becoming booleans.
    template <class T> Value(T*) = delete;

    Type type() const { return static_cast<Type>(m_v.index()); }
    bool isNil() const { return type() == Type::Nil; }
    bool isNull() const { return type() == Type::Null; }
    bool isUndefined() const { return type() == Type::Undefined; }
    bool isNumber() const { return type() == Type::Number; }
    bool isBoolean() const { return isNumber() && numberType() == 'c'; }
    bool isString() const { return type() == Type::String; }
    bool isArray() const { return type() == Type::Array; }
    bool isDictionary() const { return type() == Type::Dictionary; }
    bool isDate() const { return type() == Type::Date; }
    bool isData() const { return type() == Type::Data; }
    bool isException() const { return type() == Type::Exception; }
    bool isObject() const { return type() == Type::Object; }
    // Nil, the null marker or undefined.
    bool isNothing() const { return isNil() || isNull() || isUndefined(); }

    // Numbers. A value that is not a number reads as 0 (or false); reading NaN or an
    // out-of-range value as an integer clamps (NaN gives 0).
    // Inline: every number that crosses to a script is read through these two.
    char numberType() const {
        const Number* n = std::get_if<Number>(&m_v);
        return n ? n->code : 0;
    }
    double toDouble() const {
        const Number* n = std::get_if<Number>(&m_v);
        if (!n) return 0;
        if (n->isReal()) return n->d;
        return n->code == 'Q' ? static_cast<double>(n->u) : static_cast<double>(n->i);
    }
    int64_t toInt64() const;
    uint64_t toUInt64() const;
    int toInt() const;
    bool toBool() const;
    bool isIntegerNumber() const;

    // Accessors for one kind; each requires that kind (see the is... tests).
    const std::string& string() const { return std::get<std::string>(m_v); }
    Array& array() const { return *std::get<Ref<Array>>(m_v); }
    Dictionary& dictionary() const { return *std::get<Ref<Dictionary>>(m_v); }
    Data& data() const { return *std::get<Ref<Data>>(m_v); }
    Date date() const { return std::get<Date>(m_v); }
    const Exception& exception() const { return *std::get<std::shared_ptr<const Exception>>(m_v); }
    Object* object() const { return isObject() ? std::get<Ref<Object>>(m_v).ptr() : nullptr; }
    template <class T> T* objectAs() const { return dynamic_cast<T*>(object()); }

    // The string, or empty when this is not a string.
    std::string stringOr(std::string fallback = {}) const { return isString() ? string() : fallback; }

    // Identity: the same reference (or the same scalar, kind and type code included).
    bool same(const Value& other) const;
    // Value equality: numbers by value, collections by their contents, objects by isEqual.
    bool equals(const Value& other) const;
    bool operator==(const Value& other) const { return equals(other); }

    std::string description() const;
    // The kind's name, for error texts ("String", "Number", "Array", ... or the class name).
    std::string typeName() const;

private:
    struct NullTag {};
    struct UndefinedTag {};
    struct Number {
        union {
            double d;
            int64_t i;
            uint64_t u;
        };
        char code;
        static Number integer(int64_t v, char c) {
            Number n;
            n.i = v;
            n.code = c;
            return n;
        }
        static Number unsignedInteger(uint64_t v) {
            Number n;
            n.u = v;
            n.code = 'Q';
            return n;
        }
        static Number real(double v, char c) {
            Number n;
            n.d = v;
            n.code = c;
            return n;
        }
        bool isReal() const { return code == 'f' || code == 'd'; }
    };

    std::variant<std::monostate, NullTag, UndefinedTag, Number, std::string, Ref<Array>, Ref<Dictionary>,
                 Date, Ref<Data>, std::shared_ptr<const Exception>, Ref<Object>>
        m_v;
};

// A shared, mutable list of values.
class Array : public Object {
    ZY_OBJECT(Array, Object)
public:
    static Ref<Array> create(std::vector<Value> items = {}) { return adoptRef(new Array(std::move(items))); }
    static Ref<Array> create(std::initializer_list<Value> items) { return create(std::vector<Value>(items)); }

    size_t size() const { return m_items.size(); }
    bool empty() const { return m_items.empty(); }
    const Value& at(size_t i) const { return m_items.at(i); }
    // The value at i, or Nil past the end.
    Value get(size_t i) const { return i < m_items.size() ? m_items[i] : Value(); }
    void set(size_t i, Value v) { m_items.at(i) = std::move(v); }
    void append(Value v) { m_items.push_back(std::move(v)); }
    void insert(size_t i, Value v) {
        m_items.insert(m_items.begin() + static_cast<long>(std::min(i, size())), std::move(v));
    }
    void remove(size_t i) { m_items.erase(m_items.begin() + static_cast<long>(i)); }
    void clear() { m_items.clear(); }
    const std::vector<Value>& items() const { return m_items; }
    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }
    Ref<Array> copy() const { return create(m_items); }

    std::string description() const override;
    bool isEqual(const Object& other) const override;

private:
    explicit Array(std::vector<Value> items) : m_items(std::move(items)) {}
    std::vector<Value> m_items;
};

// A shared, mutable map from text keys to values that keeps insertion order.
class Dictionary : public Object {
    ZY_OBJECT(Dictionary, Object)
public:
    using Entry = std::pair<std::string, Value>;
    static Ref<Dictionary> create() { return adoptRef(new Dictionary); }
    static Ref<Dictionary> create(std::initializer_list<Entry> entries);

    size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    // The value under key, or Nil when absent.
    Value get(std::string_view key) const;
    const Value* find(std::string_view key) const;
    // Replacing keeps the key's place; a new key goes last.
    void set(std::string key, Value value);
    // Room for that many entries, for a caller that knows how many it will set.
    void reserve(size_t count) { m_entries.reserve(count); }
    bool remove(std::string_view key);
    void clear();
    std::vector<std::string> keys() const;
    const std::vector<Entry>& entries() const { return m_entries; }
    auto begin() const { return m_entries.begin(); }
    auto end() const { return m_entries.end(); }
    Ref<Dictionary> copy() const;

    std::string description() const override;
    bool isEqual(const Object& other) const override;

private:
    Dictionary() = default;
    // A small dictionary (most are, a view proxy's store included) is searched in order; a
    // larger one through a table of positions into m_entries, so that no key is stored twice.
    static constexpr size_t kLinearLimit = 16;
    size_t position(std::string_view key) const; // m_entries.size() when absent
    void rebuildIndex();
    void indexEntry(size_t at);
    std::vector<Entry> m_entries;
    std::vector<uint32_t> m_slots; // position + 1, 0 for free; empty while small
};

// A shared buffer of bytes.
class Data : public Object {
    ZY_OBJECT(Data, Object)
public:
    static Ref<Data> create(std::vector<uint8_t> bytes = {}) { return adoptRef(new Data(std::move(bytes))); }
    static Ref<Data> create(std::string_view bytes) {
        return create(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }
    const std::vector<uint8_t>& bytes() const { return m_bytes; }
    std::vector<uint8_t>& mutableBytes() { return m_bytes; }
    size_t size() const { return m_bytes.size(); }
    std::string_view view() const { return {reinterpret_cast<const char*>(m_bytes.data()), m_bytes.size()}; }

    std::string description() const override;
    bool isEqual(const Object& other) const override;

private:
    explicit Data(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    std::vector<uint8_t> m_bytes;
};

// Thrown by native code and turned into script exceptions at the border.
class NativeException : public std::exception {
public:
    NativeException(std::string name, std::string reason) : m_exception{std::move(name), std::move(reason)} {}
    explicit NativeException(Exception e) : m_exception(std::move(e)) {}
    const char* what() const noexcept override { return m_exception.reason.c_str(); }
    const std::string& name() const { return m_exception.name; }
    const std::string& reason() const { return m_exception.reason; }
    const Exception& exception() const { return m_exception; }

private:
    Exception m_exception;
};

} // namespace zy
