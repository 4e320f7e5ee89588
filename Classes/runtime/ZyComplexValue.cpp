/*
 * Builds ZyComplexValue objects and exposes value and properties to scripts, the latter through
 * propertiesValue.
 */
#include "Classes/runtime/ZyComplexValue.h"

#include "platform/base/ClassRegistry.h"

namespace zy {

ZY_REGISTER_CLASS(ZyComplexValue, [](ClassBuilder<ZyComplexValue>& c) {
    c.property("value", &ZyComplexValue::value).property("properties", &ZyComplexValue::propertiesValue);
})

Ref<ZyComplexValue> ZyComplexValue::create(const Value& value, const RefPtr<Dictionary>& properties) {
    RefPtr<Dictionary> copy;
    // Null properties stay null rather than becoming an empty copy.
    if (properties) copy = properties->copy();
    return adoptRef(new ZyComplexValue(value, copy));
}

Value ZyComplexValue::propertiesValue() const {
    Value result;
    // Without properties a script reads nil, not an empty dictionary.
    if (m_properties) result = Value(Ref<Dictionary>(*m_properties));
    return result;
}

} // namespace zy
