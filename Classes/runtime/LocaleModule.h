#pragma once

#include "Classes/runtime/ZyModule.h"

#include <optional>
#include <string>

namespace zy {

// The script module Locale: localized texts from the application's string tables, the
// application's language, and facts about the device's locale and currencies (ZyLocale).
// Each operation receives the script's argument array; those that need a text take the first
// element, and anything else is reported as an argument error.
class LocaleModule final : public ZyModule {
    ZY_OBJECT(LocaleModule, ZyModule)
public:
    LocaleModule() = default;

    // getString(key, default): the key's text, else the default, else the key.
    Value getString(const Value& args);
    // setLanguage(code): takes language tags only ("en", "zh-Hans"); others are refused with a
    // warning and change nothing.
    void setLanguage(const Value& args);
    Value getCurrentLanguage(const Value& args);
    std::string currentLanguage() const;
    // "en-US" for the device's en_US.
    Value getCurrentLocale(const Value& args);
    // The device's country code, or null.
    Value getCurrentCountry(const Value& args);
    // getCurrencyCode(locale), getCurrencySymbol(currency), getLocaleCurrencySymbol(locale):
    // the answer, or null where the locale or currency has none.
    Value getCurrencyCode(const Value& args);
    Value getCurrencySymbol(const Value& args);
    Value getLocaleCurrencySymbol(const Value& args);

private:
    // The text argument, or the argument-error report and nothing.
    std::optional<std::string> requireText(const Value& args, const char* function, int line) const;
};

} // namespace zy
