#pragma once

#include "platform/render/Image.h"

namespace zy {

// The image drawn at a new size in points (pixels = points × scale), bilinear, keeping the
// given scale. Null when the size is empty or outside the image limits.
RefPtr<Image> resizeImage(const Image& image, Size size, double scale = 1.0);

} // namespace zy
