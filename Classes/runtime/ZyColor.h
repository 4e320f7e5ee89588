#pragma once

#include "Classes/runtime/ZyProxy.h"
#include "platform/render/Color.h"

#include <string>

namespace zy {

// A colour as scripts name it: the native colour (none for "default") and the text it was
// made from, unchanged. Immutable, so it may travel between threads. Kept beside ZyUtils,
// whose colour readings give it.
class ZyColor : public ZyProxy {
    ZY_OBJECT(ZyColor, ZyProxy)
public:
    // "default" in any letter case gives a colour without a native colour; other text the
    // colour Webcolor finds for it, or null when it finds none.
    static RefPtr<ZyColor> colorNamed(const std::string& text);
    static Ref<ZyColor> create(RefPtr<Color> color, std::string name);

    // Null for "default".
    Color* color() const { return m_color.get(); }
    const std::string& name() const { return m_name; }
    // A script is given the name, as it wrote the colour.
    Value scriptForm() const override { return Value(m_name); }

private:
    ZyColor(RefPtr<Color> color, std::string name) : m_color(std::move(color)), m_name(std::move(name)) {}
    const RefPtr<Color> m_color;
    const std::string m_name;
};

} // namespace zy
