#pragma once

#include "platform/display/DesktopLauncher.h"
#include "platform/display/FrontEnd.h"
#include "platform/foundation/RunLoop.h"
#include "platform/render/Canvas.h"

#include <memory>
#include <string>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

namespace zy::display {

// The screen in an SDL2 window. The left mouse button is a finger: pressing, dragging and
// releasing it touch the screen; typed text goes to the first responder; closing the window
// quits. Redraws when something changed, at most once a frame. URLs the application opens go
// to the desktop as well (DesktopLauncher), and so does text or a URL put on the pasteboard
// (the desktop clipboard); the application's badge shows in the window's title.
class SdlFrontEnd final : public FrontEnd {
public:
    ~SdlFrontEnd() override;
    bool start(std::string& error) override;
    void stop() override;

    // One SDL event as the event pump hands it over (tests push synthetic ones).
    void handleEvent(const SDL_Event& event);
    // Reads every pending SDL event.
    void pumpEvents();
    // Draws the screen into the window now.
    void present();
    SDL_Window* window() const { return m_window; }
    // Screen points under a window pixel.
    Point screenPoint(int x, int y) const;

    // "Zyrax", or "Zyrax (N)" while the badge is N.
    void showBadge();

private:
    void scheduleFrame();
    void copyToDesktop();

    SDL_Window* m_window = nullptr;
    SDL_Renderer* m_renderer = nullptr;
    SDL_Texture* m_texture = nullptr;
    RefPtr<Canvas> m_canvas;
    RefPtr<Timer> m_pump;
    RefPtr<Timer> m_frame;
    bool m_mouseDown = false;
    bool m_started = false;
    std::unique_ptr<DesktopLauncher> m_launcher;
    uint64_t m_pasteboardObserver = 0;
    int m_shownBadge = -1;
};

} // namespace zy::display
