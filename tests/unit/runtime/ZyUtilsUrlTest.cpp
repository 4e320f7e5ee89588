/*
 * Checks how ZyUtils turns script values into URLs and images, accepting local files only inside
 * the application's resources and data folders, and how it picks high-resolution image variants
 * for the current device. The fixture builds a temporary tree with both folders, a file beside
 * them and a symlink from the resources back to the root, then points the main bundle at it and
 * plays a retina phone. TearDown restores the bundle paths and the device profile and forgets the
 * cached device facts. The cases cover relative, absolute, file, percent-escaped, symlinked and
 * other-host paths, web and other schemes, and the embedded application script served by key.
 */
#include "Classes/runtime/ZyUtils.h"

#include "Classes/runtime/ApplicationRouting.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/DeviceProfile.h"

#include "TempBundle.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace zy {
namespace {

namespace fs = std::filesystem;

// A temporary application: resources and data folders, a secret beside them, and a retina
// phone; everything is put back afterwards.
class ZyUtilsUrl : public testing::Test {
protected:
    void SetUp() override {
        root = m_temp.path();
        resources = root / "bundle";
        data = root / "data";
        fs::create_directories(resources / "img");
        fs::create_directories(data);
        touch(root / "secret.png");
        touch(resources / "img" / "a.png");
        touch(data / "saved.png");
        // The link leads from inside the resources back to the root, so paths through it land
        // outside the allowed folders. The tests use it to see whether links are followed before
        // containment is checked.
        fs::create_directory_symlink(root, resources / "escape");

        // The main bundle and the device profile are process-wide, so both are saved for TearDown.
        savedResources = Bundle::main().resourcePath();
        savedData = Bundle::main().dataPath();
        Bundle::main().setResourcePath(resources);
        Bundle::main().setDataPath(data);
        savedDevice = DeviceProfile::current();
        useDevice(DeviceIdiom::Phone, 2);
        // Treated as a folder, so relative text resolves beneath the resources folder.
        base = URL::fileURL(resources, true).ptr();
    }

    void TearDown() override {
        Bundle::main().setResourcePath(savedResources);
        Bundle::main().setDataPath(savedData);
        DeviceProfile::setCurrent(savedDevice);
        ZyUtils::forgetDeviceFacts();
    }

    static void touch(const fs::path& path) { std::ofstream(path) << "x"; }

    // Sets a model that matches the idiom, then forgets the cached facts so the next check reads
    // the new profile.
    static void useDevice(DeviceIdiom idiom, double scale) {
        DeviceProfile p;
        p.idiom = idiom;
        p.model = idiom == DeviceIdiom::Pad ? "iPad" : "iPhone";
        p.scale = scale;
        DeviceProfile::setCurrent(p);
        ZyUtils::forgetDeviceFacts();
    }

    std::string fileText(const fs::path& path) const { return URL::fileURL(path)->absoluteString(); }

    test::TempFolder m_temp{"zyutils-url"};
    fs::path root, resources, data, savedResources, savedData;
    DeviceProfile savedDevice;
    RefPtr<URL> base;
};

// The second argument turns the variant search on and the third picks pad. Each step removes the
// file chosen last and checks the next fallback: on a phone @2x~iphone, then @2x, then ~iphone,
// then the plain name; on a pad @2x~ipad, then @2x, then ~ipad. The plain b.png never exists, so
// the last fallback is returned without checking that the file is there.
TEST_F(ZyUtilsUrl, HighResolutionVariantsInTheirOrder) {
    fs::path dir = resources / "img";
    for (const char* name : {"b@2x~iphone.png", "b@2x~ipad.png", "b@2x.png", "b~iphone.png", "b~ipad.png"})
        touch(dir / name);
    Ref<URL> plain = URL::fileURL(dir / "b.png");

    struct Step {
        const char* removeFirst; // nullptr: nothing
        const char* phone;
        const char* pad;
    } steps[] = {
        {nullptr, "b@2x~iphone.png", "b@2x~ipad.png"}, {"b@2x~iphone.png", "b@2x.png", "b@2x~ipad.png"},
        {"b@2x~ipad.png", "b@2x.png", "b@2x.png"},     {"b@2x.png", "b~iphone.png", "b~ipad.png"},
        {"b~iphone.png", "b.png", "b~ipad.png"},
    };
    for (const Step& s : steps) {
        if (s.removeFirst) fs::remove(dir / s.removeFirst);
        EXPECT_EQ(ZyUtils::checkFor2XImage(*plain, true, false)->lastPathComponent(), s.phone);
        EXPECT_EQ(ZyUtils::checkFor2XImage(*plain, true, true)->lastPathComponent(), s.pad);
    }

    touch(dir / "c@2x.jpg");
    touch(dir / "d@2x.PNG");
    EXPECT_EQ(ZyUtils::checkFor2XImage(*URL::fileURL(dir / "c.jpg"), true, false)->lastPathComponent(),
              "c@2x.jpg");
    EXPECT_EQ(ZyUtils::checkFor2XImage(*URL::fileURL(dir / "c.jpg"), false, false)->lastPathComponent(),
              "c.jpg");
    EXPECT_EQ(ZyUtils::checkFor2XImage(*URL::fileURL(dir / "d.PNG"), true, false)->lastPathComponent(),
              "d.PNG");
    Ref<URL> remote = *URL::create("http://example.test/img/c.jpg");
    EXPECT_EQ(ZyUtils::checkFor2XImage(*remote, true, false).ptr(), remote.ptr());
}

TEST_F(ZyUtilsUrl, LocalFilesOnlyInsideTheApplicationFolders) {
    touch(resources / "img" / "a@2x.png");
    std::string inside = fileText(resources / "img" / "a.png");
    std::string inside2x = fileText(resources / "img" / "a@2x.png");
    struct Case {
        std::string text;
        std::optional<std::string> expected;
    } cases[] = {
        {(resources / "img/a.png").string(), inside2x},
        {(resources / "img/../img/a.png").string(), inside2x},
        {(resources / "img/nothere.png").string(), fileText(resources / "img/nothere.png")},
        {(data / "saved.png").string(), fileText(data / "saved.png")},
        {"img/a.png", inside2x},
        {"./img/../img/a.png", inside2x},
        {"file://" + (resources / "img/a.png").string(), inside2x},
        {"file://localhost" + (resources / "img/a.png").string(), inside2x},
        // escapes
        {(root / "secret.png").string(), std::nullopt},
        {(resources / "../secret.png").string(), std::nullopt},
        {(resources / "img/../../secret.png").string(), std::nullopt},
        {"../secret.png", std::nullopt},
        {"img/../../secret.png", std::nullopt},
        {"img/%2e%2e/%2e%2e/secret.png", std::nullopt},
        {"escape/secret.png", std::nullopt},
        {(resources / "escape/secret.png").string(), std::nullopt},
        {"/etc/passwd", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"file://otherhost" + (resources / "img/a.png").string(), std::nullopt},
        {"file:///etc/passwd?x=a b", std::nullopt},
        {"//otherhost/etc/passwd", std::nullopt},
        {(resources.string() + "-sibling/a.png"), std::nullopt},
    };
    for (const Case& c : cases) {
        RefPtr<URL> url = ZyUtils::toURL(Value(c.text), base.get());
        if (!c.expected) {
            EXPECT_FALSE(url) << c.text << " gave " << (url ? url->absoluteString() : "");
            continue;
        }
        ASSERT_TRUE(url) << c.text;
        EXPECT_EQ(url->absoluteString(), *c.expected) << c.text;
    }

    // On a screen that is not a retina screen the file itself is given.
    useDevice(DeviceIdiom::Phone, 1);
    EXPECT_EQ(ZyUtils::toURL(Value("img/a.png"), base.get())->absoluteString(), inside);
}

TEST_F(ZyUtilsUrl, OtherURLs) {
    RefPtr<URL> web = URL::create("http://example.test/dir/page.html");
    struct Case {
        std::string text;
        const URL* against;
        std::optional<std::string> expected;
    } cases[] = {
        {"tel:+1-555-0100", nullptr, "tel:+1-555-0100"},
        {"mailto:someone@example.test", nullptr, "mailto:someone@example.test"},
        {"sms:5550100", base.get(), "sms:5550100"},
        {"velmora://canvas%2012", base.get(), "velmora://canvas%2012"},
        {"http://example.test/caf\xC3\xA9/men\xC3\xBC", nullptr, "http://example.test/caf%C3%A9/men%C3%BC"},
        {"https://example.test/a?q=1&r=2", nullptr, "https://example.test/a?q=1&r=2"},
        {"http://example.test/find?q=two words&x=a+b", nullptr,
         "http://example.test/find?q=two%20words&x=a%2Bb"},
        {"http://example.test/a b", nullptr, std::nullopt},
        {"thumb.png", web.get(), "http://example.test/dir/thumb.png"},
        {"../up.png", web.get(), "http://example.test/up.png"},
        {"relative.png", nullptr, std::nullopt},
        {"ftp://example.test/file", nullptr, std::nullopt},
        {"javascript:alert(1)", nullptr, std::nullopt},
        {"data:text/plain,hi", nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        RefPtr<URL> url = ZyUtils::toURL(Value(c.text), c.against);
        if (!c.expected) {
            EXPECT_FALSE(url) << c.text << " gave " << (url ? url->absoluteString() : "");
            continue;
        }
        ASSERT_TRUE(url) << c.text;
        EXPECT_EQ(url->absoluteString(), *c.expected) << c.text;
    }

    // Values that are neither text nor URL give null.
    EXPECT_FALSE(ZyUtils::toURL(Value(5), base.get()));
    EXPECT_FALSE(ZyUtils::toURL(Value::null(), base.get()));
    // A URL object passes the same checks: one inside the resources resolves, and one outside is
    // refused.
    RefPtr<URL> given = URL::create("img/a.png", base.get());
    useDevice(DeviceIdiom::Phone, 1);
    EXPECT_EQ(ZyUtils::toURL(Value(given), nullptr)->absoluteString(), fileText(resources / "img/a.png"));
    RefPtr<URL> outside = URL::fileURL("/etc/passwd").ptr();
    EXPECT_FALSE(ZyUtils::toURL(Value(outside), nullptr));
}

TEST_F(ZyUtilsUrl, ImagesFromLocalFiles) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 2, 1);
    gdk_pixbuf_fill(pixbuf, 0xFF0000FFu);
    // Writes a real 2×1 PNG, so decoding can be checked.
    ASSERT_TRUE(gdk_pixbuf_save(pixbuf, (resources / "img" / "pair.png").c_str(), "png", nullptr, nullptr));
    g_object_unref(pixbuf);
    std::error_code ec;
    // The error code keeps a failed copy from throwing; the check on the outside file expects null
    // either way.
    fs::copy_file(resources / "img" / "pair.png", root / "outside.png", ec);

    // A scale of 1 makes the file itself load, not an @2x variant.
    useDevice(DeviceIdiom::Phone, 1);
    RefPtr<Image> image = ZyUtils::image(Value("img/pair.png"), base.get());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), (Size{2, 1}));
    RefPtr<Image> sized = ZyUtils::toImage(Value("img/pair.png"), base.get(), Size{4, 0});
    ASSERT_TRUE(sized);
    // Width 4 for a 2×1 image keeps the aspect ratio, so the height becomes 2.
    EXPECT_EQ(sized->size(), (Size{4, 2})) << "fitted, keeping the aspect ratio";
    EXPECT_FALSE(ZyUtils::image(Value((root / "outside.png").string()), base.get()));
    EXPECT_FALSE(ZyUtils::image(Value("img/none.png"), base.get()));
}

TEST_F(ZyUtilsUrl, EmbeddedScriptsByKey) {
    // The embedded bytes that every served URL below must match.
    RefPtr<Data> main = ApplicationRouting::resolveAppAsset("app_js");
    ASSERT_TRUE(main);
    ASSERT_GT(main->size(), 0u);

    struct Case {
        RefPtr<URL> url;
        bool served;
    } cases[] = {
        {URL::fileURL(resources / "app.js").ptr(), true},
        {URL::fileURL(resources / "lib" / ".." / "app.js").ptr(), true},
        {URL::fileURL("/app.js").ptr(), true},
        {URL::create("app:///app.js"), true},
        {URL::create("app://app.js"), false},
        {URL::create("http://example.test/app.js"), false},
        {URL::fileURL(resources / "lib" / "app.js").ptr(), false},
        {URL::fileURL(resources / "nothing.js").ptr(), false},
        {URL::fileURL(resources, true).ptr(), false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.url);
        RefPtr<Data> bytes = ZyUtils::loadAppResource(*c.url);
        EXPECT_EQ(static_cast<bool>(bytes), c.served) << c.url->absoluteString();
        if (bytes) {
            EXPECT_EQ(bytes->view(), main->view()) << c.url->absoluteString();
        }
    }
}

} // namespace
} // namespace zy
