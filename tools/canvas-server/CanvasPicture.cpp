/*
 * Renders canvas images as PNG bytes with cairo. canvasPicture draws a fixed 200 x 300 card in the
 * canvas's colour, with a white frame and the number centred. canvasFill paints a picture of any
 * allowed size in that colour alone. Both take the colour from canvasColour, so a card and a fill
 * for the same number match, and both stream the encoded PNG into a string through appendBytes.
 */
#include "CanvasServer.h"

#include <cairo.h>

#include <cmath>

namespace zycanvas {

namespace {

constexpr int kWidth = 200;
constexpr int kHeight = 300;

struct Rgb {
    double r, g, b;
};

// Hues a golden angle apart, so neighbouring canvases never look alike.
Rgb canvasColour(int n) {
    // Hue is measured in sixths of the circle, so its integer part picks the sector below. For n =
    // 3, 412.524 degrees wraps to 52.524, giving 0.875 and sector 0.
    double hue = std::fmod(n * 137.508, 360.0) / 60.0;
    double saturation = 0.65, value = 0.85;
    // HSV to RGB: c is the chroma, x is the middle component for the sector, and m lifts every
    // channel so the largest equals the value.
    double c = value * saturation;
    double x = c * (1 - std::fabs(std::fmod(hue, 2.0) - 1));
    double m = value - c;
    Rgb rgb{};
    switch (static_cast<int>(hue)) {
    case 0:
        rgb = {c, x, 0};
        break;
    case 1:
        rgb = {x, c, 0};
        break;
    case 2:
        rgb = {0, c, x};
        break;
    case 3:
        rgb = {0, x, c};
        break;
    case 4:
        rgb = {x, 0, c};
        break;
    default:
        rgb = {c, 0, x};
        break;
    }
    return {rgb.r + m, rgb.g + m, rgb.b + m};
}

// Callback for cairo's PNG stream writer: closure is the string the caller passes, each chunk is
// appended to it, and it never reports an error.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

} // namespace

std::string canvasPicture(int n) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    Rgb colour = canvasColour(n);
    cairo_set_source_rgb(cr, colour.r, colour.g, colour.b);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 6);
    cairo_rectangle(cr, 10, 10, kWidth - 20, kHeight - 20);
    cairo_stroke(cr);
    std::string number = std::to_string(n);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    // Numbers of four or more digits are set smaller, since the frame's inner width is only 180
    // pixels.
    cairo_set_font_size(cr, number.size() > 3 ? 56 : 96);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, number.c_str(), &extents);
    // Centres the ink box rather than the pen position: subtracting the bearings moves the origin
    // so the glyphs' extents sit in the middle of the card.
    cairo_move_to(cr, (kWidth - extents.width) / 2 - extents.x_bearing,
                  (kHeight - extents.height) / 2 - extents.y_bearing);
    cairo_show_text(cr, number.c_str());
    cairo_destroy(cr);
    std::string png;
    cairo_surface_write_to_png_stream(surface, appendBytes, &png);
    cairo_surface_destroy(surface);
    return png;
}

std::string canvasFill(int n, int width, int height) {
    // Sizes outside 1..kMaxPhotoSide yield an empty string, the same bound canvasPhoto uses.
    if (width < 1 || height < 1 || width > kMaxPhotoSide || height > kMaxPhotoSide) return {};
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    Rgb colour = canvasColour(n);
    cairo_set_source_rgb(cr, colour.r, colour.g, colour.b);
    cairo_paint(cr);
    cairo_destroy(cr);
    std::string png;
    cairo_surface_write_to_png_stream(surface, appendBytes, &png);
    cairo_surface_destroy(surface);
    return png;
}

} // namespace zycanvas
