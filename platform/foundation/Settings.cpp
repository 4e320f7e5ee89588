#include "platform/foundation/Settings.h"

#include "platform/base/Log.h"
#include "platform/foundation/PropertyList.h"

#include <filesystem>

namespace zy {

Settings& Settings::standard() {
    static Settings* settings = new Settings;
    return *settings;
}

Settings::Settings(std::string path) {
    configure(std::move(path));
}

void Settings::configure(std::string path) {
    std::lock_guard guard(m_mutex);
    m_path = std::move(path);
    m_values = Dictionary::create();
    if (m_path.empty()) return;
    std::error_code ec;
    if (!std::filesystem::exists(m_path, ec)) return;
    auto stored = readPropertyList(m_path);
    if (stored && stored->isDictionary()) {
        m_values = stored->dictionary().copy();
    } else {
        log("[WARN] settings file %@ could not be read; starting empty", m_path);
    }
}

Value Settings::get(const std::string& key) const {
    std::lock_guard guard(m_mutex);
    return m_values->get(key);
}

bool Settings::set(const std::string& key, const Value& value) {
    if (value.isNil()) {
        remove(key);
        return true;
    }
    if (!canStoreInPropertyList(value)) {
        log("[WARN] settings cannot store a value of type %@ for key %@", value.typeName(), key);
        return false;
    }
    std::lock_guard guard(m_mutex);
    m_values->set(key, value);
    return save();
}

void Settings::remove(const std::string& key) {
    std::lock_guard guard(m_mutex);
    if (m_values->remove(key)) save();
}

bool Settings::synchronize() {
    std::lock_guard guard(m_mutex);
    return save();
}

bool Settings::save() {
    if (m_path.empty()) return true;
    std::error_code ec;
    auto folder = std::filesystem::path(m_path).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    if (writePropertyList(m_path, Value(m_values))) return true;
    log("[WARN] settings could not be written to %@", m_path);
    return false;
}

} // namespace zy
