#pragma once

#include "Classes/runtime/ZyProxy.h"
#include "Classes/script/QuorlContext.h"

#include <atomic>
#include <cstdint>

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

} // namespace zybench
