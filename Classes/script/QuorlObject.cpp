#include "Classes/script/QuorlObject.h"

#include "Classes/script/QuorlCallback.h"
#include "Classes/script/QuorlConversion.h"
#include "Classes/script/QuorlMethod.h"
#include "Classes/script/ScriptError.h"
#include "Classes/support/ValueReading.h"
#include "platform/base/Log.h"
#include "platform/base/Utf.h"

#include <unicode/uchar.h>

#include <array>
#include <cstdio>

namespace zy {

ZY_REGISTER_CLASS(QuorlObject, [](auto&) {})

namespace {

constexpr const char* kQuorlExceptionName = "org.vuvudidizerid.quorl";
constexpr std::string_view kFactorySelector = "createProxy:forName:context:";

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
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

JSValueRef getPropertyCallback(JSContextRef ctx, JSObjectRef object, JSStringRef name,
                               JSValueRef* exception) {
    try {
        QuorlObject* wrapper = QuorlObject::fromScript(object);
        if (!wrapper) return JSValueMakeUndefined(ctx);
        Ref<QuorlObject> protect(*wrapper);
        Value value = wrapper->valueForKey(stringFromScript(name));
        return QuorlObject::toValue(ctx, wrapper->context(), value);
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
        Ref<QuorlObject> protect(*wrapper);
        Value converted = QuorlObject::toID(ctx, wrapper->context(), value);
        wrapper->setValueForKey(converted, stringFromScript(name));
        return true;
    } catch (...) {
        if (exception) *exception = scriptExceptionFromCurrent(ctx);
        return false;
    }
}

bool deletePropertyCallback(JSContextRef ctx, JSObjectRef object, JSStringRef name, JSValueRef* exception) {
    try {
        if (QuorlObject* wrapper = QuorlObject::fromScript(object)) {
            Ref<QuorlObject> protect(*wrapper);
            wrapper->deleteKey(stringFromScript(name));
        }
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
        Ref<QuorlMethod> protect(*method);
        RefPtr<Array> args;
        if (argc > 0) {
            std::vector<Value> items;
            items.reserve(argc);
            for (size_t i = 0; i < argc; ++i)
                items.push_back(QuorlObject::toID(ctx, method->context(), argv[i]));
            args = Array::create(std::move(items));
        }
        Value result = method->call(args);
        return QuorlObject::toValue(ctx, method->context(), result);
    } catch (...) {
        if (exception) *exception = scriptExceptionFromCurrent(ctx);
        return JSValueMakeUndefined(ctx);
    }
}

JSClassRef makeClass(const char* name, bool callable) {
    JSClassDefinition definition = kJSClassDefinitionEmpty;
    definition.className = name;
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

QuorlObject::QuorlObject(RefPtr<Object> target, QuorlContext& context, PrivateKind kind)
    : PrivateData(kind), m_target(std::move(target)), m_context(context),
      m_targetable(dynamic_cast<QuorlTargetable*>(m_target.get())) {}

QuorlObject::~QuorlObject() = default;

Ref<QuorlObject> QuorlObject::create(RefPtr<Object> target, QuorlContext& context) {
    return adoptRef(new QuorlObject(std::move(target), context, kPrivateKind));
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
    JSClassRef cls = privateKind() == PrivateKind::Method ? functionClass() : objectClass();
    // The engine object holds a reference to the wrapper until its finalizer drops it. Taken
    // here rather than in an initialize callback: that would be one more crossing of the
    // engine's lock for every read of a method.
    ref();
    JSObjectRef object = JSObjectMake(ctx, cls, static_cast<PrivateData*>(this));
    if (!object) {
        deref();
        throw NativeException(kQuorlExceptionName, "the engine could not make an object");
    }
    JSObjectRef none = nullptr;
    m_jsObject.compare_exchange_strong(none, object);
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

Value QuorlObject::valueForKey(const std::string& key) {
    {
        std::lock_guard lock(m_cacheMutex);
        if (m_statics) {
            if (auto it = m_statics->find(key); it != m_statics->end()) return it->second;
        }
        if (m_properties) {
            if (auto it = m_properties->find(key); it != m_properties->end()) return it->second;
        }
    }
    ExecutionContextScope scope(m_targetable, *m_context);
    Value result = dispatchValueForKey(key);
    if (result.objectAs<QuorlObject>()) {
        std::lock_guard lock(m_cacheMutex);
        if (!m_properties) {
            m_properties = std::make_unique<detail::NameMap<Value>>();
            m_properties->reserve(3);
        }
        m_properties->insert_or_assign(key, result);
    }
    return result;
}

Value QuorlObject::dispatchValueForKey(const std::string& name) {
    auto method = [&](std::string selector, int argcount, MethodType type, std::string propertyName = {}) {
        return Value(QuorlMethod::create(m_target, std::move(selector), argcount, type,
                                         std::move(propertyName), *m_context));
    };

    if (startsWith(name, "set")) {
        if (responds(name + ":withObject:")) return method(name + ":withObject:", 2, MethodSetter);
        if (responds(name + ":")) return method(name + ":", 1, MethodSetter);
        return method(name + ":", 1, MethodPropertySet, propertyGetterSetterKey(name));
    }

    if (startsWith(name, "get")) {
        if (responds(name + ":")) return method(name + ":", 1, MethodCall);
        std::string property = propercase(name, 3);
        if (responds(property)) return method(property, 1, MethodGetter);
        if (responds(property + ":")) return method(property + ":", 1, MethodGetter);
        return method(property + ":", 0, MethodPropertyGet, property);
    }

    if (m_target && !isInternalSelector(name)) {
        if (const PropertyInfo* property = m_target->classInfo().property(name))
            return declaredPropertyValue(*property);
    }
    if (name == "toString" || name == "valueOf") return method("toString:", 0, MethodCall);
    if (responds(name + ":")) return method(name + ":", 1, MethodCall);
    if (const MethodInfo* bare = scriptMethod(m_target.get(), name)) {
        return QuorlMethod::resultOf(*bare, bare->invoke(*m_target, nullptr, 0), m_target.get());
    }
    Value stored = valueFromTargetStore(name);
    if (!stored.isNil()) return stored;
    if (startsWith(name, "create") && responds(kFactorySelector)) {
        return method(std::string(kFactorySelector), 2, MethodFactory, name);
    }
    return Value::undefined();
}

Value QuorlObject::declaredPropertyValue(const PropertyInfo& property) {
    const std::string& attributes = property.attributes;
    if (startsWith(attributes, "T@")) return property.get(*m_target);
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
    if (!m_target || reachesInternalMember(m_target.get(), name, false)) return Value();
    Value value = m_target->valueForKey(name);
    if (auto* delegate = value.objectAs<QuorlMethodDelegate>()) {
        return Value(QuorlMethod::create(RefPtr<Object>(&delegate->target()), delegate->selector(),
                                         delegate->args() ? 1 : 0, MethodCall, name, *m_context));
    }
    if (auto* delegate = value.objectAs<QuorlPropertyDelegate>()) {
        Object& target = delegate->target();
        const MethodInfo* getter = scriptMethod(&target, delegate->selector());
        if (!getter)
            throw NativeException(kQuorlExceptionName, "invalid method '" + delegate->selector() + "'");
        return QuorlMethod::resultOf(*getter, getter->invoke(target, nullptr, 0), &target);
    }
    return value;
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
    }
    map->insert_or_assign(key, std::move(value));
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
