#pragma once

#include "Classes/support/StringsTable.h"
#include "platform/base/Object.h"
#include "platform/base/Value.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace zy {

class Settings;

// The application's language and its string tables (the bundle's "<language>.lproj" folders),
// for the script function L and the Locale module, which also asks here about the device's
// locale and currencies. Safe to use from any thread.
class ZyLocale : public Object {
    ZY_OBJECT(ZyLocale, Object)
public:
    // The shared instance, over Bundle::main() and Settings::standard().
    static ZyLocale& instance();
    // An instance over its own bundle folder and user defaults.
    static Ref<ZyLocale> create(std::filesystem::path bundlePath, Settings& settings);

    // The current language code ("en", "ja"). Until one is set, the first entry of the user
    // default "AppleLanguages" is set, or the device's language when that is missing or not
    // a language tag.
    std::string currentLocale();
    // Sets the language and its tables: the bundle's "<code>.lproj" folder, or the bundle's
    // own tables when it has none. Only language tags are taken ("en", "zh-Hans", "pt_BR"),
    // so no code can name a folder outside the bundle; anything else is refused (false).
    bool setLocale(const std::string& code);
    // The localized text of key; without one, comment, or the key itself when comment is
    // missing or empty.
    std::string getString(const std::string& key, const std::optional<std::string>& comment);
    // The folder whose tables are used: the language's ".lproj" folder or the bundle itself.
    std::filesystem::path bundle();

    static bool isLanguageTag(std::string_view text);

    // What the Locale module answers about the device's locale and currencies; nothing where
    // the locale or currency has no answer.
    static std::string currentLocaleIdentifier(); // "en-US"
    static std::optional<std::string> currentCountry();
    static std::optional<std::string> currencyCode(const std::string& locale);
    // The symbol of a currency by its code; one that ends with "$" is given as "$".
    static std::optional<std::string> currencySymbol(const std::string& currency);
    static std::optional<std::string> localeCurrencySymbol(const std::string& locale);

    // The Locale module's operations take the script's argument array; those that need a text
    // take it from here: the value itself when it is a text, else the array's first element.
    static std::optional<std::string> textArgument(const Value& args);
    // The kind of what was given instead, for the argument-error report.
    static std::string givenTypeName(const Value& args);

private:
    ZyLocale(std::optional<std::filesystem::path> bundlePath, Settings* settings);

    std::filesystem::path bundleRoot() const;
    std::optional<std::filesystem::path> fileInBundle(const std::string& relative) const;
    std::string defaultLanguageLocked();
    bool setLocaleLocked(const std::string& code);
    std::optional<std::filesystem::path> mainTablePathLocked();
    const StringsTable::Entries& tableLocked(const std::filesystem::path& path);

    // Empty for the shared instance, which follows Bundle::main().
    const std::optional<std::filesystem::path> m_bundlePath;
    Settings* const m_settings;

    std::mutex m_mutex;
    std::string m_language;
    std::filesystem::path m_bundle;
    std::optional<std::filesystem::path> m_tablePath;
    std::map<std::filesystem::path, StringsTable::Entries> m_tables;
};

} // namespace zy
