#pragma once

#include "Classes/support/ZyDimension.h"
#include "Classes/view/ImageByteCache.h"
#include "Classes/view/ImageCacheEntry.h"
#include "Classes/view/ImageLoaderDelegate.h"
#include "Classes/view/ImageLoaderRequest.h"
#include "platform/base/Task.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/HttpRequestQueue.h"
#include "platform/net/HttpTaskRunner.h"
#include "platform/net/HttpTransport.h"

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace zy {

// The process's loader and cache of images: immediate loads (the cache, or a local file read at
// once), the synchronous loadRemote on the calling thread, and asynchronous loads reported to a
// delegate on the main thread, fetched at most four at a time. Only http and https are fetched;
// bodies are decoded only as PNG, JPEG or GIF, those of asynchronous loads on a small pool of
// threads, loads shown on screen first; each outcome reaches its delegate once its decode ended.
// An asynchronous load may ask for a size: a JPEG is then read reduced, and the cache keeps the
// reduced picture with the full size, answering only sizes it covers. Every member may be called
// from any thread, except that asynchronous loads are started, suspended and resumed on the main
// thread.
class ImageLoader : public Object {
    ZY_OBJECT(ImageLoader, Object)
public:
    static constexpr size_t kMaxConcurrent = 4;
    static constexpr size_t kMaxReplyBytes = 16 * 1024 * 1024;
    static constexpr int kMaxRedirects = 10;
    static constexpr std::chrono::milliseconds kTimeout{20000};

    // What the loader asks of the application: its user agent and the network activity count.
    struct Host {
        std::function<std::string()> userAgent;
        std::function<void()> startNetwork;
        std::function<void()> stopNetwork;
    };

    struct Config {
        // Both roads fetch through it; the shared transport when null.
        net::HttpTransport* transport = nullptr;
        // The asynchronous road's runner of tasks instead of the transport (tests).
        std::shared_ptr<net::HttpTaskRunner> runner;
        std::chrono::milliseconds timeout = kTimeout;
        // The application's (installApplicationHost) when absent.
        std::optional<Host> host;
    };

    // The one instance, made on first use.
    static Ref<ImageLoader> sharedLoader();
    // A loader of its own, for tests and tools.
    static Ref<ImageLoader> create();
    static Ref<ImageLoader> create(Config config);
    // The application object installs itself here.
    static void installApplicationHost(Host host);

    // The cached image, or a local file's read now, at the size given (zero: the full image).
    // A cached reduced picture that does not cover the size is read again from the reply's
    // kept bytes on this thread; without them it stands in as it is.
    RefPtr<Image> loadImmediateImage(const URL* url) { return loadImmediateImage(url, Size{}); }
    RefPtr<Image> loadImmediateImage(const URL* url, Size size);
    // Only what the cache (or a local file) has at that size: no decode of kept bytes.
    RefPtr<Image> cachedImage(const URL* url, Size size);
    // Whatever picture the cache holds for the URL, reduced or not; null when none.
    RefPtr<Image> standInImage(const URL* url);
    // The encoded bytes of the URL's reply, while kept or held by someone; null otherwise.
    ImageByteCache::Bytes bytesFor(const URL* url);
    // The full picture of encoded bytes, decoded on this thread; null when they are no picture
    // or do not fit in image memory.
    RefPtr<Image> decodeBytes(std::string_view bytes);
    // Both caps auto: stretching from the middle.
    RefPtr<StretchableImage> loadImmediateStretchableImage(const URL* url);
    RefPtr<StretchableImage> loadImmediateStretchableImage(const URL* url, ZyDimension leftCap,
                                                           ZyDimension topCap);
    // Zero when nothing is there; the full size also when only a reduced picture is cached.
    Size fullImageSize(const URL* url);
    // The cached or local image, else fetched and decoded on this thread (never the main
    // thread): cached when the reply's status is 2xx. Null on any failure.
    RefPtr<Image> loadRemote(const URL* url);
    // Starts, or parks while suspended; the delegate hears on the main thread, also of a cache hit.
    // A size (zero: the full image) is what the picture is wanted for: see ImageLoaderRequest.
    // Bytes given (the caller's own, of a picture it shows) are decoded instead of fetched; so
    // are bytes kept from an earlier reply, and loads of a URL already in flight share its
    // transfer.
    Ref<ImageLoaderRequest> loadImage(Ref<URL> url, ImageLoaderDelegate* delegate, Value userInfo = {},
                                      Size imageSize = {}, ImageByteCache::Bytes bytes = nullptr);

    // Stores the image under the URL and gives it at the size (zero: the full image).
    RefPtr<Image> cache(RefPtr<Image> image, const URL& url, Size size = {});
    RefPtr<ImageCacheEntry> setImage(RefPtr<Image> image, const std::string& key) {
        return setImage(image, key, true);
    }
    // A new entry of the image, stored only when asked; null for a null image.
    RefPtr<ImageCacheEntry> setImage(RefPtr<Image> image, const std::string& key, bool cache);
    // The cached entry; for a file URL without one, a new uncached entry of the file read now.
    RefPtr<ImageCacheEntry> entryForKey(const URL* url);
    static double imageScale(const Image& image) { return image.scale(); }

    // Running transfers go on; new asynchronous loads are parked until resume, which starts them
    // in order (those cancelled meanwhile are reported cancelled). No effect before the first
    // remote asynchronous load.
    void suspend();
    void resume();
    bool isSuspended() const;
    // Every queued and running transfer ends cancelled.
    void cancel();
    // Drops what nobody else holds, logging how many of how many entries went. The platform's
    // memory warning does so at once, and again after the scripts collected. A decode refused for
    // want of image memory with none under way tries again after this, and once more after a
    // collection and this.
    void didReceiveMemoryWarning();
    // Main thread: for a picture or copy refused for want of image memory, runs the task once
    // some may have come back: when a decode under way ends; with none, when collect is set,
    // after the scripts' collection (a moment at most) and a sweep. False, running nothing, when
    // there is nothing to wait for.
    bool afterImageMemoryFreed(Task task, bool collect);

    size_t cacheCount() const;

protected:
    ~ImageLoader() override;

private:
    explicit ImageLoader(Config config);
    Host host() const;
    net::HttpTransport& transport() const;
    net::HttpRequest remoteRequest(const URL& url) const;
    void doImageLoader(const Ref<ImageLoaderRequest>& request);
    void notifyImageCompleted(ImageLoaderRequest& request, Image& image);
    void notifyCancelled(ImageLoaderRequest& request);
    void notifyFailed(ImageLoaderRequest& request, const ImageLoadError& error);
    void queueRequestDidFinish(ImageLoaderRequest& request, net::HttpResponse& response);
    void queueRequestDidFail(ImageLoaderRequest& request, const net::HttpError& error);
    // The loads that joined the request's transfer, taken from the list of those in flight.
    std::vector<Ref<ImageLoaderRequest>> takeJoined(ImageLoaderRequest& request);
    void decodeBytesAtHand(ImageLoaderRequest& request, ImageByteCache::Bytes bytes, bool cacheable);
    // An ended transfer's outcome, delivered in turn on the main thread.
    struct Outcome;
    void startDecode(std::shared_ptr<Outcome> outcome);
    // Pictures swept from the cache, shared out among the decodes about to start (at least
    // one), so that several threads free them at once.
    static void handOut(std::vector<RefPtr<Image>> pictures, const std::vector<std::shared_ptr<Outcome>>& to);
    void decoded(const std::shared_ptr<Outcome>& outcome);
    void deliverReady();
    void deliver(Outcome& outcome);
    // Caches a decoded picture; a reduced one never takes the place of a full one.
    RefPtr<ImageCacheEntry> storeDecoded(const std::string& key, Image& image, Size fullSize);
    // The decode on this thread, with one more try after the cache let go of what it could.
    RefPtr<Image> decodeFreeingCache(std::string_view body);
    // Sweeps the cache as a memory warning does; whether image memory came back.
    bool freedCachedPictures();
    // The sweep, logged, without freeing: what only the cache held is handed back, for a
    // decode thread to free (a full budget's worth takes the main thread about 100 ms).
    std::vector<RefPtr<Image>> sweptCache();
    // A collection of the scripts' objects, then, on the main thread once the views it let go
    // have gone, done (main thread only). Calls made meanwhile join the one under way.
    void afterScriptsCollected(Task done);
    // The same for a thread that may wait: a script thread collects itself (the heap is shared),
    // any other waits on the main thread's part, for a moment at most. Never on the main thread.
    static constexpr std::chrono::milliseconds kCollectionWait{250};
    void waitForScriptsCollected();
    // Main thread only: what waits for the collection under way.
    std::vector<Task> m_afterCollection;
    // The same, for a collection that a busy script may hold back: done after it or after
    // kCollectionWait, whichever comes first.
    void afterCollectionOrAMoment(Task done);

    const Config m_config;
    const std::shared_ptr<ImageCacheEntry::Lock> m_lock;
    // Guarded by m_lock.
    std::unordered_map<std::string, Ref<ImageCacheEntry>> m_cache;
    ImageByteCache m_bytes;
    // Main thread only: the URLs whose transfer runs, each with the loads that wait for it.
    std::unordered_map<std::string, std::vector<Ref<ImageLoaderRequest>>> m_inFlight;
    std::unique_ptr<net::HttpRequestQueue> m_queue;
    std::vector<Ref<ImageLoaderRequest>> m_timeout; // the parked requests
    NotificationCenter::Token m_memoryWarningObserver = 0;
    // Main thread only: ended transfers, oldest first, each waiting for its decode or ready;
    // ready ones are delivered in this order, those still decoding do not hold them back.
    std::deque<std::shared_ptr<Outcome>> m_outcomes;
    // Main thread only: the decodes under way, and those refused for image memory while others
    // were, waiting for one of them to end.
    size_t m_decoding = 0;
    // Decodes that ended with their picture: one that ended while another was tried freed room.
    uint64_t m_decodesEnded = 0;
    std::vector<std::shared_ptr<Outcome>> m_waitingForDecode;
    // Main thread only: what afterImageMemoryFreed holds until a decode ends.
    std::vector<Task> m_afterDecode;
};

} // namespace zy
