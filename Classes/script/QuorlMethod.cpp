/*
 * Runs a script's call on a native target through one of several paths chosen by the method type.
 * Property set and get use key-value access on the target and skip names that
 * reachesInternalMember flags. A factory call goes to the target's kFactorySelector with the
 * argument array, the name and the bridge. Every other type goes to invokeRegistered, which fits
 * the arguments to the registered method's arity, and resultOf then normalises the returned value
 * by its declared return type.
 */
#include "Classes/script/QuorlMethod.h"
#include "Classes/script/ScriptError.h"

#include "platform/base/Log.h"

#include <array>

namespace zy {

ZY_REGISTER_CLASS(QuorlMethod, [](auto&) {})
ZY_REGISTER_CLASS(QuorlMethodDelegate, [](auto&) {})
ZY_REGISTER_CLASS(QuorlPropertyDelegate, [](auto&) {})

namespace {

// Raised when no target or registered method exists; the message carries the selector.
[[noreturn]] void invalidMethod(const std::string& selector) {
    throw NativeException(kQuorlExceptionName, "invalid method '" + selector + "'");
}

// A null argument list becomes Nil, not an empty array, so callees can tell no arguments from zero
// arguments.
Value argumentArray(const RefPtr<Array>& args) {
    return args ? Value(Ref<Array>(*args)) : Value();
}

// The bridge as the native side sees it: the delegate of the script context.
Value bridgeOf(QuorlContext& context) {
    QuorlDelegate* delegate = context.delegate();
    return Value(delegate ? delegate->delegateObject() : nullptr);
}

} // namespace

// The registered method is looked up once, here; it may be null, and invokeRegistered rejects that
// on each call.
QuorlMethod::QuorlMethod(RefPtr<Object> target, std::string selector, int argcount, MethodType type,
                         std::string name, QuorlContext& context)
    : QuorlObject(std::move(target), context, kPrivateKind), m_selector(std::move(selector)),
      m_argcount(argcount), m_type(type), m_name(std::move(name)),
      m_method(scriptMethod(this->target(), m_selector)) {}

Ref<QuorlMethod> QuorlMethod::create(RefPtr<Object> target, std::string selector, int argcount,
                                     MethodType type, std::string name, QuorlContext& context) {
    return adoptRef(
        new QuorlMethod(std::move(target), std::move(selector), argcount, type, std::move(name), context));
}

Value QuorlMethod::call(const RefPtr<Array>& args) {
    return call(args.get(), argumentArray(args));
}

// arrayValue is the same arguments as one Value, so paths that pass the whole list need not wrap
// it again.
Value QuorlMethod::call(const Array* args, const Value& arrayValue) {
    Object* object = target();
    size_t count = args ? args->size() : 0;
    switch (m_type) {
    case MethodPropertySet:
        // Any other number of arguments goes on to the selector, which the target lacks.
        if (count != 1) break;
        // An internal member is silently left unwritten, and null or undefined is stored as Nil
        // via nonNull.
        if (object && !reachesInternalMember(object, m_name, true))
            object->setValueForKey(nonNull(args->at(0)), m_name);
        // The setter answers with this method object itself rather than the stored value.
        return Value(static_cast<Object*>(this));
    case MethodPropertyGet:
        if (!object || reachesInternalMember(object, m_name, false)) return Value();
        return object->valueForKey(m_name);
    case MethodFactory: {
        const MethodInfo* factory = scriptMethod(object, kFactorySelector);
        if (!factory) invalidMethod(std::string(kFactorySelector));
        // For example, a script calling make(1, 2) on a factory named make passes [[1, 2], "make",
        // bridge].
        const Value argv[3] = {arrayValue, Value(m_name), bridgeOf(context())};
        Value result = factory->invoke(*object, argv, 3);
        // Only an object-returning factory passes its result on; any other return type gives Nil.
        return factory->returnType == '@' ? result : Value();
    }
    default:
        break;
    }
    return invokeRegistered(args, arrayValue);
}

Value QuorlMethod::invokeRegistered(const Array* args, const Value& arrayValue) {
    Object* object = target();
    if (!m_method || !object) invalidMethod(m_selector);
    // Left set afterwards: the target may hand work on to the context that called it.
    if (QuorlTargetable* targetable = this->targetable())
        targetable->setExecutionContext(context().delegate());

    std::array<Value, 2> argv;
    // The argument array alone is passed as it stands, without a copy.
    const Value* passed = argv.data();
    size_t argc = 0;
    size_t count = args ? args->size() : 0;
    // If either arity is zero, argc stays 0 and the method runs with no arguments. For example, a
    // setter given [5] passes 5 alone, while one given [5, 6] passes the whole array as its single
    // argument.
    if (m_method->argCount > 0 && m_argcount > 0) {
        if (m_argcount == 2 && m_method->argCount == 2) {
            argv[0] = nonNull(args ? args->get(0) : Value());
            argv[1] = nonNull(args ? args->get(1) : Value());
            argc = 2;
        } else if (m_type == MethodNamedArgs) {
            argv[0] = Value(m_name);
            argv[1] = arrayValue;
            argc = 2;
        } else if (m_type == MethodSetter) {
            if (count == 1) {
                argv[0] = nonNull(args->at(0));
            } else {
                passed = &arrayValue;
            }
            argc = 1;
        } else if (m_type == MethodGetter || m_type == MethodCall) {
            passed = &arrayValue;
            argc = 1;
        }
    }
    Value result = m_method->invoke(*object, passed, argc);
    return resultOf(*m_method, result, object);
}

// Object and class returns pass through unchanged and void gives Nil. For a numeric code, a result
// that is not already a number is rebuilt as a number of that type, and an unknown code is logged
// and gives Nil.
Value QuorlMethod::resultOf(const MethodInfo& method, const Value& result, const Object* target) {
    switch (method.returnType) {
    case '@':
    case '#':
        return result;
    case 'v':
        return Value();
    case 'c':
    case 'f':
    case 'i':
    case 'd':
    case 'l':
    case 'q':
    case 'Q':
        // The registry already made the number from the declared return type.
        return result.isNumber() ? result : Value::number(result.toDouble(), method.returnType);
    default:
        log("[ERROR] unknown & unsupported primitive return type: %c for target:%@->%@", method.returnType,
            target ? target->description() : std::string("nil"), method.selector);
        return Value();
    }
}

std::string QuorlMethod::description() const {
    return "<QuorlMethod: " + m_selector + " type " + std::to_string(m_type) + ">";
}

Ref<QuorlMethodDelegate> QuorlMethodDelegate::create(Ref<Object> target, std::string selector, bool args) {
    return adoptRef(new QuorlMethodDelegate(std::move(target), std::move(selector), args));
}

Ref<QuorlPropertyDelegate> QuorlPropertyDelegate::create(Ref<Object> target, std::string selector) {
    return adoptRef(new QuorlPropertyDelegate(std::move(target), std::move(selector)));
}

} // namespace zy
