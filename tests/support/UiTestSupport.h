#pragma once

#include "FixedTextMeasurer.h"

#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/RunLoop.h"
#include "platform/render/Canvas.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/StatusBar.h"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>

namespace zy::test {

// A fresh application on a manual clock with fixed text metrics; the clock is put back and
// the application emptied afterwards.
class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        DeviceProfile::setCurrent(DeviceProfile());
        ui::Application::shared().reset();
        ui::Device::current().reset();
        ui::Pasteboard::general().clear();
        clock = std::make_shared<ManualClock>();
        clock->advance(std::chrono::hours(1));
        RunLoop::main().setClock(clock);
        TextMeasurer::setShared(adoptRef(new FixedTextMeasurer));
    }

    void TearDown() override {
        // Let what still animates finish, so no timer outlives the manual clock.
        for (int i = 0; i < 100 && ui::Animator::shared().isTicking(); ++i)
            advance(1.0);
        ui::Application::shared().reset();
        RunLoop::main().setClock(std::make_shared<SystemClock>());
        TextMeasurer::setShared(nullptr);
        while (RunLoop::main().runOnce()) {
        }
    }

    // Moves the clock and lets the main loop catch up.
    void advance(double seconds) {
        clock->advance(durationFromSeconds(seconds));
        while (RunLoop::main().runOnce()) {
        }
    }
    void drain() {
        while (RunLoop::main().runOnce()) {
        }
    }

    std::shared_ptr<ManualClock> clock;
};

// Premultiplied ARGB split into channels.
struct Rgba {
    int r, g, b, a;
    static Rgba of(uint32_t p) {
        return {static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff),
                static_cast<int>(p & 0xff), static_cast<int>(p >> 24)};
    }
    bool near(const Rgba& o, int tolerance = 3) const {
        return std::abs(r - o.r) <= tolerance && std::abs(g - o.g) <= tolerance &&
               std::abs(b - o.b) <= tolerance && std::abs(a - o.a) <= tolerance;
    }
};

inline std::ostream& operator<<(std::ostream& out, const Rgba& c) {
    return out << "rgba(" << c.r << "," << c.g << "," << c.b << "," << c.a << ")";
}

} // namespace zy::test
