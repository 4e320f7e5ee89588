#pragma once

#include "Classes/view/ImageLoaderDelegate.h"
#include "platform/base/Value.h"
#include "platform/foundation/URL.h"
#include "platform/net/HttpTask.h"
#include "platform/render/Geometry.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace zy {

// One asynchronous image load, made by ImageLoader::loadImage; whoever wants to cancel it
// holds it. Every member may be used from any thread.
class ImageLoaderRequest : public Object {
    ZY_OBJECT(ImageLoaderRequest, Object)
public:
    // Holds the delegate's object until the outcome is delivered.
    static Ref<ImageLoaderRequest> initWithCallback(ImageLoaderDelegate* delegate, Value userInfo,
                                                    Ref<URL> url);

    // A parked load is reported cancelled when the loader resumes; a running one ends through
    // its transfer's cancellation.
    void cancel();
    bool cancelled() const { return m_cancelled.load(std::memory_order_acquire); }

    // The transfer, while it runs.
    RefPtr<net::HttpTask> request() const;
    void setRequest(RefPtr<net::HttpTask> task);
    // Null once the outcome has been delivered.
    ImageLoaderDelegate* delegate() const;
    const Value& userInfo() const { return m_userInfo; }
    const URL& url() const { return m_url.get(); }
    // The reply's status once the transfer finished; 0 before, and for a cache hit.
    int status() const { return m_status.load(std::memory_order_acquire); }
    void setStatus(int status) { m_status.store(status, std::memory_order_release); }
    // Zero: the full image. A size asks only for a picture that covers it: a JPEG may be read
    // reduced. Set before the load starts (ImageLoader::loadImage).
    Size imageSize() const;
    void setImageSize(Size size);
    // Whether whoever waits shows the picture on screen now: such loads are decoded first.
    bool onScreen() const { return m_onScreen.load(std::memory_order_acquire); }
    void setOnScreen(bool onScreen) { m_onScreen.store(onScreen, std::memory_order_release); }
    // The picture's full size once it arrived, also when it was read reduced; zero before.
    Size fullImageSize() const;
    void setFullImageSize(Size size);
    // Set before the load starts: bytes at hand, decoded instead of fetched. Once the picture
    // arrived: the encoded bytes it was decoded from, for whoever must read it again.
    std::shared_ptr<const std::string> bytes() const;
    void setBytes(std::shared_ptr<const std::string> bytes);

    // For the loader: the delegate and its object, given up so that exactly one outcome is
    // delivered; the object keeps the delegate alive for the call.
    ImageLoaderDelegate* takeDelegate(RefPtr<Object>& keep);

private:
    ImageLoaderRequest(ImageLoaderDelegate* delegate, Value userInfo, Ref<URL> url);

    mutable std::mutex m_mutex;
    RefPtr<net::HttpTask> m_request;
    ImageLoaderDelegate* m_delegate;
    RefPtr<Object> m_delegateObject;
    const Value m_userInfo;
    const Ref<URL> m_url;
    Size m_imageSize;
    Size m_fullImageSize;
    std::shared_ptr<const std::string> m_bytes;
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_onScreen{true};
    std::atomic<int> m_status{0};
};

} // namespace zy
