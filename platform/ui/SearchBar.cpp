/*
 * Builds a search bar as a view that owns a private text field subclass, which reports
 * begin-editing, text changes, end of editing and the return key back to its bar. The bar passes
 * each event to its borrowed delegate and then to its weakly held display controller. It holds a
 * strong reference to itself across each call, so a callee that drops the bar cannot free it
 * mid-call. The prompt label and cancel button are made on first need and placed by
 * layoutSubviews. The field keeps a raw back pointer that the bar's destructor clears.
 */
#include "platform/ui/SearchBar.h"

#include "platform/render/Painter.h"
#include "platform/ui/SearchDisplayController.h"

namespace zy::ui {

// The text field of a search bar: reports editing and changes to its bar, and takes return
// as the search key instead of text.
class SearchBar::Field final : public TextField {
public:
    // Starts with an empty frame until the bar's layoutSubviews sets one; the back pointer is raw,
    // so the bar must call detach before it goes away.
    explicit Field(SearchBar& bar) : TextField(Rect()), m_bar(&bar) {}
    void detach() { m_bar = nullptr; }

    // `was` is read before the base call, so beganEditing is reported only when the field newly
    // becomes first responder, not again while it already is.
    bool becomeFirstResponder() override {
        bool was = isFirstResponder();
        if (!TextField::becomeFirstResponder()) return false;
        if (!was && m_bar) m_bar->beganEditing();
        return true;
    }
    // End of editing goes to the delegate only; the display controller is not told. The Ref keeps
    // the bar alive in case the delegate releases it.
    void didResignFirstResponder() override {
        if (!m_bar || !m_bar->m_delegate) return;
        Ref<SearchBar> keep(*m_bar);
        keep->m_delegate->searchBarTextDidEndEditing(keep.get());
    }
    bool insertText(const std::string& text) override {
        // A lone newline is the return key: it reports the search button and returns true without
        // inserting anything, also when no delegate is set; longer text containing a newline is
        // inserted as usual.
        if (text == "\n") {
            if (m_bar && m_bar->m_delegate) {
                Ref<SearchBar> keep(*m_bar);
                keep->m_delegate->searchBarSearchButtonClicked(keep.get());
            }
            return true;
        }
        // An insertion the base field rejects reports no change.
        if (!TextField::insertText(text)) return false;
        changed();
        return true;
    }
    bool deleteBackward() override {
        // Copied before deleting so that a delete the base accepts but that leaves the text as it
        // was reports no change.
        std::string before = this->text();
        if (!TextField::deleteBackward()) return false;
        if (before != this->text()) changed();
        return true;
    }

private:
    void changed() {
        if (m_bar) m_bar->textChanged();
    }
    SearchBar* m_bar;
};

Ref<SearchBar> SearchBar::create(const Rect& frame) {
    return adoptRef(new SearchBar(frame));
}

// The field only stores the pointer to *this here, so nothing calls back into the bar before its
// construction ends.
SearchBar::SearchBar(const Rect& frame) : View(frame), m_field(adoptRef(new Field(*this))) {
    m_field->setPlaceholder("");
    addSubview(Ref<View>(m_field.get()));
    setNeedsLayout();
}

// The field is reference counted and may outlive the bar while another holder keeps it; detaching
// turns its later callbacks into no-ops.
SearchBar::~SearchBar() {
    m_field->detach();
}

const std::string& SearchBar::text() const {
    return m_field->text();
}

void SearchBar::setText(std::string text) {
    m_field->setText(std::move(text));
}

const std::string& SearchBar::placeholder() const {
    return m_field->placeholder();
}

void SearchBar::setPlaceholder(std::string placeholder) {
    m_field->setPlaceholder(std::move(placeholder));
}

TextField& SearchBar::field() const {
    return *m_field;
}

// Editing is read from the field's first-responder state; no separate flag is kept.
bool SearchBar::isEditing() const {
    return m_field->isFirstResponder();
}

// An equal prompt returns early without scheduling layout. The label exists exactly while the
// prompt is non-empty, which layoutSubviews relies on, while sizeThatFits reads m_prompt.
void SearchBar::setPrompt(std::string prompt) {
    if (prompt == m_prompt) return;
    m_prompt = std::move(prompt);
    if (m_prompt.empty()) {
        if (m_promptLabel) m_promptLabel->removeFromSuperview();
        m_promptLabel = nullptr;
    } else {
        if (!m_promptLabel) {
            m_promptLabel = Label::create().ptr();
            m_promptLabel->setBackgroundColor(Color::clearColor());
            m_promptLabel->setTextAlignment(TextAlignment::Center);
            addSubview(Ref<View>(*m_promptLabel));
        }
        m_promptLabel->setText(m_prompt);
    }
    setNeedsLayout();
}

// The button is made once and afterwards only hidden or shown; layoutSubviews gives it room only
// while m_showsCancel is set.
void SearchBar::setShowsCancelButton(bool shows) {
    if (shows == m_showsCancel) return;
    m_showsCancel = shows;
    if (shows && !m_cancel) {
        m_cancel = Button::create().ptr();
        m_cancel->setTitle("Cancel");
        WeakPtr<SearchBar> weak(this);
        // The action holds the bar weakly, so the button, a subview the bar owns, does not keep
        // its bar alive through the closure.
        m_cancel->addTarget(this, ControlEventTouchUpInside, [weak](Control&, ControlEvent, const Touch*) {
            if (RefPtr<SearchBar> bar = weak.lock()) bar->cancelTapped();
        });
        addSubview(Ref<View>(*m_cancel));
    }
    if (m_cancel) m_cancel->setHidden(!shows);
    setNeedsLayout();
}

RefPtr<SearchDisplayController> SearchBar::displayController() const {
    return m_displayController.lock();
}

void SearchBar::setDisplayController(SearchDisplayController* controller) {
    m_displayController = WeakPtr<SearchDisplayController>(controller);
}

// The Ref keeps the bar alive while the delegate or the display controller runs, either of which
// may release it.
void SearchBar::beganEditing() {
    Ref<SearchBar> keep(*this);
    if (m_delegate) m_delegate->searchBarTextDidBeginEditing(*this);
    if (RefPtr<SearchDisplayController> display = displayController()) display->searchBarDidBeginEditing();
}

void SearchBar::textChanged() {
    Ref<SearchBar> keep(*this);
    if (m_delegate) m_delegate->searchBarTextDidChange(*this, text());
    if (RefPtr<SearchDisplayController> display = displayController()) display->searchBarTextDidChange();
}

void SearchBar::cancelTapped() {
    Ref<SearchBar> keep(*this);
    if (m_delegate) m_delegate->searchBarCancelButtonClicked(*this);
    if (RefPtr<SearchDisplayController> display = displayController()) display->searchBarDidCancel();
}

// Without a delegate nothing is told; the display controller never hears of this tap.
void SearchBar::bookmarkButtonTapped() {
    if (!m_delegate) return;
    Ref<SearchBar> keep(*this);
    m_delegate->searchBarBookmarkButtonClicked(*this);
}

void SearchBar::setBarStyle(int style) {
    m_barStyle = style;
    setNeedsDisplay();
}

void SearchBar::setTintColor(RefPtr<Color> tint) {
    m_tint = std::move(tint);
    setNeedsDisplay();
}

Size SearchBar::sizeThatFits(Size size) const {
    // A proposed width of 0 or less falls back to the bar's own bounds width.
    return Size{size.width > 0 ? size.width : bounds().width(),
                m_prompt.empty() ? kHeight : kHeight + kPromptHeight};
}

// Example: width 320 with cancel shown and no prompt: right starts at 314, the button goes to x
// 254 (60 wide, y 7), right becomes 248, and the field spans x 6 with width 242 and height 30.
void SearchBar::layoutSubviews() {
    Rect own = bounds();
    double top = 0;
    if (m_promptLabel) {
        m_promptLabel->setFrame(Rect(0, 0, own.width(), kPromptHeight));
        top = kPromptHeight;
    }
    double right = own.width() - 6;
    if (m_cancel && m_showsCancel) {
        double width = 60;
        m_cancel->setFrame(Rect(right - width, top + 7, width, 30));
        right -= width + 6;
    }
    m_field->setFrame(Rect(6, top + 7, std::max(0.0, right - 6), 30));
}

void SearchBar::draw(Painter& painter, const Rect&) {
    RefPtr<Color> fill = m_tint;
    // A set tint replaces the style's default fill.
    if (!fill) fill = m_barStyle == 0 ? Color::create(0.69, 0.74, 0.79, 1) : Color::blackColor();
    // Translucency applies only to a non-zero style, and then replaces even a set tint.
    if (m_translucent && m_barStyle != 0) fill = Color::create(0, 0, 0, 0.6);
    painter.fillRect(bounds(), *fill);
}

} // namespace zy::ui
