#ifndef RGL_GEOMETRY_RAY_BOX_H
#define RGL_GEOMETRY_RAY_BOX_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#include "geometry/transform.h"
#include "geometry/vec.h"

namespace rgl {

// The ray from origin + t direction, in the space that m maps to; m is affine in every matrix
// a scene builder makes, and then the ray parameter is unchanged. (Inline: every ray takes it
// once per surface it is tested against.)
[[gnu::always_inline]] inline Ray transformRay(const Matrix4& m, const Ray& r) {
    if (m.m[0][3] != 0 || m.m[1][3] != 0 || m.m[2][3] != 0 || m.m[3][3] != 1)
        return {m.applyPoint(r.origin), m.applyVector(r.direction)};
    const Vec3 o = r.origin, d = r.direction;
    const auto& a = m.m;
    if (o.x == 0 && o.y == 0 && o.z == 0)  // every perspective ray
        return {{a[3][0], a[3][1], a[3][2]},
                {d.x * a[0][0] + d.y * a[1][0] + d.z * a[2][0],
                 d.x * a[0][1] + d.y * a[1][1] + d.z * a[2][1],
                 d.x * a[0][2] + d.y * a[1][2] + d.z * a[2][2]}};
    return {{o.x * a[0][0] + o.y * a[1][0] + o.z * a[2][0] + a[3][0],
             o.x * a[0][1] + o.y * a[1][1] + o.z * a[2][1] + a[3][1],
             o.x * a[0][2] + o.y * a[1][2] + o.z * a[2][2] + a[3][2]},
            {d.x * a[0][0] + d.y * a[1][0] + d.z * a[2][0],
             d.x * a[0][1] + d.y * a[1][1] + d.z * a[2][1],
             d.x * a[0][2] + d.y * a[1][2] + d.z * a[2][2]}};
}

// 1 / d per component with one division where the product of the components is a normal
// number (divisions cost more than the multiplications that replace them). Components of 1, as
// in every camera ray, need none.
inline Vec3 reciprocal(Vec3 d) {
    if (d.z == 1) {
        const double p = d.x * d.y;
        if (std::isnormal(p)) {
            const double r = 1 / p;
            return {d.y * r, d.x * r, 1};
        }
        return {1 / d.x, 1 / d.y, 1};
    }
    const double p = d.x * d.y * d.z;
    if (std::isnormal(p)) {
        const double r = 1 / p;
        return {d.y * d.z * r, d.x * d.z * r, d.x * d.y * r};
    }
    return {1 / d.x, 1 / d.y, 1 / d.z};
}

namespace detail {

[[gnu::always_inline]] inline bool clipAxis(double o, double d, double inv, double bLo, double bHi,
                                            double& lo, double& hi) {
    if (d == 0) return o >= bLo && o <= bHi;
    double t0 = (bLo - o) * inv, t1 = (bHi - o) * inv;
    if (t0 > t1) std::swap(t0, t1);
    lo = std::max(lo, t0);
    hi = std::min(hi, t1);
    return lo <= hi;
}

}  // namespace detail

// The slab test: narrows [lo, hi] to the part of the ray inside the box (faces included);
// false when nothing is left. inverse is reciprocal(ray.direction). Box is any type with lo and
// hi corners (Bounds3, FloatBox).
template <class Box>
[[gnu::always_inline]] inline bool clipRay(const Ray& ray, Vec3 inverse, const Box& b, double& lo,
                                           double& hi) {
    return detail::clipAxis(ray.origin.x, ray.direction.x, inverse.x, b.lo.x, b.hi.x, lo, hi) &&
           detail::clipAxis(ray.origin.y, ray.direction.y, inverse.y, b.lo.y, b.hi.y, lo, hi) &&
           detail::clipAxis(ray.origin.z, ray.direction.z, inverse.z, b.lo.z, b.hi.z, lo, hi);
}

// True when p lies in the box, faces included.
template <class Box>
inline bool contains(const Box& b, Vec3 p) {
    return p.x >= b.lo.x && p.x <= b.hi.x && p.y >= b.lo.y && p.y <= b.hi.y && p.z >= b.lo.z &&
           p.z <= b.hi.z;
}

// True when every coordinate of both corners is a finite number.
bool finite(const Bounds3& b);

// The box that holds all of space.
Bounds3 infiniteBounds();

// Grows a box by far more than the rounding of the transforms and of the intersection code, so
// that every crossing the geometry reports lies inside it.
Bounds3 padded(Bounds3 b);

// A box that holds the image under m of everything in box, padded; empty for an empty box,
// infinite where m gives non-finite corners (such a box cannot be trusted to cull by).
Bounds3 transformBounds(const Matrix4& m, const Bounds3& box);

// How much the linear part of m can stretch a length, from above: exact for a rotation with a
// uniform scale, the Frobenius norm otherwise; infinite for a projective or broken matrix.
double stretchBound(const Matrix4& m);

namespace detail {

// std::nextafter on floats towards -infinity (down) or +infinity, for a value that is not NaN
// and not already at that end, without the library call or a branch: half of all roundings
// need it, at random.
inline float nextFloat(float f, bool down) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    const std::uint32_t away = (f > 0) == down ? bits - 1 : bits + 1;
    const std::uint32_t fromZero = down ? 0x80000001u : 0x00000001u;  // the least subnormal
    bits = f == 0 ? fromZero : away;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

}  // namespace detail

// The float nearest v on its lower side (at most v) and on its upper side (at least v).
// (Inline: a large scene rounds ten of them per primitive for every camera.)
inline float floatBelow(double v) {
    const float f = float(v);
    const float next = detail::nextFloat(f, true);
    return double(f) > v ? next : f;
}
inline float floatAbove(double v) {
    const float f = float(v);
    const float next = detail::nextFloat(f, false);
    return double(f) < v ? next : f;
}

// A box kept in floats, rounded outwards, so it holds all its double box held: half the
// memory of a Bounds3, for the boxes kept per solid node and per primitive of a large scene.
// The default one is empty.
struct FloatBox {
    struct Corner {
        float x, y, z;
    };
    static constexpr float kInfinity = std::numeric_limits<float>::infinity();
    Corner lo{kInfinity, kInfinity, kInfinity};
    Corner hi{-kInfinity, -kInfinity, -kInfinity};

    FloatBox() = default;
    explicit FloatBox(const Bounds3& b)
        : lo{floatBelow(b.lo.x), floatBelow(b.lo.y), floatBelow(b.lo.z)},
          hi{floatAbove(b.hi.x), floatAbove(b.hi.y), floatAbove(b.hi.z)} {}
    // The box in doubles: it holds the one this was made from.
    Bounds3 wide() const { return {{lo.x, lo.y, lo.z}, {hi.x, hi.y, hi.z}}; }
};

}  // namespace rgl

#endif
