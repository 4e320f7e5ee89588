/*
 * Measures and draws text with Pango on a Cairo context, keeping one PangoLayout for each distinct
 * mix of text, font, box and style. All public calls go through layoutFor, then read the layout's
 * extents, render it, or count its unknown glyphs. m_order holds the layouts newest first and owns
 * one reference to each. m_cache maps each key string to its node in m_order, so a hit can move
 * the layout to the front, and the oldest layout is dropped past 512 entries. Every layout is made
 * from the single context built in the constructor, so all share its font options.
 */
#include "platform/render/PangoTextMeasurer.h"

#include "platform/render/Painter.h"

#include <cmath>
#include <pango/pangocairo.h>

namespace zy {

namespace {

// Returns a description the caller must free. An empty family becomes "Sans". Sizes below 1 are
// raised to 1, and the absolute size is given in Pango units, so size 13 becomes 13 × 1024 =
// 13312.
PangoFontDescription* describe(const Font& font) {
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, font.family().empty() ? "Sans" : font.family().c_str());
    pango_font_description_set_absolute_size(desc, std::max(1.0, font.size()) * PANGO_SCALE);
    pango_font_description_set_weight(desc, font.isBold() ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(desc, font.isItalic() ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    return desc;
}

PangoAlignment alignmentOf(TextAlignment a) {
    switch (a) {
    case TextAlignment::Center:
        return PANGO_ALIGN_CENTER;
    case TextAlignment::Right:
        return PANGO_ALIGN_RIGHT;
    default:
        return PANGO_ALIGN_LEFT;
    }
}

// Only the three truncation modes ellipsize. WordWrap, CharacterWrap and Clip all map to no
// ellipsis.
PangoEllipsizeMode ellipsisOf(LineBreakMode mode) {
    switch (mode) {
    case LineBreakMode::HeadTruncation:
        return PANGO_ELLIPSIZE_START;
    case LineBreakMode::MiddleTruncation:
        return PANGO_ELLIPSIZE_MIDDLE;
    case LineBreakMode::TailTruncation:
        return PANGO_ELLIPSIZE_END;
    default:
        return PANGO_ELLIPSIZE_NONE;
    }
}

// Width and height are stored as whole 1/64ths, so 100.0 and 100.004 (6400.256) share the key
// 6400, while 100.01 (6400.64) gives 6401. The text goes last, after a separator, so the fixed
// fields before it are read in the same way for every key.
std::string cacheKey(std::string_view text, const Font& font, double width, double height,
                     const TextStyle& style) {
    std::string key;
    key.reserve(text.size() + font.family().size() + 64);
    key.append(font.family()).push_back('\x1f');
    key.append(std::to_string(font.size())).push_back(font.isBold() ? 'b' : '-');
    key.push_back(font.isItalic() ? 'i' : '-');
    key.append(std::to_string(std::lround(width * 64))).push_back('x');
    key.append(std::to_string(std::lround(height * 64))).push_back('/');
    key.push_back(static_cast<char>('0' + static_cast<int>(style.alignment)));
    key.push_back(static_cast<char>('0' + static_cast<int>(style.lineBreak)));
    key.append(std::to_string(style.numberOfLines)).push_back('\x1f');
    key.append(text);
    return key;
}

} // namespace

// Metric hinting is off, so glyph advances are not rounded to whole pixels and measured widths do
// not depend on the pixel grid. Pango copies the options, which is why they are destroyed at once.
PangoTextMeasurer::PangoTextMeasurer() {
    m_context = pango_font_map_create_context(pango_cairo_font_map_get_default());
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(m_context, options);
    cairo_font_options_destroy(options);
}

// The cached layouts are released before the context they were made from.
PangoTextMeasurer::~PangoTextMeasurer() {
    for (auto& [key, layout] : m_order)
        g_object_unref(layout);
    g_object_unref(m_context);
}

// The returned layout belongs to the cache, and callers use it at once rather than keep it. On a
// hit, splice moves the node to the front without invalidating the iterator stored in m_cache.
PangoLayout* PangoTextMeasurer::layoutFor(std::string_view text, const Font& font, double width,
                                          double height, const TextStyle& style) {
    std::string key = cacheKey(text, font, width, height, style);
    if (auto it = m_cache.find(key); it != m_cache.end()) {
        m_order.splice(m_order.begin(), m_order, it->second);
        return it->second->second;
    }
    PangoLayout* layout = pango_layout_new(m_context);
    // The length is passed because a string_view need not end in a null byte.
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    PangoFontDescription* desc = describe(font);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    pango_layout_set_alignment(layout, alignmentOf(style.alignment));
    bool singleLine = style.numberOfLines == 1;
    // With no positive width the layout keeps its unlimited width, so it neither wraps nor
    // ellipsizes.
    if (width > 0) {
        pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
        pango_layout_set_wrap(layout, style.lineBreak == LineBreakMode::CharacterWrap ? PANGO_WRAP_CHAR
                                                                                      : PANGO_WRAP_WORD_CHAR);
        // Unlimited lines with no height to fill cannot be cut short, so nothing is ellipsized.
        bool bounded = singleLine || style.numberOfLines > 1 || height > 0;
        pango_layout_set_ellipsize(layout, bounded ? ellipsisOf(style.lineBreak) : PANGO_ELLIPSIZE_NONE);
        // Pango reads height 0 as one line and a negative height -N as at most N lines per
        // paragraph, so numberOfLines 3 becomes -3. A positive height is a limit in Pango units,
        // and it is taken from the box only when numberOfLines is 0.
        if (singleLine)
            pango_layout_set_height(layout, 0);
        else if (style.numberOfLines > 1)
            pango_layout_set_height(layout, -style.numberOfLines);
        else if (height > 0)
            pango_layout_set_height(layout, static_cast<int>(height * PANGO_SCALE));
    }
    // Without a width, single-paragraph mode keeps one-line text on a single line even if it
    // contains line breaks.
    if (singleLine && width <= 0) pango_layout_set_single_paragraph_mode(layout, TRUE);
    m_order.emplace_front(key, layout);
    m_cache.emplace(std::move(key), m_order.begin());
    // The key string lives in the list node, so the map entry is erased before pop_back frees the
    // node.
    if (m_order.size() > kCacheSize) {
        g_object_unref(m_order.back().second);
        m_cache.erase(m_order.back().first);
        m_order.pop_back();
    }
    return layout;
}

// Height 0 means the cached layout is limited only by numberOfLines. Logical extents are rounded
// up to whole points, so 51300 Pango units becomes 50.1, then 51. The width is then capped at
// maxWidth so that rounding up cannot exceed it.
Size PangoTextMeasurer::measure(std::string_view text, const Font& font, double maxWidth,
                                const TextStyle& style) {
    if (text.empty()) return {0, 0};
    PangoLayout* layout = layoutFor(text, font, maxWidth, 0, style);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    double w = std::ceil(static_cast<double>(logical.width) / PANGO_SCALE);
    double h = std::ceil(static_cast<double>(logical.height) / PANGO_SCALE);
    if (maxWidth > 0) w = std::min(w, maxWidth);
    return {w, h};
}

// "Ag" has both a tall letter and a descender. The default style with no width gives one unwrapped
// line.
double PangoTextMeasurer::lineHeight(const Font& font) {
    PangoLayout* layout = layoutFor("Ag", font, 0, 0, TextStyle{});
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    return std::ceil(static_cast<double>(logical.height) / PANGO_SCALE);
}

// The layout's width comes from rect, so the alignment applies within it. cairo_save and
// cairo_restore leave the painter's colour and current point as they were, and the layout's
// top-left corner is placed at the rect's origin.
void PangoTextMeasurer::draw(Painter& painter, std::string_view text, const Font& font, const Rect& rect,
                             const Color& color, const TextStyle& style) {
    if (text.empty() || rect.isEmpty()) return;
    PangoLayout* layout = layoutFor(text, font, rect.width(), rect.height(), style);
    cairo_t* cr = painter.cairo();
    cairo_save(cr);
    cairo_set_source_rgba(cr, color.red(), color.green(), color.blue(), color.alpha());
    cairo_move_to(cr, rect.x(), rect.y());
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
}

// Counted on the same unwrapped, default-style layout that lineHeight and measure would reuse for
// the same text and font.
int PangoTextMeasurer::unknownGlyphCount(std::string_view text, const Font& font) {
    return pango_layout_get_unknown_glyphs_count(layoutFor(text, font, 0, 0, TextStyle{}));
}

} // namespace zy
