#include "geometry/transform.h"

#include <cmath>
#include <numbers>

namespace rgl {

Matrix4 Matrix4::translate(Vec3 d) {
    Matrix4 r = identity();
    r.m[3][0] = d.x;
    r.m[3][1] = d.y;
    r.m[3][2] = d.z;
    return r;
}

Matrix4 Matrix4::scale(Vec3 s) {
    Matrix4 r = identity();
    r.m[0][0] = s.x;
    r.m[1][1] = s.y;
    r.m[2][2] = s.z;
    return r;
}

Matrix4 Matrix4::rotate(double angleDegrees, Vec3 axis) {
    const double len = length(axis);
    if (!(len > 0) || !std::isfinite(len)) return identity();
    const Vec3 a = axis / len;
    const double rad = angleDegrees * std::numbers::pi / 180.0;
    const double c = std::cos(rad), s = std::sin(rad), k = 1 - c;
    Matrix4 r = identity();
    r.m[0][0] = k * a.x * a.x + c;
    r.m[0][1] = k * a.x * a.y + s * a.z;
    r.m[0][2] = k * a.x * a.z - s * a.y;
    r.m[1][0] = k * a.x * a.y - s * a.z;
    r.m[1][1] = k * a.y * a.y + c;
    r.m[1][2] = k * a.y * a.z + s * a.x;
    r.m[2][0] = k * a.x * a.z + s * a.y;
    r.m[2][1] = k * a.y * a.z - s * a.x;
    r.m[2][2] = k * a.z * a.z + c;
    return r;
}

Matrix4 Matrix4::skew(double angleDegrees, Vec3 axis1, Vec3 axis2) {
    // Points move parallel to axis2 in proportion to their extent along n, the part of axis1
    // perpendicular to axis2, so that axis1 turns by the angle towards axis2.
    const Vec3 d1 = normalize(axis1);
    const Vec3 d2 = normalize(axis2);
    if (length(d1) == 0 || length(d2) == 0) return identity();
    const Vec3 perp = d1 - d2 * dot(d1, d2);
    const double perpLen = length(perp);
    if (!(perpLen > 1e-12)) return identity();
    const Vec3 n = perp / perpLen;
    const double alpha = std::atan2(perpLen, dot(d1, d2));  // angle from axis2 to axis1
    const double turned = alpha - angleDegrees * std::numbers::pi / 180.0;
    if (!(turned > 0) || !(turned < std::numbers::pi)) return identity();
    const double k = 1 / std::tan(turned) - 1 / std::tan(alpha);
    Matrix4 r = identity();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.m[i][j] += k * n[i] * d2[j];
    return r;
}

Matrix4 Matrix4::fromRowMajor(const float* values) {
    Matrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r.m[i][j] = values[4 * i + j];
    return r;
}

Matrix4 operator*(const Matrix4& a, const Matrix4& b) {
    Matrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) sum += a.m[i][k] * b.m[k][j];
            r.m[i][j] = sum;
        }
    return r;
}

Vec3 Matrix4::applyPoint(Vec3 p) const {
    double out[4];
    for (int j = 0; j < 4; ++j) out[j] = p.x * m[0][j] + p.y * m[1][j] + p.z * m[2][j] + m[3][j];
    if (out[3] != 1 && out[3] != 0) return {out[0] / out[3], out[1] / out[3], out[2] / out[3]};
    return {out[0], out[1], out[2]};
}

Vec3 Matrix4::applyVector(Vec3 v) const {
    return {v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0],
            v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1],
            v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2]};
}

Vec3 Matrix4::applyNormal(const Matrix4& inv, Vec3 n) {
    // Normals transform by the inverse transpose; with row vectors that is inv * n^T.
    return {inv.m[0][0] * n.x + inv.m[0][1] * n.y + inv.m[0][2] * n.z,
            inv.m[1][0] * n.x + inv.m[1][1] * n.y + inv.m[1][2] * n.z,
            inv.m[2][0] * n.x + inv.m[2][1] * n.y + inv.m[2][2] * n.z};
}

double Matrix4::determinant() const {
    // Laplace expansion by 2x2 minors of the first two rows.
    const auto& a = m;
    const double s0 = a[0][0] * a[1][1] - a[1][0] * a[0][1];
    const double s1 = a[0][0] * a[1][2] - a[1][0] * a[0][2];
    const double s2 = a[0][0] * a[1][3] - a[1][0] * a[0][3];
    const double s3 = a[0][1] * a[1][2] - a[1][1] * a[0][2];
    const double s4 = a[0][1] * a[1][3] - a[1][1] * a[0][3];
    const double s5 = a[0][2] * a[1][3] - a[1][2] * a[0][3];
    const double c5 = a[2][2] * a[3][3] - a[3][2] * a[2][3];
    const double c4 = a[2][1] * a[3][3] - a[3][1] * a[2][3];
    const double c3 = a[2][1] * a[3][2] - a[3][1] * a[2][2];
    const double c2 = a[2][0] * a[3][3] - a[3][0] * a[2][3];
    const double c1 = a[2][0] * a[3][2] - a[3][0] * a[2][2];
    const double c0 = a[2][0] * a[3][1] - a[3][0] * a[2][1];
    return s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
}

namespace {

// Gauss-Jordan elimination with partial pivoting of [M | I] into [I | M^-1]; false when a
// pivot is within 1e-14 of scale, the largest entry of the matrix: singular for our purposes.
// The pivots depend on M's columns alone, so eliminating M without I (W == N) gives the same
// answer to whether it is invertible, for less work.
template <std::size_t N, std::size_t W>
bool eliminate(std::array<std::array<double, W>, N>& w, double scale) {
    for (std::size_t col = 0; col < N; ++col) {
        std::size_t pivot = col;
        for (std::size_t r = col + 1; r < N; ++r)
            if (std::abs(w[r][col]) > std::abs(w[pivot][col])) pivot = r;
        if (std::abs(w[pivot][col]) <= scale * 1e-14) return false;
        std::swap(w[col], w[pivot]);
        const double p = w[col][col];
        for (double& v : w[col]) v /= p;
        for (std::size_t r = 0; r < N; ++r) {
            if (r == col || w[r][col] == 0) continue;
            const double f = w[r][col];
            for (std::size_t j = 0; j < W; ++j) w[r][j] -= f * w[col][j];
        }
    }
    return true;
}

// The pivots eliminate meets, found by forward elimination alone: rows above a pivot and the
// columns left of it are never looked at again, so leaving them be changes no answer (the
// entries that are looked at go through the same operations in the same order).
template <std::size_t N>
bool pivotsHold(std::array<std::array<double, N>, N>& w, double scale) {
    for (std::size_t col = 0; col < N; ++col) {
        std::size_t pivot = col;
        for (std::size_t r = col + 1; r < N; ++r)
            if (std::abs(w[r][col]) > std::abs(w[pivot][col])) pivot = r;
        if (std::abs(w[pivot][col]) <= scale * 1e-14) return false;
        std::swap(w[col], w[pivot]);
        const double p = w[col][col];
        for (std::size_t j = col + 1; j < N; ++j) w[col][j] /= p;
        for (std::size_t r = col + 1; r < N; ++r) {
            if (w[r][col] == 0) continue;
            const double f = w[r][col];
            for (std::size_t j = col + 1; j < N; ++j) w[r][j] -= f * w[col][j];
        }
    }
    return true;
}

}  // namespace

bool Matrix4::invertible() const {
    if (m[0][3] == 0 && m[1][3] == 0 && m[2][3] == 0 && m[3][3] == 1) {
        double scale = 1;
        std::array<std::array<double, 3>, 3> w{};
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 3; ++j) {
                if (!std::isfinite(m[i][j])) return false;
                scale = std::max(scale, std::abs(m[i][j]));
                if (i < 3) w[i][j] = m[i][j];
            }
        return pivotsHold(w, scale);
    }
    std::array<std::array<double, 4>, 4> w{};
    double scale = 0;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            if (!std::isfinite(m[i][j])) return false;
            w[i][j] = m[i][j];
            scale = std::max(scale, std::abs(m[i][j]));
        }
    return scale != 0 && pivotsHold(w, scale);
}

std::optional<Matrix4> Matrix4::inverse() const {
    if (m[0][3] == 0 && m[1][3] == 0 && m[2][3] == 0 && m[3][3] == 1) return affineInverse();
    std::array<std::array<double, 8>, 4> w{};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            if (!std::isfinite(m[i][j])) return std::nullopt;
            w[i][j] = m[i][j];
        }
        w[i][4 + i] = 1;
    }
    double scale = 0;
    for (const auto& row : m)
        for (double v : row) scale = std::max(scale, std::abs(v));
    if (scale == 0) return std::nullopt;
    if (!eliminate(w, scale)) return std::nullopt;
    Matrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r.m[i][j] = w[i][4 + j];
    return r;
}

// Points move as p A + t: the inverse is A^-1 and -t A^-1, found by the same elimination on A
// alone (a third of the work; every placement of a scene takes one). Singular by the same rule
// as a general matrix: a pivot within 1e-14 of the largest entry.
//
// Written out for three rows, as eliminate<3, 6> computes: the same pivots, the same
// operations on every entry that is read again, in the same order. What it leaves out are the
// entries of columns up to the pivot's, which the general loop still divides, swaps and clears
// but never reads after (the left block becomes the identity either way); unrolled, the
// compiler keeps most of it in registers.
std::optional<Matrix4> Matrix4::affineInverse() const {
    double scale = 1;  // the entry m[3][3]
    bool finiteAll = true;
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i)
#pragma GCC unroll 3
        for (int j = 0; j < 3; ++j) {
            finiteAll = finiteAll & std::isfinite(m[i][j]);
            scale = std::max(scale, std::abs(m[i][j]));
        }
    if (!finiteAll) return std::nullopt;
    const double limit = scale * 1e-14;
    double w[3][6] = {{m[0][0], m[0][1], m[0][2], 1, 0, 0},
                      {m[1][0], m[1][1], m[1][2], 0, 1, 0},
                      {m[2][0], m[2][1], m[2][2], 0, 0, 1}};
#pragma GCC unroll 3
    for (int col = 0; col < 3; ++col) {
        int pivot = col;
#pragma GCC unroll 2
        for (int r = col + 1; r < 3; ++r)
            if (std::abs(w[r][col]) > std::abs(w[pivot][col])) pivot = r;
        if (std::abs(w[pivot][col]) <= limit) return std::nullopt;
        if (pivot != col) {
#pragma GCC unroll 6
            for (int j = col; j < 6; ++j) std::swap(w[col][j], w[pivot][j]);
        }
        const double p = w[col][col];
#pragma GCC unroll 6
        for (int j = col + 1; j < 6; ++j) w[col][j] /= p;
#pragma GCC unroll 3
        for (int r = 0; r < 3; ++r) {
            if (r == col) continue;
            const double f = w[r][col];
            if (f == 0) continue;
#pragma GCC unroll 6
            for (int j = col + 1; j < 6; ++j) w[r][j] -= f * w[col][j];
        }
    }
    Matrix4 r = identity();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.m[i][j] = w[i][3 + j];
    for (int j = 0; j < 3; ++j)
        r.m[3][j] = -(m[3][0] * r.m[0][j] + m[3][1] * r.m[1][j] + m[3][2] * r.m[2][j]);
    return r;
}

}  // namespace rgl
