#pragma once

#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

#include <functional>
#include <string>

namespace zy {

// The red page a development build shows over everything when a script fails to load or
// evaluate: the error as plain text, and a button to dismiss it. Main thread only.
class ZyErrorController : public ui::ViewController {
public:
    static constexpr size_t kMaxCharacters = 2000;
    static constexpr size_t kHeadCharacters = 1800;
    static constexpr size_t kTailCharacters = 200;
    // The message rises from this bottom margin; past the title (kScrollTop) it scrolls.
    static constexpr double kErrorBottom = 285;
    static constexpr double kScrollTop = 55;

    // Called by dismiss: with the controller.
    using DismissHandler = std::function<void(ZyErrorController&)>;
    static Ref<ZyErrorController> initWithError(std::string error, DismissHandler onDismiss);

    const std::string& error() const { return m_error; }
    // Valid UTF-8 without NUL (each bad byte or NUL becomes U+FFFD); past kMaxCharacters, the
    // head, "…" and the tail.
    static std::string displayText(std::string_view text);

    void loadView() override;
    // A wrapping, centred bold label measured at width - 20, its bottom `bottom` above `height`.
    static Ref<ui::Label> dynamicLabel(const std::string& text, float width, float height, float fontSize,
                                       float bottom);
    void dismiss();

private:
    ZyErrorController(std::string error, DismissHandler onDismiss);
    std::string m_error;
    DismissHandler m_onDismiss;
};

} // namespace zy
