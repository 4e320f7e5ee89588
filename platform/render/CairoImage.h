#pragma once

#include "platform/render/Image.h"
#include "platform/render/ImageResize.h"

#include <cairo.h>

namespace zy {

// A cairo surface over an image's pixels, in pixels; the image must outlive it. Cairo only
// reads a source surface, though it wants a mutable pointer.
inline cairo_surface_t* cairoSurfaceFor(const Image& image) {
    auto* pixels = reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(image.pixels()));
    return cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, image.pixelWidth(),
                                               image.pixelHeight(), image.stride());
}

// A cairo context drawing into an image's pixels, in pixels; flushed when it goes.
class ImageContext {
public:
    explicit ImageContext(Image& image) : m_surface(cairoSurfaceFor(image)), m_cr(cairo_create(m_surface)) {}
    ~ImageContext() {
        cairo_destroy(m_cr);
        cairo_surface_flush(m_surface);
        cairo_surface_destroy(m_surface);
    }
    ImageContext(const ImageContext&) = delete;
    ImageContext& operator=(const ImageContext&) = delete;
    cairo_t* cr() const { return m_cr; }

private:
    cairo_surface_t* m_surface;
    cairo_t* m_cr;
};

inline cairo_filter_t cairoFilter(InterpolationQuality quality) {
    switch (quality) {
    case InterpolationQuality::None:
        return CAIRO_FILTER_NEAREST;
    case InterpolationQuality::Low:
        return CAIRO_FILTER_FAST;
    case InterpolationQuality::Medium:
        return CAIRO_FILTER_GOOD;
    case InterpolationQuality::High:
        return CAIRO_FILTER_BEST;
    case InterpolationQuality::Default:
        break;
    }
    return CAIRO_FILTER_BILINEAR;
}

} // namespace zy
