// Reading, writing and deleting names on script objects that wrap native targets.
#include "QuorlTestSupport.h"

#include "platform/base/Log.h"

namespace zy::test {
namespace {

// Checks how a script object wrapping a native target answers names that scripts read, write or
// delete. The rules are tried in a fixed order: fixed values, declared properties, toString and
// valueOf, methods, stored values, and names beginning with set, get or create. Other tests cover
// which members stay hidden, how a method lookup is kept between reads, how the execution context
// is set and cleared, how declared properties and setters convert by type, and how native failures
// become errors. bindFresh binds a widget as w, a property store as s and a titled target as t.
// The assertions read what the targets recorded: calls, stored values, store reads and context
// sets.
class QuorlDispatchTest : public testing::Test {
protected:
    // Fresh targets for every case: w has members of every kind, s only a property store,
    // t a getter method named "title".
    void bindFresh() {
        // Only the targets are replaced, while the ScriptThread and its context stay the same
        // across calls within a test.
        widget = QuorlTestWidget::create();
        store = QuorlTestProxy::create();
        titled = QuorlTestTitled::create();
        script.bind("w", widget);
        script.bind("s", store);
        script.bind("t", titled);
    }

    ScriptThread script;
    RefPtr<QuorlTestWidget> widget;
    RefPtr<QuorlTestProxy> store;
    RefPtr<QuorlTestTitled> titled;
};

// The script's last expression gives the result that is compared with expected.
struct ReadCase {
    const char* name;
    const char* script;
    Value expected;
};

TEST_F(QuorlDispatchTest, NamesFollowTheDispatchRulesInOrder) {
    // A name after set or get loses the prefix and has its first letter lowered: settings stores
    // under tings and setTitle under title. A set name with two arguments asks for the selector
    // setTitle: and, finding no method, raises. Name rules come before the store, so stored
    // toString and valueOf values are not what the script reads.
    const ReadCase cases[] = {
        {"a name beginning with set reads as a setter of the rest", "typeof s.settings", Value("function")},
        {"calling settings stores tings", "s.settings(5); s.tings", Value(5.0)},
        {"setTitle without a method stores title and returns itself",
         "var m = s.setTitle; var r = m('A'); [typeof r, s.title]", list({Value("function"), Value("A")})},
        {"setTitle with two arguments has no method to call",
         "try { s.setTitle('A', 'B'); 'no error' } catch (e) { e.message }",
         Value("invalid method 'setTitle:'")},
        {"a set name with a method of that name calls it", "w.settle('x')", Value("settled")},
        {"getTitle calls the getter named title", "t.getTitle()", Value("native title")},
        {"getTitle without a getter reads the stored title", "s.title = 'Stored'; s.getTitle()",
         Value("Stored")},
        {"getTitle without a getter or a stored title gives null", "s.getTitle()", Value::null()},
        {"a get name with a method of the whole name calls that", "w.getSize()", Value("size by getSize:")},
        {"a declared property comes first", "w.label", Value("a label")},
        {"toString and valueOf come before a stored value",
         "s.toString = 'stored'; s.valueOf = 'stored'; [String(s), s.toString(), s.valueOf()]",
         list({Value("[object TestProxy]"), Value("[object TestProxy]"), Value("[object TestProxy]")})},
        {"a method of the name with a colon is called with the arguments", "w.add(1, 2, 3)", Value(6.0)},
        {"a bare-name method's result is returned at once", "[typeof w.isReady, w.isReady]",
         list({Value("boolean"), Value(true)})},
        {"a stored value is read from the target's store", "s.colour = 'blue'; s.colour", Value("blue")},
        {"a stored null reads as null", "s.gone = null; s.gone", Value::null()},
        {"a create name is a factory", "var p = w.createThing({a: 1}); [p.name, p.args[0].a]",
         list({Value("createThing"), Value(1.0)})},
        {"a stored createdAt reads as its value, not a factory", "w.createdAt = 7; w.createdAt", Value(7.0)},
        {"a create name on a target without a factory reads undefined", "typeof s.createThing",
         Value("undefined")},
        {"an unknown name reads undefined", "typeof w.nothingHere", Value("undefined")},
        {"the property part of a set or get name is lowered as text", "s.setÉtat(5); [s.état, s.getÉtat()]",
         list({Value(5.0), Value(5.0)})},
        {"get alone raises", "try { w.get; 'no error' } catch (e) { e.message }",
         Value("invalid property name 'get'")},
        {"set alone raises", "try { w.set; 'no error' } catch (e) { e.message }",
         Value("invalid property name 'set'")},
        {"writing an empty name raises and stores nothing",
         "try { s[''] = 1; 'no error' } catch (e) { [e.message, typeof s['']] }",
         list({Value("invalid property name ''"), Value("undefined")})},
        {"delete removes a stored name and always succeeds",
         "s.foo = 1; var d = delete s.foo; [d, typeof s.foo, delete s.neverThere]",
         list({Value(true), Value("undefined"), Value(true)})},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh targets per case keep, for example, a title stored by one case from answering the
        // next case's s.getTitle().
        bindFresh();
        Value result = script.eval(c.script);
        EXPECT_TRUE(sameShape(result, c.expected)) << "got " << result.description();
    }
}

TEST_F(QuorlDispatchTest, MethodsReachTheTargetWithTheirArguments) {
    bindFresh();
    script.eval("s.settings(5); w.ping(); w.add(1, 'x'); String(s)");
    EXPECT_TRUE(sameShape(store->stored("tings"), Value(5.0)));
    // The store holds the value under tings only, never under the whole name.
    EXPECT_FALSE(store->hasStored("settings"));
    // No arguments are nil, not an empty array.
    ASSERT_TRUE(widget->lastCall("ping:"));
    // A method called with no arguments receives nil, not an empty array.
    EXPECT_TRUE(widget->lastCall("ping:")->args.at(0).isNil());
    EXPECT_TRUE(sameShape(widget->lastCall("add:")->args.at(0), list({Value(1.0), Value("x")})));
    // toString is called with no argument set.
    ASSERT_EQ(store->toStringArgs().size(), 1u);
    EXPECT_TRUE(store->toStringArgs().front().isNil());
}

// Hidden members read as undefined or null, and the check on calls after each case proves that no
// native method was reached, whether by reading or by writing.
TEST_F(QuorlDispatchTest, ScriptsNeverReachInternalMembers) {
    const ReadCase cases[] = {
        {"a teardown method by its name", "typeof w.contextShutdown", Value("undefined")},
        {"a teardown method through the get prefix", "w.getContextShutdown()", Value::null()},
        {"a bare teardown method", "typeof w.destroy", Value("undefined")},
        {"an internal declared property", "typeof w._secret", Value("undefined")},
        {"an underscored method", "typeof w._underscored", Value("undefined")},
        {"an initializer", "typeof w.initWithThing", Value("undefined")},
        {"the execution context setter by assignment", "w.executionContext = 1; typeof w.executionContext",
         Value("undefined")},
        {"the execution context setter by a set name", "w.setExecutionContext(1); typeof w.executionContext",
         Value("undefined")},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        bindFresh();
        Value result = script.eval(c.script);
        EXPECT_TRUE(sameShape(result, c.expected)) << "got " << result.description();
        for (const auto& call : widget->calls())
            ADD_FAILURE() << "reached " << call.selector;
        // Writing to the execution context's name also stores nothing.
        EXPECT_FALSE(widget->hasStored("executionContext"));
    }
}

// A method delegate kept in the store is looked up on the first read only. Later reads give a new
// script function each time, but it wraps the same QuorlObject.
TEST_F(QuorlDispatchTest, AMethodNameIsAskedOfTheTargetOnce) {
    bindFresh();
    Ref<QuorlTestWidget> adder = QuorlTestWidget::create();
    store->store("run", Value(QuorlMethodDelegate::create(adder, "add:", true)));
    store->store("plain", Value(1));

    script.run([&](QuorlContext& context) {
        JSContextRef ctx = context.context();
        // evaluateRaw returns the engine value itself, so the test can compare script objects
        // directly.
        JSObjectRef first = JSValueToObject(ctx, evaluateRaw(context, "s.run"), nullptr);
        int readsAfterFirst = store->storeReads();
        JSObjectRef second = JSValueToObject(ctx, evaluateRaw(context, "s.run"), nullptr);
        EXPECT_EQ(store->storeReads(), readsAfterFirst) << "the second read asked the target again";
        EXPECT_NE(first, second) << "every read gives a fresh script function";
        ASSERT_NE(QuorlObject::fromScript(first), nullptr);
        EXPECT_EQ(QuorlObject::fromScript(first), QuorlObject::fromScript(second));
        EXPECT_TRUE(JSObjectIsFunction(ctx, first));
    });
    // The stored delegate calls the adder's add:, so 1 and 2 give 3.
    EXPECT_TRUE(sameShape(script.eval("s.run(1, 2)"), Value(3.0)));

    // Values that are not wrappers are read afresh every time.
    EXPECT_TRUE(
        sameShape(script.eval("var a = s.plain; s.plain = 2; [a, s.plain]"), list({Value(1.0), Value(2.0)})));
}

TEST_F(QuorlDispatchTest, TwoReadsOfAMethodAreDistinctFunctionsCallingTheSameNativeMethod) {
    bindFresh();
    script.run([&](QuorlContext& context) {
        JSContextRef ctx = context.context();
        JSObjectRef first = JSValueToObject(ctx, evaluateRaw(context, "w.add"), nullptr);
        JSObjectRef second = JSValueToObject(ctx, evaluateRaw(context, "w.add"), nullptr);
        EXPECT_NE(first, second);
        ASSERT_NE(QuorlObject::fromScript(first), nullptr);
        EXPECT_EQ(QuorlObject::fromScript(first), QuorlObject::fromScript(second));
    });
    // f === g is false, and the three calls give 1+2 = 3, 3+4 = 7 and 5 alone.
    EXPECT_TRUE(sameShape(script.eval("var f = w.add, g = w.add; [f === g, f(1, 2), g(3, 4), f(5)]"),
                          list({Value(false), Value(3.0), Value(7.0), Value(5.0)})));
    // Each call reached the one native method with its own arguments, and an argument array
    // that the method kept is not changed by the calls after it.
    std::vector<QuorlTestWidget::Call> calls = widget->calls();
    // The comparison makes no call, so only three calls are recorded.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_TRUE(sameShape(calls[0].args.at(0), list({Value(1.0), Value(2.0)})));
    EXPECT_TRUE(sameShape(calls[1].args.at(0), list({Value(3.0), Value(4.0)})));
    EXPECT_TRUE(sameShape(calls[2].args.at(0), list({Value(5.0)})));
    for (const auto& call : calls)
        EXPECT_EQ(call.selector, "add:");
}

// Values set with setStaticValue answer before any other rule, so the store, which holds its own
// title, is never read.
TEST_F(QuorlDispatchTest, FixedValuesComeBeforeEverythingAndTheTargetIsNotAsked) {
    bindFresh();
    script.run([&](QuorlContext& context) {
        Ref<QuorlObject> wrapper = QuorlObject::create(store, context);
        wrapper->setStaticValue(Value("fixed"), "title", false);
        wrapper->setStaticValue(Value("cached"), "toString", true);
        JSGlobalContextRef ctx = context.context();
        // makeScriptObject gives the wrapper a script object, here reachable from the global name
        // fixedStore.
        JSObjectSetProperty(ctx, JSContextGetGlobalObject(ctx), ScriptText("fixedStore"),
                            wrapper->makeScriptObject(ctx), kJSPropertyAttributeNone, nullptr);
    });
    store->store("title", Value("stored"));
    int reads = store->storeReads();
    EXPECT_TRUE(sameShape(script.eval("[fixedStore.title, fixedStore.toString]"),
                          list({Value("fixed"), Value("cached")})));
    EXPECT_EQ(store->storeReads(), reads);
}

// A name read again on an object of the class read last skips finding its rule: the rule
// still holds for each target, each value and whatever was set on a wrapper in between.
TEST_F(QuorlDispatchTest, ANameReadAgainFollowsTheRulesEveryTime) {
    bindFresh();
    Ref<QuorlTestProxy> other = QuorlTestProxy::create();
    script.bind("s2", other);
    const ReadCase cases[] = {
        {"two targets of one class",
         "s.colour = 'a'; s2.colour = 'b'; [s.colour, s2.colour, s.colour, s2.colour]",
         list({Value("a"), Value("b"), Value("a"), Value("b")})},
        {"a changed value", "s.colour = 'c'; var before = s.colour; s.colour = 'd'; [before, s.colour]",
         list({Value("c"), Value("d")})},
        {"a value deleted", "delete s.colour; [typeof s.colour, typeof s.colour]",
         list({Value("undefined"), Value("undefined")})},
        {"declared properties in turn", "[w.label, w.width, w.label, w.label]",
         list({Value("a label"), Value(2.5), Value("a label"), Value("a label")})},
        {"a stored name that could be a factory", "w.createdAt = 7; [w.createdAt, w.createdAt]",
         list({Value(7.0), Value(7.0)})},
        {"a factory made once stays, a stored value after it notwithstanding",
         "var kinds = [typeof w.createThing]; w.createThing = 5; kinds.push(typeof w.createThing); kinds",
         list({Value("function"), Value("function")})},
    };
    for (const ReadCase& c : cases)
        EXPECT_TRUE(sameShape(script.eval(c.script), c.expected)) << c.name;

    // A stored value that became a method since the last read gives the method, asked of the
    // target once and then kept.
    store->store("later", Value(1));
    EXPECT_TRUE(sameShape(script.eval("s.later"), Value(1.0)));
    store->store("later", Value(QuorlMethodDelegate::create(QuorlTestWidget::create(), "add:", true)));
    int reads = store->storeReads();
    // s.later is read four times here: for typeof, for the call and twice in the comparison. Only
    // the first read asks the store, so storeReads grows by exactly one.
    EXPECT_TRUE(sameShape(script.eval("[typeof s.later, s.later(1, 2), s.later === s.later]"),
                          list({Value("function"), Value(3.0), Value(false)})));
    EXPECT_EQ(store->storeReads(), reads + 1);

    // Every read sets the target's execution context.
    int sets = store->contextSets();
    // Three reads set the context three times, once each.
    script.eval("s.anything; s.anything; s.anything");
    EXPECT_EQ(store->contextSets(), sets + 3);

    // A fixed value set after the name was read comes first from then on.
    store->store("title", Value("stored"));
    // The wrapper is kept outside the run, so a fixed value can be set on it after the name has
    // already been read.
    RefPtr<QuorlObject> wrapper;
    script.run([&](QuorlContext& context) {
        wrapper = QuorlObject::create(store, context);
        JSGlobalContextRef ctx = context.context();
        JSObjectSetProperty(ctx, JSContextGetGlobalObject(ctx), ScriptText("fixedLater"),
                            wrapper->makeScriptObject(ctx), kJSPropertyAttributeNone, nullptr);
    });
    EXPECT_TRUE(sameShape(script.eval("[fixedLater.title, fixedLater.title]"),
                          list({Value("stored"), Value("stored")})));
    // setStaticValue is called inside run, on the script thread.
    script.run([&](QuorlContext&) { wrapper->setStaticValue(Value("fixed"), "title", false); });
    // Although this name was already read, the new fixed value now wins over the store.
    EXPECT_TRUE(sameShape(script.eval("fixedLater.title"), Value("fixed")));
}

TEST_F(QuorlDispatchTest, TheExecutionContextIsSetForAReadAndClearedAfterIt) {
    bindFresh();
    int sets = store->contextSets();
    script.eval("s.anything");
    EXPECT_EQ(store->contextSets(), sets + 1);
    // During a read the target's context is the script's delegate, and it is back to null once the
    // read ends.
    EXPECT_EQ(store->contextAtLastRead(), static_cast<QuorlDelegate*>(&script.delegate()));
    EXPECT_EQ(store->executionContext(), nullptr);

    // Also when the read fails.
    EXPECT_TRUE(sameShape(script.eval("try { s.get } catch (e) { 'raised' }"), Value("raised")));
    EXPECT_EQ(store->executionContext(), nullptr);
}

// Each declared property reads with the script type that its type code gives. The unsupported big
// reads as undefined, and since the script reads it twice (once for typeof, once for the value),
// it logs two warnings that include its attribute string.
TEST_F(QuorlDispatchTest, DeclaredPropertiesConvertByTheirTypeCode) {
    struct Case {
        const char* property;
        const char* type;
        Value value;
    };
    const Case cases[] = {
        {"width", "number", Value(2.5)},     {"ratio", "number", Value(0.25)},
        {"count", "number", Value(7.0)},     {"size", "number", Value(1234567890123.0)},
        {"enabled", "boolean", Value(true)}, {"label", "string", Value("a label")},
        {"big", "undefined", Value::null()},
    };
    bindFresh();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.property);
        // A new capture for each case keeps the warning counts per property.
        LogCapture log;
        std::string name = c.property;
        Value result = script.eval("[typeof w." + name + ", w." + name + "]");
        EXPECT_TRUE(sameShape(result, list({Value(c.type), c.value}))) << "got " << result.description();
        bool unsupported = std::string(c.type) == "undefined";
        EXPECT_EQ(log.count("[WARN] unsupported property: " + name + " for "), unsupported ? 2u : 0u)
            << log.text();
        if (unsupported) {
            EXPECT_TRUE(log.contains("attributes = Tq,R,N")) << log.text();
        }
    }
}

TEST_F(QuorlDispatchTest, WritesTryTheSettersInOrderThenTheStore) {
    struct Case {
        const char* script;
        const char* selector; // null: no method is called
        std::vector<Value> args;
    };
    // null and undefined both reach a setter as nil. zIndex is truncated to the integer 3, and '3'
    // becomes 3. setFrame:withObject: takes two arguments, and the missing second one is nil.
    // other has no setter, so it goes to the store.
    const Case cases[] = {
        {"w.frame = 1", "setFrame:withObject:", {Value(1.0), Value()}},
        {"w.color = 'red'", "setColor:", {Value("red")}},
        {"w.color = null", "setColor:", {Value()}},
        {"w.color = undefined", "setColor:", {Value()}},
        {"w.zIndex = 3.9", "setZIndex:", {Value(3)}},
        {"w.zIndex = '3'", "setZIndex:", {Value(3)}},
        {"w.other = 5", nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        bindFresh();
        script.eval(c.script);
        auto calls = widget->calls();
        if (!c.selector) {
            EXPECT_TRUE(calls.empty());
            EXPECT_TRUE(sameShape(widget->stored("other"), Value(5.0)));
            continue;
        }
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].selector, c.selector);
        ASSERT_EQ(calls[0].args.size(), c.args.size());
        for (size_t i = 0; i < c.args.size(); ++i) {
            EXPECT_TRUE(sameShape(calls[0].args[i], c.args[i]))
                << "argument " << i << ": " << calls[0].args[i].description();
        }
        if (std::string(c.selector) == "setZIndex:") {
            // The number reaches the setter as an integer kind, 'i', not as a double.
            EXPECT_EQ(calls[0].args[0].numberType(), 'i');
        }
        // The execution context is cleared after a write, as after a read.
        EXPECT_EQ(widget->executionContext(), nullptr);
    }
}

TEST_F(QuorlDispatchTest, NativeFailuresBecomeScriptErrors) {
    // A native exception's reason becomes the message of an Error. Any other thrown type becomes
    // the message "unknown native exception", and a method missing for the given number of
    // arguments raises "invalid method".
    const ReadCase cases[] = {
        {"a native exception gives an Error with its reason",
         "try { w.fail(); 'no error' } catch (e) { [e instanceof Error, e.name, e.message] }",
         list({Value(true), Value("Error"), Value("the native call failed")})},
        {"any other exception gives an Error too",
         "try { w.failOddly(); 'no error' } catch (e) { [e instanceof Error, e.message] }",
         list({Value(true), Value("unknown native exception")})},
        {"a getter that throws", "try { w.explode; 'no error' } catch (e) { e.message }",
         Value("the getter failed")},
        {"a missing method", "try { w.setTitle(1, 2); 'no error' } catch (e) { e.message }",
         Value("invalid method 'setTitle:'")},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        bindFresh();
        Value result = script.eval(c.script);
        EXPECT_TRUE(sameShape(result, c.expected)) << "got " << result.description();
    }
    // The script thread is unharmed.
    EXPECT_TRUE(sameShape(script.eval("1 + 1"), Value(2.0)));
}

// propercase with offset 0 raises the first code point's case; with offset 3 it drops a three-byte
// prefix and lowers the next code point. The cases cover code points of two, three and four bytes,
// and kana, which has no case and stays as it is. The simple mapping leaves ß alone.
TEST(QuorlNames, PropercaseAndPropertyParts) {
    EXPECT_EQ(QuorlObject::propercase("title", 0), "Title");
    EXPECT_EQ(QuorlObject::propercase("zIndex", 0), "ZIndex");
    EXPECT_EQ(QuorlObject::propercase("x", 0), "X");
    EXPECT_EQ(QuorlObject::propercase("getTitle", 3), "title");
    EXPECT_EQ(QuorlObject::propercase("getX", 3), "x");
    // The first character is a code point: two, three and four bytes, and one without a case.
    EXPECT_EQ(QuorlObject::propercase("getÉtat", 3), "état");
    EXPECT_EQ(QuorlObject::propercase("état", 0), "État");
    EXPECT_EQ(QuorlObject::propercase("setẞig", 3), "ßig");
    EXPECT_EQ(QuorlObject::propercase("\U00010428x", 0), "\U00010400x");
    EXPECT_EQ(QuorlObject::propercase("setなまえ", 3), "なまえ");
    // A simple mapping: "ß" would become "SS" under the full one.
    EXPECT_EQ(QuorlObject::propercase("ßa", 0), "ßa");
    // propertyGetterSetterKey drops a set or get prefix and lowers the next letter.
    EXPECT_EQ(QuorlObject::propertyGetterSetterKey("setFooBar"), "fooBar");
    EXPECT_EQ(QuorlObject::propertyGetterSetterKey("getFooBar"), "fooBar");
    // A name with nothing after its prefix, or an empty name, throws NativeException.
    EXPECT_THROW(QuorlObject::propercase("get", 3), NativeException);
    EXPECT_THROW(QuorlObject::propertyGetterSetterKey("set"), NativeException);
    EXPECT_THROW(QuorlObject::propercase("", 0), NativeException);
}

} // namespace
} // namespace zy::test
