/*
 * Resizes an image by drawing it with paintImage into a new image of the requested pixel size,
 * scaled so the whole source fills it.
 */
#include "platform/render/ImageResize.h"

#include "platform/render/CairoImage.h"
#include "platform/render/ImageOps.h"

#include <cmath>

namespace zy {

RefPtr<Image> resizeImage(const Image& image, Size size, double scale, InterpolationQuality quality) {
    if (!(scale > 0) || !(size.width > 0) || !(size.height > 0)) return nullptr;
    // Pixel sizes round up: 10.3 points at scale 2 gives 21 pixels.
    double w = std::ceil(size.width * scale), h = std::ceil(size.height * scale);
    if (w > Image::kMaxDimension || h > Image::kMaxDimension) return nullptr;
    RefPtr<Image> result = Image::create(static_cast<int>(w), static_cast<int>(h), scale);
    if (!result) return nullptr;
    result->setHasAlpha(image.hasAlpha());
    ImageContext target(*result);
    cairo_scale(target.cr(), w / image.pixelWidth(), h / image.pixelHeight());
    paintImage(target.cr(), image, quality);
    return result;
}

} // namespace zy
