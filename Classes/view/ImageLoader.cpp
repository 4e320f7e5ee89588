#include "Classes/view/ImageLoader.h"

#include "Classes/script/QuorlContext.h"
#include "Classes/support/ImageReading.h"
#include "Classes/support/ValueReading.h"
#include "platform/base/ClassRegistry.h"
#include "platform/base/Latch.h"
#include "platform/base/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <pthread.h>
#include <strings.h>
#include <thread>
#include <unordered_set>
#include <utility>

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

bool is2xx(int status) {
    return status >= 200 && status < 300;
}

// A success whose headers allow keeping it.
bool cacheableReply(const net::HttpResponse& response) {
    std::string control = response.header("Cache-Control").value_or("");
    return control.find("max-age=0") == std::string::npos && control.find("no-cache") == std::string::npos &&
           is2xx(response.status);
}

// The loader's own failure text, with the status of a reply that is not a success, so that a
// missing picture is not taken for a bad one.
std::string withStatus(std::string text, int status) {
    if (!is2xx(status)) text += " (HTTP status " + std::to_string(status) + ")";
    return text;
}

// A few threads that decode the bodies of asynchronous loads: the main thread never waits on a
// decode, and a handful at a time bounds the decoders' own buffers. A load shown on screen goes
// before those queued earlier that are not; among equals the oldest goes first. Made on first
// use, it lives as long as the process.
class DecodePool {
public:
    static DecodePool& shared() {
        static DecodePool* pool = new DecodePool;
        return *pool;
    }
    static size_t threadCount() {
        size_t cores = std::thread::hardware_concurrency();
        return std::clamp<size_t>(cores > 1 ? cores - 1 : 1, 2, 3);
    }
    // The request must outlive the task, which holds it.
    void post(const ImageLoaderRequest& request, Task task) {
        std::lock_guard guard(m_mutex);
        m_tasks.push_back({&request, std::move(task)});
        if (m_threads < threadCount()) {
            ++m_threads;
            std::thread([this] { run(); }).detach();
        }
        m_changed.notify_one();
    }

private:
    struct Job {
        const ImageLoaderRequest* request;
        Task task;
    };
    void run() {
        pthread_setname_np(pthread_self(), "zy-img-decode");
        for (;;) {
            Task task;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [this] { return !m_tasks.empty(); });
                auto next = std::find_if(m_tasks.begin(), m_tasks.end(),
                                         [](const Job& job) { return job.request->onScreen(); });
                if (next == m_tasks.end()) next = m_tasks.begin();
                task = std::move(next->task);
                m_tasks.erase(next);
            }
            task();
        }
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Job> m_tasks;
    size_t m_threads = 0;
};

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
    static ImageLoader* shared = [] {
        ImageLoader* loader = create().leakRef();
        // A blank or resized picture that does not fit first takes the room of cached ones.
        ImageMemory::setReclaimer([loader] { return loader->freedCachedPictures(); });
        return loader;
    }();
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
            // At once, whatever a script is doing; what the collection lets go, when the script
            // can collect, is swept after it.
            RefPtr<ImageLoader> self = weak.lock();
            if (!self) return;
            self->didReceiveMemoryWarning();
            self->afterScriptsCollected([weak] {
                if (RefPtr<ImageLoader> self = weak.lock()) self->didReceiveMemoryWarning();
            });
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

RefPtr<Image> ImageLoader::cachedImage(const URL* url, Size size) {
    RefPtr<ImageCacheEntry> entry = entryForKey(url);
    return entry ? entry->imageForSize(size) : nullptr;
}

RefPtr<Image> ImageLoader::loadImmediateImage(const URL* url, Size size) {
    RefPtr<ImageCacheEntry> entry = entryForKey(url);
    if (!entry) return nullptr;
    if (RefPtr<Image> image = entry->imageForSize(size)) return image;
    if (!entry->isReduced()) return nullptr;
    std::string key = url->absoluteString();
    if (ImageByteCache::Bytes bytes = m_bytes.get(key)) {
        RefPtr<Image> image;
        Size fullSize;
        if (size.width <= 0 && size.height <= 0) {
            image = decodeFreeingCache(*bytes);
        } else {
            ImageDecodeResult result = Image::tryDecode(*bytes, 1.0, size);
            image = std::move(result.image);
            fullSize = result.fullSize;
        }
        if (image) {
            bool hires = entry->hires();
            entry = storeDecoded(key, *image, fullSize.width > 0 ? fullSize : image->size());
            entry->setHires(hires);
            if (RefPtr<Image> sized = entry->imageForSize(size)) return sized;
            return image;
        }
    }
    return standInImage(url);
}

RefPtr<Image> ImageLoader::standInImage(const URL* url) {
    RefPtr<ImageCacheEntry> entry = entryForKey(url);
    if (!entry) return nullptr;
    if (RefPtr<Image> full = entry->fullImage()) return full;
    return entry->picture();
}

ImageByteCache::Bytes ImageLoader::bytesFor(const URL* url) {
    return url ? m_bytes.get(url->absoluteString()) : nullptr;
}

RefPtr<Image> ImageLoader::decodeBytes(std::string_view bytes) {
    return decodeFreeingCache(bytes);
}

RefPtr<StretchableImage> ImageLoader::loadImmediateStretchableImage(const URL* url) {
    return loadImmediateStretchableImage(url, ZyDimensionAuto, ZyDimensionAuto);
}

RefPtr<StretchableImage> ImageLoader::loadImmediateStretchableImage(const URL* url, ZyDimension leftCap,
                                                                    ZyDimension topCap) {
    RefPtr<ImageCacheEntry> entry = entryForKey(url);
    // A reduced picture stretches badly: the full one is read again from kept bytes.
    if (entry && entry->isReduced() && loadImmediateImage(url)) entry = entryForKey(url);
    if (!entry) return nullptr;
    // The caps and the image they make go together, whoever else sets caps meanwhile.
    Guard guard(*m_lock);
    entry->setLeftCap(leftCap);
    entry->setTopCap(topCap);
    return entry->stretchableImage();
}

Size ImageLoader::fullImageSize(const URL* url) {
    RefPtr<ImageCacheEntry> entry = entryForKey(url);
    return entry ? entry->fullSize() : Size{};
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
    if (ImageByteCache::Bytes bytes = m_bytes.get(url->absoluteString()))
        if (RefPtr<Image> image = decodeFreeingCache(*bytes)) return cache(image, *url);
    Host h = host();
    call(h.startNetwork);
    net::HttpResult result = transport().perform(remoteRequest(*url));
    call(h.stopNetwork);
    if (!result.isFinished()) return nullptr;
    const net::HttpResponse& response = result.response();
    RefPtr<Image> image = decodeFreeingCache(response.body);
    if (!image) return nullptr;
    // An error page that happens to be a picture is shown, but never stands in for the image.
    if (is2xx(response.status)) setImage(image, url->absoluteString());
    if (cacheableReply(response))
        m_bytes.put(url->absoluteString(), std::make_shared<const std::string>(response.body));
    return image;
}

RefPtr<Image> ImageLoader::decodeFreeingCache(std::string_view body) {
    ImageDecodeResult result = Image::tryDecode(body);
    if (result.error == ImageDecodeError::NoImageMemory && freedCachedPictures())
        result = Image::tryDecode(body);
    if (result.error == ImageDecodeError::NoImageMemory) {
        waitForScriptsCollected();
        freedCachedPictures();
        result = Image::tryDecode(body);
    }
    if (result.error == ImageDecodeError::NoImageMemory) log("[ERROR] %@", result.reason);
    return result.image;
}

bool ImageLoader::freedCachedPictures() {
    int64_t before = ImageMemory::inUse();
    sweptCache();
    return ImageMemory::inUse() < before;
}

void ImageLoader::afterScriptsCollected(Task done) {
    m_afterCollection.push_back(std::move(done));
    if (m_afterCollection.size() > 1) return; // joins the collection under way
    WeakPtr<ImageLoader> weak(this);
    auto onMain = [weak] {
        RefPtr<ImageLoader> self = weak.lock();
        if (!self) return;
        for (Task& task : std::exchange(self->m_afterCollection, {}))
            task();
    };
    // A view's native half goes on the main thread, posted there by the collection's releases
    // before this; with no script running it is now.
    QuorlContext::collectThen([onMain] {
        if (RunLoop::isMainThread())
            onMain();
        else
            RunLoop::main().post(onMain);
    });
}

void ImageLoader::afterCollectionOrAMoment(Task done) {
    auto once = std::make_shared<Task>(std::move(done));
    auto runOnce = [once] {
        if (Task pending = std::exchange(*once, nullptr)) pending();
    };
    RunLoop::main().scheduleTimer(kCollectionWait, false, [runOnce](Timer&) { runOnce(); });
    afterScriptsCollected(runOnce);
}

bool ImageLoader::afterImageMemoryFreed(Task task, bool collect) {
    if (m_decoding > 0) {
        m_afterDecode.push_back(std::move(task));
        return true;
    }
    if (!collect) return false;
    WeakPtr<ImageLoader> weak(this);
    afterCollectionOrAMoment([weak, task = std::move(task)]() mutable {
        if (RefPtr<ImageLoader> self = weak.lock()) self->freedCachedPictures();
        task();
    });
    return true;
}

void ImageLoader::waitForScriptsCollected() {
    if (RunLoop::isMainThread()) return;
    if (QuorlContext* context = QuorlContext::current()) {
        context->collectNow();
        // The native halves of the views let go are released there; the main thread never
        // waits on this one, so waiting for it is safe.
        auto landed = Latch::create();
        RunLoop::main().post([landed] { landed->open(); });
        landed->waitFor(std::chrono::seconds(5));
        return;
    }
    auto collected = Latch::create();
    WeakPtr<ImageLoader> weak(this);
    RunLoop::main().post([weak, collected] {
        RefPtr<ImageLoader> self = weak.lock();
        if (!self) return collected->open();
        self->afterScriptsCollected([collected] { collected->open(); });
    });
    // Only a moment: a busy script collects late, and one that waits on this thread never.
    collected->waitFor(kCollectionWait);
}

// ---- the asynchronous road ----

Ref<ImageLoaderRequest> ImageLoader::loadImage(Ref<URL> url, ImageLoaderDelegate* delegate, Value userInfo,
                                               Size imageSize, ImageByteCache::Bytes bytes) {
    Ref<ImageLoaderRequest> request =
        ImageLoaderRequest::initWithCallback(delegate, std::move(userInfo), std::move(url));
    request->setImageSize(imageSize);
    request->setBytes(std::move(bytes));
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
    // Bytes at hand are read again at the size asked, with no second download.
    std::string key = request->url().absoluteString();
    ImageByteCache::Bytes kept = m_bytes.get(key);
    if (ImageByteCache::Bytes own = request->bytes())
        return decodeBytesAtHand(request.get(), own, own == kept);
    if (kept) return decodeBytesAtHand(request.get(), kept, true);
    auto [inFlight, first] = m_inFlight.try_emplace(key);
    if (!first) {
        inFlight->second.push_back(request);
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

struct ImageLoader::Outcome {
    enum Kind { Decoding, Decoded, Failed, Cancelled };
    explicit Outcome(ImageLoaderRequest& r) : request(r) {}
    Ref<ImageLoaderRequest> request;
    Kind kind = Decoding; // changed on the main thread only
    ImageLoadError error;
    bool cacheable = false;
    // Tries after a refusal with no decode under way: one after a sweep, one after a collection.
    int retries = 0;
    // The decodes that had ended when this one started.
    uint64_t endedBefore = 0;
    // Read by the decode thread while Decoding; the main thread takes the result after.
    ImageByteCache::Bytes body;
    // Swept from the cache: freed by the decode thread before it decodes.
    std::vector<RefPtr<Image>> freeFirst;
    RefPtr<Image> image;
    Size fullSize; // when the picture was read reduced
    ImageDecodeError decodeError = ImageDecodeError::None;
    std::string reason;
};

void ImageLoader::handOut(std::vector<RefPtr<Image>> pictures,
                          const std::vector<std::shared_ptr<Outcome>>& to) {
    for (size_t i = 0; i < pictures.size(); ++i)
        to[i % to.size()]->freeFirst.push_back(std::move(pictures[i]));
}

std::vector<Ref<ImageLoaderRequest>> ImageLoader::takeJoined(ImageLoaderRequest& request) {
    auto it = m_inFlight.find(request.url().absoluteString());
    if (it == m_inFlight.end()) return {};
    std::vector<Ref<ImageLoaderRequest>> joined = std::move(it->second);
    m_inFlight.erase(it);
    return joined;
}

void ImageLoader::decodeBytesAtHand(ImageLoaderRequest& request, ImageByteCache::Bytes bytes,
                                    bool cacheable) {
    auto outcome = std::make_shared<Outcome>(request);
    outcome->cacheable = cacheable;
    outcome->body = std::move(bytes);
    m_outcomes.push_back(outcome);
    startDecode(std::move(outcome));
}

void ImageLoader::queueRequestDidFinish(ImageLoaderRequest& request, net::HttpResponse& response) {
    call(host().stopNetwork);
    std::vector<Ref<ImageLoaderRequest>> joined = takeJoined(request);
    joined.insert(joined.begin(), Ref<ImageLoaderRequest>(request));
    bool cacheable = cacheableReply(response);
    auto body = std::make_shared<const std::string>(std::move(response.body));
    // Kept before the decode, so that a load of the URL meanwhile does not fetch it again.
    if (cacheable && !body->empty()) m_bytes.put(request.url().absoluteString(), body);
    bool anyDecoded = false;
    for (const Ref<ImageLoaderRequest>& each : joined) {
        each->setStatus(response.status);
        auto outcome = std::make_shared<Outcome>(each.get());
        if (each->cancelled()) {
            outcome->kind = Outcome::Cancelled;
        } else if (body->empty()) {
            outcome->kind = Outcome::Failed;
            outcome->error = ImageLoadError::loader(withStatus("Response returned nil", response.status));
        } else {
            outcome->cacheable = cacheable;
            outcome->body = body;
        }
        m_outcomes.push_back(outcome);
        if (outcome->kind == Outcome::Decoding) {
            startDecode(std::move(outcome));
            anyDecoded = true;
        }
    }
    if (!anyDecoded) deliverReady();
}

void ImageLoader::startDecode(std::shared_ptr<Outcome> outcome) {
    WeakPtr<ImageLoader> weak(this);
    const ImageLoaderRequest& request = outcome->request.get();
    ++m_decoding;
    outcome->endedBefore = m_decodesEnded;
    DecodePool::shared().post(request, [weak, outcome = std::move(outcome)]() mutable {
        outcome->freeFirst.clear();
        // A load cancelled meanwhile is not decoded; it is reported cancelled in its turn.
        if (!outcome->request->cancelled()) {
            try {
                ImageDecodeResult result =
                    Image::tryDecode(*outcome->body, 1.0, outcome->request->imageSize());
                outcome->image = std::move(result.image);
                outcome->fullSize = result.fullSize;
                outcome->decodeError = result.error;
                outcome->reason = std::move(result.reason);
            } catch (const std::exception& e) {
                outcome->decodeError = ImageDecodeError::Corrupt;
                outcome->reason = e.what();
            }
        }
        // Only the main thread lets go of the outcome: it holds the request and its delegate.
        RunLoop::main().post([weak = std::move(weak), outcome = std::move(outcome)] {
            if (RefPtr<ImageLoader> self = weak.lock()) self->decoded(outcome);
        });
    });
}

void ImageLoader::decoded(const std::shared_ptr<Outcome>& decodedOutcome) {
    Outcome& outcome = *decodedOutcome;
    --m_decoding;
    // Only a decode that made its picture gave back a share of its peak.
    bool othersEnded = outcome.endedBefore != m_decodesEnded;
    if (outcome.image) ++m_decodesEnded;
    // Behind this outcome's delivery, which lets go of what the decode no longer needs.
    for (Task& task : std::exchange(m_afterDecode, {}))
        RunLoop::main().post(std::move(task));
    if (!outcome.image && !outcome.request->cancelled() &&
        outcome.decodeError == ImageDecodeError::NoImageMemory) {
        // Decodes under way hold their peaks only until they end, and no collection or sweep
        // gives that back: a picture refused meanwhile waits for one of them.
        if (m_decoding > 0) {
            m_waitingForDecode.push_back(decodedOutcome);
            return;
        }
        // One ended while this was tried, its peak counted then: tried again as if it waited.
        if (othersEnded) {
            outcome.retries = 0;
            decodedOutcome->freeFirst = sweptCache();
            return startDecode(decodedOutcome);
        }
        // With none under way, what only the cache holds gives its memory back at once, and one
        // more try follows; then what the scripts let go, once they can collect, and a last try.
        // Those waiting go along.
        if (outcome.retries < 2) {
            int tries = ++outcome.retries;
            std::vector<std::shared_ptr<Outcome>> again = std::exchange(m_waitingForDecode, {});
            for (const std::shared_ptr<Outcome>& each : again)
                each->retries = tries;
            again.push_back(decodedOutcome);
            WeakPtr<ImageLoader> weak(this);
            auto retry = [weak, again = std::move(again)] {
                RefPtr<ImageLoader> self = weak.lock();
                if (!self) return;
                handOut(self->sweptCache(), again);
                for (const std::shared_ptr<Outcome>& each : again)
                    self->startDecode(each);
            };
            if (tries == 1) return retry();
            return afterCollectionOrAMoment(std::move(retry));
        }
    }
    int status = outcome.request->status();
    if (outcome.image) {
        outcome.kind = Outcome::Decoded;
    } else if (outcome.request->cancelled()) {
        outcome.kind = Outcome::Cancelled;
    } else if (outcome.decodeError == ImageDecodeError::NoImageMemory) {
        outcome.kind = Outcome::Failed;
        outcome.error = ImageLoadError::loader(withStatus(outcome.reason, status));
    } else {
        outcome.kind = Outcome::Failed;
        outcome.error = ImageLoadError::loader(withStatus("Returned invalid image data", status));
    }
    deliverReady();
    // A decode ended: those that waited for one go again, once its picture was delivered (its
    // view holding what it shows) and the cache let go of what only it holds. After a decode that
    // gave back its peak each has its tries again: a refusal is final only with none under way.
    if (!m_waitingForDecode.empty()) {
        handOut(sweptCache(), m_waitingForDecode);
        for (std::shared_ptr<Outcome>& waiting : std::exchange(m_waitingForDecode, {})) {
            if (outcome.image) waiting->retries = 0;
            startDecode(std::move(waiting));
        }
    }
}

void ImageLoader::deliverReady() {
    // A delegate may end another transfer meanwhile, so the list is searched afresh each time.
    for (;;) {
        auto ready = std::find_if(m_outcomes.begin(), m_outcomes.end(),
                                  [](const auto& outcome) { return outcome->kind != Outcome::Decoding; });
        if (ready == m_outcomes.end()) return;
        std::shared_ptr<Outcome> outcome = std::move(*ready);
        m_outcomes.erase(ready);
        deliver(*outcome);
    }
}

RefPtr<ImageCacheEntry> ImageLoader::storeDecoded(const std::string& key, Image& image, Size fullSize) {
    if (image.size() == fullSize) return setImage(RefPtr<Image>(&image), key);
    Ref<ImageCacheEntry> entry = ImageCacheEntry::createReduced(Ref<Image>(image), fullSize, m_lock);
    Guard guard(*m_lock);
    auto it = m_cache.find(key);
    if (it != m_cache.end() && it->second->fullImage()) return it->second.ptr();
    m_cache.insert_or_assign(key, entry);
    return entry.ptr();
}

void ImageLoader::deliver(Outcome& outcome) {
    ImageLoaderRequest& request = outcome.request.get();
    Outcome::Kind kind = outcome.kind;
    // Cancelled while its picture was decoded: nothing is cached, and only the cancel is told.
    if (kind == Outcome::Decoded && request.cancelled()) kind = Outcome::Cancelled;
    switch (kind) {
    case Outcome::Decoded:
        request.setFullImageSize(outcome.fullSize.width > 0 ? outcome.fullSize : outcome.image->size());
        request.setBytes(outcome.body);
        if (outcome.cacheable) {
            RefPtr<ImageCacheEntry> entry =
                storeDecoded(request.url().absoluteString(), *outcome.image, request.fullImageSize());
            const Value& info = request.userInfo();
            entry->setHires(info.isDictionary() &&
                            ValueReading::boolValue(info.dictionary().get("hires"), false));
        }
        notifyImageCompleted(request, *outcome.image);
        break;
    case Outcome::Failed:
        // Bytes that are no picture are not read again in place of a new download.
        if (outcome.decodeError != ImageDecodeError::NoImageMemory && outcome.body)
            m_bytes.forget(request.url().absoluteString(), outcome.body);
        notifyFailed(request, outcome.error);
        break;
    case Outcome::Cancelled:
        notifyCancelled(request);
        break;
    case Outcome::Decoding:
        break;
    }
    request.setRequest(nullptr);
}

void ImageLoader::queueRequestDidFail(ImageLoaderRequest& request, const net::HttpError& error) {
    call(host().stopNetwork);
    std::vector<Ref<ImageLoaderRequest>> joined = takeJoined(request);
    bool cancelled = error.kind == net::HttpErrorKind::Cancelled;
    // The first load's own cancel ended the transfer: those that joined it start another.
    std::vector<Ref<ImageLoaderRequest>> again;
    if (cancelled && request.cancelled())
        std::erase_if(joined, [&](const Ref<ImageLoaderRequest>& each) {
            if (each->cancelled()) return false;
            again.push_back(each);
            return true;
        });
    joined.insert(joined.begin(), Ref<ImageLoaderRequest>(request));
    for (const Ref<ImageLoaderRequest>& each : joined) {
        auto outcome = std::make_shared<Outcome>(each.get());
        if (cancelled) {
            outcome->kind = Outcome::Cancelled;
        } else {
            outcome->kind = Outcome::Failed;
            outcome->error = ImageLoadError::http(error);
        }
        m_outcomes.push_back(std::move(outcome));
    }
    for (const Ref<ImageLoaderRequest>& each : again)
        doImageLoader(each);
    deliverReady();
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
    sweptCache();
}

std::vector<RefPtr<Image>> ImageLoader::sweptCache() {
    size_t count;
    size_t unloaded = 0;
    std::vector<RefPtr<Image>> dropped;
    {
        Guard guard(*m_lock);
        count = m_cache.size();
        // Every entry that gave back a picture counts, also one that stays with a smaller copy.
        // An entry that goes may let go of a picture another one shares, so the walk repeats.
        std::unordered_set<const ImageCacheEntry*> gave;
        bool removed = true;
        while (removed) {
            removed = false;
            for (auto it = m_cache.begin(); it != m_cache.end();) {
                bool gaveBack = false;
                bool gone = it->second->purgable(dropped, &gaveBack);
                if (gaveBack) gave.insert(it->second.ptr());
                removed |= gone;
                it = gone ? m_cache.erase(it) : std::next(it);
            }
        }
        unloaded = gave.size();
    }
    // What goes when dropped is let go: each picture that only it holds, once however often
    // entries shared it.
    int64_t freed = 0;
    std::unordered_map<const Image*, int> held;
    for (const RefPtr<Image>& image : dropped)
        ++held[image.get()];
    for (const auto& [image, times] : held)
        if (image->refCount() == times) freed += image->countedBytes();
    char mib[32];
    std::snprintf(mib, sizeof mib, "%.1f", static_cast<double>(freed) / (1024 * 1024));
    log("[INFO] Due to memory conditions, %d of %d images were unloaded from cache. %@ MiB given back.",
        static_cast<int>(unloaded), static_cast<int>(count), std::string(mib));
    return dropped;
}

} // namespace zy
