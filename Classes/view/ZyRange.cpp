/*
 * Exposes location and length to scripts as long-typed properties. Script writes go through
 * unsignedReading into atomics, so concurrent reads and writes each see a whole value.
 */
#include "Classes/view/ZyRange.h"

#include "Classes/runtime/ZyUtils.h"
#include "platform/base/ClassRegistry.h"

namespace zy {

ZY_REGISTER_CLASS(ZyRange, [](ClassBuilder<ZyRange>& c) {
    c.property("location", &ZyRange::scriptLocation)
        .property("length", &ZyRange::scriptLength)
        .method("setLocation:", &ZyRange::setLocation)
        .method("setLength:", &ZyRange::setLength);
})

Ref<ZyRange> ZyRange::create(uint32_t location, uint32_t length) {
    return adoptRef(new ZyRange(location, length));
}

uint32_t ZyRange::unsignedReading(const Value& value) {
    // A negative reading would wrap to a huge location; 0 is what "no reading" gives too.
    int reading = ZyUtils::intValue(value);
    // Example: a reading of -5 stores 0, and 7 stores 7.
    return reading < 0 ? 0 : static_cast<uint32_t>(reading);
}

void ZyRange::setLocation(const Value& value) {
    m_location.store(unsignedReading(value));
}

void ZyRange::setLength(const Value& value) {
    m_length.store(unsignedReading(value));
}

} // namespace zy
