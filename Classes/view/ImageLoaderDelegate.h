#pragma once

#include "platform/base/Object.h"
#include "platform/net/HttpRequest.h"
#include "platform/render/Image.h"

#include <optional>
#include <string>

namespace zy {

class ImageLoaderRequest;

// Why an asynchronous load failed: the loader's own reason (its domain, code 1) or the HTTP
// client's error, handed on unchanged.
struct ImageLoadError {
    static constexpr const char* kDomain = "com.vuvudidizerid._vuvudidizerid.imageloader";

    std::string domain;
    int code = 0;
    std::string localizedDescription;
    std::optional<net::HttpError> httpError;

    static ImageLoadError loader(std::string description) { return {kDomain, 1, std::move(description), {}}; }
    static ImageLoadError http(const net::HttpError& error);
};

// Told how an asynchronous load ended, on the main thread, once. The request holds the object
// behind the delegate until then, so a view that waits for its image is kept only that long.
class ImageLoaderDelegate {
public:
    virtual ~ImageLoaderDelegate() = default;
    // The reference-counted object behind this interface.
    virtual Object& imageLoaderDelegateObject() = 0;
    virtual void imageLoadSuccess(ImageLoaderRequest& request, Image& image) = 0;
    virtual void imageLoadFailed(ImageLoaderRequest& request, const ImageLoadError& error) = 0;
    // Optional: a cancelled load ends here, or silently.
    virtual void imageLoadCancelled(ImageLoaderRequest&) {}
};

} // namespace zy
