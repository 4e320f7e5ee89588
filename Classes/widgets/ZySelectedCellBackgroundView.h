#pragma once

#include "platform/ui/View.h"

namespace zy {

// The selection background of a row in a grouped table: rounded at the top of the first
// row, the bottom of the last, all round for a row alone, square between. Never opaque.
class ZySelectedCellBackgroundView : public ui::View {
public:
    enum Position : int32_t { Top = 0, Middle = 1, Bottom = 2, Single = 3 };
    static constexpr double kCornerRadius = 10;
    static constexpr double kSingleCornerSize = 15;

    static Ref<ZySelectedCellBackgroundView> create(const Rect& frame = Rect());

    int32_t position() const { return m_position; }
    // Redraws only when the position changes.
    void setPosition(int32_t position);
    Color* fillColor() const { return m_fillColor.get(); }
    void setFillColor(RefPtr<Color> color);
    bool grouped() const { return m_grouped; }
    void setGrouped(bool grouped);

    void draw(Painter& painter, const Rect& rect) override;

private:
    explicit ZySelectedCellBackgroundView(const Rect& frame);
    int32_t m_position = Middle;
    RefPtr<Color> m_fillColor;
    bool m_grouped = false;
};

} // namespace zy
