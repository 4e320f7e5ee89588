#pragma once

#include "Classes/runtime/ZyProxy.h"
#include "platform/render/Geometry.h"
#include "platform/render/Image.h"

#include <mutex>
#include <string>

namespace zy {

// Script-visible data. Of its kinds only the image exists so far: a picture with its size in
// points, as a view's snapshot gives it.
class ZyBlob : public ZyProxy {
    ZY_OBJECT(ZyBlob, ZyProxy)
public:
    ZyBlob() = default;

    void setImage(RefPtr<Image> image, Size size);
    RefPtr<Image> image() const;
    std::string mimeType() const;
    int width() const;
    int height() const;

private:
    mutable std::mutex m_mutex;
    RefPtr<Image> m_image;
    Size m_size;
};

} // namespace zy
