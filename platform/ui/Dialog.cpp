/*
 * Base for modal dialogs. It holds the title label and the entry buttons, shows itself in a window
 * of its own at the alert level, and runs the dismissal with its delegate calls. An entry's touch
 * up inside calls chooseEntry with that index, which reports the click and then dismisses.
 * Dismissal marks m_dismissing, calls will-dismiss, and optionally animates disappear.
 * finishDismissal then hides the window, detaches the dialog and calls did-dismiss. Whether the
 * dialog is visible depends only on whether its weakly held window still exists.
 */
#include "platform/ui/Dialog.h"

#include "platform/foundation/MainThread.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Screen.h"

namespace zy::ui {

Dialog::Dialog(const Rect& frame) : View(frame), m_titleLabel(Label::create()) {
    setOpaque(false);
    m_titleLabel->setFont(Font::create("Helvetica", "Helvetica-Bold", 17, true));
    m_titleLabel->setTextAlignment(TextAlignment::Center);
    m_titleLabel->setNumberOfLines(0);
    // The title stays hidden until setTitle gives a non-empty title.
    m_titleLabel->setHidden(true);
    addSubview(m_titleLabel);
}

void Dialog::setTitle(std::string title) {
    ZY_ASSERT_MAIN_THREAD();
    m_title = std::move(title);
    m_titleLabel->setText(m_title);
    m_titleLabel->setHidden(m_title.empty());
    entriesChanged();
}

int Dialog::addButtonWithTitle(std::string title) {
    ZY_ASSERT_MAIN_THREAD();
    // The count before the append, so the first entry gets 0.
    int index = numberOfButtons();
    Ref<Button> entry = Button::create(static_cast<int>(ButtonType::Custom));
    entry->setTitle(std::move(title));
    // The dialog owns the button, so the action holds it weakly; a tap arriving after the dialog
    // is freed does nothing.
    WeakPtr<Dialog> weak(this);
    entry->addTarget(nullptr, ControlEventTouchUpInside, [weak, index](Control&, ControlEvent, const Touch*) {
        if (RefPtr<Dialog> self = weak.lock()) self->chooseEntry(index);
    });
    m_entries.push_back(entry);
    addSubview(entry);
    styleEntry(entry.get(), index);
    entriesChanged();
    return index;
}

std::string Dialog::buttonTitleAtIndex(int index) const {
    return isEntryIndex(index) ? m_entries[static_cast<size_t>(index)]->titleForState(ControlStateNormal)
                               : std::string();
}

Button* Dialog::buttonAtIndex(int index) const {
    return isEntryIndex(index) ? m_entries[static_cast<size_t>(index)].ptr() : nullptr;
}

void Dialog::setCancelButtonIndex(int index) {
    ZY_ASSERT_MAIN_THREAD();
    m_cancelIndex = index;
    // Either index can change how any entry looks, so every entry is restyled.
    restyleEntries();
}

void Dialog::setDestructiveButtonIndex(int index) {
    ZY_ASSERT_MAIN_THREAD();
    m_destructiveIndex = index;
    restyleEntries();
}

void Dialog::restyleEntries() {
    for (size_t i = 0; i < m_entries.size(); ++i)
        styleEntry(m_entries[i].get(), static_cast<int>(i));
    entriesChanged();
}

void Dialog::present(bool animated) {
    ZY_ASSERT_MAIN_THREAD();
    if (isVisible()) return;
    m_dismissing = false;
    Ref<Window> window = Window::create(Screen::main().bounds());
    window->setWindowLevel(Window::LevelAlert);
    // The dialog only observes its window; the window's reference to the dialog is the strong one.
    m_window = WeakPtr<Window>(window.ptr());
    window->addSubview(Ref<View>(*this));
    // Laid out before the window is unhidden, so the first frame shown is already placed.
    layoutDialog(window.get());
    window->setHidden(false);
    appear(animated);
}

void Dialog::appear(bool animated) {
    // Not animated, nothing changes; animated, the dialog starts transparent and fades in over
    // kAnimationDuration.
    if (!animated) return;
    setAlpha(0);
    Animator::Options options;
    options.duration = kAnimationDuration;
    Ref<Dialog> self(*this);
    Animator::animate(options, [self] { self->setAlpha(1); });
}

void Dialog::disappear() {
    setAlpha(0);
}

void Dialog::chooseEntry(int index) {
    // Ignored once dismissal has begun, so a second tap reports no second click.
    if (!isVisible() || m_dismissing) return;
    Ref<Dialog> keep(*this);
    if (m_delegate) m_delegate->dialogClickedButtonAtIndex(*this, index);
    dismissWithClickedButtonIndex(index, true);
}

void Dialog::dismissWithClickedButtonIndex(int index, bool animated) {
    ZY_ASSERT_MAIN_THREAD();
    if (!isVisible() || m_dismissing) return;
    // Set before the delegate runs, so a dismiss it starts from within will-dismiss is ignored.
    m_dismissing = true;
    Ref<Dialog> keep(*this);
    if (m_delegate) m_delegate->dialogWillDismiss(*this, index);
    if (!animated) {
        finishDismissal(index);
        return;
    }
    Animator::Options options;
    options.duration = kAnimationDuration;
    // Both blocks hold the dialog, so it lives until the completion runs; the finished flag is not
    // looked at.
    Animator::animate(
        options, [keep] { keep->disappear(); }, [keep, index](bool) { keep->finishDismissal(index); });
}

void Dialog::finishDismissal(int index) {
    RefPtr<Window> window = m_window.lock();
    if (!window) return;
    Ref<Dialog> keep(*this);
    m_window = nullptr;
    window->setHidden(true);
    removeFromSuperview();
    // Alpha and the dismissing flag are restored so the dialog can be presented again.
    setAlpha(1);
    m_dismissing = false;
    if (m_delegate) m_delegate->dialogDidDismiss(*this, index);
}

} // namespace zy::ui
