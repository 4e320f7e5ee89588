#pragma once

#include "platform/base/Object.h"
#include "platform/base/Value.h"

namespace zy {

// A property value that carries a dictionary of extra properties to a native view's setter,
// which receives the two separately. Immutable once made, so it may travel between threads.
class ZyComplexValue : public Object {
    ZY_OBJECT(ZyComplexValue, Object)
public:
    // Keeps a copy of properties, so later changes to the caller's dictionary do not show.
    static Ref<ZyComplexValue> create(const Value& value, const RefPtr<Dictionary>& properties);

    Value value() const { return m_value; }
    // May be null.
    RefPtr<Dictionary> properties() const { return m_properties; }

    std::string description() const override { return m_value.description(); }

private:
    // The properties as a value: a dictionary, or nil.
    Value propertiesValue() const;

    ZyComplexValue(const Value& value, const RefPtr<Dictionary>& properties)
        : m_value(value), m_properties(properties) {}

    const Value m_value;
    const RefPtr<Dictionary> m_properties;
};

} // namespace zy
