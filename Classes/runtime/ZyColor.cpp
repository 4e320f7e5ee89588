/*
 * Makes ZyColor values from script text, keeping the text unchanged.
 */
#include "Classes/runtime/ZyColor.h"

#include "Classes/support/Webcolor.h"
#include "platform/base/ClassRegistry.h"

#include <strings.h>

namespace zy {

ZY_REGISTER_CLASS(ZyColor, [](ClassBuilder<ZyColor>&) {})

RefPtr<ZyColor> ZyColor::colorNamed(const std::string& text) {
    // strcasecmp stops at the first NUL, so the length check rejects "default" followed by a NUL
    // and more characters.
    if (strcasecmp(text.c_str(), "default") == 0 && text.size() == 7) return create(nullptr, text);
    RefPtr<Color> color = Webcolor::webColorNamed(Value(text));
    if (!color) return nullptr;
    return create(std::move(color), text);
}

Ref<ZyColor> ZyColor::create(RefPtr<Color> color, std::string name) {
    return adoptRef(new ZyColor(std::move(color), std::move(name)));
}

} // namespace zy
