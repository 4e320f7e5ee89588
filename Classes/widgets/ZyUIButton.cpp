/*
 * Wraps a button-like control made by ZyButtonUtil inside a script-facing view. The control is
 * made lazily, with a type chosen from the proxy, and fills the view's bounds, or sits centred
 * when it is an activity indicator. Touch-up-inside is reported as "click" and highlight changes
 * as "touchstart" and "touchend". Most setters apply proxy values only when the control is a
 * platform button. setStyle_ replaces the control, moves its script child views across and replays
 * the stored properties.
 */
#include "Classes/widgets/ZyUIButton.h"

#include "Classes/runtime/ClassKinds.h"
#include "Classes/runtime/ZyColor.h"
#include "Classes/runtime/ZyUtils.h"
#include "Classes/support/WebFont.h"
#include "Classes/view/ZyButtonUtil.h"
#include "Classes/view/ZyViewProxy.h"
#include "platform/base/ClassRegistry.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"

namespace zy {

ZY_REGISTER_CLASS(ZyUIButton, [](ClassBuilder<ZyUIButton>& c) {
    c.method("setTitle_:", &ZyUIButton::setTitle_)
        .method("setEnabled_:", &ZyUIButton::setEnabled_)
        .method("setColor_:", &ZyUIButton::setColor_)
        .method("setSelectedColor_:", &ZyUIButton::setSelectedColor_)
        .method("setFont_:", &ZyUIButton::setFont_)
        .method("setBackgroundColor_:", &ZyUIButton::setBackgroundColor_)
        .method("setBackgroundSelectedImage_:", &ZyUIButton::setBackgroundSelectedImage_)
        .method("setBackgroundDisabledImage_:", &ZyUIButton::setBackgroundDisabledImage_)
        .method("setImage_:", &ZyUIButton::setImage_)
        .method("setTextAlign_:", &ZyUIButton::setTextAlign_)
        .method("setStyle_:", &ZyUIButton::setStyle_)
        .method("setHighlighted:", &ZyUIButton::setHighlighted)
        .kind(KindView)
        .defaultFactory();
})

namespace {

// On means the finger came down or dragged back in; off means it dragged out, lifted inside or was
// cancelled.
constexpr unsigned kHighlightOnEvents = ui::ControlEventTouchDown | ui::ControlEventTouchDragEnter;
constexpr unsigned kHighlightOffEvents =
    ui::ControlEventTouchDragExit | ui::ControlEventTouchUpInside | ui::ControlEventTouchCancel;
// Points of padding on the aligned side for left and right text alignment.
constexpr double kTextAlignInset = 10;

// The type a new control takes: "style", else custom with a background image, else rounded.
int initialType(const ZyProxy* proxy) {
    if (!proxy) return static_cast<int>(ui::ButtonType::RoundedRect);
    Value style = const_cast<ZyProxy*>(proxy)->valueForUndefinedKey("style");
    // An explicit style wins over a background image.
    if (!style.isNothing()) return ZyUtils::intValue(style);
    Value background = const_cast<ZyProxy*>(proxy)->valueForUndefinedKey("backgroundImage");
    return background.isNothing() ? static_cast<int>(ui::ButtonType::RoundedRect)
                                  : static_cast<int>(ui::ButtonType::Custom);
}

} // namespace

ZyUIButton::ZyUIButton() = default;

ZyUIButton::~ZyUIButton() {
    // The targets were added with this view as key, so removing them stops the control from
    // calling into a view being destroyed.
    if (auto* control = dynamic_cast<ui::Control*>(m_button.get())) control->removeTarget(this);
}

ui::View& ZyUIButton::button() {
    // The proxy's style is read only on first use; later changes arrive through setStyle_.
    if (!m_button) makeButton(initialType(proxy().get()));
    return *m_button;
}

ui::Button* ZyUIButton::platformButton() {
    // Null when the control is not a platform button, such as an activity-indicator type; the
    // setters that need one then do nothing.
    return dynamic_cast<ui::Button*>(&button());
}

void ZyUIButton::makeButton(int type) {
    // The type is recorded before the control is made, so setStyle_ can skip a repeat of it.
    m_style = type;
    Ref<ui::View> made = ZyButtonUtil::buttonWithType(type);
    m_button = made.ptr();
    addSubview(made);
    if (dynamic_cast<ui::ActivityIndicator*>(made.ptr())) {
        // Shown at its own size in the middle.
        made->setCenter(Point{bounds().midX(), bounds().midY()});
        made->setAutoresizingMask(ui::AutoresizingFlexibleLeftMargin | ui::AutoresizingFlexibleRightMargin |
                                  ui::AutoresizingFlexibleTopMargin | ui::AutoresizingFlexibleBottomMargin);
        return;
    }
    made->setFrame(bounds());
    made->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    auto* control = dynamic_cast<ui::Control*>(made.ptr());
    if (!control) return;
    // setStyle_ replays selectedColor after making the control, so a stored selectedColor
    // overrides this white.
    if (auto* platform = dynamic_cast<ui::Button*>(control); platform && type == 0)
        platform->setTitleColor(Color::whiteColor(), ui::ControlStateHighlighted);
    // The targets capture a weak pointer so the control does not keep this view alive; a callback
    // after the view is gone does nothing.
    WeakPtr<ZyUIButton> weak(this);
    control->addTarget(this, ui::ControlEventTouchUpInside,
                       [weak](ui::Control&, ui::ControlEvent, const ui::Touch* t) {
                           if (RefPtr<ZyUIButton> self = weak.lock()) self->clicked(t);
                       });
    control->addTarget(this, kHighlightOnEvents, [weak](ui::Control&, ui::ControlEvent, const ui::Touch*) {
        if (RefPtr<ZyUIButton> self = weak.lock()) self->highlightOn();
    });
    control->addTarget(this, kHighlightOffEvents, [weak](ui::Control&, ui::ControlEvent, const ui::Touch*) {
        if (RefPtr<ZyUIButton> self = weak.lock()) self->highlightOff();
    });
}

void ZyUIButton::removeButton() {
    if (!m_button) return;
    if (auto* control = dynamic_cast<ui::Control*>(m_button.get())) control->removeTarget(this);
    m_button->removeFromSuperview();
    m_button = nullptr;
}

// Events

void ZyUIButton::clicked(const ui::Touch* touch) {
    RefPtr<ZyProxy> own = proxy();
    // No event is built when nothing listens for click.
    if (!own || !own->hasListeners("click")) return;
    Point local = touch ? touch->locationInView(this) : Point{};
    // Without a touch the local point is the origin, and globalPoint is that origin converted out
    // of this view.
    Point global = touch ? touch->locationInView(nullptr) : convertPointToView(local, nullptr);
    Ref<Dictionary> event = ZyUtils::pointToDictionary(local);
    event->set("globalPoint", Value(ZyUtils::pointToDictionary(global)));
    own->fireEvent("click", Value(event), true);
}

void ZyUIButton::highlightOn() {
    // Children take the new highlight before the event fires.
    setChildrenHighlighted(true);
    RefPtr<ZyProxy> own = proxy();
    if (own && own->hasListeners("touchstart")) own->fireEvent("touchstart", Value(), true);
}

void ZyUIButton::highlightOff() {
    setChildrenHighlighted(false);
    RefPtr<ZyProxy> own = proxy();
    if (own && own->hasListeners("touchend")) own->fireEvent("touchend", Value(), true);
}

void ZyUIButton::setHighlighted(bool highlighted) {
    if (auto* control = dynamic_cast<ui::Control*>(m_button.get())) control->setHighlighted(highlighted);
    setChildrenHighlighted(highlighted);
}

// The child views of the button (inside its control) that answer a highlighted flag.
void ZyUIButton::setChildrenHighlighted(bool highlighted) {
    if (!m_button) return;
    // The subviews are copied first, so a setter that changes the hierarchy cannot disturb the
    // loop.
    std::vector<Ref<ui::View>> children = m_button->subviews();
    for (const Ref<ui::View>& child : children) {
        auto* native = dynamic_cast<ZyUIView*>(child.ptr());
        if (!native) continue;
        // Setters are looked up by name in the class registry, so only child classes that
        // registered setHighlighted: respond.
        if (const MethodInfo* setter = native->classInfo().method("setHighlighted:")) {
            Value flag(highlighted);
            setter->invoke(*native, &flag, 1);
        }
    }
}

void ZyUIButton::handleControlEvents(unsigned events) {
    // m_eventAlreadyTriggered is true only while the highlight is applied here and is reset before
    // the base class handles the events.
    m_eventAlreadyTriggered = true;
    auto* control = dynamic_cast<ui::Control*>(m_button.get());
    // When the events hold both an on and an off flag, only on is applied.
    if (events & kHighlightOnEvents) {
        if (control) control->setHighlighted(true);
        setChildrenHighlighted(true);
    } else if (events & kHighlightOffEvents) {
        if (control) control->setHighlighted(false);
        setChildrenHighlighted(false);
    }
    m_eventAlreadyTriggered = false;
    ZyUIView::handleControlEvents(events);
}

// Sizes

void ZyUIButton::frameSizeChanged(const Rect& frame, const Rect& bounds) {
    ZyUIView::frameSizeChanged(frame, bounds);
    if (!m_button) return;
    // An activity indicator keeps its own size and is only re-centred; any other control takes the
    // new bounds.
    if (dynamic_cast<ui::ActivityIndicator*>(m_button.get()))
        m_button->setCenter(Point{bounds.midX(), bounds.midY()});
    else
        m_button->setFrame(bounds);
}

float ZyUIButton::autoWidthForWidth(float width) {
    // Both auto sizes ask the control for its fitting size at the given width with height 0,
    // making the control first if needed.
    return static_cast<float>(button().sizeThatFits(Size{width, 0}).width);
}

float ZyUIButton::autoHeightForWidth(float width) {
    return static_cast<float>(button().sizeThatFits(Size{width, 0}).height);
}

// Setters

void ZyUIButton::setTitle_(const Value& value) {
    // A missing title becomes an empty one.
    if (ui::Button* b = platformButton()) b->setTitle(ZyUtils::stringValue(value).value_or(""));
}

void ZyUIButton::setEnabled_(const Value& value) {
    if (auto* control = dynamic_cast<ui::Control*>(&button()))
        control->setEnabled(ZyUtils::boolValue(value, true));
}

namespace {

// A colour value: its colour; no value: nothing; anything else: the fallback, for custom
// buttons only.
void applyTitleColor(ui::Button* b, const Value& value, unsigned state, Ref<Color> fallback) {
    if (!b || value.isNothing()) return;
    RefPtr<ZyColor> color = ZyUtils::colorValue(value);
    if (color && color->color()) {
        b->setTitleColor(RefPtr<Color>(color->color()), state);
        return;
    }
    // A value with no usable colour resets only custom buttons: black for normal, white for
    // highlighted. Other types keep their colour.
    if (b->buttonType() == ui::ButtonType::Custom) b->setTitleColor(fallback, state);
}

} // namespace

void ZyUIButton::setColor_(const Value& value) {
    applyTitleColor(platformButton(), value, ui::ControlStateNormal, Color::blackColor());
}

void ZyUIButton::setSelectedColor_(const Value& value) {
    applyTitleColor(platformButton(), value, ui::ControlStateHighlighted, Color::whiteColor());
}

void ZyUIButton::setFont_(const Value& value) {
    ui::Button* b = platformButton();
    if (!b) return;
    // The font is applied only if the description yields one, but layout is requested either way.
    if (RefPtr<Font> font = ZyUtils::fontValue(value)->font()) b->titleLabel().setFont(font);
    b->setNeedsLayout();
}

void ZyUIButton::setBackgroundColor_(const Value& value) {
    RefPtr<ZyColor> color = ZyUtils::colorValue(value);
    // The colour goes on the control, not this view; a value without a colour clears it.
    button().setBackgroundColor(color ? RefPtr<Color>(color->color()) : nullptr);
}

void ZyUIButton::applyBackgroundImage() {
    ui::Button* b = platformButton();
    if (!b) return;
    // The contents centre is set only when an image loads; a null image still clears the
    // normal-state background.
    RefPtr<Image> image = loadImage(backgroundImage());
    if (image) b->setBackgroundImageCenter(backgroundContentsCenter(image->size()));
    b->setBackgroundImage(image, ui::ControlStateNormal);
}

void ZyUIButton::setStateBackground(const Value& value, unsigned state) {
    // A value that loads no image clears that state's background.
    if (ui::Button* b = platformButton()) b->setBackgroundImage(loadImage(value), state);
}

void ZyUIButton::setBackgroundSelectedImage_(const Value& value) {
    setStateBackground(value, ui::ControlStateHighlighted);
}

void ZyUIButton::setBackgroundDisabledImage_(const Value& value) {
    setStateBackground(value, ui::ControlStateDisabled);
}

void ZyUIButton::setImage_(const Value& value) {
    ui::Button* b = platformButton();
    if (!b) return;
    RefPtr<ZyProxy> own = proxy();
    RefPtr<URL> base = own ? own->baseURL() : nullptr;
    // Nothing clears the image; other values resolve against the proxy's base URL.
    RefPtr<Image> image = value.isNothing() ? nullptr : ZyUtils::image(value, base.get());
    b->setImage(image, ui::ControlStateNormal);
    if (!image) return;
    RefPtr<ZyViewProxy> owner = viewProxy();
    // Continues only when fillUnsetSize reports that it filled an unset side from the image's
    // size, so an explicitly sized button is not laid out again.
    if (!owner || !owner->fillUnsetSize(image->size())) return;
    owner->contentsWillChange();
    // The sides now have pixel sizes, which contentsWillChange alone does not lay out again.
    owner->reposition();
}

void ZyUIButton::setTextAlign_(const Value& value) {
    ui::Button* b = platformButton();
    // Non-string values and strings other than the three are ignored.
    if (!b || !value.isString()) return;
    const std::string& align = value.string();
    if (align == "left") {
        b->setContentHorizontalAlignment(ui::ContentHorizontalAlignment::Left);
        // Left and right alignment also set a 10-point content inset on that side.
        b->setContentEdgeInsets(Insets{0, kTextAlignInset, 0, 0});
    } else if (align == "right") {
        b->setContentHorizontalAlignment(ui::ContentHorizontalAlignment::Right);
        b->setContentEdgeInsets(Insets{0, 0, 0, kTextAlignInset});
    } else if (align == "center") {
        b->setContentHorizontalAlignment(ui::ContentHorizontalAlignment::Center);
    }
}

void ZyUIButton::setStyle_(const Value& value) {
    // A value that gives no number selects type 0.
    int type = ZyUtils::intValue(value, 0);
    // The same type is skipped only when a control exists, so the first call always makes one.
    if (m_button && type == m_style) return;
    // The children move to the new control.
    std::vector<Ref<ui::View>> children;
    if (m_button) {
        for (const Ref<ui::View>& child : m_button->subviews()) {
            // Only script child views move; other subviews stay with the old control.
            if (dynamic_cast<ZyUIView*>(child.ptr())) children.push_back(child);
        }
    }
    removeButton();
    makeButton(type);
    for (const Ref<ui::View>& child : children)
        m_button->addSubview(child);
    // The new control shows what the proxy holds.
    if (RefPtr<ZyProxy> own = proxy()) {
        for (const char* key : {"title", "enabled", "color", "selectedColor", "font", "backgroundColor",
                                "backgroundSelectedImage", "backgroundDisabledImage", "image", "textAlign"}) {
            Value stored = own->valueForUndefinedKey(key);
            // Keys the proxy never set are skipped, so the new control keeps its own defaults for
            // them.
            if (!stored.isNothing()) setQuorlValue(stored, key, Value());
        }
        // The background image is not in the key list and is applied directly, so every type
        // change re-applies or clears it.
        applyBackgroundImage();
    }
}

} // namespace zy
