/*
 * Exposes ZyAction's parts and execute to scripts and dispatches a call by finding the selector in
 * the target's registered class methods and invoking the method found with an argument array and
 * count.
 */
#include "Classes/runtime/ZyAction.h"

#include "platform/base/ClassRegistry.h"
#include "platform/base/Format.h"

namespace zy {

ZY_REGISTER_CLASS(ZyAction, [](ClassBuilder<ZyAction>& c) {
    c.property("target", &ZyAction::target)
        .property("selector", &ZyAction::selector)
        .property("arg", &ZyAction::arg)
        .method("execute", &ZyAction::execute);
})

Ref<ZyAction> ZyAction::create(RefPtr<Object> target, std::string selector, Value arg) {
    return adoptRef(new ZyAction(std::move(target), std::move(selector), std::move(arg)));
}

const MethodInfo& ZyAction::methodFor(Object& target, std::string_view selector) {
    const MethodInfo* method = target.classInfo().method(selector);
    if (!method) {
        // The message names both sides, as "unrecognized selector foo: sent to Bar" for selector
        // "foo:" on a Bar.
        throw NativeException("org.vuvudidizerid", format("unrecognized selector %@ sent to %@",
                                                          std::string(selector), target.className()));
    }
    return *method;
}

Value ZyAction::perform(Object& target, std::string_view selector, const Value* args, size_t count) {
    return methodFor(target, selector).invoke(target, args, count);
}

Value ZyAction::execute() const {
    if (!m_target) return Value();
    // The one stored argument is passed as an array of length one.
    return perform(*m_target, m_selector, &m_arg, 1);
}

} // namespace zy
