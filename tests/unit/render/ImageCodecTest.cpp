/*
 * Decodes fixture images through Image::tryDecode and checks the result's image, error kind and
 * reason. Formats are taken by signature, and sizes are refused from the header before pixels are
 * read. Progressive JPEGs must fit their coefficient memory into the ImageMemory budget, and JPEG
 * orientation tags turn the picture. Any cut or damaged file must end in exactly one of an image
 * or a reason. gdk-pixbuf is used directly only to show that it can read the refused TIFF and BMP
 * files.
 */
#include "ImageFixtures.h"
#include "platform/render/Image.h"

#include <gtest/gtest.h>

namespace zy {
namespace {

using namespace fixtures;

// close runs even when write failed, because it is evaluated before the && with ok; the result is
// true only if both succeeded.
bool gdkPixbufLoads(const std::string& bytes) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    bool ok =
        gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
    ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
    g_object_unref(loader);
    return ok;
}

// Loose thresholds on the red and blue bytes leave room for JPEG's loss.
bool isRed(uint32_t p) {
    return (p >> 16 & 0xff) > 200 && (p & 0xff) < 60;
}

bool isBlue(uint32_t p) {
    return (p & 0xff) > 200 && (p >> 16 & 0xff) < 60;
}

TEST(ImageDecode, TakesOnlyPngJpegAndGifBySignature) {
    auto png = Image::tryDecode(makePng(2, 2, 0, 255, 0, 255));
    ASSERT_TRUE(png.image) << png.reason;
    EXPECT_EQ(png.error, ImageDecodeError::None);
    EXPECT_EQ(png.reason, "");
    ASSERT_TRUE(Image::decode(makeJpeg(16, 8)));
    auto gif = Image::tryDecode(makeGif());
    ASSERT_TRUE(gif.image) << gif.reason;
    EXPECT_EQ(gif.image->pixelAt(0, 0), 0xffff0000u);

    // Kinds that gdk-pixbuf itself would read are refused all the same.
    std::string tiff = encode(2, 2, false, "tiff", [](int, int) { return 0xffffffffu; });
    std::string bmp = encode(2, 2, false, "bmp", [](int, int) { return 0xffffffffu; });
    // Both files really are readable, so refusing them below comes from the signature check, not
    // from the loader.
    EXPECT_TRUE(gdkPixbufLoads(tiff));
    EXPECT_TRUE(gdkPixbufLoads(bmp));
    const std::string refused[] = {tiff,
                                   bmp,
                                   "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"/>",
                                   "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\"/>",
                                   "GIF88a",
                                   "plain text"};
    for (const std::string& bytes : refused) {
        auto result = Image::tryDecode(bytes);
        EXPECT_FALSE(result.image) << bytes.substr(0, 12);
        EXPECT_EQ(result.error, ImageDecodeError::UnsupportedFormat) << bytes.substr(0, 12);
        EXPECT_EQ(result.reason, "not a PNG, JPEG or GIF image");
    }
    // Empty input has an error kind of its own, apart from unsupported formats.
    EXPECT_EQ(Image::tryDecode("").error, ImageDecodeError::Empty);
    EXPECT_EQ(Image::tryDecode("").reason, "no image data");
}

TEST(ImageDecode, RefusesOversizedPicturesFromTheHeaderAlone) {
    std::string bigJpeg = makeJpeg(16, 8);
    // The SOF0 marker is followed by two length bytes and a precision byte, then the height at +5
    // and +6 and the width at +7 and +8, high byte first.
    size_t sof = bigJpeg.find("\xff\xc0");
    ASSERT_NE(sof, std::string::npos);
    bigJpeg[sof + 5] = bigJpeg[sof + 7] = char(9000 >> 8); // 9000 x 9000
    bigJpeg[sof + 6] = bigJpeg[sof + 8] = char(9000 & 0xff);
    struct Case {
        const char* name;
        std::string bytes;
        const char* size; // in the reason
    };
    // 33554432 is 8192 x 4096, so 8192 x 4097 passes the side limit and exceeds the total by one
    // row; 2147483647 squared needs more than 32 bits and is still refused.
    const Case cases[] = {
        {"PNG too wide", pngHeader(100000, 10), "100000 x 10"},
        {"PNG too many pixels", pngHeader(8192, 4097), "8192 x 4097"},
        {"PNG 4 Gpixel", pngHeader(0x7fffffff, 0x7fffffff), "2147483647 x 2147483647"},
        {"GIF screen", makeGif(60000, 2), "60000 x 2"},
        {"JPEG frame", bigJpeg, "9000 x 9000"},
    };
    for (const Case& c : cases) {
        auto result = Image::tryDecode(c.bytes);
        EXPECT_FALSE(result.image) << c.name;
        EXPECT_EQ(result.error, ImageDecodeError::TooLarge) << c.name;
        EXPECT_NE(result.reason.find(c.size), std::string::npos) << c.name << ": " << result.reason;
        EXPECT_NE(result.reason.find("8192 a side, 33554432 in all"), std::string::npos) << result.reason;
    }
    // At the limits the header passes; this one then fails for want of pixels.
    EXPECT_EQ(Image::tryDecode(pngHeader(8192, 4096)).error, ImageDecodeError::Corrupt);
    // A zero width is not refused by the size check either, and it too ends as Corrupt.
    EXPECT_EQ(Image::tryDecode(pngHeader(0, 5)).error, ImageDecodeError::Corrupt);
}

// libjpeg reads a progressive file into coefficients of the whole picture, 2 bytes a pixel for
// each component, however small the picture is read: those are reserved before the decode.
TEST(ImageDecode, ReservesAProgressiveJpegsCoefficientsBeforeItsDecode) {
    const std::string progressive = makeProgressiveJpeg(1024, 1024);
    const std::string baseline = makeJpeg(1024, 1024);
    const Size thumbnail{128, 128}; // read at 1/8
    // 6291456 bytes, 6 MiB, for three components at 2 bytes each, while the 128 x 128 output takes
    // only 65536 bytes.
    const int64_t coefficients = 1024 * 1024 * 2 * 3;
    struct Case {
        const char* name;
        const std::string& bytes;
        int64_t budget;
        bool decoded;
    };
    const Case cases[] = {
        {"baseline, its output fits", baseline, coefficients / 2, true},
        {"progressive, its coefficients do not fit", progressive, coefficients / 2, false},
        {"progressive, its coefficients fit", progressive, coefficients + (1 << 20), true},
    };
    for (const Case& c : cases) {
        int64_t before = ImageMemory::inUse();
        // The budget is set relative to what is already in use and restored right after the
        // decode, so a failed expectation leaves no changed budget behind.
        int64_t previous = ImageMemory::setBudget(before + c.budget);
        ImageDecodeResult result = Image::tryDecode(c.bytes, 1.0, thumbnail);
        ImageMemory::setBudget(previous);
        EXPECT_EQ(bool(result.image), c.decoded) << c.name << ": " << result.reason;
        if (result.image) {
            EXPECT_EQ(result.image->pixelWidth(), 128) << c.name;
            // The coefficients reserved for the decode are released again, leaving only the
            // output's 4 bytes a pixel counted.
            EXPECT_EQ(ImageMemory::inUse() - before, 128 * 128 * 4)
                << c.name << ": only the picture stays counted";
            if (&c.bytes == &progressive) {
                EXPECT_EQ(result.image->pixelAt(64, 64), 0xff808080u) << c.name;
            }
        } else {
            EXPECT_EQ(result.error, ImageDecodeError::NoImageMemory) << c.name;
            EXPECT_NE(result.reason.find("need 7 MiB"), std::string::npos) << c.name << ": " << result.reason;
        }
        // Dropping the image must bring the count back to where it started.
        result.image = nullptr;
        EXPECT_EQ(ImageMemory::inUse(), before) << c.name;
    }
}

TEST(ImageDecode, TurnsAJpegUprightByItsOrientationTag) {
    struct Case {
        int orientation;
        int width, height;
        int redX, redY, blueX, blueY; // probes
    };
    // The stored picture is 16 x 8, red on the left, blue on the right.
    const Case cases[] = {
        {1, 16, 8, 3, 4, 12, 4}, // as stored
        {3, 16, 8, 12, 4, 3, 4}, // half a turn
        {6, 8, 16, 4, 3, 4, 12}, // a quarter turn clockwise: the left edge goes to the top
        {8, 8, 16, 4, 12, 4, 3}, // a quarter turn anticlockwise
    };
    std::string jpeg = makeJpeg(16, 8);
    for (const Case& c : cases) {
        // For 6 the red left edge ends on top, so red is probed at (4, 3) and blue at (4, 12) in
        // an 8 x 16 image.
        auto result = Image::tryDecode(withOrientation(jpeg, c.orientation));
        ASSERT_TRUE(result.image) << c.orientation << ": " << result.reason;
        const Image& image = *result.image;
        EXPECT_EQ(image.pixelWidth(), c.width) << c.orientation;
        EXPECT_EQ(image.pixelHeight(), c.height) << c.orientation;
        EXPECT_TRUE(isRed(image.pixelAt(c.redX, c.redY)))
            << c.orientation << std::hex << image.pixelAt(c.redX, c.redY);
        EXPECT_TRUE(isBlue(image.pixelAt(c.blueX, c.blueY))) << c.orientation;
        EXPECT_FALSE(image.hasAlpha()) << "a JPEG has no alpha channel";
    }
}

TEST(ImageDecode, NamesTheFaultOfABrokenOrMissingFile) {
    std::string png = makePng(4, 4, 1, 2, 3, 255);
    // rfind at 0 checks that the reason starts with the text.
    auto truncated = Image::tryDecode(png.substr(0, png.size() / 2));
    EXPECT_EQ(truncated.error, ImageDecodeError::Corrupt);
    EXPECT_EQ(truncated.reason.rfind("corrupt or truncated PNG image", 0), 0u) << truncated.reason;
    // Starts like a JPEG, so it passes the signature check and fails in the decode itself.
    auto notJpeg = Image::tryDecode("\xff\xd8\xff\xe0 and then nothing of a JPEG");
    EXPECT_EQ(notJpeg.error, ImageDecodeError::Corrupt);
    EXPECT_NE(notJpeg.reason.find("JPEG"), std::string::npos);
    auto missing = Image::tryDecodeFile("/nonexistent/picture.png");
    EXPECT_EQ(missing.error, ImageDecodeError::Unreadable);
    EXPECT_NE(missing.reason.find("/nonexistent/picture.png"), std::string::npos);
    // The complete PNG keeps an alpha channel, unlike the JPEGs above.
    EXPECT_TRUE(Image::decode(png)->hasAlpha());
}

// Every cut and every changed header byte ends in an image or a reason, never a crash.
TEST(ImageDecode, SurvivesCutAndDamagedFiles) {
    const std::string files[] = {makePng(5, 3, 9, 8, 7, 255), withOrientation(makeJpeg(16, 8), 6), makeGif()};
    for (const std::string& file : files) {
        // Every prefix, from empty to one byte short.
        for (size_t n = 0; n < file.size(); ++n) {
            auto result = Image::tryDecode(file.substr(0, n));
            // Exactly one of image and reason is set.
            EXPECT_EQ(!result.image, !result.reason.empty()) << n;
        }
        // Each of the first 64 bytes, or fewer for a shorter file, is flipped with three masks in
        // turn.
        for (size_t i = 0; i < std::min<size_t>(file.size(), 64); ++i)
            for (char flip : {'\x01', '\x80', '\xff'}) {
                std::string damaged = file;
                damaged[i] = char(damaged[i] ^ flip);
                auto result = Image::tryDecode(damaged);
                EXPECT_EQ(!result.image, !result.reason.empty()) << i;
            }
    }
}

} // namespace
} // namespace zy
