#pragma once

#include "platform/render/ImageResize.h"

typedef struct _cairo cairo_t;

namespace zy {

// Picture operations in pixels. Each makes a new image at the source's scale, or null when
// the arguments are unusable or the result would be empty or beyond the image limits.

// The part of the image inside the rectangle, widened to whole pixels and clipped to the
// image.
RefPtr<Image> cropImage(const Image& image, const Rect& rect);

// The image scaled to cover a square of side size (its aspect kept), cut to the centred
// square, then given a transparent border of border pixels on every side (so it grows by
// twice border) and rounded corners of cornerRadius inside the border.
RefPtr<Image> thumbnailImage(const Image& image, int size, int border = 0, double cornerRadius = 0,
                             InterpolationQuality quality = InterpolationQuality::High);

// The image with border transparent pixels added on every side.
RefPtr<Image> imageWithTransparentBorder(const Image& image, int border);

// The image cut to a rectangle with rounded corners of radius, inset by border pixels;
// everything outside it becomes transparent.
RefPtr<Image> imageWithRoundedCorners(const Image& image, double radius, int border);

// The image itself when it has an alpha channel, else a copy that has one.
Ref<Image> imageWithAlpha(Image& image);

// Paints the whole image at the context's origin, one image pixel to one unit, with edges
// padded so that scaling leaves no transparent fringe.
void paintImage(cairo_t* cr, const Image& image, InterpolationQuality quality);

} // namespace zy
