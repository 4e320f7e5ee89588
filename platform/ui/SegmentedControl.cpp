/*
 * Keeps an ordered vector of segments, each a child view holding a label and an image view, and
 * turns selection into label colours, alpha and a tinted fill. Each change of segments, selection,
 * style, tint, width or enablement goes through refreshSegments, which recolours and schedules
 * both layout and drawing. layoutSubviews divides the width, and draw paints from the segment
 * views' frames, so drawing relies on layout having run. segmentAt resolves touches against the
 * same frames. A momentary control highlights the touched segment from touchesBegan until the
 * touch ends, and touchesEnded sends a value-changed action only for a lift it reports.
 */
#include "platform/ui/SegmentedControl.h"

#include "platform/foundation/MainThread.h"
#include "platform/render/Painter.h"

#include <algorithm>
#include <cmath>

namespace zy::ui {

namespace {

// Used by draw when no tint is set.
Ref<Color> defaultTint() {
    return Color::create(0.30, 0.45, 0.70);
}

} // namespace

Ref<SegmentedControl> SegmentedControl::create(const Rect& frame) {
    return adoptRef(new SegmentedControl(frame));
}

SegmentedControl::SegmentedControl(const Rect& frame) : Control(frame) {
    setOpaque(false);
}

void SegmentedControl::insert(Segment segment, size_t index) {
    ZY_ASSERT_MAIN_THREAD();
    // Clamping makes an index past the end append.
    index = std::min(index, m_segments.size());
    // The segment view ignores touches so hit-testing stays with the control; the image view is
    // added before the label, so the label lies above it.
    segment.view->setUserInteractionEnabled(false);
    segment.label->setTextAlignment(TextAlignment::Center);
    segment.label->setBackgroundColor(Color::clearColor());
    segment.label->setFont(Font::create("Helvetica", "Helvetica-Bold", 13, true));
    segment.imageView->setContentMode(ContentMode::Center);
    segment.view->addSubview(segment.imageView);
    segment.view->addSubview(segment.label);
    addSubview(segment.view);
    // Indices at or past the insertion move up with their segments.
    if (m_selected >= static_cast<int>(index)) ++m_selected;
    m_segments.insert(m_segments.begin() + static_cast<std::ptrdiff_t>(index), std::move(segment));
    refreshSegments();
}

void SegmentedControl::insertSegmentWithTitle(std::string title, size_t index) {
    // Width 0 and enabled come from the Segment defaults, so a new segment is content-sized.
    Segment segment{View::create(), Label::create(), ImageView::create(), std::move(title), nullptr};
    segment.label->setText(segment.title);
    insert(std::move(segment), index);
}

void SegmentedControl::insertSegmentWithImage(RefPtr<Image> image, size_t index) {
    // An image segment has an empty title, so titleForSegment returns an empty string for it.
    Segment segment{View::create(), Label::create(), ImageView::create(), {}, image};
    segment.imageView->setImage(std::move(image));
    insert(std::move(segment), index);
}

void SegmentedControl::removeAllSegments() {
    ZY_ASSERT_MAIN_THREAD();
    // The views leave the control before they are dropped, and both indices are reset since no
    // segment remains.
    for (Segment& segment : m_segments)
        segment.view->removeFromSuperview();
    m_segments.clear();
    m_selected = kNoSegment;
    m_touched = kNoSegment;
    refreshSegments();
}

std::string SegmentedControl::titleForSegment(size_t index) const {
    return index < m_segments.size() ? m_segments[index].title : std::string();
}

RefPtr<Image> SegmentedControl::imageForSegment(size_t index) const {
    return index < m_segments.size() ? m_segments[index].image : nullptr;
}

void SegmentedControl::setWidthForSegment(double width, size_t index) {
    if (index >= m_segments.size()) return;
    // A negative width becomes 0, which means content-sized.
    m_segments[index].width = std::max(0.0, width);
    refreshSegments();
}

double SegmentedControl::widthForSegment(size_t index) const {
    return index < m_segments.size() ? m_segments[index].width : 0;
}

void SegmentedControl::setEnabledForSegment(bool enabled, size_t index) {
    if (index >= m_segments.size()) return;
    m_segments[index].enabled = enabled;
    refreshSegments();
}

bool SegmentedControl::isEnabledForSegment(size_t index) const {
    return index < m_segments.size() && m_segments[index].enabled;
}

void SegmentedControl::setMomentary(bool momentary) {
    m_momentary = momentary;
    setNeedsDisplay();
}

void SegmentedControl::setSelectedSegmentIndex(int index) {
    ZY_ASSERT_MAIN_THREAD();
    // Example: with 3 segments, both 3 and -5 give kNoSegment.
    m_selected = index >= 0 && index < static_cast<int>(m_segments.size()) ? index : kNoSegment;
    refreshSegments();
}

void SegmentedControl::setSegmentedControlStyle(int style) {
    // Example: 4 or -1 become 0, the plain style.
    m_style = style >= 0 && style <= 3 ? style : 0;
    refreshSegments();
}

void SegmentedControl::setTintColor(RefPtr<Color> color) {
    m_tint = std::move(color);
    refreshSegments();
}

double SegmentedControl::contentWidth(const Segment& segment) const {
    // An image wins over the title. Example: a title measuring 41.3 wide gives ceil 42 plus 20
    // padding, 62.
    double content = segment.image ? segment.image->size().width : segment.label->sizeThatFits(Size()).width;
    return std::ceil(content) + kContentPadding;
}

// The proposed size is ignored; a fixed segment counts its set width.
Size SegmentedControl::sizeThatFits(Size) const {
    double width = 0;
    for (const Segment& segment : m_segments)
        width += segment.width > 0 ? segment.width : contentWidth(segment);
    double height = m_style == 2 ? kBarHeight : m_style == 3 ? kBezeledHeight : kPlainHeight;
    return {width, height};
}

// Example: width 300, one fixed segment of 100 and two content-sized of 60 and 40: room is 200 and
// content 100, so each gets 50 more, 110 and 90; at width 150 room is 50, so they get 30 and 20.
void SegmentedControl::layoutSubviews() {
    Rect b = bounds();
    double fixed = 0, content = 0;
    size_t sized = 0;
    // Each content-sized segment's own width, measured once (a title is measured as text).
    std::vector<double> own(m_segments.size(), 0);
    for (size_t i = 0; i < m_segments.size(); ++i) {
        const Segment& segment = m_segments[i];
        if (segment.width > 0) {
            fixed += segment.width;
        } else {
            own[i] = contentWidth(segment);
            content += own[i];
            ++sized;
        }
    }
    // Content-sized segments take their content's width, so that the fitting size cuts no
    // title; room beyond that is shared equally, too little room is taken from each in
    // proportion.
    double room = std::max(0.0, b.width() - fixed);
    auto widthOf = [&](size_t i) {
        if (m_segments[i].width > 0) return m_segments[i].width;
        // sized is at least 1 here, as this line is reached only for a content-sized segment.
        if (room >= content) return own[i] + (room - content) / static_cast<double>(sized);
        return content > 0 ? room * own[i] / content : room / static_cast<double>(sized);
    };
    // Segments are placed left to right from the bounds origin without gaps, and each one's label
    // and image view fill it.
    double x = b.x();
    for (size_t i = 0; i < m_segments.size(); ++i) {
        Segment& segment = m_segments[i];
        double w = widthOf(i);
        segment.view->setFrame(Rect(x, b.y(), w, b.height()));
        segment.label->setFrame(Rect(0, 0, w, b.height()));
        segment.imageView->setFrame(Rect(0, 0, w, b.height()));
        x += w;
    }
}

void SegmentedControl::refreshSegments() {
    // A momentary control shows only the touched segment, never the stored selection.
    int shown = m_momentary ? m_touched : m_selected;
    for (size_t i = 0; i < m_segments.size(); ++i) {
        Segment& segment = m_segments[i];
        bool filled = static_cast<int>(i) == shown;
        segment.label->setTextColor(filled ? Color::whiteColor() : Color::create(0.25, 0.25, 0.25));
        segment.view->setAlpha(segment.enabled ? 1.0 : 0.5);
    }
    // Layout is scheduled too, since width and segment changes move the segment frames.
    setNeedsLayout();
    setNeedsDisplay();
}

void SegmentedControl::draw(Painter& painter, const Rect&) {
    Rect b = bounds();
    Ref<Color> tint = m_tint ? Ref<Color>(*m_tint) : defaultTint();
    painter.fillRoundedRect(b, m_style == 2 ? 4 : 8, *Color::whiteColor());
    int shown = m_momentary ? m_touched : m_selected;
    // The range check skips the fill for kNoSegment.
    if (shown >= 0 && shown < static_cast<int>(m_segments.size()))
        painter.fillRect(m_segments[static_cast<size_t>(shown)].view->frame(), *tint);
    // A divider goes at the left edge of each segment but the first.
    for (size_t i = 1; i < m_segments.size(); ++i) {
        double x = m_segments[i].view->frame().x();
        painter.strokeLine(Point{x, b.y()}, Point{x, b.maxY()}, 1, *tint);
    }
    painter.strokeRoundedRect(b, m_style == 2 ? 4 : 8, 1, *tint);
}

// A disabled segment under the point gives kNoSegment rather than a neighbour.
int SegmentedControl::segmentAt(Point point) const {
    for (size_t i = 0; i < m_segments.size(); ++i) {
        if (m_segments[i].view->frame().contains(point))
            return m_segments[i].enabled ? static_cast<int>(i) : kNoSegment;
    }
    return kNoSegment;
}

void SegmentedControl::touchesBegan(const TouchSet& touches, const Event& event) {
    Control::touchesBegan(touches, event);
    // Only the first touch picks the highlighted segment.
    if (m_momentary && !touches.empty()) {
        m_touched = segmentAt(touches.front()->locationInView(this));
        refreshSegments();
    }
}

void SegmentedControl::touchesEnded(const TouchSet& touches, const Event& event) {
    // Tracking and the hit are read before the base handler runs, so they reflect the touch still
    // in progress.
    bool tracking = isTracking();
    int hit = tracking && !touches.empty() ? segmentAt(touches.front()->locationInView(this)) : kNoSegment;
    Control::touchesEnded(touches, event);
    m_touched = kNoSegment;
    // A lift outside any enabled segment, or on the already selected segment of a non-momentary
    // control, only clears the highlight; a momentary control goes on to store and report every
    // hit.
    if (hit == kNoSegment || (!m_momentary && hit == m_selected)) {
        refreshSegments();
        return;
    }
    m_selected = hit;
    refreshSegments();
    // touches is non-empty here, since a hit other than kNoSegment needs a touch.
    sendActionsForControlEvents(ControlEventValueChanged, touches.front().ptr());
}

void SegmentedControl::touchesCancelled(const TouchSet& touches, const Event& event) {
    Control::touchesCancelled(touches, event);
    // A cancelled touch clears the highlight and reports nothing.
    m_touched = kNoSegment;
    refreshSegments();
}

} // namespace zy::ui
