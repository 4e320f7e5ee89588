#pragma once

#include "Classes/runtime/QuorlBridge.h"
#include "ScriptTestSupport.h"

#include <string>

namespace zy::test {

// Shuts a bridge down and waits until its script thread has ended.
inline void shutDownBridge(QuorlBridge& bridge) {
    RefPtr<QuorlContext> context = bridge.quorlContext();
    auto stopped = Latch::create();
    bridge.shutdown(stopped);
    EXPECT_TRUE(stopped->waitFor(kPatience));
    if (context) {
        EXPECT_TRUE(context->endedLatch()->waitFor(kPatience));
    }
}

inline std::string evalOnBridge(QuorlBridge& bridge, const std::string& code) {
    RefPtr<QuorlContext> context = bridge.quorlContext();
    return context ? evalOnScriptThread(*context, code) : "no context";
}

} // namespace zy::test
