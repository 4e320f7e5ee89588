/*
 * Drives the segmented control of a button bar or tabbed bar from script properties: labels build
 * the segments, style sets the control's look, index sets the selection, and a value-changed
 * target turns taps into "click" events and "index" updates. Every setter reaches the control
 * through segmentedControl(), which makes it on first use, so properties can arrive in any order.
 * A null style is worked out again after each labels change, and useStyle keeps the segment widths
 * across a restyle. Momentary versus tabbed behaviour comes from setTabbedBar, which the proxy
 * calls when it makes the view.
 */
#include "Classes/widgets/ZyUIButtonBar.h"

#include "Classes/runtime/ClassKinds.h"
#include "Classes/runtime/ZyColor.h"
#include "Classes/runtime/ZyUtils.h"
#include "Classes/support/ArgumentErrors.h"
#include "Classes/view/ZyViewProxy.h"
#include "platform/base/ClassRegistry.h"
#include "platform/ui/SegmentedControl.h"

namespace zy {

ZY_REGISTER_CLASS(ZyUIButtonBar, [](ClassBuilder<ZyUIButtonBar>& c) {
    c.method("setLabels_:", &ZyUIButtonBar::setLabels_)
        .method("setStyle_:", &ZyUIButtonBar::setStyle_)
        .method("setIndex_:", &ZyUIButtonBar::setIndex_)
        .method("setBackgroundColor_:", &ZyUIButtonBar::setBackgroundColor_)
        .kind(KindView)
        .defaultFactory();
})

namespace {

// Styles used for a null style: 2 while the proxy shows inside a bar button item, 0 otherwise.
constexpr int kPlainStyle = 0;
constexpr int kBarStyle = 2;

} // namespace

ZyUIButtonBar::ZyUIButtonBar() = default;

ZyUIButtonBar::~ZyUIButtonBar() {
    // Takes the value-changed target off the control, so the control keeps no callback aimed at
    // this view.
    if (m_segmentedControl) m_segmentedControl->removeTarget(this);
}

ui::SegmentedControl& ZyUIButtonBar::segmentedControl() {
    if (!m_segmentedControl) {
        // Sized to the current bounds and resizing with them, so the control fills the view.
        Ref<ui::SegmentedControl> made = ui::SegmentedControl::create(bounds());
        made->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
        made->setMomentary(!m_tabbed);
        // The handler holds only a weak reference, so the control's target does not keep the view
        // alive, and a change after the view is gone does nothing.
        WeakPtr<ZyUIButtonBar> weak(this);
        made->addTarget(this, ui::ControlEventValueChanged,
                        [weak](ui::Control&, ui::ControlEvent, const ui::Touch*) {
                            if (RefPtr<ZyUIButtonBar> self = weak.lock()) self->onSegmentChange();
                        });
        addSubview(made);
        m_segmentedControl = made.ptr();
    }
    return *m_segmentedControl;
}

void ZyUIButtonBar::setTabbedBar(bool tabbed) {
    m_tabbed = tabbed;
    // Also makes the control if it does not exist yet.
    segmentedControl().setMomentary(!tabbed);
}

void ZyUIButtonBar::setLabels_(const Value& value) {
    ui::SegmentedControl& control = segmentedControl();
    // Old segments go first, so a nothing value leaves an empty control, and a wrong type throws
    // with the segments already cleared.
    control.removeAllSegments();
    if (value.isNothing()) return;
    if (!value.isArray()) {
        throwException(kInvalidTypeReason, typeDetail("Array", value.typeName()), ZY_ERROR_LOCATION);
        return;
    }
    RefPtr<ZyProxy> own = proxy();
    RefPtr<URL> base = own ? own->baseURL() : nullptr;
    // Assumed true, then cleared by any segment with width 0, so it stays true only when every
    // entry gave a width, and also for an empty array; e.g. [{title:"A",width:40},"B"] leaves it
    // false because "B" gets width 0.
    m_controlSpecifiedWidth = true;
    const Array& labels = value.array();
    for (size_t i = 0; i < labels.size(); ++i) {
        Value element = labels.get(i);
        std::string title;
        RefPtr<Image> image;
        float width = 0;
        bool enabled = true;
        if (element.isDictionary()) {
            const Dictionary& entry = element.dictionary();
            title = ZyUtils::stringValue(entry.get("title")).value_or("");
            Value imageValue = entry.get("image");
            // The image is resolved against the proxy's base URL.
            if (!imageValue.isNothing()) image = ZyUtils::image(imageValue, base.get());
            width = ZyUtils::floatValue(entry.get("width"), 0);
            enabled = ZyUtils::boolValue(entry.get("enabled"), true);
        } else {
            title = ZyUtils::stringValue(element).value_or("");
        }
        // An image wins over a title when an entry has both.
        if (image)
            control.insertSegmentWithImage(image, i);
        else
            control.insertSegmentWithTitle(title, i);
        control.setWidthForSegment(width, i);
        control.setEnabledForSegment(enabled, i);
        if (width == 0) m_controlSpecifiedWidth = false;
    }
    // Applies the stored index, which may have been set before any segments existed; a momentary
    // bar shows no selection.
    if (m_tabbed) control.setSelectedSegmentIndex(m_selectedIndex);
    // A null style is applied again now that the segments are in place.
    updateNullStyle();
}

void ZyUIButtonBar::setStyle_(const Value& value) {
    // Any non-number counts as -1. Any negative style means null, and the style then follows
    // whether the proxy is in a bar item.
    int style = value.isNumber() ? ZyUtils::intValue(value) : -1;
    m_isNullStyle = style < 0;
    if (m_isNullStyle)
        updateNullStyle();
    else
        useStyle(style);
}

void ZyUIButtonBar::updateNullStyle() {
    if (!m_isNullStyle) return;
    RefPtr<ZyViewProxy> owner = viewProxy();
    useStyle(owner && owner->isUsingBarButtonItem() ? kBarStyle : kPlainStyle);
}

void ZyUIButtonBar::useStyle(int style) {
    ui::SegmentedControl& control = segmentedControl();
    // Widths are read before the style change and written back after, so per-segment widths
    // survive the restyle; e.g. segments of 40 and 0 keep 40 and 0.
    std::vector<double> widths;
    for (size_t i = 0; i < control.numberOfSegments(); ++i)
        widths.push_back(control.widthForSegment(i));
    control.setSegmentedControlStyle(style);
    for (size_t i = 0; i < widths.size(); ++i)
        control.setWidthForSegment(widths[i], i);
}

void ZyUIButtonBar::setIndex_(const Value& value) {
    // Kept even when outside the segments, so later labels can select it.
    m_selectedIndex = value.isNothing() ? -1 : ZyUtils::intValue(value, -1);
    segmentedControl().setSelectedSegmentIndex(m_selectedIndex);
}

void ZyUIButtonBar::setBackgroundColor_(const Value& value) {
    RefPtr<ZyColor> color = ZyUtils::colorValue(value);
    // A value that does not give a color clears the tint.
    segmentedControl().setTintColor(color ? RefPtr<Color>(color->color()) : nullptr);
}

float ZyUIButtonBar::autoWidthForWidth(float) {
    // Both automatic sizes ignore the offered width and use the control's fitting size for an
    // empty size.
    return static_cast<float>(segmentedControl().sizeThatFits(Size()).width);
}

float ZyUIButtonBar::autoHeightForWidth(float) {
    return static_cast<float>(segmentedControl().sizeThatFits(Size()).height);
}

void ZyUIButtonBar::frameSizeChanged(const Rect& frame, const Rect& newBounds) {
    ZyUIView::frameSizeChanged(frame, newBounds);
    ui::SegmentedControl& control = segmentedControl();
    RefPtr<ZyViewProxy> owner = viewProxy();
    // Without a proxy this is false. Only when every segment has its own width and the proxy's
    // width is undefined is the control shrunk to its fitting size at the bounds' origin;
    // otherwise it keeps filling the view.
    bool widthUndefined = owner && owner->layoutProperties().width.type == DimensionUndefined;
    if (m_controlSpecifiedWidth && widthUndefined)
        control.setFrame(Rect(newBounds.origin, control.sizeThatFits(Size())));
}

void ZyUIButtonBar::onSegmentChange() {
    int index = segmentedControl().selectedSegmentIndex();
    RefPtr<ZyProxy> own = proxy();
    // "index" is written without notification on every change, even a repeated tap.
    if (own) own->replaceValue(Value(index), "index", false);
    // A tabbed bar that selects its current segment again fires no click.
    if (index == m_selectedIndex) return;
    m_selectedIndex = index;
    if (own && own->hasListeners("click")) {
        Ref<Dictionary> event = Dictionary::create({{"index", Value(index)}});
        own->fireEvent("click", Value(event), true);
    }
    // A momentary bar then forgets the index and writes -1 back, so the next tap on the same
    // segment differs from m_selectedIndex and fires again.
    if (!m_tabbed) {
        m_selectedIndex = -1;
        if (own) own->replaceValue(Value(-1), "index", false);
    }
}

} // namespace zy
