/*
 * Builds a platform bar item for a button proxy and keeps it in step with the proxy. initWithProxy
 * has makeItem choose the kind of item from the proxy's properties. It then wires taps to clicked
 * through weak references and becomes the proxy's model delegate. Property changes arrive in
 * propertyChanged, which runs the matching setter on the main thread. The setters hand the value
 * to the custom view's own setter when there is a custom view, else they change the item.
 */
#include "Classes/widgets/ZyUINavBarButton.h"

#include "Classes/runtime/ZyUtils.h"
#include "Classes/services/ZyBlob.h"
#include "Classes/view/ImageLoader.h"
#include "Classes/view/ZyButtonUtil.h"
#include "Classes/view/ZyUIView.h"
#include "Classes/widgets/ZyUIButton.h"
#include "Classes/widgets/ZyUIButtonProxy.h"
#include "platform/base/ClassRegistry.h"
#include "platform/base/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/BarButtonItem.h"

namespace zy {

ZY_REGISTER_CLASS(ZyUINavBarButton, [](ClassBuilder<ZyUINavBarButton>& c) {
    c.method("setTitle_:", &ZyUINavBarButton::setTitle_)
        .method("setWidth_:", &ZyUINavBarButton::setWidth_)
        .method("setEnabled_:", &ZyUINavBarButton::setEnabled_)
        .method("setImage_:", &ZyUINavBarButton::setImage_);
})

namespace {

RefPtr<Image> barImage(ZyUIButtonProxy& proxy, const Value& value) {
    RefPtr<URL> base = proxy.baseURL();
    RefPtr<URL> url = ZyUtils::toURL(value, base.get());
    if (!url) return nullptr;
    // Loads at once, not asynchronously, and unwraps the stretchable image. Null when the value
    // makes no URL or the loader has no image.
    RefPtr<StretchableImage> image = ImageLoader::sharedLoader()->loadImmediateStretchableImage(url.get());
    return image ? RefPtr<Image>(&image->image()) : nullptr;
}

// The size a proxy's own view takes on a bar: its layout, with unset sides fitted.
Size barViewSize(ZyUIButtonProxy& proxy) {
    LayoutConstraint c = proxy.layoutProperties();
    // Unset sides become auto, so they fit the content; sides the layout sets are kept.
    if (c.width.type == DimensionUndefined) c.width = ZyDimension{DimensionAuto, 0};
    if (c.height.type == DimensionUndefined) c.height = ZyDimension{DimensionAuto, 0};
    return SizeFromLayout(c, &proxy, 0, 0, nullptr);
}

} // namespace

Ref<ZyUINavBarButton> ZyUINavBarButton::initWithProxy(ZyUIButtonProxy& proxy) {
    RefPtr<ZyUIView> activityDelegate;
    // makeItem fills activityDelegate only when it wraps an activity indicator.
    Ref<ui::BarButtonItem> item = makeItem(proxy, activityDelegate);
    Ref<ZyUINavBarButton> button = adoptRef(new ZyUINavBarButton(proxy, item));
    button->m_activityDelegate = std::move(activityDelegate);
    // The weak reference means the item's action never keeps the button alive, and a tap after the
    // button has gone does nothing.
    WeakPtr<ZyUINavBarButton> weak(button.ptr());
    item->setAction([weak](ui::BarButtonItem&) {
        if (RefPtr<ZyUINavBarButton> self = weak.lock()) self->clicked();
    });
    // A plain platform control used as the custom view gets its own touch-up target, which also
    // calls clicked. ZyUIView custom views get no target here.
    if (auto* control = dynamic_cast<ui::Control*>(item->customView());
        control && !dynamic_cast<ZyUIView*>(control)) {
        control->addTarget(button.ptr(), ui::ControlEventTouchUpInside,
                           [weak](ui::Control&, ui::ControlEvent, const ui::Touch*) {
                               if (RefPtr<ZyUINavBarButton> self = weak.lock()) self->clicked();
                           });
    }
    // The item starts with the proxy's width.
    item->setWidth(ZyUtils::floatValue(proxy.valueForUndefinedKey("width")));
    // As the model delegate, the button receives the proxy's property changes in propertyChanged.
    proxy.setModelDelegate(RefPtr<Object>(button.ptr()));
    Value enabled = proxy.valueForUndefinedKey("enabled");
    // Enabled is applied only when the proxy has it set; otherwise the item keeps its default.
    if (!enabled.isNothing()) button->setEnabled_(enabled);
    return button;
}

Ref<ui::BarButtonItem> ZyUINavBarButton::makeItem(ZyUIButtonProxy& proxy,
                                                  RefPtr<ZyUIView>& activityDelegate) {
    // Choice order: systemButton, then backgroundImage, then image, then title.
    Value system = proxy.valueForUndefinedKey("systemButton");
    if (!system.isNothing()) {
        int id = ZyUtils::intValue(system);
        RefPtr<ui::View> control = ZyButtonUtil::systemButtonWithType(id);
        // An id with no system control becomes a system bar item of that same id.
        if (!control) return ui::BarButtonItem::createWithSystemItem(id);
        if (dynamic_cast<ui::ActivityIndicator*>(control.get())) {
            Size size = control->frame().size;
            // The indicator is wrapped in a ZyUIView of its own size. Example: a 20 by 20
            // indicator gets a 20 by 20 wrapper and is centred at (10, 10).
            Ref<ZyUIView> wrapper = adoptRef(new ZyUIView(Rect(Point{}, size)));
            wrapper->setProxy(&proxy);
            wrapper->addSubview(Ref<ui::View>(*control));
            control->setCenter(Point{size.width / 2, size.height / 2});
            activityDelegate = wrapper.ptr();
            return ui::BarButtonItem::createWithCustomView(wrapper);
        }
        return ui::BarButtonItem::createWithCustomView(Ref<ui::View>(*control));
    }
    int style = ZyUtils::intValue(proxy.valueForUndefinedKey("style"));
    if (!proxy.valueForUndefinedKey("backgroundImage").isNothing()) {
        ZyUIView& own = proxy.view();
        // A background image uses the proxy's own view, sized by barViewSize, as the custom view.
        own.setFrame(Rect(Point{}, barViewSize(proxy)));
        return ui::BarButtonItem::createWithCustomView(Ref<ui::View>(own));
    }
    Value image = proxy.valueForUndefinedKey("image");
    if (!image.isNothing()) return ui::BarButtonItem::createWithImage(barImage(proxy, image), style);
    // A missing title gives an empty string.
    return ui::BarButtonItem::create(ZyUtils::stringValue(proxy.valueForUndefinedKey("title")).value_or(""),
                                     style);
}

ZyUINavBarButton::ZyUINavBarButton(ZyUIButtonProxy& proxy, Ref<ui::BarButtonItem> item)
    : m_proxy(&proxy), m_item(std::move(item)) {}

ZyUINavBarButton::~ZyUINavBarButton() {
    // Removes whatever target this button added to a custom control in initWithProxy.
    if (auto* control = dynamic_cast<ui::Control*>(m_item->customView())) control->removeTarget(this);
}

RefPtr<ZyUIButtonProxy> ZyUINavBarButton::proxy() const {
    // The lock pairs reads of the weak proxy with detachProxy.
    std::lock_guard guard(m_proxyMutex);
    return m_proxy.lock();
}

void ZyUINavBarButton::detachProxy() {
    std::lock_guard guard(m_proxyMutex);
    m_proxy = WeakPtr<ZyUIButtonProxy>();
}

void ZyUINavBarButton::propertyChanged(const std::string& key, const Value&, const Value& newValue,
                                       ZyProxy&) {
    // Only these four keys have setters; any other key is ignored.
    void (ZyUINavBarButton::*setter)(const Value&) = nullptr;
    if (key == "title")
        setter = &ZyUINavBarButton::setTitle_;
    else if (key == "image")
        setter = &ZyUINavBarButton::setImage_;
    else if (key == "width")
        setter = &ZyUINavBarButton::setWidth_;
    else if (key == "enabled")
        setter = &ZyUINavBarButton::setEnabled_;
    if (!setter) return;
    // Null is turned into nothing, so each setter treats it as unset.
    Value value = newValue.isNull() ? Value() : newValue;
    Ref<ZyUINavBarButton> self(*this);
    // The strong reference keeps the button alive until the setter runs on the main thread.
    RunLoop::main().runOrPost([self, setter, value] { (self.ptr()->*setter)(value); });
}

bool ZyUINavBarButton::sendToCustomView(const std::string& selector, const Value& value) {
    ui::View* custom = m_item->customView();
    if (!custom) return false;
    // A custom view that has no such setter ignores the change.
    if (const MethodInfo* setter = custom->classInfo().method(selector)) setter->invoke(*custom, &value, 1);
    return true;
}

void ZyUINavBarButton::setTitle_(const Value& value) {
    if (sendToCustomView("setTitle_:", value)) return;
    m_item->setTitle(ZyUtils::stringValue(value).value_or(""));
}

void ZyUINavBarButton::setWidth_(const Value& value) {
    if (sendToCustomView("setWidth_:", value)) return;
    m_item->setWidth(ZyUtils::floatValue(value));
}

void ZyUINavBarButton::setEnabled_(const Value& value) {
    // Enabled goes only to a ZyUIButton custom view; any other custom view falls through to the
    // item.
    if (auto* custom = dynamic_cast<ZyUIButton*>(m_item->customView())) {
        custom->setEnabled_(value);
        return;
    }
    m_item->setEnabled(ZyUtils::boolValue(value));
}

void ZyUINavBarButton::setImage_(const Value& value) {
    if (sendToCustomView("setImage_:", value)) return;
    RefPtr<Image> image;
    // Accepts a blob, a string resolved against the proxy's base URL, or an Image. Nothing, or an
    // image that fails to load, clears the item's image.
    if (auto* blob = value.objectAs<ZyBlob>()) {
        image = blob->image();
    } else if (value.isString()) {
        RefPtr<ZyUIButtonProxy> own = proxy();
        RefPtr<URL> base = own ? own->baseURL() : nullptr;
        image = ZyUtils::image(value, base.get());
    } else if (auto* given = value.objectAs<Image>()) {
        image = RefPtr<Image>(given);
    } else if (!value.isNothing()) {
        // Any other type is logged and leaves the item as it was.
        std::string type = value.object() ? value.object()->className() : value.typeName();
        log("[ERROR] %@",
            ZyProxy::exceptionMessage("Unexpected object of type " + type + " provided for image", "", ""));
        return;
    }
    m_item->setImage(image);
}

void ZyUINavBarButton::clicked() {
    RefPtr<ZyUIButtonProxy> own = proxy();
    // Fires only when the proxy still exists and has click listeners.
    if (own && own->hasListeners("click")) own->fireEvent("click", Value(), true);
}

} // namespace zy
