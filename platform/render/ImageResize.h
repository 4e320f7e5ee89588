#pragma once

#include "platform/render/Image.h"

namespace zy {

// How pixels are sampled when an image is drawn at another size: None takes the nearest
// pixel, Low and Default blend the nearest four, Medium and High also average what a
// reduction drops (High the most carefully, and slowest).
enum class InterpolationQuality { Default, None, Low, Medium, High };

// The image drawn at a new size in points (pixels = points × scale), keeping the given
// scale. Null when the size is empty or outside the image limits.
RefPtr<Image> resizeImage(const Image& image, Size size, double scale = 1.0,
                          InterpolationQuality quality = InterpolationQuality::Default);

} // namespace zy
