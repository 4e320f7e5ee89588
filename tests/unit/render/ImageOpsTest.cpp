/*
 * Exercises the ImageOps helpers on small synthetic images: cropping to whole pixels, square
 * thumbnails cut from the middle with an optional transparent ring and rounded corners,
 * transparent borders, rounded corners, adding alpha, PNG and JPEG round trips, and resizing by
 * interpolation quality. The helpers build images whose pixels either encode their own coordinates
 * or follow a colour rule. That way each expectation can name the source pixel it should come
 * from.
 */
#include "platform/render/ImageOps.h"
#include "ImageFixtures.h"

#include <gtest/gtest.h>

namespace zy {
namespace {

// An opaque picture without alpha (as a decoded JPEG) whose pixel (x, y) tells where it was.
uint32_t code(int x, int y) {
    // x goes into bits 8 and up and y into the low byte, under full alpha. For example (45, 20)
    // gives 0xff002d14, and coordinates stay distinct while y is below 256.
    return 0xff000000u | uint32_t(x) << 8 | uint32_t(y);
}

Ref<Image> coded(int w, int h) {
    RefPtr<Image> image = Image::create(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image->mutablePixels()[y * w + x] = code(x, y);
    // The opaque flag is set after filling, and the crop test expects crops to keep it.
    image->setHasAlpha(false);
    return image.releaseNonNull();
}

// The colour rule also receives the width, which is how bands places its right-hand band.
Ref<Image> filled(int w, int h, uint32_t (*colour)(int x, int y, int w)) {
    RefPtr<Image> image = Image::create(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image->mutablePixels()[y * w + x] = colour(x, y, w);
    return image.releaseNonNull();
}

int alphaOf(uint32_t p) {
    return int(p >> 24);
}

bool ringIsTransparent(const Image& image, int width) {
    for (int y = 0; y < image.pixelHeight(); ++y)
        for (int x = 0; x < image.pixelWidth(); ++x) {
            // A pixel is in the ring when it lies within width pixels of any edge.
            bool ring =
                x < width || y < width || x >= image.pixelWidth() - width || y >= image.pixelHeight() - width;
            // Ring pixels must be exactly 0: no alpha and no colour.
            if (ring && image.pixelAt(x, y) != 0) return false;
        }
    return true;
}

TEST(ImageOps, CropTakesTheRectangleInWholePixelsWithinTheImage) {
    Ref<Image> image = coded(100, 50);
    struct Case {
        Rect rect;
        int width, height, firstX, firstY;
    };
    // A rectangle partly outside is clipped: (-5, -5, 10, 10) keeps a 5 x 5 corner. Fractional
    // edges widen to whole pixels: 95.5 to 105.5 covers columns 95 through 99, and a 0.2-wide
    // sliver at 10.4 still takes pixel 10.
    const Case cases[] = {
        {Rect(45, 20, 10, 10), 10, 10, 45, 20}, // a 10 x 10 crop centred on 100 x 50
        {Rect(-5, -5, 10, 10), 5, 5, 0, 0},
        {Rect(95.5, 45.2, 10, 10), 5, 5, 95, 45},
        {Rect(10.4, 0, 0.2, 1), 1, 1, 10, 0},
    };
    for (const Case& c : cases) {
        RefPtr<Image> crop = cropImage(*image, c.rect);
        ASSERT_TRUE(crop) << c.rect.x();
        EXPECT_EQ(crop->pixelWidth(), c.width) << c.rect.x();
        EXPECT_EQ(crop->pixelHeight(), c.height) << c.rect.x();
        EXPECT_EQ(crop->pixelAt(0, 0), code(c.firstX, c.firstY)) << c.rect.x();
        EXPECT_EQ(crop->pixelAt(c.width - 1, c.height - 1),
                  code(c.firstX + c.width - 1, c.firstY + c.height - 1));
        EXPECT_FALSE(crop->hasAlpha());
    }
    // A rectangle wholly outside, one with numbers beyond any pixel, an empty one and one with NaN
    // all give no image.
    EXPECT_FALSE(cropImage(*image, Rect(200, 0, 10, 10)));
    EXPECT_FALSE(cropImage(*image, Rect(1e300, -1e300, 1e300, 5)));
    EXPECT_FALSE(cropImage(*image, Rect(0, 0, 0, 5)));
    EXPECT_FALSE(cropImage(*image, Rect(NAN, 0, 5, 5)));
}

// 200 x 100: red in the first 40 columns, blue in the last 40, green between.
uint32_t bands(int x, int, int w) {
    // With w = 200, columns 0 to 39 are red and columns 160 to 199 are blue.
    return x < 40 ? 0xffff0000u : x >= w - 40 ? 0xff0000ffu : 0xff00ff00u;
}

TEST(ImageOps, ThumbnailCoversTheSquareWithATransparentRing) {
    Ref<Image> image = filled(200, 100, bands);
    // A size of 64 with a ring of 1 on each side gives 66, and radius 0 leaves the inner square's
    // corners whole.
    RefPtr<Image> thumb = thumbnailImage(*image, 64, 1, 0);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->pixelWidth(), 66);
    EXPECT_EQ(thumb->pixelHeight(), 66);
    EXPECT_TRUE(ringIsTransparent(*thumb, 1));
    for (auto [x, y] : {std::pair{1, 1}, {64, 1}, {1, 64}, {64, 64}})
        EXPECT_EQ(alphaOf(thumb->pixelAt(x, y)), 255) << "square corner " << x << "," << y;
    // Scaled to 128 x 64 and cut to the middle: the side bands are gone, nothing squeezed.
    for (int x = 1; x <= 64; x += 3)
        EXPECT_EQ(thumb->pixelAt(x, 33), 0xff00ff00u) << x;
    EXPECT_TRUE(thumb->hasAlpha());

    EXPECT_EQ(thumbnailImage(*image, 64)->pixelWidth(), 64) << "no border";
    // A 50 x 200 picture is also cut from its middle, giving a 64 x 64 square with no border.
    RefPtr<Image> tall = thumbnailImage(*filled(50, 200, bands), 64);
    EXPECT_EQ(tall->pixelWidth(), 64);
    EXPECT_EQ(tall->pixelHeight(), 64);

    // With radius 10, the corner pixel (1, 1) falls outside the arc while the middle of the left
    // edge stays opaque.
    RefPtr<Image> rounded = thumbnailImage(*image, 64, 1, 10);
    EXPECT_TRUE(ringIsTransparent(*rounded, 1));
    EXPECT_EQ(alphaOf(rounded->pixelAt(1, 1)), 0) << "corner cut";
    EXPECT_EQ(alphaOf(rounded->pixelAt(4, 33)), 255);

    // The centred offset is rounded: 3 x 2 cut to 2 x 2 starts at column 1.
    RefPtr<Image> exact = thumbnailImage(*coded(3, 2), 2, 0, 0, InterpolationQuality::None);
    EXPECT_EQ(exact->pixelAt(0, 0), code(1, 0));
    EXPECT_EQ(exact->pixelAt(1, 1), code(2, 1));

    // A zero size, a negative border, and a size that the border pushes past kMaxDimension all
    // give null.
    EXPECT_FALSE(thumbnailImage(*image, 0));
    EXPECT_FALSE(thumbnailImage(*image, 64, -1));
    EXPECT_FALSE(thumbnailImage(*image, Image::kMaxDimension, 1)) << "grows past the limit";
}

TEST(ImageOps, TransparentBorderAndRoundedCornersGiveAlpha) {
    // A border of 2 on a 3 x 2 image gives 7 x 6 with the source at offset (2, 2), so (4, 3) holds
    // source pixel (2, 1).
    RefPtr<Image> bordered = imageWithTransparentBorder(*coded(3, 2), 2);
    ASSERT_TRUE(bordered);
    EXPECT_EQ(bordered->pixelWidth(), 7);
    EXPECT_EQ(bordered->pixelHeight(), 6);
    EXPECT_TRUE(ringIsTransparent(*bordered, 2));
    EXPECT_EQ(bordered->pixelAt(2, 2), code(0, 0));
    EXPECT_EQ(bordered->pixelAt(4, 3), code(2, 1));
    EXPECT_TRUE(bordered->hasAlpha());
    EXPECT_EQ(imageWithTransparentBorder(*coded(3, 2), 0)->pixelAt(2, 1), code(2, 1));
    EXPECT_FALSE(imageWithTransparentBorder(*coded(3, 2), -1));
    EXPECT_FALSE(imageWithTransparentBorder(*coded(3, 2), Image::kMaxDimension));

    Ref<Image> white = filled(20, 20, [](int, int, int) { return 0xffffffffu; });
    white->setHasAlpha(false);
    // The third argument clears a ring inside the image's own 20 x 20, as ringIsTransparent and
    // the white pixel at (1, 10) show. Corners are rounded with radius 5 inside that ring.
    RefPtr<Image> rounded = imageWithRoundedCorners(*white, 5, 1);
    ASSERT_TRUE(rounded);
    EXPECT_TRUE(rounded->hasAlpha());
    EXPECT_TRUE(ringIsTransparent(*rounded, 1));
    EXPECT_EQ(alphaOf(rounded->pixelAt(1, 1)), 0) << "outside the corner's arc";
    EXPECT_EQ(alphaOf(rounded->pixelAt(18, 18)), 0);
    EXPECT_EQ(rounded->pixelAt(1, 10), 0xffffffffu) << "an edge inside the border";
    EXPECT_EQ(rounded->pixelAt(10, 10), 0xffffffffu);
    EXPECT_EQ(imageWithRoundedCorners(*coded(5, 5), 0, 0)->pixelAt(4, 4), code(4, 4)) << "square: unchanged";
    // A ring 10 wide on a 20-pixel image covers every pixel, so even the centre becomes 0.
    EXPECT_EQ(imageWithRoundedCorners(*white, 3, 10)->pixelAt(10, 10), 0u) << "nothing left inside";
    EXPECT_FALSE(imageWithRoundedCorners(*white, 3, -1));
}

TEST(ImageOps, AlphaFlagSurvivesEncoding) {
    Ref<Image> opaque = coded(4, 4);
    Ref<Image> withAlpha = imageWithAlpha(*opaque);
    // An opaque source gets a new image, while one that already has alpha is returned as it is.
    EXPECT_NE(withAlpha.ptr(), opaque.ptr());
    EXPECT_TRUE(withAlpha->hasAlpha());
    EXPECT_EQ(withAlpha->pixelAt(3, 2), code(3, 2));
    EXPECT_EQ(imageWithAlpha(*withAlpha).ptr(), withAlpha.ptr()) << "one with alpha comes back as it is";

    // PNG keeps the colours and the alpha, half-transparent pixels within rounding.
    Ref<Image> translucent = filled(4, 4, [](int x, int, int) { return x < 2 ? 0x80400000u : 0xff00ff00u; });
    RefPtr<Image> png = Image::decode(translucent->encodePng());
    ASSERT_TRUE(png);
    EXPECT_TRUE(png->hasAlpha());
    EXPECT_EQ(png->pixelAt(3, 3), 0xff00ff00u);
    EXPECT_EQ(alphaOf(png->pixelAt(0, 0)), 0x80);
    EXPECT_NEAR(int(png->pixelAt(0, 0) >> 16 & 0xff), 0x40, 1);
    // An image marked opaque encodes to a PNG that decodes without alpha.
    EXPECT_FALSE(Image::decode(opaque->encodePng())->hasAlpha());

    // JPEG: the same size, colours near, transparency as black; lower quality, fewer bytes.
    Ref<Image> noisy = filled(64, 64, [](int x, int y, int) {
        // The multiplications scatter the colours so neighbouring pixels differ, which leaves JPEG
        // quantisation something to discard.
        return 0xff000000u | ((uint32_t(x * 7919 + y * 104729) * 2654435761u) & 0xffffff);
    });
    std::string best = noisy->encodeJpeg(1.0), poor = noisy->encodeJpeg(0.1);
    // rfind at position 0 tests for a prefix: the start marker followed by another marker.
    EXPECT_EQ(best.rfind("\xff\xd8\xff", 0), 0u);
    // Quality 0.1 must at least halve the size that quality 1.0 produces.
    EXPECT_LT(poor.size(), best.size() / 2);
    Ref<Image> halves = filled(16, 16, [](int x, int, int) { return x < 8 ? 0u : 0xffffffffu; });
    RefPtr<Image> jpeg = Image::decode(halves->encodeJpeg(0.9));
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->pixelWidth(), 16);
    EXPECT_FALSE(jpeg->hasAlpha());
    // The low byte is blue: the transparent left half must come out near black and the white half
    // near white.
    EXPECT_LT(int(jpeg->pixelAt(2, 8) & 0xff), 16) << "transparent became black";
    EXPECT_GT(int(jpeg->pixelAt(13, 8) & 0xff), 240);
}

TEST(ImageOps, ResizeSamplesByQuality) {
    Ref<Image> blackWhite = filled(2, 1, [](int x, int, int) { return x ? 0xffffffffu : 0xff000000u; });
    // Stretching 2 pixels to 8 with None gives output pixel 3 from source column 0 and pixel 4
    // from column 1.
    RefPtr<Image> nearest = resizeImage(*blackWhite, {8, 1}, 1.0, InterpolationQuality::None);
    EXPECT_EQ(nearest->pixelAt(3, 0), 0xff000000u);
    EXPECT_EQ(nearest->pixelAt(4, 0), 0xffffffffu);
    // The default quality blends across the boundary, so the middle pixel is grey.
    RefPtr<Image> blended = resizeImage(*blackWhite, {8, 1});
    int grey = int(blended->pixelAt(4, 0) & 0xff);
    EXPECT_GT(grey, 0);
    EXPECT_LT(grey, 255);
    // Reducing a fine checkerboard: a careful filter averages to grey.
    Ref<Image> checks =
        filled(16, 16, [](int x, int y, int) { return (x + y) % 2 ? 0xffffffffu : 0xff000000u; });
    RefPtr<Image> high = resizeImage(*checks, {2, 2}, 1.0, InterpolationQuality::High);
    // High quality averages each 8 x 8 block of the checkerboard to about 128, give or take 24.
    EXPECT_NEAR(int(high->pixelAt(0, 0) & 0xff), 128, 24);
    int sampled = int(resizeImage(*checks, {2, 2}, 1.0, InterpolationQuality::None)->pixelAt(0, 0) & 0xff);
    // None picks a single source pixel, so the result is pure black or pure white.
    EXPECT_TRUE(sampled == 0 || sampled == 255) << sampled;
    // Resizing keeps the source's alpha flag.
    EXPECT_FALSE(resizeImage(*checks, {2, 2})->hasAlpha() != checks->hasAlpha());
}

} // namespace
} // namespace zy
