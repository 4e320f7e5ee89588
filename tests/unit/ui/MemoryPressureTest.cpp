#include "TempBundle.h"
#include "UiTestSupport.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/MemoryPressure.h"

#include <fstream>

namespace zy::test {
namespace {

using ui::MemoryPressureMonitor;

// Reports pressure when the test says so, and keeps count of its starts and stops.
class FakePressureSource final : public ui::MemoryPressureSource {
public:
    struct State {
        std::function<void()> report;
        int starts = 0;
        int stops = 0;
        std::string refusal; // start fails with this when not empty
    };
    explicit FakePressureSource(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    bool start(std::function<void()> onPressure, std::string& error) override {
        if (!m_state->refusal.empty()) {
            error = m_state->refusal;
            return false;
        }
        m_state->starts++;
        m_state->report = std::move(onPressure);
        return true;
    }
    void stop() override {
        m_state->stops++;
        m_state->report = nullptr;
    }

private:
    std::shared_ptr<State> m_state;
};

// Counts the application's memory warnings as its observers hear them.
class MemoryPressureTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        m_token = NotificationCenter::defaultCenter().addObserver(
            ui::Application::DidReceiveMemoryWarningNotification,
            [this](const Notification&) { warnings++; });
    }
    void TearDown() override {
        NotificationCenter::defaultCenter().removeObserver(m_token);
        UiTest::TearDown();
    }

    std::unique_ptr<ui::MemoryPressureSource> fake() { return std::make_unique<FakePressureSource>(source); }

    std::shared_ptr<FakePressureSource::State> source = std::make_shared<FakePressureSource::State>();
    int warnings = 0;

private:
    NotificationCenter::Token m_token = 0;
};

TEST_F(MemoryPressureTest, PressurePostsTheMemoryWarningAtMostOnceInTenSeconds) {
    MemoryPressureMonitor monitor(fake());
    std::string error;
    ASSERT_TRUE(monitor.start(error)) << error;
    ASSERT_TRUE(source->report);
    struct Step {
        double after; // seconds since the previous step
        int warnings; // posted so far
    } steps[] = {
        {0, 1},   // the first report posts at once
        {0, 1},   // a burst gives one warning
        {9.9, 1}, // still within 10 s of the last warning
        {0.1, 2}, // 10 s on
        {4, 2},   // dropped, not saved for later...
        {6.5, 2}, // ...so nothing comes at the end of the 10 s
        {0, 3},   // the next report, 10.5 s after the last warning
        {60, 4},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        advance(steps[i].after);
        if (i != 5) source->report();
        drain();
        EXPECT_EQ(warnings, steps[i].warnings) << "step " << i;
    }
}

TEST_F(MemoryPressureTest, TheSourceRunsFromStartToStopAndARefusalIsReported) {
    {
        MemoryPressureMonitor monitor(fake());
        std::string error;
        ASSERT_TRUE(monitor.start(error));
        monitor.stop();
        EXPECT_EQ(source->stops, 1);
        EXPECT_FALSE(source->report) << "nothing reports once stopped";
        ASSERT_TRUE(monitor.start(error));
        EXPECT_EQ(source->starts, 2);
    }
    EXPECT_EQ(source->stops, 2) << "the monitor's end stops its source";

    source->refusal = "no such file";
    MemoryPressureMonitor refused(fake());
    std::string error;
    EXPECT_FALSE(refused.start(error));
    EXPECT_EQ(error, "no such file");
    MemoryPressureMonitor none(nullptr);
    EXPECT_FALSE(none.start(error));
    EXPECT_EQ(warnings, 0);
}

TEST_F(MemoryPressureTest, ACgroupsHighOrMaxCountGoingUpIsPressure) {
    TempFolder folder("zyrax-pressure");
    std::filesystem::path events = folder / "memory.events";
    auto write = [&](int low, int high, int max) {
        std::ofstream(events) << "low " << low << "\nhigh " << high << "\nmax " << max
                              << "\noom 0\noom_kill 0\n";
    };
    write(0, 3, 0);
    MemoryPressureMonitor monitor(std::make_unique<ui::CgroupMemoryPressureSource>(events.string()));
    std::string error;
    ASSERT_TRUE(monitor.start(error)) << error;
    struct Step {
        int low, high, max;
        int warnings;
    } steps[] = {
        {0, 3, 0, 0},               // the counts found at the start are no pressure
        {5, 3, 0, 0},               // "low" is not pressure
        {5, 4, 0, 1}, {5, 4, 1, 1}, // within 10 s of the last warning
        {5, 4, 2, 2},               // the check after 10 s
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        write(steps[i].low, steps[i].high, steps[i].max);
        advance(i == 4 ? 10.0 : 1.0);
        EXPECT_EQ(warnings, steps[i].warnings) << "step " << i;
    }

    MemoryPressureMonitor missing(
        std::make_unique<ui::CgroupMemoryPressureSource>((folder / "none").string()));
    EXPECT_FALSE(missing.start(error));
    EXPECT_NE(error.find("none"), std::string::npos) << error;
}

TEST_F(MemoryPressureTest, APsiFileThatTakesNoTriggerIsRefused) {
    TempFolder folder("zyrax-pressure");
    std::string error;
    ui::PsiMemoryPressureSource absent((folder / "memory").string());
    EXPECT_FALSE(absent.start([] {}, error));
    EXPECT_NE(error.find("memory"), std::string::npos) << error;

    // A plain file takes the write; only the kernel's pressure file reports, so the watch
    // never fires and stop() lets the descriptor go.
    std::ofstream(folder / "plain") << "";
    ui::PsiMemoryPressureSource plain((folder / "plain").string());
    ASSERT_TRUE(plain.start([] { ADD_FAILURE() << "a plain file reported pressure"; }, error)) << error;
    drain();
    plain.stop();
    EXPECT_EQ(warnings, 0);
}

} // namespace
} // namespace zy::test
