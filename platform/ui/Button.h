#pragma once

#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

#include <map>
#include <string>

namespace zy::ui {

// Numbered as the platform numbers them.
enum class ButtonType {
    Custom = 0,
    RoundedRect = 1,
    DetailDisclosure = 2,
    InfoLight = 3,
    InfoDark = 4,
    ContactAdd = 5
};
enum class ContentHorizontalAlignment { Center = 0, Left = 1, Right = 2, Fill = 3 };

// A control with a title and an image side by side over a background image, each chosen per
// state: the entry of the current state (highlighted, disabled, selected, or their
// combination), else the normal state's. Rounded-rectangle buttons draw their own frame; the
// detail-disclosure, info and contact-add buttons are fixed glyphs of a fixed size that show
// neither title nor image. Main thread only.
class Button : public Control {
public:
    // A type outside 0 to 5 makes a rounded rectangle.
    static Ref<Button> create(int type = static_cast<int>(ButtonType::RoundedRect),
                              const Rect& frame = Rect());
    static ButtonType typeFromNumber(int type);

    // Fitting sizes of the fixed types.
    static constexpr Size kDetailDisclosureSize{29, 31};
    static constexpr Size kInfoSize{18, 19};
    static constexpr Size kContactAddSize{29, 29};
    // A rounded rectangle fits its content with this much room on each side, and is never
    // lower than kRoundedRectMinimumHeight.
    static constexpr double kRoundedRectPaddingX = 12;
    static constexpr double kRoundedRectPaddingY = 8;
    static constexpr double kRoundedRectMinimumHeight = 37;
    static constexpr double kRoundedRectCornerRadius = 9;

    ButtonType buttonType() const { return m_type; }

    // Per state. An empty title, a null colour or a null image clears that state's entry.
    void setTitle(std::string title, unsigned state = ControlStateNormal);
    std::string titleForState(unsigned state) const;
    void setTitleColor(RefPtr<Color> color, unsigned state = ControlStateNormal);
    RefPtr<Color> titleColorForState(unsigned state) const;
    void setTitleShadowColor(RefPtr<Color> color, unsigned state = ControlStateNormal);
    RefPtr<Color> titleShadowColorForState(unsigned state) const;
    void setImage(RefPtr<Image> image, unsigned state = ControlStateNormal);
    RefPtr<Image> imageForState(unsigned state) const;
    void setBackgroundImage(RefPtr<Image> image, unsigned state = ControlStateNormal);
    RefPtr<Image> backgroundImageForState(unsigned state) const;
    // The stretchable middle of every background image, in unit coordinates of the image.
    void setBackgroundImageCenter(const Rect& centre);

    // What the current state shows.
    std::string currentTitle() const { return titleForState(state()); }
    RefPtr<Color> currentTitleColor() const { return titleColorForState(state()); }
    RefPtr<Image> currentImage() const { return imageForState(state()); }
    RefPtr<Image> currentBackgroundImage() const { return backgroundImageForState(state()); }

    Label& titleLabel() const { return m_titleLabel.get(); }
    ImageView& imageView() const { return m_imageView.get(); }

    const Insets& contentEdgeInsets() const { return m_contentInsets; }
    void setContentEdgeInsets(const Insets& insets);
    const Insets& titleEdgeInsets() const { return m_titleInsets; }
    void setTitleEdgeInsets(const Insets& insets);
    const Insets& imageEdgeInsets() const { return m_imageInsets; }
    void setImageEdgeInsets(const Insets& insets);
    ContentHorizontalAlignment contentHorizontalAlignment() const { return m_alignment; }
    void setContentHorizontalAlignment(ContentHorizontalAlignment alignment);

    // The fixed types' size; otherwise the image and the title side by side (and no smaller
    // than the background image), with the content insets.
    Size sizeThatFits(Size size) const override;
    void layoutSubviews() override;
    void draw(Painter& painter, const Rect& rect) override;

protected:
    Button(ButtonType type, const Rect& frame);
    void stateDidChange() override;

private:
    template <class T> static T lookup(const std::map<unsigned, T>& entries, unsigned state);
    bool showsContent() const { return m_type == ButtonType::Custom || m_type == ButtonType::RoundedRect; }
    void refresh();

    ButtonType m_type;
    std::map<unsigned, std::string> m_titles;
    std::map<unsigned, RefPtr<Color>> m_titleColors;
    std::map<unsigned, RefPtr<Color>> m_titleShadowColors;
    std::map<unsigned, RefPtr<Image>> m_images;
    std::map<unsigned, RefPtr<Image>> m_backgroundImages;
    Ref<ImageView> m_backgroundView;
    Ref<ImageView> m_imageView;
    Ref<Label> m_titleLabel;
    Insets m_contentInsets;
    Insets m_titleInsets;
    Insets m_imageInsets;
    ContentHorizontalAlignment m_alignment = ContentHorizontalAlignment::Center;
};

} // namespace zy::ui
