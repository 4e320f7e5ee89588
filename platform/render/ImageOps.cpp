/*
 * Builds new images from an existing one in pixel coordinates: crops, square thumbnails,
 * transparent borders, rounded corners and an alpha variant. Most builders first get a transparent
 * target from blankLike, which refuses sizes beyond Image::kMaxDimension. They then either copy
 * rows of pixels directly or draw through an ImageContext with paintImage. paintImage replaces the
 * target's pixels only inside whatever clip a Painter set up. Sizes are worked out in 64-bit
 * integers or doubles before that check, so size plus twice a border cannot wrap around an int.
 */
#include "platform/render/ImageOps.h"

#include "platform/render/CairoImage.h"
#include "platform/render/Painter.h"

#include <cmath>
#include <cstring>

namespace zy {

namespace {

// A transparent image of the size, with an alpha channel, at the source's scale.
RefPtr<Image> blankLike(const Image& source, int64_t width, int64_t height) {
    if (width <= 0 || height <= 0 || width > Image::kMaxDimension || height > Image::kMaxDimension)
        return nullptr;
    return Image::create(static_cast<int>(width), static_cast<int>(height), source.scale());
}

// Copies a width × height block row by row. Offsets count whole pixels with rows pixelWidth apart,
// and each row moves width × 4 bytes. Callers keep both blocks inside their images, because
// nothing is checked here.
void copyPixels(const Image& from, int fromX, int fromY, Image& to, int toX, int toY, int width, int height) {
    for (int row = 0; row < height; ++row)
        std::memcpy(to.mutablePixels() + static_cast<size_t>(toY + row) * to.pixelWidth() + toX,
                    from.pixels() + static_cast<size_t>(fromY + row) * from.pixelWidth() + fromX,
                    static_cast<size_t>(width) * 4);
}

} // namespace

void paintImage(cairo_t* cr, const Image& image, InterpolationQuality quality) {
    // The surface is released once the paint is done; cairo holds its own reference while the
    // surface is the source.
    cairo_surface_t* source = cairoSurfaceFor(image);
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), cairoFilter(quality));
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    // SOURCE replaces the target's pixels instead of blending with them, so the clip alone decides
    // what stays transparent.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_surface_destroy(source);
}

RefPtr<Image> cropImage(const Image& image, const Rect& rect) {
    if (!std::isfinite(rect.x()) || !std::isfinite(rect.y()) || !std::isfinite(rect.width()) ||
        !std::isfinite(rect.height()) || rect.isEmpty())
        return nullptr;
    // The rectangle is widened outward to whole pixels and clamped to the image. A rect at (1.5,
    // 2.2) of 3 × 4 in a 10 × 10 image gives x 1 to 5 and y 2 to 7, so the result is 4 × 5.
    double x0 = std::max(0.0, std::floor(rect.minX())), y0 = std::max(0.0, std::floor(rect.minY()));
    double x1 = std::min<double>(image.pixelWidth(), std::ceil(rect.maxX()));
    double y1 = std::min<double>(image.pixelHeight(), std::ceil(rect.maxY()));
    if (x1 <= x0 || y1 <= y0) return nullptr; // outside the image
    RefPtr<Image> result = blankLike(image, static_cast<int64_t>(x1 - x0), static_cast<int64_t>(y1 - y0));
    if (!result) return nullptr;
    result->setHasAlpha(image.hasAlpha());
    copyPixels(image, static_cast<int>(x0), static_cast<int>(y0), *result, 0, 0, result->pixelWidth(),
               result->pixelHeight());
    return result;
}

RefPtr<Image> thumbnailImage(const Image& image, int size, int border, double cornerRadius,
                             InterpolationQuality quality) {
    if (size <= 0 || border < 0 || !std::isfinite(cornerRadius)) return nullptr;
    RefPtr<Image> result =
        blankLike(image, int64_t(size) + 2 * int64_t(border), int64_t(size) + 2 * int64_t(border));
    if (!result) return nullptr;
    // Scaled to cover the square, whole pixels as a resize makes them, then centred.
    double ratio = std::max(double(size) / image.pixelWidth(), double(size) / image.pixelHeight());
    // Example: a 200 × 100 image with size 50 gives ratio 0.5 and a 100 × 50 scaled image. offsetX
    // is then 25, so the middle 50 columns land in the square.
    double scaledWidth = std::ceil(image.pixelWidth() * ratio),
           scaledHeight = std::ceil(image.pixelHeight() * ratio);
    double offsetX = std::round((scaledWidth - size) / 2), offsetY = std::round((scaledHeight - size) / 2);
    ImageContext target(*result);
    Painter(target.cr()).clipRoundedRect(Rect(border, border, size, size), std::max(0.0, cornerRadius));
    cairo_translate(target.cr(), border - offsetX, border - offsetY);
    cairo_scale(target.cr(), scaledWidth / image.pixelWidth(), scaledHeight / image.pixelHeight());
    paintImage(target.cr(), image, quality);
    return result;
}

RefPtr<Image> imageWithTransparentBorder(const Image& image, int border) {
    if (border < 0) return nullptr;
    RefPtr<Image> result =
        blankLike(image, image.pixelWidth() + 2 * int64_t(border), image.pixelHeight() + 2 * int64_t(border));
    if (!result) return nullptr;
    copyPixels(image, 0, 0, *result, border, border, image.pixelWidth(), image.pixelHeight());
    return result;
}

RefPtr<Image> imageWithRoundedCorners(const Image& image, double radius, int border) {
    if (border < 0 || !std::isfinite(radius)) return nullptr;
    RefPtr<Image> result = blankLike(image, image.pixelWidth(), image.pixelHeight());
    if (!result) return nullptr;
    Rect inside(border, border, image.pixelWidth() - 2.0 * border, image.pixelHeight() - 2.0 * border);
    // A border that leaves no inside returns the blank, fully transparent image.
    if (inside.isEmpty()) return result;
    ImageContext target(*result);
    Painter(target.cr()).clipRoundedRect(inside, std::max(0.0, radius));
    // Nothing is scaled here, so the image is copied pixel for pixel with no interpolation.
    paintImage(target.cr(), image, InterpolationQuality::None);
    return result;
}

Ref<Image> imageWithAlpha(Image& image) {
    // An image that already has alpha is returned as is, so callers may get the same object back.
    if (image.hasAlpha()) return image;
    Ref<Image> copy = image.withScale(image.scale());
    copy->setHasAlpha(true);
    return copy;
}

} // namespace zy
