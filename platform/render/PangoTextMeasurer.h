#pragma once

#include "platform/render/TextMeasurer.h"

#include <list>
#include <string>
#include <unordered_map>

typedef struct _PangoContext PangoContext;
typedef struct _PangoLayout PangoLayout;

namespace zy {

// Text through pango and fontconfig. Glyphs a font lacks (Japanese in a Latin family) come
// from fontconfig's fallback fonts. Laid-out text is cached, since views redraw the same
// strings every frame.
class PangoTextMeasurer final : public TextMeasurer {
public:
    PangoTextMeasurer();
    ~PangoTextMeasurer() override;

    Size measure(std::string_view text, const Font& font, double maxWidth, const TextStyle& style) override;
    double lineHeight(const Font& font) override;
    void draw(Painter& painter, std::string_view text, const Font& font, const Rect& rect, const Color& color,
              const TextStyle& style) override;

    // Characters that no installed font could show in the last layout of this text.
    int unknownGlyphCount(std::string_view text, const Font& font);

private:
    PangoLayout* layoutFor(std::string_view text, const Font& font, double width, double height,
                           const TextStyle& style);

    static constexpr size_t kCacheSize = 512;
    PangoContext* m_context;
    std::list<std::pair<std::string, PangoLayout*>> m_order;
    std::unordered_map<std::string, std::list<std::pair<std::string, PangoLayout*>>::iterator> m_cache;
};

} // namespace zy
