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
struct InFlight {
    std::shared_ptr<std::string> result = std::make_shared<std::string>();
    Ref<Latch> done = Latch::create();
};

class BonjourScriptTest : public ServicesTest {
protected:
    // Starts the expression; its value, or "threw: " and the message, comes with end().
    InFlight begin(const std::string& expression) {
        InFlight call;
        RefPtr<QuorlContext> context = bridge().quorlContext();
        std::string code = "(function () { try { return String((" + expression +
                           ")); } catch (e) { return 'threw: ' + e.message; } })()";
        context->invokeOnThread(
            [result = call.result, code](QuorlContext& c) {
                try {
                    *result = c.evalJSAndWait(code).description();
                } catch (const NativeException& e) {
                    *result = std::string("threw: ") + e.reason();
                }
            },
            RefPtr<Latch>(call.done.ptr()));
        return call;
    }
    std::string end(const InFlight& call) {
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return call.done->isOpen(); }, kPatience));
        return *call.result;
    }
    std::string call(const std::string& expression) { return end(begin(expression)); }
    // Calls until the expression gives the expected text or the patience runs out.
    std::string await(const std::string& expression, const std::string& expected) {
        std::string last;
        RunLoop::main().runUntil([&] { return (last = call(expression)) == expected; }, kPatience);
        return last;
    }
};

} // namespace zy::test
