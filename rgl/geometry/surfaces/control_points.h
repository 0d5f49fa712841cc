#ifndef RGL_GEOMETRY_SURFACES_CONTROL_POINTS_H
#define RGL_GEOMETRY_SURFACES_CONTROL_POINTS_H

#include <cstddef>
#include <span>
#include <vector>

#include "geometry/vec.h"

namespace rgl {

// A control point in homogeneous form: (x, y, z) premultiplied by w, so that sums of weighted
// points are sums of these four numbers and the point is (x, y, z) / w.
struct HPoint {
    double x = 0, y = 0, z = 0, w = 0;  // the default is zero, the start of a weighted sum

    friend constexpr HPoint operator+(HPoint a, HPoint b) {
        return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
    }
    friend constexpr HPoint operator-(HPoint a, HPoint b) {
        return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
    }
    friend constexpr HPoint operator*(HPoint a, double s) {
        return {a.x * s, a.y * s, a.z * s, a.w * s};
    }
    friend constexpr HPoint operator*(double s, HPoint a) { return a * s; }
    friend constexpr bool operator==(HPoint, HPoint) = default;

    constexpr Vec3 xyz() const { return {x, y, z}; }
    static constexpr HPoint of(Vec3 p) { return {p.x, p.y, p.z, 1}; }
};

// A point and its first partial derivatives on a parametric surface, in object space.
struct SurfacePoint {
    Vec3 p, dpdu, dpdv;

    // The natural normal dP/du x dP/dv, not normalised.
    Vec3 normal() const { return cross(dpdu, dpdv); }
};

// A homogeneous point with its two partial derivatives, divided out by the quotient rule:
// P = S / w, dP/du = (dS/du - P dw/du) / w.
SurfacePoint project(HPoint s, HPoint su, HPoint sv);

// Control points from "P" (3 floats each).
std::vector<HPoint> pointsFromP(std::span<const float> p);
// Control points from "Pw" (4 floats each, x y z premultiplied by w as the stream gives them).
std::vector<HPoint> pointsFromPw(std::span<const float> pw);
// Control points of a height field from "Pz", nu x nv of them in u-fastest order: point (i, j)
// sits at x = i / (nu - 1), y = j / (nv - 1) over the parameter square, z from the stream (for
// a single bicubic Bezier patch this makes x = u and y = v exactly).
std::vector<HPoint> pointsFromPz(std::span<const float> pz, int nu, int nv);

}  // namespace rgl

#endif
