#include "platform/render/ImageResize.h"

#include <cairo.h>
#include <cmath>

namespace zy {

RefPtr<Image> resizeImage(const Image& image, Size size, double scale) {
    if (!(scale > 0) || !(size.width > 0) || !(size.height > 0)) return nullptr;
    double w = std::ceil(size.width * scale), h = std::ceil(size.height * scale);
    if (w > Image::kMaxDimension || h > Image::kMaxDimension) return nullptr;
    RefPtr<Image> result = Image::create(static_cast<int>(w), static_cast<int>(h), scale);
    if (!result) return nullptr;

    // Cairo only reads the source surface; it wants a mutable pointer all the same.
    auto* sourcePixels = reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(image.pixels()));
    cairo_surface_t* source = cairo_image_surface_create_for_data(
        sourcePixels, CAIRO_FORMAT_ARGB32, image.pixelWidth(), image.pixelHeight(), image.stride());
    cairo_surface_t* target = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(result->mutablePixels()), CAIRO_FORMAT_ARGB32, result->pixelWidth(),
        result->pixelHeight(), result->stride());
    cairo_t* cr = cairo_create(target);
    cairo_scale(cr, w / image.pixelWidth(), h / image.pixelHeight());
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(target);
    cairo_surface_destroy(target);
    cairo_surface_destroy(source);
    return result;
}

} // namespace zy
