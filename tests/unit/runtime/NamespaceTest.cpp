/*
 * Tests the global namespace object that scripts see as both Zy and Zyrax, booting each script
 * through a RecordingHost whose cachedModule reports which modules were made. Modules are looked
 * up by name on first read and cached, and values stored on the namespace shadow them. Further
 * tests cover the build constants, Zy.include path and size rules, and preloaded values attached
 * to modules at boot. Each test boots its own bridge and reads results back with eval.
 */
#include "ZyTestClasses.h"
#include "ZyTestSupport.h"

#include "Classes/runtime/VuvudidIzeridObject.h"
#include "Classes/support/BuildInfo.h"
#include "platform/base/Log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

namespace zy::test {
namespace {

class NamespaceTest : public ScriptedBridgeTest {
protected:
    // Every script boots as app/main.js, so Zy.include paths in these tests resolve against the
    // app/ folder.
    Ref<QuorlBridge> bootScript(const std::string& source) { return boot(m_host, "app/main.js", source); }
    Ref<RecordingHost> m_host = RecordingHost::create();
};

// uiAtStart is read on the script's first line, which shows UI is present before any other code
// runs. The later cases are read after the whole script has run.
TEST_F(NamespaceTest, BothNamesAreOneObjectWithUIFromTheFirstLine) {
    Ref<QuorlBridge> bridge = bootScript("var uiAtStart = typeof Zy.UI + ' ' + String(Zy.UI);\n"
                                         "Zy.foo = 5;\n");
    struct Case {
        const char* expression;
        std::string result;
    } cases[] = {
        {"uiAtStart", "object [object UIModule]"},
        {"String(Zy === Zyrax)", "true"},
        {"Zy.foo + ',' + Zyrax.foo", "5,5"},
        {"typeof Zy.Nothing", "undefined"},
        // Names that fit "<name>Module" only make classes registered as modules.
        {"typeof Zy.Zy + typeof Zy.TopZy + typeof Zy.Sneaky", "undefinedundefinedundefined"},
        {"Zy.Probe.tag = 't'; Zyrax.Probe.tag", "t"},
        {"Zy.version", build::kVersion},
        {"Zy.buildHash + ' ' + Zy.buildDate", std::string(build::kBuildHash) + " " + build::kBuildDate},
        {"Zy.userAgent", "TestAgent/9.9"},
        {"typeof Zy.include", "function"},
        {"Zy.canvasServerURL", "http://127.0.0.1:8080/"},
        {"String(Zy)", "[object TopZyModule]"},
    };
    // All cases run on the same bridge, so the tag set through Zy.Probe is read back through
    // Zyrax.
    for (const Case& c : cases)
        EXPECT_EQ(eval(*bridge, c.expression), c.result) << c.expression;

    // Stored values come before modules.
    EXPECT_EQ(eval(*bridge, "Zy.UI = null; String(Zy.UI) + ' ' + String(Zyrax.UI)"), "null null");
    // A number assigned after null also replaces the module on read, so any stored value wins over
    // the module.
    EXPECT_EQ(eval(*bridge, "Zy.UI = 3; Zy.UI"), "3");
}

// Only the shapes are checked: three dotted numbers for the version, two-digit fields and a time
// for the date, and seven lowercase hex digits for the hash. Analytics is compiled in but reports
// off at run time in tests.
TEST_F(NamespaceTest, TheBuildConstantsHaveTheirForms) {
    EXPECT_TRUE(std::regex_match(build::kVersion, std::regex(R"(\d+\.\d+\.\d+)")));
    EXPECT_TRUE(std::regex_match(build::kBuildDate, std::regex(R"(\d\d/\d\d/\d\d \d\d:\d\d)")));
    EXPECT_TRUE(std::regex_match(build::kBuildHash, std::regex(R"([0-9a-f]{7})")));
    EXPECT_STREQ(build::kDeployType, "production");
    EXPECT_TRUE(build::kAnalyticsEnabled) << "the build records events";
    EXPECT_FALSE(build::analyticsEnabled()) << "test programs run with analytics off";
}

// Two script reads of Zy.Probe must give one module. UI is cached by the host, but Analytics never
// is, so reading the namespace does not create it.
TEST_F(NamespaceTest, ModulesAreLoadedOnceAndAnalyticsStaysOff) {
    Ref<QuorlBridge> bridge = bootScript("var first = Zy.Probe; var second = Zy.Probe;\n");
    RefPtr<Object> object = bridge->namespaceObject();
    auto* ns = dynamic_cast<VuvudidIzeridObject*>(object.get());
    ASSERT_TRUE(ns);
    EXPECT_TRUE(ns->moduleNamed("UI").objectAs<QuorlObject>());
    EXPECT_TRUE(ns->moduleNamed("Probe").objectAs<QuorlObject>());
    EXPECT_TRUE(ns->moduleNamed("Nothing").isNil());
    EXPECT_TRUE(m_host->cachedModule("UI"));
    EXPECT_FALSE(m_host->cachedModule("Analytics"));
    // The second read gives the same wrapper without asking the host.
    Value again[2];
    // The reads run on the bridge's script thread via runOnScriptThread. Both must return the
    // wrapper that moduleNamed already holds.
    runOnScriptThread(*bridge->quorlContext(), [&](QuorlContext&) {
        again[0] = ns->valueForKey("Probe");
        again[1] = ns->valueForKey("Probe");
    });
    EXPECT_EQ(again[0].object(), ns->moduleNamed("Probe").object());
    EXPECT_EQ(again[1].object(), again[0].object());
    // For unknown keys, toString falls back to the description and any other key gives nil.
    EXPECT_EQ(ns->valueForUndefinedKey("toString").stringOr(), ns->description());
    EXPECT_TRUE(ns->valueForUndefinedKey("unset").isNil());
}

// Included files run in argument order and share one global scope. b sees fromA, declared by c, so
// the result reads 'b:number'. Paths are relative to main.js's folder.
TEST_F(NamespaceTest, IncludeRunsFilesInOrderRelativeToTheScript) {
    write("app/lib/a.js", "order.push('a');\n");
    write("app/lib/b.js", "order.push('b:' + typeof fromA);\n");
    write("app/c.js", "var fromA = 1; order.push('c');\n");
    Ref<QuorlBridge> bridge = bootScript("var order = [];\nZy.include('lib/a.js', 'c.js', 'lib/b.js');\n");
    EXPECT_EQ(eval(*bridge, "order.join()"), "a,c,b:number");
}

// Three ways out of the bundle are tried: parent segments, a path that first dips into lib/, and a
// symlink inside the bundle pointing outside. Each must throw and log once. huge.js is refused
// with its own log line, and typeof ran staying undefined shows that neither file ran.
TEST_F(NamespaceTest, IncludeTakesOnlyScriptFilesInsideTheBundle) {
    std::ofstream(m_root / "secret.js") << "ran = 'outside';\n"; // beside the bundle
    write("app/main.js", "");
    // The link lies inside bundle/app, so only resolving it shows that its target is outside.
    std::filesystem::create_symlink(m_root / "secret.js", m_root / "bundle" / "app" / "link.js");
    // The first line plus 16 MiB of spaces puts the file just over the limit.
    write("app/huge.js", "ran = 'huge';\n" + std::string(16 * 1024 * 1024, ' '));
    zy::LogCapture capture;
    Ref<QuorlBridge> bridge =
        bootScript("var refused = [], ran;\n"
                   "['../../secret.js', 'lib/../../../secret.js', 'link.js'].forEach(function (f) {\n"
                   "  try { Zy.include(f); } catch (e) { refused.push(f); }\n"
                   "});\n"
                   "Zy.include('huge.js');\n");
    EXPECT_EQ(eval(*bridge, "refused.join()"), "../../secret.js,lib/../../../secret.js,link.js");
    EXPECT_EQ(eval(*bridge, "typeof ran"), "undefined");
    EXPECT_EQ(capture.count("Zy.include takes only files inside the application bundle"), 3u)
        << capture.text();
    EXPECT_TRUE(capture.contains("huge.js, a script file is limited to 16 MiB")) << capture.text();
}

// The preload maps a module name to values set on that module before the script runs, so the
// script's first line already sees currentWindow and level on Zy.UI. preloadForKey reads the same
// value back by key and module.
TEST_F(NamespaceTest, PreloadedValuesAreFixedOnTheirModules) {
    Ref<ZyTestKnobProxy> window = ZyProxy::make<ZyTestKnobProxy>(nullptr);
    // With this id set, String of the proxy reads '[object win]', which the expected text relies
    // on.
    window->setValueForUndefinedKey(Value("win"), "id");
    Ref<Dictionary> preload = Dictionary::create(
        {{"UI", Value(Dictionary::create({{"currentWindow", Value(window)}, {"level", 2}}))}});
    Ref<QuorlBridge> bridge =
        boot(m_host, "w.js", "var seen = String(Zy.UI.currentWindow) + ' ' + Zy.UI.level;\n", preload);
    EXPECT_EQ(eval(*bridge, "seen"), "[object win] 2");
    EXPECT_EQ(bridge->preloadForKey("currentWindow", "UI").object(), window.ptr());
}

} // namespace
} // namespace zy::test
