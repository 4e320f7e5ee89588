#pragma once

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationBar.h"

#include <vector>

namespace zy::ui {

// A 44-point bar of items from left to right; flexible spaces share what the others leave.
// Plain items show without a border. Main thread only.
class Toolbar : public View {
public:
    static Ref<Toolbar> create(const Rect& frame = Rect());
    static constexpr double kHeight = 44;
    static constexpr double kMargin = 6;

    const std::vector<Ref<BarButtonItem>>& items() const { return m_items; }
    void setItems(std::vector<Ref<BarButtonItem>> items);
    BarStyle barStyle() const { return m_barStyle; }
    void setBarStyle(int style);
    Color* tintColor() const { return m_tint.get(); }
    void setTintColor(RefPtr<Color> color);
    bool isTranslucent() const { return m_translucent; }
    void setTranslucent(bool translucent);

    Size sizeThatFits(Size size) const override;
    void layoutSubviews() override;
    void draw(Painter& painter, const Rect& rect) override;

protected:
    explicit Toolbar(const Rect& frame);

private:
    std::vector<Ref<BarButtonItem>> m_items;
    std::vector<Ref<View>> m_shown;
    BarStyle m_barStyle = BarStyle::Default;
    RefPtr<Color> m_tint;
    bool m_translucent = false;
};

} // namespace zy::ui
