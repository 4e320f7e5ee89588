#pragma once

#include "Classes/support/ZyDimension.h"
#include "Classes/view/ZyUIView.h"
#include "platform/ui/ImageView.h"

#include <memory>
#include <string>
#include <vector>

namespace zy {

class ImageLoader;
class ImageLoaderRequest;
class ZyUIImageViewProxy;

// The native image view. A single picture shows in a platform image view; while a remote one
// loads, a placeholder shows in an image view of its own above it, and the arriving picture
// fades in over it. A sequence keeps one frame view per picture in a container, each with a
// spinner until its picture has loaded on the shared operation queue, and steps through them
// on a repeating main run-loop timer. The view keeps only the pictures it shows; a new size asks
// the loader again for the value given, showing what it has until the sharper read is in. A
// view that leaves its window drops its remote load and its remote picture, and asks again when
// it is back in one (from the cache, else from the bytes its proxy keeps). Main thread only.
class ZyUIImageView : public ZyUIView {
    ZY_OBJECT(ZyUIImageView, ZyUIView)
public:
    static constexpr double kFadeDuration = 0.5;
    static constexpr const char* kPlaceholderPath = "modules/ui/images/photoDefault.png";

    ZyUIImageView();
    ~ZyUIImageView() override;

    // View setters.
    void setImage_(const Value& value);
    void setUrl_(const Value& value);
    void setImages_(const Value& value);
    void setDuration_(const Value& value);
    void setRepeatCount_(const Value& value);
    void setReverse_(const Value& value);
    void setWidth_(const Value& value);
    void setHeight_(const Value& value);

    // The sequence.
    void start();
    void pause();
    void stop();
    bool isPlaying() const { return static_cast<bool>(m_timer); }
    int32_t loadCount() const { return m_loadCount; }
    int32_t loadTotal() const { return m_loadTotal; }
    double interval() const { return m_interval; }

    // A remote picture arrived for the proxy's current request.
    void imageLoadSuccess(ImageLoaderRequest& request, Image& image);
    // Shows an arrived picture, fading it in over the placeholder.
    // The source names the picture to whoever inspects the view.
    void setURLImageOnUIThread(RefPtr<Image> image, std::string source = {});
    void cancelPendingImageLoads();

    // What shows: the picture's image view, the placeholder's and the sequence's container.
    ui::ImageView* pictureView() const { return m_imageView.get(); }
    ui::ImageView* placeholderView() const { return m_placeholderView.get(); }
    ui::View* container() const { return m_container.get(); }
    bool placeholderLoading() const { return m_placeholderLoading; }
    Size naturalSize() const { return {m_autoWidth, m_autoHeight}; }

    // Auto size: the picture's natural size, else a pixel size, else the container's.
    float autoWidth() const;
    float autoHeight() const;

    void frameSizeChanged(const Rect& frame, const Rect& bounds) override;
    void didMoveToWindow() override;

private:
    RefPtr<ZyUIImageViewProxy> imageProxy() const;
    ui::ImageView& ensureImageView();
    ui::View& ensureContainer();
    void emptyContainer();
    void clearPicture();
    // source: where the picture came from (a URL), when known.
    void showPicture(RefPtr<Image> image, std::string source = {});
    bool hires() const;
    // The size asked of the loader: pixels (percent of the natural size when asked), doubled
    // for hires.
    Size wantedSize(bool percentOfNatural) const;
    // The image itself also when its copy is refused for want of image memory, telling so.
    RefPtr<Image> scaleImageIfRequired(RefPtr<Image> image, bool* refused = nullptr) const;
    // source is set to the URL the picture is read from, when it has one.
    RefPtr<Image> convertToUIImage(const Value& value, std::string& source);
    void loadUrl(const Value& value);
    void startLoad();
    void rescale();
    void fireLoad(const char* state);
    // "load" for the single picture given, unless it fired for that value already.
    void fireLoadOnce(const Value& given);
    // The remote URL of a value given, null for any other.
    RefPtr<URL> remoteURL(const Value& value) const;
    // A remote picture dropped out of a window shown again, without "load".
    void restorePicture();
    void fireEvent(const std::string& name, RefPtr<Dictionary> fields = nullptr);

    void queueImage(const Value& value, int32_t index);
    void setImageOnUIThread(RefPtr<Image> image, int32_t index, uint64_t set);
    void startTimer();
    void timerFired();

    RefPtr<ui::ImageView> m_imageView;
    RefPtr<ui::ImageView> m_placeholderView;
    // What was given, so that a new size asks for it again, and the placeholder's URL.
    Value m_given;
    RefPtr<URL> m_placeholderURL;
    // The remote load under way (or dropped while out of a window, to be asked again).
    RefPtr<URL> m_loadingURL;
    bool m_loadDropped = false;
    bool m_pictureDropped = false;
    // The bytes of the picture on its way to the view, handed to the proxy once it shows.
    std::shared_ptr<const std::string> m_arrivedBytes;
    // A copy refused with no decode under way waited for the scripts' collection once.
    bool m_copyWaitedForCollection = false;
    bool m_placeholderLoading = false;
    ZyDimension m_width;
    ZyDimension m_height;
    float m_autoWidth = 0;
    float m_autoHeight = 0;

    std::vector<Value> m_images;
    std::vector<Ref<ui::View>> m_frames;
    RefPtr<Timer> m_timer;
    double m_interval = 0;
    int32_t m_repeatCount = 0;
    int32_t m_index = -1;
    int32_t m_iterations = 0;
    RefPtr<ui::View> m_previous;
    RefPtr<ui::View> m_container;
    bool m_ready = false;
    bool m_stopped = true;
    bool m_reverse = false;
    bool m_paused = false;
    int32_t m_loadCount = 0;
    int32_t m_readyCount = 0;
    int32_t m_loadTotal = 0;
    // Which set of frames is current; frames of an older set are dropped when they arrive.
    uint64_t m_set = 0;
};

} // namespace zy
