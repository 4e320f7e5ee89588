#pragma once

#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

#include <string>
#include <vector>

namespace zy::ui {

// A row of segments, each a title or an image, of which one is selected (or, momentary, only
// touched). Each segment is an untouchable child view holding its label and image, so text
// searches and dumps find it while the control takes the touches. A lift on an enabled segment
// picks it: a momentary control reports every such lift, the other only a change. Setting the
// index by code reports nothing. Main thread only.
class SegmentedControl : public Control {
public:
    static constexpr int kNoSegment = -1;
    // Heights by style: plain (0) and bordered (1), bar (2), bezeled (3).
    static constexpr double kPlainHeight = 44;
    static constexpr double kBarHeight = 30;
    static constexpr double kBezeledHeight = 40;
    // Room beside a content-sized segment's title or image, both sides together.
    static constexpr double kContentPadding = 20;

    static Ref<SegmentedControl> create(const Rect& frame = Rect());

    size_t numberOfSegments() const { return m_segments.size(); }
    // An index past the end appends.
    void insertSegmentWithTitle(std::string title, size_t index);
    void insertSegmentWithImage(RefPtr<Image> image, size_t index);
    void removeAllSegments();
    std::string titleForSegment(size_t index) const;
    RefPtr<Image> imageForSegment(size_t index) const;
    // 0 sizes the segment by its content.
    void setWidthForSegment(double width, size_t index);
    double widthForSegment(size_t index) const;
    void setEnabledForSegment(bool enabled, size_t index);
    bool isEnabledForSegment(size_t index) const;
    // The view showing the segment (for tests and dumps).
    View& segmentView(size_t index) const { return m_segments.at(index).view.get(); }

    bool isMomentary() const { return m_momentary; }
    void setMomentary(bool momentary);
    int selectedSegmentIndex() const { return m_selected; }
    // An index outside the segments selects none.
    void setSelectedSegmentIndex(int index);
    // The segment under the finger of a momentary control, else kNoSegment.
    int touchedSegmentIndex() const { return m_touched; }

    // 0 to 3; anything else is the plain style.
    int segmentedControlStyle() const { return m_style; }
    void setSegmentedControlStyle(int style);
    Color* tintColor() const { return m_tint.get(); }
    void setTintColor(RefPtr<Color> color);

    // The style's height; content-sized segments take their content plus kContentPadding.
    Size sizeThatFits(Size size) const override;
    // Fixed segments keep their widths; content-sized ones take their content's width and share
    // what is left equally.
    void layoutSubviews() override;
    void draw(Painter& painter, const Rect& rect) override;
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;

private:
    struct Segment {
        Ref<View> view;
        Ref<Label> label;
        Ref<ImageView> imageView;
        std::string title;
        RefPtr<Image> image;
        double width = 0;
        bool enabled = true;
    };
    explicit SegmentedControl(const Rect& frame);
    void insert(Segment segment, size_t index);
    double contentWidth(const Segment& segment) const;
    // The enabled segment under a point of the bounds, else kNoSegment.
    int segmentAt(Point point) const;
    void refreshSegments();

    std::vector<Segment> m_segments;
    bool m_momentary = false;
    int m_selected = kNoSegment;
    int m_touched = kNoSegment;
    int m_style = 0;
    RefPtr<Color> m_tint;
};

} // namespace zy::ui
