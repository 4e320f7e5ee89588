#pragma once

#include "platform/base/Value.h"
#include "platform/foundation/URL.h"
#include "platform/render/Geometry.h"
#include "platform/render/Image.h"

namespace zy {

// Script values (text or URL objects, through UrlReading::toURL) as images, read at once.
class ImageReading {
public:
    ImageReading() = delete;

    static RefPtr<Image> image(const Value& value, const URL* base);
    static RefPtr<Image> toImage(const Value& value, const URL* base);
    static RefPtr<Image> toImage(const Value& value, const URL* base, Size size);
    // A zero size gives the image; a zero side takes the image's own.
    static Ref<Image> scaleImage(const Ref<Image>& image, Size size);
};

} // namespace zy
