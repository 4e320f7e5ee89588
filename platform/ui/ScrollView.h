#pragma once

#include "platform/foundation/RunLoop.h"
#include "platform/ui/View.h"

#include <deque>
#include <functional>

namespace zy::ui {

class ScrollView;

// What a scroll view tells about its motion. Every call has a default; the delegate is
// borrowed and must outlive its scroll view or be cleared first.
class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView&) {}
    virtual void scrollViewWillBeginDragging(ScrollView&) {}
    virtual void scrollViewDidEndDragging(ScrollView&, bool /*willDecelerate*/) {}
    virtual void scrollViewWillBeginDecelerating(ScrollView&) {}
    virtual void scrollViewDidEndDecelerating(ScrollView&) {}
    virtual void scrollViewDidEndScrollingAnimation(ScrollView&) {}
    virtual bool scrollViewShouldScrollToTop(ScrollView&) { return true; }
    virtual void scrollViewDidScrollToTop(ScrollView&) {}
};

// A view whose bounds origin is the offset into a larger content. A finger drags it (past
// the edges at half speed while it bounces), a quick lift lets it glide on, slowing down, on a
// main run-loop timer that runs only while it moves; a touch-down stops it. Touches reach it
// through the window, which offers them to the scroll views above the touched view.
// Main thread only.
class ScrollView : public View {
public:
    static Ref<ScrollView> create(const Rect& frame = Rect());
    ~ScrollView() override;

    // A finger must move this far before a scroll view takes its touch.
    static constexpr double kDragThreshold = 10;
    // The glide: speed from the moves of the last 100 ms, lost by this factor each
    // millisecond, ending below 10 points a second.
    static constexpr double kVelocityWindow = 0.1;
    static constexpr double kDecelerationPerMillisecond = 0.998;
    static constexpr double kMinimumSpeed = 10;
    // A bounce back shrinks the overshoot by this factor each millisecond.
    static constexpr double kBouncePerMillisecond = 0.985;
    static constexpr double kScrollAnimationDuration = 0.3;

    ScrollViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(ScrollViewDelegate* delegate) { m_delegate = delegate; }

    Size contentSize() const { return m_contentSize; }
    void setContentSize(Size size);
    const Insets& contentInset() const { return m_contentInset; }
    void setContentInset(const Insets& insets);
    Point contentOffset() const { return bounds().origin; }
    // Not bounded: code may place the content anywhere; a finger brings it back in range.
    void setContentOffset(Point offset, bool animated = false);
    // The range a finger leaves the offset in: the content with its insets.
    Point minimumContentOffset() const;
    Point maximumContentOffset() const;
    void scrollRectToVisible(const Rect& rect, bool animated);

    bool isScrollEnabled() const { return m_scrollEnabled; }
    void setScrollEnabled(bool enabled) { m_scrollEnabled = enabled; }
    bool bounces() const { return m_bounces; }
    void setBounces(bool bounces) { m_bounces = bounces; }
    bool alwaysBounceVertical() const { return m_alwaysBounceVertical; }
    void setAlwaysBounceVertical(bool on) { m_alwaysBounceVertical = on; }
    bool alwaysBounceHorizontal() const { return m_alwaysBounceHorizontal; }
    void setAlwaysBounceHorizontal(bool on) { m_alwaysBounceHorizontal = on; }
    bool scrollsToTop() const { return m_scrollsToTop; }
    void setScrollsToTop(bool on) { m_scrollsToTop = on; }

    // A finger is down on it / it moves the content / it glides or bounces back.
    bool isTracking() const { return m_tracking; }
    bool isDragging() const { return m_dragging; }
    bool isDecelerating() const { return static_cast<bool>(m_motionTimer); }
    // The last glide's starting speed, points a second (for tests and drivers).
    Point lastReleaseVelocity() const { return m_releaseVelocity; }

    // To the top (the offset above which the inset ends), when the delegate agrees; the
    // delegate hears of the end. False when refused.
    bool scrollToTop();
    // A tap on the status bar: the one shown scroll view that scrolls to the top does so.
    static bool statusBarTapped();

    // The part of the content that shows: the bounds, and while an animated scroll runs also
    // the rectangle it started from (when close enough to be worth drawing).
    Rect visibleContentRect() const;

    // The window's side. A touch goes down over this view (true when it stopped a motion:
    // the touch then belongs to this view); moves (true when this view takes it); and, once
    // taken, moves and ends here.
    bool touchDown(const Touch& touch);
    bool wantsTouch(const Touch& touch) const;
    void dragMoved(const Touch& touch);
    void dragEnded(const Touch& touch);
    void dragCancelled(const Touch& touch);
    // A touch this view did not take went elsewhere or lifted.
    void touchGone(const Touch& touch);
    // Whether the touch may become a scroll; subclasses keep touches for their own controls.
    virtual bool touchesShouldBeginScrolling(const Touch&) const { return true; }

    void setBounds(const Rect& bounds) override;
    void setFrame(const Rect& frame) override;

protected:
    explicit ScrollView(const Rect& frame);
    // After the offset or the size changed (before the delegate hears of a scroll), and when
    // an animated scroll ends: subclasses show what came into view.
    virtual void visibleRectDidChange() {}

private:
    struct Sample {
        double time;
        Point point;
    };
    Point touchPoint(const Touch& touch) const;
    bool follows(const Touch& touch) const { return m_touch.lock().get() == &touch; }
    bool followsLiveTouch() const;
    bool canScrollVertically() const;
    bool canScrollHorizontally() const;
    Point clampedOffset(Point offset) const;
    bool isOutOfRange() const;
    void applyOffset(Point offset);
    void startMotion(Point velocity);
    void stopMotion(bool tellDelegate);
    void motionStep();
    void animateOffset(Point offset, std::function<void(bool finished)> done);
    double now() const;

    ScrollViewDelegate* m_delegate = nullptr;
    Size m_contentSize;
    Insets m_contentInset;
    bool m_scrollEnabled = true;
    bool m_bounces = true;
    bool m_alwaysBounceVertical = false;
    bool m_alwaysBounceHorizontal = false;
    bool m_scrollsToTop = true;

    bool m_tracking = false;
    bool m_dragging = false;
    // The finger it follows; one that ended without telling (a reset router) counts as gone.
    WeakPtr<Touch> m_touch;
    Point m_anchorPoint;
    Point m_anchorOffset;
    std::deque<Sample> m_samples;
    Point m_releaseVelocity;

    RefPtr<Timer> m_motionTimer;
    Point m_velocity;
    double m_lastStep = 0;

    bool m_animatingScroll = false;
    Rect m_animationFrom;
};

} // namespace zy::ui
