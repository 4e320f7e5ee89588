#include "platform/display/ViewTree.h"

#include "platform/ui/Application.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace zy::display {

namespace {

using ui::View;

nlohmann::json rectJson(const Rect& r) {
    return {r.x(), r.y(), r.width(), r.height()};
}

// A rectangle in the view's bounds, on the screen.
Rect screenRect(const View& view, const Rect& rect) {
    Rect inWindow = view.convertRectToView(rect, nullptr);
    RefPtr<ui::Window> window = view.window();
    if (!window) return inWindow;
    return window->layer().model().toSuperlayer().applyToRect(inWindow);
}

Rect screenRect(const View& view) {
    return screenRect(view, view.bounds());
}

// Front to back, deepest first, so that the view a person would see wins; the titles a view
// draws itself lie over its content and under its subviews.
std::optional<ShownText> search(View& view, const std::string& text, const Rect& screen) {
    if (view.isHidden() || view.alpha() < 0.01) return std::nullopt;
    const auto& subviews = view.subviews();
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it)
        if (auto found = search(it->get(), text, screen)) return found;
    std::vector<View::DrawnTitle> titles = view.drawnTitles();
    for (auto it = titles.rbegin(); it != titles.rend(); ++it) {
        if (it->text != text) continue;
        Rect onScreen = screenRect(view, it->rect);
        if (!onScreen.intersection(screen).isEmpty()) return ShownText{Ref<View>(view), onScreen};
    }
    if (view.displayedText() == text) {
        Rect onScreen = screenRect(view);
        if (!onScreen.intersection(screen).isEmpty()) return ShownText{Ref<View>(view), onScreen};
    }
    return std::nullopt;
}

} // namespace

nlohmann::json dumpView(const View& view) {
    nlohmann::json node;
    node["class"] = view.viewClassName();
    node["frame"] = rectJson(view.frame());
    node["screen"] = rectJson(screenRect(view));
    node["alpha"] = view.alpha();
    // What is on screen while a fade runs; alpha is already the value it ends at.
    node["presentationAlpha"] = view.layer().presentation().opacity;
    node["hidden"] = view.isHidden();
    std::string text = view.displayedText();
    if (!text.empty()) node["text"] = text;
    std::string image = view.displayedImageSource();
    if (!image.empty()) node["image"] = image;
    // How sharp the picture is: a stand-in shows fewer pixels than the picture it stands for.
    if (auto* imageView = dynamic_cast<const ImageView*>(&view); imageView && imageView->image())
        node["imagePixels"] = {imageView->image()->pixelWidth(), imageView->image()->pixelHeight()};
    nlohmann::json children = nlohmann::json::array();
    for (const auto& subview : view.subviews())
        children.push_back(dumpView(subview.get()));
    node["subviews"] = std::move(children);
    return node;
}

nlohmann::json dumpViewTree() {
    nlohmann::json windows = nlohmann::json::array();
    for (const auto& window : ui::Application::shared().windows()) {
        nlohmann::json node = dumpView(window.get());
        node["key"] = window->isKeyWindow();
        windows.push_back(std::move(node));
    }
    return windows;
}

std::optional<ShownText> findViewShowingText(const std::string& text) {
    Rect screen = ui::Screen::main().bounds();
    std::vector<Ref<ui::Window>> windows = ui::Application::shared().windows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if (auto found = search(it->get(), text, screen)) return found;
    return std::nullopt;
}

} // namespace zy::display
