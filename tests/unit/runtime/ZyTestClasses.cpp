/*
 * Registers the runtime test classes with the class registry, giving each its kind and default
 * factory, and the script-callable selectors of ZyTestKnobProxy and ZyTestDialView.
 * ZyTestDialView's setters add one trace line per call. The line names the key, briefly describes
 * each argument and says whether the call ran on the main thread. The proxy tests compare these
 * lines with expected strings.
 */
#include "ZyTestClasses.h"

#include "Classes/runtime/ClassKinds.h"
#include "platform/base/ClassRegistry.h"
#include "platform/foundation/RunLoop.h"

namespace zy::test {

ZY_REGISTER_CLASS(ZyTestKnobProxy, [](ClassBuilder<ZyTestKnobProxy>& c) {
    c.method("setFirst:", &ZyTestKnobProxy::setFirst)
        .method("setSecond:", &ZyTestKnobProxy::setSecond)
        .method("keep:", &ZyTestKnobProxy::keep)
        .kind(KindProxy)
        .defaultFactory();
})
ZY_REGISTER_CLASS(ProbeModule, [](ClassBuilder<ProbeModule>& c) { c.kind(KindModule).defaultFactory(); })
ZY_REGISTER_CLASS(ZyProbeWidgetProxy,
                  [](ClassBuilder<ZyProbeWidgetProxy>& c) { c.kind(KindProxy).defaultFactory(); })
ZY_REGISTER_CLASS(GizmoWidgetProxy,
                  [](ClassBuilder<GizmoWidgetProxy>& c) { c.kind(KindProxy).defaultFactory(); })
ZY_REGISTER_CLASS(ZyProbeGadgetProxy, [](ClassBuilder<ZyProbeGadgetProxy>& c) { c.defaultFactory(); })
ZY_REGISTER_CLASS(ZyProbeStrayProxy,
                  [](ClassBuilder<ZyProbeStrayProxy>& c) { c.kind(KindProxy).defaultFactory(); })
ZY_REGISTER_CLASS(SneakyModule, [](ClassBuilder<SneakyModule>& c) { c.defaultFactory(); })
ZY_REGISTER_CLASS(ZyTestDialView, [](ClassBuilder<ZyTestDialView>& c) {
    // These selector strings are what WithObjectSetterForKey and PlainSetterForKey produce for
    // title and color, so the push helpers find them.
    c.method("setTitle_:withObject:", &ZyTestDialView::setTitle)
        .method("setColor_:", &ZyTestDialView::setColor);
})

namespace {
// nil and null are kept apart. A dictionary shows only as {} when empty or as dict otherwise, so
// expected strings stay short and do not depend on the dictionary's contents.
std::string describe(const Value& value) {
    if (value.isNil()) return "nil";
    if (value.isNull()) return "null";
    if (value.isDictionary()) return value.dictionary().empty() ? "{}" : "dict";
    return value.description();
}
// Records where a setter ran, so tests can check that calls made from a script thread arrive on
// the main thread.
std::string thread() {
    return RunLoop::isMainThread() ? "main" : "other";
}
} // namespace

void ZyTestDialView::setTitle(const Value& value, const Value& properties) {
    m_trace.add("title " + describe(value) + " " + describe(properties) + " on " + thread());
}

void ZyTestDialView::setColor(const Value& value) {
    m_trace.add("color " + describe(value) + " on " + thread());
}

} // namespace zy::test
