/*
 * Checks that Image decodes PNG bytes into premultiplied ARGB pixels and derives a point size from
 * the scale, and that it refuses empty, non-image, truncated, missing or oversized input. It also
 * checks how AffineTransform composes, inverts and bounds a rectangle, and that Color hands out
 * one shared clear colour and can wrap an image as a pattern.
 */
#include "ImageFixtures.h"
#include "platform/render/Color.h"
#include "platform/render/Geometry.h"
#include "platform/render/Image.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

namespace zy {
namespace {

using fixtures::makePng;

TEST(Image, DecodesToPremultipliedARGB) {
    // At scale 2.0 the 3 x 2 pixel image measures 1.5 x 1 points, and red 255 at alpha 128 should
    // read back as red 128 once premultiplied.
    auto image = Image::decode(makePng(3, 2, 255, 0, 0, 128), 2.0);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 3);
    EXPECT_EQ(image->pixelHeight(), 2);
    EXPECT_EQ(image->size(), (Size{1.5, 1}));
    uint32_t p = image->pixelAt(2, 1);
    EXPECT_EQ(p >> 24, 128u);
    EXPECT_EQ((p >> 16) & 0xff, 128u); // red premultiplied by alpha
    EXPECT_EQ(p & 0xffff, 0u);
    // Column 3 is one past the width, so reading there gives 0 and not a pixel.
    EXPECT_EQ(image->pixelAt(3, 0), 0u);
}

TEST(Image, RefusesWhatIsNotAnImageOrTooLarge) {
    EXPECT_FALSE(Image::decode(""));
    EXPECT_FALSE(Image::decode("definitely not an image"));
    std::string png = makePng(4, 4, 1, 2, 3, 255);
    EXPECT_FALSE(Image::decode(png.substr(0, png.size() / 2))) << "a truncated file";
    EXPECT_FALSE(Image::decodeFile("/nonexistent/file.png"));
    EXPECT_FALSE(Image::create(Image::kMaxDimension + 1, 1));
    EXPECT_FALSE(Image::create(0, 10));
    // A header that claims a huge size is refused before any pixels are allocated.
    std::string huge = makePng(Image::kMaxDimension + 1, 1, 0, 0, 0, 255);
    EXPECT_FALSE(Image::decode(huge));
}

TEST(Geometry, AffineTransformsComposeAndInvert) {
    // This order scales a point before translating it: (1, 1) becomes (2, 3) and then (12, 23).
    AffineTransform t = AffineTransform::identity().translated(10, 20).scaled(2, 3);
    Point p = t.apply({1, 1});
    EXPECT_DOUBLE_EQ(p.x, 12);
    EXPECT_DOUBLE_EQ(p.y, 23);
    Point back = t.inverted().apply(p);
    EXPECT_NEAR(back.x, 1, 1e-12);
    EXPECT_NEAR(back.y, 1, 1e-12);
    AffineTransform r = AffineTransform::rotation(M_PI / 2);
    Point q = r.apply({1, 0});
    EXPECT_NEAR(q.x, 0, 1e-12);
    EXPECT_NEAR(q.y, 1, 1e-12);
    // A quarter turn swaps the sides of the 2 x 1 rectangle, so its bounds become 1 wide and 2
    // tall.
    Rect bounds = r.applyToRect(Rect(0, 0, 2, 1));
    EXPECT_NEAR(bounds.width(), 1, 1e-12);
    EXPECT_NEAR(bounds.height(), 2, 1e-12);
    EXPECT_TRUE(Transform3D::fromAffine(t).toAffine() == t);
    EXPECT_TRUE(Rect(0, 0, 10, 10).contains({0, 0}));
    // Containment is half-open, so the edge at x = 10 lies outside a rectangle 10 wide.
    EXPECT_FALSE(Rect(0, 0, 10, 10).contains({10, 5}));
}

TEST(Color, ClearColorIsOneObject) {
    // Two calls must return the same object, so the pointers are compared.
    EXPECT_EQ(Color::clearColor().ptr(), Color::clearColor().ptr());
    EXPECT_EQ(Color::clearColor()->alpha(), 0);
    EXPECT_TRUE(Color::create(1, 0, 0)->isEqual(*Color::fromRGBA8(255, 0, 0)));
    auto image = Image::create(2, 2);
    // The pattern keeps the image itself: patternImage gives back the same pointer.
    auto pattern = Color::pattern(Ref<Image>(*image));
    EXPECT_TRUE(pattern->isPattern());
    EXPECT_EQ(pattern->patternImage(), image.get());
}

} // namespace
} // namespace zy
