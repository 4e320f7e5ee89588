#pragma once

#include "Classes/view/ImageByteCache.h"
#include "Classes/view/ImageLoaderDelegate.h"
#include "Classes/view/ZyViewProxy.h"

#include <mutex>
#include <string>

namespace zy {

class ImageLoaderRequest;
class ZyUIImageView;

// The script's image view: one picture (a blob, a file object, a path or URL, local or
// remote) or a sequence of pictures played as frames. Remote pictures come through the shared
// image loader, whose delegate this proxy is; the request is read and changed on the main
// thread only.
class ZyUIImageViewProxy : public ZyViewProxy, public ImageLoaderDelegate {
    ZY_OBJECT(ZyUIImageViewProxy, ZyViewProxy)
public:
    ZyUIImageViewProxy();

    // Script members.
    void setImage(const Value& value);
    void start(const Value& args);
    void pause(const Value& args);
    void stop(const Value& args);
    Value toBlob(const Value& args);
    void addLoadDelegate(const Value&) {}

    // Main thread: the remote load of the view, replacing any pending one, for a picture shown
    // at that size (zero: the full picture), on screen or not.
    void startImageLoad(const URL& url, Size wanted = {}, bool onScreen = true,
                        ImageByteCache::Bytes bytes = nullptr);
    void cancelPendingImageLoads();
    ImageLoaderRequest* urlRequest() const { return m_urlRequest.get(); }

    // The encoded bytes of the remote picture the view shows in a window, under its URL, so
    // that the picture can be read again (at another size, for toBlob) without the network and
    // as it was. Out of its window the view lets go of them to the loader's bounded keeping.
    // Any thread.
    void setShownBytes(std::string url, ImageByteCache::Bytes bytes);
    ImageByteCache::Bytes shownBytes(const std::string& url) const;
    // "load" fires once for each picture given: true, and remembered, unless it already fired
    // for this value since the script last set one or the size changed (forgetLoad). The
    // record lives here, so that a native view made again does not fire it again. Any thread.
    bool takeLoad(const Value& given);
    void forgetLoad();

    // ImageLoaderDelegate.
    Object& imageLoaderDelegateObject() override { return *this; }
    void imageLoadSuccess(ImageLoaderRequest& request, Image& image) override;
    void imageLoadFailed(ImageLoaderRequest& request, const ImageLoadError& error) override;

    // Layout hooks.
    std::vector<std::string> keySequence() const override;
    std::optional<float> autoWidthForWidth(float width) override;
    std::optional<float> autoHeightForWidth(float width) override;
    std::optional<unsigned> verifyAutoresizing(unsigned mask) override;

    void configure() override;
    void destroy() override;
    void windowWillClose() override;
    void viewWillDetach() override;

    static void logLoadFailure(const std::string& url, const std::string& error);

private:
    RefPtr<ZyUIImageView> imageView() const;
    // Stops a playing sequence; the view's part on the main thread.
    void stopSequence();

    RefPtr<ImageLoaderRequest> m_urlRequest;
    mutable std::mutex m_shownMutex;
    std::string m_shownURL;
    ImageByteCache::Bytes m_shownBytes;
    Value m_loadFiredFor;
};

} // namespace zy
