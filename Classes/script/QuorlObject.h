#pragma once

#include "Classes/script/PrivateData.h"
#include "Classes/script/QuorlContext.h"
#include "platform/base/ClassRegistry.h"
#include "platform/base/Object.h"
#include "platform/base/Value.h"

#include <JavaScriptCore/JavaScript.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace zy {

class QuorlMethod;
enum MethodType : int32_t;
namespace detail {
struct PlainNameRule;
}

// A lock for sections of a few instructions that are almost never contended: one atomic
// exchange to take it, one store to release it.
class SpinLock {
public:
    void lock() {
        while (m_flag.test_and_set(std::memory_order_acquire)) {
            while (m_flag.test(std::memory_order_relaxed)) {
            }
        }
    }
    void unlock() { m_flag.clear(std::memory_order_release); }

private:
    std::atomic_flag m_flag = ATOMIC_FLAG_INIT;
};

// A target that wants to know which script context is using it right now. The wrapper sets
// the context's delegate (the bridge) before a read or write and clears it afterwards.
class QuorlTargetable {
public:
    virtual ~QuorlTargetable() = default;
    virtual void setExecutionContext(QuorlDelegate* context) = 0;
    // What a script is given where this target crosses to it; nil gives the target itself.
    virtual Value scriptForm() const { return Value(); }
    // How many bytes outside the engine a script object of this target keeps alive that no
    // crossing has counted yet; given once, so that a target crossing again counts nothing.
    virtual size_t takeUncountedBytes() { return 0; }
};

// Native code gives scripts undefined as Value::undefined(), null as the null marker
// Value::null(); nil is a Nil Value. From scripts, null and undefined both arrive as the null
// marker.

// The native half of a script object: the engine object's private data is the wrapper, and
// the wrapper holds the native target. Every read, write and delete of a name on the script
// object arrives here and is turned into a method, a property or a value of the target by the
// dispatch rules. Only what the target's class registered is reachable, and never its
// internal members (see isInternalSelector).
class QuorlObject : public Object, public PrivateData {
    ZY_OBJECT(QuorlObject, Object)
public:
    static constexpr PrivateKind kPrivateKind = PrivateKind::Wrapper;

    static Ref<QuorlObject> create(RefPtr<Object> target, QuorlContext& context);
    // A new wrapper of the target and its engine object, made on the context's global context.
    static JSObjectRef wrap(RefPtr<Object> target, QuorlContext& context);

    // The wrapper behind an engine object of ours (a QuorlMethod included), or null.
    static QuorlObject* fromScript(JSObjectRef object);

    Object* target() const { return m_target.get(); }
    QuorlContext& context() const { return *m_context; }
    // A new engine object on this wrapper: of the class "Function" for a method, "Object"
    // otherwise. Each one holds a reference to the wrapper until the engine collects it.
    JSObjectRef makeScriptObject(JSContextRef ctx);

    // The native value of a name: the fixed values, then the cache of wrappers made by earlier
    // reads, then the dispatch rules. Wrapper results (methods included) are cached.
    Value valueForKey(const std::string& key) override;
    // What a script reads under the name: valueForKey converted for the engine. `hash` is the
    // name's nameHash (QuorlConversion.h).
    JSValueRef scriptValueForKey(JSContextRef ctx, std::string_view key, uint64_t hash);
    // A script's read of the name its thread read last on an object of this class, when that
    // was a declared property or the property store: the rule is applied without hashing the
    // name or looking it up again (a class gives a name the same rule for good). Null when
    // `name` (the bytes the engine wrote, not yet checked) is another, or the wrapper has
    // caches, which come first; the caller then reads as usual.
    JSValueRef lastNameValue(JSContextRef ctx, std::string_view name);
    // The dispatch rules alone, without the caches.
    virtual Value dispatchValueForKey(const std::string& key);
    void setValueForKey(const Value& value, const std::string& key) override;
    void deleteKey(const std::string& key) override;
    // Purgeable values go to the cache, the others are fixed for the wrapper's life.
    void setStaticValue(Value value, const std::string& key, bool purgeable);

    bool isEqual(const Object& other) const override;
    std::string description() const override;

    // index >= 1: the text from index on, its first character lower-cased; index <= 0: the
    // text with its first character upper-cased. A character is a code point, its case
    // changed by ICU's simple mapping. Throws NativeException when there is no character to
    // change.
    static std::string propercase(std::string_view text, int index);
    // "getFooBar" and "setFooBar" both give "fooBar".
    static std::string propertyGetterSetterKey(std::string_view name);

    // Native value to script value and back (QuorlConversion.cpp). Both throw NativeException
    // for what cannot cross (a cyclic structure, an oversized array, a getter that throws).
    static JSValueRef toValue(QuorlContext& context, const Value& value);
    // Inline for the common results of a read or a call, which need no walk.
    static JSValueRef toValue(JSContextRef ctx, QuorlContext& context, const Value& value) {
        switch (value.type()) {
        case Value::Type::Nil:
        case Value::Type::Null:
            return JSValueMakeNull(ctx);
        case Value::Type::Undefined:
            return JSValueMakeUndefined(ctx);
        case Value::Type::Number:
            if (value.numberType() == 'c') return JSValueMakeBoolean(ctx, value.toBool());
            return JSValueMakeNumber(ctx, value.toDouble());
        default:
            return convertToValue(ctx, context, value);
        }
    }
    static JSValueRef convertToValue(JSContextRef ctx, QuorlContext& context, const Value& value);
    static Value toID(QuorlContext& context, JSValueRef value);
    static Value toID(JSContextRef ctx, QuorlContext& context, JSValueRef value);
    // Nil for the null marker (and for undefined), the value otherwise.
    static Value nonNull(const Value& value);

    // The engine classes "Object" and "Function", made once per process.
    static JSClassRef objectClass();
    static JSClassRef functionClass();

    // Selectors that scripts never reach, whatever the registry holds: memory management,
    // teardown, context links and every name that begins with "_".
    static bool isInternalSelector(std::string_view selector);
    // The registered method of the target for a selector, unless it is internal.
    static const MethodInfo* scriptMethod(const Object* target, std::string_view selector);
    // True when the target's own key-value access of the key would reach an internal member:
    // reading an internal declared property, or writing through an internal setter.
    static bool reachesInternalMember(const Object* target, std::string_view key, bool write);

protected:
    QuorlObject(RefPtr<Object> target, QuorlContext& context, PrivateKind kind);
    ~QuorlObject() override;

    bool responds(std::string_view selector) const {
        return scriptMethod(m_target.get(), selector) != nullptr;
    }
    QuorlTargetable* targetable() const { return m_targetable; }

private:
    // Steps past the caches of valueForKey: the dispatch rules (dispatchValueForKey, or given
    // the name's hash the class's own rules directly), caching a wrapper result.
    // `known`: the name's rule, already found (a name read again).
    Value lookUpAndCache(std::string_view key, const uint64_t* plainHash,
                         const detail::PlainNameRule* known = nullptr);
    // What lastNameValue reads: the rule applied, its result cached as lookUpAndCache would.
    Value knownPropertyValue(const detail::PlainNameRule& rule, std::string_view name);
    Value knownStoreValue(const detail::PlainNameRule& rule, std::string_view name);
    void cacheIfWrapper(std::string_view key, const Value& result);
    Value dispatch(std::string_view name, uint64_t hash);
    Value applyPlainNameRule(const detail::PlainNameRule& rule, std::string_view name);
    Value accessorMethod(std::string_view name);
    Value otherPlainNameValue(const detail::PlainNameRule& rule, std::string_view name);
    Value newMethod(std::string selector, int argcount, MethodType type, std::string propertyName);
    // The fixed or cached value of the name; false when neither cache holds it. Given
    // `method`, a cached QuorlMethod is returned there with a reference taken, not in `value`.
    bool cachedValue(std::string_view key, Value& value, QuorlMethod** method) const;
    // makeScriptObject with a reference to this wrapper already taken, which the new engine
    // object keeps (and which is dropped when none can be made).
    JSObjectRef adoptIntoScriptObject(JSContextRef ctx);
    Value declaredPropertyValue(const PropertyInfo& property);
    Value valueFromTargetStore(const std::string& name);
    // A method or property delegate that the store holds, replaced by what it stands for.
    void resolveStoreDelegate(Value& value, const std::string& name);

    RefPtr<Object> m_target;
    Ref<QuorlContext> m_context;
    QuorlTargetable* m_targetable = nullptr;
    const ClassInfo* m_targetClass = nullptr; // an object's class never changes
    // Whether the class itself answers reads (valueForKey not overridden), so that a read may
    // go straight to the caches.
    bool m_plainLookup = false;
    // The first engine object made on the wrapper, for identity only: it is not protected.
    std::atomic<JSObjectRef> m_jsObject{nullptr};

    // Guards the two caches. Our engine callbacks run without the engine's lock, and one
    // wrapper can be read from two script threads. Held only for a lookup or an insert.
    mutable SpinLock m_cacheMutex;
    std::atomic<bool> m_hasCaches{false};                 // set once either cache exists
    std::unique_ptr<detail::NameMap<Value>> m_properties; // purgeable cache: wrappers made by earlier reads
    std::unique_ptr<detail::NameMap<Value>> m_statics;    // fixed values
};

// Sets a targetable target's execution context for the duration of a scope, also when the
// scope ends with an exception.
class ExecutionContextScope {
public:
    ExecutionContextScope(QuorlTargetable* target, QuorlContext& context);
    ~ExecutionContextScope();
    ExecutionContextScope(const ExecutionContextScope&) = delete;
    ExecutionContextScope& operator=(const ExecutionContextScope&) = delete;

private:
    QuorlTargetable* m_target;
};

// A script exception made from whatever a native call threw: a NativeException gives an Error
// whose message is its reason; any other exception an Error with its text. Never throws.
JSValueRef scriptExceptionFromCurrent(JSContextRef ctx) noexcept;

} // namespace zy
