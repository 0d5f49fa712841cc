/*
 * Builds the standard cubic basis matrices, finds them by name and supplies the 4x4 arithmetic
 * that goes with them. weights evaluates the basis functions and their derivatives at a parameter,
 * and multiply and invert work on row-major 4x4 matrices. Named bases carry their standard step.
 * basisNamed and matrixBasis let the stream set its own step.
 */
#include "geometry/surfaces/basis.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "geometry/surfaces/surface_error.h"

namespace rgl {

namespace {

// Divides every entry by the common factor, so each matrix can be written with integers.
Basis scaled(std::array<double, 16> m, double divisor, int step) {
    for (double& v : m) v /= divisor;
    return {m, step};
}

}  // namespace

// Step 3: consecutive Bezier segments share their end control point.
Basis bezierBasis() { return {{-1, 3, -3, 1, 3, -6, 3, 0, -3, 3, 0, 0, 1, 0, 0, 0}, 3}; }
// The B-spline matrix divided by 6; a step of 1 advances one control point per segment.
Basis bSplineBasis() { return scaled({-1, 3, -3, 1, 3, -6, 3, 0, -3, 0, 3, 0, 1, 4, 1, 0}, 6, 1); }
// The Catmull-Rom matrix divided by 2, also with step 1.
Basis catmullRomBasis() {
    return scaled({-1, 3, -3, 1, 2, -5, 4, -1, -1, 0, 1, 0, 0, 2, 0, 0}, 2, 1);
}
// The textbook Hermite matrix with its columns in the order (p0, v0, p1, v1), so that a step of
// 2 walks a mesh of alternating points and tangents.
Basis hermiteBasis() { return {{2, 1, -2, 1, -3, -2, 3, -1, 0, 1, 0, 0, 1, 0, 0, 0}, 2}; }
// The identity: the four control values are the coefficients of u^3, u^2, u and 1 themselves, and
// a step of 4 starts each segment on fresh values.
Basis powerBasis() { return {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 4}; }

// Names are matched exactly, so case and spelling must agree.
std::optional<Basis> namedBasis(std::string_view name) {
    if (name == "bezier") return bezierBasis();
    if (name == "b-spline") return bSplineBasis();
    if (name == "catmull-rom") return catmullRomBasis();
    if (name == "hermite") return hermiteBasis();
    if (name == "power") return powerBasis();
    return std::nullopt;
}

// Replaces the standard step with the one given, after checking both the name and that the step is
// at least 1.
Basis basisNamed(std::string_view name, int step) {
    std::optional<Basis> b = namedBasis(name);
    if (!b)
        throw SurfaceError("unknown basis \"" + std::string(name) +
                           "\" (expected \"bezier\", \"b-spline\", \"catmull-rom\", \"hermite\" "
                           "or \"power\")");
    if (step < 1)
        throw SurfaceError("a basis step must be at least 1, found " + std::to_string(step));
    b->step = step;
    return *b;
}

// Widens the 16 floats to doubles without checking them or the step.
Basis matrixBasis(std::span<const float, 16> values, int step) {
    Basis b;
    for (int i = 0; i < 16; ++i) b.m[i] = values[i];
    b.step = step;
    return b;
}

// Entry i is the sum over k of U_k M[k][i], and the derivative uses dU/dt = [3t^2 2t 1 0]. For
// example, at t = 0 U is [0 0 0 1], so the values are the last row of M: for the Bezier basis that
// is (1, 0, 0, 0), which is the first control point.
BasisWeights weights(const Basis& b, double t) {
    const double u[4] = {t * t * t, t * t, t, 1};
    const double du[4] = {3 * t * t, 2 * t, 1, 0};
    BasisWeights w{};
    for (int i = 0; i < 4; ++i) {
        for (int k = 0; k < 4; ++k) {
            w.value[i] += u[k] * b.m[4 * k + i];
            w.derivative[i] += du[k] * b.m[4 * k + i];
        }
    }
    return w;
}

// Row-major triple loop: r[i][j] is the dot product of row i of a with column j of b.
std::array<double, 16> multiply(const std::array<double, 16>& a, const std::array<double, 16>& b) {
    std::array<double, 16> r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) r[4 * i + j] += a[4 * i + k] * b[4 * k + j];
    return r;
}

std::optional<std::array<double, 16>> invert(const std::array<double, 16>& m) {
    // Gauss-Jordan with partial pivoting on [m | I].
    double a[4][8];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 8; ++j) a[i][j] = j < 4 ? m[4 * i + j] : (j - 4 == i ? 1 : 0);
    // The pivot test below is relative to the largest entry, so uniformly scaling the matrix does
    // not change which matrices count as singular.
    double scale = 0;
    for (double v : m) scale = std::max(scale, std::abs(v));
    // An all-zero matrix or one holding infinity or NaN has no inverse.
    if (!(scale > 0) || !std::isfinite(scale)) return std::nullopt;
    for (int c = 0; c < 4; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::abs(a[r][c]) > std::abs(a[pivot][c])) pivot = r;
        // Partial pivoting takes the largest remaining entry in column c; if even that is at most
        // 1e-12 of the largest entry, the matrix is treated as singular.
        if (std::abs(a[pivot][c]) <= 1e-12 * scale) return std::nullopt;
        if (pivot != c) std::swap(a[pivot], a[c]);
        const double inv = 1 / a[c][c];
        // Normalises the pivot row so the pivot becomes 1 before the column is cleared in every
        // other row.
        for (double& v : a[c]) v *= inv;
        for (int r = 0; r < 4; ++r) {
            if (r == c || a[r][c] == 0) continue;
            const double f = a[r][c];
            for (int j = 0; j < 8; ++j) a[r][j] -= f * a[c][j];
        }
    }
    std::array<double, 16> r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r[4 * i + j] = a[i][j + 4];
    return r;
}

}  // namespace rgl
