#pragma once

#include "Classes/view/ZyUIView.h"

namespace zy {

namespace ui {
class Button;
class Control;
class Touch;
} // namespace ui

// The native view of a button proxy: one platform control that fills it, of the type the
// proxy's "style" names (ZyButtonUtil). It reports "click" on a touch lifted inside, and
// "touchstart" and "touchend" as the control's highlight comes and goes. Main thread only.
class ZyUIButton : public ZyUIView {
    ZY_OBJECT(ZyUIButton, ZyUIView)
public:
    ZyUIButton();
    ~ZyUIButton() override;

    // The platform control, made on first use.
    ui::View& button();
    // The control as a platform button; null for an activity indicator (style -2).
    ui::Button* platformButton();
    int style() const { return m_style; }

    bool hasTouchableListener() const override { return true; }
    void frameSizeChanged(const Rect& frame, const Rect& bounds) override;
    // A child that passes its control events up highlights the control and the children.
    void handleControlEvents(unsigned events) override;
    float autoWidthForWidth(float width);
    float autoHeightForWidth(float width);

    void setTitle_(const Value& value);
    void setEnabled_(const Value& value);
    void setColor_(const Value& value);
    void setSelectedColor_(const Value& value);
    void setFont_(const Value& value);
    void setBackgroundColor_(const Value& value) override;
    void setBackgroundSelectedImage_(const Value& value);
    void setBackgroundDisabledImage_(const Value& value);
    void setImage_(const Value& value);
    void setTextAlign_(const Value& value);
    void setStyle_(const Value& value);
    // The control and the children that answer a highlighted flag.
    void setHighlighted(bool highlighted);

protected:
    // The background image goes to the control's normal state, stretched by the caps.
    void applyBackgroundImage() override;

private:
    void makeButton(int type);
    void removeButton();
    void clicked(const ui::Touch* touch);
    void highlightOn();
    void highlightOff();
    void setChildrenHighlighted(bool highlighted);
    void setStateBackground(const Value& value, unsigned state);

    RefPtr<ui::View> m_button;
    int m_style = 0;
    bool m_eventAlreadyTriggered = false;
};

} // namespace zy
