/*
 * Builds the native indicator view behind the registered script setters, which store style, font,
 * colour and message. The platform wheel is made on first use, and a label on the first non-empty
 * message. Changes that affect size schedule layout. sizeThatFits and layoutSubviews share one
 * geometry: the wheel, a 5-point gap, then the label, with the pair centred in the bounds. The
 * auto width and height read sizeThatFits.
 */
#include "Classes/widgets/ZyUIActivityIndicator.h"

#include "Classes/runtime/ClassKinds.h"
#include "Classes/runtime/ZyColor.h"
#include "Classes/runtime/ZyUtils.h"
#include "Classes/support/WebFont.h"
#include "platform/base/ClassRegistry.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Label.h"

#include <algorithm>

namespace zy {

ZY_REGISTER_CLASS(ZyUIActivityIndicator, [](ClassBuilder<ZyUIActivityIndicator>& c) {
    c.method("setMessage_:", &ZyUIActivityIndicator::setMessage_)
        .method("setColor_:", &ZyUIActivityIndicator::setColor_)
        .method("setFont_:", &ZyUIActivityIndicator::setFont_)
        .method("setStyle_:", &ZyUIActivityIndicator::setStyle_)
        .method("setVisible_:", &ZyUIActivityIndicator::setVisible_)
        .kind(KindView)
        .defaultFactory();
})

ZyUIActivityIndicator::ZyUIActivityIndicator() {
    setHidden(true);
}

ZyUIActivityIndicator::~ZyUIActivityIndicator() = default;

ui::ActivityIndicator& ZyUIActivityIndicator::indicatorView() {
    if (!m_indicatorView) {
        // The wheel takes the stored m_style, so a style set before the first show applies when
        // the wheel is made.
        m_indicatorView = ui::ActivityIndicator::create(m_style).ptr();
        addSubview(Ref<ui::View>(*m_indicatorView));
        setNeedsLayout();
    }
    return *m_indicatorView;
}

Ref<ui::Label> ZyUIActivityIndicator::makeLabel() {
    Ref<ui::Label> label = ui::Label::create();
    label->setBackgroundColor(Color::clearColor());
    if (m_fontDesc) label->setFont(m_fontDesc->font());
    // Black is used when no colour was set, the same rule setColor_ follows.
    label->setTextColor(m_textColor ? m_textColor : RefPtr<Color>(Color::blackColor()));
    addSubview(label);
    return label;
}

void ZyUIActivityIndicator::setMessage_(const Value& value) {
    // A missing or empty message removes the label rather than keeping an empty one.
    std::string text = ZyUtils::stringValue(value).value_or("");
    if (text.empty()) {
        if (m_messageLabel) m_messageLabel->removeFromSuperview();
        m_messageLabel = nullptr;
    } else {
        if (!m_messageLabel) m_messageLabel = makeLabel().ptr();
        m_messageLabel->setText(text);
    }
    setNeedsLayout();
}

void ZyUIActivityIndicator::setColor_(const Value& value) {
    RefPtr<ZyColor> color = ZyUtils::colorValue(value);
    // A value that yields no colour sets the label back to black.
    m_textColor = color ? RefPtr<Color>(color->color()) : nullptr;
    if (m_messageLabel)
        m_messageLabel->setTextColor(m_textColor ? m_textColor : RefPtr<Color>(Color::blackColor()));
}

void ZyUIActivityIndicator::setFont_(const Value& value) {
    Ref<WebFont> desc = ZyUtils::fontValue(value);
    // An equal font description is skipped, so repeated sets cause no relayout. A font set before
    // any label exists is kept for makeLabel.
    if (m_fontDesc && m_fontDesc->description() == desc->description()) return;
    m_fontDesc = desc.ptr();
    if (!m_messageLabel) return;
    m_messageLabel->setFont(desc->font());
    setNeedsLayout();
}

void ZyUIActivityIndicator::setStyle_(const Value& value) {
    int style = ZyUtils::intValue(value);
    if (style == m_style) return;
    m_style = style;
    if (!m_indicatorView) return;
    m_indicatorView->setStyle(style);
    Rect frame = m_indicatorView->frame();
    // The wheel keeps its origin and takes the new style's fitting size; layout then re-centres
    // it.
    m_indicatorView->setFrame(Rect(frame.origin, m_indicatorView->sizeThatFits(Size())));
    setNeedsLayout();
}

void ZyUIActivityIndicator::setVisible_(const Value& value) {
    // A nil value counts as visible and makes the wheel if needed; hiding never makes a wheel that
    // does not exist.
    bool visible = value.isNil() ? true : value.toBool();
    if (visible)
        indicatorView().startAnimating();
    else if (m_indicatorView)
        m_indicatorView->stopAnimating();
    ZyUIView::setVisible_(value);
}

Size ZyUIActivityIndicator::wheelSize() const {
    if (m_indicatorView) return m_indicatorView->sizeThatFits(Size());
    // Before the wheel exists, the size comes from the stored style; values outside 0 to 2 are
    // sized as the White style.
    return ui::ActivityIndicator::sizeForStyle(m_style >= 0 && m_style <= 2
                                                   ? static_cast<ui::ActivityIndicatorStyle>(m_style)
                                                   : ui::ActivityIndicatorStyle::White);
}

Size ZyUIActivityIndicator::sizeThatFits(Size) const {
    Size wheel = wheelSize();
    if (!m_messageLabel) return wheel;
    Size label = m_messageLabel->sizeThatFits(Size());
    // Example: a 20 by 20 wheel and a 60 by 17 label give 85 by 20.
    return Size{wheel.width + kGap + label.width, std::max(wheel.height, label.height)};
}

float ZyUIActivityIndicator::autoWidthForWidth(float) {
    return static_cast<float>(sizeThatFits(Size()).width);
}

float ZyUIActivityIndicator::autoHeightForWidth(float) {
    return static_cast<float>(sizeThatFits(Size()).height);
}

void ZyUIActivityIndicator::frameSizeChanged(const Rect&, const Rect&) {
    setNeedsLayout();
}

void ZyUIActivityIndicator::layoutSubviews() {
    ZyUIView::layoutSubviews();
    if (!m_indicatorView) return;
    Rect own = bounds();
    double cx = own.midX(), cy = own.midY();
    if (!m_messageLabel) {
        m_indicatorView->setCenter(Point{cx, cy});
        return;
    }
    double wheelWidth = m_indicatorView->sizeThatFits(Size()).width;
    Size label = m_messageLabel->sizeThatFits(Size());
    // Each part shifts from the centre by half of the other's width plus the gap. With a 20-wide
    // wheel and a 60-wide label centred at 100, the wheel's centre is 67.5 (spanning 57.5 to 77.5)
    // and the label's is 112.5 (spanning 82.5 to 142.5). That leaves the 5-point gap and keeps the
    // pair centred.
    m_indicatorView->setCenter(Point{cx - (label.width + kGap) / 2, cy});
    m_messageLabel->setBounds(Rect(Point{}, label));
    m_messageLabel->setCenter(Point{cx + (wheelWidth + kGap) / 2, cy});
}

} // namespace zy
