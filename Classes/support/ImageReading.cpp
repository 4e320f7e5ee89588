/*
 * Turns script values into images: UrlReading resolves a value to a URL, and loader functions
 * installed at run time by the view layer load it. The two function pointers are atomics, stored
 * with release and read with acquire, so a loader installed on one thread is seen whole by readers
 * on other threads. Until installation, or when a value gives no URL, every read returns null.
 * scaleImage works on an image that is already loaded and needs no loader.
 */
#include "Classes/support/ImageReading.h"

#include "Classes/support/UrlReading.h"
#include "platform/render/ImageResize.h"

#include <atomic>

namespace zy {

namespace {

std::atomic<RefPtr<Image> (*)(const URL&, Size)> g_image{nullptr};
std::atomic<RefPtr<StretchableImage> (*)(const URL&)> g_stretchable{nullptr};

RefPtr<Image> loadImmediateImage(const RefPtr<URL>& url, Size size) {
    auto load = g_image.load(std::memory_order_acquire);
    return url && load ? load(*url, size) : nullptr;
}

} // namespace

void ImageReading::installImmediateImageLoader(ImmediateImageLoader loader) {
    // The two stores are separate, so a reader that races installation can see the image loader
    // installed before the stretchable one.
    g_image.store(loader.image, std::memory_order_release);
    g_stretchable.store(loader.stretchableImage, std::memory_order_release);
}

// ---- images ----

RefPtr<Image> ImageReading::image(const Value& value, const URL* base) {
    return loadImmediateImage(UrlReading::toURL(value, base), {});
}

RefPtr<StretchableImage> ImageReading::stretchableImage(const Value& value, const URL* base) {
    RefPtr<URL> url = UrlReading::toURL(value, base);
    auto load = g_stretchable.load(std::memory_order_acquire);
    return url && load ? load(*url) : nullptr;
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
    // Take an image of 200×100. Asked for {0, 50}, the size becomes {200, 50} and the image is
    // resized. Asked for {200, 0}, the size becomes {200, 100}, which matches its own, and the
    // same image is returned. If resizing fails, the original image is returned.
    if (size.width == 0 && size.height == 0) return image;
    Size own = image->size();
    if (size.width == 0) size.width = own.width;
    if (size.height == 0) size.height = own.height;
    if (size == own) return image;
    RefPtr<Image> resized = resizeImage(*image, size, 1.0);
    return resized ? resized.releaseNonNull() : image;
}

} // namespace zy
