/*
 * Implements a scroll view whose bounds origin is the content offset, moved by code, by an
 * animated bounds change through the shared Animator, or by the window's touch calls. A touch goes
 * through touchDown, then wantsTouch until it passes the drag threshold, then dragMoved and
 * finally dragEnded or dragCancelled; dragMoved records recent samples, and dragEnded turns them
 * into a release velocity. A repeating main run-loop timer then runs motionStep, which decays the
 * glide or pulls an overshoot back to the edge, and stops once slow and in range. Each offset
 * change goes through setBounds, which tells subclasses and the delegate.
 */
#include "platform/ui/ScrollView.h"

#include "platform/ui/Animator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

#include <cmath>

namespace zy::ui {

namespace {

// Where a finger past an edge leaves the offset while it bounces: half of the way past.
double band(double raw, double lo, double hi) {
    // Halves the overshoot: with lo 0, raw -40 gives -20, so a finger 40 points past the edge
    // moves the content 20.
    if (raw < lo) return lo - (lo - raw) / 2;
    if (raw > hi) return hi + (raw - hi) / 2;
    return raw;
}

// The inverse of band(): the finger position that gives that offset.
double unband(double offset, double lo, double hi) {
    // Doubles it back: offset -20 with lo 0 gives -40, so band(unband(x)) returns x.
    if (offset < lo) return lo - (lo - offset) * 2;
    if (offset > hi) return hi + (offset - hi) * 2;
    return offset;
}

} // namespace

Ref<ScrollView> ScrollView::create(const Rect& frame) {
    return adoptRef(new ScrollView(frame));
}

ScrollView::ScrollView(const Rect& frame) : View(frame) {
    // Clips so content scrolled outside the bounds does not show.
    setClipsToBounds(true);
}

ScrollView::~ScrollView() {
    // Stops a running glide timer so it does not keep firing for a view that is gone.
    if (m_motionTimer) m_motionTimer->invalidate();
}

double ScrollView::now() const {
    // Seconds on the Animator's clock, so drag samples and motion steps share one time base.
    return std::chrono::duration<double>(Animator::shared().now().time_since_epoch()).count();
}

void ScrollView::setContentSize(Size size) {
    // Negative sizes are stored as zero.
    m_contentSize = {std::max(0.0, size.width), std::max(0.0, size.height)};
}

void ScrollView::setContentInset(const Insets& insets) {
    m_contentInset = insets;
}

Point ScrollView::minimumContentOffset() const {
    // Insets let the offset go negative: a top inset of 64 puts the top resting position at y =
    // -64.
    return {-m_contentInset.left, -m_contentInset.top};
}

Point ScrollView::maximumContentOffset() const {
    Point lo = minimumContentOffset();
    Size view = bounds().size;
    // Content end plus trailing inset minus the view size, never below the minimum. Content 1000
    // tall, bottom inset 0 and bounds 400 tall give 600; content 300 tall gives the minimum, so
    // there is no range.
    return {std::max(lo.x, m_contentSize.width + m_contentInset.right - view.width),
            std::max(lo.y, m_contentSize.height + m_contentInset.bottom - view.height)};
}

bool ScrollView::canScrollVertically() const {
    // alwaysBounce lets a finger drag and bounce the content even when it fits.
    return m_alwaysBounceVertical || maximumContentOffset().y > minimumContentOffset().y;
}

bool ScrollView::canScrollHorizontally() const {
    return m_alwaysBounceHorizontal || maximumContentOffset().x > minimumContentOffset().x;
}

Point ScrollView::clampedOffset(Point offset) const {
    Point lo = minimumContentOffset(), hi = maximumContentOffset();
    return {std::clamp(offset.x, lo.x, hi.x), std::clamp(offset.y, lo.y, hi.y)};
}

bool ScrollView::isOutOfRange() const {
    // True when the offset differs from its clamp on either axis, as mid-bounce or after code
    // placed it beyond the edges.
    return clampedOffset(contentOffset()) != contentOffset();
}

void ScrollView::setBounds(const Rect& rect) {
    Rect old = bounds();
    View::setBounds(rect);
    // View::setBounds runs first so the notifications below see the new bounds; an unchanged rect
    // notifies nobody.
    if (old == rect) return;
    // Holds a reference so a subclass or delegate that drops the last one during the callbacks
    // does not destroy this view mid-call.
    Ref<ScrollView> keep(*this);
    visibleRectDidChange();
    // Only an origin change is a scroll; a size-only change reaches subclasses but not
    // scrollViewDidScroll.
    if (old.origin != rect.origin && m_delegate) m_delegate->scrollViewDidScroll(*this);
}

void ScrollView::setFrame(const Rect& frame) {
    Size old = bounds().size;
    View::setFrame(frame);
    if (old != bounds().size) visibleRectDidChange();
}

void ScrollView::applyOffset(Point offset) {
    Rect b = bounds();
    setBounds(Rect(offset, b.size));
}

void ScrollView::setContentOffset(Point offset, bool animated) {
    Ref<ScrollView> keep(*this);
    // Code that places the content ends a glide, as it ends under a finger.
    stopMotion(true);
    if (!animated) {
        applyOffset(offset);
        return;
    }
    WeakPtr<ScrollView> weak(this);
    // The delegate hears of the end only when the animation finished rather than being cut off,
    // and only if the view still exists.
    animateOffset(offset, [weak](bool finished) {
        RefPtr<ScrollView> self = weak.lock();
        if (self && finished && self->m_delegate) self->m_delegate->scrollViewDidEndScrollingAnimation(*self);
    });
}

void ScrollView::animateOffset(Point offset, std::function<void(bool)> done) {
    Rect from = bounds();
    Rect to(offset, from.size);
    // While true, visibleContentRect also covers the starting rect, so content between both ends
    // stays drawn.
    m_animatingScroll = true;
    m_animationFrom = from;
    // The block records only the bounds: what the offset change makes subviews do (new rows
    // coming into view) happens outside it, so it does not animate.
    Animator& animator = Animator::shared();
    animator.begin("scroll");
    animator.setDuration(kScrollAnimationDuration);
    animator.setCurve(AnimationCurve::EaseInOut);
    WeakPtr<ScrollView> weak(this);
    animator.setDidStop([weak, done = std::move(done)](bool finished) {
        RefPtr<ScrollView> self = weak.lock();
        if (!self) return;
        // Another scroll animation may have started on the bounds since; only when none runs does
        // the flag drop and the visible rect shrink back to the bounds.
        if (!self->layer().isAnimating(LayerProperty::Bounds)) {
            self->m_animatingScroll = false;
            self->visibleRectDidChange();
        }
        if (done) done(finished);
    });
    // The layer's bounds are set inside the begin/commit block, so the Animator animates the
    // change.
    layer().setBounds(to);
    animator.commit();
    if (from == to) return;
    Ref<ScrollView> keep(*this);
    visibleRectDidChange();
    // Subclasses and the delegate hear of the scroll right after commit, not when the animation
    // ends.
    if (m_delegate) m_delegate->scrollViewDidScroll(*this);
}

Rect ScrollView::visibleContentRect() const {
    Rect b = bounds();
    if (!m_animatingScroll) return b;
    Rect both = b.unionWith(m_animationFrom);
    // A long jump shows its ends; what lies between flies past in a few frames.
    if (both.height() > 3 * b.height() || both.width() > 3 * b.width()) return b;
    // Otherwise both ends count: bounds 400 tall moving from y 0 to 400 give a union 800 tall, not
    // over 1200, so both rects draw; a jump to y 1200 gives a union 1600 tall and only the bounds
    // are used.
    return both;
}

void ScrollView::scrollRectToVisible(const Rect& rect, bool animated) {
    Rect b = bounds();
    Point offset = b.origin;
    // Bottom before top and right before left, so a rect larger than the view ends with its
    // top-left corner showing.
    if (rect.maxY() > b.maxY()) offset.y = rect.maxY() - b.height();
    if (rect.minY() < offset.y) offset.y = rect.minY();
    if (rect.maxX() > b.maxX()) offset.x = rect.maxX() - b.width();
    if (rect.minX() < offset.x) offset.x = rect.minX();
    // Keeps the target in range, so a rect near the content's end stops at the maximum offset.
    offset = clampedOffset(offset);
    if (offset != b.origin) setContentOffset(offset, animated);
}

bool ScrollView::scrollToTop() {
    if (!m_scrollsToTop) return false;
    Ref<ScrollView> keep(*this);
    if (m_delegate && !m_delegate->scrollViewShouldScrollToTop(*this)) return false;
    stopMotion(true);
    WeakPtr<ScrollView> weak(this);
    // Told also when the scroll is cut short or there was nothing to scroll: the scroll ended.
    animateOffset({contentOffset().x, -m_contentInset.top}, [weak](bool) {
        RefPtr<ScrollView> self = weak.lock();
        if (self && self->m_delegate) self->m_delegate->scrollViewDidScrollToTop(*self);
    });
    return true;
}

bool ScrollView::statusBarTapped() {
    Application& app = Application::shared();
    RefPtr<Window> window = app.keyWindow();
    // Falls back to the last window in the application's list when there is no shown key window.
    if (!window || window->isHidden()) {
        std::vector<Ref<Window>> windows = app.windows();
        if (windows.empty()) return false;
        window = windows.back().ptr();
    }
    // Like the platform: only when exactly one shown scroll view scrolls to the top.
    std::vector<Ref<ScrollView>> found;
    std::function<void(View&)> visit = [&](View& view) {
        // Hidden or nearly transparent subtrees are skipped whole, scroll views inside them
        // included.
        if (view.isHidden() || view.alpha() < 0.01) return;
        if (auto* scroll = dynamic_cast<ScrollView*>(&view); scroll && scroll->scrollsToTop())
            found.push_back(Ref<ScrollView>(*scroll));
        for (const auto& subview : view.subviews())
            visit(subview.get());
    };
    visit(*window);
    // None or several candidates mean nothing scrolls; a single one scrolls only if its delegate
    // agrees.
    return found.size() == 1 && found.front()->scrollToTop();
}

Point ScrollView::touchPoint(const Touch& touch) const {
    // The superview stays put while the content moves.
    RefPtr<View> parent = superview();
    // With no superview, locationInView returns window coordinates.
    return touch.locationInView(parent.get());
}

bool ScrollView::followsLiveTouch() const {
    RefPtr<Touch> touch = m_touch.lock();
    // The weak pointer empties once the touch is freed, so a finger gone without an end call
    // counts as not live.
    return touch && touch->phase() != TouchPhase::Ended && touch->phase() != TouchPhase::Cancelled;
}

bool ScrollView::touchDown(const Touch& touch) {
    // A second finger while one is still followed is ignored; a drag left by a vanished finger is
    // ended first so the delegate sees it close.
    if ((m_dragging || m_tracking) && followsLiveTouch()) return false;
    if (m_dragging) {
        m_dragging = false;
        if (m_delegate) m_delegate->scrollViewDidEndDragging(*this, false);
    }
    m_tracking = true;
    m_touch = WeakPtr<Touch>(&touch);
    m_anchorPoint = touchPoint(touch);
    // A touch on a gliding view stops it at once, and true tells the window the touch belongs
    // here.
    if (!isDecelerating()) return false;
    stopMotion(true);
    return true;
}

void ScrollView::touchGone(const Touch& touch) {
    // A touch that became a drag is ended by dragEnded or dragCancelled, not here.
    if (!follows(touch) || m_dragging) return;
    m_tracking = false;
    m_touch.reset();
}

bool ScrollView::wantsTouch(const Touch& touch) const {
    if (!m_scrollEnabled || m_dragging || !follows(touch) || !touchesShouldBeginScrolling(touch))
        return false;
    Point p = touchPoint(touch);
    double dx = p.x - m_anchorPoint.x, dy = p.y - m_anchorPoint.y;
    if (std::hypot(dx, dy) <= kDragThreshold) return false;
    // Past the threshold the larger axis decides: 12 right and 5 down (13 points away) asks
    // whether it can scroll horizontally.
    return std::fabs(dy) >= std::fabs(dx) ? canScrollVertically() : canScrollHorizontally();
}

void ScrollView::dragMoved(const Touch& touch) {
    if (m_dragging && !follows(touch)) return;
    Ref<ScrollView> keep(*this);
    Point p = touchPoint(touch);
    double t = now();
    Point lo = minimumContentOffset(), hi = maximumContentOffset();
    // The first call only sets up the drag; the content starts moving on the next move, measured
    // from this point.
    if (!m_dragging) {
        stopMotion(true);
        m_dragging = true;
        m_tracking = true;
        m_touch = WeakPtr<Touch>(&touch);
        m_anchorPoint = p;
        Point offset = contentOffset();
        // Mid-bounce the anchor is unbanded so the content does not jump: offset -20 below lo 0
        // becomes -40, which band() maps back to -20.
        m_anchorOffset = {unband(offset.x, lo.x, hi.x), unband(offset.y, lo.y, hi.y)};
        m_samples.clear();
        m_samples.push_back({t, p});
        if (m_delegate) m_delegate->scrollViewWillBeginDragging(*this);
        return;
    }
    m_samples.push_back({t, p});
    // At least two samples stay, so a slow drag still has a span to measure speed over.
    while (m_samples.size() > 2 && m_samples.front().time < t - kVelocityWindow)
        m_samples.pop_front();
    Point offset = contentOffset();
    if (canScrollHorizontally()) {
        // The content moves against the finger: a finger 30 below its anchor lowers the raw offset
        // by 30.
        double raw = m_anchorOffset.x - (p.x - m_anchorPoint.x);
        // Past an edge a bouncing view moves half as far; otherwise it stops at the edge.
        offset.x = m_bounces ? band(raw, lo.x, hi.x) : std::clamp(raw, lo.x, hi.x);
    }
    if (canScrollVertically()) {
        double raw = m_anchorOffset.y - (p.y - m_anchorPoint.y);
        offset.y = m_bounces ? band(raw, lo.y, hi.y) : std::clamp(raw, lo.y, hi.y);
    }
    applyOffset(offset);
}

void ScrollView::dragEnded(const Touch& touch) {
    if (!follows(touch)) return;
    Ref<ScrollView> keep(*this);
    if (!m_dragging) {
        // A touch that only stopped a glide: back in range, if it was left outside.
        m_tracking = false;
        m_touch.reset();
        // An empty velocity: startMotion then only pulls the content back.
        if (isOutOfRange()) startMotion({});
        return;
    }
    double t = now();
    m_samples.push_back({t, touchPoint(touch)});
    Point velocity;
    // Only the moves of the last moments count: a finger that rested lifts without speed.
    while (!m_samples.empty() && m_samples.front().time < t - kVelocityWindow)
        m_samples.pop_front();
    // From the oldest to the newest sample, negated because the content moves against the finger:
    // a finger rising 50 points in 0.1 s gives +500 points a second.
    if (m_samples.size() >= 2) {
        const Sample& first = m_samples.front();
        const Sample& last = m_samples.back();
        double dt = last.time - first.time;
        if (dt > 0) {
            if (canScrollHorizontally()) velocity.x = -(last.point.x - first.point.x) / dt;
            if (canScrollVertically()) velocity.y = -(last.point.y - first.point.y) / dt;
        }
    }
    m_samples.clear();
    m_dragging = false;
    m_tracking = false;
    m_touch.reset();
    m_releaseVelocity = velocity;
    // Glides when left past an edge, to come back, or when released at 10 points a second or more.
    bool glide = isOutOfRange() || std::hypot(velocity.x, velocity.y) >= kMinimumSpeed;
    if (glide) startMotion(velocity);
    if (m_delegate) m_delegate->scrollViewDidEndDragging(*this, glide);
    // isDecelerating is checked again because the delegate may have stopped the motion in
    // scrollViewDidEndDragging.
    if (glide && m_delegate && isDecelerating()) m_delegate->scrollViewWillBeginDecelerating(*this);
}

void ScrollView::dragCancelled(const Touch& touch) {
    if (!follows(touch)) return;
    Ref<ScrollView> keep(*this);
    bool wasDragging = m_dragging;
    m_samples.clear();
    m_dragging = false;
    m_tracking = false;
    m_touch.reset();
    // A cancelled drag gets no glide, only a return if it was left out of range.
    bool glide = isOutOfRange();
    if (glide) startMotion({});
    if (wasDragging && m_delegate) m_delegate->scrollViewDidEndDragging(*this, glide);
    if (wasDragging && glide && m_delegate) m_delegate->scrollViewWillBeginDecelerating(*this);
}

void ScrollView::startMotion(Point velocity) {
    // Replaces a running timer without telling the delegate, since the motion goes on.
    if (m_motionTimer) m_motionTimer->invalidate();
    // Out of range it only comes back; in range it glides on.
    m_velocity = isOutOfRange() ? Point() : velocity;
    m_lastStep = now();
    WeakPtr<ScrollView> weak(this);
    // Fires every frame interval; once the view is gone the timer invalidates itself.
    m_motionTimer = RunLoop::main().scheduleTimer(Animator::kFrameInterval, true, [weak](Timer& timer) {
        RefPtr<ScrollView> self = weak.lock();
        if (!self) {
            timer.invalidate();
            return;
        }
        self->motionStep();
    });
}

void ScrollView::stopMotion(bool tellDelegate) {
    if (!m_motionTimer) return;
    m_motionTimer->invalidate();
    m_motionTimer = nullptr;
    m_velocity = {};
    if (tellDelegate && m_delegate) m_delegate->scrollViewDidEndDecelerating(*this);
}

void ScrollView::motionStep() {
    Ref<ScrollView> keep(*this);
    double t = now();
    // Real elapsed milliseconds, so a late frame moves further instead of slower; a negative
    // difference counts as zero.
    double ms = std::max(0.0, (t - m_lastStep) * 1000);
    m_lastStep = t;
    Point lo = minimumContentOffset(), hi = maximumContentOffset();
    Point offset = contentOffset();
    if (isOutOfRange()) {
        // Back towards the edge, a little less far each moment.
        double keepShare = std::pow(kBouncePerMillisecond, ms);
        auto settle = [&](double value, double a, double b) {
            double edge = std::clamp(value, a, b);
            double over = (value - edge) * keepShare;
            // Under half a point it snaps to the edge, so the return ends exactly in range.
            return std::fabs(over) < 0.5 ? edge : edge + over;
        };
        offset = {settle(offset.x, lo.x, hi.x), settle(offset.y, lo.y, hi.y)};
        m_velocity = {};
    } else {
        // v(t) = v0 * f^t (t in ms): the distance is the integral of it.
        double f = kDecelerationPerMillisecond;
        double decay = std::pow(f, ms);
        // The integral of f^t over ms, divided by 1000 for points a second: at 16 ms decay ≈
        // 0.9685 and travel ≈ 0.0157, so 1000 points a second moves about 15.7 points.
        double travel = (decay - 1) / std::log(f) / 1000;
        offset.x += m_velocity.x * travel;
        offset.y += m_velocity.y * travel;
        m_velocity = {m_velocity.x * decay, m_velocity.y * decay};
        // An edge stops the glide there.
        if (offset.x < lo.x || offset.x > hi.x) {
            offset.x = std::clamp(offset.x, lo.x, hi.x);
            m_velocity.x = 0;
        }
        if (offset.y < lo.y || offset.y > hi.y) {
            offset.y = std::clamp(offset.y, lo.y, hi.y);
            m_velocity.y = 0;
        }
    }
    applyOffset(offset);
    if (!m_motionTimer) return; // the delegate stopped it
    // In range it stops below 10 points a second; out of range it runs on until settle lands on
    // the edge.
    if (!isOutOfRange() && std::hypot(m_velocity.x, m_velocity.y) < kMinimumSpeed) stopMotion(true);
}

} // namespace zy::ui
