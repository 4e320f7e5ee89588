#pragma once

#include "platform/ui/Dialog.h"

namespace zy::ui {

// A message with its entries in a box in the middle of the screen, over a dimmed window at
// the alert level that takes every touch while it shows. Two entries stand side by side,
// any other number one above the other. Main thread only.
class AlertView : public Dialog {
public:
    static Ref<AlertView> create(std::string title = {}, std::string message = {});

    static constexpr double kWidth = 284;
    static constexpr double kMargin = 12;

    const std::string& message() const { return m_message; }
    void setMessage(std::string message);
    void show(bool animated = true);

    void draw(Painter& painter, const Rect& rect) override;

protected:
    AlertView();
    void layoutDialog(Window& window) override;
    void styleEntry(Button& entry, int index) override;
    void entriesChanged() override;

private:
    std::string m_message;
    Ref<Label> m_messageLabel;
};

} // namespace zy::ui
