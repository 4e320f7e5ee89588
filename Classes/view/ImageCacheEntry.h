#pragma once

#include "Classes/support/ZyDimension.h"
#include "platform/foundation/URL.h"
#include "platform/render/Image.h"
#include "platform/render/StretchableImage.h"

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace zy {

// One image of the loader's cache with the variants made from it: one resized copy (the size
// asked for last) and the stretchable image of its caps. An entry may hold the picture read at a
// reduced scale (a thumbnail's) instead of the full one: it knows the full size all the same,
// answers only sizes its picture covers, and has no full image to give. Its fields change only
// under the loader's lock, which it shares; what it hands out are owning references, and no file
// read or resize happens under that lock.
class ImageCacheEntry : public Object {
    ZY_OBJECT(ImageCacheEntry, Object)
public:
    enum ScalingStyle {
        // Fits the size, up or down, keeping the aspect ratio.
        ScaleFit = 0,
        // As ScaleFit, never larger than the full image.
        ScaleShrinkOnly = 1,
        // The size as given.
        ScaleExact = 2,
    };

    using Lock = std::recursive_mutex;

    static Ref<ImageCacheEntry> create(RefPtr<Image> fullImage, std::shared_ptr<Lock> lock);
    // An entry of a picture read reduced from one of the full size given.
    static Ref<ImageCacheEntry> createReduced(Ref<Image> image, Size fullSize, std::shared_ptr<Lock> lock);

    // Zero: the full image. The last resized variant is kept, so asking again for the same
    // size gives the same object. Null when the entry holds a reduced picture that does not
    // cover the size (or the full image is asked for).
    RefPtr<Image> imageForSize(Size size) { return imageForSize(size, ScaleFit); }
    RefPtr<Image> imageForSize(Size size, ScalingStyle style);
    // The full image with the entry's caps: the same object until the caps change.
    RefPtr<StretchableImage> stretchableImage();
    // Drops the variants only the entry holds; YES when the entry itself can go. gaveBack, when
    // given, tells whether a picture nobody else held went.
    bool purgable(bool* gaveBack = nullptr);
    // The same, handing the pictures dropped to the caller, who chooses the thread that frees them.
    bool purgable(std::vector<RefPtr<Image>>& dropped, bool* gaveBack = nullptr);
    // A local image dropped under memory pressure is read again from the URL's path.
    void ensureFullImageForUrl(const URL& url);

    ZyDimension leftCap() const;
    ZyDimension topCap() const;
    void setLeftCap(ZyDimension cap);
    void setTopCap(ZyDimension cap);

    // Null while the entry holds a reduced picture.
    RefPtr<Image> fullImage() const;
    // The picture held, full or reduced.
    RefPtr<Image> picture() const;
    void setFullImage(RefPtr<Image> image);
    // The full picture's size, also when the entry holds a reduced one; zero without a picture.
    Size fullSize() const;
    bool isReduced() const;
    RefPtr<Image> recentlyResizedImage() const;
    bool isLocalImage() const;
    void setIsLocalImage(bool local);
    bool hires() const;
    void setHires(bool hires);

    // The image of a local file: at scale 2 for an "@2x" path on a retina screen. Null when it
    // cannot be read or is no PNG, JPEG or GIF.
    static RefPtr<Image> readLocalImage(const URL& url);
    // The size imageForSize gives for a wanted size, against the full size.
    static Size targetSize(Size wanted, Size full, ScalingStyle style);

private:
    ImageCacheEntry(RefPtr<Image> fullImage, std::shared_ptr<Lock> lock)
        : m_lock(std::move(lock)), m_fullImage(std::move(fullImage)) {}
    static bool capChanged(ZyDimension from, ZyDimension to);
    // purgable's work under the lock; what it drops lands in the arguments.
    bool purgeLocked(RefPtr<Image>& resized, RefPtr<StretchableImage>& stretchable, RefPtr<Image>& full);

    std::shared_ptr<Lock> m_lock;
    // The full picture, or a reduced one when m_reducedFrom is set.
    RefPtr<Image> m_fullImage;
    std::optional<Size> m_reducedFrom;
    RefPtr<StretchableImage> m_stretchableImage;
    RefPtr<Image> m_recentlyResizedImage;
    ZyDimension m_leftCap;
    ZyDimension m_topCap;
    bool m_recapStretchableImage = false;
    bool m_isLocalImage = false;
    bool m_hires = false;
};

} // namespace zy
