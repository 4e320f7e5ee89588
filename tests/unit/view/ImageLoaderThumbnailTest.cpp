// Loads that ask for a size: a JPEG read at a reduced scale, the cache that knows the full size
// and gives the full picture only once it has it, and loads shown on screen decoded first.
#include "ImageLoaderTestSupport.h"

#include <algorithm>
#include <future>
#include <thread>

namespace zy::test {
namespace {

// A photo-like JPEG: smooth colour fields with grain, so that it neither compresses to nothing
// nor decodes in no time.
std::string photoJpeg(int width, int height) {
    Ref<Image> image = Image::create(width, height).releaseNonNull();
    uint32_t seed = 7;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            seed = seed * 1103515245 + 12345;
            int grain = static_cast<int>((seed >> 16) & 31) - 16;
            auto channel = [&](int v) { return static_cast<uint32_t>(std::clamp(v + grain, 0, 255)); };
            uint32_t r = channel(x * 255 / width), g = channel(y * 255 / height), b = channel((x + y) % 256);
            image->mutablePixels()[static_cast<size_t>(y) * width + x] = 0xff000000u | r << 16 | g << 8 | b;
        }
    }
    return image->encodeJpeg(0.85);
}

class ImageLoaderThumbnailTest : public ImageLoaderTest {
protected:
    void SetUp() override {
        m_server.server().Get("/photo.jpg", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(m_photo, "image/jpeg");
        });
        ImageLoaderTest::SetUp();
    }
    // Loads at the size and runs the main loop until the outcome: the picture delivered.
    RefPtr<Image> loadAt(const Ref<URL>& target, Size size) {
        Ref<RecordingLoaderDelegate> delegate = RecordingLoaderDelegate::create();
        Ref<ImageLoaderRequest> request = m_loader->loadImage(target, delegate.ptr(), {}, size);
        EXPECT_TRUE(runUntil([&] { return !delegate->calls.empty(); }));
        return delegate->lastImage;
    }

    const std::string m_photo = photoJpeg(1000, 1500);
};

TEST_F(ImageLoaderThumbnailTest, AThumbnailIsReadReducedAndTheFullPictureOnlyWhenAskedFor) {
    Ref<URL> photo = url("/photo.jpg");
    // The viewer's thumbnail: 107 x 160 of a 1000 x 1500 photo is 1/8 of it, read as 125 x 188.
    RefPtr<Image> thumbnail = loadAt(photo, {107, 160});
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->size(), (Size{125, 188}));
    EXPECT_EQ(hits("/photo.jpg"), 1);
    EXPECT_EQ(m_loader->fullImageSize(photo.ptr()), (Size{1000, 1500}))
        << "the natural size stays the full one";
    RefPtr<Image> shown = m_loader->loadImmediateImage(photo.ptr(), {107, 160});
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->size(), (Size{107, 160}));
    EXPECT_FALSE(m_loader->cachedImage(photo.ptr(), {})) << "a reduced picture never passes for the full one";
    EXPECT_FALSE(m_loader->cachedImage(photo.ptr(), {500, 750})) << "nor for a larger one";
    EXPECT_TRUE(m_loader->cachedImage(photo.ptr(), {50, 75})) << "a smaller one it covers";

    // Asked again at the same size: from the cache.
    EXPECT_TRUE(loadAt(photo, {107, 160}));
    EXPECT_EQ(hits("/photo.jpg"), 1);

    // The full-size view asks for its own size: read at 1/2 from the reply's kept bytes.
    RefPtr<Image> large = loadAt(photo, {280, 400});
    ASSERT_TRUE(large);
    EXPECT_EQ(large->size(), (Size{500, 750}));
    EXPECT_EQ(hits("/photo.jpg"), 1);

    // The synchronous road (a blob of the picture) wants the full picture, and caches it.
    RefPtr<Image> full =
        std::async(std::launch::async, [&] { return m_loader->loadRemote(photo.ptr()); }).get();
    ASSERT_TRUE(full);
    EXPECT_EQ(full->size(), (Size{1000, 1500}));
    EXPECT_EQ(hits("/photo.jpg"), 1);
    EXPECT_EQ(m_loader->loadImmediateImage(photo.ptr()), full);
    // Once the full picture is cached, a thumbnail's load no longer replaces it.
    EXPECT_TRUE(loadAt(photo, {107, 160}));
    EXPECT_EQ(hits("/photo.jpg"), 1);
    EXPECT_EQ(m_loader->loadImmediateImage(photo.ptr()), full);

    // A PNG is read whole whatever the size asked.
    Ref<URL> png = url("/png?w=400&h=600");
    RefPtr<Image> whole = loadAt(png, {100, 150});
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->size(), (Size{400, 600}));
    EXPECT_TRUE(m_loader->loadImmediateImage(png.ptr()));
}

TEST_F(ImageLoaderThumbnailTest, ThePictureAViewNoLongerHoldsWholeGoesUnderPressureLeavingItsCopy) {
    Ref<URL> png = url("/png?w=400&h=600");
    ASSERT_TRUE(loadAt(png, {100, 150}));
    // The view keeps only its copy; the cache holds the full picture.
    RefPtr<Image> copy = m_loader->loadImmediateImage(png.ptr(), {100, 150});
    ASSERT_TRUE(copy);
    m_loader->didReceiveMemoryWarning();
    EXPECT_EQ(m_loader->cacheCount(), 1u);
    EXPECT_FALSE(m_loader->cachedImage(png.ptr(), {})) << "the full picture went";
    EXPECT_EQ(m_loader->loadImmediateImage(png.ptr(), {100, 150}), copy) << "the copy shown stays";
    EXPECT_EQ(m_loader->fullImageSize(png.ptr()), (Size{400, 600}));
    // Once the view lets its copy go, the entry goes too.
    copy = nullptr;
    m_loader->didReceiveMemoryWarning();
    EXPECT_EQ(m_loader->cacheCount(), 0u);
}

TEST_F(ImageLoaderThumbnailTest, LoadsShownOnScreenAreDecodedBeforeThoseQueuedEarlierThatAreNot) {
    auto runner = std::make_shared<FakeRunner>();
    Ref<ImageLoader> loader = makeLoader(runner);
    // Each load's outcome, in the order delivered.
    std::vector<std::string> order;
    class Recorder final : public Object, public ImageLoaderDelegate {
    public:
        Recorder(std::vector<std::string>& order, std::string name)
            : m_order(order), m_name(std::move(name)) {}
        Object& imageLoaderDelegateObject() override { return *this; }
        void imageLoadSuccess(ImageLoaderRequest&, Image&) override { m_order.push_back(m_name); }
        void imageLoadFailed(ImageLoaderRequest&, const ImageLoadError& e) override {
            m_order.push_back(m_name + " failed " + e.localizedDescription);
        }

    private:
        std::vector<std::string>& m_order;
        std::string m_name;
    };
    constexpr int kOff = 10, kOn = 4;
    std::vector<Ref<ImageLoaderRequest>> requests;
    for (int i = 0; i < kOff + kOn; ++i) {
        bool on = i >= kOff;
        Ref<Recorder> recorder = adoptRef(new Recorder(order, on ? "on" : "off"));
        requests.push_back(loader->loadImage(
            URL::create("http://images.invalid/" + std::to_string(i) + ".jpg").releaseNonNull(),
            recorder.ptr()));
        requests.back()->setOnScreen(on);
    }
    // Every transfer ends at once: the off-screen ones first.
    for (size_t done = 0; done < static_cast<size_t>(kOff + kOn);) {
        for (; done < runner->startedURLs().size(); ++done)
            runner->finish(done, m_photo);
        RunLoop::main().runOnce();
    }
    ASSERT_TRUE(runUntil([&] { return order.size() == static_cast<size_t>(kOff + kOn); }));
    EXPECT_EQ(std::count(order.begin(), order.end(), "on"), kOn);
    // Only the decodes begun before the on-screen ones were queued may come first: a pool's
    // worth (three at most), and one or two more on a busy machine. First in, first out: all ten.
    auto lastOn = std::find(order.rbegin(), order.rend(), "on");
    long offBefore = std::count(lastOn, order.rend(), "off");
    EXPECT_LE(offBefore, 6) << ::testing::PrintToString(order);
    EXPECT_GE(std::count(order.begin(), order.end(), "off"), kOff);
}

} // namespace
} // namespace zy::test
