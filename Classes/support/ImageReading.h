#pragma once

#include "platform/base/Value.h"
#include "platform/foundation/URL.h"
#include "platform/render/Geometry.h"
#include "platform/render/Image.h"
#include "platform/render/StretchableImage.h"

namespace zy {

// Script values (text or URL objects, through UrlReading::toURL) as images, read at once through
// the image loader's immediate loads.
class ImageReading {
public:
    ImageReading() = delete;

    // The image loader lives in the view layer, which installs its immediate loads here; until
    // then no URL gives an image.
    struct ImmediateImageLoader {
        RefPtr<Image> (*image)(const URL& url, Size size) = nullptr;
        RefPtr<StretchableImage> (*stretchableImage)(const URL& url) = nullptr;
    };
    static void installImmediateImageLoader(ImmediateImageLoader loader);

    static RefPtr<Image> image(const Value& value, const URL* base);
    // Both caps auto.
    static RefPtr<StretchableImage> stretchableImage(const Value& value, const URL* base);
    static RefPtr<Image> toImage(const Value& value, const URL* base);
    // A zero size gives the full image; otherwise the image fitted to the size (the loader's rule).
    static RefPtr<Image> toImage(const Value& value, const URL* base, Size size);
    // A zero size gives the image; a zero side takes the image's own.
    static Ref<Image> scaleImage(const Ref<Image>& image, Size size);
};

} // namespace zy
