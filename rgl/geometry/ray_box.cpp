#include "geometry/ray_box.h"

#include <cstdint>
#include <cstring>

namespace rgl {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

}  // namespace

bool finite(const Bounds3& b) {
    return std::isfinite(b.lo.x) && std::isfinite(b.lo.y) && std::isfinite(b.lo.z) &&
           std::isfinite(b.hi.x) && std::isfinite(b.hi.y) && std::isfinite(b.hi.z);
}

Bounds3 infiniteBounds() {
    return {{-kInfinity, -kInfinity, -kInfinity}, {kInfinity, kInfinity, kInfinity}};
}

Bounds3 padded(Bounds3 b) {
    const double size = std::max({std::abs(b.lo.x), std::abs(b.lo.y), std::abs(b.lo.z),
                                  std::abs(b.hi.x), std::abs(b.hi.y), std::abs(b.hi.z)});
    const double margin = 1e-7 * size + 1e-200;
    b.lo = b.lo - Vec3{margin, margin, margin};
    b.hi = b.hi + Vec3{margin, margin, margin};
    return b;
}

Bounds3 transformBounds(const Matrix4& m, const Bounds3& box) {
    if (box.empty()) return {};
    Bounds3 out;
    if (m.m[0][3] == 0 && m.m[1][3] == 0 && m.m[2][3] == 0 && m.m[3][3] == 1 && finite(box)) {
        // Affine, so applyPoint's w is 1: its sums, term by term, from products shared by the
        // corners (a large scene transforms a box per primitive for every camera). A rounded
        // sum never falls as a term grows, so the corner of the smallest terms gives the
        // smallest coordinate, bit for bit the least of the eight corners' (and so for the
        // largest): two sums per axis instead of eight. Matrices with a non-finite entry take
        // the corners one by one below.
        bool entriesFinite = true;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 3; ++j) entriesFinite = entriesFinite && std::isfinite(m.m[i][j]);
        if (entriesFinite) {
            double lo[3], hi[3];
            for (int j = 0; j < 3; ++j) {
                const double x0 = box.lo.x * m.m[0][j], x1 = box.hi.x * m.m[0][j];
                const double y0 = box.lo.y * m.m[1][j], y1 = box.hi.y * m.m[1][j];
                const double z0 = box.lo.z * m.m[2][j], z1 = box.hi.z * m.m[2][j];
                lo[j] = std::min(x0, x1) + std::min(y0, y1) + std::min(z0, z1) + m.m[3][j];
                hi[j] = std::max(x0, x1) + std::max(y0, y1) + std::max(z0, z1) + m.m[3][j];
            }
            out = {{lo[0], lo[1], lo[2]}, {hi[0], hi[1], hi[2]}};
            if (!finite(out)) return infiniteBounds();
            return padded(out);
        }
        double x[2][3], y[2][3], z[2][3];
        for (int j = 0; j < 3; ++j) {
            x[0][j] = box.lo.x * m.m[0][j], x[1][j] = box.hi.x * m.m[0][j];
            y[0][j] = box.lo.y * m.m[1][j], y[1][j] = box.hi.y * m.m[1][j];
            z[0][j] = box.lo.z * m.m[2][j], z[1][j] = box.hi.z * m.m[2][j];
        }
        for (int i = 0; i < 8; ++i) {
            const int a = i & 1, b = (i >> 1) & 1, c = (i >> 2) & 1;
            out.grow(Vec3{x[a][0] + y[b][0] + z[c][0] + m.m[3][0],
                          x[a][1] + y[b][1] + z[c][1] + m.m[3][1],
                          x[a][2] + y[b][2] + z[c][2] + m.m[3][2]});
        }
        if (!finite(out)) return infiniteBounds();
        return padded(out);
    }
    for (int i = 0; i < 8; ++i) {
        const Vec3 corner{(i & 1) ? box.hi.x : box.lo.x, (i & 2) ? box.hi.y : box.lo.y,
                          (i & 4) ? box.hi.z : box.lo.z};
        out.grow(m.applyPoint(corner));
    }
    if (!finite(out)) return infiniteBounds();
    return padded(out);
}

double stretchBound(const Matrix4& m) {
    if (m.m[0][3] != 0 || m.m[1][3] != 0 || m.m[2][3] != 0 || m.m[3][3] != 1) return kInfinity;
    double gram[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            gram[i][j] = m.m[i][0] * m.m[j][0] + m.m[i][1] * m.m[j][1] + m.m[i][2] * m.m[j][2];
    const double trace = gram[0][0] + gram[1][1] + gram[2][2];
    if (!std::isfinite(trace)) return kInfinity;
    const double tolerance = 1e-9 * trace;
    const double mean = trace / 3;
    bool similarity = true;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            similarity = similarity && std::abs(gram[i][j] - (i == j ? mean : 0)) <= tolerance;
    return similarity ? std::sqrt(mean) * (1 + 1e-8) : std::sqrt(trace);
}

}  // namespace rgl
