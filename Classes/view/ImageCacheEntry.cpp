/*
 * Keeps one cached picture and the images made from it, guarded by a recursive lock shared with
 * the loader. imageForSize picks a size with targetSize and serves the picture or the last resized
 * copy under the lock. It resizes outside the lock and stores the result afterwards.
 * stretchableImage rebuilds its wrapper only after a cap setter or setFullImage marked it stale.
 * purgable decides by reference counts what only the entry holds and hands it out to be freed
 * outside the lock. It may swap the full picture for its resized copy, which makes the entry
 * reduced.
 */
#include "Classes/view/ImageCacheEntry.h"

#include "Classes/support/DeviceChecks.h"
#include "platform/base/ClassRegistry.h"
#include "platform/render/ImageResize.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace zy {

ZY_REGISTER_CLASS(ImageCacheEntry, [](auto&) {})

namespace {

using Guard = std::lock_guard<ImageCacheEntry::Lock>;

// Referenced by nobody but the entry (a missing one counts as unshared).
template <class T> bool unshared(const RefPtr<T>& object) {
    // A count of one means only the entry's field holds it.
    return !object || object->refCount() == 1;
}

// Undefined, auto and 0 stretch from the middle; the result is cut toward zero.
int capFor(ZyDimension cap, double side) {
    // With a 40-pixel side, an auto cap gives 20, a pixel cap of 7 gives 7, and a percent cap of
    // value 0.25 gives 10.
    double value = side / 2;
    if (cap.type == DimensionPixels && cap.value != 0)
        value = cap.value;
    else if (cap.type == DimensionPercent && cap.value != 0)
        value = cap.value * side;
    if (!std::isfinite(value)) return 0;
    // Clamping before the cast keeps huge values within int range. A non-finite value gives 0.
    return static_cast<int>(std::trunc(std::clamp(value, -1e9, 1e9)));
}

} // namespace

Ref<ImageCacheEntry> ImageCacheEntry::create(RefPtr<Image> fullImage, std::shared_ptr<Lock> lock) {
    return adoptRef(new ImageCacheEntry(std::move(fullImage), std::move(lock)));
}

Ref<ImageCacheEntry> ImageCacheEntry::createReduced(Ref<Image> image, Size fullSize,
                                                    std::shared_ptr<Lock> lock) {
    Ref<ImageCacheEntry> entry = adoptRef(new ImageCacheEntry(image.ptr(), std::move(lock)));
    // An image already at the full size gives a plain entry, not a reduced one.
    if (image->size() != fullSize) entry->m_reducedFrom = fullSize;
    return entry;
}

Size ImageCacheEntry::targetSize(Size wanted, Size full, ScalingStyle style) {
    // ScaleExact returns the wanted size as it is, ignoring the full size.
    if (style == ScaleExact) return wanted;
    double factor = 0;
    bool any = false;
    // A side of 1 or less counts as not given. With both sides given, the smaller factor wins so
    // the result fits both. Against 400×300, wanted 100×100 gives min(0.333, 0.25) = 0.25, and so
    // 100×75.
    if (wanted.height > 1.0) {
        factor = wanted.height / full.height;
        any = true;
    }
    if (wanted.width > 1.0) {
        double f = wanted.width / full.width;
        factor = any ? std::min(factor, f) : f;
        any = true;
    }
    // With neither side given the full size is returned; ScaleShrinkOnly also returns it for any
    // factor of 1 or more.
    if (!any || (style == ScaleShrinkOnly && factor >= 1.0)) return full;
    // Sides round up, so 74.2 becomes 75.
    return {std::ceil(factor * full.width), std::ceil(factor * full.height)};
}

RefPtr<Image> ImageCacheEntry::imageForSize(Size size, ScalingStyle style) {
    RefPtr<Image> full;
    bool hires;
    Size target;
    {
        Guard guard(*m_lock);
        if (!m_fullImage) return nullptr;
        full = m_fullImage;
        hires = m_hires;
        if (m_reducedFrom) {
            // A reduced picture stands in only for sizes it covers, never for the full one.
            target = targetSize(size, *m_reducedFrom, style);
            // A target equal to the remembered full size means the full picture was asked for. A
            // target larger than the reduced picture cannot be served from it.
            if (target == *m_reducedFrom || target.width > full->size().width ||
                target.height > full->size().height)
                return nullptr;
        } else {
            target = targetSize(size, full->size(), style);
        }
        if (target == full->size()) return full;
        // A matching target returns the kept copy, so repeated calls give the same object.
        if (m_recentlyResizedImage && m_recentlyResizedImage->size() == target) return m_recentlyResizedImage;
    }
    // The resize runs without the lock. If two callers resize at once, the later store is the one
    // kept.
    double scale = hires && DeviceChecks::isRetinaDisplay() ? 2.0 : 1.0;
    RefPtr<Image> resized = resizeImage(*full, target, scale);
    // A failed resize leaves the kept copy as it was.
    if (!resized) return nullptr;
    Guard guard(*m_lock);
    m_recentlyResizedImage = resized;
    return resized;
}

RefPtr<StretchableImage> ImageCacheEntry::stretchableImage() {
    Guard guard(*m_lock);
    // The stale flag, set by a cap setter or setFullImage, forces a rebuild even when a wrapper
    // exists.
    if (m_stretchableImage && !m_recapStretchableImage) return m_stretchableImage;
    // A reduced picture gives no stretchable image; only the full one is stretched.
    if (!m_fullImage || m_reducedFrom) return nullptr;
    Size size = m_fullImage->size();
    m_stretchableImage = StretchableImage::create(Ref<Image>(*m_fullImage), capFor(m_leftCap, size.width),
                                                  capFor(m_topCap, size.height));
    m_recapStretchableImage = false;
    return m_stretchableImage;
}

bool ImageCacheEntry::purgable(bool* gaveBack) {
    // What is dropped is freed on return, outside the lock; only the entry held it.
    std::vector<RefPtr<Image>> dropped;
    return purgable(dropped, gaveBack);
}

bool ImageCacheEntry::purgable(std::vector<RefPtr<Image>>& dropped, bool* gaveBack) {
    RefPtr<Image> resized;
    RefPtr<StretchableImage> stretchable;
    RefPtr<Image> full;
    bool gone = purgeLocked(resized, stretchable, full);
    // Only a dropped resized or full picture counts; the stretchable wrapper alone does not.
    if (gaveBack) *gaveBack = resized || full;
    // The stretchable image only wraps the full one, which outlives it in dropped.
    if (resized) dropped.push_back(std::move(resized));
    if (full) dropped.push_back(std::move(full));
    return gone;
}

bool ImageCacheEntry::purgeLocked(RefPtr<Image>& resized, RefPtr<StretchableImage>& stretchable,
                                  RefPtr<Image>& full) {
    Guard guard(*m_lock);
    bool resizedUnshared = unshared(m_recentlyResizedImage);
    if (resizedUnshared) resized = std::move(m_recentlyResizedImage);
    // Returning here can leave the resized copy already moved into resized.
    if (!unshared(m_stretchableImage)) return false; // it holds the full image for someone
    stretchable = std::move(m_stretchableImage);
    // Unshared: referenced here and, until it goes, by the dropped stretchable image.
    bool fullUnshared = !m_fullImage || m_fullImage->refCount() == (stretchable ? 2 : 1);
    // Nothing is left in the entry, so the caller can remove it.
    if (resizedUnshared && fullUnshared) {
        full = std::move(m_fullImage);
        return true;
    }
    // A local file can be read again, so the entry stays without its image.
    if (m_isLocalImage && m_fullImage && fullUnshared) {
        full = std::move(m_fullImage);
        return false;
    }
    // A full picture that only the entry holds goes even while a view shows the resized copy:
    // the copy stays as the entry's reduced picture, and a larger size is fetched again.
    if (m_fullImage && fullUnshared && !m_reducedFrom && m_recentlyResizedImage &&
        m_recentlyResizedImage->size().width <= m_fullImage->size().width &&
        m_recentlyResizedImage->size().height <= m_fullImage->size().height) {
        // The full size is remembered before the swap, so fullSize and targetSize still measure
        // against it while the resized copy moves into m_fullImage.
        m_reducedFrom = m_fullImage->size();
        full = std::exchange(m_fullImage, std::move(m_recentlyResizedImage));
    }
    return false;
}

void ImageCacheEntry::ensureFullImageForUrl(const URL& url) {
    {
        Guard guard(*m_lock);
        // Only a local entry that lost its picture reads the file again, and it does so outside
        // the lock.
        if (m_fullImage || !m_isLocalImage) return;
    }
    RefPtr<Image> image = readLocalImage(url);
    if (!image) return;
    Guard guard(*m_lock);
    // A picture stored by another thread meanwhile is kept, and this one is dropped.
    if (!m_fullImage) m_fullImage = std::move(image);
}

RefPtr<Image> ImageCacheEntry::readLocalImage(const URL& url) {
    if (!url.isFileURL()) return nullptr;
    std::string path = url.path();
    double scale = DeviceChecks::isRetinaDisplay() && path.find("@2x") != std::string::npos ? 2.0 : 1.0;
    return Image::decodeFile(path, scale);
}

bool ImageCacheEntry::capChanged(ZyDimension from, ZyDimension to) {
    // A change of kind always counts. The value matters only for pixels and percent, so auto caps
    // with different values compare equal and cause no rebuild.
    if (from.type != to.type) return true;
    return (to.type == DimensionPixels || to.type == DimensionPercent) && from.value != to.value;
}

ZyDimension ImageCacheEntry::leftCap() const {
    Guard guard(*m_lock);
    return m_leftCap;
}

ZyDimension ImageCacheEntry::topCap() const {
    Guard guard(*m_lock);
    return m_topCap;
}

void ImageCacheEntry::setLeftCap(ZyDimension cap) {
    Guard guard(*m_lock);
    if (!capChanged(m_leftCap, cap)) return;
    m_leftCap = cap;
    m_recapStretchableImage = true;
}

void ImageCacheEntry::setTopCap(ZyDimension cap) {
    Guard guard(*m_lock);
    if (!capChanged(m_topCap, cap)) return;
    m_topCap = cap;
    m_recapStretchableImage = true;
}

RefPtr<Image> ImageCacheEntry::fullImage() const {
    Guard guard(*m_lock);
    // A reduced picture is no full image, so it is not handed out here.
    return m_reducedFrom ? nullptr : m_fullImage;
}

RefPtr<Image> ImageCacheEntry::picture() const {
    Guard guard(*m_lock);
    return m_fullImage;
}

Size ImageCacheEntry::fullSize() const {
    Guard guard(*m_lock);
    if (m_reducedFrom) return *m_reducedFrom;
    return m_fullImage ? m_fullImage->size() : Size{};
}

bool ImageCacheEntry::isReduced() const {
    Guard guard(*m_lock);
    return m_reducedFrom.has_value();
}

void ImageCacheEntry::setFullImage(RefPtr<Image> image) {
    Guard guard(*m_lock);
    m_fullImage = std::move(image);
    // The new picture is taken as full-size: the reduced state and the resized copy go, and the
    // stretchable image is rebuilt on its next request.
    m_reducedFrom.reset();
    m_recentlyResizedImage = nullptr;
    m_recapStretchableImage = true;
}

RefPtr<Image> ImageCacheEntry::recentlyResizedImage() const {
    Guard guard(*m_lock);
    return m_recentlyResizedImage;
}

bool ImageCacheEntry::isLocalImage() const {
    Guard guard(*m_lock);
    return m_isLocalImage;
}

void ImageCacheEntry::setIsLocalImage(bool local) {
    Guard guard(*m_lock);
    m_isLocalImage = local;
}

bool ImageCacheEntry::hires() const {
    Guard guard(*m_lock);
    return m_hires;
}

void ImageCacheEntry::setHires(bool hires) {
    Guard guard(*m_lock);
    m_hires = hires;
}

} // namespace zy
