/*
 * Wraps one of three kinds of content for scripts (a decoded image, a file path, or raw bytes with
 * an optional MIME type), with every field guarded by m_mutex. The factories create a blob and
 * fill it through the matching init method; the setters later switch its kind or content.
 * Accessors turn any kind into what the caller needs: data() yields bytes, image() decodes on
 * demand, and ensureImageLoaded() keeps a decoded image for the size properties and the image
 * methods. Slow work (decoding, JPEG encoding, reading and sizing files) runs with the lock
 * released, except in ensureImageLoaded. Each image method returns a new image blob, or null when
 * no image can be had.
 */
#include "Classes/services/ZyBlob.h"

#include "Classes/runtime/ZyUtils.h"
#include "Classes/services/Mimetypes.h"
#include "Classes/support/IcuText.h"
#include "Classes/support/ValueReading.h"
#include "platform/base/ClassRegistry.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/render/ImageOps.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace zy {

// "path" and "nativePath" read the same getter; reading width, height or size may decode the
// content.
ZY_REGISTER_CLASS(ZyBlob, [](ClassBuilder<ZyBlob>& c) {
    c.property("type", &ZyBlob::type)
        .property("mimeType", &ZyBlob::mimeTypeValue)
        .property("path", &ZyBlob::path)
        .property("nativePath", &ZyBlob::path)
        .property("text", &ZyBlob::text)
        .property("width", &ZyBlob::width)
        .property("height", &ZyBlob::height)
        .property("size", &ZyBlob::size)
        .method("imageAsResized:", &ZyBlob::imageAsResized)
        .method("imageAsThumbnail:", &ZyBlob::imageAsThumbnail)
        .method("imageWithRoundedCorner:", &ZyBlob::imageWithRoundedCorner)
        .method("imageWithTransparentBorder:", &ZyBlob::imageWithTransparentBorder)
        .method("imageWithAlpha:", &ZyBlob::imageWithAlpha)
        .method("imageAsCropped:", &ZyBlob::imageAsCropped);
})

namespace {

// Null when the file cannot be opened or the stream fails while reading; an empty file gives an
// empty string.
std::optional<std::string> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(out).str();
}

// Arguments come either as an array or as one bare value. A bare non-nil value counts only as
// index 0: for args 5, index 0 gives &args and index 1 gives null, and a nil args gives null for
// every index.
const Value* presentArgument(const Value& args, size_t index) {
    if (args.isArray()) return index < args.array().size() ? &args.array().at(index) : nullptr;
    return index == 0 && !args.isNil() ? &args : nullptr;
}

// An absent argument yields def without consulting the value conversion.
int intArgument(const Value& args, size_t index, int def) {
    const Value* v = presentArgument(args, index);
    return v ? ZyUtils::intValue(*v, def) : def;
}

} // namespace

Ref<ZyBlob> ZyBlob::withImage(RefPtr<Image> image) {
    Ref<ZyBlob> blob = adoptRef(new ZyBlob);
    blob->initWithImage(std::move(image));
    return blob;
}

Ref<ZyBlob> ZyBlob::withFile(std::string path) {
    Ref<ZyBlob> blob = adoptRef(new ZyBlob);
    blob->initWithFile(std::move(path));
    return blob;
}

Ref<ZyBlob> ZyBlob::withData(std::string bytes, std::optional<std::string> mimeType) {
    Ref<ZyBlob> blob = adoptRef(new ZyBlob);
    blob->initWithData(std::move(bytes), std::move(mimeType));
    return blob;
}

// The MIME type is set to JPEG because data() encodes image blobs as JPEG. Clearing m_imageCounted
// makes the next takeUncountedBytes report this image.
void ZyBlob::initWithImage(RefPtr<Image> image) {
    std::lock_guard guard(m_mutex);
    m_kind = BlobKindImage;
    m_image = std::move(image);
    m_imageCounted = false;
    m_mimeType = "image/jpeg";
}

// The type comes from the path's extension and is computed before the lock is taken.
void ZyBlob::initWithFile(std::string path) {
    std::string type = Mimetypes::mimeTypeForExtension(path);
    std::lock_guard guard(m_mutex);
    m_kind = BlobKindFile;
    m_path = std::move(path);
    m_mimeType = std::move(type);
}

// The bytes sit in a shared const buffer so sharedData can hand them out without copying.
void ZyBlob::initWithData(std::string bytes, std::optional<std::string> mimeType) {
    std::lock_guard guard(m_mutex);
    m_kind = BlobKindData;
    m_data = std::make_shared<const std::string>(std::move(bytes));
    m_dataCounted = false;
    m_mimeType = std::move(mimeType);
}

// A given size overrides the image's own size in width, height and size; the MIME type is left as
// it was.
void ZyBlob::setImage(RefPtr<Image> image, Size size) {
    std::lock_guard guard(m_mutex);
    m_kind = BlobKindImage;
    m_image = std::move(image);
    m_imageCounted = false;
    m_size = size;
}

// Drops any size override, so the image's own size is used again.
void ZyBlob::setImage(RefPtr<Image> image) {
    std::lock_guard guard(m_mutex);
    m_kind = BlobKindImage;
    m_image = std::move(image);
    m_imageCounted = false;
    m_size.reset();
}

// Keeps the current MIME type.
void ZyBlob::setData(std::string bytes) {
    std::lock_guard guard(m_mutex);
    m_kind = BlobKindData;
    m_data = std::make_shared<const std::string>(std::move(bytes));
    m_dataCounted = false;
}

// Changes only the type and kind; the stored path, bytes or image stay as they are.
void ZyBlob::setMimeType(std::optional<std::string> mimeType, int32_t kind) {
    std::lock_guard guard(m_mutex);
    m_mimeType = std::move(mimeType);
    m_kind = kind;
}

int32_t ZyBlob::kind() const {
    std::lock_guard guard(m_mutex);
    return m_kind;
}

std::optional<std::string> ZyBlob::filePath() const {
    std::lock_guard guard(m_mutex);
    return m_kind == BlobKindFile ? m_path : std::nullopt;
}

// Takes a snapshot under the lock and decodes outside it. The decoded image is not kept, so every
// call on a file or data blob decodes again.
RefPtr<Image> ZyBlob::image() const {
    int32_t kind;
    std::optional<std::string> path;
    std::shared_ptr<const std::string> bytes;
    {
        std::lock_guard guard(m_mutex);
        kind = m_kind;
        if (kind == BlobKindImage) return m_image;
        path = m_path;
        bytes = m_data;
    }
    if (kind == BlobKindFile && path) return Image::decodeFile(*path);
    if (kind == BlobKindData && bytes) return Image::decode(*bytes);
    return nullptr;
}

// Image blobs are encoded as JPEG at quality 1.0, and an empty encoding counts as failure; file
// blobs are read after the lock is released; data blobs return a copy taken under the lock.
std::optional<std::string> ZyBlob::data() const {
    std::unique_lock guard(m_mutex);
    switch (m_kind) {
    case BlobKindImage: {
        RefPtr<Image> image = m_image;
        guard.unlock();
        if (!image) return std::nullopt;
        std::string jpeg = image->encodeJpeg(1.0);
        if (jpeg.empty()) return std::nullopt;
        return jpeg;
    }
    case BlobKindFile: {
        std::optional<std::string> path = m_path;
        guard.unlock();
        return path ? readFile(*path) : std::nullopt;
    }
    case BlobKindData:
        return m_data ? std::optional<std::string>(*m_data) : std::nullopt;
    default:
        return std::nullopt;
    }
}

// Image bytes are stride times pixel height, e.g. a stride of 4000 and 750 rows give 3,000,000.
// Both flags are set even when a part is absent, so a later setter marks only what it replaces.
size_t ZyBlob::takeUncountedBytes() {
    std::lock_guard guard(m_mutex);
    size_t bytes = 0;
    if (m_data && !m_dataCounted) bytes += m_data->size();
    if (m_image && !m_imageCounted)
        bytes += static_cast<size_t>(m_image->stride()) * static_cast<size_t>(m_image->pixelHeight());
    m_dataCounted = m_imageCounted = true;
    return bytes;
}

// Only data blobs share their stored buffer; every other kind builds a fresh buffer on each call.
std::shared_ptr<const std::string> ZyBlob::sharedData() const {
    {
        std::lock_guard guard(m_mutex);
        if (m_kind == BlobKindData) return m_data;
    }
    std::optional<std::string> made = data();
    return made ? std::make_shared<const std::string>(std::move(*made)) : nullptr;
}

// File blobs are copied from their path; image and data blobs have their bytes written. Any other
// kind, or content that yields no bytes, returns false without setting error.
bool ZyBlob::writeTo(const std::string& path, std::string* error) const {
    int32_t kind = this->kind();
    if (kind == BlobKindFile) {
        std::optional<std::string> from = filePath();
        if (!from) {
            if (error) *error = "No file to copy";
            return false;
        }
        return AtomicFile::copyFile(*from, path, error);
    }
    if (kind != BlobKindImage && kind != BlobKindData) return false;
    std::optional<std::string> bytes = data();
    if (!bytes) return false;
    return AtomicFile::writeAll(path, *bytes, error);
}

// Decodes only when no image is kept and the MIME type starts with "image/", and stores the result
// so later size queries and image methods reuse it.
void ZyBlob::ensureImageLoaded() {
    // Held across the decode so that two threads never load it twice.
    std::lock_guard guard(m_mutex);
    if (m_image || !m_mimeType || !m_mimeType->starts_with("image/")) return;
    if (m_kind == BlobKindFile && m_path)
        m_image = Image::decodeFile(*m_path);
    else if (m_kind == BlobKindData && m_data)
        m_image = Image::decode(*m_data);
    m_imageCounted = false;
}

RefPtr<Image> ZyBlob::keptImage() const {
    std::lock_guard guard(m_mutex);
    return m_image;
}

// Image blobs never have text; other blobs do only when their bytes are valid UTF-8.
std::optional<std::string> ZyBlob::textValue() const {
    if (kind() == BlobKindImage) return std::nullopt;
    std::optional<std::string> bytes = data();
    if (!bytes || !isValidUTF8(*bytes)) return std::nullopt;
    return bytes;
}

std::string ZyBlob::mimeType() const {
    std::lock_guard guard(m_mutex);
    return m_mimeType.value_or(std::string());
}

// Null when no type is set, whereas mimeType() gives an empty string for that case.
Value ZyBlob::mimeTypeValue() const {
    std::lock_guard guard(m_mutex);
    return m_mimeType ? Value(*m_mimeType) : Value::null();
}

Value ZyBlob::path() const {
    std::optional<std::string> path = filePath();
    return path ? Value(*path) : Value::null();
}

Value ZyBlob::text() const {
    std::optional<std::string> text = textValue();
    return text ? Value(*text) : Value::null();
}

int ZyBlob::width() const {
    const_cast<ZyBlob*>(this)->ensureImageLoaded();
    std::lock_guard guard(m_mutex);
    if (!m_image) return 0;
    return static_cast<int>(m_size ? std::lround(m_size->width) : m_image->size().width);
}

int ZyBlob::height() const {
    const_cast<ZyBlob*>(this)->ensureImageLoaded();
    std::lock_guard guard(m_mutex);
    if (!m_image) return 0;
    return static_cast<int>(m_size ? std::lround(m_size->height) : m_image->size().height);
}

// For images the result is width times height computed in float, e.g. 100 by 50 gives 5000.
// Otherwise it is the file's size on disk (0 when it cannot be read) or the byte count.
int64_t ZyBlob::size() const {
    const_cast<ZyBlob*>(this)->ensureImageLoaded();
    std::unique_lock guard(m_mutex);
    if (m_image) {
        Size s = m_size ? *m_size : m_image->size();
        return static_cast<int64_t>(static_cast<float>(s.width) * static_cast<float>(s.height));
    }
    if (m_kind == BlobKindFile && m_path) {
        std::string path = *m_path;
        guard.unlock();
        std::error_code ec;
        auto bytes = std::filesystem::file_size(path, ec);
        return ec ? 0 : static_cast<int64_t>(bytes);
    }
    if (m_kind == BlobKindData && m_data) return static_cast<int64_t>(m_data->size());
    return 0;
}

// Null when the operation produced no image; otherwise a new image-kind blob.
Value ZyBlob::imageResult(RefPtr<Image> image) const {
    if (!image) return Value::null();
    return Value(RefPtr<Object>(withImage(std::move(image))));
}

// A blob without an image returns null before the argument count is checked, so it never throws. A
// missing or unreadable dimension becomes 0, and the image's scale is kept.
Value ZyBlob::imageAsResized(const Value& args) {
    ensureImageLoaded();
    RefPtr<Image> image = keptImage();
    if (!image) return Value::null();
    if (argumentCount(args) < 2) {
        throwException(kInvalidArgCountReason,
                       "expected 2 arguments, received: " + std::to_string(argumentCount(args)),
                       ZY_ERROR_LOCATION);
        return Value::null();
    }
    Size size{static_cast<double>(intArgument(args, 0, 0)), static_cast<double>(intArgument(args, 1, 0))};
    return imageResult(resizeImage(*image, size, image->scale(), InterpolationQuality::High));
}

// The defaults are size 0, border 1 and radius 0.
Value ZyBlob::imageAsThumbnail(const Value& args) {
    ensureImageLoaded();
    RefPtr<Image> image = keptImage();
    if (!image) return Value::null();
    int size = intArgument(args, 0, 0);
    int border = intArgument(args, 1, 1);
    int radius = intArgument(args, 2, 0);
    return imageResult(thumbnailImage(*image, size, border, radius, InterpolationQuality::High));
}

// The corners are rounded on the copy returned by imageWithAlpha, not on the kept image.
Value ZyBlob::imageWithRoundedCorner(const Value& args) {
    ensureImageLoaded();
    RefPtr<Image> image = keptImage();
    if (!image) return Value::null();
    int radius = intArgument(args, 0, 0);
    int border = intArgument(args, 1, 1);
    Ref<Image> alpha = zy::imageWithAlpha(*image);
    return imageResult(imageWithRoundedCorners(*alpha, radius, border));
}

Value ZyBlob::imageWithTransparentBorder(const Value& args) {
    ensureImageLoaded();
    RefPtr<Image> image = keptImage();
    if (!image) return Value::null();
    Ref<Image> alpha = zy::imageWithAlpha(*image);
    return imageResult(zy::imageWithTransparentBorder(*alpha, intArgument(args, 0, 0)));
}

Value ZyBlob::imageWithAlpha(const Value&) {
    ensureImageLoaded();
    RefPtr<Image> image = keptImage();
    if (!image) return Value::null();
    return imageResult(RefPtr<Image>(zy::imageWithAlpha(*image)));
}

// Missing fields default to the full size, centred. For a 400 by 300 image and {width: 200,
// height: 100}, x is (400 - 200) * 0.5 = 100 and y is (300 - 100) * 0.5 = 100. Each default passes
// through float.
Value ZyBlob::imageAsCropped(const Value& args) {
    ensureImageLoaded();
    RefPtr<Image> image = keptImage();
    if (!image) return Value::null();
    const Value* rect = presentArgument(args, 0);
    if (!rect || !rect->isDictionary()) {
        throwException(kInvalidTypeReason, typeDetail("Dictionary", rect ? rect->typeName() : "nil"),
                       ZY_ERROR_LOCATION);
        return Value::null();
    }
    Size full = image->size();
    double width = ZyUtils::floatValue("width", *rect, static_cast<float>(full.width));
    double height = ZyUtils::floatValue("height", *rect, static_cast<float>(full.height));
    double x = ZyUtils::floatValue("x", *rect, static_cast<float>((full.width - width) * 0.5));
    double y = ZyUtils::floatValue("y", *rect, static_cast<float>((full.height - height) * 0.5));
    return imageResult(cropImage(*image, Rect{x, y, width, height}));
}

// Falls back to the proxy's own string when the blob has no text.
std::string ZyBlob::toString(const Value& ignored) {
    std::optional<std::string> text = textValue();
    return text ? *text : ZyProxy::toString(ignored);
}

// Empty text also falls back to the placeholder.
std::string ZyBlob::description() const {
    std::optional<std::string> text = textValue();
    return text && !text->empty() ? *text : "[object ZyBlob]";
}

} // namespace zy
