/*
 * Checks how point, rectangle and range value objects turn what they are given into dimensions and
 * numbers, from native code and from scripts. The first test builds points straight from values.
 * The second boots a bridge whose preload exposes one point, one rectangle and one range as
 * Zy.UI.p, r and g, and runs expressions that read and assign their fields. The third calls a
 * rectangle setter on the main thread and expects a refused value to be logged, not thrown.
 */
#include "Classes/runtime/ZyPoint.h"
#include "Classes/view/ZyRange.h"
#include "Classes/view/ZyRect.h"

#include "ValueBuilders.h"
#include "ValueScriptTest.h"
#include "platform/base/Log.h"
#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>

namespace zy::test {
namespace {

using ValuesTest = ValueScriptTest;

// Each case gives the value a point is made from, the x and y values it should report, and the
// point it resolves to. For example, x "50%" reads back as undefined and resolves to 0, while y 10
// gives 10.
TEST(ZyPointValues, DimensionsFromWhatTheyAreMadeOf) {
    struct Case {
        Value made;
        Value x, y;
        Point point;
    } cases[] = {
        {dict({{"x", "50%"}, {"y", 10}}), Value::undefined(), Value(10.0f), {0, 10}},
        {dict({{"x", "auto"}}), Value("auto"), Value::null(), {0, 0}},
        {dict({{"x", "12px"}, {"y", Value::null()}}), Value(12.0f), Value::null(), {12, 0}},
        {Value(5), Value::null(), Value::null(), {0, 0}},
        {Value("10,20"), Value::null(), Value::null(), {0, 0}},
    };
    // Anything but a dictionary, such as the number 5 or the string "10,20", leaves both
    // dimensions null and the point at the origin.
    for (const Case& c : cases) {
        Ref<ZyPoint> point = ZyPoint::create(c.made);
        EXPECT_TRUE(point->x().equals(c.x)) << c.made.description() << " x " << point->x().description();
        EXPECT_TRUE(point->y().equals(c.y)) << c.made.description() << " y " << point->y().description();
        EXPECT_EQ(point->point(), c.point) << c.made.description();
    }
    // A point made from native coordinates holds them as pixel dimensions.
    Ref<ZyPoint> placed = ZyPoint::create(Point{3.5, -4});
    EXPECT_EQ(placed->xDimension(), ZyDimension::pixels(3.5f));
    EXPECT_EQ(placed->point(), (Point{3.5, -4}));
    placed->setValues(Value(Array::create({1, 2})));
    EXPECT_EQ(placed->xDimension(), ZyDimension::undefined()) << "anything but a dictionary clears both";
    EXPECT_EQ(placed->yDimension(), ZyDimension::undefined());
}

TEST_F(ValuesTest, ScriptsReadAndWritePointsRectanglesAndRanges) {
    Ref<ZyPoint> point = ZyPoint::create(dict({{"x", "50%"}, {"y", 10}}));
    Ref<ZyRect> rect = ZyRect::create(Rect(1, 2, 30, 40));
    Ref<ZyRange> range = ZyRange::create(3, 4);
    QuorlBridge& bridge =
        boot("var ui = Zy.UI;\n",
             Dictionary::create({{"p", Value(point)}, {"r", Value(rect)}, {"g", Value(range)}}));
    // The cases run in order on the same three objects, so each read after an assignment sees the
    // earlier writes. 'AUTO' reads back as auto. A rectangle field takes a number, or an array
    // whose first element is a number. A range clamps -5 to 0, keeps the leading 12 of '12abc',
    // turns {} into 0 and truncates 7.9 to 7.
    expectOutcomes(
        bridge,
        {
            {"ui.p.x", "undefined"},
            {"ui.p.y", "10"},
            {"(ui.p.x = '20px', ui.p.y = 'AUTO', ui.p.x + ' ' + ui.p.y)", "20 auto"},
            {"(ui.p.y = null, ui.p.y)", "null"},
            {"[ui.r.x, ui.r.y, ui.r.width, ui.r.height].join()", "1,2,30,40"},
            {"(ui.r.width = [12], ui.r.width)", "12"},
            {"(ui.r.x = 2.5, ui.r.x)", "2.5"},
            {"ui.r.width = '12'", "threw: Invalid type passed to function. expected: Number, was: String  in "
                                  "setWidth (ZyRect.cpp:"},
            // The first element of an array is judged like a value of its own.
            {"ui.r.height = ['7']", "threw: Invalid type passed to function. expected: Number, was: String"},
            {"ui.r.height = []", "threw: Invalid type passed to function. expected: Number, was: Array"},
            {"ui.r.y = {}", "threw: Invalid type passed to function. expected: Number, was: "
                            "Dictionary"},
            {"[ui.r.x, ui.r.y, ui.r.width, ui.r.height].join()", "2.5,2,12,40"},
            {"ui.g.location + ' ' + ui.g.length", "3 4"},
            {"(ui.g.location = -5, ui.g.location)", "0"},
            {"(ui.g.length = '12abc', ui.g.length)", "12"},
            {"(ui.g.length = {}, ui.g.length)", "0"},
            {"(ui.g.location = 7.9, ui.g.location)", "7"},
        });
    // The script's accepted writes reach the native objects; the refused width, height and y
    // assignments left 12, 40 and 2 as they were.
    EXPECT_EQ(rect->rect(), Rect(2.5, 2, 12, 40));
    EXPECT_EQ(range->location(), 7u);
}

TEST(ZyRectValues, OnTheMainThreadARefusedValueIsOnlyLogged) {
    ASSERT_TRUE(RunLoop::isMainThread());
    Ref<ZyRect> rect = ZyRect::create(Rect(0, 0, 5, 6));
    LogCapture capture;
    rect->setWidth(Value("12"));
    EXPECT_EQ(rect->width(), 5);
    EXPECT_TRUE(capture.contains("[ERROR] Invalid type passed to function. expected: Number, was: String"))
        << capture.text();
    // A one-element array holding a number is accepted on this path too, so the height becomes 9.
    rect->setHeight(Value(Array::create({Value(9)})));
    EXPECT_EQ(rect->rect(), Rect(0, 0, 5, 9));
}

} // namespace
} // namespace zy::test
