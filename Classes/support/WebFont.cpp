/*
 * Keeps a font description's family, size and weight and style flags under a per-object mutex,
 * fills them from script dictionaries and an inherited description, and turns them into a platform
 * font on demand. updateWithDict copies the parent's fields into a Snapshot before taking its own
 * lock. font() finds bold and italic faces by scanning a family's face names, and keeps what it
 * finds in a process-wide search cache that all descriptions share, keyed per catalogue. The font
 * made is kept in m_font, so field changes after that do not alter what font() returns.
 */
#include "Classes/support/WebFont.h"

#include "Classes/support/ReadingHelpers.h"
#include "Classes/support/TextReading.h"
#include "platform/base/Format.h"
#include "platform/render/FontCatalogue.h"

#include <unordered_map>

namespace zy {

namespace {

// Fonts found by searching a family for a bold or italic face. The key holds the weight and
// the style as well as the family and size, so a bold search never answers an italic one.
std::mutex searchCacheMutex;
// Allocated once and never destroyed, so it stays usable however late it is reached; callers must
// hold searchCacheMutex.
std::unordered_map<std::string, Ref<Font>>& searchCache() {
    static auto* cache = new std::unordered_map<std::string, Ref<Font>>;
    return *cache;
}

// Lowers ASCII only: bytes outside A to Z, including those of multibyte UTF-8 characters, are left
// as they are.
std::string lowered(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Case-sensitive, so the word 'Bold' does not match 'bold'.
bool contains(const std::string& text, const char* word) {
    return text.find(word) != std::string::npos;
}

// Copies of an inherited description's fields, taken under that description's lock so they stay
// usable after it is released; size is already normalized by sizeLocked.
struct Snapshot {
    std::optional<std::string> family;
    float size;
    bool bold, normalWeight, italic, normalStyle;
};

} // namespace

Ref<WebFont> WebFont::defaultFont() {
    Ref<WebFont> f = create();
    f->m_size = 15;
    return f;
}

Ref<WebFont> WebFont::defaultBoldFont() {
    Ref<WebFont> f = defaultFont();
    f->m_isBoldWeight = true;
    return f;
}

Ref<WebFont> WebFont::defaultItalicFont() {
    Ref<WebFont> f = defaultFont();
    f->m_isItalicStyle = true;
    return f;
}

Ref<WebFont> WebFont::tableRowFont() {
    Ref<WebFont> f = create();
    f->m_size = 20;
    f->m_isBoldWeight = true;
    return f;
}

// The name is used as given; font() later takes a name that contains 'Bold' or 'Italic' as already
// naming that face.
Ref<WebFont> WebFont::fontWithName(std::string name) {
    Ref<WebFont> f = defaultFont();
    f->m_family = std::move(name);
    return f;
}

std::optional<std::string> WebFont::family() const {
    std::lock_guard guard(m_mutex);
    return m_family;
}

void WebFont::setFamily(std::optional<std::string> family) {
    std::lock_guard guard(m_mutex);
    m_family = std::move(family);
}

// Caller holds m_mutex. A size under 4, including the 0 left by create(), is overwritten with 14:
// 3.5 reads as 14 and 4 reads as 4. After the first reading, isSizeNotSet turns false.
float WebFont::sizeLocked() {
    if (m_size < kSmallestSize) m_size = kUnsetSizeReading;
    return m_size;
}

float WebFont::size() {
    std::lock_guard guard(m_mutex);
    return sizeLocked();
}

void WebFont::setSize(float size) {
    std::lock_guard guard(m_mutex);
    m_size = size;
}

// Does not normalize, so it stays true until size() or font() first reads the size.
bool WebFont::isSizeNotSet() const {
    std::lock_guard guard(m_mutex);
    return m_size < kSmallestSize;
}

#define ZY_WEBFONT_FLAG(getter, setter, field)                                                               \
    bool WebFont::getter() const {                                                                           \
        std::lock_guard guard(m_mutex);                                                                      \
        return field;                                                                                        \
    }                                                                                                        \
    void WebFont::setter(bool on) {                                                                          \
        std::lock_guard guard(m_mutex);                                                                      \
        field = on;                                                                                          \
    }
ZY_WEBFONT_FLAG(isBoldWeight, setIsBoldWeight, m_isBoldWeight)
ZY_WEBFONT_FLAG(isNormalWeight, setIsNormalWeight, m_isNormalWeight)
ZY_WEBFONT_FLAG(isItalicStyle, setIsItalicStyle, m_isItalicStyle)
ZY_WEBFONT_FLAG(isNormalStyle, setIsNormalStyle, m_isNormalStyle)
#undef ZY_WEBFONT_FLAG

bool WebFont::updateWithDict(const Value& dictionary, WebFont* inherits) {
    // The inherited description is read first, under its own lock only, so that two
    // descriptions updated from each other on two threads cannot wait on each other.
    std::optional<Snapshot> parent;
    if (inherits) {
        std::lock_guard guard(inherits->m_mutex);
        parent = Snapshot{inherits->m_family,         inherits->sizeLocked(),    inherits->m_isBoldWeight,
                          inherits->m_isNormalWeight, inherits->m_isItalicStyle, inherits->m_isNormalStyle};
    }
    auto entry = [&](const char* key) -> Value {
        return dictionary.isDictionary() ? dictionary.dictionary().get(key) : Value();
    };

    std::lock_guard guard(m_mutex);
    bool changed = false;

    // Text sizes are lowered and lose a trailing 'px', so '16PX' becomes '16' before the number
    // check.
    Value sizeValue = entry("fontSize");
    if (sizeValue.isString()) {
        std::string text = lowered(sizeValue.string());
        if (text.ends_with("px")) text.resize(text.size() - 2);
        sizeValue = Value(text);
    }
    // A size equal to the current one is not a change. A missing entry takes the parent's size;
    // any other value without a number reading leaves the size alone.
    if (reading::hasNumberReading(sizeValue)) {
        if (float size = reading::floatReading(sizeValue); size != sizeLocked()) {
            m_size = size;
            changed = true;
        }
    } else if (sizeValue.isNil() && parent && parent->size != sizeLocked()) {
        m_size = parent->size;
        changed = true;
    }

    // Unlike size and the flags, a family from the dictionary or the parent counts as a change
    // even when it equals the current one.
    Value familyValue = entry("fontFamily");
    if (familyValue.isString()) {
        m_family = familyValue.string();
        changed = true;
    } else if (parent && parent->family) {
        m_family = parent->family;
        changed = true;
    }

    // The matching word turns flag on and normal off, 'normal' does the reverse, and other text is
    // ignored; the text is lowered first, so 'BOLD' matches. Only a missing entry takes the
    // parent's pair, and without a parent nothing happens. A change is counted only when the pair
    // actually moves.
    auto updateFlags = [&](const char* key, const char* word, bool& flag, bool& normal, bool parentFlag,
                           bool parentNormal) {
        Value v = entry(key);
        if (v.isString()) {
            std::string text = lowered(v.string());
            if (text == word) {
                if (!(flag && !normal)) changed = true;
                flag = true;
                normal = false;
            } else if (text == "normal") {
                if (!(!flag && normal)) changed = true;
                flag = false;
                normal = true;
            }
        } else if (v.isNil() && parent) {
            if (flag != parentFlag) {
                flag = parentFlag;
                changed = true;
            }
            if (normal != parentNormal) {
                normal = parentNormal;
                changed = true;
            }
        }
    };
    updateFlags("fontWeight", "bold", m_isBoldWeight, m_isNormalWeight, parent ? parent->bold : false,
                parent ? parent->normalWeight : false);
    updateFlags("fontStyle", "italic", m_isItalicStyle, m_isNormalStyle, parent ? parent->italic : false,
                parent ? parent->normalStyle : false);
    return changed;
}

RefPtr<Font> WebFont::font() {
    return font(*FontCatalogue::shared());
}

RefPtr<Font> WebFont::font(const FontCatalogue& catalogue) {
    std::lock_guard guard(m_mutex);
    // Once a font is made, it is returned whatever the fields say now.
    if (m_font) return m_font;
    float size = sizeLocked();
    bool bold = m_isBoldWeight, italic = m_isItalicStyle;
    RefPtr<Font> made;

    if (m_family) {
        const std::string family = *m_family;
        if (!bold && !italic) {
            made = catalogue.fontNamed(family, size);
        } else {
            // One entry per catalogue, family, size and wanted faces, e.g.
            // '<identity>:Helvetica-16.000000-bold'.
            std::string key =
                format("%llu:%@-%f-%@", static_cast<unsigned long long>(catalogue.identity()), family, size,
                       bold && italic ? "bolditalic"
                       : bold         ? "bold"
                                      : "italic");
            {
                std::lock_guard cacheGuard(searchCacheMutex);
                auto& cache = searchCache();
                // A face found in the search cache is returned without being kept in m_font.
                if (auto it = cache.find(key); it != cache.end()) return it->second.ptr();
            }
            // A face must contain the main word and must contain the second word only when both
            // are wanted; any name with 'Oblique' is passed over. For bold italic Helvetica, a
            // name with 'BoldItalic' is accepted and one with 'BoldOblique' is not.
            const char* mainWord = bold ? "Bold" : "Italic";
            const char* secondWord = bold ? "Italic" : "Bold";
            bool wantSecond = bold && italic;
            // A family that already names such a face, like 'Helvetica-Bold', is used directly.
            if (contains(family, mainWord)) {
                made = catalogue.fontNamed(family, size);
            } else {
                for (const std::string& name : catalogue.fontNamesForFamily(family)) {
                    if (!contains(name, mainWord) || contains(name, secondWord) != wantSecond ||
                        contains(name, "Oblique"))
                        continue;
                    // The face found is cached and becomes the family; the font itself is kept
                    // by the next call, which finds the family already naming the face.
                    RefPtr<Font> found = catalogue.fontNamed(name, size);
                    if (!found) return nullptr;
                    {
                        std::lock_guard cacheGuard(searchCacheMutex);
                        searchCache().insert_or_assign(key, Ref<Font>(*found));
                    }
                    m_family = name;
                    return found;
                }
                // No face matched, so the family is asked for as given.
                made = catalogue.fontNamed(family, size);
            }
        }
    } else if (bold) {
        // With no family and both bold and italic, the bold system font's family is scanned for a
        // face named after the bold face plus 'Italic'. The last face that loads wins, and the
        // bold font stays when none does.
        made = catalogue.boldSystemFont(size);
        if (italic) {
            const std::string boldName = made->postScriptName();
            for (const std::string& name : catalogue.fontNamesForFamily(made->family())) {
                if (!boldName.empty() && contains(name, boldName.c_str()) && contains(name, "Italic") &&
                    !contains(name, "Oblique")) {
                    if (RefPtr<Font> face = catalogue.fontNamed(name, size)) made = face;
                }
            }
        }
    } else {
        made = italic ? RefPtr<Font>(catalogue.italicSystemFont(size))
                      : RefPtr<Font>(catalogue.systemFont(size));
    }

    // A null result is not kept, so the next call tries again.
    if (made) m_font = made;
    return made;
}

std::string WebFont::description() const {
    std::lock_guard guard(m_mutex);
    // Shows the stored size, not the normalized one, so an unset size appears as its raw value
    // until it is first read.
    return format("<WebFont: %@ %f%@%@>", m_family ? Value(*m_family) : Value("(system)"), m_size,
                  m_isBoldWeight ? " bold" : "", m_isItalicStyle ? " italic" : "");
}

} // namespace zy
