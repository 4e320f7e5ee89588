#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <cstdint>

namespace zy {

// What an engine object that we made carries as its private data. A script can hand any
// object to any of our callbacks, so a callback checks the kind before it casts.
enum class PrivateKind : uint32_t {
    Context = 1, // the global "Quorl" object; its record names the QuorlContext
    Wrapper = 2, // a QuorlObject wrapper
    Method = 3,  // a QuorlMethod seen as a script function
};

// The base of every private-data record. Store the PrivateData* itself (the base subobject
// pointer, not a derived pointer) with attach(), and read it back with of() or as<T>(), where
// T derives from PrivateData and declares `static constexpr PrivateKind kPrivateKind`.
class PrivateData {
public:
    explicit PrivateData(PrivateKind kind) : m_kind(kind) {}
    ~PrivateData() { m_magic = 0; }
    PrivateData(const PrivateData&) = delete;
    PrivateData& operator=(const PrivateData&) = delete;

    PrivateKind privateKind() const { return m_kind; }

    // The object's record when it has one of that kind, else null.
    static PrivateData* of(JSObjectRef object, PrivateKind kind) {
        if (!object) return nullptr;
        auto* data = static_cast<PrivateData*>(JSObjectGetPrivate(object));
        if (!data || data->m_magic != kMagic || data->m_kind != kind) return nullptr;
        return data;
    }
    template <class T> static T* as(JSObjectRef object) {
        return static_cast<T*>(of(object, T::kPrivateKind));
    }
    // False when the object has no private slot (it was not made from a class of ours).
    static bool attach(JSObjectRef object, PrivateData* data) { return JSObjectSetPrivate(object, data); }

private:
    static constexpr uint32_t kMagic = 0x5a595244; // "ZYRD"
    uint32_t m_magic = kMagic;
    PrivateKind m_kind;
};

} // namespace zy
