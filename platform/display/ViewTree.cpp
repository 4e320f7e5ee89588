#include "platform/display/ViewTree.h"

#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace zy::display {

namespace {

using ui::View;

nlohmann::json rectJson(const Rect& r) {
    return {r.x(), r.y(), r.width(), r.height()};
}

Rect screenRect(const View& view) {
    Rect inWindow = view.convertRectToView(view.bounds(), nullptr);
    RefPtr<ui::Window> window = view.window();
    if (!window) return inWindow;
    return window->layer().model().toSuperlayer().applyToRect(inWindow);
}

// Front to back, deepest first, so that the view a person would see wins.
RefPtr<View> search(View& view, const std::string& text, const Rect& screen) {
    if (view.isHidden() || view.alpha() < 0.01) return nullptr;
    const auto& subviews = view.subviews();
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it)
        if (RefPtr<View> found = search(it->get(), text, screen)) return found;
    if (view.displayedText() == text && !screenRect(view).intersection(screen).isEmpty())
        return RefPtr<View>(&view);
    return nullptr;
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

RefPtr<View> findViewShowingText(const std::string& text) {
    Rect screen = ui::Screen::main().bounds();
    std::vector<Ref<ui::Window>> windows = ui::Application::shared().windows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if (RefPtr<View> found = search(it->get(), text, screen)) return found;
    return nullptr;
}

Point screenCenter(const View& view) {
    Rect r = screenRect(view);
    return {r.midX(), r.midY()};
}

} // namespace zy::display
