// The 4x4 matrices of the current transformation, as the interface writes them: row-major, points
// are row vectors (p' = p M), and a request premultiplies (current = T current).
#ifndef LIBRIBOUT_SRC_MATRIX_H
#define LIBRIBOUT_SRC_MATRIX_H

#include "ri.h"

#include <array>
#include <cmath>
#include <optional>
#include <utility>

namespace ribout {

struct Matrix {
    std::array<std::array<double, 4>, 4> m{};

    static Matrix identity() {
        Matrix r;
        for (int i = 0; i < 4; ++i) r.m[i][i] = 1;
        return r;
    }
    static Matrix from(const RtFloat values[16]) {
        Matrix r;
        for (int i = 0; i < 16; ++i) r.m[i / 4][i % 4] = values[i];
        return r;
    }
    static Matrix translation(double dx, double dy, double dz) {
        Matrix r = identity();
        r.m[3] = {dx, dy, dz, 1};
        return r;
    }
    static Matrix scaling(double sx, double sy, double sz) {
        Matrix r = identity();
        r.m[0][0] = sx;
        r.m[1][1] = sy;
        r.m[2][2] = sz;
        return r;
    }
    // angle degrees about the axis, counter-clockwise looking down the axis towards the origin.
    // A zero axis is no rotation.
    static Matrix rotation(double angle, double x, double y, double z) {
        const double length = std::sqrt(x * x + y * y + z * z);
        if (length == 0) return identity();
        x /= length;
        y /= length;
        z /= length;
        const double radians = angle * (3.14159265358979323846 / 180.0);
        const double c = std::cos(radians), s = std::sin(radians), t = 1 - c;
        Matrix r = identity();
        r.m[0] = {t * x * x + c, t * x * y + s * z, t * x * z - s * y, 0};
        r.m[1] = {t * x * y - s * z, t * y * y + c, t * y * z + s * x, 0};
        r.m[2] = {t * x * z + s * y, t * y * z - s * x, t * z * z + c, 0};
        return r;
    }
    // Shifts points along (dx2, dy2, dz2) so that (dx1, dy1, dz1) turns by angle degrees towards
    // it: p' = p + k (p . b) a, with a the unit shift axis and b the unit part of the first axis
    // perpendicular to it. Degenerate axes are no skew.
    static Matrix skew(double angle, const double first[3], const double second[3]) {
        auto dot = [](const double* u, const double* v) {
            return u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
        };
        const double secondLength = std::sqrt(dot(second, second));
        const double firstLength = std::sqrt(dot(first, first));
        if (secondLength == 0 || firstLength == 0) return identity();
        double a[3], f[3], b[3];
        for (int i = 0; i < 3; ++i) {
            a[i] = second[i] / secondLength;
            f[i] = first[i] / firstLength;
        }
        const double along = dot(f, a);
        for (int i = 0; i < 3; ++i) b[i] = f[i] - along * a[i];
        const double across = std::sqrt(dot(b, b));
        if (across == 0) return identity();
        for (double& v : b) v /= across;
        const double start = std::atan2(along, across);
        const double k =
            std::tan(start + angle * (3.14159265358979323846 / 180.0)) - along / across;
        Matrix r = identity();
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) r.m[i][j] += k * b[i] * a[j];
        }
        return r;
    }
    // x' = x cot(fov/2) / z, y' likewise, z' = 1 - 1/z.
    static Matrix perspective(double fov) {
        const double cot = 1 / std::tan(fov * (3.14159265358979323846 / 360.0));
        Matrix r;
        r.m[0][0] = cot;
        r.m[1][1] = cot;
        r.m[2][2] = 1;
        r.m[2][3] = 1;
        r.m[3][2] = -1;
        return r;
    }

    Matrix operator*(const Matrix& o) const {
        Matrix r;
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) {
                double sum = 0;
                for (int k = 0; k < 4; ++k) sum += m[i][k] * o.m[k][j];
                r.m[i][j] = sum;
            }
        }
        return r;
    }

    // The inverse, or nullopt if the matrix is singular.
    std::optional<Matrix> inverse() const {
        Matrix a = *this;
        Matrix r = identity();
        for (int column = 0; column < 4; ++column) {
            int pivot = column;
            for (int row = column + 1; row < 4; ++row) {
                if (std::fabs(a.m[row][column]) > std::fabs(a.m[pivot][column])) pivot = row;
            }
            if (std::fabs(a.m[pivot][column]) < 1e-300) return std::nullopt;
            std::swap(a.m[pivot], a.m[column]);
            std::swap(r.m[pivot], r.m[column]);
            const double scale = 1 / a.m[column][column];
            for (int j = 0; j < 4; ++j) {
                a.m[column][j] *= scale;
                r.m[column][j] *= scale;
            }
            for (int row = 0; row < 4; ++row) {
                if (row == column) continue;
                const double factor = a.m[row][column];
                if (factor == 0) continue;
                for (int j = 0; j < 4; ++j) {
                    a.m[row][j] -= factor * a.m[column][j];
                    r.m[row][j] -= factor * r.m[column][j];
                }
            }
        }
        return r;
    }
};

}  // namespace ribout

#endif  // LIBRIBOUT_SRC_MATRIX_H
