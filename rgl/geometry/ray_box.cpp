#include "geometry/ray_box.h"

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

float floatBelow(double v) {
    const float f = float(v);
    return double(f) > v ? std::nextafter(f, -std::numeric_limits<float>::infinity()) : f;
}

float floatAbove(double v) {
    const float f = float(v);
    return double(f) < v ? std::nextafter(f, std::numeric_limits<float>::infinity()) : f;
}

FloatBox::FloatBox(const Bounds3& b)
    : lo{floatBelow(b.lo.x), floatBelow(b.lo.y), floatBelow(b.lo.z)},
      hi{floatAbove(b.hi.x), floatAbove(b.hi.y), floatAbove(b.hi.z)} {}

}  // namespace rgl
