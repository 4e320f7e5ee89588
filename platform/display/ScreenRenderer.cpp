/*
 * Draws the whole screen into a canvas. Layout runs first, then the canvas is filled black, each
 * window's layer tree is drawn in the order the application lists them, and the status bar is
 * drawn last. The cycle is then told the redraw is done. The other entry points only make a canvas
 * or write one to a file.
 */
#include "platform/display/ScreenRenderer.h"

#include "platform/render/Painter.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Application.h"
#include "platform/ui/LayerRenderer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StatusBar.h"
#include "platform/ui/UpdateCycle.h"
#include "platform/ui/Window.h"

namespace zy::display {

using namespace zy::ui;

void ScreenRenderer::render(Canvas& canvas) {
    // Without a time, the animator's current time decides where animations are drawn.
    render(canvas, Animator::shared().now());
}

void ScreenRenderer::render(Canvas& canvas, TimePoint now) {
    UpdateCycle::shared().layoutNow();
    Painter painter(canvas);
    painter.fillRect(Rect(Point(), canvas.size()), *Color::blackColor());
    for (const Ref<Window>& window : Application::shared().windows())
        LayerRenderer(painter, now).render(window->layer());
    StatusBar::shared().draw(painter, now);
    // Reported only after everything is drawn, so the update cycle treats the pending redraw as
    // finished.
    UpdateCycle::shared().didRedraw();
}

RefPtr<Canvas> ScreenRenderer::renderScreen() {
    RefPtr<Canvas> canvas = Canvas::create(Screen::main().bounds().size, Screen::main().scale());
    // When no canvas could be made, nothing is drawn and null is returned, so writeSnapshot
    // answers false.
    if (canvas) render(*canvas);
    return canvas;
}

bool ScreenRenderer::writeSnapshot(const std::string& path) {
    RefPtr<Canvas> canvas = renderScreen();
    return canvas && canvas->writePng(path);
}

} // namespace zy::display
