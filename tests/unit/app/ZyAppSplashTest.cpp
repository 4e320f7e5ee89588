/*
 * Tests how the app picks a launch image from the bundle and how the splash view is placed and
 * later removed. The fixture wipes the bundle, writes PNGs whose widths identify each file, then
 * sets a device profile and orientation. The first test runs a table of idiom, system version,
 * orientation and file set through loadAppropriateSplash and checks both the name reported and the
 * width decoded. The second launches the app and follows the splash view from its frame on screen
 * through hideSplash, loadSplash and attachSplash.
 */
#include "ZyAppTestSupport.h"

#include "Classes/view/ZyRootViewController.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Window.h"

#include <cairo.h>

#include <map>

namespace zy {
namespace {

using namespace zy::test;

// The splash files an iPad may have, each written with a width of its own so that the image
// read tells which file it came from.
const std::map<std::string, int> kSplashWidths = {
    {"Default.png", 10},           {"Default-Portrait.png", 11},      {"Default-PortraitUpsideDown.png", 12},
    {"Default-Landscape.png", 13}, {"Default-LandscapeLeft.png", 14}, {"Default-LandscapeRight.png", 15},
};

class ZyAppSplash : public ZyAppTest {
protected:
    // Removes every file in the bundle first so that a previous case's images cannot satisfy the
    // next one; each image is 4 pixels high with the width from kSplashWidths, and at() throws for
    // a name not in that map. A failed ASSERT_EQ here returns only from this helper.
    void writeSplashes(const std::vector<std::string>& names) {
        for (const auto& entry : std::filesystem::directory_iterator(bundle()))
            std::filesystem::remove(entry.path());
        for (const std::string& name : names) {
            cairo_surface_t* surface =
                cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSplashWidths.at(name), 4);
            ASSERT_EQ(cairo_surface_write_to_png(surface, (bundle() / name).c_str()), CAIRO_STATUS_SUCCESS);
            cairo_surface_destroy(surface);
        }
    }
    // Only Pad gets a screen size and model; any other idiom keeps the DeviceProfile defaults. The
    // orientation is set after the profile is installed.
    void playDevice(DeviceIdiom idiom, const char* system, int orientation) {
        DeviceProfile profile;
        profile.idiom = idiom;
        profile.systemVersion = system;
        if (idiom == DeviceIdiom::Pad)
            profile.screenWidth = 768, profile.screenHeight = 1024, profile.model = "iPad";
        setDevice(profile);
        ui::Device::current().setOrientation(orientation);
    }
};

// The table shows the fallback order: upside down falls back to Portrait and then Default, and
// each landscape side falls back to Landscape and then Default, never to the opposite side. Face
// up, face down, unknown, phone and system 3.1.3 go straight to Default. With neither a matching
// file nor Default.png, no image is returned.
TEST_F(ZyAppSplash, AnIPadFallsBackFromItsOrientationsImageToTheSidesAndThenToDefault) {
    using enum DeviceIdiom;
    const std::vector<std::string> all = {
        "Default.png",           "Default-Portrait.png",      "Default-PortraitUpsideDown.png",
        "Default-Landscape.png", "Default-LandscapeLeft.png", "Default-LandscapeRight.png"};
    struct Case {
        DeviceIdiom idiom;
        const char* system;
        int orientation;
        std::vector<std::string> files;
        const char* expected; // null: no image at all
    } cases[] = {
        {Pad, "4.2", OrientationPortrait, all, "Default-Portrait.png"},
        {Pad, "4.2", OrientationPortrait, {"Default.png"}, "Default.png"},
        {Pad, "4.2", OrientationPortraitUpsideDown, all, "Default-PortraitUpsideDown.png"},
        {Pad,
         "4.2",
         OrientationPortraitUpsideDown,
         {"Default-Portrait.png", "Default.png"},
         "Default-Portrait.png"},
        {Pad, "4.2", OrientationPortraitUpsideDown, {"Default-Landscape.png", "Default.png"}, "Default.png"},
        {Pad, "4.2", OrientationLandscapeLeft, all, "Default-LandscapeLeft.png"},
        {Pad,
         "4.2",
         OrientationLandscapeLeft,
         {"Default-Landscape.png", "Default.png"},
         "Default-Landscape.png"},
        {Pad, "4.2", OrientationLandscapeLeft, {"Default-LandscapeRight.png", "Default.png"}, "Default.png"},
        {Pad, "4.2", OrientationLandscapeRight, all, "Default-LandscapeRight.png"},
        {Pad,
         "4.2",
         OrientationLandscapeRight,
         {"Default-Landscape.png", "Default.png"},
         "Default-Landscape.png"},
        {Pad, "4.2", OrientationLandscapeRight, {"Default-Portrait.png"}, nullptr},
        {Pad, "4.2", 5, all, "Default.png"}, // face up
        {Pad, "4.2", 6, all, "Default.png"}, // face down
        {Pad, "4.2", OrientationUnknown, all, "Default.png"},
        {Phone, "4.2", OrientationLandscapeLeft, all, "Default.png"},
        {Pad, "3.1.3", OrientationLandscapeLeft, all, "Default.png"}, // no iPad before 3.2
        {Pad, "4.2", OrientationPortrait, {}, nullptr},
    };
    // The trace labels any failure with the case's inputs, because every case runs in one test
    // body.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "orientation " << c.orientation << ", system " << c.system
                     << (c.idiom == Pad ? ", pad" : ", phone") << ", " << c.files.size() << " files");
        writeSplashes(c.files);
        playDevice(c.idiom, c.system, c.orientation);
        std::string name;
        // The name of the chosen file comes back through the out-parameter.
        RefPtr<Image> image = ZyApp::loadAppropriateSplash(&name);
        if (!c.expected) {
            EXPECT_FALSE(image);
            continue;
        }
        // A missing image here aborts the whole test, not just this case, since the loop lives in
        // the test body.
        ASSERT_TRUE(image);
        EXPECT_EQ(name, c.expected);
        // Ties the decoded image to the file named, e.g. Default-Portrait.png must read back 11
        // pixels wide.
        EXPECT_EQ(image->pixelWidth(), kSplashWidths.at(c.expected));
    }
}

// The phone splash sits at y -20 in its root view yet at y 0 on screen, while the pad splash
// starts at the root's origin and lands at y 20 on screen, both 768 wide and 1004 high.
TEST_F(ZyAppSplash, TheSplashCoversTheScreenUntilItIsHiddenForGood) {
    // With only these two files, the first test's rules give Default.png to the phone and
    // Default-Portrait.png to the pad in portrait.
    writeSplashes({"Default.png", "Default-Portrait.png"});
    struct Case {
        DeviceIdiom idiom;
        Rect inRoot;   // the splash's frame in the root view
        Rect onScreen; // and on the screen
        const char* image;
    } cases[] = {
        {DeviceIdiom::Phone, Rect(0, -20, 320, 480), Rect(0, 0, 320, 480), "Default.png"},
        {DeviceIdiom::Pad, Rect(0, 0, 768, 1004), Rect(0, 20, 768, 1004), "Default-Portrait.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.idiom == DeviceIdiom::Pad ? "pad" : "phone");
        playDevice(c.idiom, "4.2", OrientationPortrait);
        Ref<ZyApp> app = launch();
        // On 4.2 the splash is attached only when the orientation report arrives, so without
        // draining splash() would be empty here.
        drain();
        RefPtr<ui::ImageView> splash = app->splash();
        ASSERT_TRUE(splash);
        EXPECT_EQ(splash->frame(), c.inRoot);
        EXPECT_EQ(splash->convertRectToView(splash->bounds(), nullptr), c.onScreen);
        EXPECT_EQ(splash->contentMode(), ui::ContentMode::ScaleAspectFill);
        EXPECT_EQ(splash->imageSource(), c.image);

        // The local RefPtr keeps the view alive after the app drops it, so its superview can still
        // be checked.
        app->hideSplash();
        EXPECT_FALSE(app->isSplashVisible());
        EXPECT_FALSE(splash->superview());
        EXPECT_FALSE(app->splash());
        app->loadSplash(); // shows the window, not the splash again
        EXPECT_FALSE(app->isSplashVisible());
        EXPECT_FALSE(app->window()->isHidden());
        // A window's closing transition may put it back directly.
        app->attachSplash();
        EXPECT_TRUE(app->isSplashVisible());
        // Ends this app's run before the next case launches a new one.
        endRun();
    }
}

} // namespace
} // namespace zy
