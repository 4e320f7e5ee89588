/*
 * Tests the script-visible 2D matrix through the ValueScriptTest harness. kComponents defines I,
 * an identity matrix, along with parts, which prints the six components, and near, a tolerant
 * comparison. Each pair given to expectOutcomes is a script expression and the outcome text
 * expected for it. Every operation returns a new matrix and leaves its receiver unchanged, and the
 * composition checks show that order matters. The last test calls the C++ methods directly on the
 * main thread, where bad arguments are logged and give back nil instead of throwing.
 */
#include "Classes/view/Zy2DMatrix.h"

#include "ValueScriptTest.h"
#include "platform/base/Log.h"
#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>

namespace zy::test {
namespace {

using MatrixTest = ValueScriptTest;

// The six components of a script matrix as "a,b,c,d,tx,ty".
const char* kComponents = "function parts(m) { return [m.a, m.b, m.c, m.d, m.tx, m.ty].join(); }\n"
                          "function near(x, y) { return Math.abs(x - y) < 1e-6; }\n"
                          "var UI = Zy.UI, I = UI.create2DMatrix();\n";

// For I.scale(2).rotate(90).translate(1, 0), the translation (1, 0) is rotated to (0, 1) and then
// scaled to (0, 2), so ty is 2. This matches each later operation being applied before the earlier
// ones.
TEST_F(MatrixTest, OperationsComposeInFrontAndLeaveTheReceiver) {
    QuorlBridge& bridge = boot(kComponents);
    expectOutcomes(
        bridge, {
                    {"parts(I)", "1,0,0,1,0,0"},
                    {"String(I)", "[object Zy2DMatrix]"},
                    {"(r = I.rotate(90), [near(r.a, 0), r.b, r.c, near(r.d, 0)].join())", "true,1,-1,true"},
                    {"parts(I)", "1,0,0,1,0,0"},
                    {"parts(I.scale(2))", "2,0,0,2,0,0"},
                    {"parts(I.scale(2, 3))", "2,0,0,3,0,0"},
                    // A factor of 0 would leave no inverse.
                    {"(s = I.scale(0), s.a === Math.fround(0.0001) && s.d === s.a)", "true"},
                    {"parts(I.translate(5))", "1,0,0,1,5,5"},
                    {"parts(I.translate(5, 7))", "1,0,0,1,5,7"},
                    {"I.scale(2).translate(10, 0).tx", "20"},
                    {"I.scale(2).rotate(90).translate(1, 0).ty", "2"},
                    {"parts(I.scale(2).invert())", "0.5,0,0,0.5,0,0"},
                    {"(t = I.translate(10, 0), s = I.scale(2), parts(t.multiply(s)))", "2,0,0,2,20,0"},
                    {"parts(s.multiply(t))", "2,0,0,2,10,0"},
                    {"parts(t) + ' ' + parts(s)", "1,0,0,1,10,0 2,0,0,2,0,0"},
                    // Components are 32-bit floats.
                    {"I.translate(0.1).tx === Math.fround(0.1)", "true"},
                    {"(m = UI.create2DMatrix({rotate: 180, scale: 3}).translate(1, 1), "
                     "[m.a, near(m.b, 0), m.d, near(m.tx, -3), near(m.ty, -3)].join())",
                     "-3,true,-3,true,true"},
                });
}

// The setters convert what they are given: '0' becomes 0, '3px' becomes 3, and {} becomes 0. After
// a is set to 1, d to 1, b to 2 and c to 4, the determinant is 1 - 8 = -7, so the inverse's first
// component is 1 / -7, which begins -0.14.
TEST_F(MatrixTest, ComponentSettersAndTheZeroMatrix) {
    QuorlBridge& bridge = boot(kComponents);
    expectOutcomes(bridge,
                   {
                       {"(z = UI.create2DMatrix(), z.a = 0, z.d = '0', z.tx = '3px', z.ty = {}, parts(z))",
                        "0,0,0,0,3,0"},
                       // No inverse: the same components back, in a new matrix.
                       {"(v = z.invert(), parts(v) + ' ' + (v !== z))", "0,0,0,0,3,0 true"},
                       {"(z.b = 2, z.c = 4, z.a = 1, z.d = 1, parts(z.invert()))", "-0.14"},
                   });
}

// A wrong argument count or a wrong argument type throws a script error. scale() and translate()
// with no arguments return null instead, and none of these calls changes I.
TEST_F(MatrixTest, BadArgumentsMakeNoMatrix) {
    QuorlBridge& bridge = boot(kComponents);
    LogCapture capture;
    expectOutcomes(bridge,
                   {
                       {"I.rotate()", "threw: Invalid number of arguments to function. expected 1 arguments, "
                                      "received: 0  in rotate (Zy2DMatrix.cpp:"},
                       {"I.multiply()", "threw: Invalid number of arguments to function. expected 1 "
                                        "arguments, received: 0"},
                       {"I.multiply('x')",
                        "threw: Invalid type passed to function. expected: Zy2DMatrix, was: String  in "
                        "multiply (Zy2DMatrix.cpp:"},
                       {"I.multiply({a: 1})", "threw: Invalid type passed to function. expected: "
                                              "Zy2DMatrix, was: Dictionary"},
                       {"I.scale() === null && I.translate() === null", "true"},
                       {"parts(I)", "1,0,0,1,0,0"},
                   });
    // The argument-count errors are also written to the log, not only thrown.
    EXPECT_TRUE(capture.contains("[ERROR] Invalid number of arguments to function.")) << capture.text();
}

// An empty array counts as zero arguments, and a number is not a matrix. Both calls return nil,
// and exactly two errors are logged.
TEST(Matrix2D, OnTheMainThreadAReportReturnsNothing) {
    ASSERT_TRUE(RunLoop::isMainThread());
    Ref<Zy2DMatrix> m = Zy2DMatrix::create();
    LogCapture capture;
    EXPECT_TRUE(m->rotate(Value(Array::create())).isNil());
    EXPECT_TRUE(m->multiply(Value(Array::create({Value(3)}))).isNil());
    EXPECT_EQ(capture.count("[ERROR] Invalid"), 2u) << capture.text();
}

} // namespace
} // namespace zy::test
