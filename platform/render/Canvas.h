#pragma once

#include "platform/base/Object.h"
#include "platform/render/Geometry.h"

#include <cstdint>
#include <string>

typedef struct _cairo_surface cairo_surface_t;

namespace zy {

class Image;

// An ARGB32 drawing surface of a size in points at a scale (pixels per point).
class Canvas : public Object {
public:
    // Null when the size is empty or beyond the image limits.
    static RefPtr<Canvas> create(Size size, double scale = 1.0);

    Size size() const { return m_size; }
    double scale() const { return m_scale; }
    int pixelWidth() const { return m_pixelWidth; }
    int pixelHeight() const { return m_pixelHeight; }
    cairo_surface_t* surface() const { return m_surface; }

    void clear();
    // Premultiplied ARGB at a pixel; 0 outside.
    uint32_t pixelAt(int x, int y) const;
    // The pixel under a point (in points).
    uint32_t colorAt(Point p) const;
    const uint8_t* data() const;
    int stride() const;

    // A copy of what was drawn, counted against image memory; null when it has no room.
    RefPtr<Image> toImage() const;
    // False (and a log line) when the file cannot be written.
    bool writePng(const std::string& path) const;

private:
    Canvas(cairo_surface_t* surface, Size size, double scale, int width, int height);
    ~Canvas() override;
    cairo_surface_t* m_surface;
    Size m_size;
    double m_scale;
    int m_pixelWidth;
    int m_pixelHeight;
};

} // namespace zy
