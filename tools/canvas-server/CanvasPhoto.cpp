#include "CanvasServer.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace zycanvas {

namespace {

// splitmix64: small, fast and the same everywhere, so a canvas's photo never changes.
class Random {
public:
    explicit Random(uint64_t seed) : m_state(seed) {}
    uint64_t next() {
        uint64_t z = (m_state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // In [0, 1).
    float unit() { return static_cast<float>(next() >> 40) / static_cast<float>(1 << 24); }

private:
    uint64_t m_state;
};

// Where a pixel falls between two lattice points, eased so the field has no visible seams.
struct Span {
    int index;
    float weight;
};

std::vector<Span> spans(int pixels, float cell) {
    std::vector<Span> out(static_cast<size_t>(pixels));
    for (int p = 0; p < pixels; ++p) {
        float at = static_cast<float>(p) / cell;
        int index = static_cast<int>(at);
        float t = at - static_cast<float>(index);
        out[static_cast<size_t>(p)] = {index, t * t * (3 - 2 * t)};
    }
    return out;
}

// Random values of `channels` each on a lattice `cell` pixels apart over the picture, eased
// between: a few large cells give smooth colour fields, many small ones give texture.
class Field {
public:
    Field(Random& random, int width, int height, float cell, int channels, float low, float high)
        : m_columns(spans(width, cell)), m_rows(spans(height, cell)), m_channels(channels) {
        m_stride = m_columns.back().index + 2;
        int latticeRows = m_rows.back().index + 2;
        m_values.resize(static_cast<size_t>(m_stride * latticeRows * channels));
        for (float& v : m_values)
            v = low + (high - low) * random.unit();
    }

    float at(int x, int y, int channel) const {
        const Span& cx = m_columns[static_cast<size_t>(x)];
        const Span& cy = m_rows[static_cast<size_t>(y)];
        auto value = [&](int i, int j) {
            return m_values[static_cast<size_t>(((j * m_stride) + i) * m_channels + channel)];
        };
        float top = value(cx.index, cy.index) +
                    (value(cx.index + 1, cy.index) - value(cx.index, cy.index)) * cx.weight;
        float bottom = value(cx.index, cy.index + 1) +
                       (value(cx.index + 1, cy.index + 1) - value(cx.index, cy.index + 1)) * cx.weight;
        return top + (bottom - top) * cy.weight;
    }

private:
    std::vector<Span> m_columns, m_rows;
    int m_channels;
    int m_stride = 0;
    std::vector<float> m_values;
};

// Grain strength, tuned so that at quality 90 a photo takes about 0.3 bytes a pixel, as a
// camera's does: 460 KB at 1000 x 1500, 3.6 MB at 3000 x 4000.
constexpr float kGrain = 0.082f;

uint8_t clampByte(float v) {
    return static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f));
}

} // namespace

std::string canvasPhoto(int n, int width, int height) {
    if (width < 1 || height < 1 || width > kMaxPhotoSide || height > kMaxPhotoSide) return {};
    Random random(0x5eedull * static_cast<uint64_t>(n) + 1);
    // Colour fields about a third of the picture across; texture at two grains, in pixels, so
    // a bigger photo is a sharper one, as a camera's is; grain on every pixel.
    float longest = static_cast<float>(std::max(width, height));
    Field colour(random, width, height, longest / 3, 3, 20, 235);
    Field coarse(random, width, height, 24, 1, -22, 22);
    Field fine(random, width, height, 5, 1, -12, 12);
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    uint8_t* out = pixels.data();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            float texture = coarse.at(x, y, 0) + fine.at(x, y, 0);
            uint64_t bits = random.next();
            for (int c = 0; c < 3; ++c) {
                // Two uniform draws summed: grain that clusters about zero, as film's does.
                float grain = (static_cast<float>((bits >> (c * 16)) & 0xff) +
                               static_cast<float>((bits >> (c * 16 + 8)) & 0xff) - 255.0f) *
                              kGrain;
                *out++ = clampByte(colour.at(x, y, c) + texture + grain);
            }
        }
    }
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(pixels.data(), GDK_COLORSPACE_RGB, FALSE, 8, width, height,
                                                 width * 3, nullptr, nullptr);
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    std::string jpeg;
    if (gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "jpeg", &error, "quality", "90", nullptr))
        jpeg.assign(buffer, size);
    if (error) g_error_free(error);
    g_free(buffer);
    g_object_unref(pixbuf);
    return jpeg;
}

} // namespace zycanvas
