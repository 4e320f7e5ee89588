/*
 * Implements the script object for a 2D affine matrix. A plain float struct does the arithmetic,
 * and a mutex-guarded proxy wraps one instance of it and exposes it to scripts through the class
 * registration. Each script operation takes a snapshot of the current matrix under the lock,
 * composes the change on that copy and wraps the result with create, so the receiver changes only
 * through setMatrix or the six component setters. Scripts pass arguments as an array read through
 * argumentCount and argumentAt. rotate and multiply report a missing argument, while scale and
 * translate just return Nil.
 */
#include "Classes/view/Zy2DMatrix.h"

#include "Classes/runtime/ClassKinds.h"
#include "Classes/runtime/ZyUtils.h"
#include "Classes/support/ArgumentErrors.h"
#include "Classes/support/ValueReading.h"
#include "platform/base/ClassRegistry.h"
#include "platform/base/Format.h"

#include <cmath>
#include <numbers>

namespace zy {

// The six components are exposed as read properties, and each setter and operation is a
// one-argument script method under its selector-style name.
ZY_REGISTER_CLASS(Zy2DMatrix, [](ClassBuilder<Zy2DMatrix>& c) {
    c.kind(KindProxy)
        .defaultFactory()
        .property("a", &Zy2DMatrix::a)
        .property("b", &Zy2DMatrix::b)
        .property("c", &Zy2DMatrix::c)
        .property("d", &Zy2DMatrix::d)
        .property("tx", &Zy2DMatrix::tx)
        .property("ty", &Zy2DMatrix::ty)
        .method("setA:", &Zy2DMatrix::setA)
        .method("setB:", &Zy2DMatrix::setB)
        .method("setC:", &Zy2DMatrix::setC)
        .method("setD:", &Zy2DMatrix::setD)
        .method("setTx:", &Zy2DMatrix::setTx)
        .method("setTy:", &Zy2DMatrix::setTy)
        .method("rotate:", &Zy2DMatrix::rotate)
        .method("scale:", &Zy2DMatrix::scale)
        .method("translate:", &Zy2DMatrix::translate)
        .method("invert:", &Zy2DMatrix::invert)
        .method("multiply:", &Zy2DMatrix::multiply);
})

namespace {

// A factor of exactly 0 would leave no inverse.
float invertibleFactor(float f) {
    // Only scale passes its factors through here. Negative and tiny nonzero factors pass
    // unchanged, so scale(0) scales by 0.0001 and the determinant stays nonzero.
    return f == 0 ? 0.0001f : f;
}

float floatArgument(const Value& args, size_t index) {
    return ZyUtils::floatValue(argumentAt(args, index));
}

} // namespace

// ---- the arithmetic, in 32-bit floats ----

Matrix2D Matrix2D::rotated(double degrees) const {
    // 90 degrees becomes about 1.5708 as a float, whose cosine is tiny but not exactly 0, so
    // rotated components can carry rounding residue.
    auto theta = static_cast<float>(degrees * std::numbers::pi / 180.0);
    float cosine = std::cos(theta), sine = std::sin(theta);
    // This is R·M with R's rows (cos, sin) and (-sin, cos), so the rotation acts before this
    // matrix. The translation is unchanged. For example, identity rotated 90 gives a≈0, b=1, c=-1,
    // d≈0, which sends (1, 0) to about (0, 1).
    return {
        a * cosine + c * sine, b * cosine + d * sine, c * cosine - a * sine, d * cosine - b * sine, tx, ty};
}

Matrix2D Matrix2D::scaled(float sx, float sy) const {
    // Multiplies the first row by sx and the second by sy. For example, identity scaled (2, 3)
    // sends (1, 1) to (2, 3).
    return {sx * a, sx * b, sy * c, sy * d, tx, ty};
}

Matrix2D Matrix2D::translated(float x, float y) const {
    // The offset is pushed through this matrix's linear part before the existing translation is
    // added. For example, a scale of 2 translated by (1, 0) gets tx = 2.
    return {a, b, c, d, x * a + y * c + tx, x * b + y * d + ty};
}

Matrix2D Matrix2D::multiplied(const Matrix2D& n) const {
    // Row-vector product this × n, with this matrix's translation also carried through n's linear
    // part before n.tx and n.ty are added.
    return {a * n.a + b * n.c, a * n.b + b * n.d,          c * n.a + d * n.c,
            c * n.b + d * n.d, tx * n.a + ty * n.c + n.tx, tx * n.b + ty * n.d + n.ty};
}

Matrix2D Matrix2D::inverted() const {
    float det = a * d - b * c;
    // Only an exact zero determinant returns a copy unchanged. Any other value divides through.
    if (det == 0) return *this;
    // For example, scale (2, 4) has det 8 and inverts to a = 0.5, d = 0.25. Identity with tx = 3
    // gets tx = (0·0 − 1·3)/1 = −3.
    return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
}

Matrix2D Matrix2D::fromAffine(const AffineTransform& t) {
    // Each component is cast to float.
    return {static_cast<float>(t.a), static_cast<float>(t.b),  static_cast<float>(t.c),
            static_cast<float>(t.d), static_cast<float>(t.tx), static_cast<float>(t.ty)};
}

// ---- the script object ----

Ref<Zy2DMatrix> Zy2DMatrix::create(const Matrix2D& matrix) {
    Ref<Zy2DMatrix> made = adoptRef(new Zy2DMatrix);
    made->setMatrix(matrix);
    return made;
}

Matrix2D Zy2DMatrix::matrix() const {
    // Returns a copy taken under the lock, so callers compose on a consistent set of all six
    // components.
    std::lock_guard guard(m_mutex);
    return m_matrix;
}

void Zy2DMatrix::setMatrix(const Matrix2D& matrix) {
    std::lock_guard guard(m_mutex);
    m_matrix = matrix;
}

void Zy2DMatrix::initWithProperties(const Value& properties) {
    // A non-dictionary argument leaves the matrix as it is.
    if (!properties.isDictionary()) return;
    const Dictionary& given = properties.dictionary();
    Matrix2D m = matrix();
    if (given.find("rotate")) m = m.rotated(ZyUtils::floatValue(given.get("rotate")));
    if (given.find("scale")) {
        // Unlike scale:, a zero factor here is kept as is.
        float factor = ZyUtils::floatValue(given.get("scale"));
        m = m.scaled(factor, factor);
    }
    setMatrix(m);
}

// The pointer-to-member lets the six getters share one locked read.
float Zy2DMatrix::component(float Matrix2D::*field) const {
    std::lock_guard guard(m_mutex);
    return m_matrix.*field;
}

void Zy2DMatrix::setComponent(float Matrix2D::*field, const Value& value) {
    // The value is converted before the lock is taken, so the conversion runs unlocked.
    float v = ZyUtils::floatValue(value);
    std::lock_guard guard(m_mutex);
    m_matrix.*field = v;
}

float Zy2DMatrix::a() const {
    return component(&Matrix2D::a);
}
float Zy2DMatrix::b() const {
    return component(&Matrix2D::b);
}
float Zy2DMatrix::c() const {
    return component(&Matrix2D::c);
}
float Zy2DMatrix::d() const {
    return component(&Matrix2D::d);
}
float Zy2DMatrix::tx() const {
    return component(&Matrix2D::tx);
}
float Zy2DMatrix::ty() const {
    return component(&Matrix2D::ty);
}
void Zy2DMatrix::setA(const Value& value) {
    setComponent(&Matrix2D::a, value);
}
void Zy2DMatrix::setB(const Value& value) {
    setComponent(&Matrix2D::b, value);
}
void Zy2DMatrix::setC(const Value& value) {
    setComponent(&Matrix2D::c, value);
}
void Zy2DMatrix::setD(const Value& value) {
    setComponent(&Matrix2D::d, value);
}
void Zy2DMatrix::setTx(const Value& value) {
    setComponent(&Matrix2D::tx, value);
}
void Zy2DMatrix::setTy(const Value& value) {
    setComponent(&Matrix2D::ty, value);
}

// Returns true when the array has at least one element. Otherwise it reports an argument-count
// error naming the caller's function and line.
bool Zy2DMatrix::requireArgument(const Value& args, const char* function, int line) const {
    size_t count = argumentCount(args);
    if (count >= 1) return true;
    // Raised off the main thread; on it the report returns and no matrix is made.
    throwException(kInvalidArgCountReason, format("expected %d arguments, received: %d", 1, count),
                   errorLocation(function, __FILE__, line));
    return false;
}

Value Zy2DMatrix::rotate(const Value& args) {
    if (!requireArgument(args, __func__, __LINE__)) return {};
    return Value(create(matrix().rotated(ZyUtils::doubleValue(argumentAt(args, 0)))));
}

Value Zy2DMatrix::scale(const Value& args) {
    size_t count = argumentCount(args);
    if (count == 0) return {};
    // One argument scales both axes by the same factor. For example, scale(2) gives (2, 2) and
    // scale(2, 0) gives (2, 0.0001).
    float sx = invertibleFactor(floatArgument(args, 0));
    float sy = count > 1 ? invertibleFactor(floatArgument(args, 1)) : sx;
    return Value(create(matrix().scaled(sx, sy)));
}

Value Zy2DMatrix::translate(const Value& args) {
    size_t count = argumentCount(args);
    if (count == 0) return {};
    float x = floatArgument(args, 0);
    // One argument offsets both axes equally, so translate(5) moves by (5, 5).
    float y = count > 1 ? floatArgument(args, 1) : x;
    return Value(create(matrix().translated(x, y)));
}

Value Zy2DMatrix::invert(const Value&) {
    // Takes no arguments. A matrix with zero determinant comes back as a new copy of itself.
    return Value(create(matrix().inverted()));
}

Value Zy2DMatrix::multiply(const Value& args) {
    if (!requireArgument(args, __func__, __LINE__)) return {};
    Value other = argumentAt(args, 0);
    // Any value that is not a matrix object reports a type error and yields Nil.
    auto* next = other.objectAs<Zy2DMatrix>();
    if (!next) {
        throwException(kInvalidTypeReason, typeDetail("Zy2DMatrix", other.typeName()), ZY_ERROR_LOCATION);
        return {};
    }
    // The receiver acts first, then the argument.
    return Value(create(matrix().multiplied(next->matrix())));
}

std::string Zy2DMatrix::toString(const Value&) {
    // Both give the same fixed text, with no components.
    return description();
}

std::string Zy2DMatrix::description() const {
    return "[object Zy2DMatrix]";
}

} // namespace zy
