/*
 * Tests the script-facing locale module through booted bridges. Each test writes a start script
 * that binds Zy.Locale or requires 'locale', then evaluates expressions and compares their text; a
 * thrown error comes back as 'threw: ' plus its message. The fixture adds English and Japanese
 * string tables under bundle/ and relies on the base fixture for an English device and locale, so
 * every test starts with language 'en'. Tests that change the device call useDevice before boot or
 * between evaluations. The base TearDown shuts the bridges down and restores the saved profile and
 * locale.
 */
#include "Classes/runtime/LocaleModule.h"

#include "GlobalTestSupport.h"
#include "platform/base/Log.h"
#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>

namespace zy {
namespace {

using namespace zy::test;

// A bundle with English and Japanese tables.
class LocaleModuleTest : public ScriptBundleTest {
protected:
    // The base SetUp must run first so the temporary root exists before write places files in it.
    // The tables go under bundle/<language>.lproj, and setLanguage('ja') later picks up the
    // Japanese one.
    void SetUp() override {
        ScriptBundleTest::SetUp();
        write("bundle/en.lproj/Localizable.strings", "\"hello\" = \"Hello\";\n");
        write("bundle/ja.lproj/Localizable.strings", "\"hello\" = \"こんにちは\";\n");
        // The locale singleton is shared across tests, so English is set again after the tables
        // exist. Each test then starts from 'en' whatever the previous test set.
        ZyLocale::instance().setLocale("en");
    }

    struct Case {
        const char* expression;
        const char* expected;
    };
    // Cases run in the listed order on one bridge, so a case can depend on state an earlier case
    // changed, such as setLanguage. The expression is streamed into the failure message to show
    // which case failed.
    void expectOutcomes(QuorlBridge& bridge, std::initializer_list<Case> cases) {
        for (const Case& c : cases)
            EXPECT_EQ(attempt(bridge, c.expression), c.expected) << c.expression;
    }
};

// getString falls back to the given default and then to the key itself. setLanguage returns null,
// and the language shows through both the method and the currentLanguage property. The global L
// reads the same table as getString.
TEST_F(LocaleModuleTest, TextsAndTheLanguage) {
    QuorlBridge& bridge = boot(write("start.js", "var Locale = Zy.Locale;\n"));
    expectOutcomes(bridge, {
                               {"Locale.getString('hello')", "Hello"},
                               {"Locale.getString('hello', 'Default')", "Hello"},
                               {"Locale.getString('missing', 'Default')", "Default"},
                               {"Locale.getString('missing')", "missing"},
                               {"Locale.getCurrentLanguage()", "en"},
                               {"Locale.currentLanguage", "en"},
                               {"Locale.setLanguage('ja')", "null"},
                               {"Locale.getCurrentLanguage() + ' ' + Locale.currentLanguage", "ja ja"},
                               {"Locale.getString('hello') + ' ' + L('hello')", "こんにちは こんにちは"},
                               // A language without its folder falls back to the bundle's own tables.
                               {"Locale.setLanguage('fr')", "null"},
                               {"Locale.getCurrentLanguage() + ' ' + Locale.getString('hello')", "fr Hello"},
                               // Only language tags are taken: no code names a folder outside the bundle.
                               {"Locale.setLanguage('../../etc')", "null"},
                               {"Locale.getCurrentLanguage()", "fr"},
                           });
}

// From a ja_JP device the locale reads with a hyphen and the country is the part after the
// underscore. 'en' has no country, so it yields no currency code, and a second argument to
// getCurrencyCode is ignored.
TEST_F(LocaleModuleTest, TheDevicesLocaleAndCurrencies) {
    useDevice("ja_JP", {"ja"});
    QuorlBridge& bridge = boot(write("start.js", "var Locale = Zy.Locale;\n"));
    expectOutcomes(bridge, {
                               {"Locale.getCurrentLocale()", "ja-JP"},
                               {"Locale.getCurrentCountry()", "JP"},
                               {"Locale.getCurrencyCode('de_DE')", "EUR"},
                               {"Locale.getCurrencyCode('en_US', 'ignored')", "USD"},
                               {"Locale.getCurrencyCode('en')", "null"},
                               {"Locale.getCurrencySymbol('USD')", "$"},
                               {"Locale.getCurrencySymbol('EUR')", "€"},
                               {"Locale.getCurrencySymbol('nope')", "null"},
                               {"Locale.getLocaleCurrencySymbol('ja_JP')", "￥"},
                               {"Locale.getLocaleCurrencySymbol('de_DE')", "€"},
                           });
    // The device is changed after boot to one without a country, and the next call returns null.
    // So the country is read from the current profile at call time, not fixed at boot.
    useDevice("en", {"en"});
    EXPECT_EQ(attempt(bridge, "Locale.getCurrentCountry()"), "null");
}

// A non-string argument must throw a message naming the received type ('nil' for a missing
// argument, 'Dictionary' for an object) and the function, followed by a source location. Only the
// prefix up to the file name is compared, since the line number is not fixed.
TEST_F(LocaleModuleTest, OperationsThatNeedATextReportAnythingElse) {
    QuorlBridge& bridge = boot(write("start.js", "var Locale = Zy.Locale;\n"));
    LogCapture capture;
    struct Refused {
        const char* expression;
        const char* given;
        const char* function;
    } refused[] = {
        {"Locale.setLanguage(5)", "Number", "setLanguage"},
        {"Locale.setLanguage()", "nil", "setLanguage"},
        {"Locale.getCurrencyCode(null)", "null", "getCurrencyCode"},
        {"Locale.getCurrencySymbol({})", "Dictionary", "getCurrencySymbol"},
        {"Locale.getLocaleCurrencySymbol(true)", "Boolean", "getLocaleCurrencySymbol"},
        {"Locale.getString()", "nil", "getString"},
    };
    for (const Refused& r : refused) {
        // The message has two spaces before 'in', and the expected prefix must match it exactly.
        std::string expected =
            std::string("threw: Invalid type passed to function. expected: String, was: ") + r.given +
            "  in " + r.function + " (LocaleModule.cpp:";
        EXPECT_TRUE(attempt(bridge, r.expression).starts_with(expected))
            << r.expression << " gave " << attempt(bridge, r.expression);
    }
    // Besides the thrown error, the same report reaches the log at error level.
    EXPECT_TRUE(capture.contains("[ERROR] Invalid type passed to function. expected: String, was: Number  in "
                                 "setLanguage (LocaleModule.cpp:"))
        << capture.text();
    // setLanguage(5) threw, so the language must still be the 'en' set in SetUp.
    EXPECT_EQ(attempt(bridge, "Locale.getCurrentLanguage()"), "en") << "a refused language was set";
}

// Called directly on the main thread rather than from script, the same bad arguments do not throw.
// Each call logs one error (two in all), getCurrencyCode returns nil and the locale stays 'en'.
TEST_F(LocaleModuleTest, OnTheMainThreadTheReportIsOnlyLogged) {
    ASSERT_TRUE(RunLoop::isMainThread());
    Ref<LocaleModule> module = adoptRef(new LocaleModule);
    LogCapture capture;
    EXPECT_NO_THROW(module->setLanguage(Value(5)));
    EXPECT_TRUE(module->getCurrencyCode(Value()).isNil());
    EXPECT_EQ(capture.count("[ERROR] Invalid type passed to function. expected: String, was: "), 2u)
        << capture.text();
    EXPECT_EQ(ZyLocale::instance().currentLocale(), "en");
}

// require('locale') gives the native module, with id 'locale' and no uri. Repeated requires return
// the same object, shown by the marker set in start.js.
TEST_F(LocaleModuleTest, RequireMakesTheNativeModuleUnlessAScriptOfThatNameExists) {
    QuorlBridge& bridge = boot(write("start.js", "var locale = require('locale');\nlocale.marker = 7;\n"));
    expectOutcomes(bridge, {
                               {"locale.getCurrencySymbol('EUR')", "€"},
                               {"locale.id", "locale"},
                               {"locale.uri", "undefined"},
                               {"require('locale').marker", "7"},
                           });
    write("bundle/locale.js", "exports.fromScript = true;\n");
    QuorlBridge& second = boot(write("start2.js", "var locale = require('locale');\n"));
    expectOutcomes(second, {
                               {"locale.fromScript", "true"},
                               {"locale.uri", "app://locale.js"},
                               {"locale.id", "locale"},
                           });
}

} // namespace
} // namespace zy
