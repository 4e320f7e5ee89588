/*
 * Binds the locale module's script methods to ZyLocale. Each method that needs text checks its
 * first argument through requireText, which reports a type error and yields nothing, and the
 * method then answers Nil. A lookup that finds no answer gives null instead.
 */
#include "Classes/runtime/LocaleModule.h"

#include "Classes/runtime/ClassKinds.h"
#include "Classes/support/ZyLocale.h"
#include "platform/base/ClassRegistry.h"

#include <optional>

namespace zy {

ZY_REGISTER_CLASS(LocaleModule, [](ClassBuilder<LocaleModule>& c) {
    // Registering it as a module kind with a default factory lets it be made by name as a module,
    // and currentLanguage is also exposed as a property.
    c.kind(KindModule)
        .defaultFactory()
        .method("getString:", &LocaleModule::getString)
        .method("setLanguage:", &LocaleModule::setLanguage)
        .method("getCurrentLanguage:", &LocaleModule::getCurrentLanguage)
        .property("currentLanguage", &LocaleModule::currentLanguage)
        .method("getCurrentLocale:", &LocaleModule::getCurrentLocale)
        .method("getCurrentCountry:", &LocaleModule::getCurrentCountry)
        .method("getCurrencyCode:", &LocaleModule::getCurrencyCode)
        .method("getCurrencySymbol:", &LocaleModule::getCurrencySymbol)
        .method("getLocaleCurrencySymbol:", &LocaleModule::getLocaleCurrencySymbol);
})

namespace {

Value orNull(const std::optional<std::string>& text) {
    // Null tells the script there is no answer, while Value() (Nil) is kept for a rejected
    // argument.
    return text ? Value(*text) : Value::null();
}

const Value* element(const Value& args, size_t index) {
    // A value that is not an array, or an array that is too short, has no element at that index.
    if (!args.isArray() || args.array().size() <= index) return nullptr;
    return &args.array().at(index);
}

} // namespace

std::optional<std::string> LocaleModule::requireText(const Value& args, const char* function,
                                                     int line) const {
    if (auto text = ZyLocale::textArgument(args)) return text;
    // Raised off the main thread; on it the report returns and the operation does nothing.
    throwException(kInvalidTypeReason, typeDetail("String", ZyLocale::givenTypeName(args)),
                   errorLocation(function, __FILE__, line));
    return std::nullopt;
}

Value LocaleModule::getString(const Value& args) {
    auto key = requireText(args, __func__, __LINE__);
    if (!key) return Value();
    std::optional<std::string> fallback;
    // A fallback that is not text is ignored rather than rejected.
    if (const Value* given = element(args, 1); given && given->isString()) fallback = given->string();
    return Value(ZyLocale::instance().getString(*key, fallback));
}

void LocaleModule::setLanguage(const Value& args) {
    // Nothing changes when the argument is not text.
    if (auto code = requireText(args, __func__, __LINE__)) ZyLocale::instance().setLocale(*code);
}

Value LocaleModule::getCurrentLanguage(const Value&) {
    return Value(currentLanguage());
}

std::string LocaleModule::currentLanguage() const {
    return ZyLocale::instance().currentLocale();
}

Value LocaleModule::getCurrentLocale(const Value&) {
    return Value(ZyLocale::currentLocaleIdentifier());
}

Value LocaleModule::getCurrentCountry(const Value&) {
    return orNull(ZyLocale::currentCountry());
}

Value LocaleModule::getCurrencyCode(const Value& args) {
    auto locale = requireText(args, __func__, __LINE__);
    // The argument is a locale identifier here and in getLocaleCurrencySymbol, but a currency code
    // in getCurrencySymbol.
    return locale ? orNull(ZyLocale::currencyCode(*locale)) : Value();
}

Value LocaleModule::getCurrencySymbol(const Value& args) {
    auto currency = requireText(args, __func__, __LINE__);
    return currency ? orNull(ZyLocale::currencySymbol(*currency)) : Value();
}

Value LocaleModule::getLocaleCurrencySymbol(const Value& args) {
    auto locale = requireText(args, __func__, __LINE__);
    return locale ? orNull(ZyLocale::localeCurrencySymbol(*locale)) : Value();
}

} // namespace zy
