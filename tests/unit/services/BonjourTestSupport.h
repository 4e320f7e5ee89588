#pragma once

#include "Classes/script/QuorlContext.h"
#include "ServicesTestSupport.h"
#include "platform/base/Latch.h"
#include "platform/foundation/RunLoop.h"

#include <gmock/gmock.h>

#include <memory>
#include <string>

namespace zy::test {

// A script call that may block on the main thread: it runs on the script thread while the
// test turns the main loop (and answers what the call asks for).
class BonjourScriptTest : public ServicesTest {
protected:
    // Starts the expression; its value, or "threw: " and the message, comes with end().
    EvalInFlight begin(const std::string& expression) {
        return startEval(*bridge().quorlContext(), expression);
    }
    std::string end(const EvalInFlight& call) { return finishEval(call); }
    std::string call(const std::string& expression) { return end(begin(expression)); }
    // Calls until the expression gives the expected text or the patience runs out.
    std::string await(const std::string& expression, const std::string& expected) {
        std::string last;
        RunLoop::main().runUntil([&] { return (last = call(expression)) == expected; }, kPatience);
        return last;
    }
};

} // namespace zy::test
