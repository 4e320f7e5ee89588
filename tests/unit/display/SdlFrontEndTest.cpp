/*
 * Tests the SDL front end. It refuses to start without a display. Under a private Xvfb server it
 * opens a window sized by the device scale, turns synthetic mouse events into touches on the view
 * beneath them, and presents the screen into the window. Display variables are set for a case and
 * put back at its end.
 */
#include "UiTestSupport.h"
#include "XvfbServer.h"

#include "platform/display/SdlFrontEnd.h"
#include "platform/ui/Window.h"

#include <SDL2/SDL.h>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace zy::display {
namespace {

using namespace zy::ui;

// Logs each touch phase; a begin also logs where it fell in the view's own coordinates.
struct Touched : View {
    Touched() : View(Rect(0, 100, 320, 200)) {}
    void touchesBegan(const TouchSet& t, const Event&) override {
        Point p = t.front()->locationInView(this);
        log.push_back("began " + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)));
    }
    void touchesMoved(const TouchSet&, const Event&) override { log.push_back("moved"); }
    void touchesEnded(const TouchSet&, const Event&) override { log.push_back("ended"); }
    std::vector<std::string> log;
};

class SdlFrontEndTest : public test::UiTest {};

TEST_F(SdlFrontEndTest, RefusesToStartWithoutADisplay) {
    std::string saved = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    // With neither display variable set, start must fail and say why.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    SdlFrontEnd frontEnd;
    std::string error;
    EXPECT_FALSE(frontEnd.start(error));
    EXPECT_NE(error.find("needs a display"), std::string::npos) << error;
    if (!saved.empty()) setenv("DISPLAY", saved.c_str(), 1);
}

TEST_F(SdlFrontEndTest, AMousePressInTheWindowBecomesATouch) {
    test::XvfbServer server;
    // Skipped, not failed, where Xvfb cannot run.
    if (!server.running()) GTEST_SKIP() << "Xvfb could not start here, so the window cannot be tested";
    std::string saved = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    setenv("DISPLAY", server.display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    DeviceProfile profile;
    profile.scale = 2; // window pixels are twice the points
    // With scale 2 a 320 x 480 point window is 640 x 960 pixels, as checked below.
    DeviceProfile::setCurrent(profile);

    Ref<Window> window = Window::create(Rect(0, 0, 320, 480));
    window->makeKeyAndVisible();
    Ref<Touched> view = adoptRef(new Touched);
    view->setBackgroundColor(Color::create(1, 0, 0));
    window->addSubview(view);

    SdlFrontEnd frontEnd;
    std::string error;
    ASSERT_TRUE(frontEnd.start(error)) << error;
    int w = 0, h = 0;
    SDL_GetWindowSize(frontEnd.window(), &w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 960);

    // Synthetic presses go through SDL's own event queue and our pump.
    auto push = [&](Uint32 type, int x, int y) {
        // Zero-initialised, then filled as a motion or a button event for this window, with the
        // left button held or pressed.
        SDL_Event event{};
        event.type = type;
        if (type == SDL_MOUSEMOTION) {
            event.motion.windowID = SDL_GetWindowID(frontEnd.window());
            event.motion.x = x;
            event.motion.y = y;
            event.motion.state = SDL_BUTTON_LMASK;
        } else {
            event.button.windowID = SDL_GetWindowID(frontEnd.window());
            event.button.button = SDL_BUTTON_LEFT;
            event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
            event.button.clicks = 1;
            event.button.x = x;
            event.button.y = y;
        }
        // An ASSERT inside the lambda returns only from the lambda; the failure is still recorded.
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    };
    // Drains the window's opening events first, so they do not mix with the pushed ones.
    frontEnd.pumpEvents();               // what the window manager had to say first
    push(SDL_MOUSEBUTTONDOWN, 100, 300); // points (50, 150): (50, 50) in the view
    push(SDL_MOUSEMOTION, 120, 320);
    push(SDL_MOUSEBUTTONUP, 120, 320);
    frontEnd.pumpEvents();
    EXPECT_EQ(view->log, (std::vector<std::string>{"began 50,50", "moved", "ended"}));

    // What the window shows is the screen: the red view where it belongs.
    frontEnd.present();
    SDL_Renderer* renderer = SDL_GetRenderer(frontEnd.window());
    ASSERT_TRUE(renderer);
    Uint32 pixel = 0;
    // Window pixel (200, 400) is point (100, 200), inside the red view that spans y 100 to 300.
    SDL_Rect one{200, 400, 1, 1};
    ASSERT_EQ(SDL_RenderReadPixels(renderer, &one, SDL_PIXELFORMAT_ARGB8888, &pixel, 4), 0) << SDL_GetError();
    // Masks off alpha, leaving only the red, green and blue bytes.
    EXPECT_EQ(pixel & 0xffffff, 0xff0000u);
    frontEnd.stop();
    if (!saved.empty())
        setenv("DISPLAY", saved.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

} // namespace
} // namespace zy::display
