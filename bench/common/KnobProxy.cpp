/*
 * Defines a proxy whose hit: method, registered as a proxy-kind method with a default factory,
 * stamps the time and counts each call, plus helpers that bind one into a script context as the
 * global knob.
 */
#include "KnobProxy.h"

#include "Classes/runtime/ClassKinds.h"
#include "Classes/script/QuorlConversion.h"
#include "Classes/script/QuorlObject.h"
#include "platform/base/ClassRegistry.h"

#include <chrono>

namespace zy {

void ZyBenchKnobProxy::hit(const Value&) {
    // The stamp is stored before the count is bumped, with release ordering, so a reader that sees
    // a new hits value with acquire also sees its stamp.
    lastHit.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_release);
    hits.fetch_add(1, std::memory_order_acq_rel);
}

ZY_REGISTER_CLASS(ZyBenchKnobProxy, [](ClassBuilder<ZyBenchKnobProxy>& c) {
    c.method("hit:", &ZyBenchKnobProxy::hit).kind(KindProxy).defaultFactory();
})

} // namespace zy

namespace zybench {

using namespace zy;

void bindKnob(QuorlContext& context, ZyBenchKnobProxy& knob) {
    JSGlobalContextRef ctx = context.context();
    JSObjectSetProperty(ctx, JSContextGetGlobalObject(ctx), ScriptText("knob"),
                        QuorlObject::wrap(RefPtr<Object>(&knob), context), kJSPropertyAttributeNone, nullptr);
}

Ref<ZyBenchKnobProxy> addKnob(BenchScript& script, const std::string& code) {
    Ref<ZyBenchKnobProxy> knob = ZyProxy::make<ZyBenchKnobProxy>(&script.bridge());
    script.run([&](QuorlContext& context) {
        bindKnob(context, knob.get());
        context.evalJSAndWait(code);
    });
    return knob;
}

} // namespace zybench
