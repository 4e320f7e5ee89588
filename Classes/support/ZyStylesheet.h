#pragma once

#include "platform/base/Object.h"
#include "platform/base/Value.h"

#include <filesystem>
#include <string>
#include <vector>

namespace zy {

// Default view properties from the bundle's "stylesheet.plist", by the script that made the
// view (its base name), class names, id and screen density. Read once, then only read.
class ZyStylesheet : public Object {
    ZY_OBJECT(ZyStylesheet, Object)
public:
    // Reads "stylesheet.plist" from the main bundle. A missing or unreadable file gives an
    // empty stylesheet; entries of the wrong kind are skipped with a warning.
    static Ref<ZyStylesheet> create();
    static Ref<ZyStylesheet> createFromFile(const std::filesystem::path& path);

    // Whether the class has properties under the base name, plain or for the density.
    bool hasClass(const std::string& basename, const std::string& density,
                  const std::string& className) const;

    // A new dictionary: for each class in the order given, its plain properties, then its
    // properties for the density; then the id's plain properties, then the id's for the
    // density. Later entries overwrite earlier ones of the same name. An id that is not a
    // text (nil, say) has no properties.
    Ref<Dictionary> stylesheet(const Value& id, const std::string& density, const std::string& basename,
                               const std::vector<std::string>& classes) const;

    const Dictionary& classesDict() const { return *m_classes; }
    const Dictionary& classesDictByDensity() const { return *m_classesByDensity; }
    const Dictionary& idsDict() const { return *m_ids; }
    const Dictionary& idsDictByDensity() const { return *m_idsByDensity; }

private:
    ZyStylesheet() = default;
    void load(const std::filesystem::path& path);

    Ref<Dictionary> m_classes = Dictionary::create();
    Ref<Dictionary> m_classesByDensity = Dictionary::create();
    Ref<Dictionary> m_ids = Dictionary::create();
    Ref<Dictionary> m_idsByDensity = Dictionary::create();
};

} // namespace zy
