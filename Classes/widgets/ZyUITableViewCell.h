#pragma once

#include "platform/ui/TableViewCell.h"

#include <string>

namespace zy {

class ZyGradient;
class ZyGradientLayer;
class ZyUITableViewRowProxy;
class ZyViewProxy;

// A table's cell for a row proxy, which it holds. It remembers where the last hit test found
// it, turns the platform's highlight into the row's "touchstart" and "touchend", and paints
// the row's background gradients behind its content. Main thread only.
class ZyUITableViewCell : public ui::TableViewCell {
public:
    // Becomes the row's callback cell.
    static Ref<ZyUITableViewCell> create(ui::TableViewCellStyle style, std::string reuseIdentifier,
                                         ZyUITableViewRowProxy& row);

    ZyUITableViewRowProxy& proxy() const { return m_proxy.get(); }
    // Shows another row: the row it showed loses it as its callback cell.
    void setProxy(ZyUITableViewRowProxy& row);
    // The last hit test's point, in the cell's coordinates.
    Point hitPoint() const { return m_hitPoint; }

    void setBackgroundGradient_(RefPtr<ZyGradient> gradient);
    void setSelectedBackgroundGradient_(RefPtr<ZyGradient> gradient);
    ZyGradient* backgroundGradient() const { return m_backgroundGradient.get(); }
    ZyGradient* selectedBackgroundGradient() const { return m_selectedBackgroundGradient.get(); }
    ZyGradientLayer* gradientLayer() const { return m_gradientLayer.get(); }
    void updateGradientLayer(bool useSelected);
    bool selectedOrHighlighted() const { return isSelected() || isHighlighted(); }
    // A row event seen on the row: the cell highlights for "touchstart" and lets go for
    // "touchend", firing nothing itself.
    void handleEvent(const std::string& name);

    RefPtr<ui::View> hitTest(Point point, const ui::Event* event) override;
    // Selection shows as the highlight only.
    void setSelected(bool selected, bool animated = false) override;
    void setHighlighted(bool highlighted, bool animated = false) override;
    void layoutSubviews() override;
    void prepareForReuse() override;

private:
    ZyUITableViewCell(ui::TableViewCellStyle style, std::string reuseIdentifier, ZyUITableViewRowProxy& row);

    Ref<ZyUITableViewRowProxy> m_proxy;
    RefPtr<ZyGradientLayer> m_gradientLayer;
    RefPtr<ZyGradient> m_backgroundGradient;
    RefPtr<ZyGradient> m_selectedBackgroundGradient;
    Point m_hitPoint;
};

// The plain view inside a cell's content view that holds the native views of a row's
// children. Its hit test remembers which child's proxy the touch found.
class ZyUITableViewRowContainer : public ui::View {
public:
    static Ref<ZyUITableViewRowContainer> create(const Rect& frame);

    // Hands the target over and clears it.
    RefPtr<ZyViewProxy> hitTarget();
    void clearHitTarget() { m_hitTarget = nullptr; }
    Point hitPoint() const { return m_hitPoint; }

    RefPtr<ui::View> hitTest(Point point, const ui::Event* event) override;
    // The proxy of the deepest view under the point that has one, interaction or not.
    static RefPtr<ZyViewProxy> deepSearch(ui::View& view, Point point);

private:
    explicit ZyUITableViewRowContainer(const Rect& frame) : ui::View(frame) {}
    RefPtr<ZyViewProxy> m_hitTarget;
    Point m_hitPoint;
};

} // namespace zy
