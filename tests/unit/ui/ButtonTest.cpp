/*
 * Checks how the platform Button sizes itself, lays out its image and title, draws each type and
 * passes a tap on its title to itself. Buttons are made from an integer type, then given titles,
 * images, insets or per-state entries. Each test then reads sizeThatFits, subview frames, pixels
 * of a layer snapshot, or a click count after a touch sent through the application's touch router.
 * Frames and snapshots are read only after layoutIfNeeded, so the layout has run first.
 */
#include "UiTestSupport.h"

#include "platform/render/Painter.h"
#include "platform/ui/Button.h"
#include "platform/ui/LayerRenderer.h"
#include "platform/ui/Window.h"

namespace zy::ui {
namespace {

using test::Rgba;

class ButtonTest : public test::UiTest {};

// Gives an image of known size in which every pixel holds the same opaque value; the size checks
// use only its width and height.
RefPtr<Image> solid(int w, int h) {
    RefPtr<Image> image = Image::create(w, h);
    for (int i = 0; i < w * h; ++i)
        image->mutablePixels()[i] = 0xff00ff00;
    return image;
}

TEST_F(ButtonTest, FittingSizesFollowTheType) {
    // Title "OK" at bold 15 with fixed metrics: 15 wide, 18.75 high.
    struct Case {
        // The integer passed to Button::create; -15 and 6 lie outside the 0 to 5 range drawn
        // below, and the table expects both to size like type 1.
        int type;
        Size expected;
    } cases[] = {
        {0, {15, 18.75}},
        {1, {15 + 2 * Button::kRoundedRectPaddingX, Button::kRoundedRectMinimumHeight}},
        {2, {29, 31}},
        {3, {18, 19}},
        {4, {18, 19}},
        {5, {29, 29}},
        {-15, {15 + 2 * Button::kRoundedRectPaddingX, Button::kRoundedRectMinimumHeight}},
        {6, {15 + 2 * Button::kRoundedRectPaddingX, Button::kRoundedRectMinimumHeight}},
    };
    for (const auto& c : cases) {
        Ref<Button> button = Button::create(c.type);
        button->setTitle("OK");
        // For types 0 and 1 and the out-of-range values, the expected size is built from the
        // 15-point title; types 2 to 5 expect fixed sizes that do not depend on the title.
        EXPECT_EQ(button->sizeThatFits(Size{200, 0}), c.expected) << "type " << c.type;
    }
    EXPECT_EQ(Button::create(6)->buttonType(), ButtonType::RoundedRect);
    // A fixed type starts at its size; its title does not show.
    Ref<Button> info = Button::create(3);
    info->setTitle("i");
    // Type 3 starts with the same 18 by 19 size the table gives as its fitting size, so no
    // sizeToFit call is needed.
    EXPECT_EQ(info->frame().size, (Size{18, 19}));
    EXPECT_TRUE(info->titleLabel().isHidden());

    // Image beside title, with the content insets; never smaller than the background.
    Ref<Button> custom = Button::create(0);
    custom->setTitle("OK");
    custom->setImage(solid(40, 30));
    custom->setContentEdgeInsets({2, 3, 4, 5});
    // Insets are top 2, left 3, bottom 4, right 5: width is image 40 plus title 15 plus 3 and 5,
    // giving 63; height is the taller of 30 and 18.75, plus 2 and 4, giving 36.
    EXPECT_EQ(custom->sizeThatFits(Size()), (Size{40 + 15 + 8, 30 + 6}));
    custom->setBackgroundImage(solid(100, 50));
    // The 100 by 50 background is larger than the 63 by 36 content in both directions, so it alone
    // sets the result.
    EXPECT_EQ(custom->sizeThatFits(Size()), (Size{100, 50}));
}

TEST_F(ButtonTest, EntriesFollowTheStateAndFallBackToNormal) {
    Ref<Button> button = Button::create(0, Rect(0, 0, 100, 40));
    button->setTitle("Open");
    // Only the highlighted state has this entry, so the label keeps showing the normal title until
    // the button becomes highlighted.
    button->setTitle("Opening", ControlStateHighlighted);
    button->setTitleColor(Color::whiteColor(), ControlStateHighlighted);
    EXPECT_EQ(button->titleLabel().text(), "Open");
    button->setHighlighted(true);
    EXPECT_EQ(button->titleLabel().text(), "Opening");
    EXPECT_TRUE(button->titleLabel().textColor().isEqual(*Color::whiteColor()));
    button->setHighlighted(false);
    button->setEnabled(false);
    // The disabled state has no title of its own, so the lookup falls back to the normal entry.
    EXPECT_EQ(button->currentTitle(), "Open") << "no disabled entry: the normal one";
    EXPECT_TRUE(button->titleLabel().textColor().isEqual(*Color::whiteColor())) << "a custom button's stays";
    // A disabled rounded button dims its title, unless given a colour for that state.
    Ref<Button> rounded = Button::create(1, Rect(0, 0, 100, 40));
    rounded->setTitle("Open");
    // Keeps the rounded button's default normal colour so the dimmed disabled colour can be
    // compared with it at half alpha.
    Ref<Color> normal = rounded->titleColorForState(ControlStateNormal).releaseNonNull();
    rounded->setEnabled(false);
    EXPECT_TRUE(rounded->titleLabel().textColor().isEqual(*normal->withAlpha(0.5)));
    rounded->setTitleColor(Color::whiteColor(), ControlStateDisabled);
    EXPECT_TRUE(rounded->titleLabel().textColor().isEqual(*Color::whiteColor()));
    // Highlighted and selected together fall back to the highlighted entry.
    EXPECT_EQ(button->titleForState(ControlStateHighlighted | ControlStateSelected), "Opening");

    // Left alignment puts the content at the left inset; the title follows the image.
    button->setEnabled(true);
    button->setImage(solid(20, 20));
    button->setContentHorizontalAlignment(ContentHorizontalAlignment::Left);
    button->setContentEdgeInsets({0, 10, 0, 0});
    button->layoutIfNeeded();
    // In the 100 by 40 frame the 20 by 20 image starts at the left inset of 10 and is centred
    // vertically at (40 - 20) / 2 = 10; the title then starts at 10 + 20 = 30.
    EXPECT_EQ(button->imageView().frame(), Rect(10, 10, 20, 20));
    EXPECT_EQ(button->titleLabel().frame().x(), 30);
}

TEST_F(ButtonTest, EachTypeDrawsAndATitleIsInkInTheMiddle) {
    Ref<Window> window = Window::create(Rect(0, 0, 320, 480));
    window->setBackgroundColor(Color::create(0.5, 0.5, 0.5));
    std::vector<Ref<Button>> buttons;
    for (int type = 0; type <= 5; ++type) {
        Ref<Button> b = Button::create(type, Rect(10, 10 + 50.0 * type, 100, 40));
        // Only types 0 and 1 get a title.
        if (type <= 1) b->setTitle("Go");
        window->addSubview(b);
        buttons.push_back(b);
    }
    window->makeKeyAndVisible();
    window->layoutIfNeeded();
    for (auto& b : buttons)
        b->layoutIfNeeded();
    RefPtr<Image> shot = LayerRenderer::snapshot(window->layer());
    ASSERT_TRUE(shot);
    // Point (300, 470) lies outside every button, which span x 10 to 110 and y 10 to 300, so it
    // samples the window's grey as rendered.
    Rgba grey = Rgba::of(shot->pixelAt(300, 470));
    for (int type = 0; type <= 5; ++type) {
        const Button& b = buttons[static_cast<size_t>(type)].get();
        Rect f = b.frame();
        // Somewhere within the button the picture differs from the window's grey.
        bool drawn = false;
        // Scans the button's frame row by row and stops at the first pixel more than 10 away from
        // that grey.
        for (int y = static_cast<int>(f.y()); y < f.maxY() && !drawn; ++y)
            for (int x = static_cast<int>(f.x()); x < f.maxX() && !drawn; ++x)
                drawn = !Rgba::of(shot->pixelAt(x, y)).near(grey, 10);
        EXPECT_TRUE(drawn) << "type " << type;
    }
    // The rounded rectangle is white where the title leaves it and dark blue in the title.
    Rect r = buttons[1]->frame();
    // Six points in from the left edge at mid height lies inside the rounded rectangle but left of
    // the centred title.
    EXPECT_TRUE(Rgba::of(shot->pixelAt(static_cast<int>(r.x() + 6), static_cast<int>(r.midY())))
                    .near({255, 255, 255, 255}));
    Rect t = buttons[1]->convertRectToView(buttons[1]->titleLabel().frame(), nullptr);
    // The title frame is moved into window coordinates, so the sample two points into it lands on
    // the title's ink.
    EXPECT_TRUE(Rgba::of(shot->pixelAt(static_cast<int>(t.x() + 2), static_cast<int>(t.midY())))
                    .near({50, 79, 133, 255}, 4));
}

TEST_F(ButtonTest, ATapOnTheTitleReachesTheButton) {
    Ref<Window> window = Window::create(Rect(0, 0, 320, 480));
    Ref<Button> button = Button::create(1, Rect(50, 50, 120, 40));
    button->setTitle("Reload");
    window->addSubview(button);
    window->makeKeyAndVisible();
    button->layoutIfNeeded();
    int clicks = 0;
    // A null target registers an action that is not tied to any target object.
    button->addTarget(nullptr, ControlEventTouchUpInside,
                      [&](Control&, ControlEvent, const Touch*) { ++clicks; });
    Rect title = button->convertRectToView(button->titleLabel().bounds(), nullptr);
    Point p{title.midX(), title.midY()};
    // Hit-testing the title's centre gives the button and not its label, so the label does not
    // take the touch.
    EXPECT_EQ(Application::shared().touchRouter().viewAt(p).get(), button.ptr());
    Application::shared().touchRouter().touchDown(1, p);
    Application::shared().touchRouter().touchUp(1, p);
    EXPECT_EQ(clicks, 1);
}

} // namespace
} // namespace zy::ui
