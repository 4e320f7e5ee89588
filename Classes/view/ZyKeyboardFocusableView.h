#pragma once

#include "platform/base/Ref.h"
#include "platform/base/Value.h"

namespace zy {

namespace ui {
class View;
} // namespace ui

// A view proxy that can take the keyboard (it is also a ZyViewProxy, whose viewInitialized
// and view the root controller uses). It reports its focus and blur to the root controller;
// the root controller blurs and refocuses it around a forced rotation. Main thread.
class ZyKeyboardFocusableView {
public:
    virtual ~ZyKeyboardFocusableView() = default;
    // The view shown above the keyboard while this one has it; null for none.
    virtual RefPtr<ui::View> keyboardAccessoryView() = 0;
    virtual double keyboardAccessoryHeight() = 0;
    virtual void blur(const Value& args) = 0;
    virtual void focus(const Value& args) = 0;
};

// A view that keeps a focused view clear of the keyboard (the table view). Heights are the
// keyboard's top in root-view coordinates. Main thread.
class ZyUIScrollView {
public:
    virtual ~ZyUIScrollView() = default;
    virtual void keyboardDidShowAtHeight(double keyboardTop) = 0;
    virtual void scrollToShowView(ui::View& view, double keyboardTop) = 0;
};

} // namespace zy
