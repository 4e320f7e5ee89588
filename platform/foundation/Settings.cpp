#include "platform/foundation/Settings.h"

#include "platform/base/Log.h"
#include "platform/foundation/PropertyList.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>

namespace zy {

namespace {

// Moves a settings file that was not read beside itself under a name no earlier one holds, so it can be
// looked at later and the next start does not meet it again. Empty when it could not be moved.
std::string setAsideRefusedSettings(const std::string& path) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tm);
    const std::string base = path + ".refused-" + stamp;
    for (int n = 1; n < 1000; ++n) {
        std::string aside = n == 1 ? base : base + "-" + std::to_string(n);
        if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
        if (errno != EEXIST) break;
    }
    return {};
}

} // namespace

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
    std::string refusal;
    auto stored = readPropertyList(m_path, &refusal);
    if (stored && stored->isDictionary()) {
        m_values = stored->dictionary().copy();
    } else {
        // Refused, unreadable or not a dictionary: left in place it would be met again at every
        // start, and replaced by the first setting stored.
        const std::string what = refusal.empty() ? "could not be read" : "refused (" + refusal + ")";
        std::string aside = setAsideRefusedSettings(m_path);
        if (aside.empty())
            log("[WARN] settings file %@ %@ and could not be set aside; starting with defaults", m_path,
                what);
        else
            log("[WARN] settings file %@ %@; set aside as %@; starting with defaults", m_path, what, aside);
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
    std::string refusal;
    if (!canStoreInPropertyList(value, &refusal)) {
        if (refusal.empty())
            log("[WARN] settings cannot store a value of type %@ for key %@", value.typeName(), key);
        else
            log("[WARN] settings cannot store the value for key %@: %@", key, refusal);
        return false;
    }
    std::lock_guard guard(m_mutex);
    // The whole store is held to the limits of a read, or the next start would refuse it.
    Value previous = m_values->get(key);
    m_values->set(key, value);
    if (!canStoreInPropertyList(Value(m_values), &refusal)) {
        if (previous.isNil())
            m_values->remove(key);
        else
            m_values->set(key, previous);
        log("[WARN] settings cannot store the value for key %@: the settings would then have %@", key,
            refusal);
        return false;
    }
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
