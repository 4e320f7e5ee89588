/*
 * The script's side of an image view. It records the picture or URL the script gives, and sends
 * the sequence controls to the native view on the main thread. It runs the view's one remote load
 * through the shared image loader and keeps the encoded bytes of the shown remote picture so it
 * can be read again. A loader reply counts only if it is for the current request. Only a reply
 * with status zero or 2xx, while the view is attached, reaches the view. Layout asks the view for
 * its auto size by waiting on the main thread, and each teardown path stops a playing sequence
 * before the base class runs.
 */
#include "Classes/widgets/ZyUIImageViewProxy.h"

#include "Classes/runtime/ClassKinds.h"
#include "Classes/runtime/ZyUtils.h"
#include "Classes/services/ZyBlob.h"
#include "Classes/services/ZyFile.h"
#include "Classes/view/ImageLoader.h"
#include "Classes/view/LayoutConstraint.h"
#include "Classes/widgets/ZyUIImageView.h"
#include "platform/base/ClassRegistry.h"
#include "platform/base/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/View.h"

namespace zy {

// The registered addLoadDelegate has an empty body, so scripts can call it but it does nothing.
ZY_REGISTER_CLASS(ZyUIImageViewProxy, [](ClassBuilder<ZyUIImageViewProxy>& c) {
    c.method("setImage:", &ZyUIImageViewProxy::setImage)
        .method("start:", &ZyUIImageViewProxy::start)
        .method("pause:", &ZyUIImageViewProxy::pause)
        .method("stop:", &ZyUIImageViewProxy::stop)
        .method("toBlob:", &ZyUIImageViewProxy::toBlob)
        .method("addLoadDelegate:", &ZyUIImageViewProxy::addLoadDelegate)
        .kind(KindProxy)
        .defaultFactory();
})

ZyUIImageViewProxy::ZyUIImageViewProxy() = default;

void ZyUIImageViewProxy::configure() {
    ZyViewProxy::configure();
    // Seeds the three sequence flags as false, so scripts read false before any of them is set.
    for (const char* key : {"animating", "paused", "reverse"})
        replaceValue(Value(false), key, false);
}

RefPtr<ZyUIImageView> ZyUIImageViewProxy::imageView() const {
    RefPtr<ZyUIView> own = existingView();
    // Null when there is no view yet or the view is of another class.
    return RefPtr<ZyUIImageView>(dynamic_cast<ZyUIImageView*>(own.get()));
}

void ZyUIImageViewProxy::setImage(const Value& value) {
    // Clears the "load" record first, so a value equal to the last one still fires "load" again.
    forgetLoad();
    Value given = value;
    // An empty string counts as no picture and clears the image, the same as giving nothing.
    if (given.isString() && given.string().empty()) given = Value();
    replaceValue(sanitizeURL(given), "image", true);
}

namespace {

// The view's part on the main thread; from another thread it goes there without waiting.
template <class Fn> void onView(ZyUIImageViewProxy& proxy, Fn&& fn) {
    // The strong reference keeps the proxy alive until the posted call runs. The view is looked up
    // only then, so a view gone by that time gets nothing.
    Ref<ZyUIImageViewProxy> self(proxy);
    RunLoop::main().runOrPost([self, fn = std::forward<Fn>(fn)] {
        if (RefPtr<ZyUIView> view = self->existingView())
            if (auto* image = dynamic_cast<ZyUIImageView*>(view.get())) fn(*image);
    });
}

} // namespace

void ZyUIImageViewProxy::start(const Value&) {
    onView(*this, [](ZyUIImageView& view) { view.start(); });
}

void ZyUIImageViewProxy::pause(const Value&) {
    onView(*this, [](ZyUIImageView& view) { view.pause(); });
}

void ZyUIImageViewProxy::stop(const Value&) {
    // Unlike start and pause, stop captures the view at call time (see stopSequence) and does
    // nothing for an unattached proxy.
    if (viewAttached()) stopSequence();
}

void ZyUIImageViewProxy::stopSequence() {
    // The view as it is now: teardown lets go of it before a posted call would run.
    RefPtr<ZyUIImageView> view = imageView();
    if (!view) return;
    RunLoop::main().runOrPost([view = std::move(view)] { view->stop(); });
}

Value ZyUIImageViewProxy::toBlob(const Value&) {
    // Tries "image" first, then "url". A blob is returned as it is and a file object gives its own
    // blob, so neither is decoded.
    Value given = valueForUndefinedKey("image");
    if (given.isNothing()) given = valueForUndefinedKey("url");
    if (given.isNothing()) return Value();
    if (given.objectAs<ZyBlob>()) return given;
    if (auto* file = given.objectAs<ZyFile>()) return file->blob();
    RefPtr<URL> base = baseURL();
    RefPtr<URL> url = ZyUtils::toURL(given, base.get());
    // A value that makes no URL gives undefined rather than an error.
    if (!url) return Value();
    Ref<ImageLoader> loader = ImageLoader::sharedLoader();
    RefPtr<Image> image;
    // The picture the view shows, read whole from its own bytes: no network, and no newer
    // picture the server gave another view meanwhile.
    if (ImageByteCache::Bytes shown = shownBytes(url->absoluteString())) image = loader->decodeBytes(*shown);
    if (!image) image = loader->cachedImage(url.get(), Size{});
    // Never fetched on the main thread, which the loader refuses.
    if (!image && !RunLoop::isMainThread()) image = loader->loadRemote(url.get());
    if (!image) return Value();
    // Of no page: the blob goes with its last holder, not with the page.
    Ref<ZyBlob> blob = ZyProxy::make<ZyBlob>(nullptr);
    blob->initWithImage(image);
    return Value(blob);
}

// The remote load

void ZyUIImageViewProxy::startImageLoad(const URL& url, Size wanted, bool onScreen,
                                        ImageByteCache::Bytes bytes) {
    // Only one request is current. Replies to a cancelled or older request fail the pointer checks
    // in imageLoadSuccess and imageLoadFailed and are dropped.
    cancelPendingImageLoads();
    Value hires = valueForUndefinedKey("hires");
    // The hires flag goes to the loader only when true, wrapped in an info dictionary; otherwise
    // info is empty.
    Value info = ZyUtils::boolValue(hires, false) ? Value(Dictionary::create({{"hires", hires}})) : Value();
    m_urlRequest = ImageLoader::sharedLoader()
                       ->loadImage(Ref<URL>(const_cast<URL&>(url)), this, info, wanted, std::move(bytes))
                       .ptr();
    m_urlRequest->setOnScreen(onScreen);
}

void ZyUIImageViewProxy::setShownBytes(std::string url, ImageByteCache::Bytes bytes) {
    // Declared before the guard, so the old bytes are destroyed after the lock is released.
    ImageByteCache::Bytes previous; // freed outside the lock
    std::lock_guard guard(m_shownMutex);
    m_shownURL = std::move(url);
    previous = std::exchange(m_shownBytes, std::move(bytes));
}

ImageByteCache::Bytes ZyUIImageViewProxy::shownBytes(const std::string& url) const {
    std::lock_guard guard(m_shownMutex);
    return url == m_shownURL ? m_shownBytes : nullptr;
}

bool ZyUIImageViewProxy::takeLoad(const Value& given) {
    std::lock_guard guard(m_shownMutex);
    // Example: takeLoad("a.png") gives true, and a second takeLoad("a.png") gives false. After
    // forgetLoad, or for "b.png", it gives true again.
    if (!m_loadFiredFor.isNothing() && m_loadFiredFor.equals(given)) return false;
    m_loadFiredFor = given;
    return true;
}

void ZyUIImageViewProxy::forgetLoad() {
    std::lock_guard guard(m_shownMutex);
    m_loadFiredFor = Value();
}

void ZyUIImageViewProxy::cancelPendingImageLoads() {
    // Moved out first, so m_urlRequest is already null while cancel runs.
    if (RefPtr<ImageLoaderRequest> request = std::move(m_urlRequest)) request->cancel();
    m_urlRequest = nullptr;
}

void ZyUIImageViewProxy::logLoadFailure(const std::string& url, const std::string& error) {
    log("[ERROR] Failed to load image: %@, Error: %@", url, error);
}

void ZyUIImageViewProxy::imageLoadSuccess(ImageLoaderRequest& request, Image& image) {
    // A reply to a request that is no longer current is ignored.
    if (&request != m_urlRequest.get()) return;
    // Clearing m_urlRequest may drop the last reference, so the request is held until this call
    // ends.
    Ref<ImageLoaderRequest> keep(request);
    m_urlRequest = nullptr;
    // A reply that is not a success is no picture of the URL, whatever its body shows.
    int status = request.status();
    // Status 0 is taken as success. Example: 204 passes, while 304 or 404 is logged as a failure
    // and shown nowhere.
    if (status != 0 && (status < 200 || status >= 300)) {
        logLoadFailure(request.url().absoluteString(), "HTTP status " + std::to_string(status));
        return;
    }
    // With no attached view the picture is dropped, even though the request has been used up.
    if (!viewAttached()) return;
    if (RefPtr<ZyUIImageView> view = imageView()) view->imageLoadSuccess(request, image);
}

void ZyUIImageViewProxy::imageLoadFailed(ImageLoaderRequest& request, const ImageLoadError& error) {
    if (&request != m_urlRequest.get()) return;
    Ref<ImageLoaderRequest> keep(request);
    m_urlRequest = nullptr;
    logLoadFailure(request.url().absoluteString(), error.localizedDescription);
}

// Layout

std::vector<std::string> ZyUIImageViewProxy::keySequence() const {
    // Width is laid out before height.
    return {"width", "height"};
}

std::optional<float> ZyUIImageViewProxy::autoWidthForWidth(float) {
    float result = 0;
    Ref<ZyUIImageViewProxy> self(*this);
    // Blocks the caller until the main thread runs the block, so capturing by reference is sound.
    // Without a view the result stays 0.
    RunLoop::main().performAndWait([&] {
        if (RefPtr<ZyUIImageView> view = self->imageView()) result = view->autoWidth();
    });
    return result;
}

std::optional<float> ZyUIImageViewProxy::autoHeightForWidth(float) {
    float result = 0;
    Ref<ZyUIImageViewProxy> self(*this);
    RunLoop::main().performAndWait([&] {
        if (RefPtr<ZyUIImageView> view = self->imageView()) result = view->autoHeight();
    });
    return result;
}

std::optional<unsigned> ZyUIImageViewProxy::verifyAutoresizing(unsigned mask) {
    LayoutConstraint c = layoutProperties();
    // Each side laid out as auto also gets the matching flexible flag, on top of the flags passed
    // in.
    if (c.width.type == DimensionAuto) mask |= ui::AutoresizingFlexibleWidth;
    if (c.height.type == DimensionAuto) mask |= ui::AutoresizingFlexibleHeight;
    return mask;
}

// Lifecycle: a playing sequence stops first.

void ZyUIImageViewProxy::destroy() {
    // Stops first, while the base class still holds the view.
    stopSequence();
    ZyViewProxy::destroy();
}

void ZyUIImageViewProxy::windowWillClose() {
    stopSequence();
    ZyViewProxy::windowWillClose();
}

void ZyUIImageViewProxy::viewWillDetach() {
    stopSequence();
    ZyViewProxy::viewWillDetach();
}

} // namespace zy
