#pragma once

#include "BenchScript.h"
#include "Classes/runtime/ZyProxy.h"
#include "Classes/script/QuorlContext.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace zy {

// A script listener calls hit(), which stamps the moment it ran.
class ZyBenchKnobProxy : public ZyProxy {
    ZY_OBJECT(ZyBenchKnobProxy, ZyProxy)
public:
    void hit(const Value&);
    std::atomic<int64_t> lastHit{0};
    std::atomic<int64_t> hits{0};
};

} // namespace zy

namespace zybench {

// Makes knob the script global "knob" in context.
void bindKnob(zy::QuorlContext& context, zy::ZyBenchKnobProxy& knob);
// A knob on the booted script's bridge, bound as "knob", with code (which adds the listeners
// that hit it) run after.
zy::Ref<zy::ZyBenchKnobProxy> addKnob(BenchScript& script, const std::string& code);

} // namespace zybench
