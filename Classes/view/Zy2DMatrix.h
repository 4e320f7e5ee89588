#pragma once

#include "Classes/runtime/ZyProxy.h"
#include "platform/render/Geometry.h"

#include <mutex>

namespace zy {

// The six components of a 2D affine transform in 32-bit floats, standing for the rows
// (a, b, 0), (c, d, 0), (tx, ty, 1): (x, y) goes to (a·x + c·y + tx, b·x + d·y + ty).
struct Matrix2D {
    float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    // Each composes the simple transform in front of this one: it acts first.
    Matrix2D rotated(double degrees) const;
    Matrix2D scaled(float sx, float sy) const;
    Matrix2D translated(float x, float y) const;
    // This one first, then next.
    Matrix2D multiplied(const Matrix2D& next) const;
    // A matrix without an inverse gives itself.
    Matrix2D inverted() const;

    AffineTransform affine() const { return {a, b, c, d, tx, ty}; }
    static Matrix2D fromAffine(const AffineTransform& t);
    bool operator==(const Matrix2D&) const = default;
};

// The script object of a 2D affine transform, which a native view takes as its "transform".
// Its operations return new matrices and leave the receiver as it was; only the component
// setters change it. Safe on any thread.
class Zy2DMatrix : public ZyProxy {
    ZY_OBJECT(Zy2DMatrix, ZyProxy)
public:
    Zy2DMatrix() = default;
    static Ref<Zy2DMatrix> create(const Matrix2D& matrix = {});

    Matrix2D matrix() const;
    void setMatrix(const Matrix2D& matrix);

    // "rotate" (degrees) first, then "scale" (both axes), each when present; nothing else.
    void initWithProperties(const Value& properties) override;

    float a() const;
    float b() const;
    float c() const;
    float d() const;
    float tx() const;
    float ty() const;
    // The value's float reading, 0 without one.
    void setA(const Value& value);
    void setB(const Value& value);
    void setC(const Value& value);
    void setD(const Value& value);
    void setTx(const Value& value);
    void setTy(const Value& value);

    // Script operations; each takes the script's argument array and gives a new matrix, or
    // Nil after an argument-count or type report (and for scale and translate without any
    // argument).
    Value rotate(const Value& args);
    Value scale(const Value& args);
    Value translate(const Value& args);
    Value invert(const Value& args);
    Value multiply(const Value& args);

    std::string toString(const Value& ignored) override;
    std::string description() const override;

private:
    float component(float Matrix2D::*field) const;
    void setComponent(float Matrix2D::*field, const Value& value);
    bool requireArgument(const Value& args, const char* function, int line) const;

    mutable std::mutex m_mutex; // guards m_matrix
    Matrix2D m_matrix;
};

} // namespace zy
