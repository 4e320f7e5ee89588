#include "Classes/support/ImageReading.h"

#include "Classes/support/DeviceChecks.h"
#include "Classes/support/UrlReading.h"
#include "platform/render/ImageResize.h"

namespace zy {

namespace {

// Stands in for the shared image loader's immediate load: local files only, read at once.
RefPtr<Image> loadImmediateImage(const RefPtr<URL>& url, Size size) {
    if (!url || !url->isFileURL()) return nullptr;
    std::string path = url->path();
    double scale = DeviceChecks::isRetinaDisplay() && path.find("@2x") != std::string::npos ? 2.0 : 1.0;
    RefPtr<Image> image = Image::decodeFile(path, scale);
    if (!image) return nullptr;
    return ImageReading::scaleImage(Ref<Image>(*image), size).ptr();
}

} // namespace

// ---- images ----

RefPtr<Image> ImageReading::image(const Value& value, const URL* base) {
    return loadImmediateImage(UrlReading::toURL(value, base), {});
}

RefPtr<Image> ImageReading::toImage(const Value& value, const URL* base) {
    return toImage(value, base, Size{});
}

RefPtr<Image> ImageReading::toImage(const Value& value, const URL* base, Size size) {
    // Blobs (their image) and file objects (the image of their path, through scaleImage) are
    // read here once the file objects exist.
    return loadImmediateImage(UrlReading::toURL(value, base), size);
}

Ref<Image> ImageReading::scaleImage(const Ref<Image>& image, Size size) {
    if (size.width == 0 && size.height == 0) return image;
    Size own = image->size();
    if (size.width == 0) size.width = own.width;
    if (size.height == 0) size.height = own.height;
    if (size == own) return image;
    RefPtr<Image> resized = resizeImage(*image, size, 1.0);
    return resized ? resized.releaseNonNull() : image;
}

} // namespace zy
