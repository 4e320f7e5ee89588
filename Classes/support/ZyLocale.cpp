/*
 * Chooses the app's language, finds its strings table in a bundle and looks up localized text; it
 * also answers country and currency questions through ICU. Language, bundle folder and table path
 * are picked lazily on the first currentLocale, bundle or getString call, or set by setLocale, all
 * under m_mutex; methods ending in Locked expect that lock held. Parsed tables are kept by path in
 * m_tables. The shared instance reads the standard settings and the main bundle's resources, and
 * create binds an object to another bundle path and other settings.
 */
#include "Classes/support/ZyLocale.h"

#include "Classes/support/IcuText.h"
#include "platform/base/ClassRegistry.h"
#include "platform/base/Log.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/Settings.h"

#include <cctype>
#include <memory>
#include <unicode/ucurr.h>
#include <unicode/uloc.h>
#include <unicode/unum.h>
#include <vector>

namespace zy {

ZY_REGISTER_CLASS(ZyLocale, [](auto&) {})

namespace fs = std::filesystem;

namespace {

constexpr const char* kTableName = "Localizable.strings";
constexpr const char* kDevelopmentLanguage = "en";

bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isAlnum(char c) {
    return isAlpha(c) || (c >= '0' && c <= '9');
}

std::optional<std::string> languageTag(const Value& v) {
    if (v.isString() && ZyLocale::isLanguageTag(v.string())) return v.string();
    return std::nullopt;
}

} // namespace

ZyLocale& ZyLocale::instance() {
    static ZyLocale* shared = new ZyLocale(std::nullopt, &Settings::standard());
    return *shared;
}

Ref<ZyLocale> ZyLocale::create(fs::path bundlePath, Settings& settings) {
    return adoptRef(new ZyLocale(std::move(bundlePath), &settings));
}

ZyLocale::ZyLocale(std::optional<fs::path> bundlePath, Settings* settings)
    : m_bundlePath(std::move(bundlePath)), m_settings(settings) {}

bool ZyLocale::isLanguageTag(std::string_view text) {
    // A language of 2 to 8 letters, then subtags of 1 to 8 letters or digits, joined by "-"
    // or "_" ("en", "zh-Hans", "pt_BR", "es-419").
    if (text.empty() || text.size() > 35) return false;
    // Trace: 'es-419' splits into 'es', two letters, and '419', digits, so it passes; 'e' fails
    // the two-letter minimum and 'en-' fails on its empty last part.
    size_t start = 0;
    bool first = true;
    while (true) {
        size_t end = text.find_first_of("-_", start);
        std::string_view part =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (part.empty() || part.size() > 8) return false;
        for (char c : part) {
            if (first ? !isAlpha(c) : !isAlnum(c)) return false;
        }
        if (first && part.size() < 2) return false;
        first = false;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

fs::path ZyLocale::bundleRoot() const {
    return m_bundlePath ? *m_bundlePath : Bundle::main().resourcePath();
}

std::optional<fs::path> ZyLocale::fileInBundle(const std::string& relative) const {
    auto path = Bundle::containedPath(bundleRoot(), relative);
    std::error_code ec;
    // The error-code form keeps a missing or unreadable path from throwing; only an existing
    // regular file is returned.
    if (!path || !fs::is_regular_file(*path, ec)) return std::nullopt;
    return path;
}

std::string ZyLocale::defaultLanguageLocked() {
    // An empty list falls through to the device without a warning; a first entry that is not a
    // tag, or a value that is not a list, warns first.
    Value languages = m_settings->get("AppleLanguages");
    if (languages.isArray()) {
        if (!languages.array().empty()) {
            if (auto tag = languageTag(languages.array().at(0))) return *tag;
            log("[WARN] the user default AppleLanguages does not begin with a language tag; using the "
                "device's language");
        }
    } else if (!languages.isNil()) {
        log("[WARN] the user default AppleLanguages is not a list of languages; using the device's language");
    }
    DeviceProfile device = DeviceProfile::current();
    if (!device.preferredLanguages.empty() && isLanguageTag(device.preferredLanguages.front()))
        return device.preferredLanguages.front();
    // The last resort is the locale's language part, so 'pt_BR' gives 'pt', and anything that is
    // not a tag gives 'en'. The result is therefore always a tag, so the lazy setLocaleLocked
    // calls succeed.
    std::string language = device.locale.substr(0, device.locale.find_first_of("-_"));
    return isLanguageTag(language) ? language : kDevelopmentLanguage;
}

std::optional<fs::path> ZyLocale::mainTablePathLocked() {
    // The bundle's own tables: the first localization among the preferred languages, then
    // the development language's, then a table outside any ".lproj" folder.
    std::vector<std::string> languages;
    Value stored = m_settings->get("AppleLanguages");
    if (stored.isArray()) {
        for (const Value& v : stored.array()) {
            if (auto tag = languageTag(v)) languages.push_back(*tag);
        }
    }
    for (const std::string& language : DeviceProfile::current().preferredLanguages) {
        if (isLanguageTag(language)) languages.push_back(language);
    }
    // Repeats in the list are harmless: the first language with an existing table wins.
    languages.push_back(kDevelopmentLanguage);
    for (const std::string& language : languages) {
        if (auto path = fileInBundle(language + ".lproj/" + kTableName)) return path;
    }
    return fileInBundle(kTableName);
}

bool ZyLocale::setLocaleLocked(const std::string& code) {
    // A rejected code leaves language, bundle and table as they were.
    if (!isLanguageTag(code)) return false;
    fs::path root = bundleRoot();
    m_language = code;
    auto folder = Bundle::containedPath(root, code + ".lproj");
    std::error_code ec;
    // When the language has its own folder, only that folder's table is used, even if the folder
    // has none; otherwise the bundle is the root and the main table search applies.
    if (folder && fs::is_directory(*folder, ec)) {
        m_bundle = *folder;
        m_tablePath = fileInBundle(code + ".lproj/" + kTableName);
    } else {
        m_bundle = root;
        m_tablePath = mainTablePathLocked();
    }
    return true;
}

bool ZyLocale::setLocale(const std::string& code) {
    std::lock_guard guard(m_mutex);
    if (setLocaleLocked(code)) return true;
    log("[WARN] the language was not changed: the code given is not a language tag");
    return false;
}

std::string ZyLocale::currentLocale() {
    std::lock_guard guard(m_mutex);
    // Filling in the default here means m_language is never empty after this call.
    if (m_language.empty()) setLocaleLocked(defaultLanguageLocked());
    return m_language;
}

fs::path ZyLocale::bundle() {
    std::lock_guard guard(m_mutex);
    if (m_language.empty()) setLocaleLocked(defaultLanguageLocked());
    return m_bundle;
}

const StringsTable::Entries& ZyLocale::tableLocked(const fs::path& path) {
    auto it = m_tables.find(path);
    // Each table is read once per path and kept for the object's lifetime.
    if (it == m_tables.end()) it = m_tables.emplace(path, StringsTable::read(path)).first;
    return it->second;
}

std::string ZyLocale::getString(const std::string& key, const std::optional<std::string>& comment) {
    std::lock_guard guard(m_mutex);
    if (m_language.empty()) setLocaleLocked(defaultLanguageLocked());
    if (m_tablePath) {
        const StringsTable::Entries& table = tableLocked(*m_tablePath);
        if (auto it = table.find(key); it != table.end()) return it->second;
    }
    // Falls back to a non-empty comment, then to the key: key 'OK' with no entry and an empty
    // comment gives 'OK'.
    return comment && !comment->empty() ? *comment : key;
}

std::string ZyLocale::currentLocaleIdentifier() {
    // Only '_' is changed, so 'en_US' becomes 'en-US'.
    std::string identifier = DeviceProfile::current().locale;
    for (char& c : identifier) {
        if (c == '_') c = '-';
    }
    return identifier;
}

std::optional<std::string> ZyLocale::currentCountry() {
    auto locale = knownLocale(DeviceProfile::current().locale);
    if (!locale) return std::nullopt;
    char country[ULOC_COUNTRY_CAPACITY] = {};
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = uloc_getCountry(locale->c_str(), country, ULOC_COUNTRY_CAPACITY, &status);
    // A country that filled the buffer with no terminator is refused, just like a failure; 'en_US'
    // gives 'US'.
    if (U_FAILURE(status) || length <= 0 || status == U_STRING_NOT_TERMINATED_WARNING) return std::nullopt;
    return std::string(country, static_cast<size_t>(length));
}

std::optional<std::string> ZyLocale::currencyCode(const std::string& identifier) {
    auto locale = knownLocale(identifier);
    if (!locale) return std::nullopt;
    UChar code[4] = {};
    UErrorCode status = U_ZERO_ERROR;
    // The buffer has room for the three-letter ISO 4217 code plus a terminator; any other length
    // is refused.
    int32_t length = ucurr_forLocale(locale->c_str(), code, 4, &status);
    if (U_FAILURE(status) || length != 3) return std::nullopt;
    return toUTF8(std::u16string_view(code, 3));
}

std::optional<std::string> ZyLocale::currencySymbol(const std::string& currency) {
    if (currency.size() != 3 || !isAlpha(currency[0]) || !isAlpha(currency[1]) || !isAlpha(currency[2]))
        return std::nullopt;
    UChar code[4] = {};
    for (size_t i = 0; i < 3; ++i)
        code[i] = static_cast<UChar>(std::toupper(static_cast<unsigned char>(currency[i])));
    // A locale made of the currency alone has no language or region: the root locale's data.
    UBool isChoiceFormat = false;
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    const UChar* name = ucurr_getName(code, "", UCURR_SYMBOL_NAME, &isChoiceFormat, &length, &status);
    if (U_FAILURE(status) || !name || length <= 0) return std::nullopt;
    std::string symbol = toUTF8(std::u16string_view(name, static_cast<size_t>(length)));
    // Every symbol ending in '$' is reduced to '$', so 'A$' gives '$'.
    if (symbol.ends_with("$")) return std::string("$");
    return symbol;
}

std::optional<std::string> ZyLocale::localeCurrencySymbol(const std::string& identifier) {
    auto locale = knownLocale(identifier);
    if (!locale) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // unique_ptr closes the formatter on every return path.
    std::unique_ptr<UNumberFormat, decltype(&unum_close)> formatter(
        unum_open(UNUM_CURRENCY, nullptr, 0, locale->c_str(), nullptr, &status), &unum_close);
    if (U_FAILURE(status) || !formatter) return std::nullopt;
    UChar symbol[32] = {};
    int32_t length = unum_getSymbol(formatter.get(), UNUM_CURRENCY_SYMBOL, symbol, 32, &status);
    // unum_getSymbol reports the full length even when it is longer than the buffer, so lengths
    // over 32 are refused.
    if (U_FAILURE(status) || length <= 0 || length > 32) return std::nullopt;
    return toUTF8(std::u16string_view(symbol, static_cast<size_t>(length)));
}

// Accepts the text itself, or text as the first item of an argument array; anything else gives
// nothing.
std::optional<std::string> ZyLocale::textArgument(const Value& args) {
    if (args.isString()) return args.string();
    if (args.isArray() && !args.array().empty() && args.array().at(0).isString())
        return args.array().at(0).string();
    return std::nullopt;
}

std::string ZyLocale::givenTypeName(const Value& args) {
    // An empty array reports the type name of Nil.
    if (args.isArray()) return args.array().empty() ? Value().typeName() : args.array().at(0).typeName();
    return args.typeName();
}

} // namespace zy
