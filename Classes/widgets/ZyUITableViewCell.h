#pragma once

#include "platform/ui/TableViewCell.h"

#include <optional>

namespace zy {

// A table's cell for a row proxy. It remembers where a touch last hit it, so that a row
// event can say where it was.
class ZyUITableViewCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "ZyTableRow";
    static Ref<ZyUITableViewCell> create();

    // The last hit, in the content view's coordinates.
    std::optional<Point> lastHitPoint() const { return m_lastHit; }
    RefPtr<ui::View> hitTest(Point point, const ui::Event* event) override;
    void prepareForReuse() override;

private:
    ZyUITableViewCell();
    std::optional<Point> m_lastHit;
};

} // namespace zy
