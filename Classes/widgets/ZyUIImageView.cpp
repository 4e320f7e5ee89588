#include "Classes/widgets/ZyUIImageView.h"

#include "Classes/runtime/ClassKinds.h"
#include "Classes/runtime/OperationQueue.h"
#include "Classes/runtime/ZyUtils.h"
#include "Classes/services/ZyBlob.h"
#include "Classes/services/ZyFile.h"
#include "Classes/view/ImageLoader.h"
#include "Classes/view/LayoutConstraint.h"
#include "Classes/widgets/ZyUIImageViewProxy.h"
#include "platform/base/ClassRegistry.h"
#include "platform/base/Log.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/RunLoop.h"
#include "platform/render/ImageResize.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Window.h"

#include <chrono>
#include <cmath>

namespace zy {

// Exposes the setters to scripts under their selector names, marks the class as a view kind and
// lets the registry build it with the default constructor.
ZY_REGISTER_CLASS(ZyUIImageView, [](ClassBuilder<ZyUIImageView>& c) {
    c.method("setImage_:", &ZyUIImageView::setImage_)
        .method("setUrl_:", &ZyUIImageView::setUrl_)
        .method("setImages_:", &ZyUIImageView::setImages_)
        .method("setDuration_:", &ZyUIImageView::setDuration_)
        .method("setRepeatCount_:", &ZyUIImageView::setRepeatCount_)
        .method("setReverse_:", &ZyUIImageView::setReverse_)
        .method("setWidth_:", &ZyUIImageView::setWidth_)
        .method("setHeight_:", &ZyUIImageView::setHeight_)
        .kind(KindView)
        .defaultFactory();
})

namespace {

// Name used in messages: an object's class name, else the value's type name.
std::string classNameOf(const Value& value) {
    if (Object* object = value.object()) return object->className();
    return value.typeName();
}

// A pixel side with a nonzero value is taken as is, a nonzero percent is multiplied by the natural
// side, and anything else, including a zero value, falls back to the natural side; a width of 120
// pixels gives 120 whatever the natural width.
float sideTarget(const ZyDimension& d, float natural) {
    if (d.type == DimensionPixels && d.value != 0) return d.value;
    if (d.type == DimensionPercent && d.value != 0) return d.value * natural;
    return natural;
}

// Same size as the bounds but at the origin, so subviews fill this view in its own coordinates.
Rect fill(const Rect& bounds) {
    return Rect(0, 0, bounds.width(), bounds.height());
}

} // namespace

ZyUIImageView::ZyUIImageView() = default;

// The frame timer repeats on the main run loop, so it is invalidated here to keep it from firing
// once the view is gone.
ZyUIImageView::~ZyUIImageView() {
    if (m_timer) m_timer->invalidate();
}

// Null when there is no proxy or it is of another class, so every caller checks the result.
RefPtr<ZyUIImageViewProxy> ZyUIImageView::imageProxy() const {
    RefPtr<ZyProxy> own = proxy();
    return RefPtr<ZyUIImageViewProxy>(dynamic_cast<ZyUIImageViewProxy*>(own.get()));
}

// The proxy's "hires" flag, false when unset; it doubles wantedSize and, on a retina display,
// selects scale 2 in scaleImageIfRequired.
bool ZyUIImageView::hires() const {
    return ZyUtils::boolValue(proxyValueForKey("hires"), false);
}

// Nothing is sent without a proxy or without listeners for the name; null fields become an empty
// value.
void ZyUIImageView::fireEvent(const std::string& name, RefPtr<Dictionary> fields) {
    RefPtr<ZyUIImageViewProxy> own = imageProxy();
    if (own && own->hasListeners(name)) own->fireEvent(name, fields ? Value(fields) : Value());
}

void ZyUIImageView::fireLoad(const char* state) {
    fireEvent("load", Dictionary::create({{"state", Value(state)}}));
}

// The proxy's takeLoad decides for the given value whether the "load" event with state "url" is
// still due, so the several paths that show the same value go through this one gate.
void ZyUIImageView::fireLoadOnce(const Value& given) {
    RefPtr<ZyUIImageViewProxy> own = imageProxy();
    if (own && own->takeLoad(given)) fireLoad("url");
}

// Only strings and URL objects count; they are resolved against the proxy's base URL, and a file
// URL or a failed resolution gives null, so blobs, files and local paths are never remote.
RefPtr<URL> ZyUIImageView::remoteURL(const Value& value) const {
    if (!value.isString() && !value.objectAs<URL>()) return nullptr;
    RefPtr<ZyProxy> own = proxy();
    RefPtr<URL> base = own ? own->baseURL() : nullptr;
    RefPtr<URL> url = ZyUtils::toURL(value, base.get());
    return url && !url->isFileURL() ? url : nullptr;
}

// The views

ui::ImageView& ZyUIImageView::ensureImageView() {
    // Created on first use at full bounds, growing with the view and fitting the picture by
    // aspect, then added as a subview once.
    if (!m_imageView) {
        m_imageView = ui::ImageView::create(fill(bounds()));
        m_imageView->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
        m_imageView->setContentMode(ui::ContentMode::ScaleAspectFit);
        addSubview(Ref<ui::View>(*m_imageView));
    }
    return *m_imageView;
}

// Holder of the sequence frames, created on first use and removed again by setImages_ when it is
// given nothing.
ui::View& ZyUIImageView::ensureContainer() {
    if (!m_container) {
        m_container = ui::View::create(fill(bounds()));
        m_container->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
        addSubview(Ref<ui::View>(*m_container));
    }
    return *m_container;
}

// Forgetting m_previous matters: timerFired hides it, and it would otherwise point at a frame no
// longer shown.
void ZyUIImageView::emptyContainer() {
    for (const Ref<ui::View>& frame : m_frames)
        frame->removeFromSuperview();
    m_frames.clear();
    m_previous = nullptr;
}

// Resets only what a single picture shows; pending loads are left to cancelPendingImageLoads,
// which callers run next to this.
void ZyUIImageView::clearPicture() {
    if (m_imageView) m_imageView->setImage(nullptr);
    m_given = Value();
    if (m_placeholderView) m_placeholderView->removeFromSuperview();
    m_placeholderView = nullptr;
    m_placeholderURL = nullptr;
}

// Alpha is forced to 1 because setURLImageOnUIThread leaves the view at 0 while its fade runs, and
// a newer picture must not stay invisible.
void ZyUIImageView::showPicture(RefPtr<Image> image, std::string source) {
    ui::ImageView& view = ensureImageView();
    view.setAlpha(1);
    view.setImage(std::move(image), std::move(source));
}

// Frames live in the container, not in this view, so they are resized in a second loop besides the
// direct subviews.
void ZyUIImageView::frameSizeChanged(const Rect&, const Rect& bounds) {
    Rect r = fill(bounds);
    for (const Ref<ui::View>& sub : subviews())
        sub->setFrame(r);
    for (const Ref<ui::View>& frame : m_frames)
        frame->setFrame(r);
}

void ZyUIImageView::didMoveToWindow() {
    ZyUIView::didMoveToWindow();
    RefPtr<ZyUIImageViewProxy> own = imageProxy();
    if (!own) return;
    // Leaving the window: the load is cancelled and remembered, and a shown remote picture is let
    // go; both come back on the next call with a window.
    if (!window()) {
        // Out of sight (a row scrolled away, a window closed) a load would only hold a transfer
        // slot and a decoder that pictures on screen wait for.
        if (m_loadingURL && own->urlRequest()) {
            own->cancelPendingImageLoads();
            m_loadDropped = true;
        }
        // A remote picture gives its memory back, and its bytes to the loader's bounded keeping:
        // the cache or those bytes show it again without the network while they are at hand.
        if (!m_placeholderLoading && m_imageView && m_imageView->image() && remoteURL(m_given)) {
            m_imageView->setImage(nullptr);
            m_pictureDropped = true;
            // The proxy stops holding the bytes, leaving them to the loader, whose cache
            // restorePicture consults first.
            own->setShownBytes({}, nullptr);
        }
        return;
    }
    // Restoring first can itself set m_loadingURL and start a load, which clears m_loadDropped, so
    // the checks below then only mark that load on screen.
    if (m_pictureDropped) restorePicture();
    if (!m_loadingURL) return;
    // A load cancelled while away starts again; one still running is just flagged as on screen to
    // the loader.
    if (m_loadDropped)
        startLoad();
    else if (ImageLoaderRequest* request = own->urlRequest())
        request->setOnScreen(true);
}

void ZyUIImageView::restorePicture() {
    // A running load will show the picture itself, so only a view with no load in flight reads the
    // cache or starts one.
    m_pictureDropped = false;
    RefPtr<URL> url = remoteURL(m_given);
    if (!url || m_loadingURL) return;
    Ref<ImageLoader> loader = ImageLoader::sharedLoader();
    // The cache is asked at the size with percentages resolved; a hit shows at once and keeps the
    // loader's bytes on the proxy.
    if (RefPtr<Image> image = loader->cachedImage(url.get(), wantedSize(true))) {
        if (RefPtr<ZyUIImageViewProxy> own = imageProxy())
            own->setShownBytes(url->absoluteString(), loader->bytesFor(url.get()));
        showPicture(image, url->absoluteString());
        return;
    }
    // A cache miss goes back to the network through startLoad.
    m_loadingURL = url;
    startLoad();
}

float ZyUIImageView::autoWidth() const {
    // Preference order: the natural size, then a fixed positive pixel width, then the container's
    // width, else 0.
    if (m_autoWidth > 0) return m_autoWidth;
    if (m_width.type == DimensionPixels && m_width.value > 0) return m_width.value;
    if (m_container) return static_cast<float>(m_container->bounds().width());
    return 0;
}

float ZyUIImageView::autoHeight() const {
    // Same order as autoWidth, for the height.
    if (m_autoHeight > 0) return m_autoHeight;
    if (m_height.type == DimensionPixels && m_height.value > 0) return m_height.value;
    if (m_container) return static_cast<float>(m_container->bounds().height());
    return 0;
}

// Sizes

Size ZyUIImageView::wantedSize(bool percentOfNatural) const {
    // Pixels as given; a percent is resolved against the natural side only when asked, and
    // otherwise, like an undefined side, gives 0. A width of 100 pixels with no height, under
    // hires, gives {200, 0}.
    auto side = [&](const ZyDimension& d, float natural) -> double {
        if (d.type == DimensionPixels) return d.value;
        if (percentOfNatural && d.type == DimensionPercent) return d.value * natural;
        return 0;
    };
    // The natural sides come from whichever path last learned the picture's full size.
    Size size{side(m_width, m_autoWidth), side(m_height, m_autoHeight)};
    if (hires()) size = Size{size.width * 2, size.height * 2};
    return size;
}

RefPtr<Image> ZyUIImageView::scaleImageIfRequired(RefPtr<Image> image, bool* refused) const {
    if (!image) return nullptr;
    // With neither side set the picture keeps its own size and the very object passed in is
    // returned.
    if (m_width.type == DimensionUndefined && m_height.type == DimensionUndefined) return image;
    Size own = image->size();
    // Unset sides fall back to the natural size, and a natural side of 0 to the image's own; an
    // 800x600 image with natural size 800x600 and a width of 400 pixels is resized to 400x600.
    double w = sideTarget(m_width, m_autoWidth), h = sideTarget(m_height, m_autoHeight);
    if (w == 0) w = own.width;
    if (h == 0) h = own.height;
    // Already at the target size: no copy is made.
    if (w == own.width && h == own.height) return image;
    double scale = hires() && ZyUtils::isRetinaDisplay() ? 2.0 : 1.0;
    RefPtr<Image> resized = resizeImage(*image, Size{w, h}, scale);
    // The refusal is reported only when the caller asks; a failed resize still returns the
    // original image.
    if (refused) *refused = !resized;
    return resized ? resized : image;
}

void ZyUIImageView::setWidth_(const Value& value) {
    // Each side setter re-reads or rescales what is shown through rescale.
    m_width = DimensionFromValue(value);
    rescale();
}

void ZyUIImageView::setHeight_(const Value& value) {
    m_height = DimensionFromValue(value);
    rescale();
}

// A new size while a remote picture loads rescales only what shows; the load goes on. A picture
// shown is asked for again at the new size; a remote one stays, scaled by its view, until the
// read at that size is in (from the cache, the kept bytes, else the network), and when it fails.
void ZyUIImageView::rescale() {
    // Without the single-picture view nothing single is shown, so sequences are not touched here.
    if (!m_imageView) return;
    // While the placeholder stands in, only it is re-read and scaled; the load in flight keeps the
    // size it was started with.
    if (m_placeholderLoading) {
        if (m_placeholderView && m_placeholderURL)
            if (RefPtr<Image> full = ImageLoader::sharedLoader()->loadImmediateImage(m_placeholderURL.get()))
                m_placeholderView->setImage(scaleImageIfRequired(full), m_placeholderURL->absoluteString());
        return;
    }
    if (!m_imageView->image() || m_given.isNothing()) return;
    RefPtr<ZyUIImageViewProxy> own = imageProxy();
    // Called before any of the paths below reach fireLoadOnce.
    if (own) own->forgetLoad();
    RefPtr<URL> url = remoteURL(m_given);
    // Values that are not remote are set again from their source, which rescales them through
    // setImage_.
    if (!url) return setImage_(Value(m_given));
    // The old remote load is stopped and its flags cleared so the read at the new size starts from
    // a clean state.
    if (own) own->cancelPendingImageLoads();
    m_loadingURL = nullptr;
    m_loadDropped = false;
    if (RefPtr<Image> image = ImageLoader::sharedLoader()->cachedImage(url.get(), wantedSize(true))) {
        showPicture(image, url->absoluteString());
        if (own) own->contentsWillChange();
        fireLoadOnce(m_given);
        return;
    }
    // The picture shown, scaled by its view, is in place at the new size; the sharper read
    // replaces it when it is in, and a failed one leaves it.
    fireLoadOnce(m_given);
    m_loadingURL = url;
    startLoad();
}

// A single picture

void ZyUIImageView::cancelPendingImageLoads() {
    // Besides cancelling the proxy's loads, every load flag is reset, including the collection
    // wait, so a later refused copy may wait for collection once more.
    if (RefPtr<ZyUIImageViewProxy> own = imageProxy()) own->cancelPendingImageLoads();
    m_placeholderLoading = false;
    m_loadingURL = nullptr;
    m_loadDropped = false;
    m_copyWaitedForCollection = false;
}

void ZyUIImageView::setUrl_(const Value& value) {
    log("[WARN] the 'url' property on ImageView has been deprecated. Please use 'image' instead");
    // The old property is only a forwarder to the same path as "image".
    setImage_(value);
}

void ZyUIImageView::setImage_(const Value& value) {
    RefPtr<ZyUIImageViewProxy> own = imageProxy();
    // Read before anything changes; if the proxy's stored image is the very picture shown below,
    // no load event is fired.
    Value stored = own ? own->valueForUndefinedKey("image") : Value();
    // Sequence frames, the previous picture and its loads are all cleared before the new value is
    // looked at, so an empty value leaves the view blank.
    emptyContainer();
    RefPtr<Image> given(value.objectAs<Image>());
    std::string source;
    clearPicture();
    cancelPendingImageLoads();
    if (value.isNothing()) return;
    if (value.isString() && value.string().empty()) return;
    m_given = value;
    RefPtr<Image> picture;
    // An Image object is only scaled; it has no source string.
    if (given) {
        picture = scaleImageIfRequired(given);
    } else {
        picture = convertToUIImage(value, source);
    }
    if (!picture) {
        // Strings and URLs that could not be read locally or from the cache go to the network; any
        // other type is an error.
        if (value.isString() || value.objectAs<URL>()) {
            loadUrl(value);
            return;
        }
        throwException("invalid image type", "expected either ZyBlob or ZyFile, was: " + classNameOf(value),
                       ZY_ERROR_LOCATION);
        return;
    }
    if (own) {
        // A remote picture from the cache keeps the bytes it can be read again from.
        RefPtr<URL> remote = given ? nullptr : remoteURL(value);
        // Images, blobs, files and local URLs release the proxy's kept bytes; a remote cache hit
        // keeps the loader's bytes unless the proxy already holds some for that source.
        if (!remote)
            own->setShownBytes({}, nullptr);
        else if (!own->shownBytes(source))
            own->setShownBytes(source, ImageLoader::sharedLoader()->bytesFor(remote.get()));
    }
    showPicture(picture, std::move(source));
    if (own) own->contentsWillChange();
    if (!(stored.object() && stored.object() == picture.get())) fireLoadOnce(value);
}

// Besides returning the picture, records its natural size in m_autoWidth and m_autoHeight and, for
// files and URLs, the source string.
RefPtr<Image> ZyUIImageView::convertToUIImage(const Value& value, std::string& source) {
    Ref<ImageLoader> loader = ImageLoader::sharedLoader();
    // A blob's picture is scaled from its decoded image; a blob that yields none makes the caller
    // throw.
    if (auto* blob = value.objectAs<ZyBlob>()) {
        RefPtr<Image> image = blob->image();
        if (!image) return nullptr;
        m_autoWidth = static_cast<float>(image->size().width);
        m_autoHeight = static_cast<float>(image->size().height);
        return scaleImageIfRequired(image);
    }
    if (auto* file = value.objectAs<ZyFile>()) {
        // A file is read through the loader as a file URL at the wanted size, its natural size
        // taken from the full image size.
        Ref<URL> url = URL::fileURL(file->path());
        source = url->absoluteString();
        Size full = loader->fullImageSize(url.ptr());
        m_autoWidth = static_cast<float>(full.width);
        m_autoHeight = static_cast<float>(full.height);
        return loader->loadImmediateImage(url.ptr(), wantedSize(true));
    }
    if (!value.isString() && !value.objectAs<URL>()) return nullptr;
    RefPtr<ZyProxy> own = proxy();
    RefPtr<URL> base = own ? own->baseURL() : nullptr;
    RefPtr<URL> url = ZyUtils::toURL(value, base.get());
    if (!url) return nullptr;
    source = url->absoluteString();
    // Only a file URL is read directly: a remote URL's path names nothing on this machine.
    if (url->isFileURL()) {
        if (RefPtr<Image> local = ImageCacheEntry::readLocalImage(*url)) {
            m_autoWidth = static_cast<float>(local->size().width);
            m_autoHeight = static_cast<float>(local->size().height);
            return local;
        }
        return nullptr;
    }
    // A remote picture is known only if the loader has a full size for it; a width of 0 or less
    // means none, and null sends the caller to loadUrl.
    Size full = loader->fullImageSize(url.get());
    if (full.width <= 0) return nullptr;
    m_autoWidth = static_cast<float>(full.width);
    m_autoHeight = static_cast<float>(full.height);
    // Null on a cache miss at this size, which also leads to loadUrl.
    return loader->cachedImage(url.get(), wantedSize(true));
}

void ZyUIImageView::loadUrl(const Value& value) {
    // Runs before the empty check, so even an empty value cancels what was loading.
    cancelPendingImageLoads();
    if (value.isNothing()) return;
    emptyContainer();
    clearPicture();
    m_given = value;
    RefPtr<ZyUIImageViewProxy> own = imageProxy();
    RefPtr<URL> base = own ? own->baseURL() : nullptr;
    RefPtr<URL> url = ZyUtils::toURL(value, base.get());
    // An unresolvable value is logged and leaves the view empty; nothing is thrown.
    if (!url) {
        const URL* given = value.objectAs<URL>();
        log("[WARN] could not find image: %@", given              ? given->absoluteString()
                                               : value.isString() ? value.string()
                                                                  : classNameOf(value));
        return;
    }
    Ref<ImageLoader> loader = ImageLoader::sharedLoader();
    // Percentages are not resolved here, since the natural size may not yet be known.
    Size wanted = wantedSize(false);
    std::string key = url->absoluteString();
    // A cached read shows at once and the load event fires without any network work.
    if (RefPtr<Image> image = loader->cachedImage(url.get(), wanted)) {
        Size full = loader->fullImageSize(url.get());
        m_autoWidth = static_cast<float>(full.width);
        m_autoHeight = static_cast<float>(full.height);
        showPicture(image, key);
        if (own) {
            if (!own->shownBytes(key)) own->setShownBytes(key, loader->bytesFor(url.get()));
            own->contentsWillChange();
        }
        fireLoadOnce(value);
        return;
    }
    // A smaller read of the picture shows at once, scaled by its view, until the sharper one is in.
    if (RefPtr<Image> standIn = loader->standInImage(url.get())) {
        Size full = loader->fullImageSize(url.get());
        m_autoWidth = static_cast<float>(full.width);
        m_autoHeight = static_cast<float>(full.height);
        showPicture(standIn, key);
        if (own) own->contentsWillChange();
        fireLoadOnce(value);
        m_loadingURL = url;
        startLoad();
        return;
    }
    RefPtr<URL> placeholder;
    // An explicit defaultImage wins; otherwise the bundled placeholder is used unless
    // preventDefaultImage is true.
    Value defaultImage = own ? own->valueForUndefinedKey("defaultImage") : Value();
    if (!defaultImage.isNothing()) {
        placeholder = ZyUtils::toURL(defaultImage, base.get());
    } else if (!ZyUtils::boolValue(own ? own->valueForUndefinedKey("preventDefaultImage") : Value(), false)) {
        if (auto path = Bundle::main().resourceFile(kPlaceholderPath))
            placeholder = URL::fileURL(*path).ptr();
    }
    // A placeholder that cannot be read is simply skipped; the load below starts either way.
    if (RefPtr<Image> image = placeholder ? loader->loadImmediateImage(placeholder.get(), wanted) : nullptr) {
        // The picture view is made first so the placeholder, added after it, sits on top until the
        // fade.
        ensureImageView();
        m_placeholderURL = placeholder;
        m_placeholderView = ui::ImageView::create(fill(bounds()));
        m_placeholderView->setContentMode(ui::ContentMode::ScaleAspectFit);
        m_placeholderView->setImage(image, placeholder->absoluteString());
        addSubview(Ref<ui::View>(*m_placeholderView));
        // The natural size is the placeholder's only until imageLoadSuccess replaces it with the
        // real one.
        m_autoWidth = static_cast<float>(image->size().width);
        m_autoHeight = static_cast<float>(image->size().height);
    }
    // Set even when no placeholder image was shown; rescale and setURLImageOnUIThread go by this
    // flag.
    m_placeholderLoading = true;
    m_loadingURL = url;
    startLoad();
}

// The picture is asked for at the size it is shown at, so that a big photo's thumbnail costs
// what the thumbnail needs.
void ZyUIImageView::startLoad() {
    RefPtr<ZyUIImageViewProxy> own = imageProxy();
    if (!own || !m_loadingURL) return;
    // Clearing the flag marks the load as live again for didMoveToWindow.
    m_loadDropped = false;
    // The proxy gets the URL, the size with unresolved percentages, whether the view is in a
    // window and any bytes it already keeps for that URL.
    own->startImageLoad(*m_loadingURL, wantedSize(false), static_cast<bool>(window()),
                        own->shownBytes(m_loadingURL->absoluteString()));
}

void ZyUIImageView::imageLoadSuccess(ImageLoaderRequest& request, Image& arrived) {
    Ref<ImageLoader> loader = ImageLoader::sharedLoader();
    // The natural size is taken from the loader, then the request, then the arrived image, each
    // tried when the previous gave a width of 0 or less.
    Size full = loader->fullImageSize(&request.url());
    if (full.width <= 0) full = request.fullImageSize();
    if (full.width <= 0) full = arrived.size();
    m_autoWidth = static_cast<float>(full.width);
    m_autoHeight = static_cast<float>(full.height);
    // A cached read at the current size is preferred to scaling what arrived.
    RefPtr<Image> picture = loader->cachedImage(&request.url(), wantedSize(true));
    // Read reduced for a size the view has since outgrown: asked again at the new one.
    if (!picture && arrived.size() != full && request.imageSize() != wantedSize(false) && m_loadingURL) {
        startLoad();
        return;
    }
    bool refused = false;
    // Otherwise the arrived image is scaled, and a refused copy is reported through refused.
    if (!picture) picture = scaleImageIfRequired(RefPtr<Image>(&arrived), &refused);
    WeakPtr<ZyUIImageView> weak(this);
    // A copy refused for want of image memory: the full picture does not take its place. The
    // load goes again once decodes under way end, or once after the scripts' collection.
    if (refused && m_loadingURL) {
        auto again = [weak] {
            RefPtr<ZyUIImageView> self = weak.lock();
            if (self && self->m_loadingURL) self->startLoad();
        };
        // First wait for memory freed by decodes under way; failing that, wait once for the
        // scripts' collection, which m_copyWaitedForCollection allows only once until a later
        // successful wait or cancel clears it.
        if (loader->afterImageMemoryFreed(again, false)) {
            m_copyWaitedForCollection = false;
            return;
        }
        if (!m_copyWaitedForCollection && loader->afterImageMemoryFreed(again, true)) {
            m_copyWaitedForCollection = true;
            return;
        }
        // With neither wait available the failure is logged and whatever shows stays; m_loadingURL
        // is left set.
        ZyUIImageViewProxy::logLoadFailure(request.url().absoluteString(),
                                           "not enough image memory for its copy");
        return;
    }
    // Kept for the main-thread step, which prefers these bytes over asking the loader.
    m_arrivedBytes = request.bytes();
    // Posted to the main run loop with a weak reference, so a view destroyed in between ignores
    // it.
    RunLoop::main().post([weak, picture, source = request.url().absoluteString()] {
        if (RefPtr<ZyUIImageView> self = weak.lock()) self->setURLImageOnUIThread(picture, source);
    });
}

void ZyUIImageView::setURLImageOnUIThread(RefPtr<Image> image, std::string source) {
    RefPtr<ZyUIImageViewProxy> own = imageProxy();
    if (!own) return;
    ui::ImageView& view = ensureImageView();
    // The arrived bytes take priority; otherwise the loader's bytes are kept if the proxy has none
    // for this source.
    if (m_arrivedBytes)
        own->setShownBytes(source, std::move(m_arrivedBytes));
    else if (!own->shownBytes(source))
        if (RefPtr<URL> url = URL::create(source))
            own->setShownBytes(source, ImageLoader::sharedLoader()->bytesFor(url.get()));
    m_arrivedBytes = nullptr;
    view.setImage(image, std::move(source));
    // In the placeholder phase the real picture fades in over the placeholder; without that phase
    // it simply replaces what was shown.
    if (m_placeholderLoading) {
        // Drops the flexible sizing given in ensureImageView.
        view.setAutoresizingMask(0);
        view.setContentMode(ui::ContentMode::ScaleAspectFit);
        // Starts invisible; the animation below brings it to 1.
        view.setAlpha(0);
        own->contentsWillChange();
        // The fade takes away the placeholder it began with, never another subview.
        RefPtr<ui::ImageView> placeholder = m_placeholderView;
        m_placeholderView = nullptr;
        m_placeholderURL = nullptr;
        Ref<ui::ImageView> picture(view);
        ui::Animator::animate(
            {kFadeDuration},
            [&] {
                if (placeholder) placeholder->setAlpha(0);
                picture->setAlpha(1);
            },
            [placeholder](bool) {
                if (placeholder) placeholder->removeFromSuperview();
            });
    }
    // The load is over either way, and the load event goes through the proxy's gate.
    m_placeholderLoading = false;
    m_loadingURL = nullptr;
    fireLoadOnce(m_given);
}

// Sequences

void ZyUIImageView::setDuration_(const Value& value) {
    // Milliseconds to seconds, so 250 gives an interval of 0.25; 0 leaves start to spread one
    // second over the frames.
    m_interval = ZyUtils::doubleValue(value, 0) / 1000;
}

void ZyUIImageView::setRepeatCount_(const Value& value) {
    // Only a count of 1 or more ends the animation in timerFired; 0 or less loops without end.
    m_repeatCount = ZyUtils::intValue(value, 0);
}

void ZyUIImageView::setReverse_(const Value& value) {
    m_reverse = ZyUtils::boolValue(value, false);
}

void ZyUIImageView::setImages_(const Value& value) {
    // Nothing clears the sequence; any other non-array value throws before anything changes.
    if (!value.isNothing() && !value.isArray()) {
        throwException(kInvalidTypeReason,
                       typeDetail(Array::staticClassInfo().name(), classNameOf(value), true),
                       ZY_ERROR_LOCATION);
        return;
    }
    // A playing sequence is stopped while its frames are rebuilt and started again at the end.
    bool wasPlaying = isPlaying();
    stop();
    clearPicture();
    cancelPendingImageLoads();
    emptyContainer();
    m_images.clear();
    // A new generation number makes setImageOnUIThread drop frames still arriving from the
    // previous list.
    ++m_set;
    m_loadCount = 0;
    m_readyCount = 0;
    m_loadTotal = 0;
    // Given nothing, the container itself goes as well.
    if (value.isNothing()) {
        if (m_container) m_container->removeFromSuperview();
        m_container = nullptr;
        return;
    }
    const Array& list = value.array();
    // Counts every entry, including ones that will fail; a failed entry never raises m_loadCount,
    // so then the "images" load event does not fire.
    m_loadTotal = static_cast<int32_t>(list.size());
    for (size_t i = 0; i < list.size(); ++i)
        queueImage(list.get(i), static_cast<int32_t>(i));
    if (wasPlaying) start();
}

void ZyUIImageView::queueImage(const Value& value, int32_t index) {
    Rect r = fill(bounds());
    // The frame and its spinner are placed at once, so frame positions match list positions while
    // pictures still load.
    Ref<ui::View> frame = ui::View::create(r);
    Ref<ui::ActivityIndicator> spinner =
        ui::ActivityIndicator::create(static_cast<int>(ui::ActivityIndicatorStyle::WhiteLarge));
    spinner->setCenter(Point{r.midX(), r.midY()});
    spinner->setAutoresizingMask(ui::AutoresizingFlexibleLeftMargin | ui::AutoresizingFlexibleRightMargin |
                                 ui::AutoresizingFlexibleTopMargin | ui::AutoresizingFlexibleBottomMargin);
    frame->addSubview(spinner);
    ensureContainer().addSubview(frame);
    m_frames.push_back(frame);
    m_images.push_back(value);

    RefPtr<ZyProxy> own = proxy();
    RefPtr<URL> base = own ? own->baseURL() : nullptr;
    WeakPtr<ZyUIImageView> weak(this);
    uint64_t set = m_set;
    // Loading runs on the shared operation queue: first an immediate local or cached read, then a
    // remote one; failures are only logged and leave the spinner in place.
    OperationQueue::sharedQueue().post([weak, value, base, index, set] {
        RefPtr<URL> url = ZyUtils::toURL(value, base.get());
        Ref<ImageLoader> loader = ImageLoader::sharedLoader();
        RefPtr<Image> image = url ? loader->loadImmediateImage(url.get()) : nullptr;
        if (!image && url) image = loader->loadRemote(url.get());
        if (!image) {
            std::string name =
                url ? url->absoluteString() : (value.isString() ? value.string() : classNameOf(value));
            log("[ERROR] couldn't load imageview image: %@ at position: %d", name, index);
            return;
        }
        // The view is touched only back on the main run loop, through a weak reference and with
        // the generation number.
        RunLoop::main().post([weak, image, index, set] {
            if (RefPtr<ZyUIImageView> self = weak.lock()) self->setImageOnUIThread(image, index, set);
        });
    });
}

void ZyUIImageView::setImageOnUIThread(RefPtr<Image> image, int32_t index, uint64_t set) {
    // Stale generations and out-of-range positions are ignored.
    if (set != m_set || index < 0 || static_cast<size_t>(index) >= m_frames.size()) return;
    ui::View& frame = m_frames[static_cast<size_t>(index)].get();
    std::vector<Ref<ui::View>> inside = frame.subviews();
    for (const Ref<ui::View>& sub : inside) {
        // The frame's spinner is removed now that its picture is here.
        if (dynamic_cast<ui::ActivityIndicator*>(sub.ptr())) sub->removeFromSuperview();
    }
    Ref<ui::ImageView> picture = ui::ImageView::create(fill(frame.bounds()));
    picture->setContentMode(ui::ContentMode::ScaleAspectFit);
    picture->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    picture->setImage(scaleImageIfRequired(image));
    frame.addSubview(picture);
    // Frames stay hidden until timerFired shows them one at a time.
    frame.setHidden(true);
    if (++m_loadCount == m_loadTotal) fireLoad("images");
    // start sets m_ready when a timer already existed; the first frame to arrive then restarts the
    // timer once.
    if (m_ready) {
        m_ready = false;
        startTimer();
    }
}

void ZyUIImageView::start() {
    m_stopped = false;
    // Without frames there is nothing to spread over a second.
    if (m_interval <= 0 && m_loadTotal > 0) m_interval = 1.0 / m_loadTotal;
    m_paused = false;
    RefPtr<ZyUIImageViewProxy> own = imageProxy();
    if (own) own->replaceValue(Value(false), "paused", false);
    // A negative index, as stop leaves it, means a fresh start: iterations reset and the first
    // frame, or the last when reversed, is next; after a pause the position is kept.
    if (m_index < 0) {
        m_iterations = 0;
        m_index = m_reverse ? m_loadTotal - 1 : 0;
    }
    // Without frames nothing is scheduled and "animating" stays unset.
    if (m_loadTotal <= 0) return;
    if (own) own->replaceValue(Value(true), "animating", false);
    // An existing timer keeps running and resumes since m_paused is now false; m_ready defers its
    // restart to the next frame arrival.
    if (m_timer)
        m_ready = true;
    else
        startTimer();
}

void ZyUIImageView::startTimer() {
    // Any running timer is replaced, so each call leaves at most one.
    if (m_timer) {
        m_timer->invalidate();
        m_timer = nullptr;
    }
    // Stopped or with no positive interval, no timer is made and no "start" event fires.
    if (m_stopped || m_interval <= 0) return;
    WeakPtr<ZyUIImageView> weak(this);
    m_timer = RunLoop::main()
                  .scheduleTimer(durationFromSeconds(m_interval), true,
                                 [weak](Timer&) {
                                     if (RefPtr<ZyUIImageView> self = weak.lock()) self->timerFired();
                                 })
                  .ptr();
    fireEvent("start");
}

void ZyUIImageView::timerFired() {
    // Paused ticks are ignored rather than the timer stopped, so resuming needs no new timer.
    if (m_paused || m_stopped || m_loadTotal <= 0) return;
    m_placeholderLoading = false;
    // Wraps the index into range even when negative: 5 with 4 frames gives 1, and -1 gives 3.
    int32_t frameIndex = ((m_index % m_loadTotal) + m_loadTotal) % m_loadTotal;
    // Reversed steps go down and wrap to the last frame; forward ones just increase and are
    // wrapped on the next tick.
    if (m_reverse)
        m_index = frameIndex - 1 < 0 ? m_loadTotal - 1 : frameIndex - 1;
    else
        m_index = frameIndex + 1;
    Ref<ui::View> frame = m_frames[static_cast<size_t>(frameIndex)];
    // A frame still loading shows its spinner, animated and brought to the front.
    for (const Ref<ui::View>& sub : frame->subviews()) {
        if (auto* spinner = dynamic_cast<ui::ActivityIndicator*>(sub.ptr())) {
            spinner->startAnimating();
            frame->bringSubviewToFront(*spinner);
        }
    }
    // The container is raised above the single-picture views so the sequence is what shows.
    if (m_container) bringSubviewToFront(*m_container);
    frame->setHidden(false);
    // The previous frame is hidden only after the new one shows, and not when they are the same
    // frame.
    if (m_previous && m_previous.get() != frame.ptr()) m_previous->setHidden(true);
    m_previous = frame.ptr();
    // Keeps the view alive while the event's listeners run, since they may release it.
    Ref<ZyUIImageView> keep(*this);
    fireEvent("change", Dictionary::create({{"index", Value(frameIndex)}}));
    // A cycle ends on the last frame, or on frame 0 when reversed; with 3 frames and a repeat
    // count of 2, the animation stops the second time frame 2 is shown.
    bool cycleDone = m_reverse ? frameIndex == 0 : frameIndex == m_loadTotal - 1;
    if (cycleDone && m_repeatCount >= 1 && ++m_iterations >= m_repeatCount) stop();
}

void ZyUIImageView::pause() {
    // The timer is left running; timerFired ignores its ticks while paused.
    m_paused = true;
    if (RefPtr<ZyUIImageViewProxy> own = imageProxy()) {
        own->replaceValue(Value(true), "paused", false);
        own->replaceValue(Value(false), "animating", false);
    }
    fireEvent("pause");
}

void ZyUIImageView::stop() {
    // The "stop" event fires only when a timer was running; the index of -1 makes the next start
    // begin a fresh cycle.
    m_stopped = true;
    if (m_timer) {
        m_timer->invalidate();
        m_timer = nullptr;
        fireEvent("stop");
    }
    m_paused = false;
    m_ready = false;
    m_index = -1;
    m_iterations = 0;
    if (RefPtr<ZyUIImageViewProxy> own = imageProxy()) own->replaceValue(Value(false), "animating", false);
}

} // namespace zy
