/*
 * Implements the image load request, whose mutable fields share one mutex while the cancelled,
 * on-screen and status values are atomics read without it. cancel raises the flag first, then
 * takes the running transfer out under the lock and cancels it after the lock is released.
 * takeDelegate moves the delegate pointer and its retained object out together, so any caller
 * after the first gets null. Accessors for the bytes hand out a shared pointer copy, so a reader
 * keeps its bytes alive even if setBytes replaces them meanwhile.
 */
#include "Classes/view/ImageLoaderRequest.h"

#include "platform/base/ClassRegistry.h"

namespace zy {

ZY_REGISTER_CLASS(ImageLoaderRequest, [](auto&) {})

ImageLoadError ImageLoadError::http(const net::HttpError& error) {
    // The domain is "zy.net", the code is the HTTP error kind as an int and the description is the
    // error's message; the whole error is also kept.
    return {"zy.net", static_cast<int>(error.kind), error.message, error};
}

// The delegate's object is asked for once, here; a null delegate leaves both the pointer and the
// object null.
ImageLoaderRequest::ImageLoaderRequest(ImageLoaderDelegate* delegate, Value userInfo, Ref<URL> url)
    : m_delegate(delegate), m_delegateObject(delegate ? &delegate->imageLoaderDelegateObject() : nullptr),
      m_userInfo(std::move(userInfo)), m_url(std::move(url)) {}

Ref<ImageLoaderRequest> ImageLoaderRequest::initWithCallback(ImageLoaderDelegate* delegate, Value userInfo,
                                                             Ref<URL> url) {
    // The constructor is private, so this is how a request is made; adoptRef takes over the new
    // object's first reference without adding another.
    return adoptRef(new ImageLoaderRequest(delegate, std::move(userInfo), std::move(url)));
}

void ImageLoaderRequest::cancel() {
    // Set before the task is taken, so code that sees no task afterwards also sees cancelled()
    // true.
    m_cancelled.store(true, std::memory_order_release);
    RefPtr<net::HttpTask> task;
    {
        std::lock_guard guard(m_mutex);
        // Moving the task out empties m_request, so a second cancel with no setRequest in between
        // finds nothing to cancel.
        task = std::move(m_request);
    }
    // Outside the lock: the cancel may end the task, and its end may reach back here.
    if (task) task->cancel();
}

RefPtr<net::HttpTask> ImageLoaderRequest::request() const {
    std::lock_guard guard(m_mutex);
    return m_request;
}

void ImageLoaderRequest::setRequest(RefPtr<net::HttpTask> task) {
    std::lock_guard guard(m_mutex);
    m_request = std::move(task);
}

ImageLoaderDelegate* ImageLoaderRequest::delegate() const {
    std::lock_guard guard(m_mutex);
    return m_delegate;
}

Size ImageLoaderRequest::imageSize() const {
    std::lock_guard guard(m_mutex);
    return m_imageSize;
}

void ImageLoaderRequest::setImageSize(Size size) {
    std::lock_guard guard(m_mutex);
    m_imageSize = size;
}

Size ImageLoaderRequest::fullImageSize() const {
    std::lock_guard guard(m_mutex);
    return m_fullImageSize;
}

void ImageLoaderRequest::setFullImageSize(Size size) {
    std::lock_guard guard(m_mutex);
    m_fullImageSize = size;
}

// Both fields are cleared under one lock, so of two racing callers only one gets a non-null
// delegate; keep receives the reference that keeps it alive while the caller delivers.
ImageLoaderDelegate* ImageLoaderRequest::takeDelegate(RefPtr<Object>& keep) {
    std::lock_guard guard(m_mutex);
    keep = std::move(m_delegateObject);
    ImageLoaderDelegate* delegate = m_delegate;
    m_delegate = nullptr;
    return delegate;
}

std::shared_ptr<const std::string> ImageLoaderRequest::bytes() const {
    std::lock_guard guard(m_mutex);
    return m_bytes;
}

void ImageLoaderRequest::setBytes(std::shared_ptr<const std::string> bytes) {
    std::lock_guard guard(m_mutex);
    m_bytes = std::move(bytes);
}

} // namespace zy
