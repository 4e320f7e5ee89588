#include "Classes/script/QuorlObject.h"

#include "Classes/script/QuorlCallback.h"
#include "Classes/script/QuorlConversion.h"
#include "Classes/script/QuorlMethod.h"
#include "Classes/script/ScriptError.h"
#include "Classes/support/ValueReading.h"
#include "platform/base/Log.h"
#include "platform/base/Utf.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <typeinfo>
#include <unordered_map>

namespace zy {

ZY_REGISTER_CLASS(QuorlObject, [](auto&) {})

namespace {

// Inline, as names are tested against a few short prefixes on every read.
bool startsWith(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (text[i] != prefix[i]) return false;
    }
    return true;
}

// Engine callbacks. The same functions serve both engine classes; none lets a C++ exception
// reach the engine.

void finalizeCallback(JSObjectRef object) {
    try {
        if (QuorlObject* wrapper = QuorlObject::fromScript(object)) {
            // Whatever this release frees must not call the engine from here.
            FinalizerScope scope;
            wrapper->deref();
            return;
        }
        if (PrivateData::of(object, PrivateKind::Context)) return;
        char address[32];
        std::snprintf(address, sizeof address, "%p", static_cast<void*>(object));
        log("[WARN] object: %@ was not of the right class: %@", address, "unknown private data");
    } catch (...) {
        // Nothing may reach the engine's collector.
    }
}

// The argument array of one call from a script. When the native method kept no reference to
// it, the array is emptied and left for the next call on the thread instead of being freed, so
// a warm call allocates nothing for its arguments. (Argument arrays are never observed through
// weak pointers, which could otherwise see one reused.)
class ArgumentArray {
public:
    ArgumentArray() {
        if (t_spare.isArray()) {
            m_value = std::move(t_spare);
            t_spare = Value();
        } else {
            m_value = Value(Array::create());
        }
    }
    ~ArgumentArray() {
        Array& array = m_value.array();
        if (array.refCount() != 1 || t_spare.isArray()) return;
        array.clear();
        t_spare = std::move(m_value);
    }
    ArgumentArray(const ArgumentArray&) = delete;
    ArgumentArray& operator=(const ArgumentArray&) = delete;

    Array& array() const { return m_value.array(); }
    // The array as a value, passed on without taking a reference of its own.
    const Value& value() const { return m_value; }

private:
    static thread_local Value t_spare;
    Value m_value;
};

thread_local Value ArgumentArray::t_spare;

// The engine object that a callback runs on holds a reference to its wrapper and stays alive
// for the whole callback, so the callbacks take no reference of their own.

JSValueRef getPropertyCallback(JSContextRef ctx, JSObjectRef object, JSStringRef name,
                               JSValueRef* exception) {
    try {
        // The name first: what the engine wrote of it has settled once the wrapper is found.
        ScriptName key(name);
        QuorlObject* wrapper = QuorlObject::fromScript(object);
        if (!wrapper) return JSValueMakeUndefined(ctx);
        if (JSValueRef value = wrapper->lastNameValue(ctx, key.written())) return value;
        return wrapper->scriptValueForKey(ctx, key.view(), key.hash());
    } catch (...) {
        if (exception) *exception = scriptExceptionFromCurrent(ctx);
        return JSValueMakeUndefined(ctx);
    }
}

bool setPropertyCallback(JSContextRef ctx, JSObjectRef object, JSStringRef name, JSValueRef value,
                         JSValueRef* exception) {
    try {
        QuorlObject* wrapper = QuorlObject::fromScript(object);
        if (!wrapper) return true;
        Value converted = QuorlObject::toID(ctx, wrapper->context(), value);
        wrapper->setValueForKey(converted, ScriptName(name).string());
        return true;
    } catch (...) {
        if (exception) *exception = scriptExceptionFromCurrent(ctx);
        return false;
    }
}

bool deletePropertyCallback(JSContextRef ctx, JSObjectRef object, JSStringRef name, JSValueRef* exception) {
    try {
        if (QuorlObject* wrapper = QuorlObject::fromScript(object))
            wrapper->deleteKey(ScriptName(name).string());
    } catch (...) {
        if (exception) *exception = scriptExceptionFromCurrent(ctx);
    }
    return true;
}

JSValueRef callAsFunctionCallback(JSContextRef ctx, JSObjectRef function, JSObjectRef, size_t argc,
                                  const JSValueRef argv[], JSValueRef* exception) {
    try {
        // A method is bound to its target; the call's this-object plays no part.
        auto* method = PrivateData::as<QuorlMethod>(function);
        if (!method) throw NativeException(kQuorlExceptionName, "not a native method");
        QuorlContext& context = method->context();
        if (argc == 0) return QuorlObject::toValue(ctx, context, method->call(nullptr));
        ArgumentArray args;
        for (size_t i = 0; i < argc; ++i)
            args.array().append(QuorlObject::toID(ctx, context, argv[i]));
        Value result = method->call(&args.array(), args.value());
        return QuorlObject::toValue(ctx, context, result);
    } catch (...) {
        if (exception) *exception = scriptExceptionFromCurrent(ctx);
        return JSValueMakeUndefined(ctx);
    }
}

JSClassRef makeClass(const char* name, bool callable) {
    JSClassDefinition definition = kJSClassDefinitionEmpty;
    definition.className = name;
    // The get-property callback answers every name, so a prototype of the class would never
    // be consulted; without one the engine does not look it up and set it on every object.
    definition.attributes = kJSClassAttributeNoAutomaticPrototype;
    definition.finalize = finalizeCallback;
    definition.getProperty = getPropertyCallback;
    definition.setProperty = setPropertyCallback;
    if (callable) {
        definition.callAsFunction = callAsFunctionCallback;
    } else {
        definition.deleteProperty = deletePropertyCallback;
    }
    return JSClassCreate(&definition);
}

// Selectors of memory management, teardown and context links. The registry also serves
// native callers (the bridge sends "contextShutdown:" by name), so a class may well register
// these; scripts still never reach them.
constexpr std::array<std::string_view, 14> kInternalSelectors = {
    "ref",
    "deref",
    "retain",
    "release",
    "autorelease",
    "retainCount",
    "dealloc",
    "destroy",
    "willDestroy",
    "contextShutdown:",
    "contextWasShutdown:",
    "setExecutionContext:",
    "shutdown:",
    "didReceiveMemoryWarning:",
};

} // namespace

namespace detail {
// What rules C1 to C4 find for a name that begins with neither "set" nor "get", and whether
// C5 may read the target's store and C6 applies. All of it depends only on the target's class
// and the name, and the registry does not change once scripts run, so it is worked out once
// per class and name instead of with several registry lookups on every read.
struct PlainNameRule {
    enum Kind : uint8_t { Property, ToString, Method, Bare, Store };
    Kind kind = Store;
    bool storeInternal = false; // the store read would reach an internal member
    bool factory = false;       // C6 applies when the store has nothing
    const PropertyInfo* property = nullptr;
    const MethodInfo* bare = nullptr;
};
} // namespace detail

namespace {

using detail::PlainNameRule;

PlainNameRule resolvePlainName(const Object* target, std::string_view name) {
    PlainNameRule rule;
    if (target && !QuorlObject::isInternalSelector(name)) {
        if ((rule.property = target->classInfo().property(name))) {
            rule.kind = PlainNameRule::Property;
            return rule;
        }
    }
    if (name == "toString" || name == "valueOf") {
        rule.kind = PlainNameRule::ToString;
        return rule;
    }
    if (QuorlObject::scriptMethod(target, std::string(name) + ":")) {
        rule.kind = PlainNameRule::Method;
        return rule;
    }
    if ((rule.bare = QuorlObject::scriptMethod(target, name))) {
        rule.kind = PlainNameRule::Bare;
        return rule;
    }
    rule.storeInternal = QuorlObject::reachesInternalMember(target, name, false);
    rule.factory = startsWith(name, "create") && QuorlObject::scriptMethod(target, kFactorySelector);
    return rule;
}

// A table of names with open addressing over a power-of-two number of slots: a lookup is a
// short hash and a probe or two, with no division, as befits the path of every read.
template <class T> class NameTable {
public:
    const T* find(std::string_view name, uint64_t hash) const {
        if (m_slots.empty()) return nullptr;
        size_t mask = m_slots.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot& slot = m_slots[i];
            if (!slot.used) return nullptr;
            if (slot.hash == hash && same(slot.name, name)) return &slot.value;
        }
    }
    void insert(std::string_view name, uint64_t hash, T value) {
        if ((m_size + 1) * 2 > m_slots.size()) grow();
        place(Slot{true, hash, std::string(name), std::move(value)});
        ++m_size;
    }
    size_t size() const { return m_size; }

private:
    static bool same(const std::string& a, std::string_view b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < b.size(); ++i) {
            if (a[i] != b[i]) return false;
        }
        return true;
    }
    struct Slot {
        bool used = false;
        uint64_t hash = 0;
        std::string name;
        T value{};
    };
    void place(Slot slot) {
        size_t mask = m_slots.size() - 1;
        for (size_t i = slot.hash & mask;; i = (i + 1) & mask) {
            if (!m_slots[i].used) {
                m_slots[i] = std::move(slot);
                return;
            }
        }
    }
    void grow() {
        std::vector<Slot> old = std::move(m_slots);
        m_slots = std::vector<Slot>(old.empty() ? 16 : old.size() * 2);
        for (Slot& slot : old) {
            if (slot.used) place(std::move(slot));
        }
    }
    std::vector<Slot> m_slots;
    size_t m_size = 0;
};

// Each thread keeps its own table, so a read takes no lock for it; a script thread reads names
// of few classes, and mostly of the class it read last.
class PlainNameRules {
public:
    PlainNameRule find(const Object* target, const ClassInfo* cls, std::string_view name, uint64_t hash) {
        if (!target) return resolvePlainName(target, name);
        if (cls != m_lastClass) {
            m_lastNames = &m_classes[cls];
            m_lastClass = cls;
        }
        if (const PlainNameRule* rule = m_lastNames->find(name, hash)) return *rule;
        PlainNameRule rule = resolvePlainName(target, name);
        // Scripts can read any number of computed names; past the bound they are resolved anew.
        if (m_lastNames->size() < kMaxNamesPerClass) m_lastNames->insert(name, hash, rule);
        return rule;
    }

private:
    static constexpr size_t kMaxNamesPerClass = 512;
    std::unordered_map<const ClassInfo*, NameTable<PlainNameRule>> m_classes;
    const ClassInfo* m_lastClass = nullptr;
    NameTable<PlainNameRule>* m_lastNames = nullptr;
};

thread_local PlainNameRules t_plainNameRules;

// The plain name a thread read last and its rule, when that is a declared property or the
// store: a loop reading one name again skips the hash and the table. Trivially destructible,
// so reading it takes no guard.
struct LastPlainName {
    const ClassInfo* cls = nullptr;
    PlainNameRule rule;
    size_t length = 0;
    char name[48];
};
thread_local LastPlainName t_lastPlainName;

// Whether two texts of `size` bytes are equal, read a word at a time without a library call:
// on the path of every read, the call and its dispatch cost more than the comparison. Reads
// only the `size` bytes of each.
inline bool sameBytes(const char* a, const char* b, size_t size) {
    auto word = [](const char* p) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        return w;
    };
    auto half = [](const char* p) {
        uint32_t w;
        std::memcpy(&w, p, 4);
        return w;
    };
    if (size >= 8) {
        for (size_t i = 0; i + 8 < size; i += 8) {
            if (word(a + i) != word(b + i)) return false;
        }
        return word(a + size - 8) == word(b + size - 8);
    }
    if (size >= 4) return half(a) == half(b) && half(a + size - 4) == half(b + size - 4);
    for (size_t i = 0; i < size; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

// Only ASCII names that fit: the engine's bytes are compared with them unchecked.
void rememberLastName(const ClassInfo* cls, std::string_view name, const PlainNameRule& rule) {
    LastPlainName& last = t_lastPlainName;
    if (!cls || name.empty() || name.size() > sizeof last.name ||
        !std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        last.cls = nullptr;
        return;
    }
    last.cls = cls;
    last.rule = rule;
    last.length = name.size();
    std::memcpy(last.name, name.data(), name.size());
}

// `cls` is the target's class.
PlainNameRule plainNameRule(const Object* target, const ClassInfo* cls, std::string_view name,
                            uint64_t hash) {
    return t_plainNameRules.find(target, cls, name, hash);
}

} // namespace

QuorlObject::QuorlObject(RefPtr<Object> target, QuorlContext& context, PrivateKind kind)
    : PrivateData(kind), m_target(std::move(target)), m_context(context),
      m_targetable(dynamic_cast<QuorlTargetable*>(m_target.get())),
      m_targetClass(m_target ? &m_target->classInfo() : nullptr) {}

QuorlObject::~QuorlObject() = default;

Ref<QuorlObject> QuorlObject::create(RefPtr<Object> target, QuorlContext& context) {
    Ref<QuorlObject> wrapper = adoptRef(new QuorlObject(std::move(target), context, kPrivateKind));
    wrapper->m_plainLookup = true;
    context.noteWrapperMade();
    return wrapper;
}

JSObjectRef QuorlObject::wrap(RefPtr<Object> target, QuorlContext& context) {
    JSGlobalContextRef ctx = context.context();
    if (!ctx) throw NativeException(kQuorlExceptionName, "the script context has ended");
    return create(std::move(target), context)->makeScriptObject(ctx);
}

QuorlObject* QuorlObject::fromScript(JSObjectRef object) {
    if (PrivateData* data = PrivateData::of(object, PrivateKind::Wrapper))
        return static_cast<QuorlObject*>(data);
    if (PrivateData* data = PrivateData::of(object, PrivateKind::Method))
        return static_cast<QuorlObject*>(data);
    return nullptr;
}

JSObjectRef QuorlObject::makeScriptObject(JSContextRef ctx) {
    // The engine object holds a reference to the wrapper until its finalizer drops it. Taken
    // here rather than in an initialize callback: that would be one more crossing of the
    // engine's lock for every read of a method.
    ref();
    return adoptIntoScriptObject(ctx);
}

JSObjectRef QuorlObject::adoptIntoScriptObject(JSContextRef ctx) {
    JSClassRef cls = privateKind() == PrivateKind::Method ? functionClass() : objectClass();
    JSObjectRef object = JSObjectMake(ctx, cls, static_cast<PrivateData*>(this));
    if (!object) {
        deref();
        throw NativeException(kQuorlExceptionName, "the engine could not make an object");
    }
    if (!m_jsObject.load(std::memory_order_relaxed)) {
        JSObjectRef none = nullptr;
        m_jsObject.compare_exchange_strong(none, object);
    }
    return object;
}

JSClassRef QuorlObject::objectClass() {
    static const JSClassRef cls = makeClass("Object", false);
    return cls;
}

JSClassRef QuorlObject::functionClass() {
    static const JSClassRef cls = makeClass("Function", true);
    return cls;
}

bool QuorlObject::isInternalSelector(std::string_view selector) {
    if (selector.empty()) return false;
    if (selector[0] == '_') return true;
    if (startsWith(selector, "init") && (selector.size() == 4 || selector[4] == ':' ||
                                         std::isupper(static_cast<unsigned char>(selector[4])))) {
        return true;
    }
    for (std::string_view internal : kInternalSelectors) {
        if (selector == internal) return true;
    }
    return false;
}

const MethodInfo* QuorlObject::scriptMethod(const Object* target, std::string_view selector) {
    if (!target) return nullptr;
    const MethodInfo* method = target->classInfo().method(selector);
    return method && !isInternalSelector(selector) ? method : nullptr;
}

bool QuorlObject::reachesInternalMember(const Object* target, std::string_view key, bool write) {
    if (!target || key.empty()) return false;
    const ClassInfo& cls = target->classInfo();
    if (!write) return isInternalSelector(key) && cls.property(key);
    std::string setter = "set" + propercase(key, 0) + ":";
    return isInternalSelector(setter) && cls.method(setter);
}

std::string QuorlObject::propercase(std::string_view text, int index) {
    // A name with no character to change ("get" or "set" alone, or an empty name) is refused.
    auto start = static_cast<size_t>(index > 0 ? index : 0);
    if (start >= text.size()) {
        throw NativeException(kQuorlExceptionName, "invalid property name '" + std::string(text) + "'");
    }
    text.remove_prefix(start);
    // The first character is a code point, not a byte: "setÉtat" names the property "état".
    // ICU's simple mapping keeps it one code point ("ß" stays as it is).
    size_t next = 0;
    char32_t first = utf::decodeUtf8(text, next);
    auto mapped = static_cast<char32_t>(index > 0 ? u_tolower(static_cast<UChar32>(first))
                                                  : u_toupper(static_cast<UChar32>(first)));
    if (mapped == first) return std::string(text);
    std::string result;
    utf::appendUtf8(result, mapped);
    result.append(text.substr(next));
    return result;
}

std::string QuorlObject::propertyGetterSetterKey(std::string_view name) {
    return propercase(name, 3);
}

bool QuorlObject::cachedValue(std::string_view key, Value& value, QuorlMethod** method) const {
    // Nothing cached yet: no lock to take. A value being stored now by another thread is as
    // if stored just after this read.
    if (!m_hasCaches.load(std::memory_order_acquire)) return false;
    std::lock_guard lock(m_cacheMutex);
    if (m_statics) {
        if (auto it = m_statics->find(key); it != m_statics->end()) {
            value = it->second;
            return true;
        }
    }
    if (m_properties) {
        if (auto it = m_properties->find(key); it != m_properties->end()) {
            Object* object = it->second.object();
            // An exact type test: far cheaper than a cast through the hierarchy.
            if (method && object && typeid(*object) == typeid(QuorlMethod)) {
                *method = static_cast<QuorlMethod*>(object);
                // Taken under the lock, so that the method outlives a concurrent replacement.
                object->ref();
            } else {
                value = it->second;
            }
            return true;
        }
    }
    return false;
}

Value QuorlObject::valueForKey(const std::string& key) {
    Value cached;
    if (cachedValue(key, cached, nullptr)) return cached;
    return lookUpAndCache(key, nullptr);
}

JSValueRef QuorlObject::scriptValueForKey(JSContextRef ctx, std::string_view key, uint64_t hash) {
    if (!m_plainLookup) return toValue(ctx, *m_context, valueForKey(std::string(key)));
    Value value;
    QuorlMethod* method = nullptr;
    if (m_hasCaches.load(std::memory_order_acquire) && cachedValue(key, value, &method)) {
        // A method read again: its new engine object straight from the cache.
        if (method) return static_cast<QuorlObject*>(method)->adoptIntoScriptObject(ctx);
        return toValue(ctx, *m_context, value);
    }
    // The plain classes do not override the dispatch rules: they are applied to the name as it
    // stands, without a copy.
    return toValue(ctx, *m_context, lookUpAndCache(key, &hash));
}

JSValueRef QuorlObject::lastNameValue(JSContextRef ctx, std::string_view name) {
    const LastPlainName& last = t_lastPlainName;
    if (!m_plainLookup || !m_targetClass || last.cls != m_targetClass || name.size() != last.length ||
        !sameBytes(name.data(), last.name, name.size()) || m_hasCaches.load(std::memory_order_acquire))
        return nullptr;
    // A remembered rule is a declared property or the store of a target that has one.
    const PlainNameRule rule = last.rule; // the record changes with the next read on this thread
    if (rule.kind == PlainNameRule::Property) return toValue(ctx, *m_context, knownPropertyValue(rule, name));
    return toValue(ctx, *m_context, knownStoreValue(rule, name));
}

Value QuorlObject::knownPropertyValue(const PlainNameRule& rule, std::string_view name) {
    ExecutionContextScope scope(m_targetable, *m_context);
    Value value = declaredPropertyValue(*rule.property);
    if (value.isObject()) cacheIfWrapper(name, value);
    return value;
}

Value QuorlObject::knownStoreValue(const PlainNameRule& rule, std::string_view name) {
    ExecutionContextScope scope(m_targetable, *m_context);
    std::string key(name);
    Value value = m_target->valueForKey(key);
    // Anything but an object or nothing is the whole answer: the further steps concern those.
    if (!value.isObject() && !value.isNil()) return value;
    resolveStoreDelegate(value, key);
    if (value.isNil()) value = otherPlainNameValue(rule, name);
    if (value.isObject()) cacheIfWrapper(name, value);
    return value;
}

Value QuorlObject::lookUpAndCache(std::string_view key, const uint64_t* plainHash,
                                  const PlainNameRule* known) {
    ExecutionContextScope scope(m_targetable, *m_context);
    Value result = known       ? applyPlainNameRule(*known, key)
                   : plainHash ? dispatch(key, *plainHash)
                               : dispatchValueForKey(std::string(key));
    cacheIfWrapper(key, result);
    return result;
}

void QuorlObject::cacheIfWrapper(std::string_view key, const Value& result) {
    if (!result.objectAs<QuorlObject>()) return;
    Value replaced; // released after the lock: its last reference may be the only hold on anything
    std::lock_guard lock(m_cacheMutex);
    if (!m_properties) {
        m_properties = std::make_unique<detail::NameMap<Value>>();
        m_properties->reserve(3);
        m_hasCaches.store(true, std::memory_order_release);
    }
    auto [it, inserted] = m_properties->try_emplace(std::string(key), result);
    if (!inserted) {
        replaced = std::move(it->second);
        it->second = result;
    }
}

Value QuorlObject::dispatchValueForKey(const std::string& key) {
    return dispatch(key, nameHash(key));
}

Value QuorlObject::dispatch(std::string_view name, uint64_t hash) {
    if (startsWith(name, "set") || startsWith(name, "get")) return accessorMethod(name);
    const detail::PlainNameRule rule = plainNameRule(m_target.get(), m_targetClass, name, hash);
    if (rule.kind == detail::PlainNameRule::Property ||
        (rule.kind == detail::PlainNameRule::Store && m_target && !rule.storeInternal))
        rememberLastName(m_plainLookup ? m_targetClass : nullptr, name, rule);
    else
        t_lastPlainName.cls = nullptr;
    return applyPlainNameRule(rule, name);
}

Value QuorlObject::applyPlainNameRule(const detail::PlainNameRule& rule, std::string_view name) {
    if (rule.kind == detail::PlainNameRule::Property) return declaredPropertyValue(*rule.property);
    // One value returned below, made in place; the rarer rules are kept out of this path.
    Value result;
    if (rule.kind == detail::PlainNameRule::Store && m_target && !rule.storeInternal)
        result = valueFromTargetStore(std::string(name));
    if (result.isNil()) result = otherPlainNameValue(rule, name);
    return result;
}

// Rules C2 to C4, and C6 and C7 once the store had nothing.
Value QuorlObject::otherPlainNameValue(const detail::PlainNameRule& rule, std::string_view name) {
    switch (rule.kind) {
    case detail::PlainNameRule::ToString:
        return newMethod("toString:", 0, MethodCall, {});
    case detail::PlainNameRule::Method:
        return newMethod(std::string(name) + ":", 1, MethodCall, {});
    case detail::PlainNameRule::Bare:
        return QuorlMethod::resultOf(*rule.bare, rule.bare->invoke(*m_target, nullptr, 0), m_target.get());
    default:
        break;
    }
    if (rule.factory) return newMethod(std::string(kFactorySelector), 2, MethodFactory, std::string(name));
    return Value::undefined();
}

Value QuorlObject::newMethod(std::string selector, int argcount, MethodType type, std::string propertyName) {
    return Value(QuorlMethod::create(m_target, std::move(selector), argcount, type, std::move(propertyName),
                                     *m_context));
}

// Rules A and B: a name that begins with "set" or "get" always gives a method.
Value QuorlObject::accessorMethod(std::string_view view) {
    const std::string name(view);
    if (startsWith(name, "set")) {
        if (responds(name + ":withObject:")) return newMethod(name + ":withObject:", 2, MethodSetter, {});
        if (responds(name + ":")) return newMethod(name + ":", 1, MethodSetter, {});
        return newMethod(name + ":", 1, MethodPropertySet, propertyGetterSetterKey(name));
    }
    if (responds(name + ":")) return newMethod(name + ":", 1, MethodCall, {});
    std::string property = propercase(name, 3);
    if (responds(property)) return newMethod(property, 1, MethodGetter, {});
    if (responds(property + ":")) return newMethod(property + ":", 1, MethodGetter, {});
    return newMethod(property + ":", 0, MethodPropertyGet, property);
}

Value QuorlObject::declaredPropertyValue(const PropertyInfo& property) {
    const std::string& attributes = property.attributes;
    if (attributes.size() >= 2 && attributes[0] == 'T' && attributes[1] == '@')
        return property.get(*m_target);
    if (attributes.size() >= 3 && attributes[0] == 'T' && attributes[2] == ',') {
        switch (attributes[1]) {
        case 'd':
            return Value(property.get(*m_target).toDouble());
        case 'f':
            return Value(static_cast<float>(property.get(*m_target).toDouble()));
        case 'i':
            return Value(static_cast<int>(property.get(*m_target).toInt64()));
        case 'l':
            return Value(static_cast<long>(property.get(*m_target).toInt64()));
        case 'c':
            return Value(static_cast<char>(property.get(*m_target).toInt64()));
        default:
            break;
        }
    }
    log("[WARN] unsupported property: %@ for %@, attributes = %@", property.name, m_target->description(),
        attributes);
    return Value::undefined();
}

Value QuorlObject::valueFromTargetStore(const std::string& name) {
    Value value = m_target->valueForKey(name);
    resolveStoreDelegate(value, name);
    return value;
}

void QuorlObject::resolveStoreDelegate(Value& value, const std::string& name) {
    if (auto* delegate = value.objectAs<QuorlMethodDelegate>()) {
        value = Value(QuorlMethod::create(RefPtr<Object>(&delegate->target()), delegate->selector(),
                                          delegate->args() ? 1 : 0, MethodCall, name, *m_context));
    } else if (auto* property = value.objectAs<QuorlPropertyDelegate>()) {
        Object& target = property->target();
        const MethodInfo* getter = scriptMethod(&target, property->selector());
        if (!getter)
            throw NativeException(kQuorlExceptionName, "invalid method '" + property->selector() + "'");
        value = QuorlMethod::resultOf(*getter, getter->invoke(target, nullptr, 0), &target);
    }
}

void QuorlObject::setValueForKey(const Value& value, const std::string& key) {
    ExecutionContextScope scope(m_targetable, *m_context);
    if (!m_target) return;
    Value argument = nonNull(value);
    std::string upper = propercase(key, 0);
    if (const MethodInfo* setter = scriptMethod(m_target.get(), "set" + upper + ":withObject:")) {
        const Value args[2] = {argument, Value()};
        setter->invoke(*m_target, args, 2);
        return;
    }
    if (const MethodInfo* setter = scriptMethod(m_target.get(), "set" + upper + ":")) {
        // The z-index setter takes an integer: the value's integer reading, as a key-value
        // write would give it (3.9 and "3" both give 3). A proxy's own key-value access only
        // stores, so the setter is called here.
        if (upper == "ZIndex" && !argument.isNil()) argument = Value(ValueReading::intValue(argument));
        setter->invoke(*m_target, &argument, 1);
        return;
    }
    // An internal setter is never reached, not even through the target's key-value access.
    if (reachesInternalMember(m_target.get(), key, true)) return;
    m_target->setValueForKey(argument, key);
}

void QuorlObject::deleteKey(const std::string& key) {
    if (m_target) m_target->deleteKey(key);
}

void QuorlObject::setStaticValue(Value value, const std::string& key, bool purgeable) {
    std::lock_guard lock(m_cacheMutex);
    auto& map = purgeable ? m_properties : m_statics;
    if (!map) {
        map = std::make_unique<detail::NameMap<Value>>();
        map->reserve(purgeable ? 3 : 2);
        m_hasCaches.store(true, std::memory_order_release);
    }
    auto [it, inserted] = map->try_emplace(key, value);
    // The value replaced goes with `value`, after the lock.
    if (!inserted) std::swap(it->second, value);
}

bool QuorlObject::isEqual(const Object& other) const {
    auto* wrapper = dynamic_cast<const QuorlObject*>(&other);
    if (!wrapper) return false;
    if (wrapper == this) return true;
    // Engine objects are equal only when they are the same object; comparing the references
    // needs no engine call, so this is safe on any thread.
    JSObjectRef mine = m_jsObject.load();
    return mine && mine == wrapper->m_jsObject.load();
}

std::string QuorlObject::description() const {
    return "<" + className() + ": " + (m_target ? m_target->description() : std::string("nil")) + ">";
}

ExecutionContextScope::ExecutionContextScope(QuorlTargetable* target, QuorlContext& context)
    : m_target(target) {
    if (m_target) m_target->setExecutionContext(context.delegate());
}

ExecutionContextScope::~ExecutionContextScope() {
    if (m_target) m_target->setExecutionContext(nullptr);
}

JSValueRef scriptExceptionFromCurrent(JSContextRef ctx) noexcept {
    try {
        std::string reason;
        try {
            throw;
        } catch (const ScriptValueException& e) {
            if (JSValueRef value = e.value(ctx)) return value;
            reason = e.reason();
        } catch (const NativeException& e) {
            reason = e.reason();
        } catch (const std::exception& e) {
            reason = e.what();
        } catch (...) {
            reason = "unknown native exception";
        }
        JSValueRef message = JSValueMakeString(ctx, ScriptText(reason));
        JSValueRef failure = nullptr;
        JSObjectRef error = JSObjectMakeError(ctx, 1, &message, &failure);
        if (error) return error;
        return failure ? failure : message;
    } catch (...) {
        return JSValueMakeUndefined(ctx);
    }
}

} // namespace zy
