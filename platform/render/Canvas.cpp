/*
 * Wraps a cairo ARGB32 image surface whose pixel size is the point size times the scale, with
 * cairo's device scale set so that drawing on the surface is given in points. Methods that read
 * the raw memory (data, pixelAt, colorAt, toImage, writePng) flush the surface first, so cairo's
 * pending drawing is in memory before it is read. clear writes the memory directly and then marks
 * it dirty. The Canvas owns the surface and destroys it in its destructor.
 */
#include "platform/render/Canvas.h"

#include "platform/base/Log.h"
#include "platform/render/Image.h"

#include <cairo.h>
#include <cmath>
#include <cstring>

namespace zy {

RefPtr<Canvas> Canvas::create(Size size, double scale) {
    // The negated test also catches NaN, which fails every comparison, so NaN and non-positive
    // scales become 1.
    if (!(scale > 0)) scale = 1.0;
    // Fractional pixel sizes round up. For example, 10.5 × 3 points at scale 2 gives 21 × 6
    // pixels.
    int w = static_cast<int>(std::ceil(size.width * scale));
    int h = static_cast<int>(std::ceil(size.height * scale));
    // The area is computed in 64 bits so that w * h cannot overflow int before it is checked
    // against kMaxPixels.
    if (w <= 0 || h <= 0 || w > Image::kMaxDimension || h > Image::kMaxDimension ||
        static_cast<int64_t>(w) * h > Image::kMaxPixels)
        return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    // Device scale makes cairo map one point to scale pixels for every drawing made through this
    // surface.
    cairo_surface_set_device_scale(surface, scale, scale);
    return adoptRef(new Canvas(surface, size, scale, w, h));
}

Canvas::Canvas(cairo_surface_t* surface, Size size, double scale, int width, int height)
    : m_surface(surface), m_size(size), m_scale(scale), m_pixelWidth(width), m_pixelHeight(height) {}

Canvas::~Canvas() {
    cairo_surface_destroy(m_surface);
}

void Canvas::clear() {
    cairo_surface_flush(m_surface);
    // Zeroing stride × height bytes also covers any row padding cairo adds beyond width × 4.
    std::memset(cairo_image_surface_get_data(m_surface), 0, static_cast<size_t>(stride()) * m_pixelHeight);
    // Tells cairo that its memory changed outside cairo, so it drops any cached copy of the
    // surface.
    cairo_surface_mark_dirty(m_surface);
}

const uint8_t* Canvas::data() const {
    cairo_surface_flush(m_surface);
    return cairo_image_surface_get_data(m_surface);
}

int Canvas::stride() const {
    return cairo_image_surface_get_stride(m_surface);
}

uint32_t Canvas::pixelAt(int x, int y) const {
    if (x < 0 || y < 0 || x >= m_pixelWidth || y >= m_pixelHeight) return 0;
    const uint8_t* row = data() + static_cast<size_t>(y) * stride();
    uint32_t pixel;
    // cairo stores ARGB32 as native-endian 32-bit words, so copying 4 bytes gives the pixel value
    // directly.
    std::memcpy(&pixel, row + static_cast<size_t>(x) * 4, 4);
    return pixel;
}

uint32_t Canvas::colorAt(Point p) const {
    // Points are scaled to pixels and floored. For example, (1.3, 0.5) at scale 2 reads pixel (2,
    // 1).
    return pixelAt(static_cast<int>(std::floor(p.x * m_scale)), static_cast<int>(std::floor(p.y * m_scale)));
}

RefPtr<Image> Canvas::toImage() const {
    RefPtr<Image> image = Image::create(m_pixelWidth, m_pixelHeight, m_scale);
    if (!image) return nullptr;
    const uint8_t* src = data();
    uint32_t* out = image->mutablePixels();
    // Rows are copied one at a time because the surface stride can exceed width × 4, while the
    // image rows are packed.
    for (int y = 0; y < m_pixelHeight; ++y)
        std::memcpy(out + static_cast<size_t>(y) * m_pixelWidth, src + static_cast<size_t>(y) * stride(),
                    static_cast<size_t>(m_pixelWidth) * 4);
    return image;
}

bool Canvas::writePng(const std::string& path) const {
    cairo_surface_flush(m_surface);
    cairo_status_t status = cairo_surface_write_to_png(m_surface, path.c_str());
    if (status != CAIRO_STATUS_SUCCESS) {
        log("[ERROR] could not write snapshot %@: %@", path, cairo_status_to_string(status));
        return false;
    }
    return true;
}

} // namespace zy
