#pragma once

#include "platform/foundation/RunLoop.h"
#include "platform/ui/View.h"

namespace zy::ui {

// Numbered as the platform numbers them.
enum class ActivityIndicatorStyle { WhiteLarge = 0, White = 1, Gray = 2 };

// A wheel of twelve spokes whose bright spoke steps round while it spins. The step comes from
// a main run-loop timer that exists only while the wheel spins and shows (not hidden, in a
// window), so a stopped or hidden wheel costs nothing. Hidden while stopped unless told
// otherwise. Main thread only.
class ActivityIndicator : public View {
public:
    // A style outside 0 to 2 is the small white wheel.
    static Ref<ActivityIndicator> create(int style = static_cast<int>(ActivityIndicatorStyle::White));
    ~ActivityIndicator() override;

    static constexpr int kSpokes = 12;
    // One spoke a step, a turn a second.
    static constexpr Duration kStepInterval = std::chrono::microseconds(1000000 / kSpokes);
    static Size sizeForStyle(ActivityIndicatorStyle style);

    ActivityIndicatorStyle style() const { return m_style; }
    // The wheel takes the new style; its size follows when it had the old style's size.
    void setStyle(int style);

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return m_animating; }
    bool hidesWhenStopped() const { return m_hidesWhenStopped; }
    void setHidesWhenStopped(bool hides);

    // The spoke drawn brightest; it advances one a step while the timer runs.
    int phase() const { return m_phase; }
    bool isTurning() const { return static_cast<bool>(m_timer); }

    Size sizeThatFits(Size size) const override;
    void draw(Painter& painter, const Rect& rect) override;
    void setHidden(bool hidden) override;
    void didMoveToWindow() override;

protected:
    explicit ActivityIndicator(ActivityIndicatorStyle style);

private:
    void updateTimer();

    ActivityIndicatorStyle m_style;
    bool m_animating = false;
    bool m_hidesWhenStopped = true;
    int m_phase = 0;
    RefPtr<Timer> m_timer;
};

} // namespace zy::ui
