/*
 * Builds the development error screen: a red page with a title, the error text, a note about
 * production builds and a Dismiss button. displayText first makes the message valid UTF-8 and
 * shortens it by character count. dynamicLabel then sizes a wrapped bold label so its bottom sits
 * a given distance above the frame's foot. When the error label would climb above kScrollTop, it
 * moves into a scroll view scrolled to its end. Dismissing only runs the handler given to
 * initWithError, which decides how the screen goes away.
 */
#include "Classes/app/ZyErrorController.h"

#include "platform/render/TextMeasurer.h"
#include "platform/ui/Button.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"

#include <algorithm>

namespace zy {

namespace {

// Put in place of each byte that does not start a valid sequence.
constexpr const char* kReplacement = "\xEF\xBF\xBD";
constexpr const char* kNote =
    "Error messages will only be displayed during development. When your app is packaged for "
    "final distribution, no error screen will appear. Test your code!";

Ref<Font> boldSystemFont(double size) {
    return Font::create("Helvetica", "Helvetica-Bold", size, true);
}

// The length of the valid UTF-8 sequence at the start of s, 0 when it is not one.
size_t validSequence(std::string_view s) {
    // cont checks the bound, so a sequence cut short by the end of the string counts as invalid
    // instead of being read past; b(0) needs a non-empty view, which the caller's loop ensures.
    auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    auto cont = [&](size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
    unsigned char c = b(0);
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!cont(1) || !cont(2)) return 0;
        if (c == 0xE0 && b(1) < 0xA0) return 0;  // overlong
        if (c == 0xED && b(1) >= 0xA0) return 0; // surrogates
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3)) return 0;
        // F0 followed by a byte below 0x90 is an overlong four-byte form, and F4 with 0x90 or
        // above passes the highest code point.
        if (c == 0xF0 && b(1) < 0x90) return 0;
        if (c == 0xF4 && b(1) >= 0x90) return 0;
        return 4;
    }
    // Stray continuation bytes, the overlong leads C0 and C1, and F5 to FF all end here as
    // invalid.
    return 0;
}

} // namespace

Ref<ZyErrorController> ZyErrorController::initWithError(std::string error, DismissHandler onDismiss) {
    return adoptRef(new ZyErrorController(std::move(error), std::move(onDismiss)));
}

ZyErrorController::ZyErrorController(std::string error, DismissHandler onDismiss)
    : m_error(std::move(error)), m_onDismiss(std::move(onDismiss)) {}

std::string ZyErrorController::displayText(std::string_view text) {
    // Characters as byte ranges of the cleaned text, so the cut falls between characters.
    std::string clean;
    std::vector<size_t> starts;
    // Each invalid byte is replaced on its own and the scan moves on by one, so two bad bytes give
    // two replacements; a NUL byte is valid but is replaced too.
    for (size_t i = 0; i < text.size();) {
        size_t n = validSequence(text.substr(i));
        // starts holds where each character begins in clean, so its size is the character count.
        starts.push_back(clean.size());
        if (n == 0 || text[i] == '\0') {
            clean += kReplacement;
            i += 1;
        } else {
            clean.append(text.substr(i, n));
            i += n;
        }
    }
    // Text of at most kMaxCharacters characters comes back whole; longer text keeps the first
    // kHeadCharacters and the last kTailCharacters characters around a joining sequence, so with
    // head 3 and tail 2 a 10-character text keeps characters 0 to 2 and 8 to 9.
    if (starts.size() <= kMaxCharacters) return clean;
    return clean.substr(0, starts[kHeadCharacters]) + "\xE2\x80\xA6" +
           clean.substr(starts[starts.size() - kTailCharacters]);
}

Ref<ui::Label> ZyErrorController::dynamicLabel(const std::string& text, float width, float height,
                                               float fontSize, float bottom) {
    // Measured as shown: the label's bold font, in the label's width.
    Ref<Font> font = boldSystemFont(fontSize);
    TextStyle style;
    style.alignment = TextAlignment::Center;
    style.lineBreak = LineBreakMode::WordWrap;
    style.numberOfLines = 0;
    // Measured 20 points narrower, matching the 10-point side margins; the top is height minus
    // bottom minus the measured height, so a 480 height, 55 bottom and 60 measured give a top of
    // 365, and the frame adds 50 points below the text.
    Size measured = TextMeasurer::shared().measure(text, *font, width - 20, style);
    Ref<ui::Label> label =
        ui::Label::create(Rect(10, height - bottom - measured.height, width - 20, measured.height + 50));
    label->setText(text);
    label->setFont(font);
    label->setBackgroundColor(Color::clearColor());
    label->setTextAlignment(TextAlignment::Center);
    label->setLineBreakMode(LineBreakMode::WordWrap);
    label->setNumberOfLines(0);
    return label;
}

void ZyErrorController::loadView() {
    setModalTransitionStyle(ui::ModalTransitionStyle::CoverVertical);
    Rect frame = ui::Screen::main().applicationFrame();
    Ref<ui::View> page = ui::View::create(frame);
    page->setBackgroundColor(Color::create(1, 0, 0));
    double w = frame.width(), h = frame.height();

    Ref<ui::Label> title = ui::Label::create(Rect(0, 20, w, 35));
    title->setText("Application Error");
    title->setFont(boldSystemFont(32));
    title->setBackgroundColor(Color::clearColor());
    title->setTextAlignment(TextAlignment::Center);
    title->setTextColor(Color::create(0, 1, 0));
    title->setShadowColor(Color::create(1.0 / 3, 1.0 / 3, 1.0 / 3));
    title->setShadowOffset(Size{2.3, 1.0});
    page->addSubview(title);

    Ref<ui::Label> note = dynamicLabel(kNote, static_cast<float>(w), static_cast<float>(h), 14, 55);
    note->setTextColor(Color::blackColor());
    page->addSubview(note);

    Ref<ui::Label> error =
        dynamicLabel(displayText(m_error), static_cast<float>(w), static_cast<float>(h), 20, kErrorBottom);
    error->setTextColor(Color::whiteColor());
    error->setShadowColor(Color::blackColor());
    double buttonTop = h - 170;
    // A top above kScrollTop means the text would reach up under the title.
    if (error->frame().y() < kScrollTop) {
        // Too tall to rise: it scrolls between the title and the button, its end in view.
        Rect area(0, kScrollTop, w, buttonTop - kScrollTop);
        // The 50 extra points from dynamicLabel are taken off, so the content is the text's own
        // height.
        double textHeight = error->frame().height() - 50;
        Ref<ui::ScrollView> scroll = ui::ScrollView::create(area);
        error->setFrame(Rect(10, 0, w - 20, textHeight));
        scroll->setContentSize(Size{w, textHeight});
        scroll->addSubview(error);
        // The offset is max(0, text height minus area height): a 300-point text in a 200-point
        // area starts 100 down, showing its end.
        scroll->setContentOffset(Point{0, std::max(0.0, textHeight - area.height())});
        page->addSubview(scroll);
    } else {
        page->addSubview(error);
    }

    Ref<ui::Button> button = ui::Button::create(static_cast<int>(ui::ButtonType::RoundedRect));
    button->setTitle("Dismiss");
    button->setTitleColor(Color::create(1.0 / 3, 1.0 / 3, 1.0 / 3));
    button->setFrame(Rect(w * 0.5 - 70, buttonTop, 140, 40));
    // The action holds a weak reference, so a tap after the controller is gone does nothing.
    WeakPtr<ZyErrorController> weak(this);
    button->addTarget(this, ui::ControlEventTouchUpInside,
                      [weak](ui::Control&, ui::ControlEvent, const ui::Touch*) {
                          if (RefPtr<ZyErrorController> self = weak.lock()) self->dismiss();
                      });
    page->addSubview(button);
    setView(page);
}

void ZyErrorController::dismiss() {
    // Without a handler a tap does nothing.
    if (m_onDismiss) m_onDismiss(*this);
}

} // namespace zy
