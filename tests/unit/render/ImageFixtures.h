#pragma once

#include "platform/render/Image.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <string>

namespace zy::fixtures {

// Encoded by gdk-pixbuf; rgba(x, y) gives each pixel as 0xRRGGBBAA.
template <class Fn> std::string encode(int w, int h, bool alpha, const char* type, Fn rgba) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, w, h);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    int channels = alpha ? 4 : 3, rowstride = gdk_pixbuf_get_rowstride(pixbuf);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            guint32 v = rgba(x, y);
            for (int i = 0; i < channels; ++i)
                pixels[y * rowstride + x * channels + i] = (v >> (24 - 8 * i)) & 0xff;
        }
    gchar* buffer = nullptr;
    gsize size = 0;
    gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, nullptr, nullptr);
    std::string bytes(buffer, size);
    g_free(buffer);
    g_object_unref(pixbuf);
    return bytes;
}

// A w x h PNG, every pixel (r, g, b, a).
inline std::string makePng(int w, int h, guchar r, guchar g, guchar b, guchar a) {
    guint32 v = (guint32(r) << 24) | (guint32(g) << 16) | (guint32(b) << 8) | a;
    return encode(w, h, true, "png", [v](int, int) { return v; });
}

// A w x h JPEG, red in the left half and blue in the right.
inline std::string makeJpeg(int w, int h) {
    return encode(w, h, false, "jpeg", [w](int x, int) { return x < w / 2 ? 0xff0000ffu : 0x0000ffffu; });
}

// A w x h progressive JPEG, mid grey, its three components unreduced (4:4:4): one DC scan whose
// differences are all zero, one bit a block.
inline std::string makeProgressiveJpeg(int w, int h) {
    auto segment = [](unsigned marker, const std::string& body) {
        size_t n = body.size() + 2;
        return std::string{'\xff', char(marker), char(n >> 8), char(n & 0xff)} + body;
    };
    std::string quant = std::string(1, '\0') + std::string(64, '\1');
    std::string frame = {8, char(h >> 8), char(h & 0xff), char(w >> 8), char(w & 0xff), 3};
    for (char id = 1; id <= 3; ++id)
        frame += {id, 0x11, 0};
    std::string huffman = {0, 1};
    huffman += std::string(15, '\0') + std::string(1, '\0'); // one code of one bit: difference 0
    std::string scan = {3, 1, 0, 2, 0, 3, 0, 0, 0, 0};
    size_t bits = size_t((w + 7) / 8) * ((h + 7) / 8) * 3;
    std::string data(bits / 8, '\0');
    if (bits % 8) data += char((1 << (8 - bits % 8)) - 1); // padded with ones
    return std::string("\xff\xd8") + segment(0xdb, quant) + segment(0xc2, frame) + segment(0xc4, huffman) +
           segment(0xda, scan) + data + "\xff\xd9";
}

// The JPEG with an EXIF block saying how it is to be turned (1 to 8), right after its start.
inline std::string withOrientation(const std::string& jpeg, int orientation) {
    std::string tiff("MM\0\x2a\0\0\0\x08", 8);          // big-endian, first directory at 8
    tiff += std::string("\0\x01", 2);                   // one entry
    tiff += std::string("\x01\x12\0\x03\0\0\0\x01", 8); // Orientation, SHORT, count 1
    tiff += std::string({'\0', char(orientation), '\0', '\0'});
    tiff += std::string(4, '\0'); // no next directory
    std::string body = std::string("Exif\0\0", 6) + tiff;
    size_t length = body.size() + 2;
    std::string segment = std::string("\xff\xe1", 2) + char(length >> 8) + char(length & 0xff) + body;
    return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

// A 1 x 1 GIF whose one pixel is red, with the logical screen size given.
inline std::string makeGif(int screenWidth = 1, int screenHeight = 1) {
    std::string gif = "GIF89a";
    gif += {char(screenWidth & 0xff), char(screenWidth >> 8), char(screenHeight & 0xff),
            char(screenHeight >> 8)};
    gif += std::string("\x80\0\0", 3);                 // a global table of two colours
    gif += std::string("\xff\0\0\0\0\0", 6);           // red, black
    gif += std::string(",\0\0\0\0\x01\0\x01\0\0", 10); // the image: 1 x 1 at (0, 0)
    gif += std::string("\x02\x02\x44\x01\0;", 6);      // LZW: clear, 0, end
    return gif;
}

// The first bytes of a PNG announcing a size, and nothing after its header.
inline std::string pngHeader(uint32_t w, uint32_t h) {
    std::string s("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    for (uint32_t v : {w, h})
        for (int shift = 24; shift >= 0; shift -= 8)
            s += char((v >> shift) & 0xff);
    s += std::string("\x08\x06\0\0\0", 5);
    s += std::string(4, '\0'); // a CRC nobody gets to check
    return s;
}

} // namespace zy::fixtures
