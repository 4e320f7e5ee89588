#pragma once

#include "platform/base/Value.h"

#include <mutex>
#include <string>

namespace zy {

// The user-defaults store: property-list values by key, kept in one property-list file in the
// application's data folder, or only in memory when it has no path (tests).
class Settings {
public:
    // The application's store; in memory until configure() gives it a file.
    static Settings& standard();

    explicit Settings(std::string path = {});

    // Loads the file at path (when it exists) and keeps writing there.
    void configure(std::string path);
    const std::string& path() const { return m_path; }

    // Nil when absent.
    Value get(const std::string& key) const;
    // A value a property list cannot hold is refused with a warning (false).
    bool set(const std::string& key, const Value& value);
    void remove(const std::string& key);
    // Writes the store out now; true when it is safely on disk (or has no file).
    bool synchronize();

private:
    bool save();
    mutable std::mutex m_mutex;
    std::string m_path;
    Ref<Dictionary> m_values = Dictionary::create();
};

} // namespace zy
