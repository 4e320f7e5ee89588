/*
 * Tests for Value and the Array, Dictionary and Data objects it holds. They cover the three
 * distinct empty states, number type codes kept from construction, clamped integer readings of
 * doubles, and the split between equals (by content) and same (identity for objects, matching code
 * for numbers). They also cover dictionary insertion order and its look-up index for large sizes,
 * and the description text of each kind.
 */
#include "platform/base/Value.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace zy {
namespace {

TEST(Value, NilNullAndUndefinedStayApart) {
    // Nil, null and undefined each equal only their own kind, though isNothing holds for all
    // three, and nil and null describe differently.
    Value nil, null = Value::null(), undefined = Value::undefined();
    EXPECT_TRUE(nil.isNil());
    EXPECT_TRUE(null.isNull());
    EXPECT_TRUE(undefined.isUndefined());
    EXPECT_FALSE(nil.equals(null));
    EXPECT_FALSE(null.equals(undefined));
    EXPECT_FALSE(nil.same(undefined));
    EXPECT_TRUE(null.equals(Value::null()));
    EXPECT_TRUE(nil.isNothing() && null.isNothing() && undefined.isNothing());
    EXPECT_EQ(nil.description(), "(null)");
    EXPECT_EQ(null.description(), "<null>");
    auto array = Array::create({Value::null(), Value::undefined(), Value()});
    EXPECT_TRUE(array->at(0).isNull());
    EXPECT_TRUE(array->at(1).isUndefined());
    EXPECT_TRUE(array->at(2).isNil());
}

TEST(Value, NumbersKeepTheirTypeCode) {
    struct Case {
        Value value;
        char code;
        double asDouble;
    } cases[] = {
        {Value(true), 'c', 1},
        {Value(false), 'c', 0},
        {Value(7), 'i', 7},
        {Value(7L), 'l', 7},
        {Value(7LL), 'q', 7},
        {Value(7ULL), 'Q', 7},
        {Value(1.5f), 'f', 1.5},
        {Value(2.25), 'd', 2.25},
        {Value::number(3.9, 'i'), 'i', 3},
        {Value::number(2, 'c'), 'c', 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.value.numberType(), c.code) << c.value.description();
        EXPECT_DOUBLE_EQ(c.value.toDouble(), c.asDouble) << c.value.description();
    }
    EXPECT_TRUE(Value(true).isBoolean());
    EXPECT_FALSE(Value(1).isBoolean());
}

TEST(Value, IntegerReadingsAreDefinedForAnyDouble) {
    // NaN reads as 0 and false, infinities and out-of-range doubles clamp to the type's limits, a
    // negative read as unsigned gives 0, and fractions truncate toward zero, -2.7 to -2.
    double nan = std::numeric_limits<double>::quiet_NaN();
    double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(Value(nan).toInt64(), 0);
    EXPECT_EQ(Value(nan).toInt(), 0);
    EXPECT_FALSE(Value(nan).toBool());
    EXPECT_EQ(Value(inf).toInt64(), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(Value(-inf).toInt64(), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(Value(1e300).toInt(), std::numeric_limits<int>::max());
    EXPECT_EQ(Value(-1e300).toInt(), std::numeric_limits<int>::min());
    EXPECT_EQ(Value(-3.0).toUInt64(), 0u);
    EXPECT_EQ(Value(-2.7).toInt64(), -2);
    EXPECT_EQ(Value("12").toInt(), 0) << "text is not a number";
    EXPECT_EQ(Value::number(nan, 'i').toInt64(), 0);
}

TEST(Value, IdentityDiffersFromEquality) {
    auto a = Array::create({Value(1), Value("x")});
    auto b = Array::create({Value(1), Value("x")});
    EXPECT_TRUE(Value(a).equals(Value(b)));
    EXPECT_FALSE(Value(a).same(Value(b)));
    EXPECT_TRUE(Value(a).same(Value(a)));

    // Numbers are equal by value across type codes, the same only with the same code.
    EXPECT_TRUE(Value(1).equals(Value(1.0)));
    EXPECT_TRUE(Value(true).equals(Value(1)));
    EXPECT_FALSE(Value(1).same(Value(1.0)));
    EXPECT_TRUE(Value(1).same(Value(1)));

    auto d1 = Dictionary::create({{"a", Value(1)}, {"b", Value(a)}});
    // Keys in a different order, 1 against 1.0, and two equal but distinct arrays still compare
    // equal; an extra nil-valued key breaks equality.
    auto d2 = Dictionary::create({{"b", Value(b)}, {"a", Value(1.0)}});
    EXPECT_TRUE(Value(d1).equals(Value(d2))) << "order does not matter for equality";
    d2->set("c", Value());
    EXPECT_FALSE(Value(d1).equals(Value(d2)));

    EXPECT_TRUE(Value(Date{1.5}).equals(Value(Date{1.5})));
    EXPECT_TRUE(Value(Data::create("ab")).equals(Value(Data::create("ab"))));
    EXPECT_FALSE(Value(Data::create("ab")).same(Value(Data::create("ab"))));
    // A string never equals a number, even with the same digits.
    EXPECT_FALSE(Value("1").equals(Value(1)));
}

TEST(Value, CollectionsKeepTheirKindThroughAnyPointerType) {
    RefPtr<Dictionary> dictionary = Dictionary::create({{"a", Value(1)}});
    RefPtr<Array> array = Array::create({Value(1)});
    // The Data goes in through a plain Object pointer and Value still recognizes it; an empty
    // RefPtr becomes nil.
    RefPtr<Object> data(Data::create("x").ptr());
    EXPECT_TRUE(Value(dictionary).isDictionary());
    EXPECT_TRUE(Value(array).isArray());
    EXPECT_TRUE(Value(data).isData());
    EXPECT_TRUE(Value(RefPtr<Object>(array.get())).same(Value(array)));
    EXPECT_TRUE(Value(RefPtr<Dictionary>()).isNil());
}

TEST(Value, DictionariesKeepInsertionOrder) {
    auto d = Dictionary::create();
    d->set("zebra", Value(1));
    d->set("apple", Value(2));
    d->set("mango", Value(3));
    d->set("zebra", Value(4)); // replacing keeps the place
    EXPECT_EQ(d->keys(), (std::vector<std::string>{"zebra", "apple", "mango"}));
    EXPECT_EQ(d->get("zebra").toInt(), 4);
    EXPECT_TRUE(d->remove("apple"));
    EXPECT_FALSE(d->remove("apple"));
    EXPECT_EQ(d->keys(), (std::vector<std::string>{"zebra", "mango"}));
    EXPECT_EQ(d->get("mango").toInt(), 3);
    EXPECT_TRUE(d->get("apple").isNil());
    d->set("apple", Value(5));
    // A key removed and set again goes to the end, unlike a replaced one.
    EXPECT_EQ(d->keys().back(), "apple");
}

// Past a handful of keys look-ups go through an index, which must follow every change.
TEST(Value, LargeDictionariesFindEveryKeyAfterChanges) {
    auto d = Dictionary::create();
    auto key = [](int i) { return "a key long enough to live on the heap " + std::to_string(i); };
    for (int i = 0; i < 200; ++i)
        d->set(key(i), Value(i));
    d->set(key(7), Value(-7)); // replaced in place
    // Removes every third key from 0, which is 67 keys (0, 3, … 198).
    for (int i = 0; i < 200; i += 3)
        EXPECT_TRUE(d->remove(key(i)));
    EXPECT_FALSE(d->remove(key(0)));
    d->set(key(0), Value(1000));
    // The copy is taken before clear and must keep its own entries and look-ups afterwards.
    auto copy = d->copy();
    d->clear();
    EXPECT_TRUE(d->get(key(1)).isNil());
    // 200 keys, less 67 removed, plus key 0 set again gives 134, with key 1 now first and key 0
    // last.
    EXPECT_EQ(copy->size(), 200u - 67u + 1u);
    EXPECT_EQ(copy->keys().front(), key(1));
    EXPECT_EQ(copy->keys().back(), key(0));
    for (int i = 1; i < 200; ++i) {
        const Value* found = copy->find(key(i));
        if (i % 3 == 0) {
            EXPECT_EQ(found, nullptr) << i;
        } else {
            ASSERT_NE(found, nullptr) << i;
            EXPECT_EQ(found->toInt(), i == 7 ? -7 : i);
        }
    }
    EXPECT_EQ(copy->get(key(0)).toInt(), 1000);
    EXPECT_TRUE(copy->get("absent").isNil());
}

TEST(Value, Descriptions) {
    // Whole doubles print without a fraction, 3.0 as "3". The string with a space is quoted inside
    // the array, while the one-word dictionary value is not. Date{-86400.5} is one day and half a
    // second before the epoch, shown as the second before. NaN and out-of-range dates print
    // "Invalid Date".
    struct Case {
        Value value;
        const char* text;
    } cases[] = {
        {Value(3), "3"},
        {Value(2.5), "2.5"},
        {Value(3.0), "3"},
        {Value(0.1), "0.1"},
        {Value(true), "1"},
        {Value("plain"), "plain"},
        {Value(Array::create({Value(1), Value("two words")})), "(\n    1,\n    \"two words\"\n)"},
        {Value(Dictionary::create({{"key", Value("v")}})), "{\n    key = v;\n}"},
        {Value(Data::create(std::vector<uint8_t>{0x0a, 0x1b, 0x2c, 0x3d, 0xff})), "<0a1b2c3d ff>"},
        {Value(Date{0}), "1970-01-01 00:00:00 +0000"},
        {Value(Date{-86400.5}), "1969-12-30 23:59:59 +0000"},
        {Value(Date{std::nan("")}), "Invalid Date"},
        {Value(Date{1e300}), "Invalid Date"},
        {Value(Date{-1e300}), "Invalid Date"},
        {Value(Exception{"org.vuvudidizerid", "bad"}), "org.vuvudidizerid: bad"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value.description(), c.text);
    EXPECT_EQ(Value(Array::create()).typeName(), "Array");
    EXPECT_EQ(Value(true).typeName(), "Boolean");
}

} // namespace
} // namespace zy
