#pragma once

#include "platform/ui/View.h"

#include <string>

namespace zy::ui {

// Shows one image, fitted by the content mode (stretched to fill by default). Remembers where
// the image came from, for drivers and tests. Takes no touches unless told to.
class ImageView : public View {
public:
    static Ref<ImageView> create(const Rect& frame = Rect());
    // A view of the image's size.
    static Ref<ImageView> create(RefPtr<Image> image, std::string source = {});

    Image* image() const { return m_image.get(); }
    void setImage(RefPtr<Image> image, std::string source = {});
    const std::string& imageSource() const { return m_source; }

    Size sizeThatFits(Size size) const override;
    std::string displayedImageSource() const override { return m_image ? m_source : std::string(); }

protected:
    explicit ImageView(const Rect& frame);

private:
    RefPtr<Image> m_image;
    std::string m_source;
};

} // namespace zy::ui
