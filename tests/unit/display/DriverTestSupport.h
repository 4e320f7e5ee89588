#pragma once

#include "UiTestSupport.h"

#include "platform/display/HeadlessFrontEnd.h"
#include "platform/display/TouchDriver.h"
#include "platform/ui/Window.h"

#include <string>
#include <vector>

namespace zy::test {

// A key window and a driver session on a headless front end; run() feeds commands and collects
// their replies.
class DriverTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        window = ui::Window::create(Rect(0, 0, 320, 480));
        window->makeKeyAndVisible();
        session = display::DriverSession::create(
            frontEnd, [this](const std::string& line) { replies.push_back(line); });
    }
    void TearDown() override {
        session->close();
        UiTest::TearDown();
    }
    // Called before each run() feeds its commands.
    virtual void beforeFeed() {}
    // Runs commands and returns their replies.
    std::vector<std::string> run(const std::string& commands) {
        replies.clear();
        beforeFeed();
        session->feed(commands);
        for (int i = 0; i < 100 && !session->isIdle(); ++i)
            drain();
        drain();
        return replies;
    }

    display::HeadlessFrontEnd frontEnd;
    RefPtr<ui::Window> window;
    RefPtr<display::DriverSession> session;
    std::vector<std::string> replies;
};

} // namespace zy::test
