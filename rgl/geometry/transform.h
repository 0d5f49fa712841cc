#ifndef RGL_GEOMETRY_TRANSFORM_H
#define RGL_GEOMETRY_TRANSFORM_H

#include <array>
#include <optional>

#include "geometry/vec.h"

namespace rgl {

// A 4x4 matrix in the interface's convention: points are row vectors and pre-multiply the
// matrix (p' = p * M), arrays are row-major, so a translation sits in the last row.
// With that convention a * b applies a first, then b: name products target-from-source
// read right to left, e.g. cameraFromObject = worldFromObject * cameraFromWorld.
struct Matrix4 {
    std::array<std::array<double, 4>, 4> m{};

    static constexpr Matrix4 identity() {
        Matrix4 r;
        for (int i = 0; i < 4; ++i) r.m[i][i] = 1;
        return r;
    }
    static Matrix4 translate(Vec3 d);
    static Matrix4 scale(Vec3 s);
    // Rotation by angle degrees about the axis through the origin; +x goes to +y for (0,0,1).
    // A zero axis gives the identity.
    static Matrix4 rotate(double angleDegrees, Vec3 axis);
    // Shear parallel to axis2 that turns axis1 by angle degrees towards axis2. Degenerate
    // input (a zero or parallel axis, an angle past the one between the axes) gives the identity.
    static Matrix4 skew(double angleDegrees, Vec3 axis1, Vec3 axis2);
    // Builds from 16 row-major values.
    static Matrix4 fromRowMajor(const float* values);

    friend Matrix4 operator*(const Matrix4& a, const Matrix4& b);
    friend bool operator==(const Matrix4&, const Matrix4&) = default;

    Vec3 applyPoint(Vec3 p) const;   // includes translation and the homogeneous divide
    Vec3 applyVector(Vec3 v) const;  // linear part only
    // Transforms a normal of this matrix's source space: uses the inverse matrix given.
    static Vec3 applyNormal(const Matrix4& inverse, Vec3 n);

    double determinant() const;
    // Returns nothing for a singular matrix (or one with non-finite entries).
    std::optional<Matrix4> inverse() const;
    // Whether inverse() would return a matrix, found for less work.
    bool invertible() const;

  private:
    std::optional<Matrix4> affineInverse() const;
};

}  // namespace rgl

#endif
