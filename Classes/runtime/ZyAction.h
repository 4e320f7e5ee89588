#pragma once

#include "platform/base/Object.h"
#include "platform/base/Value.h"

#include <string>
#include <string_view>

namespace zy {

struct MethodInfo;

// A method call packed as an object, so that it can be sent to another thread and run there.
// Immutable once made.
class ZyAction : public Object {
    ZY_OBJECT(ZyAction, Object)
public:
    static Ref<ZyAction> create(RefPtr<Object> target, std::string selector, Value arg);

    RefPtr<Object> target() const { return m_target; }
    const std::string& selector() const { return m_selector; }
    Value arg() const { return m_arg; }

    // Calls the selector on the target with the argument and gives the method's result; a
    // method that takes no argument ignores it. Without a target nothing runs (nil).
    Value execute() const;

    // Calls the registered method named by selector on target. A target whose class has no
    // such method raises a NativeException.
    static Value perform(Object& target, std::string_view selector, const Value* args, size_t count);
    static const MethodInfo& methodFor(Object& target, std::string_view selector);

private:
    ZyAction(RefPtr<Object> target, std::string selector, Value arg)
        : m_target(std::move(target)), m_selector(std::move(selector)), m_arg(std::move(arg)) {}

    const RefPtr<Object> m_target;
    const std::string m_selector;
    const Value m_arg;
};

} // namespace zy
