/*
 * Exercises the loader's in-memory image cache without a network. Images go in through cache() or
 * setImage() and come back through entries, immediate loads and ZyUtils. The tests check how an
 * entry derives and keeps one resized variant, how stretchable caps are clamped and reused, and
 * which entries a memory warning unloads, depending on what the test still holds. Each test but
 * the last works on the fixture's own loader; the last goes through the shared loader.
 */
#include "ImageLoaderTestSupport.h"

#include "Classes/runtime/ZyUtils.h"
#include "platform/base/Log.h"
#include "platform/ui/Application.h"

namespace zy::test {
namespace {

// Entries without a network: the sizes, the caps and what a memory warning lets go.
class ImageCacheTest : public testing::Test {
protected:
    // A fresh loader per test, so cache counts in one test are never affected by another.
    Ref<ImageLoader> m_loader = ImageLoader::create(ImageLoader::Config{});
    // The .invalid host never resolves, so these URLs only ever serve as cache keys.
    Ref<URL> key(const std::string& name) {
        return URL::create("http://images.invalid/" + name).releaseNonNull();
    }
};

// The 400 x 100 full image is 4:1. ScaleFit takes the smaller ratio among the sides asked, skips
// sides of 1 or less and rounds up. For example, 150 wide gives 0.375, so the height is 37.5,
// which becomes 38.
TEST_F(ImageCacheTest, ImageForSizeFitsKeepsOneVariantAndRoundsUp) {
    Ref<URL> wide = key("wide.png");
    RefPtr<Image> full = m_loader->cache(blankImage(400, 100), wide.get());
    RefPtr<ImageCacheEntry> entry = m_loader->entryForKey(wide.ptr());
    ASSERT_TRUE(entry);
    using S = ImageCacheEntry::ScalingStyle;
    struct Case {
        Size wanted;
        S style;
        Size expected; // (0, 0): the full image itself
    };
    const Case cases[] = {
        {{0, 0}, ImageCacheEntry::ScaleFit, {0, 0}},
        {{100, 50}, ImageCacheEntry::ScaleFit, {100, 25}}, // the smaller of 0.25 and 0.5
        {{150, 0}, ImageCacheEntry::ScaleFit, {150, 38}},  // 37.5 rounded up
        {{1, 50}, ImageCacheEntry::ScaleFit, {200, 50}},   // a side of 1 or less asks nothing
        {{800, 0}, ImageCacheEntry::ScaleFit, {800, 200}}, // fit also enlarges
        {{800, 0}, ImageCacheEntry::ScaleShrinkOnly, {0, 0}},
        {{200, 0}, ImageCacheEntry::ScaleShrinkOnly, {200, 50}},
        {{400, 100}, ImageCacheEntry::ScaleFit, {0, 0}},
        {{30, 70}, ImageCacheEntry::ScaleExact, {30, 70}},
    };
    for (const Case& c : cases) {
        RefPtr<Image> image = entry->imageForSize(c.wanted, c.style);
        ASSERT_TRUE(image);
        // A zero expected size marks the cases that must hand back the full image object itself:
        // nothing asked, an enlargement under ShrinkOnly, or exactly the full size.
        if (c.expected == Size{0, 0}) {
            EXPECT_EQ(image, full) << c.wanted.width << "x" << c.wanted.height;
            continue;
        }
        EXPECT_EQ(image->size(), c.expected) << c.wanted.width << "x" << c.wanted.height;
        // A repeat request with the same size and style must hit the kept variant instead of
        // scaling again.
        EXPECT_EQ(entry->imageForSize(c.wanted, c.style), image) << "asked again: the same object";
    }
    // One variant only: another size replaces it.
    RefPtr<Image> small = entry->imageForSize({100, 50});
    // A request of another size replaces the single kept variant, so asking for {100, 50} again
    // builds a new object rather than returning small.
    ASSERT_TRUE(entry->imageForSize({200, 0}));
    EXPECT_NE(entry->imageForSize({100, 50}), small);
    // loadImmediateImage with a size goes through the entry's variant. fullImageSize reports the
    // unscaled size, and (0, 0) for a key never cached.
    EXPECT_EQ(m_loader->loadImmediateImage(wide.ptr(), {100, 50})->size(), (Size{100, 25}));
    EXPECT_EQ(m_loader->fullImageSize(wide.ptr()), (Size{400, 100}));
    EXPECT_EQ(m_loader->fullImageSize(key("none.png").ptr()), (Size{0, 0}));
}

// Worked caps on 40 x 30: automatic, undefined and zero give half of each side (20, 15). Pixels
// truncate, so 7.9 becomes 7. Percent is a fraction of the side, so 0.25 of 40 is 10. Anything too
// large clamps to side minus one (39, 29), and anything negative clamps to 0.
TEST_F(ImageCacheTest, StretchableImageCapsAreClampedAndTheImageStaysUntilTheyChange) {
    Ref<URL> tile = key("tile.png");
    RefPtr<Image> full = m_loader->cache(blankImage(40, 30), tile.get());
    struct Case {
        ZyDimension left, top;
        int leftCap, topCap;
    };
    const Case cases[] = {
        {ZyDimensionAuto, ZyDimensionAuto, 20, 15},
        {ZyDimension::pixels(5), ZyDimension::pixels(7.9f), 5, 7},
        {ZyDimension::percent(0.25f), ZyDimension::percent(0.5f), 10, 15},
        {ZyDimension::pixels(0), ZyDimension::percent(0), 20, 15},
        {ZyDimension::undefined(), ZyDimension::undefined(), 20, 15},
        {ZyDimension::pixels(100), ZyDimension::percent(2), 39, 29},
        {ZyDimension::pixels(-5), ZyDimension::pixels(-1), 0, 0},
    };
    for (const Case& c : cases) {
        RefPtr<StretchableImage> image = m_loader->loadImmediateStretchableImage(tile.ptr(), c.left, c.top);
        ASSERT_TRUE(image);
        // The stretchable image wraps the very cached full image, never a copy.
        EXPECT_EQ(&image->image(), full.get());
        EXPECT_EQ(image->leftCapWidth(), c.leftCap) << c.left.type << " " << c.left.value;
        EXPECT_EQ(image->topCapHeight(), c.topCap) << c.top.type << " " << c.top.value;
        EXPECT_EQ(m_loader->loadImmediateStretchableImage(tile.ptr(), c.left, c.top), image)
            << "the same caps: the same object";
    }
    RefPtr<StretchableImage> automatic = m_loader->loadImmediateStretchableImage(tile.ptr());
    EXPECT_EQ(m_loader->loadImmediateStretchableImage(tile.ptr()), automatic);
    // contentsCenter is in unit coordinates: the automatic left cap of 20 on 40 gives an origin of
    // 0.5, and the one stretched pixel gives a width of 1/40.
    Rect centre = automatic->contentsCenter();
    EXPECT_DOUBLE_EQ(centre.origin.x, 0.5);
    EXPECT_DOUBLE_EQ(centre.size.width, 1.0 / 40);
    // Changing just one cap must produce a new StretchableImage, not the one kept for automatic
    // caps.
    EXPECT_NE(m_loader->loadImmediateStretchableImage(tile.ptr(), ZyDimension::pixels(3), ZyDimensionAuto),
              automatic);
}

TEST_F(ImageCacheTest, AMemoryWarningUnloadsWhatNobodyElseHolds) {
    RefPtr<Image> shown = m_loader->cache(blankImage(4, 4), key("shown.png").get());
    m_loader->cache(blankImage(4, 4), key("a.png").get());
    m_loader->cache(blankImage(4, 4), key("b.png").get(), Size{2, 2}); // its variant is dropped with it
    ASSERT_EQ(m_loader->cacheCount(), 3u);
    LogCapture logs;
    // The application-wide warning reaches this loader too, as the count afterwards shows. Only
    // shown.png is still held by the test, so 2 of 3 go.
    ui::Application::shared().receiveMemoryWarning();
    EXPECT_TRUE(logs.contains("[INFO] Due to memory conditions, 2 of 3 images were unloaded from cache."))
        << logs.text();
    EXPECT_EQ(m_loader->cacheCount(), 1u);
    EXPECT_EQ(m_loader->loadImmediateImage(key("shown.png").ptr()), shown);
    EXPECT_FALSE(m_loader->loadImmediateImage(key("a.png").ptr()));

    // A held variant or stretchable image keeps its entry, whose other variants still go.
    RefPtr<Image> variant = m_loader->loadImmediateImage(key("shown.png").ptr(), {2, 2});
    // From here only derived objects hold the entry: the variant, and next the stretchable image.
    shown = nullptr;
    RefPtr<StretchableImage> stretch = m_loader->loadImmediateStretchableImage(key("shown.png").ptr());
    m_loader->didReceiveMemoryWarning();
    EXPECT_EQ(m_loader->cacheCount(), 1u);
    stretch = nullptr;
    m_loader->didReceiveMemoryWarning();
    EXPECT_EQ(m_loader->cacheCount(), 1u) << "the variant is still held";
    variant = nullptr;
    logs.clear();
    // Once nothing is held, the last entry goes and the log reports 1 of 1.
    m_loader->didReceiveMemoryWarning();
    EXPECT_EQ(m_loader->cacheCount(), 0u);
    EXPECT_TRUE(logs.contains("1 of 1 images")) << logs.text();
}

TEST_F(ImageCacheTest, LocalFilesAreReadEachTimeAndACachedLocalImageIsReadAgainAfterAWarning) {
    // A per-process directory keeps concurrent test runs from sharing the file.
    std::string dir = testing::TempDir() + "zy-image-cache-" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    std::string path = dir + "/local.png";
    { std::ofstream(path, std::ios::binary) << pngBytes(3, 2); }
    Ref<URL> file = URL::fileURL(path);
    RefPtr<Image> first = m_loader->loadImmediateImage(file.ptr());
    ASSERT_TRUE(first);
    EXPECT_NE(m_loader->loadImmediateImage(file.ptr()), first) << "not cached: read again";
    EXPECT_EQ(m_loader->cacheCount(), 0u);
    // The synchronous road reads local files too, without a fetch.
    ASSERT_TRUE(m_loader->loadRemote(file.ptr()));

    // A cached local entry whose variant is still shown lets its full image go under pressure
    // and reads it back; a remote one in its place keeps the image.
    RefPtr<ImageCacheEntry> entry = m_loader->setImage(first, file->absoluteString());
    // Marking the entry local lets a warning drop its full image while a held variant keeps the
    // entry alive.
    entry->setIsLocalImage(true);
    first = nullptr;
    RefPtr<Image> variant = entry->imageForSize({6, 0});
    m_loader->didReceiveMemoryWarning();
    EXPECT_EQ(m_loader->cacheCount(), 1u);
    EXPECT_FALSE(entry->fullImage());
    EXPECT_EQ(entry->recentlyResizedImage(), variant);
    // Reading the file again restores the full image on that same entry.
    RefPtr<Image> again = m_loader->loadImmediateImage(file.ptr());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->size(), (Size{3, 2}));
    EXPECT_EQ(entry->fullImage(), again);
    // A non-local entry keeps its full image under the same pressure.
    entry->setIsLocalImage(false);
    again = nullptr;
    m_loader->didReceiveMemoryWarning();
    EXPECT_TRUE(entry->fullImage());

    std::filesystem::remove_all(dir);
    // With the directory removed, a file URL yields null rather than anything left over.
    EXPECT_FALSE(m_loader->loadImmediateImage(URL::fileURL(dir + "/gone.png").ptr()));
}

TEST_F(ImageCacheTest, ZyUtilsReadsImagesThroughTheSharedLoader) {
    Ref<URL> shared = key("through-utils.png");
    Ref<ImageLoader> loader = ImageLoader::sharedLoader();
    // sharedLoader must return one instance each time, which is why this test cleans up after
    // itself.
    EXPECT_EQ(loader.ptr(), ImageLoader::sharedLoader().ptr());
    RefPtr<Image> cached = loader->cache(blankImage(10, 5), shared.get());
    EXPECT_EQ(ZyUtils::image(Value(shared->absoluteString()), nullptr), cached);
    RefPtr<Image> sized = ZyUtils::toImage(Value(shared->absoluteString()), nullptr, Size{4, 0});
    ASSERT_TRUE(sized);
    // Fitting 10 x 5 to width 4 gives 4 x 2 (scale 0.4, height rounded up).
    EXPECT_EQ(sized->size(), (Size{4, 2}));
    RefPtr<StretchableImage> stretch = ZyUtils::stretchableImage(Value(shared->absoluteString()), nullptr);
    ASSERT_TRUE(stretch);
    // The automatic left cap is half the width of 10.
    EXPECT_EQ(stretch->leftCapWidth(), 5);
    EXPECT_FALSE(ZyUtils::image(Value("http://images.invalid/not-cached.png"), nullptr)) << "never fetched";
    // Sets a null image for the key at the end, since the shared loader outlives this test.
    loader->setImage(nullptr, shared->absoluteString());
}

} // namespace
} // namespace zy::test
