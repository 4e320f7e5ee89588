/*
 * Tests ZyLocale, which picks a language, reads that language's Localizable.strings from a bundle
 * folder and answers lookups, along with its static helpers for the device locale, currencies and
 * module arguments. The Localization fixture builds a temporary bundle, replaces the process-wide
 * DeviceProfile and restores it in TearDown, and feeds AppleLanguages through its own Settings
 * object. Each test therefore sets both the stored and the device languages before calling
 * makeLocale. The tests cover the order in which a language is chosen, fallbacks for a missing key
 * or table, refusal of codes that are not language tags, a linked folder outside the bundle, the
 * shared instance and use from several threads.
 */
#include "Classes/support/ZyLocale.h"
#include "platform/base/Log.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/Settings.h"

#include "TempBundle.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace zy {
namespace {

namespace fs = std::filesystem;

// Creates any missing parent folders first, so a file inside a language folder can be written in
// one call. The stream is a temporary, so it is closed and flushed when the statement ends.
void writeFile(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Encodes text as UTF-16 little endian behind the FF FE byte order mark, with the low byte of each
// code unit first; for example u'A' (0x0041) becomes the bytes 0x41, 0x00.
std::string utf16le(std::u16string_view text) {
    std::string out = "\xFF\xFE";
    for (char16_t u : text) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    }
    return out;
}

// A bundle folder with English and Japanese tables, a language folder without a table, and a
// folder outside the bundle that a link inside points to.
class Localization : public testing::Test {
protected:
    void SetUp() override {
        m_dir = m_temp.path();
        m_bundle = m_dir / "bundle";
        // The English table has an entry whose value is a dictionary between two text entries, so
        // tests can check that the reader skips it with a warning and still reads the entry after
        // it.
        writeFile(m_bundle / "en.lproj/Localizable.strings",
                  "/* English */\n\"hello\" = \"Hello\";\n\"only_en\" = \"English only\";\n"
                  "\"broken\" = { \"x\" = \"y\"; };\n\"after\" = \"After\";\n");
        // The Japanese table is stored as UTF-16, which checks that tables in that encoding are
        // read too.
        writeFile(m_bundle / "ja.lproj/Localizable.strings", utf16le(u"\"hello\" = \"こんにちは\";\n"));
        fs::create_directories(m_bundle / "de.lproj");
        writeFile(m_dir / "outside/evil.lproj/Localizable.strings", "\"hello\" = \"leaked\";");
        // The evil.lproj link points to a folder outside the bundle;
        // ALinkedLanguageFolderOutsideTheBundleIsNotRead expects its table to be ignored.
        fs::create_directory_symlink(m_dir / "outside/evil.lproj", m_bundle / "evil.lproj");
        // The profile is saved before the first useDevice call so that TearDown can put back the
        // profile that was current before the test.
        m_savedProfile = DeviceProfile::current();
        useDevice("en_US", {"en"});
    }
    void TearDown() override { DeviceProfile::setCurrent(m_savedProfile); }

    // Starts from the saved profile, so only the locale and the preferred languages differ from
    // the profile that was current before the test.
    void useDevice(const std::string& locale, std::vector<std::string> languages) {
        DeviceProfile profile = m_savedProfile;
        profile.locale = locale;
        profile.preferredLanguages = std::move(languages);
        DeviceProfile::setCurrent(profile);
    }
    // A nil Value removes AppleLanguages instead of storing nil; this is how the cases model "no
    // stored languages".
    void setLanguages(const Value& languages) {
        if (languages.isNil())
            m_settings.remove("AppleLanguages");
        else
            ASSERT_TRUE(m_settings.set("AppleLanguages", languages));
    }
    // Each call builds a new ZyLocale, so it sees the Settings and the DeviceProfile as they are
    // at that moment.
    Ref<ZyLocale> makeLocale() { return ZyLocale::create(m_bundle, m_settings); }
    static Value list(std::initializer_list<Value> items) { return Value(Array::create(items)); }

    test::TempFolder m_temp{"zyrax-locale"};
    fs::path m_dir;
    fs::path m_bundle;
    Settings m_settings;
    DeviceProfile m_savedProfile;
};

// The first stored language wins. An absent or empty list falls back to the device's first
// preferred language, and without one to the language part of the device locale (pt_BR gives pt).
// A stored value that is not a list, or whose first item is not a language tag, logs one warning
// and uses the device language, even when a valid tag follows the bad item.
TEST_F(Localization, TheLanguageComesFromAppleLanguagesElseFromTheDevice) {
    struct Case {
        const char* name;
        Value appleLanguages;
        std::vector<std::string> deviceLanguages;
        const char* deviceLocale;
        const char* expected;
        bool warns;
    } cases[] = {
        {"first stored language", list({Value("ja"), Value("en")}), {"en"}, "en_US", "ja", false},
        {"no stored languages", Value(), {"fr"}, "fr_FR", "fr", false},
        {"an empty list", list({}), {"de"}, "de_DE", "de", false},
        {"no device languages either", Value(), {}, "pt_BR", "pt", false},
        {"a text instead of a list", Value("ja"), {"en"}, "en_US", "en", true},
        {"a path instead of a language",
         list({Value("../../etc"), Value("ja")}),
         {"en"},
         "en_US",
         "en",
         true},
        {"a number instead of a language", list({Value(5)}), {"en"}, "en_US", "en", true},
    };
    for (const Case& c : cases) {
        setLanguages(c.appleLanguages);
        useDevice(c.deviceLocale, c.deviceLanguages);
        LogCapture capture;
        EXPECT_EQ(makeLocale()->currentLocale(), c.expected) << c.name;
        EXPECT_EQ(capture.count("[WARN] the user default AppleLanguages"), c.warns ? 1u : 0u) << c.name;
    }
}

// When the key is missing, a given comment is returned as the default text, but an empty comment
// gives the key itself; with no comment the key is returned. The de folder has no table, so every
// lookup there falls back in the same way.
TEST_F(Localization, StringsComeFromTheLanguagesTableWithTheDefaultOrKeyWhenMissing) {
    struct Case {
        const char* language;
        const char* key;
        std::optional<std::string> comment;
        const char* expected;
    } cases[] = {
        {"en", "hello", std::nullopt, "Hello"},
        {"ja", "hello", "fallback", "こんにちは"},
        {"ja", "only_en", "Default text", "Default text"},
        {"ja", "only_en", std::nullopt, "only_en"},
        {"en", "missing", "", "missing"},
        {"en", "broken", std::nullopt, "broken"},
        {"en", "after", std::nullopt, "After"},
        {"de", "hello", "Hallo?", "Hallo?"}, // a language folder without a table
        {"de", "hello", std::nullopt, "hello"},
    };
    Ref<ZyLocale> locale = makeLocale();
    LogCapture capture;
    for (const Case& c : cases) {
        ASSERT_TRUE(locale->setLocale(c.language));
        EXPECT_EQ(locale->getString(c.key, c.comment), c.expected) << c.language << " " << c.key;
    }
    // The English table was read once and its one bad entry reported once.
    EXPECT_EQ(capture.count("the value of 'broken' is not a text; skipped"), 1u) << capture.text();
    // After the last setLocale("de"), bundle() is the canonical path of the de folder, which
    // exists even though it has no table.
    EXPECT_EQ(locale->bundle(), fs::weakly_canonical(m_bundle / "de.lproj"));
}

// Each refused code leaves the language and lookups as they were and logs exactly one fixed
// warning that does not repeat the code. A code containing a line break therefore cannot add a log
// line of its own.
TEST_F(Localization, OnlyLanguageTagsCanBeSet) {
    const char* refused[] = {
        "../outside/evil", "en/../ja",          "ja.lproj", "", "e", "en us", "/tmp", "en-",
        "toolonglanguage", "en\n[ERROR] forged"};
    Ref<ZyLocale> locale = makeLocale();
    ASSERT_TRUE(locale->setLocale("ja"));
    for (const char* code : refused) {
        LogCapture capture;
        EXPECT_FALSE(locale->setLocale(code)) << code;
        EXPECT_EQ(capture.lines(),
                  std::vector<std::string>{
                      "[WARN] the language was not changed: the code given is not a language tag"});
        EXPECT_EQ(locale->currentLocale(), "ja");
        EXPECT_EQ(locale->getString("hello", std::nullopt), "こんにちは");
    }
    // Tags with script or region subtags are accepted with either separator, including a numeric
    // region such as 419.
    for (const char* tag : {"en", "zh-Hans", "pt_BR", "es-419", "sr-Latn-RS"})
        EXPECT_TRUE(ZyLocale::isLanguageTag(tag)) << tag;
}

// When the chosen language has no folder, bundle() is the bundle itself. Lookups then use the
// first table found among the stored languages, then the device languages, then the development
// language, which is English here. A table outside any language folder is used only when none of
// these has a table.
TEST_F(Localization, ALanguageWithoutItsFolderUsesTheBundlesOwnTables) {
    struct Case {
        const char* name;
        Value appleLanguages;
        std::vector<std::string> deviceLanguages;
        bool rootTable;
        const char* expected;
    } cases[] = {
        {"the stored language's table", list({Value("ko"), Value("ja")}), {"en"}, false, "こんにちは"},
        {"the device language's table", Value(), {"ko", "en"}, false, "Hello"},
        {"the development language's table", Value(), {"ko"}, false, "Hello"},
        {"a stored language ahead of a table outside any folder",
         list({Value("ja")}),
         {"en"},
         true,
         "こんにちは"},
    };
    for (const Case& c : cases) {
        setLanguages(c.appleLanguages);
        useDevice("en_US", c.deviceLanguages);
        // Only the last case writes the root table, and it stays in place for the checks after the
        // loop.
        if (c.rootTable) writeFile(m_bundle / "Localizable.strings", "\"hello\" = \"Root\";");
        Ref<ZyLocale> locale = makeLocale();
        ASSERT_TRUE(locale->setLocale("ko"));
        EXPECT_EQ(locale->bundle(), m_bundle) << c.name;
        EXPECT_EQ(locale->getString("hello", std::nullopt), c.expected) << c.name;
    }
    // Only the table outside any folder is left.
    fs::remove_all(m_bundle / "en.lproj");
    fs::remove_all(m_bundle / "ja.lproj");
    Ref<ZyLocale> locale = makeLocale();
    ASSERT_TRUE(locale->setLocale("ko"));
    EXPECT_EQ(locale->getString("hello", std::nullopt), "Root");
}

// setLocale accepts "evil" as a tag, but because its folder links outside the bundle, bundle()
// stays the bundle itself and the lookup falls back to the English table.
TEST_F(Localization, ALinkedLanguageFolderOutsideTheBundleIsNotRead) {
    Ref<ZyLocale> locale = makeLocale();
    ASSERT_TRUE(locale->setLocale("evil"));
    EXPECT_EQ(locale->bundle(), m_bundle);
    EXPECT_EQ(locale->getString("hello", std::nullopt), "Hello");
}

// instance() works on the main bundle's resource path, so the path is pointed at the test bundle
// before instance() is used and restored at the end.
TEST_F(Localization, TheSharedInstanceUsesTheMainBundle) {
    fs::path savedBundle = Bundle::main().resourcePath();
    Bundle::main().setResourcePath(m_bundle);
    EXPECT_EQ(&ZyLocale::instance(), &ZyLocale::instance());
    ASSERT_TRUE(ZyLocale::instance().setLocale("ja"));
    EXPECT_EQ(ZyLocale::instance().currentLocale(), "ja");
    EXPECT_EQ(ZyLocale::instance().getString("hello", std::nullopt), "こんにちは");
    Bundle::main().setResourcePath(savedBundle);
}

// Two threads switch the language while all four look up "hello". Any result other than the two
// full table texts, such as the bare key, counts as unexpected.
TEST_F(Localization, LanguageChangesAndLookupsMayComeFromManyThreads) {
    Ref<ZyLocale> locale = makeLocale();
    std::atomic<int> unexpected{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                if (t % 2 == 0) locale->setLocale(i % 2 ? "ja" : "en");
                std::string text = locale->getString("hello", std::nullopt);
                if (text != "Hello" && text != "こんにちは") ++unexpected;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(unexpected, 0);
}

// currentLocaleIdentifier turns the device's underscore form into a hyphenated tag, and
// currentCountry is empty when the locale has no region.
TEST_F(Localization, TheDevicesLocaleAndCurrencies) {
    useDevice("ja_JP", {"ja"});
    EXPECT_EQ(ZyLocale::currentLocaleIdentifier(), "ja-JP");
    EXPECT_EQ(ZyLocale::currentCountry(), "JP");
    useDevice("en", {"en"});
    EXPECT_EQ(ZyLocale::currentLocaleIdentifier(), "en");
    EXPECT_EQ(ZyLocale::currentCountry(), std::nullopt);

    using Lookup = std::optional<std::string> (*)(const std::string&);
    // currencyCode takes either separator and gives nothing without a known region. currencySymbol
    // accepts a lowercase code and refuses the two-letter and non-letter codes shown.
    // localeCurrencySymbol gives the symbol as that locale writes it.
    struct Case {
        Lookup lookup;
        const char* argument;
        std::optional<std::string> expected;
    } cases[] = {
        {ZyLocale::currencyCode, "ja_JP", "JPY"},
        {ZyLocale::currencyCode, "en-US", "USD"},
        {ZyLocale::currencyCode, "de_DE", "EUR"},
        {ZyLocale::currencyCode, "en", std::nullopt},
        {ZyLocale::currencyCode, "qq_ZZ", std::nullopt},
        {ZyLocale::currencySymbol, "USD", "$"}, // "US$" in the root data
        {ZyLocale::currencySymbol, "cad", "$"},
        {ZyLocale::currencySymbol, "EUR", "€"},
        {ZyLocale::currencySymbol, "GBP", "£"},
        {ZyLocale::currencySymbol, "US", std::nullopt},
        {ZyLocale::currencySymbol, "U$D", std::nullopt},
        {ZyLocale::localeCurrencySymbol, "en_US", "$"},
        {ZyLocale::localeCurrencySymbol, "de_DE", "€"},
        {ZyLocale::localeCurrencySymbol, "ja_JP", "￥"},
        {ZyLocale::localeCurrencySymbol, "not a locale!", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.lookup(c.argument), c.expected) << c.argument;
}

// textArgument takes a bare text or the first item of an array, and gives nothing when that item
// is not text. givenTypeName then names what was found, with nil for an empty array or no value.
TEST_F(Localization, ModuleOperationsTakeTheirTextFromTheArgumentArray) {
    struct Case {
        Value args;
        std::optional<std::string> text;
        const char* given;
    } cases[] = {
        {Value("ja"), "ja", "String"},
        {list({Value("en"), Value(2)}), "en", "String"},
        {list({Value(5)}), std::nullopt, "Number"},
        {list({}), std::nullopt, "nil"},
        {Value(), std::nullopt, "nil"},
        {Value(Dictionary::create()), std::nullopt, "Dictionary"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZyLocale::textArgument(c.args), c.text) << c.args.description();
        if (!c.text) {
            EXPECT_EQ(ZyLocale::givenTypeName(c.args), c.given) << c.args.description();
        }
    }
}

} // namespace
} // namespace zy
