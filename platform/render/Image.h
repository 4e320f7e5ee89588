#pragma once

#include "platform/base/Object.h"
#include "platform/render/Geometry.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GdkPixbuf GdkPixbuf;

namespace zy {

class Image;

// The kinds of picture decoded, told by their first bytes.
enum class ImageFormat { Unknown, PNG, JPEG, GIF };

enum class ImageDecodeError { None, Empty, UnsupportedFormat, TooLarge, Corrupt, Unreadable, NoImageMemory };

struct ImageDecodeResult {
    RefPtr<Image> image;
    ImageDecodeError error = ImageDecodeError::None;
    std::string reason; // one line for a log; empty on success
    // The picture's own size (upright) when it was read at a reduced scale; zero otherwise.
    Size fullSize;
};

// The pixels that images hold, process-wide, against one budget: decoded, blank, resized and
// drawn pictures alike, and a decoder's own buffer while it decodes. A decode that would go past
// it is refused before any pixel is decoded, and an image gives its share back when it goes.
class ImageMemory {
public:
    static constexpr int64_t kDefaultBudget = 512LL * 1024 * 1024;

    static int64_t budget();
    // Tests set a smaller figure; the previous one is returned.
    static int64_t setBudget(int64_t bytes);
    static int64_t inUse();
    // False, taking nothing, when the bytes do not fit.
    static bool tryReserve(int64_t bytes);
    // Taken whether it fits or not: a copy of what was already counted.
    static void reserve(int64_t bytes);
    static void release(int64_t bytes);
    // What gives back pictures nobody shows (the image loader's cache), on the calling thread;
    // whether memory came back. Asked once before a new picture is refused.
    static void setReclaimer(std::function<bool()> reclaimer);
    // tryReserve, asking the reclaimer once when the bytes do not fit.
    static bool reserveReclaiming(int64_t bytes);
    // "not enough image memory: ..." for a picture of that size that needs the bytes.
    static std::string shortage(int64_t width, int64_t height, int64_t bytes);
};

// A decoded bitmap: premultiplied ARGB in native-endian 32-bit words (cairo's ARGB32 layout),
// rows of width pixels. Its point size is the pixel size divided by scale.
class Image : public Object {
public:
    // Images larger than this in either direction, or in area, are refused undecoded: the
    // largest a screen-sized view can make use of, at 128 MiB of pixels.
    static constexpr int kMaxDimension = 8192;
    static constexpr int64_t kMaxPixels = 32LL * 1024 * 1024;

    static ImageFormat sniffFormat(std::string_view bytes);
    // Decodes PNG, JPEG or GIF (its first frame; the frames after it are not read), recognised
    // by signature only, turned upright by a JPEG's orientation tag. The size is checked against
    // the limits, and the pixels against the image-memory budget, before any pixel is decoded;
    // the image returned counts against the budget while it lives.
    static ImageDecodeResult tryDecode(std::string_view bytes, double scale = 1.0);
    // The same, for a picture to be shown no larger than wanted (fitted as the loader's cache
    // fits it; zero: the full picture): a JPEG is read at the smallest of 1/2, 1/4 and 1/8 of
    // its size that still covers that, other formats whole.
    static ImageDecodeResult tryDecode(std::string_view bytes, double scale, Size wanted);
    static ImageDecodeResult tryDecodeFile(const std::string& path, double scale = 1.0);
    // The same, null on any failure.
    static RefPtr<Image> decode(std::string_view bytes, double scale = 1.0);
    static RefPtr<Image> decodeFile(const std::string& path, double scale = 1.0);
    // A blank (transparent) image, counted against the budget; null, logging why, for a size
    // outside the limits or one that image memory has no room for.
    static RefPtr<Image> create(int width, int height, double scale = 1.0);

    int pixelWidth() const { return m_width; }
    int pixelHeight() const { return m_height; }
    double scale() const { return m_scale; }
    Size size() const { return {m_width / m_scale, m_height / m_scale}; }
    int stride() const { return m_width * 4; }
    const uint32_t* pixels() const { return m_pixels.data(); }
    uint32_t* mutablePixels() { return m_pixels.data(); }
    // The pixel at (x, y), premultiplied ARGB; 0 outside the image.
    uint32_t pixelAt(int x, int y) const;
    // A copy at another scale, counted whether it fits or not: the source was counted.
    Ref<Image> withScale(double scale) const;

    // Whether the picture has an alpha channel (decoded from an opaque format it has none;
    // pixels are stored with alpha all the same).
    bool hasAlpha() const { return m_hasAlpha; }
    void setHasAlpha(bool hasAlpha) { m_hasAlpha = hasAlpha; }

    // Encoded bytes; empty when encoding failed. JPEG drops alpha (transparent becomes black);
    // quality runs from 0 to 1.
    std::string encodePng() const;
    std::string encodeJpeg(double quality) const;

    std::string description() const override;
    // The bytes this image holds against the image-memory budget (0: not counted).
    int64_t countedBytes() const { return m_counted; }

protected:
    ~Image() override;

private:
    Image(int width, int height, double scale);
    // Converts a decoder's 8-bit RGB(A) pixels; null for another layout. Not counted: the
    // decode reserved its bytes itself.
    static RefPtr<Image> fromPixbuf(GdkPixbuf* pixbuf, double scale);
    int m_width;
    int m_height;
    double m_scale;
    bool m_hasAlpha = true;
    int64_t m_counted = 0;
    std::vector<uint32_t> m_pixels;
};

} // namespace zy
