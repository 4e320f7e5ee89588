#include "platform/base/Wakeup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace zy {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How long sleepUnless took, with a sleep limit far beyond what any case should need.
template <class Ready> Clock::duration timedSleep(Wakeup& wakeup, Ready&& ready) {
    auto begun = Clock::now();
    wakeup.sleepUnless(std::forward<Ready>(ready), 10s);
    return Clock::now() - begun;
}

TEST(Wakeup, ASignalFromAnotherThreadEndsTheSleep) {
    Wakeup wakeup;
    std::atomic<bool> work{false};
    std::thread signaller([&] {
        std::this_thread::sleep_for(20ms);
        work = true;
        wakeup.signal();
    });
    auto took = timedSleep(wakeup, [&] { return work.load(); });
    signaller.join();
    EXPECT_TRUE(work);
    EXPECT_LT(took, 5s);
}

TEST(Wakeup, NoSleepWhenReadyOrSignalledMeanwhile) {
    Wakeup wakeup;
    EXPECT_LT(timedSleep(wakeup, [] { return true; }), 5s);
    // A signal that comes after the sleep was announced but before it began is not lost.
    EXPECT_LT(timedSleep(wakeup,
                         [&] {
                             wakeup.signal();
                             return false;
                         }),
              5s);
    // An earlier signal, already seen, does not cut a later sleep short.
    wakeup.signal();
    auto begun = Clock::now();
    wakeup.sleepUnless([] { return false; }, 30ms);
    EXPECT_GE(Clock::now() - begun, 30ms);
}

} // namespace
} // namespace zy
