#pragma once

#include "Classes/runtime/ZyProxy.h"
#include "platform/render/Geometry.h"
#include "platform/render/Image.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace zy {

// Binary content with a MIME type: a decoded image, a file named by its path, or bytes in
// memory. Blobs belong to no script context. A blob never changes kind by itself: the bytes of
// an image are encoded anew at each request, and only ensureImageLoaded keeps a decoded image.
class ZyBlob : public ZyProxy {
    ZY_OBJECT(ZyBlob, ZyProxy)
public:
    enum Kind : int32_t { BlobKindImage = 0, BlobKindFile = 1, BlobKindData = 2 };

    ZyBlob() = default;

    static Ref<ZyBlob> withImage(RefPtr<Image> image);
    static Ref<ZyBlob> withFile(std::string path);
    static Ref<ZyBlob> withData(std::string bytes, std::optional<std::string> mimeType);

    void initWithImage(RefPtr<Image> image);
    void initWithFile(std::string path);
    void initWithData(std::string bytes, std::optional<std::string> mimeType);

    // The image kind with a picture and its size in points (a view's snapshot); the MIME type
    // is left as it is.
    void setImage(RefPtr<Image> image, Size size);
    void setImage(RefPtr<Image> image);
    void setData(std::string bytes);
    void setMimeType(std::optional<std::string> mimeType, int32_t kind);

    int32_t kind() const;
    // The held image (image kind), else the image decoded anew from the file or the bytes.
    RefPtr<Image> image() const;
    // Image kind: JPEG at quality 1; file kind: the file's contents; data kind: the bytes.
    std::optional<std::string> data() const;
    // The same bytes; those of the data kind are shared as held, never copied.
    std::shared_ptr<const std::string> sharedData() const;
    // Copies (file kind) or writes the bytes atomically; false with the reason in *error.
    bool writeTo(const std::string& path, std::string* error = nullptr) const;
    // Keeps a decoded image once, for MIME types that begin with "image/".
    void ensureImageLoaded();
    // File or data kinds: the bytes as UTF-8, none when they are not valid UTF-8.
    std::optional<std::string> textValue() const;
    std::optional<std::string> filePath() const;

    // Script members.
    int type() const { return kind(); }
    std::string mimeType() const;
    Value mimeTypeValue() const;
    Value path() const;
    Value text() const;
    int width() const;
    int height() const;
    int64_t size() const;
    Value imageAsResized(const Value& args);
    Value imageAsThumbnail(const Value& args);
    Value imageWithRoundedCorner(const Value& args);
    Value imageWithTransparentBorder(const Value& args);
    Value imageWithAlpha(const Value& args);
    Value imageAsCropped(const Value& args);
    std::string toString(const Value& ignored) override;
    std::string description() const override;
    // The bytes held and not yet counted: the data, and the pixels of a held or kept image.
    size_t takeUncountedBytes() override;

private:
    // The kept image (ensureImageLoaded), without loading.
    RefPtr<Image> keptImage() const;
    Value imageResult(RefPtr<Image> image) const;

    mutable std::mutex m_mutex; // guards the fields below
    int32_t m_kind = BlobKindImage;
    std::optional<std::string> m_mimeType = std::string("image/jpeg");
    std::shared_ptr<const std::string> m_data; // never changed in place: readers may share it
    bool m_dataCounted = false;                // m_data counted at a crossing to a script
    RefPtr<Image> m_image;
    bool m_imageCounted = false; // m_image counted at a crossing to a script
    std::optional<std::string> m_path;
    // The size in points given with the image; none: the image's own.
    std::optional<Size> m_size;
};

} // namespace zy
