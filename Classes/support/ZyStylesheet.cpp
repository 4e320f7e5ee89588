/*
 * Reads a property-list stylesheet once into four dictionaries and answers lookups from them. load
 * keeps, for each of the sections "classes", "ids" and their "_density" forms, only the expected
 * nesting of dictionaries: base name, then density for the density forms, then class or id, then
 * properties. A kept section replaces its empty default dictionary. hasClass and stylesheet only
 * read these dictionaries, walking them through entry, which turns any missing level into nil so a
 * lookup never fails part way.
 */
#include "Classes/support/ZyStylesheet.h"

#include "platform/base/ClassRegistry.h"
#include "platform/base/Log.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/PropertyList.h"

#include <optional>

namespace zy {

ZY_REGISTER_CLASS(ZyStylesheet, [](auto&) {})

namespace {

constexpr const char* kFileName = "stylesheet.plist";

// Nil when the value is no dictionary or lacks the key, so lookups chained through missing levels
// end in nil rather than failing.
Value entry(const Value& dictionary, const std::string& key) {
    return dictionary.isDictionary() ? dictionary.dictionary().get(key) : Value();
}

// Keeps the dictionaries `depth` levels down to the property dictionaries, dropping every
// entry of another kind with a warning.
std::optional<Ref<Dictionary>> cleaned(const Value& value, int depth, const std::string& path) {
    if (!value.isDictionary()) {
        log("[WARN] stylesheet entry %@ is not a dictionary; skipped", path);
        return std::nullopt;
    }
    // At depth zero the property dictionary is copied whole, so its values of any kind are kept
    // without further checks.
    if (depth == 0) return value.dictionary().copy();
    auto result = Dictionary::create();
    for (const auto& [key, child] : value.dictionary()) {
        // Each child's path grows by its key, so a warning names where the bad entry sits, such as
        // "classes.main.title". A child that is no dictionary is left out rather than failing the
        // whole section.
        if (auto kept = cleaned(child, depth - 1, path + "." + key)) result->set(key, Value(*kept));
    }
    return result;
}

// Same-named properties already in into are overwritten. A value that is no dictionary, such as
// nil from a missing level, adds nothing.
void merge(Dictionary& into, const Value& properties) {
    if (!properties.isDictionary()) return;
    for (const auto& [key, value] : properties.dictionary())
        into.set(key, value);
}

} // namespace

Ref<ZyStylesheet> ZyStylesheet::create() {
    return createFromFile(Bundle::main().resourcePath() / kFileName);
}

Ref<ZyStylesheet> ZyStylesheet::createFromFile(const std::filesystem::path& path) {
    Ref<ZyStylesheet> stylesheet = adoptRef(new ZyStylesheet);
    stylesheet->load(path);
    return stylesheet;
}

void ZyStylesheet::load(const std::filesystem::path& path) {
    log("[DEBUG] reading stylesheet from: %@", path.string());
    std::error_code ec;
    // A missing file, or one whose existence cannot be checked, leaves all four dictionaries empty
    // with no message.
    if (!std::filesystem::exists(path, ec)) return;
    std::string refusal;
    std::optional<Value> root = readPropertyList(path.string(), &refusal);
    // A refusal reason from the reader counts as failure even when a value came back.
    if (!refusal.empty()) {
        log("[ERROR] stylesheet %@ refused (%@); no styles are used", path.string(), refusal);
        return;
    }
    if (!root || !root->isDictionary()) {
        log("[WARN] stylesheet %@ is not a readable property-list dictionary; no styles are used",
            path.string());
        return;
    }
    struct Section {
        const char* key;
        int depth;
        Ref<Dictionary>& field;
    } sections[] = {
        {"classes", 2, m_classes},
        {"classes_density", 3, m_classesByDensity},
        {"ids", 2, m_ids},
        {"ids_density", 3, m_idsByDensity},
    };
    for (Section& section : sections) {
        Value value = root->dictionary().get(section.key);
        // An absent section keeps its empty dictionary. So does a section that is no dictionary,
        // after cleaned warns about it.
        if (value.isNil()) continue;
        if (auto kept = cleaned(value, section.depth, section.key)) section.field = *kept;
    }
}

bool ZyStylesheet::hasClass(const std::string& basename, const std::string& density,
                            const std::string& className) const {
    // The plain classes are tried first. A missing base name, density or class gives nil at that
    // level, and so false.
    if (!entry(m_classes->get(basename), className).isNil()) return true;
    return !entry(entry(m_classesByDensity->get(basename), density), className).isNil();
}

Ref<Dictionary> ZyStylesheet::stylesheet(const Value& id, const std::string& density,
                                         const std::string& basename,
                                         const std::vector<std::string>& classes) const {
    auto result = Dictionary::create();
    Value plainClasses = m_classes->get(basename);
    Value densityClasses = entry(m_classesByDensity->get(basename), density);
    for (const std::string& className : classes) {
        merge(*result, entry(plainClasses, className));
        merge(*result, entry(densityClasses, className));
    }
    // The id is merged after all classes, so its properties win over any class's.
    if (id.isString()) {
        merge(*result, entry(m_ids->get(basename), id.string()));
        merge(*result, entry(entry(m_idsByDensity->get(basename), density), id.string()));
    }
    return result;
}

} // namespace zy
