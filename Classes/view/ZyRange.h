#pragma once

#include "platform/base/Object.h"
#include "platform/base/Value.h"

#include <atomic>
#include <cstdint>

namespace zy {

// A location and a length, each an unsigned 32-bit integer. A plain value object: scripts
// read and write "location" and "length".
class ZyRange : public Object {
    ZY_OBJECT(ZyRange, Object)
public:
    static Ref<ZyRange> create(uint32_t location = 0, uint32_t length = 0);

    uint32_t location() const { return m_location.load(); }
    uint32_t length() const { return m_length.load(); }
    // The value's integer reading; a negative one, and a value without one, store 0.
    void setLocation(const Value& value);
    void setLength(const Value& value);

private:
    ZyRange(uint32_t location, uint32_t length) : m_location(location), m_length(length) {}
    long scriptLocation() const { return location(); }
    long scriptLength() const { return length(); }
    static uint32_t unsignedReading(const Value& value);

    std::atomic<uint32_t> m_location;
    std::atomic<uint32_t> m_length;
};

} // namespace zy
