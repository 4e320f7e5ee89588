/*
 * Registers three test classes with the shared class registry and checks how it describes and
 * builds them. RegShape exposes its getters as properties and its member functions under selector
 * strings, RegSquare derives from it and registers only its own "sides" method, and RegModule
 * registers nothing but a kind flag. The tests look classes up by name and walk the superclass
 * chain. They read property attribute prefixes and method return codes, and invoke methods on
 * objects built by the registered default factories. They also check that kind flags, a factory
 * and the requested base type each gate make(). Every test relies on the registrations below being
 * in place before it runs.
 */
#include "platform/base/ClassRegistry.h"

#include <gtest/gtest.h>

namespace zy {

// Kind flags of this test's own: the registry only keeps and matches the bits.
enum TestKind : ClassKinds { KindModule = 1 << 0, KindProxy = 1 << 1, KindView = 1 << 2 };

namespace {

// Each getter returns a fixed value, so a test can tell that an invoked getter or method reached
// this object and that its result kept its C++ type.
class RegShape : public Object {
    ZY_OBJECT(RegShape, Object)
public:
    double area() const { return 12.5; }
    float ratio() const { return 0.5f; }
    int sides() const { return 4; }
    long serial() const { return 99; }
    bool filled() const { return true; }
    Value label() const { return Value("shape"); }
    // Echoes the argument's description, so a test can see what the invoker passed; with no
    // arguments it yields "args:(null)".
    Value describe(const Value& args) { return Value("args:" + args.description()); }
    // Takes two arguments so the invoke test can pass it one or three and see how a count mismatch
    // is filled or dropped.
    void setTitleWithObject(const Value& title, const Value& extra) {
        m_title = title.stringOr();
        m_extra = extra;
    }
    void reset() { m_title.clear(); }
    long long big() const { return 1LL << 40; }
    std::string m_title;
    Value m_extra;
};

// Shadows the inherited sides() with 40 against 4, so a lookup by selector shows which entry it
// reached.
class RegSquare : public RegShape {
    ZY_OBJECT(RegSquare, RegShape)
public:
    int sides() const { return 40; }
};

class RegModule : public Object {
    ZY_OBJECT(RegModule, Object)
};

} // namespace

// "filled" is registered both as a property and as a method, and only this class is tagged
// KindProxy; defaultFactory is what lets create() and make() build it.
ZY_REGISTER_CLASS(RegShape, [](ClassBuilder<RegShape>& c) {
    c.property("area", &RegShape::area)
        .property("ratio", &RegShape::ratio)
        .property("sides", &RegShape::sides)
        .property("serial", &RegShape::serial)
        .property("filled", &RegShape::filled)
        .property("label", &RegShape::label)
        .method("describe:", &RegShape::describe)
        .method("setTitle:withObject:", &RegShape::setTitleWithObject)
        .method("reset", &RegShape::reset)
        .method("big", &RegShape::big)
        .method("filled", &RegShape::filled)
        .kind(KindProxy)
        .defaultFactory();
})
ZY_REGISTER_CLASS(RegSquare,
                  [](ClassBuilder<RegSquare>& c) { c.method("sides", &RegSquare::sides).defaultFactory(); })
ZY_REGISTER_CLASS(RegModule, [](ClassBuilder<RegModule>& c) { c.kind(KindModule).defaultFactory(); })

namespace {

TEST(ClassRegistry, MethodsAreFoundByExactSelectorAlongTheSuperclassChain) {
    const ClassInfo* square = ClassRegistry::shared().find("RegSquare");
    ASSERT_NE(square, nullptr);
    EXPECT_EQ(square->superclass()->name(), "RegShape");
    EXPECT_EQ(square->superclass()->superclass()->name(), "Object");
    // Object is the root: its superclass is null, three steps up from RegSquare.
    EXPECT_EQ(square->superclass()->superclass()->superclass(), nullptr);

    // Selectors must match exactly, colons and case included: a missing colon, a prefix of a
    // longer selector, a capitalized name, the empty string and names never registered all give
    // null.
    struct Case {
        const char* selector;
        bool found;
        int argCount;
        char returnType;
    } cases[] = {
        {"describe:", true, 1, '@'}, {"setTitle:withObject:", true, 2, 'v'},
        {"reset", true, 0, 'v'},     {"big", true, 0, 'q'},
        {"filled", true, 0, 'c'},    {"sides", true, 0, 'i'},
        {"describe", false, 0, 0},   {"setTitle:", false, 0, 0},
        {"Describe:", false, 0, 0},  {"", false, 0, 0},
        {"dealloc", false, 0, 0},    {"release", false, 0, 0},
    };
    for (const Case& c : cases) {
        const MethodInfo* m = square->method(c.selector);
        EXPECT_EQ(m != nullptr, c.found) << c.selector;
        if (!m || !c.found) continue;
        EXPECT_EQ(m->argCount, c.argCount) << c.selector;
        EXPECT_EQ(m->returnType, c.returnType) << c.selector;
    }
    // The subclass's own method wins over the inherited property getter.
    auto square1 = square->create();
    // The call gets no arguments (null pointer, count 0); 40 rather than RegShape's property value
    // of 4 is expected.
    EXPECT_EQ(square->method("sides")->invoke(*square1, nullptr, 0).toInt(), 40);
}

TEST(ClassRegistry, DeclaredPropertiesCarryTheirTypeCodes) {
    const ClassInfo* shape = ClassRegistry::shared().find("RegShape");
    ASSERT_NE(shape, nullptr);
    struct Case {
        const char* name;
        const char* prefix;
    } cases[] = {{"area", "Td"},   {"ratio", "Tf"},  {"sides", "Ti"},
                 {"serial", "Tl"}, {"filled", "Tc"}, {"label", "T@"}};
    for (const Case& c : cases) {
        const PropertyInfo* p = shape->property(c.name);
        ASSERT_NE(p, nullptr) << c.name;
        // rfind at position 0 only matches at the start, so this checks that attributes begin with
        // "T" and the property's type code.
        EXPECT_EQ(p->attributes.rfind(c.prefix, 0), 0u) << c.name << " " << p->attributes;
    }
    EXPECT_EQ(shape->property("nothing"), nullptr);
    // Inherited by subclasses.
    EXPECT_NE(ClassRegistry::shared().find("RegSquare")->property("area"), nullptr);

    auto object = shape->create();
    // valueForKey goes through the registered getter: the double keeps code 'd' and the bool comes
    // back as a Boolean, not a plain number.
    Value area = object->valueForKey("area");
    EXPECT_EQ(area.numberType(), 'd');
    EXPECT_DOUBLE_EQ(area.toDouble(), 12.5);
    Value filled = object->valueForKey("filled");
    EXPECT_TRUE(filled.isBoolean());
    EXPECT_TRUE(filled.toBool());
}

TEST(ClassRegistry, InvokingConvertsArgumentsAndFillsMissingOnesWithNil) {
    auto object = ClassRegistry::shared().find("RegShape")->create();
    auto& shape = static_cast<RegShape&>(*object);
    const MethodInfo* setter = object->classInfo().method("setTitle:withObject:");
    Value one[] = {Value("hello")};
    // One value for a two-argument method: the missing second argument arrives as nil.
    setter->invoke(*object, one, 1);
    EXPECT_EQ(shape.m_title, "hello");
    EXPECT_TRUE(shape.m_extra.isNil());

    Value three[] = {Value("a"), Value(2), Value(3)};
    // With three values the third is not used and the second becomes the extra.
    setter->invoke(*object, three, 3);
    EXPECT_EQ(shape.m_extra.toInt(), 2);

    // No arguments at all: describe: receives nil, whose description is "(null)".
    Value r = object->classInfo().method("describe:")->invoke(*object, nullptr, 0);
    EXPECT_EQ(r.string(), "args:(null)");
}

TEST(ClassRegistry, KindFlagsLimitWhatANameCanMake) {
    auto& registry = ClassRegistry::shared();
    EXPECT_NE(registry.find("RegModule", KindModule), nullptr);
    EXPECT_EQ(registry.find("RegModule", KindProxy), nullptr);
    EXPECT_NE(registry.find("RegShape", KindProxy), nullptr);
    // A mask of several kinds still fails when none of them is one the class was registered with.
    EXPECT_EQ(registry.find("RegShape", KindModule | KindView), nullptr);
    // Kinds are not inherited: a subclass is only what it was registered as.
    EXPECT_EQ(registry.find("RegSquare", KindProxy), nullptr);
    EXPECT_EQ(registry.find("NoSuchClass"), nullptr);
    EXPECT_EQ(registry.find("NoSuchClass", KindModule), nullptr);
    // Object has no factory registered here, so canCreate is false and create returns null.
    EXPECT_FALSE(registry.find("Object")->canCreate());
    EXPECT_EQ(registry.find("Object")->create(), nullptr);
}

TEST(ClassRegistry, MakingByNameChecksKindFactoryAndBase) {
    auto& registry = ClassRegistry::shared();
    RefPtr<RegShape> shape = registry.make<RegShape>("RegShape", KindProxy);
    ASSERT_TRUE(shape);
    EXPECT_EQ(shape->className(), "RegShape");
    // A mask with several bits passes when any one of them is the class's kind.
    EXPECT_TRUE(registry.make<Object>("RegModule", KindModule | KindView));
    // When kind, factory and base all pass, findMakeable gives the same ClassInfo as a plain find.
    EXPECT_EQ(registry.findMakeable("RegModule", KindModule, Object::staticClassInfo()),
              registry.find("RegModule"));

    struct Case {
        const char* name;
        ClassKinds kinds;
        const char* why;
    } refused[] = {
        {"RegShape", KindModule, "registered as another kind"},
        {"RegSquare", KindProxy, "kinds are not inherited"},
        {"Object", AnyKind, "no factory"},
        {"NoSuchClass", AnyKind, "no such class"},
        {"RegModule", 0, "no kind asked for matches none"},
    };
    for (const Case& c : refused)
        EXPECT_FALSE(registry.make<Object>(c.name, c.kinds)) << c.name << ": " << c.why;
    // The class must also be the base asked for.
    EXPECT_FALSE(registry.make<RegShape>("RegModule", KindModule));
    EXPECT_FALSE(registry.make<RegSquare>("RegShape", KindProxy));
    // AnyKind skips the kind check only.
    RefPtr<RegShape> square = registry.make<RegShape>("RegSquare", AnyKind);
    ASSERT_TRUE(square);
    EXPECT_EQ(square->className(), "RegSquare");
}

TEST(ClassRegistry, ObjectsKnowTheirClass) {
    auto square = ClassRegistry::shared().find("RegSquare")->create();
    EXPECT_EQ(square->className(), "RegSquare");
    EXPECT_TRUE(square->isKindOf(RegShape::staticClassInfo()));
    EXPECT_FALSE(square->isKindOf(RegModule::staticClassInfo()));
    EXPECT_TRUE(square->respondsTo("describe:"));
    EXPECT_FALSE(square->respondsTo("describe"));
    // The default description is the class name in angle brackets.
    EXPECT_EQ(square->description(), "<RegSquare>");
}

} // namespace
} // namespace zy
