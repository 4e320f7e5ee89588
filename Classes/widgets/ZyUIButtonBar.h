#pragma once

#include "Classes/view/ZyUIView.h"

namespace zy {

namespace ui {
class SegmentedControl;
}

// The native view of button bars and tabbed bars: a platform segmented control filling the
// view. A button bar's control is momentary, so every tap reports; a tabbed bar keeps one
// segment selected and reports changes. Main thread only.
class ZyUIButtonBar : public ZyUIView {
    ZY_OBJECT(ZyUIButtonBar, ZyUIView)
public:
    ZyUIButtonBar();
    ~ZyUIButtonBar() override;

    // Made on first use.
    ui::SegmentedControl& segmentedControl();
    int selectedIndex() const { return m_selectedIndex; }
    bool isNullStyle() const { return m_isNullStyle; }
    bool controlSpecifiedWidth() const { return m_controlSpecifiedWidth; }
    void setTabbedBar(bool tabbed);

    void setLabels_(const Value& value);
    void setStyle_(const Value& value);
    void setIndex_(const Value& value);
    void setBackgroundColor_(const Value& value) override;

    bool hasTouchableListener() const override { return true; }
    float autoWidthForWidth(float width);
    float autoHeightForWidth(float width);
    void frameSizeChanged(const Rect& frame, const Rect& bounds) override;

private:
    void updateNullStyle();
    void useStyle(int style);
    void onSegmentChange();

    RefPtr<ui::SegmentedControl> m_segmentedControl;
    bool m_tabbed = false;
    int m_selectedIndex = -1;
    bool m_isNullStyle = true;
    bool m_controlSpecifiedWidth = false;
};

} // namespace zy
