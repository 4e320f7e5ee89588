#include "platform/render/Image.h"

#include <cstdio>
#include <fstream>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sstream>

namespace zy {

namespace {

bool withinLimits(int w, int h) {
    return w > 0 && h > 0 && w <= Image::kMaxDimension && h <= Image::kMaxDimension &&
           static_cast<int64_t>(w) * h <= Image::kMaxPixels;
}

struct LoaderState {
    bool tooLarge = false;
};

void onSizePrepared(GdkPixbufLoader*, int width, int height, gpointer data) {
    if (!withinLimits(width, height)) static_cast<LoaderState*>(data)->tooLarge = true;
}

} // namespace

Image::Image(int width, int height, double scale)
    : m_width(width), m_height(height), m_scale(scale > 0 ? scale : 1.0),
      m_pixels(static_cast<size_t>(width) * static_cast<size_t>(height), 0u) {}

RefPtr<Image> Image::create(int width, int height, double scale) {
    if (!withinLimits(width, height)) return nullptr;
    return adoptRef(new Image(width, height, scale));
}

RefPtr<Image> Image::decode(std::string_view bytes, double scale) {
    if (bytes.empty()) return nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    LoaderState state;
    g_signal_connect(loader, "size-prepared", G_CALLBACK(onSizePrepared), &state);
    // Feed in pieces so that an oversized image is refused once its header is read.
    const size_t chunk = 16 * 1024;
    bool ok = true;
    for (size_t at = 0; at < bytes.size() && ok && !state.tooLarge; at += chunk) {
        size_t n = std::min(chunk, bytes.size() - at);
        ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data() + at), n, nullptr);
    }
    bool closed = gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* pixbuf = ok && closed && !state.tooLarge ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    RefPtr<Image> image;
    if (pixbuf) {
        int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
        if (withinLimits(w, h) && gdk_pixbuf_get_bits_per_sample(pixbuf) == 8) {
            image = adoptRef(new Image(w, h, scale));
            int channels = gdk_pixbuf_get_n_channels(pixbuf);
            bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
            int rowstride = gdk_pixbuf_get_rowstride(pixbuf);
            const guchar* src = gdk_pixbuf_read_pixels(pixbuf);
            for (int y = 0; y < h; ++y) {
                const guchar* row = src + static_cast<size_t>(y) * rowstride;
                uint32_t* out = image->m_pixels.data() + static_cast<size_t>(y) * w;
                for (int x = 0; x < w; ++x) {
                    const guchar* p = row + x * channels;
                    uint32_t a = alpha ? p[3] : 255;
                    uint32_t r = (p[0] * a + 127) / 255, g = (p[1] * a + 127) / 255,
                             b = (p[2] * a + 127) / 255;
                    out[x] = (a << 24) | (r << 16) | (g << 8) | b;
                }
            }
        }
    }
    g_object_unref(loader);
    return image;
}

RefPtr<Image> Image::decodeFile(const std::string& path, double scale) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return decode(buffer.str(), scale);
}

uint32_t Image::pixelAt(int x, int y) const {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) return 0;
    return m_pixels[static_cast<size_t>(y) * m_width + x];
}

Ref<Image> Image::withScale(double scale) const {
    Ref<Image> copy = adoptRef(new Image(m_width, m_height, scale));
    copy->m_pixels = m_pixels;
    return copy;
}

std::string Image::description() const {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "<Image: %dx%d @%gx>", m_width, m_height, m_scale);
    return buffer;
}

} // namespace zy
