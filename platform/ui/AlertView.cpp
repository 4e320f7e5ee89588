/*
 * Builds a centred alert box as a Dialog. entriesChanged stacks the title, the optional message
 * and the entry buttons, then resizes the box around them while keeping its centre. layoutDialog
 * dims the window and centres the box on it, and setMessage relays out at once so the height
 * follows the message.
 */
#include "platform/ui/AlertView.h"

#include "platform/foundation/MainThread.h"
#include "platform/render/Painter.h"

#include <algorithm>

namespace zy::ui {

Ref<AlertView> AlertView::create(std::string title, std::string message) {
    Ref<AlertView> alert = adoptRef(new AlertView);
    alert->setTitle(std::move(title));
    alert->setMessage(std::move(message));
    return alert;
}

// Starts at kWidth by 100 until the first layout. The message label wraps to any number of lines
// and stays hidden until a message is set.
AlertView::AlertView() : Dialog(Rect(0, 0, kWidth, 100)), m_messageLabel(Label::create()) {
    titleLabel().setTextColor(Color::whiteColor());
    m_messageLabel->setFont(Font::create("Helvetica", "Helvetica", 16));
    m_messageLabel->setTextColor(Color::whiteColor());
    m_messageLabel->setTextAlignment(TextAlignment::Center);
    m_messageLabel->setNumberOfLines(0);
    m_messageLabel->setHidden(true);
    addSubview(m_messageLabel);
}

void AlertView::setMessage(std::string message) {
    ZY_ASSERT_MAIN_THREAD();
    m_message = std::move(message);
    m_messageLabel->setText(m_message);
    // An empty message hides the label, so it takes no room in the layout.
    m_messageLabel->setHidden(m_message.empty());
    entriesChanged();
}

void AlertView::show(bool animated) {
    present(animated);
}

void AlertView::styleEntry(Button& entry, int index) {
    bool cancel = index == cancelButtonIndex();
    entry.layer().setCornerRadius(6);
    entry.layer().setBorderWidth(1);
    entry.layer().setBorderColor(Color::create(1, 1, 1, 0.6));
    entry.setBackgroundColor(cancel ? Color::create(0.20, 0.27, 0.42) : Color::create(0.33, 0.42, 0.60));
    entry.setTitleColor(Color::whiteColor());
    entry.setTitleColor(Color::create(0.8, 0.85, 1.0), ControlStateHighlighted);
}

// Title, message and entries from the top, the box sized to hold them.
void AlertView::entriesChanged() {
    double w = kWidth - 2 * kMargin;
    double y = kMargin;
    for (Label* label : {&titleLabel(), m_messageLabel.ptr()}) {
        if (label->isHidden()) continue;
        double h = label->sizeThatFits(Size{w, 0}).height;
        label->setFrame(Rect(kMargin, y, w, h));
        y += h + 8;
    }
    const auto& all = entries();
    // Two entries split the inner width less one margin: with an inner width of 260 each is 124
    // wide, and the second starts at 148 and ends 12 from the right edge.
    if (all.size() == 2) {
        double half = (w - kMargin) / 2;
        all[0]->setFrame(Rect(kMargin, y, half, kEntryHeight));
        all[1]->setFrame(Rect(kMargin * 2 + half, y, half, kEntryHeight));
        y += kEntryHeight + kMargin;
    } else {
        for (const auto& entry : all) {
            entry->setFrame(Rect(kMargin, y, w, kEntryHeight));
            y += kEntryHeight + 8;
        }
        // Swaps the trailing gap of 8 for the bottom margin.
        y += kMargin - 8;
    }
    // Keeping the centre makes the box grow or shrink about its middle. An empty alert reaches 16
    // here and is raised to 24.
    Point c = center();
    setBounds(Rect(0, 0, kWidth, std::max(y, 2 * kMargin)));
    setCenter(c);
}

void AlertView::layoutDialog(Window& window) {
    window.setBackgroundColor(Color::create(0, 0, 0, 0.4));
    // Laid out first so that the box is centred at its final height.
    entriesChanged();
    Rect area = window.bounds();
    setCenter({area.midX(), area.midY()});
}

void AlertView::draw(Painter& painter, const Rect&) {
    // Inset by 1 so that the 2-point outline, centred on the path, stays inside the bounds.
    Rect r = bounds().inset(1, 1);
    painter.fillRoundedRect(r, 10, *Color::create(0.09, 0.16, 0.35, 0.92));
    painter.strokeRoundedRect(r, 10, 2, *Color::whiteColor());
}

} // namespace zy::ui
