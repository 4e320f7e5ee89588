#pragma once

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"

#include <string>
#include <vector>

namespace zy::ui {

class Dialog;

// What a dialog tells about its end. A person's choice is told as clicked, then will- and
// did-dismiss; a dismissal by code only as will- and did-dismiss. Every call has a default;
// the delegate is borrowed and must outlive the dialog's showing or be cleared first.
class DialogDelegate {
public:
    virtual ~DialogDelegate() = default;
    virtual void dialogClickedButtonAtIndex(Dialog&, int /*index*/) {}
    virtual void dialogWillDismiss(Dialog&, int /*index*/) {}
    virtual void dialogDidDismiss(Dialog&, int /*index*/) {}
};

// The common part of the alert view and the action sheet: a title, a list of entries (each a
// button titled with its text), the cancel and destructive indices, a delegate, and a window
// of its own at the alert level that takes every touch while the dialog shows. An index
// outside the entries marks none of them. The application holds the shown window, which holds
// the dialog; the dialog only observes its window, so dropping the windows frees both.
// Main thread only.
class Dialog : public View {
public:
    // Seconds the dialog takes to appear or go when animated.
    static constexpr double kAnimationDuration = 0.3;
    static constexpr double kEntryHeight = 44;

    DialogDelegate* delegate() const { return m_delegate; }
    void setDelegate(DialogDelegate* delegate) { m_delegate = delegate; }

    const std::string& title() const { return m_title; }
    void setTitle(std::string title);
    // The index of the new entry.
    int addButtonWithTitle(std::string title);
    int numberOfButtons() const { return static_cast<int>(m_entries.size()); }
    // "" outside the entries.
    std::string buttonTitleAtIndex(int index) const;
    int cancelButtonIndex() const { return m_cancelIndex; }
    void setCancelButtonIndex(int index);
    int destructiveButtonIndex() const { return m_destructiveIndex; }
    void setDestructiveButtonIndex(int index);
    // The entry's button; null outside the entries.
    Button* buttonAtIndex(int index) const;

    bool isVisible() const { return static_cast<bool>(m_window.lock()); }
    RefPtr<Window> dialogWindow() const { return m_window.lock(); }
    // Dismisses as code does: no clicked call. Ignored when not shown or already going.
    void dismissWithClickedButtonIndex(int index, bool animated);

protected:
    explicit Dialog(const Rect& frame);
    // Puts the dialog in a new full-screen window at the alert level and shows it; the
    // subclass places itself in layoutDialog() and plays its entrance in appear().
    void present(bool animated);
    // A person chose an entry (or the cancel index, tapping outside a popover).
    void chooseEntry(int index);
    bool isEntryIndex(int index) const { return index >= 0 && index < numberOfButtons(); }
    virtual void layoutDialog(Window& window) = 0;
    virtual void appear(bool animated);
    // Changes to make while going; by default it fades out.
    virtual void disappear();
    virtual void styleEntry(Button& entry, int index) = 0;
    virtual void entriesChanged() { setNeedsLayout(); }
    Label& titleLabel() const { return m_titleLabel.get(); }
    const std::vector<Ref<Button>>& entries() const { return m_entries; }
    void restyleEntries();

private:
    void finishDismissal(int index);

    DialogDelegate* m_delegate = nullptr;
    std::string m_title;
    Ref<Label> m_titleLabel;
    std::vector<Ref<Button>> m_entries;
    int m_cancelIndex = -1;
    int m_destructiveIndex = -1;
    WeakPtr<Window> m_window;
    bool m_dismissing = false;
};

} // namespace zy::ui
