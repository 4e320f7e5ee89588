#pragma once

#include "Classes/view/ZyUIView.h"

namespace zy {

class WebFont;
namespace ui {
class ActivityIndicator;
class Label;
} // namespace ui

// The native view of an activity indicator: the platform wheel and, beside it, a label with
// the message, the pair centred. Hidden and still until "visible" says otherwise; both parts
// are made when first needed. Main thread only.
class ZyUIActivityIndicator : public ZyUIView {
    ZY_OBJECT(ZyUIActivityIndicator, ZyUIView)
public:
    ZyUIActivityIndicator();
    ~ZyUIActivityIndicator() override;

    static constexpr double kGap = 5;

    ui::ActivityIndicator& indicatorView();
    ui::Label* messageLabel() const { return m_messageLabel.get(); }
    int style() const { return m_style; }

    void setMessage_(const Value& value);
    void setColor_(const Value& value);
    void setFont_(const Value& value);
    void setStyle_(const Value& value);
    void setVisible_(const Value& value) override;

    // The wheel's fitting size, and with a message the label beside it.
    Size sizeThatFits(Size size) const override;
    float autoWidthForWidth(float width);
    float autoHeightForWidth(float width);
    void frameSizeChanged(const Rect& frame, const Rect& bounds) override;
    void layoutSubviews() override;

private:
    Ref<ui::Label> makeLabel();
    Size wheelSize() const;

    RefPtr<ui::ActivityIndicator> m_indicatorView;
    int m_style = 1;
    RefPtr<WebFont> m_fontDesc;
    RefPtr<Color> m_textColor;
    RefPtr<ui::Label> m_messageLabel;
};

} // namespace zy
