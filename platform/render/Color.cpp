/*
 * Immutable colours are built only through static factories, which store the components as given
 * without clamping. A pattern colour carries an image and opaque black components. The clear,
 * black and white colours are each one object, created on first use and never freed, so every call
 * returns a reference to the same instance. Equality compares all four components and the pattern
 * reference.
 */
#include "platform/render/Color.h"

#include "platform/render/Image.h"

#include <algorithm>
#include <cstdio>

namespace zy {

Color::Color(double r, double g, double b, double a, RefPtr<Image> pattern)
    : m_red(r), m_green(g), m_blue(b), m_alpha(a), m_pattern(std::move(pattern)) {}

Ref<Color> Color::create(double red, double green, double blue, double alpha) {
    return adoptRef(new Color(red, green, blue, alpha, nullptr));
}

Ref<Color> Color::fromRGBA8(int red, int green, int blue, int alpha) {
    // Each 0–255 channel is divided by 255. For example, 128 becomes about 0.502.
    return create(red / 255.0, green / 255.0, blue / 255.0, alpha / 255.0);
}

Ref<Color> Color::pattern(Ref<Image> image) {
    // Components are opaque black; only the image matters to users that check isPattern.
    return adoptRef(new Color(0, 0, 0, 1, RefPtr<Image>(image)));
}

Ref<Color> Color::clearColor() {
    // The function-local static is initialised once. leakRef keeps it alive for the whole program,
    // and each call hands out a new reference to it.
    static Color* clear = adoptRef(new Color(0, 0, 0, 0, nullptr)).leakRef();
    return Ref<Color>(*clear);
}

Ref<Color> Color::blackColor() {
    static Color* black = adoptRef(new Color(0, 0, 0, 1, nullptr)).leakRef();
    return Ref<Color>(*black);
}

Ref<Color> Color::whiteColor() {
    static Color* white = adoptRef(new Color(1, 1, 1, 1, nullptr)).leakRef();
    return Ref<Color>(*white);
}

Ref<Color> Color::withAlpha(double alpha) const {
    // The pattern is carried over, so a pattern colour stays a pattern with the new alpha.
    return adoptRef(new Color(m_red, m_green, m_blue, alpha, m_pattern));
}

bool Color::isEqual(const Object& other) const {
    auto* o = dynamic_cast<const Color*>(&other);
    return o && o->m_red == m_red && o->m_green == m_green && o->m_blue == m_blue && o->m_alpha == m_alpha &&
           o->m_pattern == m_pattern;
}

std::string Color::description() const {
    if (m_pattern) return "<Color: pattern " + m_pattern->description() + ">";
    char buffer[96];
    // %g prints the shortest form, for example "<Color: 1 0.5 0 1>". Four %g values fit well
    // within 96 bytes.
    std::snprintf(buffer, sizeof buffer, "<Color: %g %g %g %g>", m_red, m_green, m_blue, m_alpha);
    return buffer;
}

} // namespace zy
