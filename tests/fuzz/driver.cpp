// Driver command streams as a client would send them: bytes in pieces of any size, so lines
// are cut anywhere, run against a small screen (a label, a text field, a button) on a headless
// front end and a manual clock. Each input starts from a fresh application, device and
// pasteboard; snapshots are never written.
#include "FixedTextMeasurer.h"
#include "FuzzInput.h"

#include "platform/base/Log.h"
#include "platform/display/HeadlessFrontEnd.h"
#include "platform/display/TouchDriver.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/NetworkMonitor.h"
#include "platform/render/TextMeasurer.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace zy;

// A front end whose snapshots go nowhere: a fuzzed path must not become a file.
class NoSnapshots final : public display::FrontEnd {
public:
    bool start(std::string&) override { return true; }
    void stop() override {}
    bool snapshot(const std::string&) override { return false; }
};

constexpr int kMaxPasses = 4000;

void drain() {
    while (RunLoop::main().runOnce()) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LogCapture quiet;
    fuzz::Input input(data, size);
    // Pieces of 1 to 64 bytes, or everything at once.
    size_t piece = input.pick(65);

    DeviceProfile::setCurrent(DeviceProfile());
    ui::Application::shared().reset();
    ui::Device::current().reset();
    ui::Pasteboard::general().clear();
    net::NetworkMonitor::setOverride(std::nullopt);
    auto clock = std::make_shared<ManualClock>();
    RunLoop::main().setClock(clock);
    TextMeasurer::setShared(adoptRef(new test::FixedTextMeasurer));

    {
        Ref<ui::Window> window = ui::Window::create(Rect(0, 0, 320, 480));
        Ref<ui::Label> label = ui::Label::create(Rect(10, 30, 200, 30));
        label->setText("Hello");
        window->addSubview(label);
        Ref<ui::TextField> field = ui::TextField::create(Rect(10, 80, 200, 30));
        window->addSubview(field);
        Ref<ui::Button> button = ui::Button::create();
        button->setFrame(Rect(10, 130, 100, 44));
        window->addSubview(button);
        window->makeKeyAndVisible();
        field->becomeFirstResponder();

        NoSnapshots frontEnd;
        size_t replies = 0;
        // ZY_FUZZ_ECHO=1 shows the replies, to see what an input does.
        static const bool echo = std::getenv("ZY_FUZZ_ECHO") != nullptr;
        Ref<display::DriverSession> session =
            display::DriverSession::create(frontEnd, [&](const std::string& line) {
                // One line per reply, and only the three forms.
                if (line.find('\n') != std::string::npos) std::abort();
                if (!(line == "ok" || line.starts_with("ok ") || line.starts_with("error "))) std::abort();
                ++replies;
                if (echo) std::fprintf(stderr, "%s\n", line.c_str());
            });
        std::string_view bytes = input.rest();
        while (!bytes.empty()) {
            size_t n = piece == 0 ? bytes.size() : std::min(piece, bytes.size());
            session->feed(bytes.substr(0, n));
            bytes.remove_prefix(n);
            // A client may send more than a session takes at once; it waits for room.
            for (int i = 0; i < kMaxPasses && !session->wantsInput(); ++i) {
                clock->advance(std::chrono::milliseconds(250));
                drain();
            }
        }
        session->endOfInput();
        for (int i = 0; i < kMaxPasses && !session->isIdle(); ++i) {
            clock->advance(std::chrono::milliseconds(250));
            drain();
        }
        session->close();
        drain();
        (void)replies;
    }

    for (int i = 0; i < 100 && ui::Animator::shared().isTicking(); ++i) {
        clock->advance(std::chrono::seconds(1));
        drain();
    }
    ui::Application::shared().reset();
    net::NetworkMonitor::setOverride(std::nullopt);
    RunLoop::main().setClock(std::make_shared<SystemClock>());
    TextMeasurer::setShared(nullptr);
    drain();
    return 0;
}
