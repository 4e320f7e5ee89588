#include "Classes/services/ZyBlob.h"

#include "platform/base/ClassRegistry.h"

#include <cmath>

namespace zy {

ZY_REGISTER_CLASS(ZyBlob, [](ClassBuilder<ZyBlob>& c) {
    c.property("mimeType", &ZyBlob::mimeType)
        .property("width", &ZyBlob::width)
        .property("height", &ZyBlob::height);
})

void ZyBlob::setImage(RefPtr<Image> image, Size size) {
    std::lock_guard guard(m_mutex);
    m_image = std::move(image);
    m_size = size;
}

RefPtr<Image> ZyBlob::image() const {
    std::lock_guard guard(m_mutex);
    return m_image;
}

std::string ZyBlob::mimeType() const {
    // Images are handed on as JPEG.
    return "image/jpeg";
}

int ZyBlob::width() const {
    std::lock_guard guard(m_mutex);
    return static_cast<int>(std::lround(m_size.width));
}

int ZyBlob::height() const {
    std::lock_guard guard(m_mutex);
    return static_cast<int>(std::lround(m_size.height));
}

} // namespace zy
