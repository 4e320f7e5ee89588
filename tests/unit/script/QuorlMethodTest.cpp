// Native methods called as script functions, by method type and return type.
#include "QuorlTestSupport.h"

#include "ValueBuilders.h"
#include "platform/base/Log.h"

namespace zy::test {
namespace {

// Each case gets a new widget that already stores a title, so the recorded calls and the stored
// value come from that case only. The cases show that the method type and the native parameter
// count decide what reaches the widget, not the script arguments alone. For example, "ping:" with
// count 0 and arguments [1] still records nil and returns "nil", and a two-argument setter given
// [1] records 1 and nil.
TEST(QuorlMethodTypes, EachTypeCallsTheTargetItsOwnWay) {
    struct Case {
        const char* name;
        const char* selector;
        // The parameter count passed to create. The "isReady" case gives 1, yet the selector has
        // no colon, so the widget records nothing.
        int argcount;
        MethodType type;
        const char* propertyName;
        RefPtr<Array> arguments;
        const char* called; // the selector the widget records, or null
        // The arguments the widget records, compared with sameShape. A list(...) entry means the
        // whole script array was passed, not one of its elements.
        std::vector<Value> calledWith;
        Value result;
    };
    const Case cases[] = {
        {"a setter with one argument gets the argument itself",
         "setColor:",
         1,
         MethodSetter,
         "",
         args({Value("x")}),
         "setColor:",
         {Value("x")},
         Value()},
        {"a setter with two arguments gets the array",
         "setColor:",
         1,
         MethodSetter,
         "",
         args({Value("a"), Value("b")}),
         "setColor:",
         {list({Value("a"), Value("b")})},
         Value()},
        {"a setter given null gets nil",
         "setColor:",
         1,
         MethodSetter,
         "",
         args({Value::null()}),
         "setColor:",
         {Value()},
         Value()},
        {"a setter given nothing gets nil",
         "setColor:",
         1,
         MethodSetter,
         "",
         nullptr,
         "setColor:",
         {Value()},
         Value()},
        {"a two-argument setter gets both, a missing one as nil",
         "setFrame:withObject:",
         2,
         MethodSetter,
         "",
         args({Value(1)}),
         "setFrame:withObject:",
         {Value(1), Value()},
         Value()},
        {"a two-argument setter turns null into nil",
         "setFrame:withObject:",
         2,
         MethodSetter,
         "",
         args({Value::null(), Value(2)}),
         "setFrame:withObject:",
         {Value(), Value(2)},
         Value()},
        {"a getter gets the argument array",
         "echo:",
         1,
         MethodGetter,
         "",
         args({Value(5)}),
         "echo:",
         {list({Value(5)})},
         Value(5)},
        {"a getter without a parameter is called without one",
         "isReady",
         1,
         MethodGetter,
         "",
         args({Value(5)}),
         nullptr,
         {},
         Value(true)},
        {"a call with no arguments passes nil",
         "ping:",
         1,
         MethodCall,
         "",
         nullptr,
         "ping:",
         {Value()},
         Value("nil")},
        {"a call passes the argument array",
         "ping:",
         1,
         MethodCall,
         "",
         args({Value(1)}),
         "ping:",
         {list({Value(1)})},
         Value("array")},
        {"a call that takes no script arguments passes none",
         "ping:",
         0,
         MethodCall,
         "",
         args({Value(1)}),
         "ping:",
         {Value()},
         Value("nil")},
        {"named arguments pass the name and the array",
         "named:args:",
         1,
         MethodNamedArgs,
         "nm",
         args({Value(1)}),
         "named:args:",
         {Value("nm"), list({Value(1)})},
         Value("nm")},
        {"a property read reads the store",
         "title:",
         0,
         MethodPropertyGet,
         "title",
         nullptr,
         nullptr,
         {},
         Value("stored title")},
    };
    // One context and delegate serve every case. The delegate is attached before any method is
    // created.
    Ref<QuorlTestDelegate> delegate = QuorlTestDelegate::create();
    Ref<QuorlContext> context = QuorlContext::create();
    context->setDelegate(delegate.ptr());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ref<QuorlTestWidget> widget = QuorlTestWidget::create();
        widget->store("title", Value("stored title"));
        Ref<QuorlMethod> method =
            QuorlMethod::create(widget, c.selector, c.argcount, c.type, c.propertyName, context.get());
        // The arguments may be a null RefPtr, as in the "given nothing" cases, which still record
        // a single nil.
        Value result = method->call(c.arguments);
        EXPECT_TRUE(sameShape(result, c.result)) << "got " << result.description();
        auto calls = widget->calls();
        // A null selector means the native side records nothing. This covers the parameterless
        // getter and the property read, which goes to the store instead.
        if (!c.called) {
            EXPECT_TRUE(calls.empty());
            continue;
        }
        // An ASSERT failure inside the loop returns from the whole test, so the cases after it are
        // not run.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].selector, c.called);
        ASSERT_EQ(calls[0].args.size(), c.calledWith.size());
        for (size_t i = 0; i < c.calledWith.size(); ++i) {
            EXPECT_TRUE(sameShape(calls[0].args[i], c.calledWith[i]))
                << "argument " << i << ": " << calls[0].args[i].description();
        }
    }
}

TEST(QuorlMethodTypes, PropertyWritesAndFactories) {
    Ref<QuorlTestDelegate> delegate = QuorlTestDelegate::create();
    Ref<QuorlContext> context = QuorlContext::create();
    context->setDelegate(delegate.ptr());
    Ref<QuorlTestWidget> widget = QuorlTestWidget::create();

    // A property write with one argument stores it and gives the method itself.
    Ref<QuorlMethod> setTitle =
        QuorlMethod::create(widget, "setTitle:", 1, MethodPropertySet, "title", context.get());
    // A one-argument property write returns the QuorlMethod itself, not a value taken from the
    // widget.
    Value self = setTitle->call(args({Value("T")}));
    EXPECT_EQ(self.object(), setTitle.ptr());
    EXPECT_TRUE(sameShape(widget->stored("title"), Value("T")));
    // A null argument is stored as null. The key stays present and is not erased.
    setTitle->call(args({Value::null()}));
    EXPECT_TRUE(sameShape(widget->stored("title"), Value::null()));
    // With any other count it ends at the selector, which the target lacks.
    try {
        setTitle->call(args({Value("a"), Value("b")}));
        ADD_FAILURE() << "no exception";
    } catch (const NativeException& e) {
        // This name differs from the one the widget's own fail: throws. The error therefore comes
        // from the method wrapper, not from native code.
        EXPECT_EQ(e.name(), "org.vuvudidizerid.quorl");
        EXPECT_EQ(e.reason(), "invalid method 'setTitle:'");
    }

    // A factory gets the arguments, its name and the bridge.
    Ref<QuorlMethod> factory = QuorlMethod::create(widget, "createProxy:forName:context:", 2, MethodFactory,
                                                   "createButton", context.get());
    // One script argument reaches a factory declared with count 2. It arrives wrapped in an array,
    // as the check on args[0] shows.
    Value made = factory->call(args({Value("first")}));
    auto* proxy = made.objectAs<QuorlTestProxy>();
    ASSERT_NE(proxy, nullptr);
    EXPECT_TRUE(sameShape(proxy->stored("name"), Value("createButton")));
    auto call = widget->lastCall("createProxy:forName:context:");
    ASSERT_TRUE(call);
    EXPECT_TRUE(sameShape(call->args[0], list({Value("first")})));
    // The third argument is the delegate set on the context, not the context itself. The cast
    // makes both sides the same pointer type.
    EXPECT_EQ(call->args[2].object(), static_cast<Object*>(delegate.ptr()));
}

// "nope:" is not registered. The others are registered on the widget but still rejected, with the
// same reason text. The empty call list afterwards shows that rejection happens before any widget
// method runs.
TEST(QuorlMethodTypes, MissingAndInternalMethodsAreInvalid) {
    Ref<QuorlContext> context = QuorlContext::create();
    Ref<QuorlTestWidget> widget = QuorlTestWidget::create();
    for (const char* selector : {"nope:", "contextShutdown:", "_underscored:", "initWithThing:", "destroy"}) {
        SCOPED_TRACE(selector);
        Ref<QuorlMethod> method = QuorlMethod::create(widget, selector, 1, MethodCall, "", context.get());
        try {
            method->call(args({Value(1)}));
            ADD_FAILURE() << "no exception";
        } catch (const NativeException& e) {
            EXPECT_EQ(e.reason(), std::string("invalid method '") + selector + "'");
        }
    }
    EXPECT_TRUE(widget->calls().empty());
    // A method on no target at all.
    Ref<QuorlMethod> orphan = QuorlMethod::create(nullptr, "ping:", 1, MethodCall, "", context.get());
    // A method without a target throws even with no arguments. Only the exception type is checked
    // here, not its reason.
    EXPECT_THROW(orphan->call(nullptr), NativeException);
}

// typeof shows how each native return type is converted. A character-returning method arrives as a
// boolean, and a null object arrives as null, for which typeof gives "object". Powers of two up to
// 2^60 are exact doubles, so equality holds.
TEST(QuorlMethodTypes, ReturnTypesReachTheScriptByTheirTypeCode) {
    struct Case {
        const char* call;
        const char* type;
        Value value;
    };
    const Case cases[] = {
        {"flag", "boolean", Value(true)},
        {"letter", "boolean", Value(true)},
        {"integer", "number", Value(-3.0)},
        {"longValue", "number", Value(static_cast<double>(1LL << 40))},
        {"quad", "number", Value(static_cast<double>(1LL << 50))},
        {"unsignedQuad", "number", Value(static_cast<double>(1ULL << 60))},
        {"single", "number", Value(1.5)},
        {"precise", "number", Value(0.1)},
        {"nothing", "object", Value::null()},
    };
    ScriptThread script;
    script.bind("w", QuorlTestWidget::create());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        std::string call = std::string("w.") + c.call + "()";
        // The call text appears twice in the array literal, so each method runs twice per case.
        // The first result gives the type and the second gives the value.
        Value result = script.eval("[typeof " + call + ", " + call + "]");
        EXPECT_TRUE(sameShape(result, list({Value(c.type), c.value}))) << "got " << result.description();
    }
}

// resultOf is called directly with a return-type code that its table does not handle. The native
// value 5 is dropped and the result is nil.
TEST(QuorlMethodTypes, AReturnTypeOutsideTheTableIsLoggedAndGivesNil) {
    Ref<QuorlTestWidget> widget = QuorlTestWidget::create();
    MethodInfo odd;
    odd.selector = "odd:";
    odd.returnType = 'S';
    LogCapture log;
    Value result = QuorlMethod::resultOf(odd, Value(5), widget.ptr());
    EXPECT_TRUE(result.isNil());
    // The count must be exactly one, so one bad result logs a single error. That line names both
    // the target and the selector.
    EXPECT_EQ(log.count("[ERROR] unknown & unsupported primitive return type: S for target:"), 1u)
        << log.text();
    EXPECT_TRUE(log.contains("->odd:")) << log.text();
}

} // namespace
} // namespace zy::test
