#pragma once

#include "platform/ui/View.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace zy::display {

// The shown windows and their views as JSON: class, frame (in the superview), screen (the
// rectangle covered on the screen), alpha, hidden, text, image source and subviews.
nlohmann::json dumpViewTree();
nlohmann::json dumpView(const ui::View& view);

// A text as it stands on the screen: the view that shows it (or draws it on a part of its own,
// such as a table cell's delete button) and the rectangle it takes, in screen points.
struct ShownText {
    Ref<ui::View> view;
    Rect screen;
};

// The front-most place that shows exactly this text and can be seen (its view and the view's
// ancestors not hidden, not transparent, on the screen); nothing when there is none.
std::optional<ShownText> findViewShowingText(const std::string& text);

} // namespace zy::display
