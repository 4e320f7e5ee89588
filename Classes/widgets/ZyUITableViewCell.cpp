/*
 * Implements the row cell and the row container. A cell holds its row proxy and registers itself
 * as that row's callback cell, handing the role over when reuse gives it another row. Highlight
 * changes fire the row's touch events and pick which gradient is painted in a layer beneath the
 * content view. The container's hit test records the point and the view proxy under it, and
 * hitTarget hands that proxy over once.
 */
#include "Classes/widgets/ZyUITableViewCell.h"

#include "Classes/view/ZyGradient.h"
#include "Classes/view/ZyGradientLayer.h"
#include "Classes/view/ZyUIView.h"
#include "Classes/widgets/ZyUITableViewRowProxy.h"

namespace zy {

ZyUITableViewCell::ZyUITableViewCell(ui::TableViewCellStyle style, std::string reuseIdentifier,
                                     ZyUITableViewRowProxy& row)
    : ui::TableViewCell(style, std::move(reuseIdentifier)), m_proxy(row) {}

Ref<ZyUITableViewCell> ZyUITableViewCell::create(ui::TableViewCellStyle style, std::string reuseIdentifier,
                                                 ZyUITableViewRowProxy& row) {
    Ref<ZyUITableViewCell> cell = adoptRef(new ZyUITableViewCell(style, std::move(reuseIdentifier), row));
    row.setCallbackCell(cell.ptr());
    return cell;
}

void ZyUITableViewCell::setProxy(ZyUITableViewRowProxy& row) {
    Ref<ZyUITableViewRowProxy> previous = m_proxy;
    m_proxy = Ref<ZyUITableViewRowProxy>(row);
    // The old row drops its callback cell only when that cell is still this one, so a row that
    // another cell has already taken over keeps that cell.
    if (previous.ptr() != &row && previous->callbackCell().get() == this) previous->setCallbackCell(nullptr);
    row.setCallbackCell(this);
}

RefPtr<ui::View> ZyUITableViewCell::hitTest(Point point, const ui::Event* event) {
    m_hitPoint = point;
    return ui::TableViewCell::hitTest(point, event);
}

void ZyUITableViewCell::setBackgroundGradient_(RefPtr<ZyGradient> gradient) {
    if (gradient.get() == m_backgroundGradient.get()) return;
    m_backgroundGradient = std::move(gradient);
    // Repainted now only while the normal state shows; otherwise the next selection or highlight
    // change picks the new gradient up.
    if (!selectedOrHighlighted()) updateGradientLayer(false);
}

void ZyUITableViewCell::setSelectedBackgroundGradient_(RefPtr<ZyGradient> gradient) {
    if (gradient.get() == m_selectedBackgroundGradient.get()) return;
    m_selectedBackgroundGradient = std::move(gradient);
    if (selectedOrHighlighted()) updateGradientLayer(true);
}

void ZyUITableViewCell::updateGradientLayer(bool useSelected) {
    ZyGradient* gradient = useSelected ? m_selectedBackgroundGradient.get() : m_backgroundGradient.get();
    // With no gradient for the asked state, the layer is taken off but kept for later use.
    if (!gradient) {
        if (m_gradientLayer) m_gradientLayer->removeFromSuperlayer();
        return;
    }
    if (!m_gradientLayer) {
        m_gradientLayer = ZyGradientLayer::create().ptr();
        m_gradientLayer->setFrame(bounds());
    }
    m_gradientLayer->setGradient(RefPtr<ZyGradient>(gradient));
    // Inserted below the content view's layer so the gradient paints behind the cell's content;
    // the check avoids reinserting a layer that is already in place.
    if (m_gradientLayer->superlayer().get() != &layer())
        layer().insertSublayerBelow(Ref<ui::Layer>(*m_gradientLayer), &contentView().layer());
    m_gradientLayer->setNeedsDisplay();
}

void ZyUITableViewCell::setSelected(bool selected, bool) {
    // Selection goes through the base highlight without animation, so a selected cell looks
    // highlighted; the gradient follows whichever of the two states is on.
    ui::TableViewCell::setHighlighted(selected, false);
    updateGradientLayer(selected || isHighlighted());
}

void ZyUITableViewCell::setHighlighted(bool highlighted, bool animated) {
    // Kept alive across the row's listeners, which run inside this call.
    Ref<ZyUITableViewCell> keep(*this);
    ui::TableViewCell::setHighlighted(highlighted, animated);
    const char* name = highlighted ? "touchstart" : "touchend";
    Ref<ZyUITableViewRowProxy> row = m_proxy;
    if (row->hasListeners(name)) row->fireEvent(name, Value(row->createEventObject(Value())), true);
    updateGradientLayer(highlighted || isSelected());
}

void ZyUITableViewCell::handleEvent(const std::string& name) {
    // Calls the base setter, not the override, so no event is fired back to the row.
    if (name == "touchstart")
        ui::TableViewCell::setHighlighted(true, false);
    else if (name == "touchend")
        ui::TableViewCell::setHighlighted(false, true);
}

void ZyUITableViewCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    if (m_gradientLayer) m_gradientLayer->setFrame(bounds());
}

void ZyUITableViewCell::prepareForReuse() {
    ui::TableViewCell::prepareForReuse();
    Rect f = contentView().frame();
    // A reused cell starts with a 320 by 44 content view at the same origin, whatever size the
    // last row gave it.
    contentView().setFrame(Rect(f.x(), f.y(), 320, 44));
}

// The row container

Ref<ZyUITableViewRowContainer> ZyUITableViewRowContainer::create(const Rect& frame) {
    return adoptRef(new ZyUITableViewRowContainer(frame));
}

RefPtr<ZyViewProxy> ZyUITableViewRowContainer::hitTarget() {
    RefPtr<ZyViewProxy> target = std::move(m_hitTarget);
    m_hitTarget = nullptr;
    return target;
}

namespace {

RefPtr<ZyViewProxy> proxyOf(ui::View* view) {
    auto* native = dynamic_cast<ZyUIView*>(view);
    return native ? native->viewProxy() : nullptr;
}

} // namespace

RefPtr<ui::View> ZyUITableViewRowContainer::hitTest(Point point, const ui::Event* event) {
    RefPtr<ui::View> found = ui::View::hitTest(point, event);
    m_hitPoint = point;
    // Finding only the container finds no child: the deep search then names a child that
    // takes no touches itself, or nothing beside the children.
    if (found && found.get() != this)
        m_hitTarget = proxyOf(found.get());
    else
        m_hitTarget = deepSearch(*this, point);
    return found;
}

RefPtr<ZyViewProxy> ZyUITableViewRowContainer::deepSearch(ui::View& view, Point point) {
    if (!view.bounds().contains(point)) return nullptr;
    // A copy: nothing here changes the subviews, but the walk must not depend on it.
    std::vector<Ref<ui::View>> subviews = view.subviews();
    for (const Ref<ui::View>& sub : subviews) {
        // Children are tried in subview order, with the point converted into each; the first that
        // yields a proxy wins, and the view's own proxy is the fallback.
        if (RefPtr<ZyViewProxy> found = deepSearch(sub.get(), view.convertPointToView(point, sub.ptr())))
            return found;
    }
    return proxyOf(&view);
}

} // namespace zy
