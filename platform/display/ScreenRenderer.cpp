#include "platform/display/ScreenRenderer.h"

#include "platform/render/Painter.h"
#include "platform/render/TextMeasurer.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Application.h"
#include "platform/ui/LayerRenderer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StatusBar.h"
#include "platform/ui/UpdateCycle.h"
#include "platform/ui/Window.h"

#include <cmath>

namespace zy::display {

namespace {

using namespace zy::ui;

// The bar drawn along the interface's top edge, turned with the interface.
void drawStatusBar(Painter& painter) {
    StatusBar& bar = StatusBar::shared();
    if (bar.isHidden()) return;
    Rect screen = Screen::main().bounds();
    Rect frame = bar.frame();
    painter.save();
    double length = screen.width();
    switch (bar.orientation()) {
    case OrientationLandscapeRight:
        painter.translate(frame.maxX(), 0);
        painter.concat(AffineTransform::rotation(M_PI / 2));
        length = screen.height();
        break;
    case OrientationLandscapeLeft:
        painter.translate(0, frame.maxY());
        painter.concat(AffineTransform::rotation(-M_PI / 2));
        length = screen.height();
        break;
    case OrientationPortraitUpsideDown:
        painter.translate(screen.width(), screen.height());
        painter.concat(AffineTransform::rotation(M_PI));
        break;
    default:
        break;
    }
    Rect local(0, 0, length, StatusBar::kHeight);
    bool dark = bar.style() != 0;
    painter.fillRect(local, dark ? *Color::blackColor() : *Color::create(0.62, 0.65, 0.68));
    Ref<Color> ink = dark ? Color::whiteColor() : Color::blackColor();
    Ref<Font> font = Font::create("Helvetica", "Helvetica-Bold", 12, true);
    TextStyle centred;
    centred.alignment = TextAlignment::Center;
    TextMeasurer& text = TextMeasurer::shared();
    text.draw(painter, "9:41 AM", *font, Rect(0, 3, length, 15), *ink, centred);
    text.draw(painter, "Zyrax", *font, Rect(6, 3, 60, 15), *ink, TextStyle{});
    if (bar.isNetworkActivityIndicatorVisible()) {
        // A small spinner after the carrier name.
        Point c{60, 10};
        for (int i = 0; i < 8; ++i) {
            double a = i * M_PI / 4;
            Ref<Color> spoke = ink->withAlpha(0.3 + 0.7 * i / 7.0);
            painter.strokeLine({c.x + 3 * std::cos(a), c.y + 3 * std::sin(a)},
                               {c.x + 6 * std::cos(a), c.y + 6 * std::sin(a)}, 1.5, *spoke);
        }
    }
    // The battery.
    painter.strokeRoundedRect(Rect(length - 30, 6, 22, 9), 1, 1, *ink);
    painter.fillRect(Rect(length - 28, 8, 18, 5), *ink);
    painter.fillRect(Rect(length - 8, 8.5, 2, 4), *ink);
    painter.restore();
}

} // namespace

void ScreenRenderer::render(Canvas& canvas) {
    render(canvas, Animator::shared().now());
}

void ScreenRenderer::render(Canvas& canvas, TimePoint now) {
    UpdateCycle::shared().layoutNow();
    Painter painter(canvas);
    painter.fillRect(Rect(Point(), canvas.size()), *Color::blackColor());
    for (const Ref<Window>& window : Application::shared().windows())
        LayerRenderer(painter, now).render(window->layer());
    drawStatusBar(painter);
    UpdateCycle::shared().didRedraw();
}

RefPtr<Canvas> ScreenRenderer::renderScreen() {
    RefPtr<Canvas> canvas = Canvas::create(Screen::main().bounds().size, Screen::main().scale());
    if (canvas) render(*canvas);
    return canvas;
}

bool ScreenRenderer::writeSnapshot(const std::string& path) {
    RefPtr<Canvas> canvas = renderScreen();
    return canvas && canvas->writePng(path);
}

} // namespace zy::display
