/*
 * Renders small view trees through LayerRenderer onto a canvas, writes the result as a PNG and
 * reads it back, then probes single pixels. The trees cover background blending, clipping,
 * stacking order, hidden views, corner radii, borders, transforms, stretchable contents, image
 * view content modes, labels at scale 2, and in-flight animations and transitions. renderToPng
 * draws at Animator::shared().now(), and the fixture's advance moves that clock. A render taken
 * partway through an animation therefore shows the in-between state rather than the model's end
 * value.
 */
#include "UiTestSupport.h"

#include "platform/render/Canvas.h"
#include "platform/render/Painter.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayerRenderer.h"
#include "platform/ui/View.h"

#include <filesystem>
#include <unistd.h>

namespace zy::ui {
namespace {

using test::Rgba;

class RenderTest : public test::UiTest {
protected:
    // Draws the tree on white, writes it as a PNG and reads the file back, so that the
    // probes look at what a snapshot holds.
    RefPtr<Image> renderToPng(const Ref<View>& root, Size size, double scale = 1) {
        // The canvas is created with the scale, so a later probe at scale 2 uses pixel coordinates
        // that are twice the points.
        RefPtr<Canvas> canvas = Canvas::create(size, scale);
        Painter painter(*canvas);
        // White goes down first so that uncovered areas and translucent views blend against a
        // known colour. Half-alpha blue over white gives the (127, 127, 255) that one probe
        // expects.
        painter.fillRect(Rect(Point(), size), *Color::whiteColor());
        LayerRenderer(painter, Animator::shared().now()).render(root->layer());
        // The process id in the name keeps test processes that run at the same time from
        // overwriting each other's file.
        std::string path =
            (std::filesystem::temp_directory_path() / ("zy-render-" + std::to_string(getpid()) + ".png"))
                .string();
        EXPECT_TRUE(canvas->writePng(path));
        // The file is decoded at the same scale it was drawn at, so pixelAt indexes the pixels
        // that were written.
        RefPtr<Image> image = Image::decodeFile(path, scale);
        std::filesystem::remove(path);
        return image;
    }
    static Rgba at(const Image& image, int x, int y) { return Rgba::of(image.pixelAt(x, y)); }

    static constexpr Rgba white{255, 255, 255, 255};
    static constexpr Rgba red{255, 0, 0, 255};
    static constexpr Rgba green{0, 255, 0, 255};
    static constexpr Rgba blue{0, 0, 255, 255};
};

TEST_F(RenderTest, BackgroundsBlendClipAndStackInOrder) {
    // a covers 10..50 and b covers 30..70, so (40, 40) lies in both and must show b, the later
    // sibling. faded covers x 60..100, y 0..20. spill lands at 10..50 in window terms but is cut
    // to its parent's 0..20 x 70..90. spill2 lands at 60..80 x 80..100, which reaches below its
    // parent's 50..70 x 70..90.
    Ref<View> root = View::create(Rect(0, 0, 100, 100));
    Ref<View> a = View::create(Rect(10, 10, 40, 40));
    a->setBackgroundColor(Color::create(1, 0, 0));
    Ref<View> b = View::create(Rect(30, 30, 40, 40)); // over a, added later
    b->setBackgroundColor(Color::create(0, 0, 1));
    Ref<View> faded = View::create(Rect(60, 0, 40, 20));
    faded->setBackgroundColor(Color::create(0, 0, 1));
    faded->setAlpha(0.5);
    Ref<View> clip = View::create(Rect(0, 70, 20, 20));
    clip->setClipsToBounds(true);
    Ref<View> spill = View::create(Rect(10, 10, 40, 40)); // reaches out of its clipping parent
    spill->setBackgroundColor(Color::create(0, 1, 0));
    clip->addSubview(spill);
    Ref<View> unclipped = View::create(Rect(50, 70, 20, 20));
    Ref<View> spill2 = View::create(Rect(10, 10, 20, 20));
    spill2->setBackgroundColor(Color::create(0, 1, 0));
    unclipped->addSubview(spill2);
    Ref<View> hidden = View::create(Rect(0, 0, 5, 5));
    hidden->setBackgroundColor(Color::create(1, 0, 0));
    hidden->setHidden(true);
    for (auto& v : {a, b, faded, clip, unclipped, hidden})
        root->addSubview(v);

    RefPtr<Image> png = renderToPng(root, {100, 100});
    ASSERT_TRUE(png);
    struct Probe {
        int x, y;
        Rgba expected;
        const char* what;
    } probes[] = {
        {15, 15, red, "a alone"},
        {40, 40, blue, "b above a"},
        {65, 65, blue, "b alone"},
        {80, 10, {127, 127, 255, 255}, "half-transparent blue over white"},
        {15, 85, green, "the spill inside its clipping parent"},
        {25, 85, white, "the spill cut off at the parent's edge"},
        {65, 85, green, "inside the parent that does not clip"},
        {75, 95, green, "outside the parent that does not clip"},
        {2, 2, white, "a hidden view"},
    };
    // A failure prints the probe's label and the colour found, so one run shows every wrong pixel.
    for (const Probe& p : probes)
        EXPECT_TRUE(at(*png, p.x, p.y).near(p.expected)) << p.what << ": " << at(*png, p.x, p.y);
}

// The rounded view is 40 x 40 with radius 15 and a 3-pixel border. (1, 1) lies outside the corner
// arc, (20, 1) lies in the top border, and (38, 20) lies in the right border, which spans 37..40.
TEST_F(RenderTest, RoundedCornersBordersAndTransforms) {
    Ref<View> root = View::create(Rect(0, 0, 100, 100));
    Ref<View> rounded = View::create(Rect(0, 0, 40, 40));
    rounded->setBackgroundColor(Color::create(1, 0, 0));
    rounded->layer().setCornerRadius(15);
    rounded->layer().setBorderWidth(3);
    rounded->layer().setBorderColor(Color::create(0, 0, 1));
    root->addSubview(rounded);
    // Turning the 40 x 10 bar a quarter turn about its centre (70, 55) makes it span x 65..75, y
    // 35..75. (70, 38) is inside it, and (55, 55), where the flat bar used to be, is now outside.
    Ref<View> turned = View::create(Rect(50, 50, 40, 10)); // a bar turned upright about (70, 55)
    turned->setBackgroundColor(Color::create(0, 1, 0));
    turned->setTransform(AffineTransform::rotation(M_PI / 2));
    root->addSubview(turned);

    RefPtr<Image> png = renderToPng(root, {100, 100});
    ASSERT_TRUE(png);
    EXPECT_TRUE(at(*png, 1, 1).near(white)) << "the corner is cut away: " << at(*png, 1, 1);
    EXPECT_TRUE(at(*png, 20, 20).near(red)) << at(*png, 20, 20);
    EXPECT_TRUE(at(*png, 20, 1).near(blue)) << "the border along the top edge: " << at(*png, 20, 1);
    EXPECT_TRUE(at(*png, 38, 20).near(blue)) << "the border along the right edge: " << at(*png, 38, 20);
    EXPECT_TRUE(at(*png, 70, 38).near(green)) << "the turned bar reaches up: " << at(*png, 70, 38);
    EXPECT_TRUE(at(*png, 55, 55).near(white)) << "and no longer lies flat: " << at(*png, 55, 55);
}

// A 30 x 30 image: 10-pixel red corners, green edges and a blue middle.
Ref<Image> ninePatch() {
    RefPtr<Image> image = Image::create(30, 30);
    // Pixels are stored row by row, so (x, y) is at y * 30 + x. A pixel is a corner when both
    // coordinates fall in an outer 10-pixel band, an edge when one does, and the middle otherwise.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x) {
            bool edgeX = x < 10 || x >= 20, edgeY = y < 10 || y >= 20;
            uint32_t c = edgeX && edgeY ? 0xffff0000u : (edgeX || edgeY ? 0xff00ff00u : 0xff0000ffu);
            image->mutablePixels()[y * 30 + x] = c;
        }
    return image.releaseNonNull();
}

TEST_F(RenderTest, StretchableContentsKeepTheirCapsAndStretchTheMiddle) {
    Ref<View> root = View::create(Rect(0, 0, 100, 60));
    Ref<View> stretched = View::create(Rect(0, 0, 100, 60));
    stretched->layer().setContents(ninePatch());
    // The centre rect is in unit coordinates: its middle third (image pixels 10..20) stretches and
    // the 10-pixel caps stay fixed. In the 100 x 60 view the corners stay 10 x 10, the top and
    // bottom edges stretch over x 10..90, the side edges over y 10..50, and the blue middle fills
    // 10..90 x 10..50.
    stretched->layer().setContentsCenter(Rect(1.0 / 3, 1.0 / 3, 1.0 / 3, 1.0 / 3));
    root->addSubview(stretched);
    RefPtr<Image> png = renderToPng(root, {100, 60});
    ASSERT_TRUE(png);
    struct Probe {
        int x, y;
        Rgba expected;
    } probes[] = {
        {2, 2, red},    {8, 8, red},    {97, 2, red},   {91, 51, red}, // corners keep 10 pixels
        {12, 2, green}, {50, 5, green}, {88, 8, green}, {2, 30, green}, {95, 30, green}, // edges stretch
        {12, 12, blue}, {50, 30, blue}, {88, 48, blue},                                  // the middle fills
    };
    for (const Probe& p : probes)
        EXPECT_TRUE(at(*png, p.x, p.y).near(p.expected, 8)) << p.x << "," << p.y << " " << at(*png, p.x, p.y);

    // The same image without a centre stretches whole: the red corner grows.
    stretched->layer().setContentsCenter(Rect(0, 0, 1, 1));
    // With the full unit rect as centre the image scales by 100/30 across and 60/30 down. The red
    // corner then covers 0..33.3 x 0..20, which takes in (25, 15).
    png = renderToPng(root, {100, 60});
    EXPECT_TRUE(at(*png, 25, 15).near(red, 8)) << at(*png, 25, 15);
    // An image view fits its image by its content mode.
    Ref<ImageView> fitted = ImageView::create(Rect(0, 0, 100, 60));
    fitted->setImage(ninePatch());
    // Aspect fit uses the smaller factor, min(100/30, 60/30) = 2, giving 60 x 60 at x 20..80. x =
    // 10 is left blank, and the blue middle maps to 40..60 x 20..40, which contains (50, 30).
    fitted->setContentMode(ContentMode::ScaleAspectFit); // 60 x 60 in the middle
    Ref<View> holder = View::create(Rect(0, 0, 100, 60));
    holder->addSubview(fitted);
    png = renderToPng(holder, {100, 60});
    EXPECT_TRUE(at(*png, 10, 30).near(white)) << at(*png, 10, 30);
    EXPECT_TRUE(at(*png, 50, 30).near(blue, 8)) << at(*png, 50, 30);
}

TEST_F(RenderTest, LabelsDrawTheirTextCentredAndAnimationsShowMidway) {
    Ref<View> root = View::create(Rect(0, 0, 100, 40));
    Ref<Label> label = Label::create(Rect(0, 0, 100, 40));
    label->setFont(Font::create("Helvetica", "", 10));
    label->setTextColor(Color::create(0, 0, 1));
    label->setTextAlignment(TextAlignment::Center);
    label->setText("ab cd"); // fixed metrics: 5 boxes of 5 points, centred: x 37.5 to 62.5
    root->addSubview(label);
    RefPtr<Image> png = renderToPng(root, {100, 40}, 2);
    ASSERT_TRUE(png);
    // Scale 2: pixel coordinates are twice the points.
    EXPECT_TRUE(at(*png, 2 * 39, 2 * 20).near(blue)) << at(*png, 78, 40);
    EXPECT_TRUE(at(*png, 2 * 51, 2 * 20).near(white)) << "the space: " << at(*png, 102, 40);
    EXPECT_TRUE(at(*png, 2 * 30, 2 * 20).near(white)) << at(*png, 60, 40);
    EXPECT_TRUE(at(*png, 2 * 39, 2 * 8).near(white)) << "above the line, which sits in the middle";

    Ref<View> mover = View::create(Rect(0, 0, 10, 10));
    mover->setBackgroundColor(Color::create(1, 0, 0));
    Ref<View> stage = View::create(Rect(0, 0, 100, 10));
    stage->addSubview(mover);
    // Over a linear second the centre moves from (5, 5) to (95, 5). At 0.5 s it is at (50, 5), so
    // the red square spans 45..55, while the model already holds the end position.
    Animator::animate({1.0, 0, AnimationCurve::Linear}, [&] { mover->setCenter({95, 5}); });
    advance(0.5);
    png = renderToPng(stage, {100, 10});
    EXPECT_TRUE(at(*png, 50, 5).near(red)) << "halfway along";
    EXPECT_TRUE(at(*png, 95, 5).near(white)) << "not at the end yet";
}

TEST_F(RenderTest, TransitionsShowTheOldPictureThenTheNew) {
    Ref<View> container = View::create(Rect(0, 0, 40, 40));
    Ref<View> before = View::create(Rect(0, 0, 40, 40));
    before->setBackgroundColor(Color::create(1, 0, 0));
    container->addSubview(before);
    Ref<View> after = View::create(Rect(0, 0, 40, 40));
    after->setBackgroundColor(Color::create(0, 0, 1));
    Animator& a = Animator::shared();
    bool stopped = false;
    // begin/commit brackets the changes: the removal and the addition made between them play out
    // as one curl-up transition on the container.
    a.begin();
    a.setDuration(1.0);
    a.setCurve(AnimationCurve::Linear);
    a.setTransition(AnimationTransition::CurlUp, container->layer());
    a.setDidStop([&](bool finished) { stopped = finished; });
    before->removeFromSuperview();
    container->addSubview(after);
    a.commit();
    // A quarter of the way through, the curl has only lifted part of the old red page. The bottom
    // already shows the new blue view, while the top is still red.
    advance(0.25);
    Ref<View> root = View::create(Rect(0, 0, 40, 40));
    root->addSubview(container);
    RefPtr<Image> png = renderToPng(root, {40, 40});
    EXPECT_TRUE(at(*png, 20, 5).near(red)) << "the old page still covers the top: " << at(*png, 20, 5);
    EXPECT_TRUE(at(*png, 20, 35).near(blue)) << "the new one shows below: " << at(*png, 20, 35);
    // 1.25 s in total passes the one-second duration, so the did-stop block runs with finished =
    // true and only the new view is drawn.
    advance(1.0);
    EXPECT_TRUE(stopped);
    png = renderToPng(root, {40, 40});
    EXPECT_TRUE(at(*png, 20, 5).near(blue));
}

} // namespace
} // namespace zy::ui
