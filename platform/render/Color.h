#pragma once

#include "platform/base/Object.h"

namespace zy {

class Image;

// An immutable colour: red, green, blue and alpha from 0 to 1, or a pattern that tiles an
// image. There is one clear colour object.
class Color : public Object {
public:
    static Ref<Color> create(double red, double green, double blue, double alpha = 1.0);
    static Ref<Color> fromRGBA8(int red, int green, int blue, int alpha = 255);
    static Ref<Color> pattern(Ref<Image> image);
    static Ref<Color> clearColor();
    static Ref<Color> blackColor();
    static Ref<Color> whiteColor();

    double red() const { return m_red; }
    double green() const { return m_green; }
    double blue() const { return m_blue; }
    double alpha() const { return m_alpha; }
    bool isPattern() const { return static_cast<bool>(m_pattern); }
    Image* patternImage() const { return m_pattern.get(); }
    Ref<Color> withAlpha(double alpha) const;

    bool isEqual(const Object& other) const override;
    std::string description() const override;

private:
    Color(double r, double g, double b, double a, RefPtr<Image> pattern);
    const double m_red, m_green, m_blue, m_alpha;
    const RefPtr<Image> m_pattern;
};

} // namespace zy
