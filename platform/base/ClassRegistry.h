#pragma once

#include "platform/base/Object.h"
#include "platform/base/Value.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace zy {

// What a class is meant to be made as, so that making a class by name can only make those:
// a set of bit flags whose names belong to the layers that make classes by name.
using ClassKinds = uint32_t;
// The kinds argument that checks no kind: only for names the program puts together itself,
// never for names that come from scripts.
inline constexpr ClassKinds AnyKind = ~ClassKinds(0);

struct MethodInfo {
    std::string selector;
    int argCount = 0;      // the selector's colons
    char returnType = 'v'; // '@' object, 'v' void, 'c' char/boolean, 'i', 'l', 'q', 'Q', 'f', 'd'
    std::function<Value(Object&, const Value*, size_t)> call;

    // Missing arguments are Nil; extra ones are ignored.
    Value invoke(Object& self, const Value* args, size_t count) const { return call(self, args, count); }
};

struct PropertyInfo {
    std::string name;
    std::string attributes; // "T@,R,N", "Td,R,N", ...: the type code follows the "T"
    char typeCode = '@';
    std::function<Value(Object&)> getter;

    Value get(Object& self) const { return getter(self); }
    Value get(const Object& self) const { return getter(const_cast<Object&>(self)); }
};

namespace detail {
struct StringHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
template <class T> using NameMap = std::unordered_map<std::string, T, StringHash, std::equal_to<>>;
} // namespace detail

class ClassInfo {
public:
    ClassInfo(std::string name, const ClassInfo* superclass)
        : m_name(std::move(name)), m_superclass(superclass) {}

    const std::string& name() const { return m_name; }
    const ClassInfo* superclass() const { return m_superclass; }
    ClassKinds kinds() const { return m_kinds; }
    bool hasKind(ClassKinds kind) const { return (m_kinds & kind) != 0; }
    bool isSubclassOf(const ClassInfo& other) const;

    // Looked up by exact selector text, along the superclass chain.
    const MethodInfo* method(std::string_view selector) const;
    const PropertyInfo* property(std::string_view name) const;
    const detail::NameMap<MethodInfo>& ownMethods() const { return m_methods; }
    const detail::NameMap<PropertyInfo>& ownProperties() const { return m_properties; }

    bool canCreate() const { return static_cast<bool>(m_factory); }
    // A new instance, or null for a class registered without a factory.
    RefPtr<Object> create() const { return m_factory ? RefPtr<Object>(m_factory()) : nullptr; }

private:
    template <class C> friend class ClassBuilder;
    std::string m_name;
    const ClassInfo* m_superclass;
    ClassKinds m_kinds = 0;
    detail::NameMap<MethodInfo> m_methods;
    detail::NameMap<PropertyInfo> m_properties;
    std::function<Ref<Object>()> m_factory;
};

// Classes by name. Filled while the program starts, read-only once frozen, so lookups take
// no lock.
class ClassRegistry {
public:
    static ClassRegistry& shared();

    const ClassInfo* find(std::string_view name) const;
    // The class of that name only when it was registered with one of the given kinds.
    const ClassInfo* find(std::string_view name, ClassKinds kinds) const;
    // The class of that name when it may be made by name as a `base`: registered with one of
    // the kinds (AnyKind: whatever it was registered as), with a factory, `base` or below it.
    const ClassInfo* findMakeable(std::string_view name, ClassKinds kinds, const ClassInfo& base) const;
    // A new instance of the class findMakeable names for T, or null.
    template <class T> RefPtr<T> make(std::string_view name, ClassKinds kinds) const;
    std::vector<const ClassInfo*> all() const;

    void freeze() { m_frozen = true; }
    bool frozen() const { return m_frozen; }

    template <class C, class Fill>
    const ClassInfo* define(std::string name, const ClassInfo* superclass, Fill&& fill);

private:
    const ClassInfo* insert(std::unique_ptr<ClassInfo> info);
    detail::NameMap<std::unique_ptr<ClassInfo>> m_classes;
    bool m_frozen = false;
};

namespace detail {

template <class T> struct TypeCode { static constexpr char value = '@'; };
template <> struct TypeCode<void> { static constexpr char value = 'v'; };
template <> struct TypeCode<bool> { static constexpr char value = 'c'; };
template <> struct TypeCode<char> { static constexpr char value = 'c'; };
template <> struct TypeCode<int> { static constexpr char value = 'i'; };
template <> struct TypeCode<long> { static constexpr char value = 'l'; };
template <> struct TypeCode<long long> { static constexpr char value = 'q'; };
template <> struct TypeCode<unsigned long long> { static constexpr char value = 'Q'; };
template <> struct TypeCode<unsigned long> { static constexpr char value = 'Q'; };
template <> struct TypeCode<unsigned> { static constexpr char value = 'Q'; };
template <> struct TypeCode<float> { static constexpr char value = 'f'; };
template <> struct TypeCode<double> { static constexpr char value = 'd'; };

template <class T> struct IsRefPtr : std::false_type {};
template <class T> struct IsRefPtr<RefPtr<T>> : std::true_type {};

// Reads a script-facing argument as the parameter type a member function declares.
template <class A> struct Argument {
    using T = std::remove_cvref_t<A>;
    static T from(const Value& v) {
        if constexpr (std::is_same_v<T, Value>) {
            return v;
        } else if constexpr (std::is_same_v<T, bool>) {
            return v.toBool();
        } else if constexpr (std::is_floating_point_v<T>) {
            return static_cast<T>(v.toDouble());
        } else if constexpr (std::is_same_v<T, int>) {
            return v.toInt();
        } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
            return static_cast<T>(v.toUInt64());
        } else if constexpr (std::is_integral_v<T>) {
            return static_cast<T>(v.toInt64());
        } else if constexpr (std::is_same_v<T, std::string>) {
            return v.stringOr();
        } else if constexpr (IsRefPtr<T>::value) {
            return RefPtr(
                v.template objectAs<typename std::remove_reference_t<decltype(*std::declval<T>())>>());
        } else {
            static_assert(sizeof(T) == 0, "unsupported argument type for a registered method");
        }
    }
};

template <class R> Value toResult(R&& r) {
    using T = std::remove_cvref_t<R>;
    if constexpr (std::is_same_v<T, Value>) {
        return std::forward<R>(r);
    } else if constexpr (TypeCode<T>::value != '@') {
        return Value(r);
    } else {
        return Value(std::forward<R>(r));
    }
}

inline int colonCount(std::string_view s) {
    int n = 0;
    for (char c : s)
        n += c == ':';
    return n;
}

[[noreturn]] void registrationError(const std::string& message);

} // namespace detail

// Fills one class record from member pointers: argument count and return type come from the
// member's signature.
template <class C> class ClassBuilder {
public:
    explicit ClassBuilder(ClassInfo& info) : m_info(info) {}

    ClassBuilder& kind(ClassKinds kinds) {
        m_info.m_kinds |= kinds;
        return *this;
    }

    template <class R, class... A> ClassBuilder& method(std::string selector, R (C::*fn)(A...)) {
        return add<R, A...>(std::move(selector), [fn](Object& self, auto&&... args) {
            return (static_cast<C&>(self).*fn)(std::forward<decltype(args)>(args)...);
        });
    }
    template <class R, class... A> ClassBuilder& method(std::string selector, R (C::*fn)(A...) const) {
        return add<R, A...>(std::move(selector), [fn](Object& self, auto&&... args) {
            return (static_cast<const C&>(self).*fn)(std::forward<decltype(args)>(args)...);
        });
    }

    template <class R> ClassBuilder& property(std::string name, R (C::*getter)() const) {
        using T = std::remove_cvref_t<R>;
        PropertyInfo info;
        info.name = name;
        info.typeCode = detail::TypeCode<T>::value;
        info.attributes = std::string("T") + info.typeCode + ",R,N";
        info.getter = [getter](Object& self) {
            return detail::toResult((static_cast<const C&>(self).*getter)());
        };
        m_info.m_properties.emplace(std::move(name), std::move(info));
        return *this;
    }

    // A read-only property whose value a function gives each time it is read (constants,
    // values that depend on the device), declared with the type code.
    ClassBuilder& computed(std::string name, char typeCode, std::function<Value(C&)> getter) {
        PropertyInfo info;
        info.name = name;
        info.typeCode = typeCode;
        info.attributes = std::string("T") + typeCode + ",R,N";
        info.getter = [getter = std::move(getter)](Object& self) { return getter(static_cast<C&>(self)); };
        m_info.m_properties.emplace(std::move(name), std::move(info));
        return *this;
    }

    ClassBuilder& factory(std::function<Ref<Object>()> make) {
        m_info.m_factory = std::move(make);
        return *this;
    }
    // Makes instances with the class's default constructor.
    ClassBuilder& defaultFactory() {
        return factory([] { return Ref<Object>(adoptRef(new C)); });
    }

private:
    template <class R, class... A, class F> ClassBuilder& add(std::string selector, F invoke) {
        constexpr int arity = static_cast<int>(sizeof...(A));
        if (detail::colonCount(selector) != arity) {
            detail::registrationError(m_info.name() + ": selector '" + selector + "' does not take " +
                                      std::to_string(arity) + " arguments");
        }
        MethodInfo info;
        info.selector = selector;
        info.argCount = arity;
        info.returnType = detail::TypeCode<std::remove_cvref_t<R>>::value;
        info.call = [invoke](Object& self, const Value* args, size_t count) -> Value {
            return callWith<R, A...>(invoke, self, args, count, std::index_sequence_for<A...>{});
        };
        m_info.m_methods.emplace(std::move(selector), std::move(info));
        return *this;
    }

    template <class R, class... A, class F, size_t... I>
    static Value callWith(const F& invoke, Object& self, const Value* args, size_t count,
                          std::index_sequence<I...>) {
        static const Value nil;
        if constexpr (std::is_void_v<R>) {
            invoke(self, detail::Argument<A>::from(I < count ? args[I] : nil)...);
            return Value();
        } else {
            return detail::toResult(invoke(self, detail::Argument<A>::from(I < count ? args[I] : nil)...));
        }
    }

    ClassInfo& m_info;
};

template <class T> RefPtr<T> ClassRegistry::make(std::string_view name, ClassKinds kinds) const {
    const ClassInfo* cls = findMakeable(name, kinds, T::staticClassInfo());
    RefPtr<Object> made = cls ? cls->create() : nullptr;
    return RefPtr<T>(dynamic_cast<T*>(made.get()));
}

template <class C, class Fill>
const ClassInfo* ClassRegistry::define(std::string name, const ClassInfo* superclass, Fill&& fill) {
    auto info = std::make_unique<ClassInfo>(std::move(name), superclass);
    ClassBuilder<C> builder(*info);
    fill(builder);
    return insert(std::move(info));
}

} // namespace zy

#define ZY_CONCAT_INNER(a, b) a##b
#define ZY_CONCAT(a, b) ZY_CONCAT_INNER(a, b)

// Defines ClassName's record under the script-visible name Name. The fill function receives a
// ClassBuilder<ClassName>&. The record is made while the program starts.
#define ZY_REGISTER_CLASS_NAMED(ClassName, Name, ...)                                                        \
    const ::zy::ClassInfo& ClassName::staticClassInfo() {                                                    \
        static const ::zy::ClassInfo* info = ::zy::ClassRegistry::shared().define<ClassName>(                \
            Name, &ClassName::Super::staticClassInfo(), __VA_ARGS__);                                        \
        return *info;                                                                                        \
    }                                                                                                        \
    [[maybe_unused]] static const ::zy::ClassInfo& ZY_CONCAT(zyRegisteredClass_, __COUNTER__) =              \
        ClassName::staticClassInfo();

#define ZY_REGISTER_CLASS(ClassName, ...) ZY_REGISTER_CLASS_NAMED(ClassName, #ClassName, __VA_ARGS__)
