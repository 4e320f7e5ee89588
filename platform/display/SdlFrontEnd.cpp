/*
 * Shows the screen in an SDL window and turns its events into application input. start makes the
 * video subsystem, window, renderer, streaming texture and canvas, then installs a repeating event
 * pump, the redraw handler, the URL launcher and a pasteboard observer. stop undoes all of this
 * and does nothing when not started. Redraw requests collapse into one present per frame interval.
 */
#include "platform/display/SdlFrontEnd.h"

#include "platform/base/Log.h"
#include "platform/display/ScreenRenderer.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UpdateCycle.h"

#include <SDL2/SDL.h>
#include <cmath>
#include <cstdlib>

namespace zy::display {

namespace {
// SDL events are polled from the run loop on this period instead of being waited for, so SDL never
// blocks the loop.
constexpr Duration kPumpInterval = std::chrono::milliseconds(8);
}

SdlFrontEnd::~SdlFrontEnd() {
    stop();
}

bool SdlFrontEnd::start(std::string& error) {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        error = "--window needs a display, and neither DISPLAY nor WAYLAND_DISPLAY is set";
        return false;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = std::string("SDL could not start: ") + SDL_GetError();
        return false;
    }
    m_started = true;
    Rect screen = ui::Screen::main().bounds();
    double scale = ui::Screen::main().scale();
    // Window pixels are screen points times scale, rounded up. For example, 160.25 points at scale
    // 2 gives 320.5, which becomes 321 pixels.
    int w = static_cast<int>(std::ceil(screen.width() * scale));
    int h = static_cast<int>(std::ceil(screen.height() * scale));
    m_window =
        SDL_CreateWindow("Zyrax", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h, SDL_WINDOW_SHOWN);
    // Each object is made only when the one it needs exists, so one check below covers every
    // failure.
    if (m_window) m_renderer = SDL_CreateRenderer(m_window, -1, 0);
    if (m_renderer)
        m_texture =
            SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    m_canvas = Canvas::create(screen.size, scale);
    if (!m_window || !m_renderer || !m_texture || !m_canvas) {
        error = std::string("SDL could not make the window: ") + SDL_GetError();
        // m_started is already true here, so stop destroys whichever objects were made and quits
        // the video subsystem.
        stop();
        return false;
    }
    SDL_StartTextInput();
    m_pump = RunLoop::main().scheduleTimer(kPumpInterval, true, [this](Timer&) { pumpEvents(); });
    ui::UpdateCycle::shared().setRedrawHandler([this] { scheduleFrame(); });
    m_launcher = std::make_unique<DesktopLauncher>();
    // The handler holds a raw pointer to the launcher, and stop clears the handler before it
    // resets m_launcher.
    ui::Application::shared().setURLLauncher(
        [launcher = m_launcher.get()](const std::string& url) { launcher->launch(url); });
    // Text and URLs the application copies go to the desktop too, so a person can paste them.
    m_pasteboardObserver = NotificationCenter::defaultCenter().addObserver(
        ui::Pasteboard::ChangedNotification, [this](const Notification&) { copyToDesktop(); });
    showBadge();
    return true;
}

void SdlFrontEnd::copyToDesktop() {
    ui::Pasteboard& board = ui::Pasteboard::general();
    std::optional<std::string> text = board.string();
    // A URL is copied only when the pasteboard holds no string. When it holds neither, the desktop
    // clipboard keeps what it had.
    if (!text) text = board.url();
    if (!text) return;
    if (SDL_SetClipboardText(text->c_str()) != 0)
        log("[WARN] could not copy to the desktop: %@", SDL_GetError());
}

void SdlFrontEnd::showBadge() {
    int badge = ui::Application::shared().applicationIconBadgeNumber();
    // The title is set only when the badge changes. m_shownBadge starts at -1, so the first call
    // with a window always sets it.
    if (badge == m_shownBadge || !m_window) return;
    m_shownBadge = badge;
    std::string title = badge == 0 ? std::string("Zyrax") : "Zyrax (" + std::to_string(badge) + ")";
    SDL_SetWindowTitle(m_window, title.c_str());
}

void SdlFrontEnd::stop() {
    if (!m_started) return;
    // The handlers that call into this object are removed first, before the timers and SDL objects
    // they would use.
    ui::UpdateCycle::shared().setRedrawHandler(nullptr);
    ui::Application::shared().setURLLauncher(nullptr);
    m_launcher.reset();
    if (m_pasteboardObserver) NotificationCenter::defaultCenter().removeObserver(m_pasteboardObserver);
    m_pasteboardObserver = 0;
    if (m_pump) m_pump->invalidate();
    if (m_frame) m_frame->invalidate();
    m_pump = m_frame = nullptr;
    if (m_texture) SDL_DestroyTexture(m_texture);
    if (m_renderer) SDL_DestroyRenderer(m_renderer);
    if (m_window) SDL_DestroyWindow(m_window);
    m_texture = nullptr;
    m_renderer = nullptr;
    m_window = nullptr;
    // This balances the SDL_InitSubSystem in start, since m_started becomes true only after that
    // succeeds.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    m_started = false;
}

Point SdlFrontEnd::screenPoint(int x, int y) const {
    double scale = ui::Screen::main().scale();
    // Divides window pixels by the scale. For example, pixel (200, 100) at scale 2 is point (100,
    // 50).
    return {x / scale, y / scale};
}

void SdlFrontEnd::pumpEvents() {
    SDL_Event event;
    while (m_window && SDL_PollEvent(&event))
        handleEvent(event);
    // The badge has no notification of its own: the title follows it at each pump.
    showBadge();
}

void SdlFrontEnd::handleEvent(const SDL_Event& event) {
    ui::Application& app = ui::Application::shared();
    ui::TouchRouter& touches = app.touchRouter();
    switch (event.type) {
    case SDL_MOUSEBUTTONDOWN:
        // Only the left button acts as finger 0. m_mouseDown makes motion and release count only
        // after a left press.
        if (event.button.button != SDL_BUTTON_LEFT) break;
        m_mouseDown = true;
        touches.touchDown(0, screenPoint(event.button.x, event.button.y));
        break;
    case SDL_MOUSEMOTION:
        if (m_mouseDown) touches.touchMove(0, screenPoint(event.motion.x, event.motion.y));
        break;
    case SDL_MOUSEBUTTONUP:
        if (event.button.button != SDL_BUTTON_LEFT || !m_mouseDown) break;
        m_mouseDown = false;
        touches.touchUp(0, screenPoint(event.button.x, event.button.y));
        break;
    case SDL_TEXTINPUT:
        app.insertText(event.text.text);
        break;
    case SDL_KEYDOWN:
        // Only backspace and return are handled as keys, because printable characters arrive as
        // SDL_TEXTINPUT.
        if (event.key.keysym.sym == SDLK_BACKSPACE)
            app.deleteBackward();
        else if (event.key.keysym.sym == SDLK_RETURN)
            app.insertText("\n");
        break;
    case SDL_WINDOWEVENT:
        // An exposed window needs redrawing even when nothing in the application changed.
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED) scheduleFrame();
        break;
    case SDL_QUIT:
        app.terminate();
        break;
    default:
        break;
    }
}

void SdlFrontEnd::scheduleFrame() {
    // While a frame is pending, it will draw this change too.
    if (m_frame && m_frame->isValid()) return;
    // At most one frame per frame interval, however many changes arrive.
    m_frame =
        RunLoop::main().scheduleTimer(ui::Animator::kFrameInterval, false, [this](Timer&) { present(); });
}

void SdlFrontEnd::present() {
    if (!m_window) return;
    m_canvas->clear();
    ScreenRenderer::render(*m_canvas);
    // The canvas stride is the pitch SDL uses from one row to the next. The null rect means the
    // whole texture is updated.
    SDL_UpdateTexture(m_texture, nullptr, m_canvas->data(), m_canvas->stride());
    SDL_RenderClear(m_renderer);
    SDL_RenderCopy(m_renderer, m_texture, nullptr, nullptr);
    SDL_RenderPresent(m_renderer);
}

} // namespace zy::display
