#pragma once

#include "platform/render/Image.h"

namespace zy {

// An image drawn in nine parts: the left cap and the top cap (in points) keep their size, the
// one-point column and row after them stretch, the rest mirrors the caps on the far sides.
class StretchableImage : public Object {
public:
    // Caps are clamped to the image, so that the stretching column and row lie inside it.
    static Ref<StretchableImage> create(Ref<Image> image, int leftCapWidth, int topCapHeight);

    Image& image() const { return m_image.get(); }
    int leftCapWidth() const { return m_leftCapWidth; }
    int topCapHeight() const { return m_topCapHeight; }
    // The stretching column and row in unit coordinates of the image (a layer's contents centre).
    Rect contentsCenter() const;

private:
    StretchableImage(Ref<Image> image, int leftCapWidth, int topCapHeight)
        : m_image(std::move(image)), m_leftCapWidth(leftCapWidth), m_topCapHeight(topCapHeight) {}
    Ref<Image> m_image;
    int m_leftCapWidth;
    int m_topCapHeight;
};

} // namespace zy
