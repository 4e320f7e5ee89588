// Values crossing between scripts and native code, both ways.
#include "QuorlTestSupport.h"

namespace zy::test {
namespace {

// Checks that values cross between native Value objects and script values in both directions and
// arrive in the expected native kinds. Tables of ConversionCase pair an input with the result
// expected after the crossing, compared with sameShape. Inside script.run the tests call
// QuorlObject::toValue and toID directly on the script thread. Through script.eval the same values
// also pass through evaluation results, arguments to w.echo and writes to a name of the
// QuorlTestWidget that SetUp binds. The file also covers engine collections counting outside
// bytes, hostile structures that must fail with fixed messages, and the UTF-8/UTF-16 helpers used
// by both directions.
struct ConversionCase {
    const char* name;
    // In the script-to-native table this holds the expression's source text, read back with
    // string(), rather than a value to convert.
    Value input;
    Value expected;
};

// Google Test builds a new fixture for every test, so each test gets its own ScriptThread and its
// own widget bound as w.
class QuorlConversionTest : public testing::Test {
protected:
    void SetUp() override {
        // The widget must exist before bind, which receives it as the object behind the name w.
        widget = QuorlTestWidget::create();
        script.bind("w", widget);
    }

    ScriptThread script;
    RefPtr<QuorlTestWidget> widget;
};

// Native values go into the script with toValue and come straight back with toID, and the result
// must match expected rather than the input. Some kinds change on the way: an integer returns as a
// double (42 becomes 42.0), a char returns as true, and both nil and undefined return as null.
TEST_F(QuorlConversionTest, NativeValuesRoundTripThroughTheScript) {
    // One dictionary object appears in both the input and the expected dictionaries below as the
    // nested value under "a".
    Ref<Dictionary> nested = Dictionary::create({{"c", Value("d")}});
    // 1LL << 53 is 9007199254740992, the largest integer up to which every integer is exact in a
    // double, so it returns unchanged as 9007199254740992.0. Date values hold seconds, so
    // 1700000000.123 is a time to the millisecond and -86400.5 is a day and a half-second before
    // the epoch.
    const ConversionCase cases[] = {
        {"nil becomes null", Value(), Value::null()},
        {"null stays null", Value::null(), Value::null()},
        {"undefined comes back as the null marker", Value::undefined(), Value::null()},
        {"a boolean stays a boolean", Value(true), Value(true)},
        {"false stays false", Value(false), Value(false)},
        {"a char is a boolean for scripts", Value('A'), Value(true)},
        {"an integer comes back as a number", Value(42), Value(42.0)},
        {"a double", Value(2.5), Value(2.5)},
        {"a large integer", Value(1LL << 53), Value(9007199254740992.0)},
        {"a plain string", Value("plain"), Value("plain")},
        {"an empty string", Value(""), Value("")},
        {"accented text", Value("caf\xC3\xA9"), Value("caf\xC3\xA9")},
        {"text with a NUL", Value(std::string("a\0b", 3)), Value(std::string("a\0b", 3))},
        {"text outside the Basic Multilingual Plane", Value("\xF0\x9F\x98\x80!"), Value("\xF0\x9F\x98\x80!")},
        {"an array's undefined comes back as the null marker",
         list({Value(1), Value::null(), Value::undefined(), Value("x"), list({Value(true)})}),
         list({Value(1.0), Value::null(), Value::null(), Value("x"), list({Value(true)})})},
        {"an empty array", list({}), list({})},
        {"a dictionary keeps its order and nesting",
         Value(Dictionary::create({{"b", Value(1)}, {"a", Value(nested)}, {"n", Value::null()}})),
         Value(Dictionary::create({{"b", Value(1.0)}, {"a", Value(nested)}, {"n", Value::null()}}))},
        {"a __proto__ entry stays an entry, not the object's prototype",
         Value(Dictionary::create(
             {{"__proto__", Value(Dictionary::create({{"x", Value(1)}}))}, {"y", Value(2)}})),
         Value(Dictionary::create(
             {{"__proto__", Value(Dictionary::create({{"x", Value(1.0)}}))}, {"y", Value(2.0)}}))},
        {"a date to the millisecond", Value(Date{1700000000.123}), Value(Date{1700000000.123})},
        {"a date whose milliseconds are not exact in binary", Value(Date{1.005}), Value(Date{1.005})},
        {"a date before 1970", Value(Date{-86400.5}), Value(Date{-86400.5})},
    };
    // run hands the callback the QuorlContext on the script thread, and both conversion calls need
    // its engine handle and the context together.
    script.run([&](QuorlContext& context) {
        JSContextRef ctx = context.context();
        for (const ConversionCase& c : cases) {
            // SCOPED_TRACE adds the case name to every failure raised inside this iteration.
            SCOPED_TRACE(c.name);
            // The script value from toValue goes straight into toID, so each case makes a single
            // crossing each way.
            Value back = QuorlObject::toID(ctx, context, QuorlObject::toValue(ctx, context, c.input));
            EXPECT_TRUE(sameShape(back, c.expected)) << "got " << back.description();
        }
    });
}

// Native objects keep their identity through a round trip, even though each crossing into the
// script makes a separate script object.
TEST_F(QuorlConversionTest, ObjectsComeBackAsThemselves) {
    Ref<QuorlTestProxy> proxy = QuorlTestProxy::create();
    Ref<Data> data = Data::create("bytes");
    script.run([&](QuorlContext& context) {
        JSContextRef ctx = context.context();
        for (Value value : {Value(proxy), Value(data)}) {
            JSValueRef first = QuorlObject::toValue(ctx, context, value);
            JSValueRef second = QuorlObject::toValue(ctx, context, value);
            // Two toValue calls on the same native object give script values that are not strictly
            // equal.
            EXPECT_FALSE(JSValueIsStrictEqual(ctx, first, second))
                << "each crossing makes a new script object";
            Value back = QuorlObject::toID(ctx, context, first);
            // same() compares identity, so toID must unwrap to the very object that went in.
            EXPECT_TRUE(back.same(value)) << back.description();
        }
    });
    // A method of a proxy passed as an argument gives native code the proxy itself.
    script.eval("w.echo(w.add)");
    auto call = widget->lastCall("echo:");
    ASSERT_TRUE(call);
    // w.add reaches echo as the widget that owns the method, not as a callback.
    EXPECT_EQ(call->args.at(0).array().at(0).object(), widget.get());
    // Each return from w.echo(w) is a new wrapper, so === gives false, yet it still exposes add as
    // a function.
    EXPECT_TRUE(sameShape(script.eval("[w.echo(w) === w, typeof w.echo(w).add]"),
                          list({Value(false), Value("function")})));
}

// A target keeping bytes alive outside the engine, as a blob does.
class BytesHolder : public Object, public QuorlTargetable {
    ZY_OBJECT(BytesHolder, Object)
public:
    // adoptRef takes over the new object's first reference.
    static Ref<BytesHolder> create(std::shared_ptr<const std::string> bytes) {
        return adoptRef(new BytesHolder(std::move(bytes)));
    }
    // The holder has no use for the execution context, so setting it does nothing.
    void setExecutionContext(QuorlDelegate*) override {}
    // std::exchange returns the size and leaves zero behind, so each holder reports its bytes only
    // once: the first call gives 1048576 and every later call gives 0.
    size_t takeUncountedBytes() override { return std::exchange(m_uncounted, 0); }

private:
    // Members are initialized in declaration order. m_bytes copies the shared pointer, not moves
    // it, so bytes is still valid when m_uncounted reads its size.
    explicit BytesHolder(std::shared_ptr<const std::string> bytes)
        : m_bytes(bytes), m_uncounted(bytes->size()) {}
    // The holder shares ownership of the bytes, so the test's weak_ptr expires only once the
    // holder itself is destroyed.
    std::shared_ptr<const std::string> m_bytes;
    size_t m_uncounted;
};
ZY_REGISTER_CLASS(BytesHolder, [](auto&) {})

// A script dropping one large blob after another holds few of them at a time. Its own heap
// barely grows, so without the held bytes counted the engine would not collect, and every
// blob would stay until the context ends.
TEST_F(QuorlConversionTest, BytesHeldOutsideTheEngineCountTowardsItsCollections) {
    // Enough that a collection running late on a loaded machine still leaves most collected.
    constexpr int kHolders = 400; // of a mebibyte each
    // Weak pointers watch each block of bytes without keeping it alive.
    std::vector<std::weak_ptr<const std::string>> held;
    script.run([&](QuorlContext& context) {
        for (int i = 0; i < kHolders; ++i) {
            // Each block is 1 << 20 = 1048576 bytes, so the 400 holders make 400 MiB in all.
            auto bytes = std::make_shared<const std::string>(size_t{1} << 20, 'b');
            held.push_back(bytes);
            // The converted value is thrown away at once, so only an engine collection can free
            // the holder's wrapper and with it the holder and its bytes.
            QuorlObject::toValue(context.context(), context, Value(BytesHolder::create(std::move(bytes))));
        }
    });
    // A weak pointer that has not expired means its holder still exists after the run returned.
    auto alive = std::count_if(held.begin(), held.end(), [](const auto& bytes) { return !bytes.expired(); });
    // Fewer than 200 of the 400 blocks may survive.
    EXPECT_LT(alive, kHolders / 2);
}

// Each script value arrives the same way as the result of an evaluation, as a method's argument
// and as a value written to a name.
TEST_F(QuorlConversionTest, ScriptValuesArriveAsNativeKinds) {
    // Every input here is an expression's source text. new Array(2001).join('a') joins 2001 empty
    // elements with 2000 separators, so it makes 2000 letters. A length of 1.5 reads indices 0 and
    // 1 but not 2. An arguments object has a length but no pop or concat, so it becomes a
    // dictionary.
    const ConversionCase cases[] = {
        {"a NUL inside text", Value("'a\\u0000b'"), Value(std::string("a\0b", 3))},
        {"a surrogate pair", Value("'\\uD83D\\uDE00'"), Value("\xF0\x9F\x98\x80")},
        {"a lone surrogate becomes the replacement character", Value("'x\\uD800'"), Value("x\xEF\xBF\xBD")},
        // Long texts are read by another path (written in place when all ASCII).
        {"a long ASCII text", Value("new Array(2001).join('a')"), Value(std::string(2000, 'a'))},
        {"a long ASCII text with a NUL", Value("new Array(2001).join('a') + '\\u0000b'"),
         Value(std::string(2000, 'a') + std::string("\0b", 2))},
        {"a long text ending in Latin-1", Value("new Array(2001).join('a') + '\\u00e9'"),
         Value(std::string(2000, 'a') + "\xC3\xA9")},
        {"a long text with a NUL and a lone surrogate", Value("new Array(2001).join('a') + '\\u0000\\uD800'"),
         Value(std::string(2000, 'a') + std::string("\0\xEF\xBF\xBD", 4))},
        {"a number is a double", Value("1"), Value(1.0)},
        {"a boolean is a boolean", Value("true"), Value(true)},
        {"null is the null marker", Value("null"), Value::null()},
        {"undefined is the null marker", Value("undefined"), Value::null()},
        {"holes, null and undefined in an array are the null marker", Value("[1, null, undefined, , 'x']"),
         list({Value(1.0), Value::null(), Value::null(), Value::null(), Value("x")})},
        {"a plain object becomes a dictionary", Value("({a: 1, b: [true], c: {d: 'e'}, u: undefined})"),
         Value(Dictionary::create({{"a", Value(1.0)},
                                   {"b", list({Value(true)})},
                                   {"c", Value(Dictionary::create({{"d", Value("e")}}))},
                                   {"u", Value::null()}}))},
        {"undefined deep inside", Value("({a: [[undefined], {b: undefined}]})"),
         Value(Dictionary::create(
             {{"a", list({list({Value::null()}), Value(Dictionary::create({{"b", Value::null()}}))})}}))},
        {"a Date becomes a date", Value("new Date(1700000000123)"), Value(Date{1700000000.123})},
        {"anything with a getTime function is a date", Value("({getTime: function() { return 5000; }})"),
         Value(Date{5})},
        {"an object with pop, concat and length is a list",
         Value("({pop: function() {}, concat: function() {}, length: 3, 0: 'a', 2: 'c'})"),
         list({Value("a"), Value::null(), Value("c")})},
        {"whatever values pop and concat have", Value("({pop: 1, concat: 1, length: 2})"),
         list({Value::null(), Value::null()})},
        {"a list type with them on its prototype",
         Value("(function() { function L() { this.length = 1; this[0] = 'a'; }"
               " L.prototype.pop = L.prototype.concat = function() {}; return new L(); })()"),
         list({Value("a")})},
        {"a list-like object with a length of 0 is an empty list", Value("({pop: 1, concat: 1, length: 0})"),
         list({})},
        {"a fractional length reads the index below it too",
         Value("({pop: 1, concat: 1, length: 1.5, 0: 'a', 1: 'b', 2: 'c'})"), list({Value("a"), Value("b")})},
        {"without pop it is a dictionary", Value("({concat: 1, length: 1, 0: 'a'})"),
         Value(Dictionary::create({{"0", Value("a")}, {"concat", Value(1.0)}, {"length", Value(1.0)}}))},
        {"without concat it is a dictionary", Value("({pop: 1, length: 1, 0: 'a'})"),
         Value(Dictionary::create({{"0", Value("a")}, {"pop", Value(1.0)}, {"length", Value(1.0)}}))},
        {"without length it is a dictionary", Value("({pop: 1, concat: 1, 0: 'a'})"),
         Value(Dictionary::create({{"0", Value("a")}, {"pop", Value(1.0)}, {"concat", Value(1.0)}}))},
        {"the arguments of a function are no list", Value("(function() { return arguments; })('a')"),
         Value(Dictionary::create({{"0", Value("a")}}))},
    };
    // Each expression is evaluated anew for each of the three paths, so every path converts a
    // fresh script value.
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string& expression = c.input.string();
        Value result = script.eval(expression);
        EXPECT_TRUE(sameShape(result, c.expected)) << "evaluated: " << result.description();
        script.eval("w.echo(" + expression + ")");
        auto call = widget->lastCall("echo:");
        ASSERT_TRUE(call);
        // The echo call's script arguments arrive together as an array at args[0], so the first
        // argument is element 0 of that array.
        Value argument = call->args.at(0).array().at(0);
        EXPECT_TRUE(sameShape(argument, c.expected)) << "passed: " << argument.description();
        // w.written is read back from the widget's store with stored().
        script.eval("w.written = " + expression);
        EXPECT_TRUE(sameShape(widget->stored("written"), c.expected))
            << "written: " << widget->stored("written").description();
    }

    // A function is a callback whatever else it has: every function has a length, so pop and
    // concat, its own or added to Object.prototype by a library, would make it look like a list.
    const std::pair<const char*, const char*> functions[] = {
        {"a function", "(function() {})"},
        {"a function with its own pop and concat",
         "(function() { var f = function() {}; f.pop = f.concat = function() {}; return f; })()"},
        {"a function with a getTime", "(function() { var f = function() {}; f.getTime = f; return f; })()"},
        {"a function once Object.prototype has pop and concat",
         "(Object.prototype.pop = Object.prototype.concat = function() {}, function() {})"},
    };
    // A function must become a QuorlCallback on all three paths, whatever pop, concat or getTime
    // it carries.
    for (const auto& [name, expression] : functions) {
        SCOPED_TRACE(name);
        Value function = script.eval(expression);
        EXPECT_NE(function.objectAs<QuorlCallback>(), nullptr) << "evaluated: " << function.description();
        script.eval("w.echo(" + std::string(expression) + ")");
        auto call = widget->lastCall("echo:");
        ASSERT_TRUE(call);
        EXPECT_NE(call->args.at(0).array().at(0).objectAs<QuorlCallback>(), nullptr)
            << "passed: " << call->args.at(0).array().at(0).description();
        script.eval("w.written = " + std::string(expression));
        EXPECT_NE(widget->stored("written").objectAs<QuorlCallback>(), nullptr)
            << "written: " << widget->stored("written").description();
    }
    // Removes the pop and concat that the last function case added to Object.prototype, before the
    // check of a function held inside an object.
    script.eval("delete Object.prototype.pop; delete Object.prototype.concat");
    Value inObject = script.eval("({f: function() {}})");
    ASSERT_TRUE(inObject.isDictionary());
    // A function held as a dictionary entry also converts to a callback.
    EXPECT_NE(inObject.dictionary().get("f").objectAs<QuorlCallback>(), nullptr);
}

// Texts cross to native code and back. Equality and the length in UTF-16 units must survive: 3 for
// the text with a NUL, 2 for the surrogate pair, 4 for the accented word and 0 for the empty text.
TEST_F(QuorlConversionTest, TextSurvivesBothWaysThroughNativeCode) {
    Value result =
        script.eval("var texts = ['a\\u0000b', '\\uD83D\\uDE00', 'caf\\u00e9', '']; "
                    "texts.map(function(t) { var back = w.echo(t); return [back === t, back.length]; })");
    EXPECT_TRUE(sameShape(result, list({list({Value(true), Value(3.0)}), list({Value(true), Value(2.0)}),
                                        list({Value(true), Value(4.0)}), list({Value(true), Value(0.0)})})))
        << result.description();
}

// A native Exception becomes a script Error. Its name is "Error" and its message is the
// exception's reason, while the first argument appears in neither.
TEST_F(QuorlConversionTest, ExceptionsBecomeErrorObjects) {
    script.run([&](QuorlContext& context) {
        JSContextRef ctx = context.context();
        JSValueRef error =
            QuorlObject::toValue(ctx, context, Value(Exception{"org.vuvudidizerid.test", "it broke"}));
        JSObjectRef global = JSContextGetGlobalObject(ctx);
        // Storing the converted error on the global object lets the script below inspect it.
        JSObjectSetProperty(ctx, global, ScriptText("converted"), error, kJSPropertyAttributeNone, nullptr);
    });
    EXPECT_TRUE(sameShape(script.eval("[converted instanceof Error, converted.name, converted.message]"),
                          list({Value(true), Value("Error"), Value("it broke")})));
}

// After all four global constructors are replaced with functions that throw, echo still returns a
// dictionary holding an array, and w.fail still raises its own message. Neither conversion runs
// any of the replaced constructors.
TEST_F(QuorlConversionTest, ReplacedGlobalConstructorsDoNotChangeConversions) {
    Value result = script.eval("Object = function() { throw new Error('replaced Object'); };"
                               "Array = function() { throw new Error('replaced Array'); };"
                               "Date = function() { throw new Error('replaced Date'); };"
                               "Error = function() { throw new Error('replaced Error'); };"
                               "var failure; try { w.fail(); } catch (e) { failure = e.message; }"
                               "var d = w.echo({a: [1, 2]}); [d.a[1], failure]");
    EXPECT_TRUE(sameShape(result, list({Value(2.0), Value("the native call failed")})))
        << result.description();
}

// Every case ends in a thrown script error with a fixed message instead of a hang or a crash.
// Worked limits: 1000 levels of nesting exceed the 200 allowed. Twenty-five doublings of [x, x]
// starting from [1] make only 26 distinct arrays but 2^25 = 33554432 leaves, beyond the 1048576
// values allowed.
TEST_F(QuorlConversionTest, HostileValuesGiveClearErrors) {
    struct Case {
        const char* name;
        const char* script; // sets x
        const char* message;
    };
    const Case cases[] = {
        {"a cyclic object", "var x = {}; x.self = x;", "cannot convert a cyclic structure"},
        {"a cyclic array", "var x = [1]; x.push(x);", "cannot convert a cyclic structure"},
        {"a cycle through an inner object", "var x = {a: {b: []}}; x.a.b.push(x);",
         "cannot convert a cyclic structure"},
        {"an array with a huge length", "var x = []; x.length = 4294967295;",
         "cannot convert an array of 4294967295 elements"},
        {"a getter that throws", "var x = {get a() { throw new Error('boom'); }};", "boom"},
        {"an element getter that throws",
         "var x = [1]; Object.defineProperty(x, 0, {get: function() { throw new Error('bad element'); }});",
         "bad element"},
        {"a getTime that throws", "var x = {getTime: function() { throw new Error('late'); }};", "late"},
        {"a list-like object with a huge length", "var x = {pop: 1, concat: 1, length: 1e12};",
         "cannot convert an array of 1000000000000 elements"},
        {"a list-like object whose length throws",
         "var x = {pop: 1, concat: 1, get length() { throw new Error('no length'); }};", "no length"},
        {"a proxy whose has trap throws",
         "var x = new Proxy({}, {has: function() { throw new Error('no has'); }});", "no has"},
        {"deep nesting", "var x = {}; for (var i = 0; i < 1000; i++) x = {x: x};",
         "cannot convert a structure nested more than 200 levels deep"},
        {"a small value standing for an enormous one",
         "var x = [1]; for (var i = 0; i < 25; i++) x = [x, x];",
         "cannot convert more than 1048576 values at once"},
    };
    // Every hostile value goes through the same path, as an argument to w.echo, and the catch
    // returns only the error's message.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Value result =
            script.eval(std::string(c.script) + " try { w.echo(x); 'no error' } catch (e) { e.message }");
        EXPECT_TRUE(sameShape(result, Value(c.message))) << "got " << result.description();
    }

    // A native structure that contains itself fails the same way on its way into the script.
    Value result = script.eval("try { w.makeCycle(); 'no error' } catch (e) { e.message }");
    EXPECT_TRUE(sameShape(result, Value("cannot convert a cyclic structure"))) << result.description();
    // Empties the array kept under "cycle", so it no longer contains itself.
    widget->stored("cycle").array().clear();

    // Assigning a hostile value to a property fails the write with the same error.
    result = script.eval("var y = {}; y.y = y; try { w.other = y; 'no error' } catch (e) { e.message }");
    EXPECT_TRUE(sameShape(result, Value("cannot convert a cyclic structure"))) << result.description();
    // The failed write leaves nothing stored under "other".
    EXPECT_FALSE(widget->hasStored("other"));

    // After all these failures the context still evaluates scripts.
    EXPECT_TRUE(sameShape(script.eval("1 + 1"), Value(2.0)));
}

// Each UTF-8 input is turned to UTF-16 and checked, then turned back to UTF-8 and compared with
// back. In these cases each invalid byte becomes one replacement character: two for the cut pair,
// two for the overlong pair and three for the encoded surrogate.
TEST(QuorlText, UTF8AndUTF16) {
    struct Case {
        std::string utf8;
        std::u16string utf16;
        std::string back; // what the UTF-16 gives again
    };
    const Case cases[] = {
        {"plain", u"plain", "plain"},
        {"ASCII runs 0123456789abcdef\xC3\xA9 around 0123456789abcdef\xF0\x9F\x98\x80!",
         u"ASCII runs 0123456789abcdef\u00E9 around 0123456789abcdef\U0001F600!",
         "ASCII runs 0123456789abcdef\xC3\xA9 around 0123456789abcdef\xF0\x9F\x98\x80!"},
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
        {"\xF0\x9F\x98\x80", u"\U0001F600", "\xF0\x9F\x98\x80"},
        {"caf\xC3\xA9", u"caf\u00E9", "caf\xC3\xA9"},
        {"bad \xFF byte", u"bad \uFFFD byte", "bad \xEF\xBF\xBD byte"},
        {"cut \xE2\x82", u"cut \uFFFD\uFFFD", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},
        {"overlong \xC0\xAF", u"overlong \uFFFD\uFFFD", "overlong \xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate \xED\xA0\x80", u"surrogate \uFFFD\uFFFD\uFFFD",
         "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.back);
        std::u16string wide = utf16FromUTF8(c.utf8);
        EXPECT_TRUE(wide == c.utf16);
        EXPECT_EQ(utf8FromUTF16(wide.data(), wide.size()), c.back);
    }
    // A lone low surrogate and a lone high surrogate at the end each become one replacement
    // character.
    const char16_t lone[] = {u'x', 0xDC00, 0xD800};
    EXPECT_EQ(utf8FromUTF16(lone, 3), "x\xEF\xBF\xBD\xEF\xBF\xBD");

    // A long text whose encoding outgrows its length many times over, ASCII runs between.
    const std::pair<std::u16string, std::string> pieces[] = {
        {u"\u00E9", "\xC3\xA9"},
        {u"\u3042\u3042", "\xE3\x81\x82\xE3\x81\x82"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {u"0123456789abcdefghij", "0123456789abcdefghij"},
        {std::u16string(1, char16_t(0xD800)), "\xEF\xBF\xBD"},
    };
    std::u16string wide;
    std::string expected;
    // (i * 7) % 5 visits the pieces in the order 0, 2, 4, 1, 3 and then repeats, so each of the
    // five pieces appears 600 times among ASCII runs and multi-byte pieces.
    for (int i = 0; i < 3000; ++i) {
        const auto& [units, bytes] = pieces[(i * 7) % 5];
        wide += units;
        expected += bytes;
    }
    EXPECT_EQ(utf8FromUTF16(wide.data(), wide.size()), expected);
}

} // namespace
} // namespace zy::test
