#pragma once

#include "platform/base/Object.h"
#include "platform/base/Value.h"
#include "platform/render/Font.h"

#include <mutex>
#include <optional>
#include <string>

namespace zy {

class FontCatalogue;

// A font as a script describes it ({fontFamily: 'Helvetica', fontSize: 16, fontWeight:
// 'bold'}), turned into a platform font when a view asks for one. Descriptions may be made
// and updated on any thread; each guards its own fields.
class WebFont : public Object {
public:
    // Sizes below this count as not set and read as kUnsetSizeReading.
    static constexpr float kSmallestSize = 4;
    static constexpr float kUnsetSizeReading = 14;

    // No family, size 0, every flag off.
    static Ref<WebFont> create() { return adoptRef(new WebFont); }
    static Ref<WebFont> defaultFont();
    static Ref<WebFont> defaultBoldFont();
    static Ref<WebFont> defaultItalicFont();
    static Ref<WebFont> tableRowFont();
    static Ref<WebFont> fontWithName(std::string name);

    std::optional<std::string> family() const;
    void setFamily(std::optional<std::string> family);
    // A size that is not set reads as 14, and is stored as 14 by the reading.
    float size();
    void setSize(float size);
    bool isSizeNotSet() const;
    bool isBoldWeight() const;
    void setIsBoldWeight(bool on);
    bool isNormalWeight() const;
    void setIsNormalWeight(bool on);
    bool isItalicStyle() const;
    void setIsItalicStyle(bool on);
    bool isNormalStyle() const;
    void setIsNormalStyle(bool on);

    // Takes "fontSize", "fontFamily", "fontWeight" and "fontStyle" from the dictionary, and
    // what it lacks from the inherited description when one is given. True when something
    // changed. A value that is not a dictionary is read as an empty one.
    bool updateWithDict(const Value& dictionary, WebFont* inherits);

    // The platform font of the description, made once from the fields it has at the first
    // call that finds one; null when the catalogue has no such font.
    RefPtr<Font> font();
    RefPtr<Font> font(const FontCatalogue& catalogue);

    std::string description() const override;

private:
    WebFont() = default;
    float sizeLocked();

    mutable std::mutex m_mutex;
    std::optional<std::string> m_family;
    float m_size = 0;
    bool m_isBoldWeight = false;
    bool m_isNormalWeight = false;
    bool m_isItalicStyle = false;
    bool m_isNormalStyle = false;
    RefPtr<Font> m_font;
};

} // namespace zy
