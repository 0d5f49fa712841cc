#ifndef RGL_GEOMETRY_SURFACES_BASIS_H
#define RGL_GEOMETRY_SURFACES_BASIS_H

#include <array>
#include <optional>
#include <span>
#include <string_view>

namespace rgl {

// A cubic basis: a 4x4 matrix M (row-major) and the number of control points to advance from
// one patch or curve segment to the next. With U = [u^3 u^2 u 1], the i-th basis function is
// the i-th entry of U M, so a segment is U M G for its four control points G.
struct Basis {
    std::array<double, 16> m{};
    int step = 3;

    friend bool operator==(const Basis&, const Basis&) = default;
};

// The interface's named bases with their standard steps: Bezier (3), B-spline (1), Catmull-Rom
// (1), Hermite (2, geometry in the order point0, vector0, point1, vector1) and power (4).
Basis bezierBasis();
Basis bSplineBasis();
Basis catmullRomBasis();
Basis hermiteBasis();
Basis powerBasis();

// The basis of that name ("bezier", "b-spline", "catmull-rom", "hermite", "power") with its
// standard step, or nothing for another name.
std::optional<Basis> namedBasis(std::string_view name);
// The same, with a step of the stream's own (at least 1); throws SurfaceError naming an unknown
// basis or a bad step.
Basis basisNamed(std::string_view name, int step);
// A basis from 16 row-major numbers and a step.
Basis matrixBasis(std::span<const float, 16> values, int step);

// The four basis functions and their first derivatives at t.
struct BasisWeights {
    std::array<double, 4> value, derivative;
};
BasisWeights weights(const Basis& b, double t);

// The 4x4 product a * b of row-major matrices.
std::array<double, 16> multiply(const std::array<double, 16>& a, const std::array<double, 16>& b);
// The inverse of a row-major 4x4 matrix, or nothing when it is singular.
std::optional<std::array<double, 16>> invert(const std::array<double, 16>& m);

}  // namespace rgl

#endif
