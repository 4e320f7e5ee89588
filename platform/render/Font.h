/*
 * Stores an immutable font value made of a family, a PostScript name, a point size and bold and
 * italic flags, and offers create as the only way to build one. withSize copies every other field
 * into a new font. isEqual compares all five fields, so the same face at two sizes gives two
 * unequal fonts.
 */
#pragma once

#include "platform/base/Object.h"

#include <string>

namespace zy {

// A platform font: one face of a family at a size in points. Immutable.
class Font : public Object {
public:
    static Ref<Font> create(std::string family, std::string postScriptName, double size, bool bold = false,
                            bool italic = false) {
        // Strings are moved in, so callers that pass temporaries avoid a copy.
        return adoptRef(new Font(std::move(family), std::move(postScriptName), size, bold, italic));
    }

    const std::string& family() const { return m_family; }
    // The face's PostScript name ("DejaVuSans-Bold"); empty when only the family is known.
    const std::string& postScriptName() const { return m_postScriptName; }
    double size() const { return m_size; }
    bool isBold() const { return m_bold; }
    bool isItalic() const { return m_italic; }
    // The bold and italic flags are copied as stored, even when they were requested rather than
    // taken from the face.
    Ref<Font> withSize(double size) const {
        return create(m_family, m_postScriptName, size, m_bold, m_italic);
    }

    bool isEqual(const Object& other) const override {
        auto* o = dynamic_cast<const Font*>(&other);
        return o && o->m_family == m_family && o->m_postScriptName == m_postScriptName &&
               o->m_size == m_size && o->m_bold == m_bold && o->m_italic == m_italic;
    }
    // The size comes from std::to_string, which prints six decimals. For example, family "Sans"
    // with no PostScript name at 12 gives "<Font: Sans 12.000000>".
    std::string description() const override {
        return "<Font: " + m_family + " " + (m_postScriptName.empty() ? "" : m_postScriptName + " ") +
               std::to_string(m_size) + (m_bold ? " bold" : "") + (m_italic ? " italic" : "") + ">";
    }

private:
    Font(std::string family, std::string postScriptName, double size, bool bold, bool italic)
        : m_family(std::move(family)), m_postScriptName(std::move(postScriptName)), m_size(size),
          m_bold(bold), m_italic(italic) {}
    const std::string m_family;
    const std::string m_postScriptName;
    const double m_size;
    const bool m_bold;
    const bool m_italic;
};

} // namespace zy
