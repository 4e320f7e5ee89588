/*
 * A view that shows one image as its layer's contents and sizes itself from that image.
 */
#include "platform/ui/ImageView.h"

namespace zy::ui {

Ref<ImageView> ImageView::create(const Rect& frame) {
    return adoptRef(new ImageView(frame));
}

Ref<ImageView> ImageView::create(RefPtr<Image> image, std::string source) {
    // A null image gives an empty frame.
    Rect frame = image ? Rect(Point(), image->size()) : Rect();
    Ref<ImageView> view = create(frame);
    view->setImage(std::move(image), std::move(source));
    return view;
}

ImageView::ImageView(const Rect& frame) : View(frame) {
    setUserInteractionEnabled(false);
    setContentMode(ContentMode::ScaleToFill);
}

void ImageView::setImage(RefPtr<Image> image, std::string source) {
    m_source = std::move(source);
    m_image = std::move(image);
    layer().setContents(m_image);
}

Size ImageView::sizeThatFits(Size) const {
    // The offered size is ignored: the result is the image's own size, or zero without an image.
    return m_image ? m_image->size() : Size();
}

} // namespace zy::ui
