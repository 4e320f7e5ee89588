#include "Classes/view/ImageLoader.h"

#include "Classes/support/ImageReading.h"
#include "Classes/support/ValueReading.h"
#include "platform/base/ClassRegistry.h"
#include "platform/base/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"

#include <strings.h>

namespace zy {

ZY_REGISTER_CLASS(ImageLoader, [](auto&) {})

namespace {

using Guard = std::lock_guard<ImageCacheEntry::Lock>;

std::mutex g_hostMutex;

// Made on first use: the application installs its host from a static initialiser of its own.
ImageLoader::Host& installedHost() {
    static ImageLoader::Host host;
    return host;
}

bool isFetchable(const URL& url) {
    return strcasecmp(url.scheme().c_str(), "http") == 0 || strcasecmp(url.scheme().c_str(), "https") == 0;
}

void call(const std::function<void()>& fn) {
    if (fn) fn();
}

// ZyUtils' image readings go through the shared loader.
const bool g_installed = [] {
    ImageReading::installImmediateImageLoader({
        [](const URL& url, Size size) { return ImageLoader::sharedLoader()->loadImmediateImage(&url, size); },
        [](const URL& url) { return ImageLoader::sharedLoader()->loadImmediateStretchableImage(&url); },
    });
    return true;
}();

} // namespace

Ref<ImageLoader> ImageLoader::sharedLoader() {
    static ImageLoader* shared = create().leakRef();
    return Ref<ImageLoader>(*shared);
}

Ref<ImageLoader> ImageLoader::create() {
    return create(Config());
}

Ref<ImageLoader> ImageLoader::create(Config config) {
    Ref<ImageLoader> loader = adoptRef(new ImageLoader(std::move(config)));
    WeakPtr<ImageLoader> weak(loader);
    loader->m_memoryWarningObserver = NotificationCenter::defaultCenter().addObserver(
        ui::Application::DidReceiveMemoryWarningNotification, [weak](const Notification&) {
            if (RefPtr<ImageLoader> self = weak.lock()) self->didReceiveMemoryWarning();
        });
    return loader;
}

ImageLoader::ImageLoader(Config config)
    : m_config(std::move(config)), m_lock(std::make_shared<ImageCacheEntry::Lock>()) {}

ImageLoader::~ImageLoader() {
    NotificationCenter::defaultCenter().removeObserver(m_memoryWarningObserver);
}

void ImageLoader::installApplicationHost(Host host) {
    std::lock_guard guard(g_hostMutex);
    installedHost() = std::move(host);
}

ImageLoader::Host ImageLoader::host() const {
    if (m_config.host) return *m_config.host;
    std::lock_guard guard(g_hostMutex);
    return installedHost();
}

net::HttpTransport& ImageLoader::transport() const {
    return m_config.transport ? *m_config.transport : net::HttpTransport::shared();
}

net::HttpRequest ImageLoader::remoteRequest(const URL& url) const {
    net::HttpRequest request;
    request.url = url.absoluteString();
    request.method = "GET";
    Host h = host();
    request.headers.push_back({"User-Agent", h.userAgent ? h.userAgent() : std::string()});
    request.timeout = m_config.timeout;
    request.maxReplyBytes = kMaxReplyBytes;
    request.maxRedirects = kMaxRedirects;
    return request;
}

// ---- immediate loads ----

RefPtr<ImageCacheEntry> ImageLoader::entryForKey(const URL* url) {
    if (!url) return nullptr;
    RefPtr<ImageCacheEntry> entry;
    {
        Guard guard(*m_lock);
        auto it = m_cache.find(url->absoluteString());
        if (it != m_cache.end()) entry = it->second;
    }
    if (!url->isFileURL()) return entry;
    if (entry) {
        entry->ensureFullImageForUrl(*url);
        return entry;
    }
    // Local files are not cached: read again on every request.
    RefPtr<Image> image = ImageCacheEntry::readLocalImage(*url);
    if (!image) return nullptr;
    Ref<ImageCacheEntry> local = ImageCacheEntry::create(std::move(image), m_lock);
    local->setIsLocalImage(true);
    return local.ptr();
}

RefPtr<Image> ImageLoader::loadImmediateImage(const URL* url, Size size) {
    RefPtr<ImageCacheEntry> entry = entryForKey(url);
    return entry ? entry->imageForSize(size) : nullptr;
}

RefPtr<StretchableImage> ImageLoader::loadImmediateStretchableImage(const URL* url) {
    return loadImmediateStretchableImage(url, ZyDimensionAuto, ZyDimensionAuto);
}

RefPtr<StretchableImage> ImageLoader::loadImmediateStretchableImage(const URL* url, ZyDimension leftCap,
                                                                    ZyDimension topCap) {
    RefPtr<ImageCacheEntry> entry = entryForKey(url);
    if (!entry) return nullptr;
    // The caps and the image they make go together, whoever else sets caps meanwhile.
    Guard guard(*m_lock);
    entry->setLeftCap(leftCap);
    entry->setTopCap(topCap);
    return entry->stretchableImage();
}

Size ImageLoader::fullImageSize(const URL* url) {
    RefPtr<ImageCacheEntry> entry = entryForKey(url);
    RefPtr<Image> full = entry ? entry->fullImage() : nullptr;
    return full ? full->size() : Size{};
}

RefPtr<Image> ImageLoader::cache(RefPtr<Image> image, const URL& url, Size size) {
    RefPtr<ImageCacheEntry> entry = setImage(std::move(image), url.absoluteString());
    return entry ? entry->imageForSize(size) : nullptr;
}

RefPtr<ImageCacheEntry> ImageLoader::setImage(RefPtr<Image> image, const std::string& key, bool cache) {
    if (!image) return nullptr;
    Ref<ImageCacheEntry> entry = ImageCacheEntry::create(std::move(image), m_lock);
    if (cache) {
        Guard guard(*m_lock);
        m_cache.insert_or_assign(key, entry);
    }
    return entry.ptr();
}

size_t ImageLoader::cacheCount() const {
    Guard guard(*m_lock);
    return m_cache.size();
}

// ---- the synchronous road ----

RefPtr<Image> ImageLoader::loadRemote(const URL* url) {
    if (!url) return nullptr;
    if (RefPtr<ImageCacheEntry> entry = entryForKey(url))
        if (RefPtr<Image> full = entry->fullImage()) return full;
    if (!isFetchable(*url)) return nullptr;
    Host h = host();
    call(h.startNetwork);
    net::HttpResult result = transport().perform(remoteRequest(*url));
    call(h.stopNetwork);
    if (!result.isFinished()) return nullptr;
    const net::HttpResponse& response = result.response();
    RefPtr<Image> image = Image::tryDecode(response.body).image;
    if (!image) return nullptr;
    // An error page that happens to be a picture is shown, but never stands in for the image.
    if (response.status >= 200 && response.status < 300) setImage(image, url->absoluteString());
    return image;
}

// ---- the asynchronous road ----

Ref<ImageLoaderRequest> ImageLoader::loadImage(Ref<URL> url, ImageLoaderDelegate* delegate, Value userInfo) {
    Ref<ImageLoaderRequest> request =
        ImageLoaderRequest::initWithCallback(delegate, std::move(userInfo), std::move(url));
    {
        // Tested and parked under the lock that resume empties the list under.
        Guard guard(*m_lock);
        if (m_queue && m_queue->isSuspended()) {
            m_timeout.push_back(request);
            return request;
        }
    }
    doImageLoader(request);
    return request;
}

void ImageLoader::doImageLoader(const Ref<ImageLoaderRequest>& request) {
    Ref<ImageLoader> self(*this);
    RefPtr<ImageCacheEntry> entry = entryForKey(&request->url());
    if (RefPtr<Image> image = entry ? entry->imageForSize(request->imageSize()) : nullptr) {
        RunLoop::main().post([self, request, image] { self->notifyImageCompleted(request.get(), *image); });
        return;
    }
    if (!isFetchable(request->url())) {
        ImageLoadError error =
            ImageLoadError::http({net::HttpErrorKind::RefusedURL, "Only http and https URLs are fetched"});
        RunLoop::main().post([self, request, error] { self->notifyFailed(request.get(), error); });
        return;
    }
    net::HttpRequestQueue* queue;
    {
        Guard guard(*m_lock);
        if (!m_queue) {
            m_queue =
                m_config.runner
                    ? std::make_unique<net::HttpRequestQueue>(m_config.runner, RunLoop::main(),
                                                              kMaxConcurrent)
                    : std::make_unique<net::HttpRequestQueue>(transport(), RunLoop::main(), kMaxConcurrent);
        }
        queue = m_queue.get(); // lives as long as the loader
    }
    call(host().startNetwork);
    // The end comes on the main thread; the handler, and the request it holds, go after it.
    Ref<net::HttpTask> task =
        queue->add(remoteRequest(request->url()), [self, request](net::HttpResult result) {
            if (result.isFinished())
                self->queueRequestDidFinish(request.get(), result.response());
            else
                self->queueRequestDidFail(request.get(), result.error());
        });
    request->setRequest(task.ptr());
    // A cancel that came while the transfer was being handed over.
    if (request->cancelled()) task->cancel();
}

void ImageLoader::queueRequestDidFinish(ImageLoaderRequest& request, const net::HttpResponse& response) {
    call(host().stopNetwork);
    request.setStatus(response.status);
    if (request.cancelled()) {
        notifyCancelled(request);
    } else if (response.body.empty()) {
        notifyFailed(request, ImageLoadError::loader("Response returned nil"));
    } else {
        std::string control = response.header("Cache-Control").value_or("");
        bool cacheable = control.find("max-age=0") == std::string::npos &&
                         control.find("no-cache") == std::string::npos && response.status >= 200 &&
                         response.status < 300;
        RefPtr<Image> image = Image::tryDecode(response.body).image;
        if (!image) {
            notifyFailed(request, ImageLoadError::loader("Returned invalid image data"));
        } else {
            if (cacheable) {
                RefPtr<ImageCacheEntry> entry = setImage(image, request.url().absoluteString());
                const Value& info = request.userInfo();
                entry->setHires(info.isDictionary() &&
                                ValueReading::boolValue(info.dictionary().get("hires"), false));
            }
            notifyImageCompleted(request, *image);
        }
    }
    request.setRequest(nullptr);
}

void ImageLoader::queueRequestDidFail(ImageLoaderRequest& request, const net::HttpError& error) {
    call(host().stopNetwork);
    if (error.kind == net::HttpErrorKind::Cancelled)
        notifyCancelled(request);
    else
        notifyFailed(request, ImageLoadError::http(error));
    request.setRequest(nullptr);
}

void ImageLoader::notifyImageCompleted(ImageLoaderRequest& request, Image& image) {
    RefPtr<Object> keep;
    if (ImageLoaderDelegate* delegate = request.takeDelegate(keep))
        delegate->imageLoadSuccess(request, image);
    request.setRequest(nullptr);
}

void ImageLoader::notifyCancelled(ImageLoaderRequest& request) {
    RefPtr<Object> keep;
    if (ImageLoaderDelegate* delegate = request.takeDelegate(keep)) delegate->imageLoadCancelled(request);
}

void ImageLoader::notifyFailed(ImageLoaderRequest& request, const ImageLoadError& error) {
    RefPtr<Object> keep;
    if (ImageLoaderDelegate* delegate = request.takeDelegate(keep)) delegate->imageLoadFailed(request, error);
}

// ---- suspension ----

void ImageLoader::suspend() {
    Guard guard(*m_lock);
    if (m_queue) m_queue->suspend();
}

void ImageLoader::resume() {
    std::vector<Ref<ImageLoaderRequest>> parked;
    {
        Guard guard(*m_lock);
        if (m_queue) m_queue->resume();
        parked.swap(m_timeout);
    }
    for (const Ref<ImageLoaderRequest>& request : parked) {
        if (request->cancelled())
            notifyCancelled(request.get());
        else
            doImageLoader(request);
    }
}

bool ImageLoader::isSuspended() const {
    Guard guard(*m_lock);
    return m_queue && m_queue->isSuspended();
}

void ImageLoader::cancel() {
    Guard guard(*m_lock);
    // The ends reach the main run loop later, so no delegate is called under the lock.
    if (m_queue) m_queue->cancelAll();
}

// ---- memory ----

void ImageLoader::didReceiveMemoryWarning() {
    size_t count;
    size_t left;
    {
        Guard guard(*m_lock);
        count = m_cache.size();
        // Removing changes the map, so each removal starts the walk again.
        bool removed = true;
        while (removed) {
            removed = false;
            for (auto it = m_cache.begin(); it != m_cache.end(); ++it) {
                if (it->second->purgable()) {
                    m_cache.erase(it);
                    removed = true;
                    break;
                }
            }
        }
        left = m_cache.size();
    }
    log("[INFO] Due to memory conditions, %d of %d images were unloaded from cache.",
        static_cast<int>(count - left), static_cast<int>(count));
}

} // namespace zy
