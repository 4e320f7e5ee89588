#include "Classes/widgets/ZyUITableViewCell.h"

namespace zy {

ZyUITableViewCell::ZyUITableViewCell()
    : ui::TableViewCell(ui::TableViewCellStyle::Default, kReuseIdentifier) {}

Ref<ZyUITableViewCell> ZyUITableViewCell::create() {
    return adoptRef(new ZyUITableViewCell);
}

RefPtr<ui::View> ZyUITableViewCell::hitTest(Point point, const ui::Event* event) {
    RefPtr<ui::View> hit = ui::TableViewCell::hitTest(point, event);
    if (hit) m_lastHit = convertPointToView(point, &contentView());
    return hit;
}

void ZyUITableViewCell::prepareForReuse() {
    ui::TableViewCell::prepareForReuse();
    m_lastHit.reset();
}

} // namespace zy
