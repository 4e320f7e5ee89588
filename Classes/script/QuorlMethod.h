#pragma once

#include "Classes/script/QuorlObject.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace zy {

// The factory selector: a `create...` method of a target that has it makes a proxy.
inline constexpr std::string_view kFactorySelector = "createProxy:forName:context:";

// How a native method seen as a script function is called.
enum MethodType : int32_t {
    MethodSetter = 0,      // the setter with the value (and a second argument)
    MethodGetter = 1,      // the getter with the argument array
    MethodCall = 2,        // the method with the argument array
    MethodFactory = 3,     // "createProxy:forName:context:" with the arguments, the name and the bridge
    MethodPropertySet = 4, // stores one argument into the target's property `name`
    MethodPropertyGet = 5, // reads the target's property `name`
    MethodNamedArgs = 6,   // the method with the name and the argument array
};

// A native method of a target seen by scripts as a function. Its engine objects are of the
// class "Function"; calling one calls the target's registered method with the converted
// arguments.
class QuorlMethod final : public QuorlObject {
    ZY_OBJECT(QuorlMethod, QuorlObject)
public:
    static constexpr PrivateKind kPrivateKind = PrivateKind::Method;

    static Ref<QuorlMethod> create(RefPtr<Object> target, std::string selector, int argcount, MethodType type,
                                   std::string name, QuorlContext& context);

    // The native result of calling the method with the script's arguments (null when the
    // script passed none). Throws NativeException "invalid method '<selector>'" when the
    // target has no such method.
    Value call(const RefPtr<Array>& args);
    // The same, with the array (or nil) also given as a value, as a script call has it: the
    // method receives that value without a new reference being taken.
    Value call(const Array* args, const Value& argumentArray);

    const std::string& selector() const { return m_selector; }
    int argcount() const { return m_argcount; }
    MethodType type() const { return m_type; }
    const std::string& name() const { return m_name; }

    std::string description() const override;

    // The native result of a registered method, numbers keeping the return type code; void
    // gives Nil, and a return type outside the table is logged and gives Nil.
    static Value resultOf(const MethodInfo& method, const Value& result, const Object* target);

private:
    QuorlMethod(RefPtr<Object> target, std::string selector, int argcount, MethodType type, std::string name,
                QuorlContext& context);
    Value invokeRegistered(const Array* args, const Value& argumentArray);

    std::string m_selector;
    int32_t m_argcount;
    MethodType m_type;
    std::string m_name;
    const MethodInfo* m_method; // resolved once; the registry is read-only after start-up
};

// A method a target exposes under a name through its property lookup: reading the name gives
// a function that calls `selector` on `target`, with the script's arguments when `args`.
class QuorlMethodDelegate final : public Object {
    ZY_OBJECT(QuorlMethodDelegate, Object)
public:
    static Ref<QuorlMethodDelegate> create(Ref<Object> target, std::string selector, bool args);
    Object& target() const { return m_target.get(); }
    const std::string& selector() const { return m_selector; }
    bool args() const { return m_args; }

private:
    QuorlMethodDelegate(Ref<Object> target, std::string selector, bool args)
        : m_target(std::move(target)), m_selector(std::move(selector)), m_args(args) {}
    Ref<Object> m_target;
    std::string m_selector;
    bool m_args;
};

// A computed property a target exposes under a name: reading the name gives the result of
// calling `selector` on `target`.
class QuorlPropertyDelegate final : public Object {
    ZY_OBJECT(QuorlPropertyDelegate, Object)
public:
    static Ref<QuorlPropertyDelegate> create(Ref<Object> target, std::string selector);
    Object& target() const { return m_target.get(); }
    const std::string& selector() const { return m_selector; }

private:
    QuorlPropertyDelegate(Ref<Object> target, std::string selector)
        : m_target(std::move(target)), m_selector(std::move(selector)) {}
    Ref<Object> m_target;
    std::string m_selector;
};

} // namespace zy
