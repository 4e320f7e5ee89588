/*
 * Tests for the blob and file services: the two-way table between file extensions and MIME types,
 * how a ZyBlob reports its size, width, text and held bytes, thumbnails and crops, when blobs a
 * script drops are freed, and how temporary files are named and guarded. The dropped-blob tests
 * publish one BlobMaker to the script as the global "maker". It keeps only weak pointers to what
 * it makes, so its alive count falls as the engine collects. The file-based tests write their
 * inputs under the fixture's m_root with write(), and most pictures come from opaqueImage.
 */
#include "Classes/runtime/ZyUtils.h"
#include "Classes/script/QuorlObject.h"
#include "Classes/script/ScriptString.h"
#include "Classes/services/Mimetypes.h"
#include "Classes/services/ZyBlob.h"
#include "Classes/services/ZyFile.h"
#include "ServicesTestSupport.h"
#include "platform/base/WeakPtr.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/Application.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <mutex>
#include <vector>

namespace zy {
namespace {

using namespace zy::test;

// Lookups go by the text after the last dot of the last path component, and the match is
// case-sensitive. So "picture.PNG", a bare "png" and "dir.png/file" all fall back to
// application/octet-stream.
TEST(Mimetypes, ExtensionsAndTypes) {
    struct Case {
        const char* name;
        const char* type;
    } cases[] = {
        {"picture.png", "image/png"},
        {"/a/b.c/picture.png", "image/png"},
        {"picture.PNG", "application/octet-stream"},
        {"png", "application/octet-stream"},
        {"a.jpg", "image/jpeg"},
        {"a.js", "text/javascript"},
        {"a.mov", "video/mpeg"},
        {"dir.png/file", "application/octet-stream"},
    };
    // The streamed name labels a failing case, since the loop itself gives no other clue which
    // entry broke.
    for (const Case& c : cases)
        EXPECT_EQ(Mimetypes::mimeTypeForExtension(c.name), c.type) << c.name;
    // The reverse lookup is also case-sensitive: "IMAGE/PNG" and an unknown type both give "bin".
    struct Back {
        const char* type;
        const char* extension;
    } back[] = {{"image/png", "png"},  {"IMAGE/PNG", "bin"},     {"image/jpeg", "jpg"}, {"text/html", "html"},
                {"text/plain", "txt"}, {"image/svg+xml", "svg"}, {"video/mpeg", "mov"}, {"nope/none", "bin"}};
    for (const Back& b : back)
        EXPECT_EQ(Mimetypes::extensionForMimeType(b.type), b.extension) << b.type;
}

// Every pixel gets the same value with top byte 0xff, and hasAlpha is cleared. The thumbnail
// test's alpha checks rely on that opaque top byte.
RefPtr<Image> opaqueImage(int width, int height) {
    RefPtr<Image> image = Image::create(width, height);
    for (int i = 0; i < width * height; ++i)
        image->mutablePixels()[i] = 0xff336699;
    image->setHasAlpha(false);
    return image;
}

class BlobTest : public ServicesTest {};

// Hands a script new blobs and counts those still alive: an image of side x side pixels, or
// that many bytes of data.
class BlobMaker : public Object {
    // Each maker method returns a fresh blob to the script but keeps only a WeakPtr, so the script
    // side alone decides how long the blob lives.
    ZY_OBJECT(BlobMaker, Object)
public:
    static Ref<BlobMaker> create() { return adoptRef(new BlobMaker); }
    Value image(const Value& args) {
        // A script may pass the side either bare or as the first element of an argument array.
        // Both forms are read the same way.
        int side = ZyUtils::intValue(args.isArray() ? args.array().get(0) : args, 1);
        return made(ZyBlob::withImage(Image::create(side, side)));
    }
    Value data(const Value& args) {
        int bytes = ZyUtils::intValue(args.isArray() ? args.array().get(0) : args, 1);
        // Builds `bytes` bytes of 'd' with no explicit MIME type. maker.data(16) gives a 16-byte
        // blob.
        return made(ZyBlob::withData(std::string(static_cast<size_t>(bytes), 'd'), std::nullopt));
    }
    int alive() const {
        // The blobs are made on the script thread while the test thread counts them, so m_made is
        // read under the same mutex that guards its appends.
        std::lock_guard guard(m_mutex);
        return static_cast<int>(
            std::count_if(m_made.begin(), m_made.end(), [](const auto& b) { return !b.expired(); }));
    }

private:
    Value made(Ref<ZyBlob> blob) {
        std::lock_guard guard(m_mutex);
        // The WeakPtr is recorded before the blob is handed out, so a blob the engine frees at
        // once is still counted as made and then as expired.
        m_made.emplace_back(blob);
        return Value(blob);
    }
    mutable std::mutex m_mutex;
    std::vector<WeakPtr<ZyBlob>> m_made;
};
// Registers the selectors "image:" and "data:", which the scripts below call as maker.image(n) and
// maker.data(n).
ZY_REGISTER_CLASS(BlobMaker, [](ClassBuilder<BlobMaker>& c) {
    c.method("image:", &BlobMaker::image).method("data:", &BlobMaker::data);
})

// A script with a BlobMaker as the global "maker".
class DroppedBlobTest : public BlobTest {
protected:
    void SetUp() override {
        BlobTest::SetUp();
        // The global must be set on the script thread that owns the context. If that run fails,
        // SetUp stops here through ASSERT_TRUE.
        ASSERT_TRUE(runOnScriptThread(*bridge().quorlContext(), [this](QuorlContext& c) {
            JSContextRef ctx = c.context();
            JSObjectSetProperty(ctx, JSContextGetGlobalObject(ctx), ScriptString("maker"),
                                QuorlObject::toValue(ctx, c, Value(m_maker)), kJSPropertyAttributeNone,
                                nullptr);
        }));
    }
    // Runs the script text `count` times, each result dropped at once.
    std::string dropEach(int count, const std::string& make) {
        // The trailing 'made' is the script's completion value. Every blob is thus unreachable
        // once its iteration ends, and run returns "made" only if no iteration threw.
        return run("for (var i = 0; i < " + std::to_string(count) + "; ++i) { " + make + "; } 'made'");
    }
    // Made once per fixture, so the alive counts start at zero for each test.
    Ref<BlobMaker> m_maker = BlobMaker::create();
};

// Small blobs leave the engine no reason to collect; the memory warning's collection alone
// frees them, at once, with no other work queued for the script thread.
TEST_F(DroppedBlobTest, AMemoryWarningFreesTheBlobsAScriptDropped) {
    constexpr int kBlobs = 40;
    // Twenty 4x4 images plus twenty 16-byte data blobs make 40, all small enough not to push the
    // engine to collect.
    ASSERT_EQ(dropEach(kBlobs / 2, "maker.image(4).width"), "made");
    ASSERT_EQ(dropEach(kBlobs / 2, "maker.data(16).size"), "made");
    // If any blob were already gone, a later count of zero would prove nothing about the warning.
    ASSERT_EQ(m_maker->alive(), kBlobs) << "collected before the warning: the test shows nothing";
    ui::Application::shared().receiveMemoryWarning();
    // eventually polls, because the collection runs on the script thread after the warning is
    // posted.
    EXPECT_TRUE(eventually([&] { return m_maker->alive() == 0; })) << m_maker->alive() << " still alive";
}

// Without any warning, the engine's own collections come in time: each blob a script receives
// counts the bytes it holds outside the engine, whose heap these small objects barely grow.
TEST_F(DroppedBlobTest, TheEngineCollectsOnItsOwnWhatDroppedBlobsHold) {
    // 512 x 512 pixels at 4 bytes each is 1048576 bytes, the same as the data case. Each case
    // therefore drops 200 MiB held outside the engine.
    constexpr int kBlobs = 200; // of a mebibyte each
    const struct {
        const char* name;
        const char* make;
    } cases[] = {
        {"images", "maker.image(512)"},
        {"data", "maker.data(1048576)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Survivors from the first case are subtracted out, so the second case is judged only on
        // its own blobs.
        int before = m_maker->alive();
        ASSERT_EQ(dropEach(kBlobs, c.make), "made");
        // Fewer than 100 of the 200 may remain, so the engine must have collected during the loop
        // itself.
        EXPECT_LT(m_maker->alive() - before, kBlobs / 2);
    }
}

// A blob counts what it holds once for every picture or bytes it is given, however often it
// crosses to a script.
TEST_F(BlobTest, HeldBytesAreCountedOnceForWhatTheBlobHolds) {
    std::string png = write("counted.png", opaqueImage(30, 20)->encodePng()).string();
    // A 10x8 image at 4 bytes a pixel gives the 320 expected first. Replacing it with a 2x2 image
    // gives 16.
    Ref<ZyBlob> image = ZyBlob::withImage(opaqueImage(10, 8));
    // With no picture the blob holds nothing, so its first take is 0.
    Ref<ZyBlob> snapshot = ZyBlob::withImage(nullptr);
    Ref<ZyBlob> data = ZyBlob::withData("twelve bytes", std::nullopt);
    // A file blob holds nothing until decoded. Then the 30x20 PNG counts 600 x 4 = 2400 bytes.
    Ref<ZyBlob> file = ZyBlob::withFile(png);
    const struct {
        const char* name;
        ZyBlob& blob;
        std::function<void()> change;
        size_t first;
        size_t afterChange;
    } cases[] = {
        {"an image counts its pixels", image.get(), [&] { image->setImage(opaqueImage(2, 2)); }, 320, 16},
        {"a snapshot counts its pixels, not its points", snapshot.get(),
         [&] {
             // The 6x6 picture shown at 3x3 points counts 36 x 4 = 144 bytes, from its pixels, not
             // its points.
             snapshot->setImage(opaqueImage(6, 6), Size{3, 3});
         },
         0, 144},
        {"data counts its bytes", data.get(), [&] { data->setData("four"); }, 12, 4},
        {"a file counts its picture once decoded", file.get(), [&] { file->ensureImageLoaded(); }, 0, 2400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // takeUncountedBytes reports what was added since the last take and resets it. The second
        // call in each pair must therefore give 0.
        EXPECT_EQ(c.blob.takeUncountedBytes(), c.first);
        EXPECT_EQ(c.blob.takeUncountedBytes(), 0u) << "counted twice";
        // The change must surface only the new holding: setData("four") yields 4, not 4 plus the
        // earlier 12.
        c.change();
        EXPECT_EQ(c.blob.takeUncountedBytes(), c.afterChange);
        EXPECT_EQ(c.blob.takeUncountedBytes(), 0u) << "counted twice";
    }
}

TEST_F(BlobTest, SizeIsPixelsForImagesAndBytesOtherwise) {
    std::string png = write("pic.png", opaqueImage(30, 20)->encodePng()).string();
    std::string other = write("pic.dat", opaqueImage(30, 20)->encodePng()).string();
    // For an image-typed file, size counts pixels: 30 x 20 = 600.
    EXPECT_EQ(ZyBlob::withFile(png)->size(), 600);
    EXPECT_EQ(ZyBlob::withFile(png)->width(), 30);
    // The same PNG bytes under a .dat name are not decoded, so size is the file's byte count and
    // width is 0.
    EXPECT_EQ(ZyBlob::withFile(other)->size(), static_cast<int64_t>(std::filesystem::file_size(other)));
    EXPECT_EQ(ZyBlob::withFile(other)->width(), 0);
    Ref<ZyBlob> octets =
        ZyBlob::withData(opaqueImage(4, 4)->encodePng(), std::string("application/octet-stream"));
    // Data explicitly typed application/octet-stream stays undecoded even though its bytes are a
    // PNG.
    EXPECT_EQ(octets->width(), 0) << "only image types are decoded";
    EXPECT_EQ(octets->size(), static_cast<int64_t>(octets->data()->size()));
    // A missing file reports size 0 rather than failing.
    EXPECT_EQ(ZyBlob::withFile((m_root / "missing.txt").string())->size(), 0);
    Ref<ZyBlob> image = ZyBlob::withImage(opaqueImage(8, 8));
    // A blob made from an image reports image/jpeg, has no text value, and describes itself
    // generically.
    EXPECT_EQ(image->mimeType(), "image/jpeg");
    EXPECT_FALSE(image->textValue());
    EXPECT_EQ(image->description(), "[object ZyBlob]");
    // Text data describes itself as its own text.
    EXPECT_EQ(ZyBlob::withData("hello", std::string("text/plain"))->description(), "hello");
    // Bytes that do not form text give no text value.
    EXPECT_FALSE(ZyBlob::withData("\xff\xfe", std::nullopt)->textValue());
}

TEST_F(BlobTest, ThumbnailAndCrop) {
    Ref<ZyBlob> blob = ZyBlob::withImage(opaqueImage(100, 50));
    // The thumbnail side comes in an argument array. For 64 the result is 66x66: a 64x64 opaque
    // square inside a one-pixel ring that is fully transparent.
    Value thumbValue = blob->imageAsThumbnail(Value(Array::create({Value(64)})));
    auto* thumb = thumbValue.objectAs<ZyBlob>();
    ASSERT_TRUE(thumb);
    RefPtr<Image> t = thumb->image();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->pixelWidth(), 66);
    EXPECT_EQ(t->pixelHeight(), 66);
    // At (0,0) and on the left edge at (0,33) alpha is 0, while (1,1), just inside the ring, is
    // fully opaque.
    EXPECT_EQ(t->pixelAt(0, 0) >> 24, 0u) << "a transparent ring";
    EXPECT_EQ(t->pixelAt(0, 33) >> 24, 0u);
    EXPECT_EQ(t->pixelAt(1, 1) >> 24, 0xffu) << "square corners inside it";

    // A picture whose columns tell where the crop began.
    RefPtr<Image> ruler = Image::create(100, 50);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x)
            ruler->mutablePixels()[y * 100 + x] =
                0xff000000u | static_cast<uint32_t>(x << 8) | static_cast<uint32_t>(y);
    Ref<ZyBlob> source = ZyBlob::withImage(ruler);
    // The rectangle gives only width and height, with no origin.
    Value rect(Dictionary::create({{"width", Value(10)}, {"height", Value(10)}}));
    Value cropValue = source->imageAsCropped(Value(Array::create({rect})));
    auto* crop = cropValue.objectAs<ZyBlob>();
    ASSERT_TRUE(crop);
    RefPtr<Image> c = crop->image();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->pixelWidth(), 10);
    // Column 45 and row 20 are (100 - 10) / 2 and (50 - 10) / 2. A crop without an origin is
    // therefore centred in the source.
    EXPECT_EQ((c->pixelAt(0, 0) >> 8) & 0xff, 45u);
    EXPECT_EQ(c->pixelAt(0, 0) & 0xff, 20u);
}

TEST_F(BlobTest, TemporaryFilesTakeFreshNamesAndLeaveWhatIsPlantedAlone) {
    // Temporary files go under the bundle's data path, in its "tmp" folder, created with
    // owner-only permissions.
    Bundle::main().setDataPath(m_root / "data");
    RefPtr<ZyProxy> made = ZyUtils::createTempFile("txt");
    RefPtr<ZyFile> first = dynamic_cast<ZyFile*>(made.get());
    ASSERT_TRUE(first);
    // deleteOnExit is set, so the file is removed when its last reference is released, as checked
    // below.
    EXPECT_TRUE(first->deleteOnExit());
    std::filesystem::path folder = std::filesystem::path(first->path()).parent_path();
    EXPECT_EQ(folder, std::filesystem::path(m_root / "data" / "tmp"));
    EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    // At the names the next counters take (a few seconds' worth): a file, a link to a file
    // outside and a dangling link; none is written through or replaced.
    std::filesystem::path victim = m_root / "victim.txt";
    std::ofstream(victim) << "victim";
    std::filesystem::path nowhere = m_root / "nowhere.txt";
    // Temporary names are hexadecimal counters. Reading the stem back in base 16 gives the counter
    // the next names follow.
    unsigned long counter = std::stoul(std::filesystem::path(first->path()).stem().string(), nullptr, 16);
    std::vector<std::filesystem::path> planted;
    // The next six counter names get, by n % 3, a plain file, a symlink to victim, or a symlink to
    // the missing nowhere.txt.
    for (unsigned long n = counter + 1; n <= counter + 6; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "%lX.txt", n);
        planted.push_back(folder / name);
        switch (n % 3) {
        case 0:
            std::ofstream(planted.back()) << "planted";
            break;
        case 1:
            std::filesystem::create_symlink(victim, planted.back());
            break;
        default:
            std::filesystem::create_symlink(nowhere, planted.back());
            break;
        }
    }
    RefPtr<ZyFile> second = ZyFile::createTempFile("txt");
    ASSERT_TRUE(second);
    // The new file's counter lies beyond all six planted names, so each was passed over rather
    // than opened or replaced.
    EXPECT_GT(std::stoul(std::filesystem::path(second->path()).stem().string(), nullptr, 16), counter + 6);
    auto text = [](const std::filesystem::path& p) {
        std::ifstream in(p);
        std::string t;
        in >> t;
        return t;
    };
    EXPECT_EQ(text(victim), "victim");
    // A dangling link that was written through would have created nowhere.txt.
    EXPECT_FALSE(std::filesystem::exists(nowhere)) << "a dangling link is not followed";
    for (const auto& p : planted) {
        // Links are skipped because reading one would read its target, which the victim check
        // already covers.
        if (std::filesystem::is_symlink(p)) continue;
        EXPECT_EQ(text(p), "planted") << p;
    }
    std::string gone = first->path();
    // Both references must go before the file disappears, since made and first point at the same
    // object.
    first = nullptr;
    made = nullptr;
    EXPECT_FALSE(std::filesystem::exists(gone)) << "released, removed";

    // A "tmp" that is a link, or an extension that is a path, gives no file.
    second = nullptr;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(m_root / "elsewhere");
    // The folder is replaced by a directory symlink, so creation must refuse it rather than write
    // into "elsewhere".
    std::filesystem::create_directory_symlink(m_root / "elsewhere", folder);
    EXPECT_FALSE(ZyFile::createTempFile("txt"));
    EXPECT_TRUE(std::filesystem::is_empty(m_root / "elsewhere"));
    std::filesystem::remove(folder);
    // An extension containing path components is refused outright.
    EXPECT_FALSE(ZyFile::createTempFile("x/../../y"));
}

} // namespace
} // namespace zy
