/*
 * Registers ZyComplexValue's value and properties for scripts, and creates instances from a value
 * and the copy() of an optional dictionary.
 */
#include "Classes/core/ZyComplexValue.h"

#include "platform/base/ClassRegistry.h"

namespace zy {

ZY_REGISTER_CLASS(ZyComplexValue, [](ClassBuilder<ZyComplexValue>& c) {
    c.property("value", &ZyComplexValue::value).property("properties", &ZyComplexValue::propertiesValue);
})

Ref<ZyComplexValue> ZyComplexValue::create(Value value, RefPtr<Dictionary> properties) {
    // A null dictionary stays null; copy() is only called on a real one.
    RefPtr<Dictionary> copy = properties ? RefPtr<Dictionary>(properties->copy()) : nullptr;
    return adoptRef(new ZyComplexValue(std::move(value), std::move(copy)));
}

} // namespace zy
