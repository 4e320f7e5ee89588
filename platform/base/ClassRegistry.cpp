/*
 * Implements the shared class registry: one function-local registry that class definitions insert
 * into while the program starts, and lookups by name that filter by kind, factory and ancestry.
 * Object's record is the root, defined with no superclass during static initialization. Subclass,
 * method and property queries walk the superclass chain from the class itself upward, so the
 * nearest definition wins.
 */
#include "platform/base/ClassRegistry.h"

#include <cstdio>
#include <cstdlib>

namespace zy {

ClassRegistry& ClassRegistry::shared() {
    static ClassRegistry registry;
    return registry;
}

const ClassInfo& Object::staticClassInfo() {
    // With no superclass, every chain walk ends here; the empty fill leaves Object with no
    // methods, properties or factory, so canCreate is false for it.
    static const ClassInfo* info = ClassRegistry::shared().define<Object>("Object", nullptr, [](auto&) {});
    return *info;
}

// Defines the root record during static initialization, before main can freeze the registry.
[[maybe_unused]] static const ClassInfo& rootClass = Object::staticClassInfo();

void detail::registrationError(const std::string& message) {
    std::fprintf(stderr, "[ERROR] class registry: %s\n", message.c_str());
    std::abort();
}

const ClassInfo* ClassRegistry::insert(std::unique_ptr<ClassInfo> info) {
    // registrationError aborts, so a late or duplicate definition stops the process instead of
    // replacing a record a lookup may already hold.
    if (m_frozen) detail::registrationError("class '" + info->name() + "' registered after start-up");
    if (m_classes.count(info->name()))
        detail::registrationError("class '" + info->name() + "' registered twice");
    // Taken before the move; the unique_ptr kept in the map keeps this pointer valid as long as
    // the registry lives.
    const ClassInfo* result = info.get();
    m_classes.emplace(info->name(), std::move(info));
    return result;
}

const ClassInfo* ClassRegistry::find(std::string_view name) const {
    auto it = m_classes.find(name);
    return it == m_classes.end() ? nullptr : it->second.get();
}

const ClassInfo* ClassRegistry::find(std::string_view name, ClassKinds kinds) const {
    const ClassInfo* info = find(name);
    return info && (info->kinds() & kinds) ? info : nullptr;
}

const ClassInfo* ClassRegistry::findMakeable(std::string_view name, ClassKinds kinds,
                                             const ClassInfo& base) const {
    // AnyKind skips the kind check entirely, so even a class registered with kinds 0 is found.
    const ClassInfo* info = kinds == AnyKind ? find(name) : find(name, kinds);
    return info && info->canCreate() && info->isSubclassOf(base) ? info : nullptr;
}

std::vector<const ClassInfo*> ClassRegistry::all() const {
    std::vector<const ClassInfo*> out;
    for (const auto& [name, info] : m_classes)
        out.push_back(info.get());
    return out;
}

bool ClassInfo::isSubclassOf(const ClassInfo& other) const {
    // A class counts as its own subclass, since the walk starts at this.
    for (const ClassInfo* c = this; c; c = c->m_superclass) {
        if (c == &other) return true;
    }
    return false;
}

const MethodInfo* ClassInfo::method(std::string_view selector) const {
    for (const ClassInfo* c = this; c; c = c->m_superclass) {
        auto it = c->m_methods.find(selector);
        if (it != c->m_methods.end()) return &it->second;
    }
    return nullptr;
}

const PropertyInfo* ClassInfo::property(std::string_view name) const {
    for (const ClassInfo* c = this; c; c = c->m_superclass) {
        auto it = c->m_properties.find(name);
        if (it != c->m_properties.end()) return &it->second;
    }
    return nullptr;
}

} // namespace zy
