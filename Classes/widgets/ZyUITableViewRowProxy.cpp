/*
 * Keeps one table row's properties, its links into the table model, and the pushing of those
 * properties into a native cell. The table and section links are weak and guarded by m_modelMutex.
 * The cell link and the container view for child views are guarded by m_cellMutex, so script and
 * main threads can both read them. A change to a displayed key queues one reload action on the
 * main thread; a dirty bit merges repeated changes, and the reload is skipped while the row is
 * writing itself (m_modifyingRow) or attaching (m_attaching). initializeTableViewCell fills a cell
 * in a fixed order and ends by moving the child views into a fresh container inside the cell's
 * content view. Events fired on the row gain index, section and row fields and are also passed on
 * to the cell.
 */
#include "Classes/widgets/ZyUITableViewRowProxy.h"

#include "Classes/runtime/ClassKinds.h"
#include "Classes/runtime/ZyColor.h"
#include "Classes/runtime/ZyUtils.h"
#include "Classes/support/Webcolor.h"
#include "Classes/view/ImageLoader.h"
#include "Classes/view/ZyGradient.h"
#include "Classes/view/ZyUIView.h"
#include "Classes/widgets/ZySelectedCellBackgroundView.h"
#include "Classes/widgets/ZyUITableView.h"
#include "Classes/widgets/ZyUITableViewAction.h"
#include "Classes/widgets/ZyUITableViewCell.h"
#include "Classes/widgets/ZyUITableViewProxy.h"
#include "Classes/widgets/ZyUITableViewSectionProxy.h"
#include "platform/base/ClassRegistry.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TableViewCell.h"

#include <algorithm>
#include <array>

namespace zy {

ZY_REGISTER_CLASS(ZyUITableViewRowProxy, [](ClassBuilder<ZyUITableViewRowProxy>& c) {
    c.method("setHeight:", &ZyUITableViewRowProxy::setHeight)
        .method("setBackgroundGradient:", &ZyUITableViewRowProxy::setBackgroundGradient)
        .method("setSelectedBackgroundGradient:", &ZyUITableViewRowProxy::setSelectedBackgroundGradient)
        .method("setBackgroundImage:", &ZyUITableViewRowProxy::setBackgroundImage)
        .method("setSelectedBackgroundImage:", &ZyUITableViewRowProxy::setSelectedBackgroundImage)
        .method("setSelectedBackgroundColor:", &ZyUITableViewRowProxy::setSelectedBackgroundColor)
        .kind(KindProxy)
        .defaultFactory();
})

namespace {

// The keys whose change the cell shows, so the row reloads.
bool reloadsRow(const std::string& key) {
    // Thirteen keys. Others, such as rightImage or the gradients, do not reload the row through
    // this path; the gradient and image setters update the cell themselves.
    static constexpr std::array<std::string_view, 13> keys = {
        "title",    "backgroundImage", "leftImage",      "hasDetail", "hasCheck",
        "hasChild", "indentionLevel",  "selectionStyle", "color",     "selectedColor",
        "height",   "width",           "backgroundColor"};
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// A flag set for as long as the scope lasts.
class FlagScope {
public:
    // The destructor stores false rather than the earlier value, so when scopes on the same flag
    // are nested, the inner one's exit clears it for the outer one.
    explicit FlagScope(std::atomic<bool>& flag) : m_flag(flag) { m_flag.store(true); }
    ~FlagScope() { m_flag.store(false); }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    std::atomic<bool>& m_flag;
};

} // namespace

ZyUITableViewRowProxy::ZyUITableViewRowProxy() = default;

void ZyUITableViewRowProxy::configure() {
    ZyViewProxy::configure();
    // After this, the row's own property writes come back through ownPropertyChanged to
    // rowPropertyChanged.
    listenToOwnChanges();
}

void ZyUITableViewRowProxy::ownPropertyChanged(const std::string& key) {
    rowPropertyChanged(key);
}

void ZyUITableViewRowProxy::destroy() {
    // The container is moved out under the lock but released only when this method returns, after
    // the lock is gone.
    setModelDelegate(nullptr);
    RefPtr<ZyUITableViewRowContainer> container;
    {
        std::lock_guard guard(m_cellMutex);
        container = std::move(m_rowContainerView);
        m_callbackCell = WeakPtr<ZyUITableViewCell>();
    }
    ZyViewProxy::destroy();
}

// The model links

RefPtr<ZyUITableView> ZyUITableViewRowProxy::table() const {
    std::lock_guard guard(m_modelMutex);
    // Null once the table object has gone, because the link is weak.
    return m_table.lock();
}

bool ZyUITableViewRowProxy::installed() const {
    return static_cast<bool>(table());
}

bool ZyUITableViewRowProxy::isAttached() const {
    RefPtr<ZyUITableView> own;
    bool hasParent;
    {
        // Both are read under one lock so they describe the same moment. The row counts as
        // attached only when it has both a table and a parent.
        std::lock_guard guard(m_modelMutex);
        own = m_table.lock();
        hasParent = static_cast<bool>(parent());
    }
    return own && hasParent;
}

void ZyUITableViewRowProxy::setTable(ZyUITableView* table) {
    std::lock_guard guard(m_modelMutex);
    m_table = WeakPtr<ZyUITableView>(table);
}

RefPtr<ZyUITableViewSectionProxy> ZyUITableViewRowProxy::section() const {
    std::lock_guard guard(m_modelMutex);
    return m_section.lock();
}

void ZyUITableViewRowProxy::setSection(ZyUITableViewSectionProxy* section) {
    std::lock_guard guard(m_modelMutex);
    m_section = WeakPtr<ZyUITableViewSectionProxy>(section);
}

void ZyUITableViewRowProxy::detachFromModel() {
    // setParent(nullptr) runs while m_modelMutex is held.
    std::lock_guard guard(m_modelMutex);
    m_section = WeakPtr<ZyUITableViewSectionProxy>();
    m_table = WeakPtr<ZyUITableView>();
    setParent(nullptr);
}

std::string ZyUITableViewRowProxy::tableClass() {
    {
        std::lock_guard guard(m_modelMutex);
        // The class name is cached after the first call. It is worked out outside the lock, and if
        // two threads race, the first value stored is the one both return. When className is
        // missing or not a string it is "_default_".
        if (m_tableClass) return *m_tableClass;
    }
    std::string made = ZyUtils::stringValue(valueForUndefinedKey("className")).value_or("_default_");
    std::lock_guard guard(m_modelMutex);
    if (!m_tableClass) m_tableClass = made;
    return *m_tableClass;
}

ZyDimension ZyUITableViewRowProxy::height() const {
    std::lock_guard guard(m_modelMutex);
    // Changed only by setHeight and read by rowHeight.
    return m_height;
}

RefPtr<ZyUITableViewCell> ZyUITableViewRowProxy::callbackCell() const {
    std::lock_guard guard(m_cellMutex);
    return m_callbackCell.lock();
}

void ZyUITableViewRowProxy::setCallbackCell(ZyUITableViewCell* cell) {
    std::lock_guard guard(m_cellMutex);
    m_callbackCell = WeakPtr<ZyUITableViewCell>(cell);
}

ZyUITableViewRowContainer* ZyUITableViewRowProxy::rowContainerView() const {
    std::lock_guard guard(m_cellMutex);
    // Returns a raw pointer; the row keeps the strong reference in m_rowContainerView.
    return m_rowContainerView.get();
}

// Properties

void ZyUITableViewRowProxy::updateRow(const Value& properties, const Value&) {
    // A value that is not a dictionary is ignored.
    if (!properties.isDictionary()) return;
    {
        // While the flag is set, each property write skips its own reload request.
        FlagScope modifying(m_modifyingRow);
        setValuesForKeysWithDictionary(properties.dictionary());
    }
    // Header and footer become the section's titles; a row with no section keeps them only as row
    // properties.
    RefPtr<ZyUITableViewSectionProxy> own = section();
    if (!own) return;
    const Dictionary& given = properties.dictionary();
    if (const Value* header = given.find("header")) own->replaceValue(*header, "headerTitle", true);
    if (const Value* footer = given.find("footer")) own->replaceValue(*footer, "footerTitle", true);
}

void ZyUITableViewRowProxy::setHeight(const Value& value) {
    {
        std::lock_guard guard(m_modelMutex);
        // The parsed dimension is kept for rowHeight, and the raw value is stored as the property.
        m_height = ZyUtils::dimensionValue(value);
    }
    replaceValue(value, "height", true);
}

void ZyUITableViewRowProxy::setBackgroundGradient(const Value& value) {
    // An unusable value stores nil. The cell that currently shows the row, if any, is updated on
    // the main thread right away or later.
    RefPtr<ZyGradient> gradient = ZyGradient::gradientFromObject(value, this);
    replaceValue(gradient ? Value(gradient) : Value(), "backgroundGradient", false);
    Ref<ZyUITableViewRowProxy> self(*this);
    RunLoop::main().runOrPost([self, gradient] {
        if (RefPtr<ZyUITableViewCell> cell = self->callbackCell()) cell->setBackgroundGradient_(gradient);
    });
}

void ZyUITableViewRowProxy::setSelectedBackgroundGradient(const Value& value) {
    RefPtr<ZyGradient> gradient = ZyGradient::gradientFromObject(value, this);
    replaceValue(gradient ? Value(gradient) : Value(), "selectedBackgroundGradient", false);
    Ref<ZyUITableViewRowProxy> self(*this);
    RunLoop::main().runOrPost([self, gradient] {
        if (RefPtr<ZyUITableViewCell> cell = self->callbackCell())
            cell->setSelectedBackgroundGradient_(gradient);
    });
}

// Runs the whole of configureBackground on the cell that currently shows the row, on the main
// thread.
void ZyUITableViewRowProxy::runConfigureBackgroundOnMain() {
    Ref<ZyUITableViewRowProxy> self(*this);
    RunLoop::main().runOrPost([self] {
        if (RefPtr<ZyUITableViewCell> cell = self->callbackCell()) self->configureBackground(*cell);
    });
}

void ZyUITableViewRowProxy::setBackgroundImage(const Value& value) {
    replaceValue(value, "backgroundImage", false);
    runConfigureBackgroundOnMain();
}

void ZyUITableViewRowProxy::setSelectedBackgroundImage(const Value& value) {
    replaceValue(value, "selectedBackgroundImage", false);
    runConfigureBackgroundOnMain();
}

void ZyUITableViewRowProxy::setSelectedBackgroundColor(const Value& value) {
    replaceValue(value, "selectedBackgroundColor", false);
    runConfigureBackgroundOnMain();
}

void ZyUITableViewRowProxy::rowPropertyChanged(const std::string& key) {
    if (reloadsRow(key)) triggerRowUpdate();
}

// Reloads

void ZyUITableViewRowProxy::triggerRowUpdate() {
    // Not attached means there is no table or no parent, so there is nothing to reload.
    if (!isAttached() || m_modifyingRow.load() || m_attaching.load()) return;
    // fetch_or returns the earlier flags. If the dirty bit was already set, a reload is already
    // queued, so three title changes made before the main thread runs produce only one action.
    if (m_dirtyRowFlags.fetch_or(kRowDirtyBit, std::memory_order_acq_rel) & kRowDirtyBit) return;
    Ref<ZyUITableViewAction> action =
        ZyUITableViewAction::create(Value(Ref<ZyUITableViewRowProxy>(*this)), Value(), TableActionReloadRow);
    Ref<ZyUITableViewRowProxy> self(*this);
    RunLoop::main().post([self, action] { self->applyRowUpdate(action.get()); });
}

void ZyUITableViewRowProxy::applyRowUpdate(ZyUITableViewAction& action) {
    // The bit is cleared before dispatching, so changes from here on queue a new reload.
    m_dirtyRowFlags.fetch_and(~kRowDirtyBit, std::memory_order_acq_rel);
    // A row that has left its table since asks nothing of it.
    if (RefPtr<ZyUITableView> own = table()) own->dispatchAction(Value(Ref<ZyUITableViewAction>(action)));
}

void ZyUITableViewRowProxy::childWillResize(ZyViewProxy&) {
    // Any resize of a child view reloads the row.
    triggerRowUpdate();
}

void ZyUITableViewRowProxy::contentsWillChange() {
    if (!m_attaching.load()) triggerRowUpdate();
}

// Attaching

void ZyUITableViewRowProxy::windowWillOpen() {
    FlagScope attaching(m_attaching);
    ZyViewProxy::windowWillOpen();
}

void ZyUITableViewRowProxy::willShow() {
    for (const Ref<ZyViewProxy>& child : childrenSnapshot())
        child->setParentVisible(true);
}

void ZyUITableViewRowProxy::triggerAttach() {
    // Does nothing when an attach is already running or a container view exists.
    if (m_attaching.load() || viewAttached()) return;
    FlagScope attaching(m_attaching);
    windowWillOpen();
    willShow();
}

bool ZyUITableViewRowProxy::viewAttached() const {
    std::lock_guard guard(m_cellMutex);
    // The container exists only after configureChildren has run.
    return static_cast<bool>(m_rowContainerView);
}

ui::View* ZyUITableViewRowProxy::parentViewForChild(ZyViewProxy&) {
    // Child views are placed in the container, which is null before configureChildren.
    return rowContainerView();
}

void ZyUITableViewRowProxy::layoutChildrenIfNeeded() {
    // Clears the layout flags and then lays out the children.
    clearLayoutFlags();
    layoutChildren(false);
}

// Heights and widths

RefPtr<URL> ZyUITableViewRowProxy::tableBaseURL() {
    // The table proxy's base URL is used when the row is in a table; otherwise the row's own base
    // URL.
    RefPtr<ZyUITableView> own = table();
    RefPtr<ZyUITableViewProxy> proxy = own ? own->tableProxy() : nullptr;
    RefPtr<URL> base = proxy ? proxy->baseURL() : baseURL();
    return base;
}

RefPtr<Image> ZyUITableViewRowProxy::immediateImage(const Value& value, const URL* base) {
    // Only images the shared loader can give at once are returned. A missing value or one that
    // does not convert to a URL gives null.
    if (value.isNothing()) return nullptr;
    RefPtr<URL> url = ZyUtils::toURL(value, base);
    return url ? ImageLoader::sharedLoader()->loadImmediateImage(url.get()) : nullptr;
}

// A pixel height is used as it is. For auto, the laid-out height for this width is used unless it
// is zero or absent. Otherwise the table's tableRowHeight(0) is used, or 0 when the row has no
// table.
double ZyUITableViewRowProxy::rowHeight(double width) {
    ZyDimension h = height();
    if (h.type == DimensionPixels) return h.value;
    if (h.type == DimensionAuto) {
        float automatic = autoHeightForWidth(static_cast<float>(width)).value_or(0);
        if (automatic != 0) return automatic;
    }
    RefPtr<ZyUITableView> own = table();
    double result = own ? own->tableRowHeight(0) : 0;
    return result;
}

double ZyUITableViewRowProxy::sizeWidthForDecorations(double width, bool forceResizing) {
    // Once children have been configured, the width is returned unchanged unless resizing is
    // forced.
    if (!forceResizing && m_configuredChildren.load()) return width;
    // Only one accessory is subtracted, with the same priority as configureRightSide. For example,
    // width 320 with hasDetail and a right image 24 wide gives 320-33-24=263.
    if (ZyUtils::boolValue(valueForUndefinedKey("hasChild")))
        width -= 20;
    else if (ZyUtils::boolValue(valueForUndefinedKey("hasDetail")))
        width -= 33;
    else if (ZyUtils::boolValue(valueForUndefinedKey("hasCheck")))
        width -= 20;
    RefPtr<URL> base = baseURL();
    if (RefPtr<Image> right = immediateImage(valueForUndefinedKey("rightImage"), base.get()))
        width -= right->size().width;
    if (RefPtr<Image> left = immediateImage(valueForUndefinedKey("leftImage"), base.get()))
        width -= left->size().width;
    return width;
}

// Configuring a cell

void ZyUITableViewRowProxy::initializeTableViewCell(ZyUITableViewCell& cell) {
    // The flag keeps writes made while configuring from queueing reloads. configureChildren comes
    // last.
    FlagScope modifying(m_modifyingRow);
    configureTitle(cell);
    configureSelectionStyle(cell);
    configureLeftSide(cell);
    configureRightSide(cell);
    configureBackground(cell);
    configureIndentionLevel(cell);
    configureChildren(cell);
}

void ZyUITableViewRowProxy::configureTitle(ZyUITableViewCell& cell) {
    ui::Label& label = cell.textLabel();
    std::optional<std::string> title = ZyUtils::stringValue(valueForUndefinedKey("title"));
    // With no title the label is emptied and its colours are left unchanged.
    if (!title) {
        label.setText(std::string());
        return;
    }
    label.setText(*title);
    RefPtr<ZyColor> color = ZyUtils::colorValue(valueForUndefinedKey("color"));
    // Colours that are missing or unusable fall back to black for the text and white for
    // highlighted text.
    label.setTextColor(color && color->color() ? RefPtr<Color>(color->color())
                                               : RefPtr<Color>(Color::blackColor()));
    RefPtr<ZyColor> selected = ZyUtils::colorValue(valueForUndefinedKey("selectedColor"));
    label.setHighlightedTextColor(selected && selected->color() ? RefPtr<Color>(selected->color())
                                                                : RefPtr<Color>(Color::whiteColor()));
}

void ZyUITableViewRowProxy::configureSelectionStyle(ZyUITableViewCell& cell) {
    Value style = valueForUndefinedKey("selectionStyle");
    if (style.isNothing()) {
        RefPtr<ZyUITableView> own = table();
        if (RefPtr<ZyUITableViewProxy> proxy = own ? own->tableProxy() : nullptr)
            style = proxy->valueForUndefinedKey("selectionStyle");
    }
    // The row's style falls back to the table proxy's style and then to 1. The value is clamped to
    // 0..2, so 5 becomes 2.
    int value = ZyUtils::intValue(style, 1);
    cell.setSelectionStyle(static_cast<ui::TableViewCellSelectionStyle>(std::clamp(value, 0, 2)));
}

void ZyUITableViewRowProxy::configureLeftSide(ZyUITableViewCell& cell) {
    RefPtr<URL> base = tableBaseURL();
    RefPtr<Image> image = immediateImage(valueForUndefinedKey("leftImage"), base.get());
    // The image is set only when it differs, but layout is always requested.
    if (cell.imageView().image() != image.get()) cell.imageView().setImage(image);
    cell.setNeedsLayout();
}

void ZyUITableViewRowProxy::configureRightSide(ZyUITableViewCell& cell) {
    ui::TableViewCellAccessory type = ui::TableViewCellAccessory::None;
    // Priority is hasChild, then hasDetail, then hasCheck. A right image becomes the accessory
    // view; without one the accessory view is cleared.
    if (ZyUtils::boolValue(valueForUndefinedKey("hasChild")))
        type = ui::TableViewCellAccessory::DisclosureIndicator;
    else if (ZyUtils::boolValue(valueForUndefinedKey("hasDetail")))
        type = ui::TableViewCellAccessory::DetailDisclosureButton;
    else if (ZyUtils::boolValue(valueForUndefinedKey("hasCheck")))
        type = ui::TableViewCellAccessory::Checkmark;
    cell.setAccessoryType(type);
    RefPtr<URL> base = baseURL();
    RefPtr<Image> image = immediateImage(valueForUndefinedKey("rightImage"), base.get());
    cell.setAccessoryView(image ? RefPtr<ui::View>(ui::ImageView::create(image)) : nullptr);
}

namespace {

// The cell's background or selected background as an image view showing the image.
template <class Get, class Set> void showImageIn(RefPtr<Image> image, Get&& get, Set&& set) {
    // An existing image view is reused; otherwise a new one is made and installed through set.
    auto* view = dynamic_cast<ui::ImageView*>(get());
    if (!view) {
        Ref<ui::ImageView> made = ui::ImageView::create(Rect());
        view = made.ptr();
        set(RefPtr<ui::View>(made));
    }
    if (view->image() != image.get()) view->setImage(image);
}

bool holdsImage(ui::View* view) {
    auto* image = dynamic_cast<ui::ImageView*>(view);
    // True only for an image view that currently shows an image.
    return image && image->image();
}

} // namespace

void ZyUITableViewRowProxy::configureBackground(ZyUITableViewCell& cell) {
    cell.setBackgroundGradient_(
        RefPtr<ZyGradient>(valueForUndefinedKey("backgroundGradient").objectAs<ZyGradient>()));
    cell.setSelectedBackgroundGradient_(
        RefPtr<ZyGradient>(valueForUndefinedKey("selectedBackgroundGradient").objectAs<ZyGradient>()));
    RefPtr<URL> base = tableBaseURL();
    Value backgroundImage = valueForUndefinedKey("backgroundImage");
    // When the key is absent, the background view is removed only if it shows an image, so other
    // background views stay.
    if (!backgroundImage.isNothing()) {
        showImageIn(
            immediateImage(backgroundImage, base.get()), [&] { return cell.backgroundView(); },
            [&](RefPtr<ui::View> v) { cell.setBackgroundView(std::move(v)); });
    } else if (holdsImage(cell.backgroundView())) {
        cell.setBackgroundView(nullptr);
    }
    Value selectedImage = valueForUndefinedKey("selectedBackgroundImage");
    // A selected image takes priority over a selected colour. The view's background colour is
    // cleared and nothing more is done.
    if (!selectedImage.isNothing()) {
        showImageIn(
            immediateImage(selectedImage, base.get()), [&] { return cell.selectedBackgroundView(); },
            [&](RefPtr<ui::View> v) { cell.setSelectedBackgroundView(std::move(v)); });
        cell.selectedBackgroundView()->setBackgroundColor(nullptr);
        return;
    }
    RefPtr<ZyUITableView> own = table();
    bool grouped =
        own && own->existingTableView() && own->existingTableView()->style() == ui::TableViewStyle::Grouped;
    Value colour = valueForUndefinedKey("selectedBackgroundColor");
    // With no colour given: a plain table clears the colour of any selected background view and
    // stops, while a grouped table gets a fixed colour for the cell's selection style.
    if (colour.isNothing()) {
        if (holdsImage(cell.selectedBackgroundView())) cell.setSelectedBackgroundView(nullptr);
        if (!grouped) {
            if (ui::View* selected = cell.selectedBackgroundView()) selected->setBackgroundColor(nullptr);
            return;
        }
        switch (cell.selectionStyle()) {
        case ui::TableViewCellSelectionStyle::Blue:
            colour = Value("#0272ed");
            break;
        case ui::TableViewCellSelectionStyle::Gray:
            colour = Value("#bbb");
            break;
        default:
            colour = Value("#fff");
            break;
        }
    }
    // An existing ZySelectedCellBackgroundView is reused; any other selected view is replaced by a
    // new one.
    auto* background = dynamic_cast<ZySelectedCellBackgroundView*>(cell.selectedBackgroundView());
    if (!background) {
        Ref<ZySelectedCellBackgroundView> made = ZySelectedCellBackgroundView::create();
        background = made.ptr();
        cell.setSelectedBackgroundView(RefPtr<ui::View>(made));
    }
    RefPtr<ZyUITableViewSectionProxy> own_section = section();
    // Position: one row gives Single, row 0 gives Top, the last row gives Bottom, and anything
    // else gives Middle. For a section of 3 rows, row 2 is Bottom. With no section the count is 1,
    // so the result is Single.
    int32_t count = own_section ? own_section->rowCount() : 1;
    int32_t at = row();
    int32_t position = ZySelectedCellBackgroundView::Middle;
    if (count == 1)
        position = ZySelectedCellBackgroundView::Single;
    else if (at == 0)
        position = ZySelectedCellBackgroundView::Top;
    else if (at == count - 1)
        position = ZySelectedCellBackgroundView::Bottom;
    background->setPosition(position);
    background->setFillColor(Webcolor::webColorNamed(colour));
    background->setGrouped(grouped);
}

void ZyUITableViewRowProxy::configureIndentionLevel(ZyUITableViewCell& cell) {
    // A missing indention level reads as 0.
    cell.setIndentationLevel(ZyUtils::intValue(valueForUndefinedKey("indentionLevel"), 0));
}

void ZyUITableViewRowProxy::configureChildren(ZyUITableViewCell& cell) {
    // Set even when there are no children.
    m_configuredChildren.store(true);
    std::vector<Ref<ZyViewProxy>> children = childrenSnapshot();
    if (children.empty()) return;
    ui::View& content = cell.contentView();
    Rect f = content.frame();
    double w = sizeWidthForDecorations(f.width(), false);
    RefPtr<ZyUITableView> own = table();
    double h = own ? own->tableRowHeight(rowHeight(w)) : rowHeight(w);
    // The content frame is only ever shrunk, never enlarged.
    if (h < f.height() || w < f.width()) content.setFrame(Rect(f.x(), f.y(), w, h));
    Size size = content.bounds().size;
    Rect bounds(0, 0, size.width, size.height);
    // The container fills the content bounds, is transparent, and grows with the cell.
    Ref<ZyUITableViewRowContainer> container = ZyUITableViewRowContainer::create(bounds);
    container->setBackgroundColor(Color::clearColor());
    container->setOpaque(false);
    container->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    RefPtr<ZyUITableViewRowContainer> old;
    {
        std::lock_guard guard(m_cellMutex);
        old = std::move(m_rowContainerView);
        m_rowContainerView = container.ptr();
    }
    // For each child: its sandbox bounds are matched to the container, its view is fetched between
    // setReproxying calls, touches in its whole subtree are sent to the content view, and the view
    // is added to the container.
    for (const Ref<ZyViewProxy>& child : children) {
        if (child->sandboxBounds() != bounds) child->setSandboxBounds(bounds);
        child->windowWillOpen();
        child->setReproxying(true);
        ZyUIView& view = child->view();
        redelegateViews(child.get(), content);
        container->addSubview(Ref<ui::View>(view));
        child->setReproxying(false);
    }
    willEnqueue();
    // The container joins the content view only after every child is in it.
    content.addSubview(Ref<ui::View>(container));
}

void ZyUITableViewRowProxy::clearTableRowCell(ui::TableViewCell& cell) {
    // Only the first container found is removed. keep holds it alive while it leaves its
    // superview.
    for (const Ref<ui::View>& sub : cell.contentView().subviews()) {
        if (dynamic_cast<ZyUITableViewRowContainer*>(sub.ptr())) {
            Ref<ui::View> keep = sub;
            keep->removeFromSuperview();
            return;
        }
    }
}

void ZyUITableViewRowProxy::redelegateViews(ZyViewProxy& child, ui::View& view) {
    // A child without an existing view is skipped, but its children are still visited.
    if (RefPtr<ZyUIView> own = child.existingView()) own->setTouchDelegate(&view);
    for (const Ref<ZyViewProxy>& grandchild : child.childrenSnapshot())
        redelegateViews(grandchild.get(), view);
}

// Events

Ref<Dictionary> ZyUITableViewRowProxy::createEventObject(const Value& object) {
    // The given dictionary is copied, so the caller's dictionary is not changed.
    Ref<Dictionary> event = object.isDictionary() ? object.dictionary().copy() : Dictionary::create();
    RefPtr<ZyUITableView> own = table();
    int32_t index = 0;
    if (own) {
        Ref<ZyUITableViewRowProxy> self(*this);
        // The model is the main thread's.
        RunLoop::main().performAndWait([&] { index = own->indexForRow(*self); });
    }
    event->set("index", Value(index));
    if (RefPtr<ZyUITableViewSectionProxy> s = section()) event->set("section", Value(s));
    event->set("row", Value(Ref<ZyUITableViewRowProxy>(*this)));
    event->set("rowData", Value(Ref<ZyUITableViewRowProxy>(*this)));
    // detail and searchMode are always false here.
    event->set("detail", Value(false));
    event->set("searchMode", Value(false));
    return event;
}

void ZyUITableViewRowProxy::fireEventWithSource(const std::string& type, const Value& object,
                                                const Value& source, bool propagate) {
    Value given = object;
    // The event object is enriched only when the row is not the event's own source.
    if (source.object() != this) given = Value(createEventObject(object));
    Ref<ZyUITableViewRowProxy> self(*this);
    // The event type is also passed to the current cell on the main thread.
    RunLoop::main().runOrPost([self, type] {
        if (RefPtr<ZyUITableViewCell> cell = self->callbackCell()) cell->handleEvent(type);
    });
    ZyViewProxy::fireEventWithSource(type, given, source, propagate);
}

Ref<ZyViewProxy> ZyUITableViewRowProxy::touchedViewProxyInCell(ZyUITableViewCell& cell, Point& point) {
    // The point starts as the cell's hit point. It is overwritten by each container visited, and
    // the first container with a hit target wins; otherwise the row itself is returned.
    point = cell.hitPoint();
    std::vector<Ref<ui::View>> subviews = cell.contentView().subviews();
    for (const Ref<ui::View>& sub : subviews) {
        auto* container = dynamic_cast<ZyUITableViewRowContainer*>(sub.ptr());
        if (!container) continue;
        RefPtr<ZyViewProxy> target = container->hitTarget();
        point = container->hitPoint();
        if (target) return target.releaseNonNull();
    }
    return Ref<ZyViewProxy>(*this);
}

} // namespace zy
