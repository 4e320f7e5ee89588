#pragma once

#include "Classes/runtime/QuorlBridge.h"
#include "Classes/view/ZyLayoutQueue.h"
#include "Classes/view/ZyUIViewProxy.h"
#include "TempBundle.h"
#include "platform/display/HeadlessFrontEnd.h"
#include "platform/display/TouchDriver.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "tests/unit/runtime/ZyTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

namespace zy::test {

// A script on the real bridge whose current window is a holder view; its first view is opened in
// a shown platform window as a window proxy opens its view (below the status bar), and driver
// commands reach it on the system clock. Everything is closed and reset when this goes.
class ScriptInWindow {
public:
    explicit ScriptInWindow(const std::string& prefix) : m_bundle(prefix) {
        DeviceProfile::setCurrent(DeviceProfile());
        ui::Application::shared().reset();
    }

    ~ScriptInWindow() {
        if (m_view) {
            m_view->windowWillClose();
            m_view->windowDidClose();
        }
        if (m_bridge) shutDownBridge(*m_bridge);
        m_holder->destroy();
        RunLoop::main().runUntil([] { return !ZyLayoutQueue::timerRunning(); }, std::chrono::seconds(5));
        ui::Application::shared().reset();
    }

    ScriptInWindow(const ScriptInWindow&) = delete;
    ScriptInWindow& operator=(const ScriptInWindow&) = delete;

    std::filesystem::path bundle() const { return m_bundle.bundle(); }

    // Writes the script into the bundle and boots it; false when it did not boot in time.
    bool boot(const std::string& file, const std::string& text) {
        std::filesystem::path script = bundle() / file;
        std::ofstream(script) << text;
        m_bridge = QuorlBridge::create(RecordingHost::create());
        auto booted = Latch::create();
        Ref<Dictionary> ui = Dictionary::create({{"currentWindow", Value(m_holder)}});
        m_bridge->boot([booted](Bridge&) { booted->open(); }, script.string(),
                       Dictionary::create({{"UI", Value(ui)}}));
        return booted->waitFor(kPatience);
    }

    // The script's first view in a shown window; null when the script added none.
    ZyViewProxy* openFirstView() {
        RunLoop::main().runUntil([&] { return m_holder->children().array().size() >= 1; },
                                 std::chrono::seconds(5));
        m_view = m_holder->children().array().get(0).objectAs<ZyViewProxy>();
        if (!m_view) return nullptr;
        m_window = ui::Window::create(Rect(0, 20, 320, 460));
        m_view->setParentVisible(true);
        m_view->windowWillOpen();
        m_view->setSandboxBounds(m_window->bounds());
        m_view->insertIntoView(*m_window, m_window->bounds());
        m_view->layoutChildren(false);
        m_view->windowDidOpen();
        m_window->makeKeyAndVisible();
        return m_view;
    }

    ui::Window& window() { return *m_window; }
    QuorlBridge& bridge() { return *m_bridge; }
    std::string eval(const std::string& code) { return evalOnBridge(*m_bridge, code); }

    // Hands driver commands to one session, kept open for more until finish().
    void feed(const std::string& commands) {
        if (!m_session)
            m_session = display::DriverSession::create(
                m_frontEnd, [this](const std::string& line) { m_replies.push_back(line); },
                [this] { m_done = true; });
        m_session->feed(commands);
    }
    bool waitForReplies(size_t count) {
        return RunLoop::main().runUntil([&] { return m_replies.size() >= count; }, std::chrono::seconds(20));
    }
    // Ends the session's input and runs until it has answered everything.
    bool finish() {
        m_session->endOfInput();
        return RunLoop::main().runUntil([&] { return m_done; }, std::chrono::seconds(20));
    }
    bool drive(const std::string& commands) {
        feed(commands);
        return finish();
    }
    const std::vector<std::string>& replies() const { return m_replies; }

private:
    TempBundle m_bundle;
    Ref<ZyUIViewProxy> m_holder = ZyProxy::make<ZyUIViewProxy>(nullptr);
    RefPtr<QuorlBridge> m_bridge;
    ZyViewProxy* m_view = nullptr;
    RefPtr<ui::Window> m_window;
    display::HeadlessFrontEnd m_frontEnd;
    RefPtr<display::DriverSession> m_session;
    std::vector<std::string> m_replies;
    bool m_done = false;
};

} // namespace zy::test
