/*
 * Runs script snippets against the global functions installed for scripts: String.format and its
 * date, time, decimal and currency forms, the localisation function L, require, alert and the
 * timer functions. ScriptThread evaluates single expressions. The fixture's boot takes a start
 * script written with write and returns a QuorlBridge, which eval and attempt then query. outcome
 * returns a thrown error as text, and expectOutcomes compares those texts, matching only the start
 * of argument-type errors. GreeterModule and its assets class form a module whose source comes
 * from the assets class and which require finds by its id.
 */
#include "Classes/runtime/GlobalFunctions.h"

#include "BridgeTestSupport.h"
#include "Classes/runtime/ClassKinds.h"
#include "Classes/runtime/QuorlBridge.h"
#include "Classes/runtime/ZyModule.h"
#include "Classes/support/ZyLocale.h"
#include "GlobalTestSupport.h"
#include "QuorlTestSupport.h"
#include "ZyTestClasses.h"
#include "platform/base/ClassRegistry.h"
#include "platform/base/Log.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DeviceProfile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace zy {

// A module written in script: its source comes from its assets class.
class GreeterModule final : public ZyModule {
    ZY_OBJECT(GreeterModule, ZyModule)
public:
    // This id is the name the test requires the module by.
    std::string moduleId() const override { return "greeter"; }
};

class GreeterModuleAssets final : public ZyModuleAssets {
    ZY_OBJECT(GreeterModuleAssets, ZyModuleAssets)
public:
    // The source ends in a line comment with no final line break, like util.js below, and require
    // must still run it.
    Value moduleAsset() override {
        return Value("exports.greet = function (who) { return 'hi ' + who; }; // end");
    }
};

// The module is registered as KindModule with a default factory, and the assets class only with a
// factory, so both can be created by name.
ZY_REGISTER_CLASS(GreeterModule, [](ClassBuilder<GreeterModule>& c) { c.kind(KindModule).defaultFactory(); })
ZY_REGISTER_CLASS(GreeterModuleAssets, [](ClassBuilder<GreeterModuleAssets>& c) { c.defaultFactory(); })

namespace {

using namespace zy::test;
namespace fs = std::filesystem;

using GlobalScriptFunctions = ScriptBundleTest;

// The value of the expression as text, or what it throws.
std::string outcome(ScriptThread& thread, const std::string& expression) {
    // String converts the value, and the catch returns 'threw: ' plus the message, so both
    // outcomes come back as text.
    return thread
        .eval("(function () { try { return String(" + expression +
              "); } catch (e) { return 'threw: ' + e.message; } })()")
        .stringOr();
}

// An expression and the text outcome should give for it.
struct Case {
    const char* expression;
    const char* expected;
};

// Argument errors end in their location, which names a source line: only their beginning is
// compared.
void expectOutcomes(ScriptThread& thread, std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
        std::string got = outcome(thread, c.expression);
        // Only these messages are matched by prefix, because they end in a location.
        if (std::string_view(c.expected).starts_with("threw: Invalid type")) {
            EXPECT_TRUE(got.starts_with(c.expected)) << c.expression << " gave " << got;
        } else {
            EXPECT_EQ(got, c.expected) << c.expression;
        }
    }
}

TEST_F(GlobalScriptFunctions, StringFormatPrintsOnlyTheValuesGiven) {
    ScriptThread thread;
    // %d rounds 2.6 to 3. Null and undefined arguments are skipped, so 'b' fills the second %s. %@
    // prints like %s, "%%" gives one percent sign, and %1$s reuses the first argument.
    expectOutcomes(thread, {
                               {"String.format('%s has %d items', 'cart', 2.6)", "cart has 3 items"},
                               {"String.format('%s-%s', 'a', null, 'b')", "a-b"},
                               {"String.format('%s-%s', 'a', undefined, 'b')", "a-b"},
                               {"String.format('%@ and %@', 'x', 'y')", "x and y"},
                               {"String.format('%.2f', 1/3)", "0.33"},
                               {"String.format('%d%%', 50)", "50%"},
                               {"String.format('%%s %s', 'v')", "%s v"},
                               // A format that asks for more than it is given prints nothing for the rest.
                               {"String.format('%s and %s', 'one')", "one and "},
                               {"String.format('%s%s%s%s%s%s%s%s%s%s%d%f%@', 'x')", "x"},
                               {"String.format('%d', null)", ""},
                               // "%n" writes nothing anywhere and takes no value.
                               {"String.format('a%nb%s', 'c')", "abc"},
                               {"String.format('%1$s %1$s', 'twice')", "twice twice"},
                           });
}

TEST_F(GlobalScriptFunctions, StringFunctionsReportBadArgumentsAsScriptExceptions) {
    ScriptThread thread;
    // Wrong counts and wrong types throw script exceptions. Dates that cannot be held, including
    // objects whose getTime is far out of range, are reported as "Invalid Date".
    expectOutcomes(
        thread,
        {
            {"String.format('x')", "threw: invalid number of arguments"},
            {"String.format()", "threw: invalid number of arguments"},
            {"String.format(5, 1)", "threw: Invalid type passed to function. expected: String, was: Number"},
            {"String.format(null, 1)", "threw: Invalid type passed to function. expected: String, was: null"},
            {"String.formatDate()", "threw: invalid number of arguments"},
            {"String.formatTime()", "threw: invalid number of arguments"},
            {"String.formatDecimal()", "threw: invalid number of arguments"},
            {"String.formatCurrency()", "threw: invalid number of arguments"},
            {"String.formatDate(5)", "threw: Invalid type passed to function. expected: Date, was: Number"},
            {"String.formatDecimal('12')",
             "threw: Invalid type passed to function. expected: Number, was: String"},
            // Dates no script Date can hold print no made-up day.
            {"String.formatDate(new Date(NaN))",
             "threw: Invalid type passed to function. expected: Date, was: Invalid Date"},
            {"String.formatTime(new Date(NaN))",
             "threw: Invalid type passed to function. expected: Date, was: Invalid Date"},
            {"String.format('%@', new Date(NaN))",
             "threw: Invalid type passed to function. expected: Date, was: Invalid Date"},
            {"String.formatDate({ getTime: function () { return 1e300; } })",
             "threw: Invalid type passed to function. expected: Date, was: Invalid Date"},
            {"String.formatTime({ getTime: function () { return -1e300; } })",
             "threw: Invalid type passed to function. expected: Date, was: Invalid Date"},
        });
    // The script goes on after each of them.
    EXPECT_EQ(thread.eval("typeof String.format").stringOr(), "function");
}

TEST_F(GlobalScriptFunctions, DescriptionsGivenToScriptsCarryNoAddresses) {
    ScriptThread thread;
    // A native view is bound under the name "native" so its description can be checked next to a
    // script function and an array of both.
    thread.bind("native", ZyTestDialView::create());
    for (const char* expression : {"String.format('%@', function () {})", "String.format('%@', native)",
                                   "String.format('%@', [native, function () {}])"}) {
        std::string got = outcome(thread, expression);
        // Descriptions must begin with "<" or "(" and contain no "0x" text.
        EXPECT_TRUE(got.starts_with("<") || got.starts_with("(")) << expression << " gave " << got;
        EXPECT_EQ(got.find("0x"), std::string::npos) << expression << " gave " << got;
    }
}

TEST_F(GlobalScriptFunctions, StringNumberAndDateFormatting) {
    ScriptThread thread;
    // The locale comes second and the pattern third, but a pattern in the locale position is used
    // as the pattern, and a fourth argument is ignored. Without a locale the expected texts are US
    // English, and the short date style is the default. 'full' must print the same text as 'short'
    // for the same day, and the time pattern allows any whitespace before PM.
    expectOutcomes(thread,
                   {
                       {"String.formatDecimal(1234.5)", "1,234.5"},
                       {"String.formatDecimal(1234.5, 'de_DE')", "1.234,5"},
                       {"String.formatDecimal(-5, '0.00;(0.00)')", "(5.00)"},
                       {"String.formatDecimal(-5, 'en_US', '0.0')", "-5.0"},
                       {"String.formatDecimal(2, 'en_US', '0.0', 'ignored')", "2.0"},
                       {"String.formatCurrency(3.5)", "$3.50"},
                       {"String.formatDate(new Date(2011, 3, 11, 15, 4), 'full') == String.formatDate(new "
                        "Date(2011, 3, 11), 'short')",
                        "true"},
                       {"String.formatDate(new Date(2011, 3, 11, 15, 4))", "4/11/11"},
                       {"String.formatDate(new Date(2011, 3, 11, 15, 4), 'long')", "April 11, 2011"},
                       {"/^3:04\\sPM$/.test(String.formatTime(new Date(2011, 3, 11, 15, 4)))", "true"},
                   });
}

TEST_F(GlobalScriptFunctions, BoundFunctionsCannotBeReplacedOrDeleted) {
    ScriptThread thread;
    // Assignments and deletes on the bound names all run in one script.
    thread.eval("String.format = 1; delete String.formatDate; setTimeout = 2; delete require; L = null;");
    // Every name is still a function afterwards, including those the script never touched.
    EXPECT_EQ(
        thread
            .eval("[typeof String.format, typeof String.formatDate, typeof setTimeout, typeof setInterval,"
                  " typeof clearTimeout, typeof clearInterval, typeof require, typeof L].join()")
            .stringOr(),
        "function,function,function,function,function,function,function,function");
}

TEST_F(GlobalScriptFunctions, LocalizedTextWithAndWithoutADefault) {
    // The English table is written and the locale set before the ScriptThread is made.
    write("bundle/en.lproj/Localizable.strings", "\"hello\" = \"Hello\";\n\"count\" = \"%d items\";\n");
    ZyLocale::instance().setLocale("en");
    ScriptThread thread;
    // A table entry wins over the default. A missing key gives the default, or the key itself when
    // the default is null. Extra arguments are ignored, and a translated format can feed
    // String.format.
    expectOutcomes(thread,
                   {
                       {"L('hello')", "Hello"},
                       {"L('hello', 'Hi there')", "Hello"},
                       {"L('missing')", "missing"},
                       {"L('missing', 'Fallback')", "Fallback"},
                       {"L('missing', null)", "missing"},
                       {"L('hello', 'a', 'b')", "Hello"},
                       {"L(42)", "threw: Invalid type passed to function. expected: String, was: Number"},
                       {"String.format(L('count'), 3)", "3 items"},
                       {"L()", "threw: invalid number of arguments"},
                       {"L(null)", "threw: Invalid type passed to function. expected: String, was: null"},
                   });
}

TEST_F(GlobalScriptFunctions, LocalizedTextWithoutAnyTable) {
    ScriptThread thread;
    // With no table, L returns its default when one is given and the key otherwise.
    expectOutcomes(thread, {
                               {"L('hello')", "hello"},
                               {"L('hello', 'Hi')", "Hi"},
                           });
}

TEST_F(GlobalScriptFunctions, RequireThroughTheScriptFunction) {
    // The module's last line is a comment without a final line break.
    write("bundle/util.js",
          "exports.twice = function (x) { return 2 * x; };\nexports.name = 'util'; // the end");
    write("bundle/broken.js", "exports.x = ;\n");
    write("bundle/raises.js", "throw new Error('module failed');\n");
    LogCapture capture;
    QuorlBridge& bridge = boot(write("start.js", "var util = require('util');\n"));
    EXPECT_EQ(eval(bridge, "util.twice(21) + ' ' + util.name + ' ' + util.id + ' ' + util.uri"),
              "42 util util app://util.js");
    struct Refused {
        const char* expression;
        const char* message;
    } refused[] = {
        {"require('nothing')", "Couldn't find module: nothing"},
        {"require()", "invalid number of arguments"},
        {"require('util', 'again')", "invalid number of arguments"},
        {"require(5)", "Invalid type passed to function. expected: String, was: Number"},
        {"require('a..b')", "empty component in module path 'a..b'"},
        {"require('raises')", "module failed"},
    };
    for (const Refused& r : refused) {
        // Each failure is caught inside the script, and only the start of its message is compared.
        std::string got = eval(bridge, std::string("(function () { try { ") + r.expression +
                                           "; return 'no error'; } catch (e) { return e.message; } })()");
        EXPECT_TRUE(got.starts_with(r.message)) << r.expression << " gave " << got;
    }
    // A syntax error inside a module reaches the requiring script with the parser's message.
    EXPECT_TRUE(eval(bridge, "(function () { try { require('broken'); } catch (e) { return e.message; } })()")
                    .starts_with("Unexpected token ';'"));
    // Nothing of that ended the script thread.
    EXPECT_EQ(eval(bridge, "util.twice(2)"), "4");
}

TEST_F(GlobalScriptFunctions, ACircularRequireIsOneErrorAndAModulesErrorNamesItsOwnFile) {
    write("bundle/first.js", "exports.a = 1;\nvar second = require('second');\n");
    write("bundle/second.js", "exports.b = 2;\nvar first = require('first');\n");
    write("bundle/broken.js", "exports.ok = 1;\nexports.x = ;\n");
    write("bundle/uses_broken.js", "require('broken');\n");
    LogCapture capture;
    // Requiring first loads second, which requires first again while first is still loading.
    QuorlBridge& bridge = boot(write("start.js", "require('first');\n"));
    // The whole cycle is logged on exactly one ERROR line.
    EXPECT_EQ(capture.count("[ERROR] Script Error = circular require: first -> second -> first"), 1u)
        << capture.text();
    EXPECT_EQ(capture.count("circular require"), 2u) << "logged once and shown once\n" << capture.text();
    // The syntax error arrives as it was raised, two modules down.
    EXPECT_EQ(eval(bridge,
                   "(function () { try { require('uses_broken'); } catch (e) {"
                   " return e.message + ' at ' + e.sourceURL.split('/').pop() + ':' + e.line; } })()"),
              "Unexpected token ';' at broken.js:2");
}

TEST_F(GlobalScriptFunctions, RequireOfAModuleWrittenInScript) {
    QuorlBridge& bridge = boot(write("start.js", "var greeter = require('greeter');\n"));
    // A module written in script gets an id but no uri, so uri reads undefined.
    EXPECT_EQ(attempt(bridge, "greeter.greet('you') + ' ' + greeter.id + ' ' + greeter.uri"),
              "hi you greeter undefined");
    // A second require returns the same exports object, so a property set through one is seen
    // through the other.
    EXPECT_EQ(attempt(bridge, "(greeter.x = 1, require('greeter').x)"), "1");
}

TEST_F(GlobalScriptFunctions, AlertOpensADialogThroughTheUIModule) {
    QuorlBridge& bridge =
        boot(write("start.js", "var shown = [];\n"
                               "this.Zy = { UI: { createAlertDialog: function (o) {\n"
                               "  return { show: function () { shown.push(o.title + '|' + o.message); } };\n"
                               "} } };\n"
                               "alert('x');\n"));
    // alert builds its dialog through Zy.UI.createAlertDialog, which start.js replaced with a
    // stub, passing the title "Alert" and the argument as the message.
    EXPECT_EQ(eval(bridge, "shown.join()"), "Alert|x");
}

} // namespace
} // namespace zy
