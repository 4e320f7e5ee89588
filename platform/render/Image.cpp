#include "platform/render/Image.h"

#include "platform/base/Log.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <mutex>
#include <optional>
#include <sstream>
#include <utility>

namespace zy {

namespace {

bool withinLimits(int64_t w, int64_t h) {
    return w > 0 && h > 0 && w <= Image::kMaxDimension && h <= Image::kMaxDimension &&
           w * h <= Image::kMaxPixels;
}

const char* formatName(ImageFormat format) {
    switch (format) {
    case ImageFormat::PNG:
        return "PNG";
    case ImageFormat::JPEG:
        return "JPEG";
    case ImageFormat::GIF:
        return "GIF";
    case ImageFormat::Unknown:
        break;
    }
    return "unknown";
}

const char* loaderType(ImageFormat format) {
    return format == ImageFormat::PNG ? "png" : format == ImageFormat::JPEG ? "jpeg" : "gif";
}

unsigned byteAt(std::string_view s, size_t i) {
    return static_cast<unsigned char>(s[i]);
}

unsigned be16(std::string_view s, size_t i) {
    return byteAt(s, i) << 8 | byteAt(s, i + 1);
}

struct PixelSize {
    int64_t width, height;
};

struct JpegFrame {
    PixelSize size;
    // What libjpeg holds beside its output: a file of several scans (progressive) is read into
    // coefficient arrays of the whole picture, every component at its own sampling, 64 two-byte
    // coefficients a block; a single-scan file needs only a row of blocks.
    int64_t coefficientBytes = 0;
};

// The frame from a JPEG's start-of-frame marker, walking the marker segments.
std::optional<JpegFrame> jpegFrame(std::string_view s) {
    size_t at = 2;
    while (at + 4 <= s.size()) {
        unsigned marker = byteAt(s, at + 1);
        if (byteAt(s, at) != 0xff || marker == 0xff) { // stray bytes between segments, or fill
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) { // no length
            at += 2;
            continue;
        }
        bool startOfFrame =
            marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (startOfFrame && at + 9 <= s.size()) {
            JpegFrame frame{{be16(s, at + 7), be16(s, at + 5)}};
            // SOF2, SOF6, SOF10 and SOF14 are progressive.
            bool progressive = (marker & 0x03) == 0x02;
            size_t count = at + 10 <= s.size() ? byteAt(s, at + 9) : 0;
            if (!progressive || count == 0 || at + 10 + 3 * count > s.size()) return frame;
            unsigned maxH = 1, maxV = 1;
            for (size_t i = 0; i < count; ++i) {
                unsigned factors = byteAt(s, at + 11 + 3 * i);
                maxH = std::max(maxH, factors >> 4);
                maxV = std::max(maxV, factors & 15);
            }
            for (size_t i = 0; i < count; ++i) {
                unsigned factors = byteAt(s, at + 11 + 3 * i);
                int64_t h = std::clamp(factors >> 4, 1u, maxH), v = std::clamp(factors & 15, 1u, maxV);
                int64_t columns = (frame.size.width * h + 8 * maxH - 1) / (8 * maxH);
                int64_t rows = (frame.size.height * v + 8 * maxV - 1) / (8 * maxV);
                // Padded to whole blocks of the component's sampling.
                columns = (columns + h - 1) / h * h;
                rows = (rows + v - 1) / v * v;
                frame.coefficientBytes += columns * rows * 64 * 2;
            }
            return frame;
        }
        if (marker == 0xd9 || marker == 0xda) return std::nullopt; // end, or scan data with no frame
        at += 2 + be16(s, at + 2);
    }
    return std::nullopt;
}

std::optional<PixelSize> jpegSize(std::string_view s) {
    auto frame = jpegFrame(s);
    return frame ? std::optional<PixelSize>(frame->size) : std::nullopt;
}

// The size a file's header announces, when it can be read without decoding.
std::optional<PixelSize> headerSize(ImageFormat format, std::string_view s) {
    switch (format) {
    case ImageFormat::PNG: // the IHDR chunk comes first
        if (s.size() < 24 || s.substr(12, 4) != "IHDR") return std::nullopt;
        return PixelSize{int64_t(be16(s, 16)) << 16 | be16(s, 18), int64_t(be16(s, 20)) << 16 | be16(s, 22)};
    case ImageFormat::GIF: // the logical screen
        if (s.size() < 10) return std::nullopt;
        return PixelSize{byteAt(s, 6) | byteAt(s, 7) << 8, byteAt(s, 8) | byteAt(s, 9) << 8};
    case ImageFormat::JPEG:
        return jpegSize(s);
    case ImageFormat::Unknown:
        break;
    }
    return std::nullopt;
}

ImageDecodeResult failure(ImageDecodeError error, std::string reason) {
    return {nullptr, error, std::move(reason), {}};
}

ImageDecodeResult tooLarge(int64_t w, int64_t h) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "image of %lld x %lld pixels exceeds the limits (%d a side, %lld in all)",
                  static_cast<long long>(w), static_cast<long long>(h), Image::kMaxDimension,
                  static_cast<long long>(Image::kMaxPixels));
    return failure(ImageDecodeError::TooLarge, text);
}

std::atomic<int64_t> g_imageBudget{ImageMemory::kDefaultBudget};
std::atomic<int64_t> g_imageMemory{0};

int64_t mebibytes(int64_t bytes) {
    return (bytes + (1 << 20) - 1) >> 20;
}

// The bytes a pixel of the decoder's own buffer takes: 4 with alpha (a GIF always; a PNG of a
// colour type with alpha, or with a transparency chunk before its data), else 3.
int decoderChannels(ImageFormat format, std::string_view s) {
    if (format == ImageFormat::JPEG) return 3;
    if (format != ImageFormat::PNG || s.size() < 26 || (byteAt(s, 25) & 4)) return 4;
    for (size_t at = 8; at + 8 <= s.size();) {
        std::string_view type = s.substr(at + 4, 4);
        if (type == "tRNS") return 4;
        if (type == "IDAT") return 3;
        at += 12 + (size_t(be16(s, at)) << 16 | be16(s, at + 2));
    }
    return 4;
}

// What a decode holds at its peak: the decoder's own 8-bit buffer and our ARGB copy made from it.
int64_t decodeBytes(int channels, int64_t w, int64_t h) {
    return w * h * (channels + 4);
}

ImageDecodeResult noImageMemory(int channels, int64_t w, int64_t h, int64_t decoderExtra = 0) {
    return failure(ImageDecodeError::NoImageMemory,
                   ImageMemory::shortage(w, h, decodeBytes(channels, w, h) + decoderExtra));
}

struct LoaderState {
    int channels = 4;
    PixelSize announced{0, 0};
    bool tooLarge = false;
    bool noMemory = false;
    int64_t reserved = 0; // taken from the budget for the pixels to come
    Size wanted;          // a JPEG is read reduced toward it; zero: whole
    PixelSize reducedTo{0, 0};
    bool stopped() const { return tooLarge || noMemory; }
};

// The factor the loader's cache fits a picture of w x h into the wanted size with: the smaller
// of the sides' factors, each side counted when above one point; 0 when neither is.
double fitFactor(Size wanted, double w, double h) {
    double factor = 0;
    if (wanted.height > 1.0) factor = wanted.height / h;
    if (wanted.width > 1.0) factor = factor > 0 ? std::min(factor, wanted.width / w) : wanted.width / w;
    return factor;
}

// The size a JPEG of w x h is read at for the wanted size: libjpeg scales by 1/2, 1/4 or 1/8 in
// its inverse DCT, at a fraction of the work and memory of the whole picture. The smallest of
// those that still covers the fitted size, in either orientation (the orientation tag turns the
// picture after it is read); {0, 0} when only the whole picture does.
PixelSize reducedJpegSize(int64_t w, int64_t h, Size wanted) {
    double factor =
        std::max(fitFactor(wanted, double(w), double(h)), fitFactor(wanted, double(h), double(w)));
    if (!(factor > 0) || factor >= 0.5) return {0, 0};
    for (int64_t d = 8; d >= 2; d /= 2) {
        int64_t rw = (w + d - 1) / d, rh = (h + d - 1) / d;
        if (rw >= std::ceil(factor * w) && rh >= std::ceil(factor * h)) return {rw, rh};
    }
    return {0, 0};
}

// The loader's own reading of the size: a second guard for headers not read above. The rest of
// the piece being written still goes through the loader, so it is asked for the smallest size
// it can make.
void onSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
    auto* state = static_cast<LoaderState*>(data);
    state->announced = {width, height};
    if (!withinLimits(width, height)) {
        state->tooLarge = true;
    } else if (state->reserved == 0) {
        PixelSize out = state->reducedTo.width > 0 ? state->reducedTo : PixelSize{width, height};
        int64_t bytes = decodeBytes(state->channels, out.width, out.height);
        if (ImageMemory::tryReserve(bytes))
            state->reserved = bytes;
        else
            state->noMemory = true;
    }
    if (state->stopped())
        gdk_pixbuf_loader_set_size(loader, 1, 1);
    else if (state->reducedTo.width > 0)
        gdk_pixbuf_loader_set_size(loader, int(state->reducedTo.width), int(state->reducedTo.height));
}

// Feeds the bytes in pieces, so that an oversized image is refused once its header is read.
bool feed(GdkPixbufLoader* loader, std::string_view bytes, const LoaderState& state, GError** error) {
    const size_t chunk = 16 * 1024;
    for (size_t at = 0; at < bytes.size() && !state.stopped(); at += chunk) {
        size_t n = std::min(chunk, bytes.size() - at);
        if (!gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data() + at), n, error))
            return false;
    }
    return true;
}

// An 8-bit RGB(A) copy with the alpha divided out again; without alpha the premultiplied
// colours are kept, which is the picture over black.
GdkPixbuf* pixbufFromImage(const Image& image, bool alpha) {
    int w = image.pixelWidth(), h = image.pixelHeight();
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, w, h);
    if (!pixbuf) return nullptr;
    int channels = alpha ? 4 : 3, rowstride = gdk_pixbuf_get_rowstride(pixbuf);
    guchar* dst = gdk_pixbuf_get_pixels(pixbuf);
    for (int y = 0; y < h; ++y) {
        guchar* row = dst + static_cast<size_t>(y) * rowstride;
        const uint32_t* in = image.pixels() + static_cast<size_t>(y) * w;
        for (int x = 0; x < w; ++x) {
            uint32_t p = in[x], a = p >> 24;
            uint32_t c[3] = {(p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff};
            guchar* out = row + x * channels;
            for (int i = 0; i < 3; ++i)
                out[i] = static_cast<guchar>(!alpha ? c[i]
                                             : a    ? std::min(255u, (c[i] * 255 + a / 2) / a)
                                                    : 0);
            if (alpha) out[3] = static_cast<guchar>(a);
        }
    }
    return pixbuf;
}

std::string saveToBuffer(GdkPixbuf* pixbuf, const char* type, const char* key, const char* value) {
    if (!pixbuf) return {};
    gchar* buffer = nullptr;
    gsize size = 0;
    std::string bytes;
    if (gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, nullptr, key, value, nullptr))
        bytes.assign(buffer, size);
    g_free(buffer);
    g_object_unref(pixbuf);
    return bytes;
}

// Where a GIF's first image ends: past the blocks before it (extensions, each a run of
// sub-blocks), its descriptor, local colour table and LZW data. 0 when the blocks do not run
// that far. The decoder reads every frame of an animation, however many, though only the first
// is shown.
size_t gifFirstImageEnd(std::string_view s) {
    if (s.size() < 13) return 0;
    size_t at = 13;
    if (byteAt(s, 10) & 0x80) at += size_t(3) << ((byteAt(s, 10) & 7) + 1);
    auto skipSubBlocks = [&s](size_t& pos) {
        while (pos < s.size()) {
            size_t n = byteAt(s, pos);
            pos += 1 + n;
            if (n == 0) return true;
        }
        return false;
    };
    while (at < s.size()) {
        unsigned introducer = byteAt(s, at);
        if (introducer == 0x21) { // extension: its label, then sub-blocks
            at += 2;
            if (!skipSubBlocks(at)) return 0;
        } else if (introducer == 0x2c) { // image descriptor
            if (at + 10 > s.size()) return 0;
            unsigned flags = byteAt(s, at + 9);
            at += 10;
            if (flags & 0x80) at += size_t(3) << ((flags & 7) + 1);
            at += 1; // the LZW minimum code size
            return skipSubBlocks(at) ? at : 0;
        } else {
            return 0; // the trailer, or bytes that are no block
        }
    }
    return 0;
}

} // namespace

int64_t ImageMemory::budget() {
    return g_imageBudget.load(std::memory_order_relaxed);
}

int64_t ImageMemory::setBudget(int64_t bytes) {
    return g_imageBudget.exchange(bytes, std::memory_order_relaxed);
}

int64_t ImageMemory::inUse() {
    return g_imageMemory.load(std::memory_order_relaxed);
}

bool ImageMemory::tryReserve(int64_t bytes) {
    int64_t used = g_imageMemory.load(std::memory_order_relaxed);
    do {
        if (used + bytes > budget()) return false;
    } while (!g_imageMemory.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
    return true;
}

void ImageMemory::reserve(int64_t bytes) {
    g_imageMemory.fetch_add(bytes, std::memory_order_relaxed);
}

void ImageMemory::release(int64_t bytes) {
    g_imageMemory.fetch_sub(bytes, std::memory_order_relaxed);
}

namespace {

std::mutex g_reclaimerMutex;

std::function<bool()>& installedReclaimer() {
    static std::function<bool()> reclaimer;
    return reclaimer;
}

} // namespace

void ImageMemory::setReclaimer(std::function<bool()> reclaimer) {
    std::lock_guard guard(g_reclaimerMutex);
    installedReclaimer() = std::move(reclaimer);
}

bool ImageMemory::reserveReclaiming(int64_t bytes) {
    if (tryReserve(bytes)) return true;
    std::function<bool()> reclaimer;
    {
        std::lock_guard guard(g_reclaimerMutex);
        reclaimer = installedReclaimer();
    }
    return reclaimer && reclaimer() && tryReserve(bytes);
}

std::string ImageMemory::shortage(int64_t w, int64_t h, int64_t bytes) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "not enough image memory: %lld x %lld pixels need %lld MiB, %lld of %lld MiB in use",
                  static_cast<long long>(w), static_cast<long long>(h),
                  static_cast<long long>(mebibytes(bytes)), static_cast<long long>(mebibytes(inUse())),
                  static_cast<long long>(mebibytes(budget())));
    return text;
}

// Premultiplied ARGB.
RefPtr<Image> Image::fromPixbuf(GdkPixbuf* pixbuf, double scale) {
    int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
    int channels = gdk_pixbuf_get_n_channels(pixbuf);
    bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || channels != (alpha ? 4 : 3)) return nullptr;
    if (!withinLimits(w, h)) return nullptr;
    RefPtr<Image> image = adoptRef(new Image(w, h, scale));
    image->setHasAlpha(alpha);
    int rowstride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* src = gdk_pixbuf_read_pixels(pixbuf);
    for (int y = 0; y < h; ++y) {
        const guchar* row = src + static_cast<size_t>(y) * rowstride;
        uint32_t* out = image->mutablePixels() + static_cast<size_t>(y) * w;
        for (int x = 0; x < w; ++x) {
            const guchar* p = row + x * channels;
            uint32_t a = alpha ? p[3] : 255;
            uint32_t r = (p[0] * a + 127) / 255, g = (p[1] * a + 127) / 255, b = (p[2] * a + 127) / 255;
            out[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    return image;
}

Image::Image(int width, int height, double scale)
    : m_width(width), m_height(height), m_scale(scale > 0 ? scale : 1.0),
      m_pixels(static_cast<size_t>(width) * static_cast<size_t>(height), 0u) {}

Image::~Image() {
    if (m_counted) ImageMemory::release(m_counted);
}

RefPtr<Image> Image::create(int width, int height, double scale) {
    if (!withinLimits(width, height)) return nullptr;
    int64_t bytes = int64_t(width) * height * 4;
    if (!ImageMemory::reserveReclaiming(bytes)) {
        log("[ERROR] %@", ImageMemory::shortage(width, height, bytes));
        return nullptr;
    }
    RefPtr<Image> image = adoptRef(new Image(width, height, scale));
    image->m_counted = bytes;
    return image;
}

ImageFormat Image::sniffFormat(std::string_view bytes) {
    if (bytes.starts_with("\x89PNG\r\n\x1a\n")) return ImageFormat::PNG;
    if (bytes.starts_with("\xff\xd8\xff")) return ImageFormat::JPEG;
    if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) return ImageFormat::GIF;
    return ImageFormat::Unknown;
}

namespace {

// Whether the chunks of a PNG run whole up to IEND: the decoder hands back a picture cut
// short without complaint, its missing rows blank.
bool pngComplete(std::string_view s) {
    size_t at = 8;
    while (at + 12 <= s.size()) {
        auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(s[i])); };
        uint32_t length = byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
        if (length > s.size()) return false;
        std::string_view type = s.substr(at + 4, 4);
        at += 12 + static_cast<size_t>(length);
        if (at > s.size()) return false;
        if (type == "IEND") return true;
    }
    return false;
}

} // namespace

ImageDecodeResult Image::tryDecode(std::string_view bytes, double scale) {
    return tryDecode(bytes, scale, Size{});
}

ImageDecodeResult Image::tryDecode(std::string_view bytes, double scale, Size wanted) {
    if (bytes.empty()) return failure(ImageDecodeError::Empty, "no image data");
    ImageFormat format = sniffFormat(bytes);
    if (format == ImageFormat::Unknown)
        return failure(ImageDecodeError::UnsupportedFormat, "not a PNG, JPEG or GIF image");
    auto size = headerSize(format, bytes);
    if (size && !withinLimits(size->width, size->height)) {
        if (size->width > 0 && size->height > 0) return tooLarge(size->width, size->height);
        return failure(ImageDecodeError::Corrupt, std::string(formatName(format)) + " image without pixels");
    }
    if (format == ImageFormat::PNG && !pngComplete(bytes))
        return failure(ImageDecodeError::Corrupt, "corrupt or truncated PNG image");
    // The decoder goes on reading the piece it was given after a refusal in its size callback,
    // so a size the header tells is reserved before the decoder sees a byte.
    int channels = decoderChannels(format, bytes);
    PixelSize reducedTo = format == ImageFormat::JPEG && size
                              ? reducedJpegSize(size->width, size->height, wanted)
                              : PixelSize{0, 0};
    // A progressive JPEG's coefficients are held whole whatever size it is read at.
    int64_t coefficients = 0;
    if (format == ImageFormat::JPEG && size) {
        if (auto frame = jpegFrame(bytes)) coefficients = frame->coefficientBytes;
    }
    int64_t reserved = 0;
    if (size) {
        PixelSize out = reducedTo.width > 0 ? reducedTo : *size;
        reserved = decodeBytes(channels, out.width, out.height) + coefficients;
        if (!ImageMemory::tryReserve(reserved))
            return noImageMemory(channels, out.width, out.height, coefficients);
    }
    GError* error = nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(loaderType(format), &error);
    if (!loader) {
        ImageMemory::release(reserved);
        ImageDecodeResult result =
            failure(ImageDecodeError::UnsupportedFormat,
                    std::string("no ") + formatName(format) + " decoder: " + error->message);
        g_error_free(error);
        return result;
    }
    // Only the first image of a GIF is read, ended with a trailer of its own.
    std::string_view input = bytes;
    bool cut = false;
    if (format == ImageFormat::GIF) {
        size_t end = gifFirstImageEnd(bytes);
        cut = end > 0 && end < bytes.size();
        if (cut) input = bytes.substr(0, end);
    }
    LoaderState state;
    state.channels = channels;
    state.reserved = reserved;
    state.reducedTo = reducedTo;
    g_signal_connect(loader, "size-prepared", G_CALLBACK(onSizePrepared), &state);
    bool written = feed(loader, input, state, &error);
    if (written && cut && !state.stopped()) written = feed(loader, ";", state, &error);
    bool closed = gdk_pixbuf_loader_close(loader, written && !state.stopped() ? &error : nullptr);
    ImageDecodeResult result;
    if (state.tooLarge) {
        result = tooLarge(state.announced.width, state.announced.height);
    } else if (state.noMemory) {
        result = noImageMemory(channels, state.announced.width, state.announced.height);
    } else if (GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr) {
        GdkPixbuf* upright = gdk_pixbuf_apply_embedded_orientation(pixbuf);
        bool turned = upright && gdk_pixbuf_get_width(upright) != gdk_pixbuf_get_width(pixbuf);
        // A turned copy stands in for the decoder's buffer, which goes before ours is made.
        if (upright && upright != pixbuf) g_object_unref(std::exchange(loader, nullptr));
        result.image = upright ? fromPixbuf(upright, scale) : nullptr;
        if (result.image && state.reducedTo.width > 0) {
            double w = double(state.announced.width) / scale, h = double(state.announced.height) / scale;
            result.fullSize = turned ? Size{h, w} : Size{w, h};
        }
        if (upright) g_object_unref(upright);
        if (result.image) {
            // The reservation becomes the image's own share, at the size it came out.
            Image& image = *result.image;
            image.m_counted = int64_t(image.m_width) * image.m_height * 4;
            int64_t taken = std::min(image.m_counted, state.reserved);
            ImageMemory::reserve(image.m_counted - taken);
            state.reserved -= taken;
        }
        if (!result.image)
            result = failure(ImageDecodeError::Corrupt,
                             std::string(formatName(format)) + " image of a layout not handled");
    } else {
        result = failure(ImageDecodeError::Corrupt, std::string("corrupt or truncated ") +
                                                        formatName(format) + " image" +
                                                        (error ? std::string(": ") + error->message : ""));
    }
    if (error) g_error_free(error);
    if (loader) g_object_unref(loader);
    ImageMemory::release(state.reserved);
    return result;
}

ImageDecodeResult Image::tryDecodeFile(const std::string& path, double scale) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return failure(ImageDecodeError::Unreadable, "cannot read " + path + ": " + std::strerror(errno));
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return tryDecode(buffer.str(), scale);
}

RefPtr<Image> Image::decode(std::string_view bytes, double scale) {
    return tryDecode(bytes, scale).image;
}

RefPtr<Image> Image::decodeFile(const std::string& path, double scale) {
    return tryDecodeFile(path, scale).image;
}

uint32_t Image::pixelAt(int x, int y) const {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) return 0;
    return m_pixels[static_cast<size_t>(y) * m_width + x];
}

Ref<Image> Image::withScale(double scale) const {
    Ref<Image> copy = adoptRef(new Image(m_width, m_height, scale));
    copy->m_pixels = m_pixels;
    copy->m_hasAlpha = m_hasAlpha;
    copy->m_counted = int64_t(m_width) * m_height * 4;
    ImageMemory::reserve(copy->m_counted);
    return copy;
}

std::string Image::encodePng() const {
    return saveToBuffer(pixbufFromImage(*this, m_hasAlpha), "png", nullptr, nullptr);
}

std::string Image::encodeJpeg(double quality) const {
    int percent =
        std::isfinite(quality) ? static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100)) : 100;
    std::string value = std::to_string(percent);
    return saveToBuffer(pixbufFromImage(*this, false), "jpeg", "quality", value.c_str());
}

std::string Image::description() const {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "<Image: %dx%d @%gx>", m_width, m_height, m_scale);
    return buffer;
}

} // namespace zy
