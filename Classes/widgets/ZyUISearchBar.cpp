/*
 * Implements the native search bar view. The platform bar is made on first use by searchView,
 * sized to this view's bounds and added as a subview, with this object as its delegate. Every
 * script setter registered below goes through searchView, so any of them creates the bar. Editing
 * callbacks first run report, which copies the bar's text into the proxy's "value" and fires the
 * event when someone listens. They then pass the same call on to the weakly held further delegate.
 */
#include "Classes/widgets/ZyUISearchBar.h"

#include "Classes/runtime/ClassKinds.h"
#include "Classes/runtime/ZyColor.h"
#include "Classes/runtime/ZyProxy.h"
#include "Classes/runtime/ZyUtils.h"
#include "platform/base/ClassRegistry.h"

namespace zy {

ZY_REGISTER_CLASS(ZyUISearchBar, [](ClassBuilder<ZyUISearchBar>& c) {
    c.method("setValue_:", &ZyUISearchBar::setValue_)
        .method("setHintText_:", &ZyUISearchBar::setHintText_)
        .method("setPrompt_:", &ZyUISearchBar::setPrompt_)
        .method("setShowCancel_:", &ZyUISearchBar::setShowCancel_)
        .method("setBarColor_:", &ZyUISearchBar::setBarColor_)
        .method("setAutocapitalization_:", &ZyUISearchBar::setAutocapitalization_)
        .method("setAutocorrect_:", &ZyUISearchBar::setAutocorrect_)
        .method("setKeyboardType_:", &ZyUISearchBar::setKeyboardType_)
        .kind(KindView)
        .defaultFactory();
})

ZyUISearchBar::ZyUISearchBar() = default;

// Clears the bar's delegate so the bar no longer calls back into this object once it is gone; a
// bar never made needs nothing.
ZyUISearchBar::~ZyUISearchBar() {
    if (m_searchView) m_searchView->setDelegate(nullptr);
}

// The first caller makes the bar and sets its frame to the current bounds; later resizes reach it
// through frameSizeChanged.
ui::SearchBar& ZyUISearchBar::searchView() {
    if (!m_searchView) {
        m_searchView = ui::SearchBar::create().ptr();
        m_searchView->setDelegate(this);
        m_searchView->setFrame(bounds());
        addSubview(Ref<ui::View>(*m_searchView));
    }
    return *m_searchView;
}

void ZyUISearchBar::setDelegate(ui::SearchBarDelegate* delegate) {
    // dynamic_cast gives null for a delegate that is not an Object, so such a delegate, like
    // nullptr, leaves m_delegate empty and is never called.
    m_delegate = WeakPtr<Object>(dynamic_cast<Object*>(delegate));
}

void ZyUISearchBar::setValue_(const Value& value) {
    // A value with no string form sets the empty text; the placeholder and prompt setters below do
    // the same.
    searchView().setText(ZyUtils::stringValue(value).value_or(""));
}

void ZyUISearchBar::setHintText_(const Value& value) {
    searchView().setPlaceholder(ZyUtils::stringValue(value).value_or(""));
}

void ZyUISearchBar::setPrompt_(const Value& value) {
    searchView().setPrompt(ZyUtils::stringValue(value).value_or(""));
}

void ZyUISearchBar::setShowCancel_(const Value& value) {
    ui::SearchBar& bar = searchView();
    bar.setShowsCancelButton(ZyUtils::boolValue(value));
    // Showing or hiding the cancel button changes the bar's size, so it is resized to fit and laid
    // out again.
    bar.sizeToFit();
    bar.setNeedsLayout();
}

void ZyUISearchBar::setBarColor_(const Value& value) {
    ui::SearchBar& bar = searchView();
    RefPtr<ZyColor> color = ZyUtils::colorValue(value);
    // A value that gives no colour leaves tint null, which skips the clear case and gives the
    // default style, no tint and an opaque bar.
    RefPtr<Color> tint = color ? RefPtr<Color>(color->color()) : nullptr;
    if (tint && tint->alpha() == 0) {
        // The clear colour: the black translucent style, untinted.
        bar.setBarStyle(2);
        bar.setTintColor(nullptr);
        bar.setTranslucent(true);
        return;
    }
    // Example: a colour with alpha 0.5 gives the default style tinted with it and translucent; the
    // same colour with alpha 1 gives it opaque.
    bar.setBarStyle(0);
    bar.setTintColor(tint);
    bar.setTranslucent(tint && tint->alpha() < 1);
}

void ZyUISearchBar::setAutocapitalization_(const Value& value) {
    searchView().setAutocapitalizationType(ZyUtils::intValue(value));
}

void ZyUISearchBar::setAutocorrect_(const Value& value) {
    // Off is 1 and on is 2 on the platform; 0 leaves it to the platform.
    searchView().setAutocorrectionType(ZyUtils::boolValue(value) ? 2 : 1);
}

void ZyUISearchBar::setKeyboardType_(const Value& value) {
    searchView().setKeyboardType(ZyUtils::intValue(value));
}

// Focus and blur act on the bar's text field, and both create the bar if it is not made yet.
void ZyUISearchBar::focus(const Value&) {
    searchView().field().becomeFirstResponder();
}

void ZyUISearchBar::blur(const Value&) {
    searchView().field().resignFirstResponder();
}

void ZyUISearchBar::frameSizeChanged(const Rect&, const Rect& bounds) {
    searchView().setFrame(bounds);
}

// Does nothing without a proxy or a bar. Example: typing makes "change" store the new text as
// "value" without notifying, then fire {value: text} with propagate true; focus and blur fire
// without propagating.
void ZyUISearchBar::report(const char* type, bool propagate) {
    RefPtr<ZyProxy> own = proxy();
    if (!own || !m_searchView) return;
    Value text(m_searchView->text());
    own->replaceValue(text, "value", false);
    if (own->hasListeners(type))
        own->fireEvent(type, Value(Dictionary::create({{"value", text}})), propagate);
}

void ZyUISearchBar::searchBarTextDidBeginEditing(ui::SearchBar& bar) {
    // The strong reference keeps this view alive through the script event and the delegate call,
    // either of which may drop its other references.
    Ref<ZyUISearchBar> keep(*this);
    report("focus", false);
    tellDelegate([&bar](ui::SearchBarDelegate& d) { d.searchBarTextDidBeginEditing(bar); });
}

void ZyUISearchBar::searchBarTextDidEndEditing(ui::SearchBar& bar) {
    Ref<ZyUISearchBar> keep(*this);
    report("blur", false);
    tellDelegate([&bar](ui::SearchBarDelegate& d) { d.searchBarTextDidEndEditing(bar); });
}

void ZyUISearchBar::searchBarTextDidChange(ui::SearchBar& bar, const std::string& text) {
    Ref<ZyUISearchBar> keep(*this);
    report("change", true);
    tellDelegate([&bar, &text](ui::SearchBarDelegate& d) { d.searchBarTextDidChange(bar, text); });
}

void ZyUISearchBar::searchBarSearchButtonClicked(ui::SearchBar& bar) {
    Ref<ZyUISearchBar> keep(*this);
    report("return", true);
    tellDelegate([&bar](ui::SearchBarDelegate& d) { d.searchBarSearchButtonClicked(bar); });
}

void ZyUISearchBar::searchBarCancelButtonClicked(ui::SearchBar& bar) {
    Ref<ZyUISearchBar> keep(*this);
    report("cancel", true);
    tellDelegate([&bar](ui::SearchBarDelegate& d) { d.searchBarCancelButtonClicked(bar); });
}

// Unlike the other callbacks this one stores no value and fires no event; only the further
// delegate hears of it.
void ZyUISearchBar::searchBarBookmarkButtonClicked(ui::SearchBar& bar) {
    tellDelegate([&bar](ui::SearchBarDelegate& d) { d.searchBarBookmarkButtonClicked(bar); });
}

} // namespace zy
