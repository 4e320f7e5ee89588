/*
 * Keeps a button's titles, title colours, shadow colours, images and background images in
 * per-state maps and shows the current state's entries on three subviews: a background image view,
 * an image view and a title label. Every entry setter and every state change goes through refresh,
 * which resolves each entry with lookup, updates the subviews and asks for layout and display;
 * inset and alignment setters only ask for layout. layoutSubviews places the image and the title
 * side by side inside the content insets, and draw paints the rounded-rectangle frame or one of
 * the fixed glyphs.
 */
#include "platform/ui/Button.h"

#include "platform/foundation/MainThread.h"
#include "platform/render/Painter.h"

#include <algorithm>
#include <cmath>

namespace zy::ui {

namespace {

Rect insetBy(const Rect& r, const Insets& i) {
    return Rect(r.x() + i.left, r.y() + i.top, r.width() - i.left - i.right, r.height() - i.top - i.bottom);
}

Ref<Color> roundedRectTitleColor() {
    return Color::create(0.196, 0.310, 0.522);
}

Ref<Color> glyphBlue() {
    return Color::create(0.14, 0.44, 0.86);
}

} // namespace

ButtonType Button::typeFromNumber(int type) {
    // Type numbers 0 to 5 map onto ButtonType; any other, such as 9, makes a rounded rectangle.
    return type >= 0 && type <= 5 ? static_cast<ButtonType>(type) : ButtonType::RoundedRect;
}

Ref<Button> Button::create(int type, const Rect& frame) {
    return adoptRef(new Button(typeFromNumber(type), frame));
}

Button::Button(ButtonType type, const Rect& frame)
    : Control(frame), m_type(type), m_backgroundView(ImageView::create()), m_imageView(ImageView::create()),
      m_titleLabel(Label::create()) {
    setOpaque(false);
    m_titleLabel->setFont(Font::create("Helvetica", "Helvetica-Bold", 15, true));
    m_titleLabel->setTextAlignment(TextAlignment::Center);
    m_imageView->setContentMode(ContentMode::Center);
    // Added bottom to top, so the title draws over the image and both over the background image.
    addSubview(m_backgroundView);
    addSubview(m_imageView);
    addSubview(m_titleLabel);
    // A rounded rectangle starts with a blue normal title that turns white while highlighted;
    // every other type starts with a white normal title.
    if (m_type == ButtonType::RoundedRect) {
        m_titleColors[ControlStateNormal] = roundedRectTitleColor();
        m_titleColors[ControlStateHighlighted] = Color::whiteColor();
    } else {
        m_titleColors[ControlStateNormal] = Color::whiteColor();
    }
    // A fixed-glyph type made with an empty frame takes its fixed size at the given origin; a
    // non-empty frame is kept as given.
    if (!showsContent()) {
        Size fixed = sizeThatFits(Size());
        if (frame.isEmpty()) setFrame(Rect(frame.origin, fixed));
    }
    refresh();
}

// Resolution order: the exact state key, then the first of disabled, highlighted and selected that
// is set in the state and has an entry, then normal, then an empty value. For highlighted plus
// selected with entries only for selected and normal, the selected entry wins; for disabled plus
// highlighted, a disabled entry beats a highlighted one.
template <class T> T Button::lookup(const std::map<unsigned, T>& entries, unsigned state) {
    auto it = entries.find(state);
    if (it != entries.end()) return it->second;
    // A combined state falls back to its strongest single flag, then to normal.
    for (unsigned flag : {ControlStateDisabled, ControlStateHighlighted, ControlStateSelected}) {
        if (!(state & flag)) continue;
        it = entries.find(flag);
        if (it != entries.end()) return it->second;
    }
    it = entries.find(ControlStateNormal);
    return it != entries.end() ? it->second : T();
}

void Button::setTitle(std::string title, unsigned state) {
    ZY_ASSERT_MAIN_THREAD();
    // Clearing makes that state fall back through lookup, so an empty title cannot hide the normal
    // title for one state.
    if (title.empty())
        m_titles.erase(state);
    else
        m_titles[state] = std::move(title);
    refresh();
}

std::string Button::titleForState(unsigned state) const {
    return lookup(m_titles, state);
}

void Button::setTitleColor(RefPtr<Color> color, unsigned state) {
    ZY_ASSERT_MAIN_THREAD();
    if (color)
        m_titleColors[state] = std::move(color);
    else
        m_titleColors.erase(state);
    refresh();
}

RefPtr<Color> Button::titleColorForState(unsigned state) const {
    return lookup(m_titleColors, state);
}

void Button::setTitleShadowColor(RefPtr<Color> color, unsigned state) {
    ZY_ASSERT_MAIN_THREAD();
    if (color)
        m_titleShadowColors[state] = std::move(color);
    else
        m_titleShadowColors.erase(state);
    refresh();
}

RefPtr<Color> Button::titleShadowColorForState(unsigned state) const {
    return lookup(m_titleShadowColors, state);
}

void Button::setImage(RefPtr<Image> image, unsigned state) {
    ZY_ASSERT_MAIN_THREAD();
    if (image)
        m_images[state] = std::move(image);
    else
        m_images.erase(state);
    refresh();
}

RefPtr<Image> Button::imageForState(unsigned state) const {
    return lookup(m_images, state);
}

void Button::setBackgroundImage(RefPtr<Image> image, unsigned state) {
    ZY_ASSERT_MAIN_THREAD();
    if (image)
        m_backgroundImages[state] = std::move(image);
    else
        m_backgroundImages.erase(state);
    refresh();
}

RefPtr<Image> Button::backgroundImageForState(unsigned state) const {
    return lookup(m_backgroundImages, state);
}

void Button::setBackgroundImageCenter(const Rect& centre) {
    ZY_ASSERT_MAIN_THREAD();
    // Set on the background view's layer, so it needs no refresh and holds for every state's
    // image.
    m_backgroundView->layer().setContentsCenter(centre);
}

void Button::setContentEdgeInsets(const Insets& insets) {
    m_contentInsets = insets;
    setNeedsLayout();
}

void Button::setTitleEdgeInsets(const Insets& insets) {
    m_titleInsets = insets;
    setNeedsLayout();
}

void Button::setImageEdgeInsets(const Insets& insets) {
    m_imageInsets = insets;
    setNeedsLayout();
}

void Button::setContentHorizontalAlignment(ContentHorizontalAlignment alignment) {
    m_alignment = alignment;
    setNeedsLayout();
}

void Button::stateDidChange() {
    // A new state can pick different entries from every map, so all of them are resolved again.
    refresh();
}

// Shows the current state's entries.
void Button::refresh() {
    unsigned s = state();
    m_titleLabel->setText(titleForState(s));
    RefPtr<Color> titleColor = titleColorForState(s);
    // A disabled rounded button without a colour for that state dims its title, as the platform
    // dims it.
    if (m_type == ButtonType::RoundedRect && !isEnabled() && titleColor &&
        !m_titleColors.contains(ControlStateDisabled))
        titleColor = titleColor->withAlpha(titleColor->alpha() * 0.5).ptr();
    m_titleLabel->setTextColor(titleColor);
    m_titleLabel->setShadowColor(titleShadowColorForState(s));
    // The fixed-glyph types hide the label and the image view whatever is set; an empty resolved
    // title also hides the label.
    m_titleLabel->setHidden(!showsContent() || m_titleLabel->text().empty());
    RefPtr<Image> image = imageForState(s);
    m_imageView->setImage(image);
    m_imageView->setHidden(!showsContent() || !image);
    // A disabled button dims its image, as the platform does by default.
    m_imageView->setAlpha(isEnabled() ? 1 : 0.5);
    RefPtr<Image> background = backgroundImageForState(s);
    m_backgroundView->setImage(background);
    m_backgroundView->setHidden(!showsContent() || !background);
    setNeedsLayout();
    setNeedsDisplay();
}

// The requested size is ignored. For a rounded rectangle with a title measuring 50 by 18, no image
// and no insets: width 50 + 2·12 = 74, height max(18 + 2·8, 37) = 37; a current background image
// of 100 by 40 raises that to 100 by 40.
Size Button::sizeThatFits(Size) const {
    switch (m_type) {
    case ButtonType::DetailDisclosure:
        return kDetailDisclosureSize;
    case ButtonType::InfoLight:
    case ButtonType::InfoDark:
        return kInfoSize;
    case ButtonType::ContactAdd:
        return kContactAddSize;
    default:
        break;
    }
    Size title = m_titleLabel->text().empty() ? Size() : m_titleLabel->sizeThatFits(Size());
    RefPtr<Image> image = currentImage();
    Size picture = image ? image->size() : Size();
    double w = title.width + picture.width + m_contentInsets.left + m_contentInsets.right;
    double h = std::max(title.height, picture.height) + m_contentInsets.top + m_contentInsets.bottom;
    if (m_type == ButtonType::RoundedRect) {
        w += 2 * kRoundedRectPaddingX;
        h = std::max(h + 2 * kRoundedRectPaddingY, kRoundedRectMinimumHeight);
    }
    if (RefPtr<Image> background = currentBackgroundImage()) {
        w = std::max(w, background->size().width);
        h = std::max(h, background->size().height);
    }
    return {w, h};
}

void Button::layoutSubviews() {
    Rect all = bounds();
    m_backgroundView->setFrame(all);
    Rect content = insetBy(all, m_contentInsets);
    Size title = m_titleLabel->text().empty() ? Size() : m_titleLabel->sizeThatFits(Size());
    RefPtr<Image> image = currentImage();
    Size picture = image ? image->size() : Size();
    // The title is clipped to the width the image leaves and to the content height: with content
    // 60 wide, an image 20 wide and a title measuring 50, the title gets 40, the pair is 60 wide
    // and, centred, starts at content.midX() - 30.
    title.width = std::min(title.width, std::max(0.0, content.width() - picture.width));
    title.height = std::min(title.height, content.height());
    double total = title.width + picture.width;
    double x = content.midX() - total / 2;
    if (m_alignment == ContentHorizontalAlignment::Left) x = content.x();
    if (m_alignment == ContentHorizontalAlignment::Right) x = content.maxX() - total;
    // Fill starts at the left edge and stretches the title over all the width the image leaves.
    if (m_alignment == ContentHorizontalAlignment::Fill) {
        x = content.x();
        title.width = std::max(0.0, content.width() - picture.width);
    }
    double cy = content.midY();
    // The image and title insets are applied after placement, so they shift or shrink one piece
    // without moving the other.
    m_imageView->setFrame(
        insetBy(Rect(x, cy - picture.height / 2, picture.width, picture.height), m_imageInsets));
    m_titleLabel->setFrame(
        insetBy(Rect(x + picture.width, cy - title.height / 2, title.width, title.height), m_titleInsets));
}

void Button::draw(Painter& painter, const Rect&) {
    Rect r = bounds();
    bool lit = isHighlighted();
    switch (m_type) {
    case ButtonType::Custom:
        // A custom button draws nothing itself; only its subviews show.
        return;
    case ButtonType::RoundedRect: {
        // With a background image a rounded rectangle draws no frame; the image view shows
        // instead.
        if (currentBackgroundImage()) return;
        // Inset half a point so the 1-point stroke stays inside the bounds.
        Rect box = r.inset(0.5, 0.5);
        painter.fillRoundedRect(box, kRoundedRectCornerRadius,
                                lit ? *Color::create(0.02, 0.45, 0.96) : *Color::whiteColor());
        painter.strokeRoundedRect(box, kRoundedRectCornerRadius, 1, *Color::create(0.45, 0.50, 0.58));
        return;
    }
    default:
        break;
    }
    // The fixed types: a round glyph centred in the bounds.
    Size size = sizeThatFits(Size());
    // The glyph is sized from the fixed fitting size, not the bounds, and centred in the bounds: a
    // detail-disclosure button gives d = min(29, 31) - 2 = 27.
    double d = std::min(size.width, size.height) - 2;
    Point c{r.midX(), r.midY()};
    Rect disc(c.x - d / 2, c.y - d / 2, d, d);
    Ref<Color> white = Color::whiteColor();
    switch (m_type) {
    case ButtonType::DetailDisclosure:
    case ButtonType::ContactAdd: {
        painter.fillEllipse(disc, *white);
        Rect inner = disc.inset(2, 2);
        painter.fillEllipse(inner, lit ? *Color::create(0.05, 0.30, 0.70) : *glyphBlue());
        // k is a quarter of the inner disc: with d = 27 the inner disc is 23 wide and k = 5.75, so
        // the chevron or plus spans 11.5 points.
        double k = inner.width() / 4;
        if (m_type == ButtonType::DetailDisclosure) {
            painter.strokeLine({c.x - k / 2, c.y - k}, {c.x + k / 2, c.y}, 2.5, *white);
            painter.strokeLine({c.x + k / 2, c.y}, {c.x - k / 2, c.y + k}, 2.5, *white);
        } else {
            painter.strokeLine({c.x - k, c.y}, {c.x + k, c.y}, 2.5, *white);
            painter.strokeLine({c.x, c.y - k}, {c.x, c.y + k}, 2.5, *white);
        }
        return;
    }
    default: {
        // Info buttons draw a ring (a rounded rect with radius d/2) with a dot above a short
        // vertical stroke; highlighted ink is drawn at alpha 0.6.
        Ref<Color> ink = m_type == ButtonType::InfoLight ? Color::whiteColor() : Color::create(0.3, 0.3, 0.3);
        if (lit) ink = ink->withAlpha(0.6);
        painter.strokeRoundedRect(disc, d / 2, 1.5, *ink);
        painter.fillEllipse(Rect(c.x - 1, c.y - d / 4 - 1, 2, 2), *ink);
        painter.strokeLine({c.x, c.y - d / 8}, {c.x, c.y + d / 4}, 2, *ink);
        return;
    }
    }
}

} // namespace zy::ui
