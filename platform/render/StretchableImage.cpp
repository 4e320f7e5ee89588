/*
 * Creates nine-part images whose caps are clamped into the image, and reports the one-point
 * stretching cell as a unit rectangle of the image.
 */
#include "platform/render/StretchableImage.h"

#include <algorithm>
#include <cmath>

namespace zy {

namespace {

// A side of 20 gives caps from 0 to 19, so a cap of 25 becomes 19 and the stretching column still
// lies inside the image.
int clampCap(int cap, double side) {
    int last = std::max(0, static_cast<int>(std::ceil(side)) - 1);
    return std::clamp(cap, 0, last);
}

} // namespace

Ref<StretchableImage> StretchableImage::create(Ref<Image> image, int leftCapWidth, int topCapHeight) {
    Size size = image->size();
    int left = clampCap(leftCapWidth, size.width);
    int top = clampCap(topCapHeight, size.height);
    return adoptRef(new StretchableImage(std::move(image), left, top));
}

Rect StretchableImage::contentsCenter() const {
    Size size = m_image->size();
    // A zero-sized image gives the whole unit square, which also avoids dividing by zero.
    if (size.width <= 0 || size.height <= 0) return Rect(0, 0, 1, 1);
    // One point as a fraction of the side: a 40-point-wide image gives a width of 0.025.
    double w = std::min(1.0, 1.0 / size.width);
    double h = std::min(1.0, 1.0 / size.height);
    return Rect(m_leftCapWidth / size.width, m_topCapHeight / size.height, w, h);
}

} // namespace zy
